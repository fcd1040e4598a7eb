#!/usr/bin/env bash
# Builds the search index of a modern site (kleinweb --modern): Pagefind reads the ad pages under SITE
# and writes its index to SITE/pagefind/, which the site's search script loads. Run it after the
# conversions, again after each new issue.
#   search-index.sh SITE
# Pagefind comes from scripts/web (bash scripts/install-deps.sh web); PAGEFIND=/path/to/pagefind
# names another one.
set -euo pipefail
site=${1:?usage: search-index.sh SITE}
here=$(cd "$(dirname "$0")" && pwd)
pagefind=${PAGEFIND:-$here/web/node_modules/.bin/pagefind}
if [ ! -x "$pagefind" ]; then
  echo "search-index.sh: Pagefind is missing; install it with: bash scripts/install-deps.sh web" >&2
  exit 1
fi
exec "$pagefind" --site "$site" --output-subdir pagefind

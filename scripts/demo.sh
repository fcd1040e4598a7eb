#!/usr/bin/env bash
# Builds kleinweb (release build in build-demo/) and converts the two bundled sample issues into a fresh
# demo-site/ folder, with the images and the help page beside them, and into demo-site-modern/ as the
# modern site with its search index. Its last lines say where the program and the sites are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${KLEINWEB_DEMO_BUILD:-build-demo}
site=${KLEINWEB_DEMO_SITE:-$root/demo-site}
modern=${KLEINWEB_DEMO_MODERN_SITE:-$root/demo-site-modern}

bash scripts/install-deps.sh build
generator=()
if command -v ninja >/dev/null && [ ! -f "$build/Makefile" ]; then generator=(-G Ninja); fi

echo "Building kleinweb in $build ..."
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DKLEINWEB_TESTS=OFF >/dev/null
cmake --build "$build" --target kleinweb -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
program=$root/$build/kleinweb

rm -rf "$site"
# The whole sample archive in one call; the images and the help page are copied beside bku.htm.
"$program" --output "$site" --all sample/archive/stamm sample/archive
rm -rf "$modern"
"$program" --quiet --output "$modern" --modern --all sample/archive/stamm sample/archive

echo
echo "The program: $program"
echo "  install it, with its man page, into ~/.local: bash scripts/install.sh"
echo "The classic site: $site"
echo "  open in a browser: file://$site/bku.htm"
echo "The modern site: $modern"
echo "  open in a browser: file://$modern/index.html"
echo "  its search needs a web server: python3 -m http.server -d $modern 8000, then http://127.0.0.1:8000/"
echo "Next, your own archive (README.md, \"Your own archive\"):"
echo "  $program --output site --all PATH/TO/stamm PATH/TO/archive"

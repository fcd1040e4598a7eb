#!/usr/bin/env bash
# Installs the Debian packages kleinweb needs, when they are missing.
#   install-deps.sh build   the compiler and CMake, enough to build and run the program
#   install-deps.sh install also man, to read the installed man page
#   install-deps.sh test    also GoogleTest, Google Benchmark, clang with libFuzzer, Chromium and its driver,
#                           man (the man page test),
#                           tidy, Node.js with npm, and the web tools below
#   install-deps.sh web     Node.js with npm, then axe-core (the browser test's accessibility check) from
#                           the npm registry, at the version pinned in scripts/web/package-lock.json, into
#                           scripts/web/node_modules
#   install-deps.sh windows the build tools, the MinGW-w64 cross compiler, GoogleTest's sources and Wine
# Needs root (or sudo) only when something is missing.
set -euo pipefail
what=${1:-test}
packages=(cmake ninja-build g++)
if [ "$what" = test ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev python3 chromium chromium-driver
             tidy man-db tmux)
fi
if [ "$what" = install ]; then packages+=(man-db); fi
if { [ "$what" = test ] || [ "$what" = web ]; } && ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
web_tools() {
  local web
  web="$(cd "$(dirname "$0")" && pwd)/web"
  [ "$what" = test ] || [ "$what" = web ] || return 0
  [ -f "$web/node_modules/axe-core/axe.min.js" ] && return 0
  echo "Installing the web tools (npm ci in $web)"
  (cd "$web" && npm ci --no-audit --no-fund)
}
if [ "$what" = windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix googletest wine wine64)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then web_tools; exit 0; fi
echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then sudo=(sudo); else
    echo "install-deps.sh: please install as root: apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
web_tools

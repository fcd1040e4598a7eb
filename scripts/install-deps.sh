#!/usr/bin/env bash
# Installs the Debian packages kleinweb needs, when they are missing.
#   install-deps.sh build   the compiler and CMake, enough to build and run the program
#   install-deps.sh test    also GoogleTest, Google Benchmark, clang with libFuzzer, Chromium and its driver
# Needs root (or sudo) only when something is missing.
set -euo pipefail
what=${1:-test}
packages=(cmake ninja-build g++)
if [ "$what" = test ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev python3 chromium chromium-driver)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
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

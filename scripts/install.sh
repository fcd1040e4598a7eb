#!/usr/bin/env bash
# Builds kleinweb (release build in build-demo/, the demo's) and installs it under PREFIX, ~/.local when
# not given: the program into PREFIX/bin, the images and the help page the pages link to into
# PREFIX/share/kleinweb, the man pages into PREFIX/share/man.
#   bash scripts/install.sh [PREFIX]
# Then it asks a new login shell, started with an empty environment as a fresh terminal would be,
# whether it finds `kleinweb` and `man kleinweb`, and says what to add to ~/.profile where it does not.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KLEINWEB_DEMO_BUILD:-build-demo}
prefix=${1:-$HOME/.local}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

bash scripts/install-deps.sh install
generator=()
if command -v ninja >/dev/null && [ ! -f "$build/Makefile" ]; then generator=(-G Ninja); fi

echo "Building kleinweb in $build ..."
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DKLEINWEB_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build" --target kleinweb -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
echo "Installing into $prefix ..."
cmake --install "$build" >/dev/null

# What a new login shell finds. Its PATH comes from /etc/profile and ~/.profile alone; man finds the
# pages of PREFIX/share/man through PREFIX/bin on that PATH.
fresh() { env -i HOME="$HOME" USER="${USER:-$(id -un)}" LOGNAME="${LOGNAME:-$(id -un)}" bash -l -c "$1" 2>/dev/null; }
found_program=$(fresh 'command -v kleinweb' || true)
found_manual=$(fresh 'man -w kleinweb' || true)

# The PATH line to suggest, in the form a ~/.profile holds it.
shown_bin=$prefix/bin
case $shown_bin in "$HOME"/*) shown_bin="\$HOME${shown_bin#"$HOME"}" ;; esac

echo
echo "Installed: $prefix/bin/kleinweb"
if [ "$found_program" != "$prefix/bin/kleinweb" ]; then
  if [ -n "$found_program" ]; then
    echo "A new shell finds another kleinweb first: $found_program"
  else
    echo "A new shell does not find it: $prefix/bin is not on its PATH."
  fi
  echo "Add this line to the end of ~/.profile, then log in again (or open a new login terminal):"
  echo "  PATH=\"$shown_bin:\$PATH\""
  echo "With that, 'man kleinweb' finds its page too."
elif [ -z "$found_manual" ]; then
  if ! command -v man >/dev/null; then
    echo "A new shell finds kleinweb; 'man' is not installed (Debian: apt-get install man-db)."
  else
    echo "A new shell finds kleinweb but not its man page: MANPATH is set. Add to ~/.profile:"
    echo "  MANPATH=\"$prefix/share/man:\$MANPATH\""
  fi
else
  echo "A new login shell finds it: try 'kleinweb --help' and 'man kleinweb'."
  case ":$PATH:" in
    *":$prefix/bin:"*) ;;
    *) echo "A shell started before the folder existed (a terminal of a desktop session that was running"
       echo "then) has an older PATH: log in again, or run '. ~/.profile' in it." ;;
  esac
fi
echo "Next, your own archive: kleinweb --output site --all PATH/TO/stamm PATH/TO/archive"

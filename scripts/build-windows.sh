#!/usr/bin/env bash
# The Windows program, cross-compiled with Debian's MinGW-w64 compiler (posix threads, linked
# statically), its test programs and the release archive:
#   build-windows.sh         builds build-windows/kleinweb.exe, the test programs and
#                            build-windows/kleinweb-windows.zip
#   build-windows.sh test    also runs under Wine: the test programs; the sample conversion, whose tree
#                            must equal the Linux build's byte for byte; the same with C:\ paths and a
#                            folder name with an umlaut; the whole archive with --all; the screen
#                            redirected and on a console; Ctrl-C in a run; the archive's beispiel.bat
#                            under cmd.exe, double-clicked and called from a console; the modern site of
#                            the whole archive
# Installs what is missing (install-deps.sh windows). Wine runs without a display, in a prefix of its own
# under the build directory (KLEINWEB_WINDOWS_BUILD, default build-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-build}
bash scripts/install-deps.sh windows
build=${KLEINWEB_WINDOWS_BUILD:-build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
source=$PWD

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DKLEINWEB_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# The release archive: a folder kleinweb\ with the program, the pages' images and help page, the sample
# archive, the example batch file, LIESMICH.txt (CR LF, UTF-8 with byte order mark, as Notepad
# reads it on every Windows version) and the licence as LICENSE.txt (CR LF, plain ASCII).
stage=$build/zip
rm -rf "$stage" "$build/kleinweb-windows.zip"
mkdir -p "$stage/kleinweb/bilder" "$stage/kleinweb/archiv"
cp "$build/kleinweb.exe" "$stage/kleinweb/"
cp sample/assets/* "$stage/kleinweb/bilder/"
cp -r sample/archive/. "$stage/kleinweb/archiv/"
{ printf '\xef\xbb\xbf'; sed 's/$/\r/' packaging/windows/LIESMICH.txt; } >"$stage/kleinweb/LIESMICH.txt"
sed 's/$/\r/' packaging/windows/beispiel.bat >"$stage/kleinweb/beispiel.bat"
sed 's/$/\r/' LICENSE >"$stage/kleinweb/LICENSE.txt"
(cd "$stage" && cmake -E tar cf "$build/kleinweb-windows.zip" --format=zip kleinweb)
echo "built $build/kleinweb.exe and $build/kleinweb-windows.zip"

[ "$what" = test ] || exit 0

# The images and the help page beside the program, where the release archive has them and a run
# looks for them (the cross-built program knows no source tree).
rm -rf "$build/bilder"
cp -r sample/assets "$build/bilder"

export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
wineboot --init >/dev/null 2>&1 || true

# The unit tests; every test program's exit code reaches ctest through Wine.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# The reference: the Linux build's pages of both sample issues.
linux=$build/linux
cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKLEINWEB_TESTS=OFF >/dev/null
cmake --build "$linux" --target kleinweb -j"$(nproc)" >/dev/null
reference=$build/check/linux
rm -rf "$build/check"
mkdir -p "$reference"
(cd "$reference" && for issue in 1997-01 1997-02; do
  "$linux/kleinweb" "$source/sample/archive/stamm" "$source/sample/archive/$issue" >/dev/null
done)

same_tree() {  # same_tree WHAT DIRECTORY: DIRECTORY must equal the reference, file for file, byte for byte
  if ! diff -r "$reference" "$2" >/dev/null; then
    diff -r "$reference" "$2" | head -20 >&2
    echo "build-windows.sh: $1: the tree differs from the Linux build's" >&2
    exit 1
  fi
  echo "$1: the same tree as the Linux build's"
}

# The sample, with the paths as a POSIX shell writes them.
mkdir -p "$build/check/posix-paths"
(cd "$build/check/posix-paths" && for issue in 1997-01 1997-02; do
  wine "$build/kleinweb.exe" ../../../sample/archive/stamm "../../../sample/archive/$issue" >/dev/null
done)
same_tree "sample" "$build/check/posix-paths"

# The same from drive C:, as the old program's users typed it; the second issue from a folder whose name
# holds an umlaut and a blank, which only the wide-character API finds; and that folder's archive with
# --all, whose runs get its path on their command lines.
kartex=$WINEPREFIX/drive_c/kartex
rm -rf "$kartex"
mkdir -p "$kartex/Bastel Stübchen" "$kartex/web" "$kartex/web-all"
cp -r sample/archive/. "$kartex/"
cp -r sample/archive/. "$kartex/Bastel Stübchen/"
(cd "$kartex/web" &&
  wine "$build/kleinweb.exe" 'C:\kartex\stamm' 'C:\kartex\1997-01' >/dev/null &&
  wine "$build/kleinweb.exe" 'C:\kartex\Bastel Stübchen\stamm' 'C:\kartex\Bastel Stübchen\1997-02' >/dev/null)
same_tree 'C:\kartex' "$kartex/web"
# An archive run that fails shows what it said, for the log.
said_on_failure() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    tr -d '\r' <"$log" >&2
    return 2
  fi
}
(cd "$kartex/web-all" &&
  said_on_failure "$build/check/web-all.txt" \
    wine "$build/kleinweb.exe" --all 'C:\kartex\Bastel Stübchen\stamm' 'C:\kartex\Bastel Stübchen')
same_tree '--all in C:\kartex\Bastel Stübchen' "$kartex/web-all"

# The whole archive in one call: a run of its own for each issue, started with CreateProcessW.
mkdir -p "$build/check/all"
(cd "$build/check/all" &&
  said_on_failure "$build/check/all.txt" wine "$build/kleinweb.exe" --all ../../../sample/archive/stamm ../../../sample/archive)
same_tree "--all" "$build/check/all"

# The screen. Redirected: plain lines in UTF-8, no control sequence, the banner naming Windows. On a console (Wine gives the program
# one on a pseudo-terminal, made by script): the control sequences, the banner white on blue, the text
# in UTF-8.
screen=$build/check/screen
mkdir -p "$screen/plain" "$screen/console"
(cd "$screen/plain" && wine "$build/kleinweb.exe" "$source/sample/archive/stamm" "$source/sample/archive/1997-01" \
  >../plain.txt)
(cd "$screen/console" && script -qec "wine '$build/kleinweb.exe' '$source/sample/archive/stamm' \
  '$source/sample/archive/1997-01'" ../console.txt >/dev/null)
if grep -q $'\x1b' "$screen/plain.txt" || ! grep -q $'^Erstelle Inhalts\xc3\xbcbersicht bku.htm' "$screen/plain.txt" ||
  ! grep -q $'Neufassung f\xc3\xbcr Windows' "$screen/plain.txt"; then
  echo "build-windows.sh: the redirected screen is not plain UTF-8 lines:" >&2
  cat -v "$screen/plain.txt" >&2
  exit 1
fi
# Wine's console breaks the rows it passes on where its own buffer wraps, at no fixed column, so each
# capture is read with its line ends taken out.
console=$(tr -d '\r\n' < "$screen/console.txt")
if [[ "$console" != *$'\x1b[0;97;44m'* ]] || [[ "$console" != *$'Inhalts\xc3\xbcbersicht'* ]]; then
  echo "build-windows.sh: the console got no coloured screen in UTF-8" >&2
  exit 1
fi
# The archive screen on a console: the runs' reports reach it through their output pipes, and its
# figures show as on a POSIX terminal.
mkdir -p "$screen/console-all"
(cd "$screen/console-all" && script -qec "wine '$build/kleinweb.exe' --all '$source/sample/archive/stamm' \
  '$source/sample/archive'" ../console-all.txt >/dev/null)
console_all=$(tr -d '\r\n' < "$screen/console-all.txt")
if [[ "$console_all" != *'2 von 2 Ausgaben fertig'* ]] ||
  ! grep -q 'Laufzeit [0-9]*:[0-9][0-9]:[0-9][0-9]' <<<"$console_all"; then
  echo "build-windows.sh: the archive screen on the console lacks its figures" >&2
  exit 1
fi
# The usage screen names the read-me beside the program, since Windows has no man page.
if ! wine "$build/kleinweb.exe" --help | grep -q '^Mehr dazu: LIESMICH.txt neben kleinweb.exe'; then
  echo "build-windows.sh: the usage screen does not name LIESMICH.txt" >&2
  exit 1
fi
# The usage screen's example and the paths in messages are written as on Windows, with backslashes.
if ! wine "$build/kleinweb.exe" --help | grep -qF 'Beispiel: kleinweb.exe C:\kartex\stamm C:\kartex\1997-01'; then
  echo "build-windows.sh: the usage screen's example is not in Windows form" >&2
  exit 1
fi
said=$(cd "$kartex/web" && wine "$build/kleinweb.exe" 'C:\gibtsnicht' 'C:\kartex\1997-01' 2>&1 >/dev/null || true)
if [[ "$said" != *$'\xe2\x80\x9eC:\\gibtsnicht\\RUBRIK.DBF\xe2\x80\x9c'* ]]; then
  echo "build-windows.sh: a message shows the path not with backslashes: $said" >&2
  exit 1
fi
echo "screen: plain lines when redirected, colours and UTF-8 on the console, the read-me in the usage"
echo "paths: the usage example and the messages with backslashes"

# Ctrl-C in the middle of a run (Wine turns SIGINT into the console's Ctrl-C): exit code 130, and no
# temporary file is left, neither the index nor a page. The interrupt is sent once the first temporary
# page exists, while the walk over a hundred thousand ads goes on.
cmake --build "$linux" --target kleinweb_make_issue -j"$(nproc)" >/dev/null
interrupted=$build/check/interrupted
"$linux/tools/kleinweb_make_issue" --ads 100000 --name 1998-03 "$interrupted/archive" >/dev/null
mkdir -p "$interrupted/site"
(cd "$interrupted/site" && exec wine "$build/kleinweb.exe" ../archive/stamm ../archive/1998-03 >/dev/null 2>&1) &
run=$!
until compgen -G "$interrupted/site/.kleinweb/ausgaben/1998_03/TEMP*.htm" >/dev/null || ! kill -0 "$run" 2>/dev/null; do sleep 0.1; done
kill -INT "$run" 2>/dev/null || true
status=0
wait "$run" || status=$?
left=$(cd "$interrupted/site" && find . -name 'TEMP*')
if [ "$status" != 130 ] || [ -n "$left" ]; then
  echo "build-windows.sh: Ctrl-C: exit code $status (130 expected), left: ${left:-nothing}" >&2
  exit 1
fi
echo "Ctrl-C: exit code 130, no temporary file left"

# The release archive's example under cmd.exe: its pages and the files they link to, which the runs
# take from the archive's folder "bilder".
mkdir -p "$build/check/zip"
(cd "$build/check/zip" && cmake -E tar xf "$build/kleinweb-windows.zip")
(cd "$build/check/zip/kleinweb" && wine cmd /c beispiel.bat </dev/null >/dev/null)
same_tree "beispiel.bat" "$build/check/zip/kleinweb/beispiel"
# Started by a double click (the Explorer's "cmd.exe /c" command line) it waits for a key before its window
# closes; called from an open console it ends at once. Wine's cmd has no command line of its own to show,
# so each test gives it the one Windows would; a key never comes, standard input being empty.
prompt="Eine Taste schliesst das Fenster."
clicked=$(cd "$build/check/zip/kleinweb" &&
  cmdcmdline='C:\Windows\system32\cmd.exe /c ""C:\Programme & Co (x86)\kleinweb\beispiel.bat" "' \
  wine cmd /c beispiel.bat </dev/null 2>/dev/null | tr -d '\r')
typed=$(cd "$build/check/zip/kleinweb" &&
  cmdcmdline='"C:\Windows\system32\cmd.exe" ' wine cmd /c beispiel.bat </dev/null 2>/dev/null | tr -d '\r')
if ! grep -qxF "$prompt" <<<"$clicked" || grep -qF "$prompt" <<<"$typed"; then
  echo "build-windows.sh: beispiel.bat must wait for a key when double-clicked, and only then" >&2
  exit 1
fi
echo "beispiel.bat: waits for a key when double-clicked, not when called from a console"

# The modern site of the whole archive (UTF-8 pages, the stylesheet, script and icons the program
# writes), against the Linux build's.
reference=$build/check/modern-linux
mkdir -p "$reference" "$build/check/modern"
(cd "$reference" &&
  "$linux/kleinweb" --quiet --all --modern "$source/sample/archive/stamm" "$source/sample/archive" >/dev/null)
(cd "$build/check/modern" &&
  wine "$build/kleinweb.exe" --quiet --all --modern ../../../sample/archive/stamm ../../../sample/archive >/dev/null 2>&1)
same_tree "--all --modern" "$build/check/modern"

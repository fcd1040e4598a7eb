#!/usr/bin/env bash
# Draws the images that the converted pages link to and that kleinweb never writes itself:
#   back.jpg  background of the overview page, the frames and the ad blocks (graph paper, tiles seamlessly)
#   backt.jpg background of the ad pages
#   bku.gif   the publication's logo
#   butinh.jpg, butpfl.jpg, butpfr.jpg    buttons to the issue's frameset, the previous and the next ad
#   butpfli.jpg, butpfri.jpg              the previous and next buttons without a target (greyed)
#   A.gif F.gif I.gif B.gif S.gif         the icons of the five ad types
# The three buttons of an ad block stand side by side in a cell 194 pixels wide, so each is 64 x 32.
#
# Usage: tools/make_assets.sh [OUTPUT_DIR]   (default: sample/assets)
# Needs ImageMagick and the DejaVu fonts (Debian: imagemagick fonts-dejavu-core). The images are committed;
# run this only to change them.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-sample/assets}
mkdir -p "$out"

# Prefer the ImageMagick binaries themselves over any wrapper named convert earlier on PATH.
convert=${CONVERT:-$(command -v magick || command -v convert-im6.q16 || command -v convert)}
font_bold=DejaVu-Sans-Bold
font=DejaVu-Sans
if ! "$convert" -list font | grep -q "Font: $font_bold\$"; then
  echo "make_assets.sh: font $font_bold missing (Debian: apt-get install fonts-dejavu-core)" >&2
  exit 1
fi
im() { "$convert" "$@"; }

# Backgrounds: a 100-pixel tile whose lines repeat every 10 pixels, so that neighbouring tiles meet without seam.
grid() {  # grid COLOUR FINE_LINE MAJOR_LINE FILE
  local draw_fine="" draw_major="" i
  for i in 0 10 20 30 40 60 70 80 90; do
    draw_fine+="line $i,0 $i,99 line 0,$i 99,$i "
  done
  draw_major="line 50,0 50,99 line 0,50 99,50"
  im -size 100x100 "xc:$1" -stroke "$2" -strokewidth 1 -draw "$draw_fine" \
    -stroke "$3" -draw "$draw_major" -strip -quality 90 "$4"
}
grid '#fbf8ec' '#efe8cf' '#e6dcb8' "$out/back.jpg"
grid '#f3f6fa' '#e6ecf3' '#dbe3ee' "$out/backt.jpg"

# The logo: name and subtitle on a dark blue badge, with a resistor between two solder pads underneath.
im -size 300x72 xc:none \
  -fill '#1d3a6e' -draw 'roundrectangle 0,0 299,71 10,10' \
  -fill '#ffd21f' -font "$font_bold" -pointsize 30 -annotate +14+36 'Bastel-Kurier' \
  -fill '#ffffff' -font "$font" -pointsize 12 -annotate +16+58 'Leser-Kleinanzeigen' \
  -stroke '#ffd21f' -strokewidth 2 -fill none \
  -draw 'line 172,54 206,54 polyline 206,54 210,48 216,60 222,48 228,60 234,48 240,60 244,54 line 244,54 278,54' \
  -fill '#ffd21f' -draw 'circle 172,54 175,54 circle 278,54 281,54' \
  -background '#fbf8ec' -flatten "$out/bku.gif"

# Buttons: a rounded face with a symbol and a word. Active ones are blue, the ones without a target grey.
button() {  # button FACE EDGE INK SYMBOL_DRAW LABEL LABEL_X FILE
  im -size 64x32 xc:'#fbf8ec' \
    -fill "$1" -stroke "$2" -strokewidth 1 -draw 'roundrectangle 1,1 62,30 6,6' \
    -stroke none -fill "$3" -draw "$4" \
    -font "$font_bold" -pointsize 10 -annotate "+$6+20" "$5" \
    -strip -quality 92 "$7"
}
up='polygon 10,19 16,11 22,19'
left='polygon 7,16 14,10 14,22'
right='polygon 57,16 50,10 50,22'
button '#3b6db3' '#1d3a6e' '#ffffff' "$up" 'Inhalt' 25 "$out/butinh.jpg"
button '#3b6db3' '#1d3a6e' '#ffffff' "$left" 'zurück' 18 "$out/butpfl.jpg"
button '#3b6db3' '#1d3a6e' '#ffffff' "$right" 'weiter' 9 "$out/butpfr.jpg"
button '#d9d9d9' '#b0b0b0' '#a0a0a0' "$left" 'zurück' 18 "$out/butpfli.jpg"
button '#d9d9d9' '#b0b0b0' '#a0a0a0' "$right" 'weiter' 9 "$out/butpfri.jpg"

# Type icons: the type letter in white on a square of the type's colour.
icon() {  # icon LETTER COLOUR
  im -size 16x16 xc:'#fbf8ec' -fill "$2" -draw 'roundrectangle 0,0 15,15 3,3' \
    -fill '#ffffff' -font "$font_bold" -pointsize 11 -gravity center -annotate +0+0 "$1" \
    "$out/$1.gif"
}
icon A '#2e8b57'   # Antwort
icon F '#d2691e'   # Frage
icon I '#2f6fb5'   # Information
icon B '#b22222'   # Biete
icon S '#7b3fa0'   # Suche

echo "assets written to $out"

#!/bin/sh
# Renders the PNG sizes of the application icon from icon.svg. Needs
# ImageMagick's convert with its SVG delegate (Debian: imagemagick, librsvg2-bin).
# The PNGs are committed, so building does not need either.
set -eu
cd "$(dirname "$0")"
for size in 32 128 256; do
  name="${size}x${size}.png"
  [ "$size" = 256 ] && name="128x128@2x.png"
  convert -background none -density 384 icon.svg -resize "${size}x${size}" -strip "PNG32:$name"
done

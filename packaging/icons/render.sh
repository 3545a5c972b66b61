#!/bin/sh
# Renders the theme's bitmap sizes from the scalable icon (librsvg2-bin). The PNGs are kept in the
# repository so that a build needs no SVG renderer; run this after changing the SVG.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" velmira-calibration.svg -o "velmira-calibration-$size.png"
done

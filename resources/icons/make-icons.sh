#!/usr/bin/env bash
# Draws the window's pictures with ImageMagick. The PNGs are kept in the repository; run this
# again only after changing a drawing here.
set -euo pipefail
cd "$(dirname "$0")"
BOLD=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
png() { # png SIZE OUT DRAW-ARGS...
    local size=$1 out=$2; shift 2
    convert -size "$size" xc:none "$@" -strip -define png:exclude-chunks=date,time "PNG32:$out"
}

# Step icons, 16 x 16: running, done, failed.
png 16x16 step_running.png -fill '#ffd21f' -stroke '#8a6d00' -strokewidth 1 \
    -draw 'polygon 1.5,5.5 8.5,5.5 8.5,1.5 14.5,8 8.5,14.5 8.5,10.5 1.5,10.5'
png 16x16 step_done.png -fill none -stroke '#1f9a2e' -strokewidth 3 \
    -draw 'stroke-linecap round stroke-linejoin round polyline 3,8.5 6.5,12 13,4'
png 16x16 step_failed.png -fill white -stroke '#e01010' -strokewidth 2 \
    -draw 'circle 8,8 8,2' -draw 'line 4,4 12,12'

# Marks of the image lists, 13 x 13: the running entry and the default entry.
png 13x13 mark_running.png -fill '#1f9a2e' -stroke '#0d5a17' -strokewidth 1 \
    -draw 'polygon 2.5,1.5 11.5,6.5 2.5,11.5'
png 13x13 mark_default.png -fill '#ffb400' -stroke '#9a5a00' -strokewidth 1 \
    -draw 'polygon 6.5,0.5 8.1,4.6 12.4,4.8 9.1,7.5 10.2,11.8 6.5,9.4 2.8,11.8 3.9,7.5 0.6,4.8 4.9,4.6'

# Help glyph, 16 x 16.
png 16x16 help.png -fill '#1c5fc8' -stroke '#0e3a80' -strokewidth 1 -draw 'circle 8,8 8,1' \
    -stroke none -fill white -font "$BOLD" -pointsize 12 -gravity center -annotate +0+0 '?'

# Folder glyph, 24 x 24.
png 24x24 folder.png -fill '#e8b21e' -stroke '#8a6300' -strokewidth 1 \
    -draw 'polygon 2.5,5.5 9.5,5.5 11.5,7.5 21.5,7.5 21.5,19.5 2.5,19.5' \
    -fill '#ffd45c' -draw 'polygon 2.5,19.5 5.5,10.5 23.5,10.5 20.5,19.5'

# Mail glyph, 16 x 16.
png 16x16 mail.png -fill white -stroke '#5a5a5a' -strokewidth 1 -draw 'rectangle 1.5,3.5 14.5,12.5' \
    -fill none -draw 'polyline 1.5,3.5 8,9 14.5,3.5'

# Section buttons, 48 x 48.
png 48x48 flash.png -fill '#3a3f47' -stroke '#16181c' -strokewidth 1 \
    -draw 'roundrectangle 9.5,9.5 38.5,38.5 3,3' \
    -stroke '#9aa3ad' -strokewidth 2 \
    -draw 'line 15,4 15,9' -draw 'line 22,4 22,9' -draw 'line 29,4 29,9' -draw 'line 36,4 36,9' \
    -draw 'line 15,39 15,44' -draw 'line 22,39 22,44' -draw 'line 29,39 29,44' -draw 'line 36,39 36,44' \
    -draw 'line 4,15 9,15' -draw 'line 4,24 9,24' -draw 'line 4,33 9,33' \
    -draw 'line 39,15 44,15' -draw 'line 39,24 44,24' -draw 'line 39,33 44,33' \
    -fill '#ffd21f' -stroke '#8a6d00' -strokewidth 1 \
    -draw 'polygon 27,12 17,26 23,26 20,36 31,21 25,21 29,12'
png 48x48 multiboot.png -stroke '#1b2a44' -strokewidth 1 \
    -fill '#e98c1f' -draw 'roundrectangle 6.5,30.5 41.5,41.5 3,3' \
    -fill '#2f9a4a' -draw 'roundrectangle 6.5,18.5 41.5,29.5 3,3' \
    -fill '#2d6fd0' -draw 'roundrectangle 6.5,6.5 41.5,17.5 3,3' \
    -fill white -stroke none \
    -draw 'circle 35,12 36.6,12' -draw 'circle 35,24 36.6,24' -draw 'circle 35,36 36.6,36'
png 48x48 configure.png -fill none -stroke '#5b6470' -strokewidth 8 \
    -draw 'stroke-dasharray 6.3 4.2 circle 24,24 24,9' \
    -fill '#7d8794' -stroke '#3b424b' -strokewidth 1.5 -draw 'circle 24,24 24,10' \
    -fill '#eef1f4' -draw 'circle 24,24 24,18'

# Multiboot medium, 40 x 44: USB stick and hard disk.
png 40x44 usbpen.png -fill '#c9ccd1' -stroke '#55595f' -strokewidth 1 \
    -draw 'rectangle 13.5,2.5 26.5,13.5' -fill '#55595f' -stroke none \
    -draw 'rectangle 16,6 18,8' -draw 'rectangle 22,6 24,8' \
    -fill '#2d6fd0' -stroke '#163c78' -strokewidth 1 -draw 'roundrectangle 9.5,13.5 30.5,41.5 4,4' \
    -fill '#8fb8f2' -stroke none -draw 'roundrectangle 14,20 26,26 2,2'
png 40x44 hdd.png -fill '#aeb3ba' -stroke '#4b5058' -strokewidth 1 \
    -draw 'roundrectangle 4.5,4.5 35.5,39.5 3,3' \
    -fill '#d9dde2' -draw 'circle 20,19 20,6' -fill '#4b5058' -draw 'circle 20,19 20,16' \
    -stroke '#4b5058' -strokewidth 2 -draw 'line 20,19 30,30' \
    -fill '#3ac24a' -stroke none -draw 'rectangle 8,34 12,36'

# Refresh picture of the medium button, 32 x 32.
png 32x32 refresh.png -fill none -stroke '#1f9a2e' -strokewidth 4 \
    -draw 'ellipse 16,16 11,11 20,290' \
    -fill '#1f9a2e' -stroke none -draw 'polygon 27.5,9.5 16.5,1.5 16.5,13.5'

# About page: the maker's logo and the partner's logo; the program's own icon.
png 96x96 saltmarrow.png -fill '#0a246a' -stroke none -draw 'roundrectangle 2,2 93,93 14,14' \
    -fill '#f2f2f2' -draw 'circle 48,48 48,14' \
    -fill '#0a246a' -font "$BOLD" -pointsize 46 -gravity center -annotate +0+1 'S'
png 132x40 quorvel.png -fill none -stroke '#c0392b' -strokewidth 4 -draw 'circle 20,20 20,6' \
    -draw 'line 24,25 32,34' -stroke none -fill '#2c3e50' -font "$BOLD" -pointsize 19 \
    -gravity west -annotate +40+0 'Quorvel'
png 32x32 brimmerlode.png -fill '#0a246a' -stroke none -draw 'roundrectangle 1,1 30,30 6,6' \
    -fill '#ffd21f' -stroke '#8a6d00' -strokewidth 1 -draw 'polygon 18,4 9,17 15,17 12,28 23,14 17,14 21,4'

#!/usr/bin/env bash
# The benchmark's pictures: photographs that the tests never use (Autumn, Kite and
# ColdRipple of Debian's plasma-workspace-wallpapers, 2560x1600, fetched with
# `apt-get download` unless the test corpus's cache holds the package already) and
# two synthetic pictures (ImageMagick's plasma fractal and a swirled gradient with
# hard-edged shapes), each encoded by cjpeg -baseline at 4:2:0, 4:2:2, 4:4:4 and
# greyscale, at qualities 50, 75 and 95. Prints the files' paths, one a line.
# Usage: bench/jpeg/make_bench_set.sh OUT_DIR [CORPUS_CACHE_DIR]
set -euo pipefail
out="$1"
cache="${2:-}"
mkdir -p "$out/sources"
package=plasma-workspace-wallpapers
deb=""
for folder in "$cache" "$out"; do
  [ -n "$folder" ] && deb="$(ls "$folder/${package}"_*.deb 2>/dev/null | head -1 || true)"
  [ -n "$deb" ] && break
done
if [ -z "$deb" ]; then
  (cd "$out" && apt-get download -q "$package" >/dev/null 2>&1) || true
  deb="$(ls "$out/${package}"_*.deb 2>/dev/null | head -1 || true)"
fi
if [ -n "$deb" ] && [ ! -d "$out/extract" ]; then
  dpkg-deb -x "$deb" "$out/extract.tmp" && mv "$out/extract.tmp" "$out/extract"
fi
sources=()
for name in Autumn Kite ColdRipple; do
  photo="$out/extract/usr/share/wallpapers/$name/contents/images/2560x1600.jpg"
  if [ -f "$photo" ]; then
    [ -f "$out/sources/$name.ppm" ] || djpeg -ppm -outfile "$out/sources/$name.ppm" "$photo"
    sources+=("$name")
  fi
done
[ -n "${sources[*]:-}" ] || echo "make_bench_set: no photographs ($package could not be fetched)" >&2
if [ ! -f "$out/sources/plasma.ppm" ]; then
  convert -seed 7 -size 2048x1536 plasma:fractal -depth 8 "$out/sources/plasma.ppm"
  convert -size 2048x1536 gradient:navy-orange -swirl 240 \
    -fill white -draw "circle 600,500 600,800" -fill black -draw "rectangle 1200,300 1700,1200" \
    -depth 8 "$out/sources/shapes.ppm"
fi
sources+=(plasma shapes)
for name in "${sources[@]}"; do
  for quality in 50 75 95; do
    for sampling in 420 422 444 grey; do
      file="$out/${name}_${sampling}_q${quality}.jpg"
      case "$sampling" in
        420) options=(-sample 2x2) ;;
        422) options=(-sample 2x1) ;;
        444) options=(-sample 1x1) ;;
        grey) options=(-grayscale) ;;
      esac
      [ -f "$file" ] || cjpeg -baseline "${options[@]}" -quality "$quality" -outfile "$file" "$out/sources/$name.ppm"
      echo "$file"
    done
  done
done

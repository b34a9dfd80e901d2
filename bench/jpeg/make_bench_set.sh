#!/usr/bin/env bash
# The benchmark's pictures, none of which the tests use: photographs (Autumn, Kite,
# ColdRipple, BytheWater, DarkestHour and EveningGlow of Debian's
# plasma-workspace-wallpapers, 2560x1600), drawings from the same package (Cascade,
# Opal and Kokkini: flat colours, long runs of zeros, 3840x2160), the keyboard
# picture (a drawing, 256x192) and two synthetic pictures (ImageMagick's plasma
# fractal and a swirled gradient with hard-edged shapes). The package is fetched
# with `apt-get download` unless the test corpus's cache holds it already. Each
# picture is encoded by cjpeg -baseline at 4:2:0, 4:2:2, 4:4:4 and greyscale, at
# qualities 50, 75 and 95, and at quality 85 with optimised tables and a restart
# marker after every MCU row ("_rst" files). Prints the files' paths, one a line.
# Usage: bench/jpeg/make_bench_set.sh OUT_DIR [CORPUS_CACHE_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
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
wallpapers="$out/extract/usr/share/wallpapers"
for name in Autumn Kite ColdRipple BytheWater DarkestHour EveningGlow; do
  photo="$wallpapers/$name/contents/images/2560x1600.jpg"
  if [ -f "$photo" ]; then
    [ -f "$out/sources/$name.ppm" ] || djpeg -ppm -outfile "$out/sources/$name.ppm" "$photo"
    sources+=("$name")
  fi
done
for name in Cascade Opal Kokkini; do
  drawing="$wallpapers/$name/contents/images/3840x2160.png"
  if [ -f "$drawing" ]; then
    [ -f "$out/sources/$name.ppm" ] || convert "$drawing" -alpha off -depth 8 "ppm:$out/sources/$name.ppm"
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
[ -f "$out/sources/keyboard.ppm" ] || djpeg -ppm -outfile "$out/sources/keyboard.ppm" "$root/arm9/data/keyboard.jpg"
sources+=(plasma shapes keyboard)
for name in "${sources[@]}"; do
  for variant in q50 q75 q95 rst; do
    for sampling in 420 422 444 grey; do
      file="$out/${name}_${sampling}_${variant}.jpg"
      case "$sampling" in
        420) options=(-sample 2x2) ;;
        422) options=(-sample 2x1) ;;
        444) options=(-sample 1x1) ;;
        grey) options=(-grayscale) ;;
      esac
      case "$variant" in
        rst) options+=(-quality 85 -optimize -restart 1) ;;
        *) options+=(-quality "${variant#q}") ;;
      esac
      [ -f "$file" ] || cjpeg -baseline "${options[@]}" -outfile "$file" "$out/sources/$name.ppm"
      echo "$file"
    done
  done
done

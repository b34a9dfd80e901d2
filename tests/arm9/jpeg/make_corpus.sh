#!/usr/bin/env bash
# Builds the JPEG conformance corpus: baseline files made with libjpeg-turbo's
# cjpeg from real photographs and from synthetic patterns, each with djpeg's
# decoding (-dct fast -nosmooth, the nearest match to our decoder's arithmetic)
# beside it as NAME.pnm, and small copies in seeds/ for the fuzz target.
#
# Usage: make_corpus.sh OUT_DIR PATTERN_TOOL
#
# The photographs come from Debian's plasma-workspace-wallpapers package, fetched
# with `apt-get download` into OUT_DIR/cache (kept between runs; nothing is
# installed). When it cannot be fetched, the corpus is built from the synthetic
# patterns alone and a NOTICE says so; the script still succeeds.
set -euo pipefail

out="$1"
patterns="$2"
version=4  # bump when the corpus changes
if [ -f "$out/manifest.txt" ] && [ "$(head -1 "$out/manifest.txt")" = "corpus $version" ]; then
  echo "jpeg corpus: up to date in $out ($(($(wc -l < "$out/manifest.txt") - 1)) files)"
  exit 0
fi

for tool in cjpeg djpeg; do
  if ! command -v "$tool" >/dev/null; then
    echo "jpeg corpus: $tool is missing (Debian package libjpeg-turbo-progs; scripts/setup.sh installs it)" >&2
    exit 1
  fi
done

mkdir -p "$out/cache" "$out/sources" "$out/seeds"
rm -f "$out"/*.jpg "$out"/*.pnm "$out"/seeds/*.jpg "$out/manifest.txt"

package=plasma-workspace-wallpapers
photos=()
deb="$(ls "$out/cache/${package}"_*.deb 2>/dev/null | head -1 || true)"
if [ -z "$deb" ]; then
  echo "jpeg corpus: downloading $package (photographs) into $out/cache"
  ( cd "$out/cache" && timeout 300 apt-get download -q "$package" >/dev/null 2>&1 ) ||
    { [ "$(id -u)" -eq 0 ] && timeout 300 apt-get update -qq >/dev/null 2>&1 &&
      ( cd "$out/cache" && timeout 300 apt-get download -q "$package" >/dev/null 2>&1 ); } || true
  deb="$(ls "$out/cache/${package}"_*.deb 2>/dev/null | head -1 || true)"
fi
if [ -n "$deb" ]; then
  if [ ! -d "$out/cache/extract" ]; then
    dpkg-deb -x "$deb" "$out/cache/extract.tmp" && mv "$out/cache/extract.tmp" "$out/cache/extract"
  fi
  for name in Path FallenLeaf; do
    photo="$out/cache/extract/usr/share/wallpapers/$name/contents/images/2560x1600.jpg"
    if [ -f "$photo" ]; then
      djpeg -ppm -outfile "$out/sources/photo_$name.ppm" "$photo"
      photos+=("$name")
    fi
  done
fi
if [ ${#photos[@]} -eq 0 ]; then
  echo "NOTICE: jpeg corpus: could not get the photographs of $package (no network or no"
  echo "NOTICE: package lists?); the conformance corpus and fuzz seeds use synthetic images only."
fi

"$patterns" "$out/sources"

encode() {  # encode NAME SOURCE CJPEG-OPTIONS...
  local name="$1" source="$2"
  shift 2
  cjpeg -baseline "$@" -outfile "$out/$name.jpg" "$source"
  djpeg -dct fast -nosmooth -pnm -outfile "$out/$name.pnm" "$out/$name.jpg"
  echo "$name.jpg" >> "$out/manifest.list"
}
rm -f "$out/manifest.list"

for name in "${photos[@]}"; do
  src="$out/sources/photo_$name.ppm"
  lower="$(echo "$name" | tr 'A-Z' 'a-z')"
  encode "${lower}_420_q75" "$src" -sample 2x2 -quality 75
  encode "${lower}_422_q85" "$src" -sample 2x1 -quality 85
  encode "${lower}_444_q95" "$src" -sample 1x1 -quality 95
  encode "${lower}_gray_q50" "$src" -grayscale -quality 50
  encode "${lower}_420_q50_restart1row" "$src" -sample 2x2 -quality 50 -restart 1
  encode "${lower}_420_q90_optimize_restart7mcu" "$src" -sample 2x2 -quality 90 -optimize -restart 7B
  # Odd sizes and a smaller picture, cut from the photograph.
  djpeg -ppm -crop 333x211+0+0 -outfile "$out/sources/${lower}_333x211.ppm" "$out/${lower}_444_q95.jpg"
  djpeg -ppm -scale 1/4 -outfile "$out/sources/${lower}_640x400.ppm" "$out/${lower}_444_q95.jpg"
  encode "${lower}_333x211_420_q60" "$out/sources/${lower}_333x211.ppm" -sample 2x2 -quality 60
  encode "${lower}_333x211_422_q70_restart3mcu" "$out/sources/${lower}_333x211.ppm" -sample 2x1 -quality 70 -restart 3B
  encode "${lower}_640x400_444_q80" "$out/sources/${lower}_640x400.ppm" -sample 1x1 -quality 80
  encode "${lower}_640x400_420_q95" "$out/sources/${lower}_640x400.ppm" -sample 2x2 -quality 95
  djpeg -ppm -crop 96x64+0+0 -outfile "$out/sources/${lower}_96x64.ppm" "$out/${lower}_444_q95.jpg"
  for sampling in 2x2 2x1 1x1; do
    cjpeg -baseline -sample "$sampling" -quality 80 -outfile "$out/seeds/${lower}_96x64_${sampling}.jpg" "$out/sources/${lower}_96x64.ppm"
  done
done

for pattern in gradient bars checker edges noise; do
  src="$out/sources/$pattern.ppm"
  encode "${pattern}_420_q75" "$src" -sample 2x2 -quality 75
  encode "${pattern}_422_q90" "$src" -sample 2x1 -quality 90
  encode "${pattern}_444_q95" "$src" -sample 1x1 -quality 95
  encode "${pattern}_gray_q50" "$src" -grayscale -quality 50
  encode "${pattern}_420_q50_restart2mcu" "$src" -sample 2x2 -quality 50 -restart 2B
done
for src in "$out"/sources/odd_*.ppm; do
  base="$(basename "$src" .ppm)"
  encode "${base}_420_q85" "$src" -sample 2x2 -quality 85
  encode "${base}_444_q60_restart1mcu" "$src" -sample 1x1 -quality 60 -restart 1B
  encode "${base}_gray_q95" "$src" -grayscale -quality 95
done

# Fuzz seeds, small so that each run is quick: every corpus file of at most 4 KiB,
# the small photo cuts, and 48x32 cuts of each pattern in every sampling, with and
# without restart markers.
for file in "$out"/*.jpg; do
  if [ "$(stat -c %s "$file")" -le 4096 ]; then cp "$file" "$out/seeds/"; fi
done
for pattern in gradient bars checker edges noise; do
  djpeg -ppm -crop 48x32+8+8 -outfile "$out/sources/${pattern}_48x32.ppm" "$out/${pattern}_444_q95.jpg"
  for sampling in 2x2 2x1 1x1; do
    cjpeg -baseline -sample "$sampling" -quality 70 -outfile "$out/seeds/${pattern}_48x32_${sampling}.jpg" \
      "$out/sources/${pattern}_48x32.ppm"
  done
  cjpeg -baseline -sample 2x2 -quality 60 -restart 1B -outfile "$out/seeds/${pattern}_48x32_restart.jpg" \
    "$out/sources/${pattern}_48x32.ppm"
  cjpeg -baseline -grayscale -quality 80 -outfile "$out/seeds/${pattern}_48x32_gray.jpg" \
    "$out/sources/${pattern}_48x32.ppm"
done

{ echo "corpus $version"; cat "$out/manifest.list"; } > "$out/manifest.txt"
rm -f "$out/manifest.list"
echo "jpeg corpus: $(($(wc -l < "$out/manifest.txt") - 1)) files in $out" \
     "(photographs: ${photos[*]:-none}), $(ls "$out/seeds" | wc -l) fuzz seeds"

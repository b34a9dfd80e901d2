#!/usr/bin/env bash
# Fetches the Debian sources of zlib and libpng into DIR (default
# build/web-deps), patched as Debian builds them, for the browser build: the
# page writes PNG files with the same encoder and deflate as the native
# program, so that both give the same bytes. Apt runs with lists and a cache
# of its own inside DIR and leaves the machine's configuration alone.
# Already-fetched sources are kept; a second run costs nothing.
set -euo pipefail

dir=${1:-build/web-deps}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# The upstream versions the native build links against.
upstream() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null | sed -e 's/^[0-9]*://' -e 's/-[^-]*$//' -e 's/\.dfsg.*$//'; }
zlib_version=$(upstream zlib1g)
png_version=$(upstream libpng16-16)
if [ -z "$png_version" ]; then png_version=$(upstream libpng16-16t64); fi
if [ -z "$zlib_version" ] || [ -z "$png_version" ]; then
  echo "fetch-web-sources: zlib1g and libpng16-16 must be installed (scripts/setup.sh)" >&2
  exit 1
fi

if [ -f "$dir/zlib/deflate.c" ] && [ -f "$dir/libpng/pngwrite.c" ] &&
   [ "$(cat "$dir/versions" 2>/dev/null)" = "zlib $zlib_version libpng $png_version" ]; then
  exit 0
fi

apt_dir="$dir/apt"
rm -rf "$apt_dir" "$dir/zlib" "$dir/libpng" "$dir/unpack"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dir/unpack"

# The source suites matching the machine's binary ones.
sources="$apt_dir/sources.list"
: > "$sources"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] && sed -n 's/^deb \(.*\)$/deb-src \1/p' "$file" >> "$sources"
done
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" } /Types:[^\n]*deb/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file" \
    > "$apt_dir/$(basename "$file")"
done
options=(-o "Dir::Etc::SourceList=$sources" -o "Dir::Etc::SourceParts=$apt_dir"
         -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1
         -o APT::Sandbox::User=root -qq)
apt-get "${options[@]}" update

# A source of the same upstream version, newest Debian revision first (a
# revision listed in the index but gone from the mirror is skipped).
fetch() {
  local package=$1 version=$2 target=$3 candidate dsc
  for candidate in $(apt-cache "${options[@]}" showsrc "$package" | sed -n 's/^Version: //p' |
                     grep -E "^([0-9]+:)?${version//./\\.}([.-]|$)" | sort -u -V -r); do
    rm -f "$dir/unpack/"*
    if (cd "$dir/unpack" && apt-get "${options[@]}" source --download-only "$package=$candidate" >/dev/null 2>&1); then
      dsc=$(ls "$dir/unpack/${package}_"*.dsc | head -n 1)
      (cd "$dir/unpack" && dpkg-source --no-check -x "$dsc" "$target" >/dev/null)
      mv "$dir/unpack/$target" "$dir/$target"
      echo "fetch-web-sources: $package $candidate"
      return 0
    fi
  done
  echo "fetch-web-sources: cannot download a Debian source of $package $version" >&2
  exit 1
}
fetch zlib "$zlib_version" zlib
fetch libpng1.6 "$png_version" libpng
rm -rf "$dir/unpack" "$apt_dir"
echo "zlib $zlib_version libpng $png_version" > "$dir/versions"

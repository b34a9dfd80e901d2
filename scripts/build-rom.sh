#!/usr/bin/env bash
# Builds the console ROM: cross-compiles both programs (platform/ds, a CMake
# project of its own), builds the host ROM packer and packs the image.
#
#   scripts/build-rom.sh [--programs instrument|test] [--output FILE]
#
# instrument (default): arm9/ and arm7/ into build/pixitone.nds, via build-ds/.
# test: the runtime test programs of tests/platform/ds/programs into
#   build/pixitone-runtime-test.nds, via build-ds-test/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
programs=instrument
output=""
while [ $# -gt 0 ]; do
  case "$1" in
    --programs) programs=${2:?--programs needs a value}; shift 2 ;;
    --output) output=${2:?--output needs a value}; shift 2 ;;
    *) echo "build-rom: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$programs" in
  instrument) build_dir=$root/build-ds; output=${output:-$root/build/pixitone.nds} ;;
  test) build_dir=$root/build-ds-test; output=${output:-$root/build/pixitone-runtime-test.nds} ;;
  *) echo "build-rom: --programs must be instrument or test" >&2; exit 2 ;;
esac

for tool in arm-none-eabi-gcc arm-none-eabi-g++ arm-none-eabi-size; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-rom: the cross compiler ($tool) is missing: install gcc-arm-none-eabi (scripts/setup.sh)" >&2
    exit 1
  fi
done
if ! command -v cmake >/dev/null 2>&1; then
  echo "build-rom: cmake is missing (scripts/setup.sh)" >&2
  exit 1
fi
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

configure() {  # source build [args...]: configure once, then reuse
  local source=$1 build=$2; shift 2
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$source" -B "$build" "${generator[@]}" "$@" >/dev/null
  else
    cmake -S "$source" -B "$build" "$@" >/dev/null
  fi
}

configure "$root/platform/ds" "$build_dir" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/arm-none-eabi.cmake" -DPIXITONE_DS_PROGRAMS="$programs"
cmake --build "$build_dir"

host_dir=$root/build-ds-host
configure "$root/tools" "$host_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$host_dir" --target pixitone-rom-packer

mkdir -p "$(dirname "$output")"
"$host_dir/rom_packer/pixitone-rom-packer" \
  --arm9 "$build_dir/arm9.elf" --arm7 "$build_dir/arm7.elf" --output "$output" \
  --title PIXITONE --game-code PXTN \
  --icon "$root/tools/banner_icon/banner_icon.bin" --banner-title 'Pixitone\nTouch-screen instrument'

# Code and data per processor, from the linked images (code counts what runs from
# the instruction TCM too).
sizes=${output%.nds}-sizes.txt
{
  printf '%-5s %10s %10s %10s %10s\n' cpu code rodata data bss
  for cpu in arm9 arm7; do
    arm-none-eabi-size -A "$build_dir/$cpu.elf" | awk -v cpu=$cpu '
      $1 == ".text" || $1 == ".itcm" { text += $2 } $1 == ".rodata" { ro += $2 }
      $1 == ".data" || $1 == ".init_array" { data += $2 } $1 == ".bss" { bss += $2 }
      END { printf "%-5s %10d %10d %10d %10d\n", cpu, text, ro, data, bss }'
  done
} | tee "$sizes"

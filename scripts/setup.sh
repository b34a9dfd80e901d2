#!/usr/bin/env bash
# Installs the Debian packages that building and testing Pixitone needs.
# Only missing packages are installed; an up-to-date machine costs one dpkg query.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libbenchmark-dev
  libsdl2-dev libpng-dev libsndfile1-dev libcli11-dev libtomlplusplus-dev
  libturbojpeg0-dev libjpeg-turbo-progs
  libboost-context-dev
  clang libclang-rt-14-dev clang-tidy clang-format
  gcc-arm-none-eabi libnewlib-arm-none-eabi
  desmume xvfb xdotool gdb-multiarch imagemagick
  emscripten dpkg-dev chromium chromium-driver python3-selenium
  desktop-file-utils appstream groff-base
  jackd2 librtmidi-dev python3-mido python3-rtmidi
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  runner=()
elif command -v sudo >/dev/null 2>&1; then
  runner=(sudo)
else
  echo "setup: missing Debian packages: ${missing[*]}" >&2
  echo "setup: run this script as root (or install sudo) so that it can install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${runner[@]}" apt-get update -qq
"${runner[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

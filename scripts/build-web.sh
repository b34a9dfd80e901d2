#!/usr/bin/env bash
# Builds the browser version into build/web/ (index.html, pixitone.js,
# pixitone.wasm) with Debian's Emscripten: fetches the zlib and libpng
# sources once (scripts/fetch-web-sources.sh), then configures web/ through
# emcmake and builds it.
#   scripts/build-web.sh [OUTPUT]      default build/web
set -euo pipefail
cd "$(dirname "$0")/.."

output=${1:-build/web}
mkdir -p "$output"
output=$(cd "$output" && pwd)
work=build/web-build
jobs=${JOBS:-4}

for tool in emcmake em++ node; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-web: $tool not found (scripts/setup.sh installs Debian's emscripten)" >&2
    exit 1
  fi
done
# Debian's node does not look in /usr/share/nodejs, where Emscripten's
# optimiser finds acorn.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

scripts/fetch-web-sources.sh build/web-deps
# The page's icons come from the tool that makes the desktop's (tools/app_icon),
# built for this machine on its own.
cmake -S tools -B build/web-host-tools -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/web-host-tools --target app_icon -j "$jobs" >/dev/null
emcmake cmake -S web -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPIXITONE_WEB_DEPS="$(pwd)/build/web-deps" -DPIXITONE_WEB_OUTPUT="$output" \
  -DPIXITONE_APP_ICON="$(pwd)/build/web-host-tools/app_icon/app_icon" >/dev/null
cmake --build "$work" -j "$jobs"
echo "build-web: $output"

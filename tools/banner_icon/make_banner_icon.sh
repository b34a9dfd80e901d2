#!/usr/bin/env bash
# Regenerates tools/banner_icon/banner_icon.bin (the banner's icon bytes) and
# banner_icon.png (the same icon as a picture) from banner_icon_drawing.h.
set -euo pipefail
cd "$(dirname "$0")/../.."
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -Wall -Wextra -o "$work/banner_icon" tools/banner_icon/banner_icon.cpp
"$work/banner_icon" tools/banner_icon/banner_icon.bin "$work/banner_icon.pam"
# -strip: no time stamps, so the same drawing gives the same file.
convert "$work/banner_icon.pam" -strip PNG32:tools/banner_icon/banner_icon.png
echo "tools/banner_icon/banner_icon.bin: $(stat -c %s tools/banner_icon/banner_icon.bin) bytes"

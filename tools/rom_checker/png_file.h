// A minimal PNG writer: 8-bit RGBA, stored (uncompressed) deflate blocks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pixitone::romcheck {

std::vector<uint8_t> encodePng(int width, int height, std::span<const uint8_t> rgba);

}  // namespace pixitone::romcheck

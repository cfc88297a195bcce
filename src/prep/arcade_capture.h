#pragma once
// The game's own font copied out of the tile generator's pattern memory (characters 32-127 as
// two 4-bit tiles each) into the 128 x 96 picture that font.png holds.
#include <cstdint>
#include <string>
#include <vector>

namespace m3 {
class Model3;
}

namespace ui {

// The first pattern of character 0, in 64-byte steps; -1 for a set without the font.
int32_t arcade_font_base(const std::string& set);

// Fills pixels (resized to 128 x 96 and cleared) from the pattern memory: nibble 1 dark, 2 white,
// others transparent. True when the font is seen: "A" has more than 11 white pixels, the space
// none, and at most 15 pixels in all have a nibble of 3 or more. Other sets: false, pixels
// untouched.
bool capture_arcade_font(const std::string& set, const std::vector<uint8_t>& tile_vram, std::vector<uint32_t>& pixels);
bool capture_arcade_font(const m3::Model3& board, std::vector<uint32_t>& pixels);

}  // namespace ui

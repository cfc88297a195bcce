#pragma once
// A game's logo cut from its title screen with a transparent background and a thin white halo:
// from a pair of renders over black and over white (the 3D logos), or from the 2D tile layers.
#include <cstdint>
#include <string>
#include <vector>

namespace m3 {
class Model3;
}

namespace ui {

constexpr int kLayerWidth = 496, kLayerHeight = 384;

// Alpha from the difference of the two W x H pictures, the solid part's box with a margin, and
// the logo over a white silhouette of itself grown by a few pixels. False when the sizes are
// wrong or no logo of plausible size is seen.
bool cut_logo(const std::vector<uint32_t>& over_black, const std::vector<uint32_t>& over_white, int32_t w, int32_t h,
              std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);

// The 2D logo from 496 x 384 pictures of tile layers 2 (the logo over its white band) and 1
// (badges drawn over it), enlarged three times and cut. False when the band, the orange stripe
// under it or a logo of plausible size is missing.
bool logo_from_pictures(const std::vector<uint32_t>& layer2, const std::vector<uint32_t>& layer1,
                        std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);
// The same from the board's tile layers as they are now.
bool logo_from_layers(const m3::Model3& board, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);

// The largest PNG file load_png reads (a logo or the font is a few KB).
constexpr uint64_t kPngFileLimit = uint64_t(64) << 20;
// Any PNG as RGBA words (red in the low byte); false, pixels untouched, when it cannot be read
// (a FIFO or device at path is refused without waiting).
bool load_png(const std::string& path, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);

}  // namespace ui

#pragma once
// The four embedded Outfit faces and their process-wide stb_truetype records (inside the UI
// component only).
#include <cstddef>
#include <cstdint>

struct stbtt_fontinfo;

namespace ui::fonts {

constexpr int kFaceCount = 4;  // Light, Regular, SemiBold, Bold

extern const unsigned char kOutfitLight[], kOutfitRegular[], kOutfitSemiBold[], kOutfitBold[], kOutfitLicence[];
extern const std::size_t kOutfitLightSize, kOutfitRegularSize, kOutfitSemiBoldSize, kOutfitBoldSize, kOutfitLicenceSize;

const unsigned char* face_data(int face);
// The face's record once load_builtin_fonts succeeded, else null.
const stbtt_fontinfo* face_info(int face);
// Pixels per font unit at an em size of pixel_size; 0 before loading.
float em_scale(int face, float pixel_size);
// Kerning between two code points in font units; 0 before loading.
int kern_advance(int face, int32_t first, int32_t second);

}  // namespace ui::fonts

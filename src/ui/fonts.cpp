// Loading the embedded faces and the font queries that text measuring needs.
#include <stb/stb_truetype.h>

#include "ui/fonts.h"
#include "ui/overlay.h"

namespace ui::fonts {

namespace {

stbtt_fontinfo g_info[kFaceCount];
bool g_loaded = false;

}  // namespace

// Any index other than 0 to 2 gives the Bold face; unlike face_info there is no null for a bad
// one.
const unsigned char* face_data(int face) {
  switch (face) {
    case 0: return kOutfitLight;
    case 1: return kOutfitRegular;
    case 2: return kOutfitSemiBold;
    default: return kOutfitBold;
  }
}

// A record counts only once g_loaded is set, so one filled by a load that then failed is not
// handed out.
const stbtt_fontinfo* face_info(int face) {
  return g_loaded && face >= 0 && face < kFaceCount ? &g_info[face] : nullptr;
}

float em_scale(int face, float pixel_size) {
  const stbtt_fontinfo* info = face_info(face);
  return info ? stbtt_ScaleForMappingEmToPixels(info, pixel_size) : 0.0f;
}

int kern_advance(int face, int32_t first, int32_t second) {
  const stbtt_fontinfo* info = face_info(face);
  return info ? stbtt_GetCodepointKernAdvance(info, first, second) : 0;
}

}  // namespace ui::fonts

namespace ui {

bool load_builtin_fonts(std::string& error) {
  using namespace fonts;
  if (g_loaded) return true;
  for (int f = 0; f < kFaceCount; ++f) {
    const unsigned char* data = face_data(f);
    const int offset = stbtt_GetFontOffsetForIndex(data, 0);
    // The record keeps pointing into data instead of copying it, so the font bytes must live as
    // long as g_info.
    if (offset < 0 || !stbtt_InitFont(&g_info[f], data, offset)) {
      error = "the built-in fonts could not be read";
      return false;
    }
  }
  // Set only after all four faces are read; after a failure the next call starts again from face
  // 0.
  g_loaded = true;
  return true;
}

std::string builtin_fonts_licence() {
  return std::string(reinterpret_cast<const char*>(fonts::kOutfitLicence), fonts::kOutfitLicenceSize);
}

}  // namespace ui

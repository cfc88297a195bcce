// The UI atlas: every style's glyphs, then the logo, the course pictures, the arcade font at
// three scales and the title picture, each on the next free rows; and the picture inputs.
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/arcade_font.h"
#include "ui/fonts.h"
#include "ui/overlay.h"

namespace ui {

namespace {

// Builds one RGBA picture holding all glyphs and pictures of the UI, at a scale taken from the
// window size. The setters only store their input and raise inputs_changed; the work happens in
// the next build_atlas, which packs the glyphs, turns their coverage into alpha and then hands a
// first free row R through the place functions in turn. Each of these copies what fits, records
// its placement and returns the next free row, so earlier items take space from later ones. The
// resampling functions at the end size the logo and title, and refresh_ui_atlas uploads only after
// a rebuild.
struct StyleDef {
  int face;
  float size;  // em pixels at 1080 lines
  int oversampling;
};
constexpr StyleDef kStyles[Overlay::kStyleCount] = {{3, 66, 1}, {2, 34, 1}, {2, 42, 1}, {1, 27, 2},
                                                    {1, 22, 2}, {1, 19, 2}, {2, 18, 2}};
// The order fixes the glyph records from 191 on: 0x2013 is record 191 and 0x2713 is record 205.
// The length is repeated in pack_glyphs.
constexpr int kExtraCodePoints[15] = {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026,
                                      0x2039, 0x203A, 0x2190, 0x2191, 0x2192, 0x2193, 0x2713};
// Code points from 160 on start at record 95, so a record is the code point minus 65: 173 - 65 =
// 108.
constexpr int kSoftHyphenIndex = 0xAD - 65;
// The colour is white even where nothing is drawn, so filtering at a glyph's edge blends alpha
// only and brings in no dark fringe.
constexpr uint32_t kClear = 0x00FFFFFFu;  // white, transparent
constexpr int W = Overlay::kAtlasWidth, H = Overlay::kAtlasHeight;

// Pixel count exactly width x height, both above 0; an empty picture of 0 x 0 is quietly none.
bool picture_ok(const char* what, size_t count, int32_t width, int32_t height) {
  if (count == 0 && width == 0 && height == 0) return false;
  // The product is taken in 64 bits, since two large int32 sides would overflow before the
  // comparison.
  if (width > 0 && height > 0 && uint64_t(width) * uint64_t(height) == count) return true;
  std::fprintf(stderr, "ui atlas: the %s of %zu pixels is not %d x %d; it is left out\n", what, count, int(width),
               int(height));
  return false;
}

// Coordinates are fractions of the full W x H, although build_atlas later keeps only atlas_rows
// rows. Whoever samples the shortened picture has to allow for that.
Overlay::AtlasPicture placement(int x, int y, int w, int h) {
  return {float(x) / W, float(y) / H, float(x + w) / W, float(y + h) / H, w, h, true};
}

// Checks no bounds: callers first make sure that x + w <= W and y + h <= H, and the atlas must
// still have all its H rows.
void copy_in(std::vector<uint32_t>& atlas, const std::vector<uint32_t>& px, int w, int h, int x, int y) {
  for (int r = 0; r < h; ++r)
    std::copy_n(px.data() + size_t(r) * size_t(w), w, atlas.data() + size_t(y + r) * W + size_t(x));
}

}  // namespace

// A refused or empty picture also removes the one set before, and the flag is raised either way so
// that the old logo leaves the atlas.
void Overlay::set_logo_picture(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
  if (picture_ok("logo picture", pixels.size(), width, height)) {
    logo_input = pixels;
    logo_input_width = width;
    logo_input_height = height;
  } else {
    logo_input.clear();
    logo_input_width = logo_input_height = 0;
  }
  inputs_changed = true;
}

void Overlay::set_course_pictures(std::vector<CoursePicture> list) {
  for (CoursePicture& c : list)
    if (!picture_ok("course picture", c.pixels.size(), c.width, c.height)) {
      c.pixels.clear();  // keeps its place in the list, so later cards keep their index
      c.width = c.height = 0;
    }
  course_inputs = std::move(list);
  inputs_changed = true;
}

void Overlay::set_title_picture(std::vector<uint32_t> pixels, int32_t width, int32_t height) {
  if (picture_ok("title picture", pixels.size(), width, height)) {
    title_input = std::move(pixels);
    title_input_width = width;
    title_input_height = height;
  } else {
    title_input.clear();
    title_input_width = title_input_height = 0;
  }
  inputs_changed = true;
}

// A capture of the wrong size gives an empty image, and place_arcade_font then leaves the font
// without placements.
void Overlay::set_arcade_font(const std::vector<uint32_t>& capture) {
  arcade_font_image = arcade_font_atlas(capture);
  inputs_changed = true;
}

// The scale follows the largest 16:9 area inside the window: 1920 x 1080 gives 1, while 1280 x
// 1024 is limited by its width to 720 lines and gives 0.67. Sizes beyond the clamp share one
// scale.
float Overlay::ui_scale(int32_t width, int32_t height) {
  const int64_t wide = int64_t(width) * 9 / 16;
  const float q = float(std::min<int64_t>(height, wide)) / 1080.0f;
  return std::clamp(q, 0.4f, 2.2f);
}

// Glyphs of the seven styles, on one pack into coverage; hands back the rows the glyphs use.
int Overlay::pack_glyphs(float q, std::vector<unsigned char>& coverage) {
  stbtt_pack_context pack;
  // Stride 0 means tightly packed rows, and 1 is the padding between glyphs. If the pack can't
  // start, the styles still get their metrics, but their glyphs stay blank and 0 rows are
  // returned.
  const bool packing = stbtt_PackBegin(&pack, coverage.data(), W, H, 0, 1, nullptr) != 0;
  int glyph_rows = 0;
  for (int s = 0; s < kStyleCount; ++s) {
    const StyleDef& def = kStyles[s];
    TextStyle& st = styles[size_t(s)];
    const float p = def.size * q;
    st.pixel_size = p;
    st.face = def.face;
    st.glyphs.assign(kGlyphCount, Glyph{});
    const stbtt_fontinfo* info = fonts::face_info(def.face);
    st.ascent = st.descent = 0;
    if (info) {
      int ascent = 0, descent = 0, gap = 0;
      stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
      const float k = stbtt_ScaleForMappingEmToPixels(info, p);
      st.ascent = float(ascent) * k;
      st.descent = float(descent) * k;
    }
    if (!packing) continue;
    // Only text below 40 pixels is oversampled, and only horizontally. The 27 pixel style gets 2
    // at scale 1, but 1 at scale 2, where it is 54 pixels high.
    stbtt_PackSetOversampling(&pack, p < 40 ? unsigned(def.oversampling) : 1u, 1);
    stbtt_packedchar chars[kGlyphCount] = {};
    // The ranges share one record array: 0-94 for code points 32-126, 95-190 for 160-255 and
    // 191-205 for the extra ones. Glyph lookups depend on this layout.
    stbtt_pack_range ranges[3] = {};
    // STBTT_POINT_SIZE asks for the size by em, as the metrics above do; a bare p would be taken
    // as the height from ascent to descent, and the glyphs would not match st.ascent.
    ranges[0].font_size = STBTT_POINT_SIZE(p);
    ranges[0].first_unicode_codepoint_in_range = 32;
    ranges[0].num_chars = 95;
    ranges[0].chardata_for_range = chars;
    ranges[1].font_size = STBTT_POINT_SIZE(p);
    ranges[1].first_unicode_codepoint_in_range = 160;
    ranges[1].num_chars = 96;
    ranges[1].chardata_for_range = chars + 95;
    ranges[2].font_size = STBTT_POINT_SIZE(p);
    ranges[2].array_of_unicode_codepoints = const_cast<int*>(kExtraCodePoints);
    ranges[2].num_chars = 15;
    ranges[2].chardata_for_range = chars + 191;
    // Glyphs beyond the coverage rows are left unpacked with zero records: they draw nothing.
    stbtt_PackFontRanges(&pack, fonts::face_data(def.face), 0, ranges, 3);
    for (int i = 0; i < kGlyphCount; ++i) {
      const stbtt_packedchar& c = chars[i];
      Glyph& g = st.glyphs[size_t(i)];
      g = {c.xoff,          c.yoff,          c.xoff2,         c.yoff2,    float(c.x0) / W,
           float(c.y0) / H, float(c.x1) / W, float(c.y1) / H, c.xadvance, c.x1 > c.x0};
      // y1 is the row after the glyph, so the maximum over all styles is the number of rows in
      // use.
      glyph_rows = std::max(glyph_rows, int(c.y1));
    }
    // The faces lack the soft hyphen: its record would be the missing-glyph box.
    st.glyphs[kSoftHyphenIndex] = Glyph{};
  }
  if (packing) stbtt_PackEnd(&pack);
  return glyph_rows;
}

// Logo, sized to 780 pixels at 1080 lines; whether it fits is known before any enlarging. Placed from row R on; hands back the next free row.
int Overlay::place_logo(int R, float q) {
  logo = {};
  if (!logo_input.empty()) {
    const int tw = std::min(W, int(std::round(780.0f * q)));
    // The row count stays a double until it is known to fit, so a very tall, narrow logo can't
    // overflow the int.
    const double rows = std::round(double(tw) * logo_input_height / logo_input_width);
    if (R + rows <= H) {
      const int th = int(rows);
      std::vector<uint32_t> resized;
      // Logos under 600 wide are enlarged four times with hard edges first, then averaged down:
      // 320 becomes 1280 and, at scale 1, 780. Resampling them directly would be a blurry
      // enlargement.
      if (logo_input_width >= 600) {
        resized = area_resample(logo_input, logo_input_width, logo_input_height, tw, th);
      } else {
        std::vector<uint32_t> once = scale2x(logo_input, logo_input_width, logo_input_height);
        std::vector<uint32_t> twice = scale2x(once, 2 * logo_input_width, 2 * logo_input_height);
        once = {};
        resized = area_resample(twice, 4 * logo_input_width, 4 * logo_input_height, tw, th);
      }
      copy_in(atlas, resized, tw, th, 0, R);
      logo = placement(0, R, tw, th);
      // The extra row stays clear between this picture and the next.
      R += th + 1;
    }
  }
  return R;
}

// Course pictures in rows, left to right. From row R on; hands back the next free row.
int Overlay::place_course_cards(int R) {
  // One entry per input, so a skipped picture keeps an empty placement and the later ones keep
  // their index.
  course_cards.assign(course_inputs.size(), AtlasPicture{});
  int x = 0, y = R, tallest = 0;
  for (size_t i = 0; i < course_inputs.size(); ++i) {
    const CoursePicture& c = course_inputs[i];
    if (c.pixels.empty() || c.width <= 0 || c.height <= 0) continue;
    const int64_t w = int64_t(c.width) * (c.doubled ? 2 : 1), h = int64_t(c.height) * (c.doubled ? 2 : 1);
    if (w > W) continue;
    // A picture that no longer fits beside the others starts a new row below the tallest one so
    // far.
    if (x + w > W) {
      y += tallest + 1;
      x = 0;
      tallest = 0;
    }
    // Goes on instead of stopping, as a lower picture later in the list may still fit.
    if (y + h > H) continue;
    if (c.doubled) copy_in(atlas, scale2x(c.pixels, c.width, c.height), int(w), int(h), x, y);
    else copy_in(atlas, c.pixels, int(w), int(h), x, y);
    course_cards[i] = placement(x, y, int(w), int(h));
    tallest = std::max(tallest, int(h));
    x += int(w) + 1;
  }
  // With tallest at 0 the current row holds nothing, so y itself is free.
  R = tallest > 0 ? y + tallest + 1 : y;
  return R;
}

// The arcade font at its three whole-pixel scales. From row R on; hands back the next free row.
int Overlay::place_arcade_font(int R, float q) {
  static constexpr int kNominal[3] = {2, 3, 5};
  // Set even without a font. Scale 1 gives 2, 3 and 5; at 0.4 they become 1, 1 and 2, and the
  // lower bound keeps a factor from reaching 0.
  for (int i = 0; i < 3; ++i) arcade_scales[size_t(i)] = std::max(1, int(std::round(float(kNominal[i]) * q)));
  arcade_font = {};
  if (!arcade_font_image.empty()) {
    const int before = R;
    int x = 0, y = R, tallest = 0;
    bool fits = true;
    for (int i = 0; i < 3 && fits; ++i) {
      const int s = arcade_scales[size_t(i)], fw = kArcadeFontWidth * s, fh = kArcadeFontHeight * s;
      if (x + fw > W) {
        y += tallest + 1;
        x = 0;
        tallest = 0;
      }
      if (fw > W || y + fh > H) {
        fits = false;
        break;
      }
      for (int Y = 0; Y < fh; ++Y) {
        // Whole-number division repeats each source pixel s times in both directions, which keeps
        // the pixels square and sharp.
        const uint32_t* src = &arcade_font_image[size_t(Y / s) * kArcadeFontWidth];
        uint32_t* dst = &atlas[size_t(y + Y) * W + size_t(x)];
        for (int X = 0; X < fw; ++X) dst[X] = src[X / s];
      }
      arcade_font[size_t(i)] = placement(x, y, fw, fh);
      tallest = std::max(tallest, fh);
      x += fw + 1;
    }
    if (fits) {
      R = y + tallest + 1;
    } else {
      // All three scales or none: one that doesn't fit also drops the placements already made. R
      // still moves past pixels copied into the current row, and goes back to the start if that
      // row is empty.
      arcade_font = {};
      R = tallest > 0 ? y + tallest + 1 : before;
    }
  }
  return R;
}

// Title picture, at most the atlas width and the rows left. From row R on; hands back the next free row.
int Overlay::place_title(int R) {
  title = {};
  if (!title_input.empty()) {
    const double iw = title_input_width, ih = title_input_height;
    int tw = std::min(title_input_width, W);
    const double rows = std::round(tw * ih / iw);
    int th = rows > H - 1 - R ? H - 1 - R : int(rows);
    // When the height is the limit, the width is worked out again from it to keep the proportions:
    // 640 x 480 with 240 rows left becomes 320 x 240.
    if (rows > H - 1 - R) {
      tw = int(std::round(th * iw / ih));
    }
    // Also turns away the zero or negative height that results when no rows are left.
    if (tw > 63 && th > 35) {
      if (tw == title_input_width && th == title_input_height) copy_in(atlas, title_input, tw, th, 0, R);
      else copy_in(atlas, area_resample(title_input, title_input_width, title_input_height, tw, th), tw, th, 0, R);
      // A picture narrowed to fit is sampled from half a texel inside its edges, so that linear
      // filtering doesn't mix in the clear texels around it.
      if (tw == title_input_width) title = placement(0, R, tw, th);
      else title = {0.5f / W, (float(R) + 0.5f) / H, (float(tw) - 0.5f) / W, (float(R + th) - 0.5f) / H, tw, th, true};
      R += th + 1;
    }
  }
  return R;
}

bool Overlay::build_atlas(int32_t width, int32_t height) {
  const float q = ui_scale(width, height);
  // Stored before the early return, because windows of different size can share a scale: 1920 x
  // 1080 and 1920 x 1200 both give 1.
  window_width = width;
  window_height = height;
  if (std::fabs(q - scale) < 0.0001f && !atlas.empty() && !inputs_changed) return false;
  inputs_changed = false;
  scale = q;

  // 1. Glyphs of the seven styles, on one pack.
  std::vector<unsigned char> coverage(size_t(W) * H, 0);
  const int glyph_rows = pack_glyphs(q, coverage);

  // 2. White with the coverage in alpha; one opaque white texel at (0, 0).
  atlas.assign(size_t(W) * H, kClear);
  // Coverage 128 becomes 0x80FFFFFF. Rows below the glyphs are already clear.
  for (size_t i = 0, n = size_t(glyph_rows) * W; i < n; ++i) atlas[i] = uint32_t(coverage[i]) << 24 | kClear;
  atlas[0] = 0xFFFFFFFFu;
  coverage = {};
  int R = glyph_rows + 2;

  // 3.-6. The logo, the course pictures, the arcade font and the title picture, each below the last.
  R = place_logo(R, q);
  R = place_course_cards(R);
  R = place_arcade_font(R, q);
  R = place_title(R);

  // 7. Only the rows in use are kept.
  atlas_rows = std::min(R, H);
  atlas.resize(size_t(atlas_rows) * W);
  atlas.shrink_to_fit();
  return true;
}

// Doubles a picture without making new colours: each pixel becomes four, and a corner takes the
// colour of the two neighbours meeting there if they are equal. Neighbours beyond the border are
// the border pixel itself.
std::vector<uint32_t> scale2x(const std::vector<uint32_t>& px, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || px.size() != size_t(width) * size_t(height)) return {};
  const size_t ow = size_t(width) * 2;
  std::vector<uint32_t> out(ow * size_t(height) * 2);
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = &px[size_t(y) * size_t(width)];
    const uint32_t* up = &px[size_t(std::max(y - 1, 0)) * size_t(width)];
    const uint32_t* down = &px[size_t(std::min(y + 1, height - 1)) * size_t(width)];
    uint32_t* o0 = &out[size_t(2 * y) * ow];
    uint32_t* o1 = o0 + ow;
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x], n = up[x], s = down[x];
      const uint32_t w = row[std::max(x - 1, 0)], e = row[std::min(x + 1, width - 1)];
      uint32_t a = p, b = p, c = p, d = p;
      // Opposite neighbours that are equal leave the pixel whole, which keeps thin lines intact.
      // With black above and to the left and white elsewhere, only the top left quarter turns
      // black.
      if (n != s && w != e) {
        a = w == n ? w : p;
        b = n == e ? e : p;
        c = w == s ? w : p;
        d = s == e ? e : p;
      }
      o0[2 * x] = a;
      o0[2 * x + 1] = b;
      o1[2 * x] = c;
      o1[2 * x + 1] = d;
    }
  }
  return out;
}

namespace {

// Colour 0-255 already multiplied by alpha, and alpha 0-1. Averaging in this form keeps the hidden
// colour of transparent pixels out of the result.
struct Premul {
  float r, g, b, a;
};

inline Premul premultiply(uint32_t p) {
  const float a = float(p >> 24) / 255.0f;
  return {float(p & 0xFF) * a, float((p >> 8) & 0xFF) * a, float((p >> 16) & 0xFF) * a, a};
}

inline uint32_t unpremultiply(const Premul& s) {
  // Near zero alpha the division would blow up rounding noise, so the result is the clear white
  // used elsewhere in the atlas.
  if (s.a > 0.0001f) {
    auto ch = [&](float v) { return uint32_t(std::clamp(v / s.a, 0.0f, 255.0f)); };
    const uint32_t a = uint32_t(std::min(255, int(s.a * 255.0f + 0.5f)));
    return ch(s.r) | ch(s.g) << 8 | ch(s.b) << 16 | a << 24;
  }
  const int a = std::max(0, int(s.a * 255.0f + 0.5f));
  return kClear | uint32_t(a) << 24;
}

}  // namespace

// Averages the covered source area when neither side grows, and blends the four nearest pixels
// otherwise. Sizes that don't match the pixel count give an empty picture.
std::vector<uint32_t> area_resample(const std::vector<uint32_t>& px, int32_t width, int32_t height, int32_t new_width,
                                    int32_t new_height) {
  if (width <= 0 || height <= 0 || new_width <= 0 || new_height <= 0 || px.size() != size_t(width) * size_t(height))
    return {};
  std::vector<uint32_t> out(size_t(new_width) * size_t(new_height));
  const float sx = float(width) / float(new_width), sy = float(height) / float(new_height);
  if (sx >= 1 && sy >= 1) {
    // Column spans and overlap widths are the same for every target row.
    struct Span {
      int first, last;
    };
    std::vector<Span> cols(static_cast<size_t>(new_width));
    std::vector<float> col_weight;
    std::vector<size_t> col_at(static_cast<size_t>(new_width));
    for (int j = 0; j < new_width; ++j) {
      const float x0 = float(j) * sx, x1 = float(j + 1) * sx;
      // Going from 5 to 2 columns, each target spans 2.5: the first takes columns 0-2 with weights
      // 1, 1 and 0.5, the second 2-4 with 0.5, 1 and 1. The limit to width catches a float end
      // just past the last column.
      Span s{int(x0), std::min(width, int(std::ceil(x1))) - 1};
      cols[size_t(j)] = s;
      col_at[size_t(j)] = col_weight.size();
      for (int c = s.first; c <= s.last; ++c) col_weight.push_back(std::min(float(c + 1), x1) - std::max(float(c), x0));
    }
    for (int i = 0; i < new_height; ++i) {
      const float y0 = float(i) * sy, y1 = float(i + 1) * sy;
      const int r0 = int(y0), r1 = std::min(height, int(std::ceil(y1))) - 1;
      for (int j = 0; j < new_width; ++j) {
        const Span s = cols[size_t(j)];
        const float* cw = &col_weight[col_at[size_t(j)]];
        Premul sum{0, 0, 0, 0};
        float total = 0;
        for (int r = r0; r <= r1; ++r) {
          const float oh = std::min(float(r + 1), y1) - std::max(float(r), y0);
          const uint32_t* row = &px[size_t(r) * size_t(width)];
          for (int c = s.first; c <= s.last; ++c) {
            const float w = cw[c - s.first] * oh;
            const Premul p = premultiply(row[c]);
            sum.r += p.r * w;
            sum.g += p.g * w;
            sum.b += p.b * w;
            sum.a += p.a * w;
            total += w;
          }
        }
        // Dividing by the summed weights, not by sx * sy, keeps the brightness right where
        // rounding or the border trims a span.
        const float d = std::max(total, 0.000001f);
        out[size_t(i) * size_t(new_width) + size_t(j)] = unpremultiply({sum.r / d, sum.g / d, sum.b / d, sum.a / d});
      }
    }
    return out;
  }
  for (int i = 0; i < new_height; ++i) {
    // Maps pixel centres to pixel centres and holds at the borders: from 2 to 4 rows, the
    // positions are 0, 0.25, 0.75 and 1.
    const float y = std::min(float(height - 1), std::max(0.0f, (float(i) + 0.5f) * sy - 0.5f));
    const int y0 = int(y), y1 = std::min(height - 1, y0 + 1);
    const float fy = y - float(y0);
    for (int j = 0; j < new_width; ++j) {
      const float x = std::min(float(width - 1), std::max(0.0f, (float(j) + 0.5f) * sx - 0.5f));
      const int x0 = int(x), x1 = std::min(width - 1, x0 + 1);
      const float fx = x - float(x0);
      const Premul a = premultiply(px[size_t(y0) * size_t(width) + size_t(x0)]);
      const Premul b = premultiply(px[size_t(y0) * size_t(width) + size_t(x1)]);
      const Premul c = premultiply(px[size_t(y1) * size_t(width) + size_t(x0)]);
      const Premul d = premultiply(px[size_t(y1) * size_t(width) + size_t(x1)]);
      auto mix = [&](float pa, float pb, float pc, float pd) {
        return (pa * (1 - fx) + pb * fx) * (1 - fy) + (pc * (1 - fx) + pd * fx) * fy;
      };
      out[size_t(i) * size_t(new_width) + size_t(j)] = unpremultiply(
          {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)});
    }
  }
  return out;
}

// Returns true after a rebuild even when no upload function is given. The pixels belong to the
// overlay, and a later rebuild replaces them, so upload should not keep the pointer.
bool refresh_ui_atlas(Overlay& overlay, int32_t width, int32_t height,
                      const std::function<void(const uint32_t* pixels, int width, int rows)>& upload) {
  if (!overlay.build_atlas(width, height)) return false;
  if (upload) upload(overlay.atlas.data(), Overlay::kAtlasWidth, overlay.atlas_rows);
  return true;
}

}  // namespace ui

// Logo cutting: alpha from a black and white pair, the halo and margin, and the 2D logo's search
// through a title screen's tile layer.
#include "prep/logo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "support/temp_dir.h"
#include "ui/png.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

struct Pair {
  int w, h;
  std::vector<uint32_t> black, white;
  Pair(int w_, int h_) : w(w_), h(h_), black(size_t(w_) * h_, 0xFF000000u), white(size_t(w_) * h_, kWhite) {}
  void solid(int x0, int y0, int x1, int y1, uint32_t colour) {  // both ends included
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) black[size_t(y) * w + x] = white[size_t(y) * w + x] = colour;
  }
};

TEST(CutLogo, HaloRadiusMarginAndBox) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;  // the solid box
    int want_w, want_h, margin;
  };
  const Case cases[] = {
      {"span 1079: r 5, margin 7", 50, 100, 1129, 199, 1079 + 1 + 14, 99 + 1 + 14, 7},
      {"span 540: r 3, margin 5", 50, 100, 590, 199, 540 + 1 + 10, 99 + 1 + 10, 5},
      {"span 539: r 2, margin 4", 50, 100, 589, 199, 539 + 1 + 8, 99 + 1 + 8, 4},
      {"touching the top left", 0, 0, 499, 99, 500 + 4, 100 + 4, 0},
      {"touching the bottom right", 700, 200, 1199, 299, 500 + 4, 100 + 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p(1200, 300);
    p.solid(c.x0, c.y0, c.x1, c.y1, 0xFF2040C0u);
    std::vector<uint32_t> out;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ui::cut_logo(p.black, p.white, p.w, p.h, out, w, h));
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
    ASSERT_EQ(out.size(), size_t(w) * h);
    // Inside the logo its own colour, opaque; just outside it white halo; the corner beyond the
    // disc stays clear.
    const int m = c.margin;
    EXPECT_EQ(out[size_t(m) * w + m], 0xFF2040C0u);
    if (m > 0) {
      EXPECT_EQ(out[size_t(m) * w + m - 1], kWhite);
      EXPECT_EQ(out[0], 0u);
    }
  }
}

TEST(CutLogo, OpaquePictureComesBackWhole) {
  Pair p(64, 48);
  for (size_t i = 0; i < p.black.size(); ++i) p.black[i] = p.white[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
  for (size_t i = 0; i < p.black.size(); i += 5) p.black[i] = p.white[i] = p.black[i] & 0x00FFFFFFu;  // alpha ignored
  std::vector<uint32_t> out;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ui::cut_logo(p.black, p.white, p.w, p.h, out, w, h));
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], p.black[i] | 0xFF000000u) << i;
}

TEST(CutLogo, HalfSeeThroughAndRejections) {
  // Mean 1 - (w - k) just above and below a half: only the first is solid and widens the box.
  for (int diff : {382, 383}) {
    Pair p(1200, 300);
    p.solid(300, 100, 899, 199, 0xFF000000u);
    p.black[size_t(150) * 1200 + 1100] = 0xFF000000u;
    p.white[size_t(150) * 1200 + 1100] = 0xFF000000u | uint32_t(128) | uint32_t(127) << 8 | uint32_t(diff - 255) << 16;
    std::vector<uint32_t> out;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ui::cut_logo(p.black, p.white, p.w, p.h, out, w, h));
    EXPECT_EQ(w, diff == 382 ? 1100 - 300 + 1 + 2 * 6 : 600 + 2 * 5) << diff;
  }
  struct Case {
    const char* name;
    std::vector<std::array<int, 4>> boxes;
  };
  const Case rejected[] = {
      {"too few solid pixels", {{0, 0, 1199, 3}, {0, 296, 1199, 299}}},  // 9,600 < 12,000
      {"too narrow", {{0, 0, 298, 299}}},                                // span 298 < 300
      {"too low", {{0, 0, 1199, 48}}},                                   // span 48 < 50
      {"nothing", {}},
  };
  for (const Case& c : rejected) {
    Pair p(1200, 300);
    for (const auto& b : c.boxes) p.solid(b[0], b[1], b[2], b[3], 0xFF808080u);
    std::vector<uint32_t> out;
    int32_t w = 0, h = 0;
    EXPECT_FALSE(ui::cut_logo(p.black, p.white, p.w, p.h, out, w, h)) << c.name;
  }
  std::vector<uint32_t> out;
  int32_t w = 0, h = 0;
  Pair p(10, 10);
  p.white.pop_back();
  EXPECT_FALSE(ui::cut_logo(p.black, p.white, 10, 10, out, w, h));
}

// A title screen's layer 2 as the Scud logo's search expects it: a dark screen, a white band
// with an orange stripe under it, saturated shapes with dark outlines on white.
struct Screen {
  std::vector<uint32_t> p2, p1;
  Screen(int band_top = 120, int band_bottom = 239, bool stripe = true)
      : p2(size_t(ui::kLayerWidth) * ui::kLayerHeight, 0xFF301008u), p1(p2.size(), 0) {
    // The logo's white ground; the band and stripe at the left edge are what x = 2 sees.
    rect(100, 300, 10, 485, kWhite);
    rect(band_top, band_bottom, 0, ui::kLayerWidth - 1, kWhite);
    if (stripe) rect(band_bottom + 1, band_bottom + 8, 0, 9, 0xFF0080F0u);
  }
  void rect(int y0, int y1, int x0, int x1, uint32_t colour) {
    for (int y = y0; y <= y1 && y < ui::kLayerHeight; ++y)
      for (int x = x0; x <= x1; ++x) p2[size_t(y) * ui::kLayerWidth + x] = colour;
  }
  // A red shape of w x h pixels with a one-pixel dark outline around it: (w + 2) x (h + 2) in all.
  void shape(int y0, int x0, int w, int h) {
    rect(y0 - 1, y0 + h, x0 - 1, x0 + w, 0xFF101010u);
    rect(y0, y0 + h - 1, x0, x0 + w - 1, 0xFF2020E0u);
  }
  // Two outlined shapes, 10,464 pixels in the logo.
  void logo() {
    shape(140, 100, 250, 18);
    shape(200, 100, 250, 18);
  }
  bool cut(int32_t& w, int32_t& h, std::vector<uint32_t>& out) const {
    return ui::logo_from_pictures(p2, p1, out, w, h);
  }
};

TEST(LogoFromLayers, CutsTheLogoAndItsBadge) {
  Screen s;
  s.logo();
  s.p1[size_t(150) * ui::kLayerWidth + 200] = 0x8000FF00u;  // a badge pixel over the logo
  std::vector<uint32_t> out;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(s.cut(w, h, out));
  // The shapes span 252 x 80 outlined pixels, three times larger, plus halo and margin.
  EXPECT_GE(w, 3 * 252);
  EXPECT_LE(w, 3 * 252 + 24);
  EXPECT_GE(h, 3 * 80);
  EXPECT_LE(h, 3 * 80 + 24);
  auto count = [&](uint32_t colour) { return std::count(out.begin(), out.end(), colour); };
  EXPECT_GT(count(0xFF2020E0u), 3 * 3 * 250 * 16);
  EXPECT_GT(count(kWhite), 1000) << "the halo";
  EXPECT_GT(count(0xFF00FF00u), 0) << "the badge drawn opaque";
  EXPECT_EQ(count(0xFF0080F0u), 0) << "the stripe is not part of the logo";
  EXPECT_GT(count(0), 0) << "outside the logo is clear";

  test_support::TempDir dir;
  ASSERT_TRUE(ui::write_png(dir / "logo.png", out, w, h, true));
  std::vector<uint32_t> back{1, 2};
  int32_t bw = 0, bh = 0;
  ASSERT_TRUE(ui::load_png(dir / "logo.png", back, bw, bh));
  EXPECT_EQ(bw, w);
  EXPECT_EQ(bh, h);
  EXPECT_EQ(back, out);
  EXPECT_FALSE(ui::load_png(dir / "missing.png", back, bw, bh));
  EXPECT_EQ(back, out) << "left as it was";
}

TEST(LogoFromLayers, BandAndStripe) {
  struct Case {
    const char* name;
    int top, bottom;
    bool stripe, ok;
  };
  const Case cases[] = {
      {"b - c = 59", 120, 179, true, false},
      {"b - c = 60", 120, 180, true, true},
      {"b - c = 180", 60, 240, true, true},
      {"b - c = 181", 60, 241, true, false},
      {"no stripe", 120, 239, false, false},
      // The stripe would lie below the screen: refused, not read past row 383.
      {"band to row 383", 300, 383, false, false},
      {"band to row 382", 300, 382, true, false},
      {"band to row 381", 300, 381, true, false},
  };
  for (const Case& c : cases) {
    Screen s(c.top, c.bottom, c.stripe);
    if (c.bottom == 381) s.p2[size_t(383) * ui::kLayerWidth + 2] = 0xFF0080F0u;  // the stripe at its last row
    s.logo();
    std::vector<uint32_t> out;
    int32_t w = 0, h = 0;
    EXPECT_EQ(s.cut(w, h, out), c.ok) << c.name;
  }
  Screen none(0, -1, false);
  none.logo();
  std::vector<uint32_t> out;
  int32_t w = 0, h = 0;
  EXPECT_FALSE(none.cut(w, h, out)) << "no band";
}

TEST(LogoFromLayers, WhichPartsJoinTheLogo) {
  // Bare shapes (no outline) give exact pixel counts: two rows of 250 x 10 are 5,000.
  struct Case {
    const char* name;
    int lower_height;  // the second shape's rows (250 wide)
    int extra;         // pixels of a small saturated part in the band, 0 none
    bool grey;         // the small part is grey, not saturated
    bool ok;
  };
  const Case cases[] = {
      {"4,961 and a 39-pixel part", 10, 39, false, false},
      {"4,960 and a 40-pixel part", 10, 40, false, true},
      {"4,960 and a grey 40-pixel part", 10, 40, true, false},
      {"5,000", 10, 0, false, true},
      {"4,999", 10, -1, false, false},
  };
  for (const Case& c : cases) {
    Screen s;
    s.rect(130, 139, 100, 349, 0xFF2020E0u);
    s.rect(200, 200 + c.lower_height - 1, 100, 349, 0xFF2020E0u);
    if (c.extra > 0) {
      // Take 40 pixels off the first shape and put the part beside it.
      s.rect(130, 133, 340, 349, kWhite);
      s.rect(170, 170, 400, 400 + c.extra - 1, c.grey ? 0xFF808080u : 0xFF2020E0u);
      if (c.extra == 39) s.p2[size_t(130) * ui::kLayerWidth + 340] = 0xFF2020E0u;  // 4,961
    }
    if (c.extra < 0) s.p2[size_t(135) * ui::kLayerWidth + 200] = kWhite;
    std::vector<uint32_t> out;
    int32_t w = 0, h = 0;
    EXPECT_EQ(s.cut(w, h, out), c.ok) << c.name;
  }
  // The upper bound: 60,000 pixels join, 60,001 do not.
  for (int more : {0, 1}) {
    Screen s(100, 260);
    s.rect(62, 298, 10, 485, kWhite);  // room around the shape, the band still ends at 260 at x = 2
    s.rect(80, 279, 100, 399, 0xFF2020E0u);
    if (more) s.p2[size_t(80) * ui::kLayerWidth + 400] = 0xFF2020E0u;
    std::vector<uint32_t> out;
    int32_t w = 0, h = 0;
    EXPECT_EQ(s.cut(w, h, out), more == 0) << 60000 + more;
  }
  // Parts touching the screen's border are background, however saturated.
  Screen s;
  s.logo();
  s.rect(0, 383, 450, 495, 0xFF2020E0u);
  std::vector<uint32_t> out;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(s.cut(w, h, out));
  EXPECT_LE(w, 3 * 252 + 24);
}

}  // namespace

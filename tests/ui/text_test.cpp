// Typefaces and text: the UI scale, the rebuild rule, oversampling, glyph lookup, kerning and
// tracking, alignment on whole pixels, the soft hyphen, badges and the arcade font's text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/arcade_font.h"
#include "ui/overlay.h"

namespace {

using ui::Overlay;

constexpr Overlay::Colour kWhite{1, 1, 1, 1};

Overlay built(int w, int h) {
  std::string error;
  EXPECT_TRUE(ui::load_builtin_fonts(error)) << error;
  Overlay o;
  EXPECT_TRUE(o.build_atlas(w, h));
  return o;
}

std::vector<uint32_t> plain_capture() {
  std::vector<uint32_t> px(size_t(ui::kArcadeCaptureWidth) * ui::kArcadeCaptureHeight, 0xFFFFFFFFu);
  return px;
}

bool same_glyph(const Overlay::Glyph& a, const Overlay::Glyph& b) {
  return a.u_min == b.u_min && a.v_min == b.v_min && a.u_max == b.u_max && a.v_max == b.v_max && a.advance == b.advance;
}

TEST(UiText, FontsLoadAndLicenceIsEmbedded) {
  std::string error;
  EXPECT_TRUE(ui::load_builtin_fonts(error)) << error;
  EXPECT_TRUE(ui::load_builtin_fonts(error));  // once per process; a second call is harmless
  EXPECT_NE(ui::builtin_fonts_licence().find("SIL OPEN FONT LICENSE"), std::string::npos);
}

TEST(UiText, UiScale) {
  struct Case {
    int w, h;
    float q;
  };
  const Case cases[] = {{1920, 1080, 1.0f},          {1280, 720, 720.0f / 1080}, {3840, 2160, 2.0f},
                        {5120, 2880, 2.2f},          {640, 400, 0.4f},           {2560, 1080, 1.0f},
                        {1080, 1920, 607.0f / 1080}, {1921, 1080, 1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(Overlay::ui_scale(c.w, c.h), c.q) << c.w << " x " << c.h;
}

TEST(UiText, RebuildRule) {
  Overlay o = built(1920, 1080);
  EXPECT_EQ(o.scale, 1.0f);
  EXPECT_FALSE(o.inputs_changed);
  EXPECT_FALSE(o.build_atlas(1920, 1080));
  // Same Q: no rebuild, but the size is kept.
  EXPECT_FALSE(o.build_atlas(2560, 1080));
  EXPECT_EQ(o.window_width, 2560);
  // An input changed: rebuilt at the same Q.
  o.set_logo_picture({}, 0, 0);
  EXPECT_TRUE(o.inputs_changed);
  EXPECT_TRUE(o.build_atlas(2560, 1080));
  EXPECT_FALSE(o.build_atlas(2560, 1080));
  // Another Q: rebuilt, with the styles at their new sizes.
  EXPECT_TRUE(o.build_atlas(1280, 720));
  EXPECT_FLOAT_EQ(o.styles[3].pixel_size, 27 * (720.0f / 1080));
  EXPECT_EQ(o.window_height, 720);
}

TEST(UiText, Styles) {
  Overlay o = built(1920, 1080);
  const int faces[7] = {3, 2, 2, 1, 1, 1, 2};
  const float sizes[7] = {66, 34, 42, 27, 22, 19, 18};
  for (int s = 0; s < 7; ++s) {
    EXPECT_EQ(o.styles[size_t(s)].face, faces[s]);
    EXPECT_EQ(o.styles[size_t(s)].pixel_size, sizes[s]);
    EXPECT_EQ(o.styles[size_t(s)].glyphs.size(), size_t(Overlay::kGlyphCount));
    EXPECT_GT(o.styles[size_t(s)].ascent, 0);
    EXPECT_LT(o.styles[size_t(s)].descent, 0);
  }
  // Glyph pixels are white with the coverage in alpha; texel (0, 0) is opaque white.
  EXPECT_EQ(o.atlas[0], 0xFFFFFFFFu);
  const Overlay::Glyph& g = o.glyph(0, 'M');
  const int gx = int(g.u_min * 2048) + 2, gy = int((g.v_min + g.v_max) / 2 * 4096);
  EXPECT_EQ(o.atlas[size_t(gy) * 2048 + size_t(gx)] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_GT(o.atlas[size_t(gy) * 2048 + size_t(gx)] >> 24, 128u);
}

TEST(UiText, OversamplingBelowFortyPixels) {
  // The atlas box of an oversampled glyph is twice as wide as its quad.
  auto ratio = [](const Overlay& o, int style) {
    const Overlay::Glyph& g = o.glyph(style, 'H');
    return (g.u_max - g.u_min) * 2048 / (g.x1 - g.x0);
  };
  Overlay q1 = built(1920, 1080);
  EXPECT_NEAR(ratio(q1, 3), 2.0f, 0.01f);  // 27 pixels
  EXPECT_NEAR(ratio(q1, 0), 1.0f, 0.01f);  // 66 pixels
  Overlay q15 = built(2880, 1620);
  EXPECT_FLOAT_EQ(q15.styles[3].pixel_size, 40.5f);
  EXPECT_NEAR(ratio(q15, 3), 1.0f, 0.01f);
}

TEST(UiText, GlyphLookup) {
  Overlay empty;
  EXPECT_EQ(empty.glyph(3, 'A').advance, 0);  // before the first build
  EXPECT_EQ(empty.text_width(3, "Hello", 0), 0);
  EXPECT_EQ(empty.text(3, 0, 0, "Hello", kWhite, 0, 0), 0);
  EXPECT_TRUE(empty.draw_list.vertices.empty());

  Overlay o = built(1920, 1080);
  const Overlay::Glyph& question = o.glyph(3, '?');
  EXPECT_TRUE(question.visible);
  EXPECT_TRUE(same_glyph(o.glyph(3, 0x4E00), question));
  EXPECT_TRUE(same_glyph(o.glyph(3, 0x1F600), question));
  EXPECT_TRUE(same_glyph(o.glyph(3, 0x7F), question));
  EXPECT_TRUE(o.glyph(3, 0x2713).visible);
  EXPECT_FALSE(same_glyph(o.glyph(3, 0x2713), question));
  EXPECT_FALSE(same_glyph(o.glyph(3, 0xE9), question));
  EXPECT_FALSE(same_glyph(o.glyph(3, 0xFF), o.glyph(3, 0xFE)));

  // Drawn: U+4E00 as the question mark, U+2713 as itself.
  o.text(3, 0, 0, "\xE4\xB8\x80", kWhite, 0, 0);
  ASSERT_EQ(o.draw_list.vertices.size(), 6u);
  EXPECT_EQ(o.draw_list.vertices[0].u, question.u_min);
  EXPECT_EQ(o.draw_list.vertices[0].v, question.v_min);
  o.draw_list.vertices.clear();
  o.text(3, 0, 0, "\xE2\x9C\x93", kWhite, 0, 0);
  ASSERT_EQ(o.draw_list.vertices.size(), 6u);
  EXPECT_EQ(o.draw_list.vertices[0].u, o.glyph(3, 0x2713).u_min);
}

TEST(UiText, KerningAndTracking) {
  Overlay o = built(1920, 1080);
  const float a = o.glyph(3, 'A').advance, v = o.glyph(3, 'V').advance;
  EXPECT_FLOAT_EQ(o.text_width(3, "A", 5), a);  // no tracking after the last character
  const float av = o.text_width(3, "AV", 0);
  EXPECT_LT(av, a + v - 1);  // the faces kern A then V (by about 2.5 pixels at 27)
  EXPECT_FLOAT_EQ(o.text_width(3, "AV", 5), av + 5);
  EXPECT_FLOAT_EQ(o.text_width(3, "A V", 5), o.text_width(3, "A V", 0) + 10);
  EXPECT_FLOAT_EQ(o.text_width(3, "", 5), 0);
  // Tracking scales with Q.
  Overlay big = built(3840, 2160);
  EXPECT_FLOAT_EQ(big.text_width(3, "AV", 5), big.text_width(3, "AV", 0) + 10);
}

TEST(UiText, AlignmentOnWholePixels) {
  Overlay o = built(1920, 1080);
  const std::string s = "Wavy Tracks";
  const float x = 500.3f, y = 100.4f;
  for (int align : {0, 1, 2}) {
    o.draw_list.vertices.clear();
    const float w = o.text(3, x, y, s, kWhite, align, 0);
    EXPECT_FLOAT_EQ(w, o.text_width(3, s, 0));
    const float start = align == 0 ? x : align == 1 ? x - w / 2 : x - w;
    // Each glyph's pen is the start plus the width of the text before it, rounded to a pixel.
    size_t q = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == ' ') continue;
      const Overlay::Glyph& g = o.glyph(3, s[i]);
      const float pen = start + o.text_width(3, s.substr(0, i + 1), 0) - g.advance;
      ASSERT_LT(q * 6, o.draw_list.vertices.size());
      const Overlay::Vertex& v = o.draw_list.vertices[q * 6];
      EXPECT_EQ(v.x - g.x0, std::round(pen)) << s[i] << " align " << align;
      EXPECT_EQ(v.y - g.y0, std::round(y + o.styles[3].ascent));  // the baseline on a whole pixel
      ++q;
    }
    EXPECT_EQ(o.draw_list.vertices.size(), q * 6);
    if (align == 2) {
      EXPECT_FLOAT_EQ(start + w, x);  // the pen ends at x
    }
  }
}

TEST(UiText, SoftHyphenDrawsNothing) {
  Overlay o = built(1920, 1080);
  const Overlay::Glyph& g = o.glyph(3, 0xAD);
  EXPECT_FALSE(g.visible);
  EXPECT_EQ(g.advance, 0);
  EXPECT_FLOAT_EQ(o.text_width(3, "A\xC2\xADV", 5), o.text_width(3, "AV", 5));
  EXPECT_EQ(o.text(3, 0, 0, "\xC2\xAD", kWhite, 0, 0), 0);
  EXPECT_TRUE(o.draw_list.vertices.empty());
  o.text(3, 0, 0,
         "ab\xC2\xAD"
         "cd",
         kWhite, 0, 0);
  EXPECT_EQ(o.draw_list.vertices.size(), 4u * 6);
}

// Lines that fit the width, broken at spaces; a word too wide alone is cut, after a '/' when
// one fits; line feeds break; nothing is lost but the spaces at a break.
TEST(UiText, WrapLinesFitTheWidth) {
  Overlay o = built(1280, 720);
  const float w = o.text_width(4, "a fairly short line", 0);
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a fairly short line", {"a fairly short line"}},
      {"a fairly short line and more", {"a fairly short line", "and more"}},
      {"a fairly short  line", {"a fairly short", "line"}},  // two spaces: wider than w
      {"one\n\ntwo", {"one", "", "two"}},
      {"end\n", {"end"}},
      {"/home/someone/Downloads/roms/dayto2pe.zip", {}},  // cut after slashes: checked below
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = o.wrap_lines(4, c.text, 0, w);
    for (const std::string& l : lines) EXPECT_LE(o.text_width(4, l, 0), w) << l;
    if (c.text[0] == '/') {
      ASSERT_GT(lines.size(), 1u);
      std::string joined;
      for (const std::string& l : lines) joined += l;
      EXPECT_EQ(joined, c.text);
      for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].back(), '/') << lines[i];
      continue;
    }
    EXPECT_EQ(lines, c.lines) << c.text;
  }
  // A word wider than the line with nowhere to cut: cut between characters, never empty.
  const std::vector<std::string> cut = o.wrap_lines(4, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 0, w);
  ASSERT_GT(cut.size(), 1u);
  std::string joined;
  for (const std::string& l : cut) {
    EXPECT_FALSE(l.empty());
    EXPECT_LE(o.text_width(4, l, 0), w);
    joined += l;
  }
  EXPECT_EQ(joined, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
  EXPECT_EQ(o.wrap_lines(4, "W", 0, 1), std::vector<std::string>{"W"});
}

TEST(UiText, Badge) {
  Overlay o = built(1920, 1080);
  const float w = o.badge(10, 20, "NEW", {1, 0.5f, 0, 1}, 0);
  EXPECT_FLOAT_EQ(w, std::max(22 + o.text_width(6, "NEW", 0), 34.0f));
  ASSERT_EQ(o.draw_list.vertices.size(), 6u * (3 + 3));  // fill, ring, underline and three glyphs
  EXPECT_EQ(o.draw_list.vertices[6].outline, 1.5f);
  EXPECT_EQ(o.draw_list.vertices[0].colour >> 24, uint32_t(0.1f * 255 + 0.5f));
  // A short text still gives a pill at least as wide as it is high.
  EXPECT_FLOAT_EQ(o.badge(0, 0, "", kWhite, 40), 40);
}

TEST(UiText, ArcadeScales) {
  Overlay q1 = built(1920, 1080);
  EXPECT_EQ(q1.arcade_scales, (std::array<int32_t, 3>{2, 3, 5}));
  Overlay q04 = built(640, 400);
  EXPECT_EQ(q04.arcade_scales, (std::array<int32_t, 3>{1, 1, 2}));
  EXPECT_EQ(q1.arcade_scale(4), 4);
  EXPECT_EQ(q04.arcade_scale(7), 3);  // round(2.8)
}

TEST(UiText, ArcadeTextWithTheFont) {
  Overlay o = built(1920, 1080);
  o.set_arcade_font(plain_capture());
  ASSERT_TRUE(o.build_atlas(1920, 1080));
  ASSERT_TRUE(o.arcade_font[1].present);
  const std::string s = "A \xC3\xA9%";  // é folds to e; the blank takes room but draws nothing
  EXPECT_EQ(o.arcade_text_width(3, s), 4 * 24);
  const float w = o.arcade_text(3, 100.4f, 50.6f, s, kWhite, 2);
  EXPECT_EQ(w, 96);
  ASSERT_EQ(o.draw_list.vertices.size(), 3u * 6);
  const Overlay::AtlasPicture& f = o.arcade_font[1];
  const float du = (f.u_max - f.u_min) / 16, dv = (f.v_max - f.v_min) / 7;
  struct Cell {
    float x;
    int glyph;
  };
  const Cell cells[3] = {{4, 'A'}, {52, 'e'}, {76, 128}};  // round(100.4 - 96) = 4, then 24 a cell
  for (int i = 0; i < 3; ++i) {
    const Overlay::Vertex& v0 = o.draw_list.vertices[size_t(i) * 6];
    const Overlay::Vertex& v3 = o.draw_list.vertices[size_t(i) * 6 + 5];
    EXPECT_EQ(v0.x, cells[i].x);
    EXPECT_EQ(v0.y, 51);
    EXPECT_EQ(v3.x, cells[i].x + 24);
    EXPECT_EQ(v3.y, 51 + 48);
    EXPECT_EQ(v0.mode, 0u);
    EXPECT_FLOAT_EQ(v0.u, f.u_min + float((cells[i].glyph - 32) % 16) * du);
    EXPECT_FLOAT_EQ(v0.v, f.v_min + float((cells[i].glyph - 32) / 16) * dv);
    EXPECT_FLOAT_EQ(v3.u - v0.u, du);
  }

  // At a free scale k, texel-exact from the smallest placement, edges rounded.
  o.draw_list.vertices.clear();
  EXPECT_FLOAT_EQ(o.screen_arcade_text(10, 20, 2.5f, "AB", kWhite, 1), 40);
  ASSERT_EQ(o.draw_list.vertices.size(), 12u);
  EXPECT_EQ(o.draw_list.vertices[0].mode, 3u);
  EXPECT_EQ(o.draw_list.vertices[0].x, -10);
  EXPECT_EQ(o.draw_list.vertices[5].x, 10);
  EXPECT_EQ(o.draw_list.vertices[5].y, 60);
  EXPECT_EQ(o.draw_list.vertices[6].x, 10);
}

TEST(UiText, ArcadeTextFallsBackToStyles) {
  Overlay o = built(1920, 1080);
  ASSERT_FALSE(o.arcade_font[0].present);
  const std::string s = "\xE2\x96\xB6 GO \xE2\x97\x80";
  struct Case {
    int n, style;
  };
  for (const Case& c : {Case{2, 4}, Case{3, 2}, Case{5, 0}, Case{1, 4}, Case{8, 0}})
    EXPECT_FLOAT_EQ(o.arcade_text_width(c.n, s), o.text_width(c.style, "> GO <", 0)) << c.n;
  // The style's line is centred on the cell height 16 x scale.
  o.arcade_text(3, 0, 100, "I", kWhite, 0);
  ASSERT_EQ(o.draw_list.vertices.size(), 6u);
  const float top = std::round(100 + (48 - o.line_height(2)) / 2);
  EXPECT_EQ(o.draw_list.vertices[0].y - o.glyph(2, 'I').y0, std::round(top + o.styles[2].ascent));
  EXPECT_EQ(ui::arrows_to_ascii("\xE2\x96\xB6\xE2\x97\x80\xE2\x96"), "><\xE2\x96");
}

TEST(UiText, OverlayLabel) {
  Overlay o = built(1920, 1080);
  EXPECT_EQ(ui::fps_label_text(59.6), "60 fps");
  const std::string text = ui::fps_label_text(60);
  const float y = ui::draw_overlay_label(o, 20, text);
  EXPECT_EQ(y, 68);
  EXPECT_EQ(ui::draw_overlay_label(o, y, "notice"), 116);
  const float w = o.text_width(4, text, 0);
  const Overlay::Vertex& panel = o.draw_list.vertices[0];
  EXPECT_FLOAT_EQ(panel.x, 1920 - w - 44 - 16 - 1.5f);  // the right edge 28 pixels from the window's
  EXPECT_FLOAT_EQ(o.draw_list.vertices[5].x, 1920 - 28 + 1.5f);
  EXPECT_FLOAT_EQ(panel.y, 20 - 1.5f);
}

}  // namespace

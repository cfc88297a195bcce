// The atlas pictures: the logo, the course pictures, the arcade font and the title, refused
// inputs, what fits at 1080 and 2160 lines, Scale2x and the area resize.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/arcade_font.h"
#include "ui/overlay.h"

namespace {

using ui::Overlay;

void load_fonts() {
  std::string error;
  ASSERT_TRUE(ui::load_builtin_fonts(error)) << error;
}

// A picture whose every pixel differs from its neighbours, so copies and resizes show.
std::vector<uint32_t> pattern(int w, int h, uint32_t seed = 1) {
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t((i * 2654435761u + seed) & 0xFFFFFF);
  return px;
}

std::vector<uint32_t> region(const Overlay& o, const Overlay::AtlasPicture& p) {
  const int x0 = int(std::lround(p.u_min * 2048)), y0 = int(std::lround(p.v_min * 4096));
  std::vector<uint32_t> px;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) px.push_back(o.atlas[size_t(y0 + y) * 2048 + size_t(x0 + x)]);
  return px;
}

int top_row(const Overlay::AtlasPicture& p) { return int(std::lround(p.v_min * 4096)); }

TEST(UiAtlas, LogoEnlargedBelow600) {
  load_fonts();
  struct Case {
    int w, h;
    bool doubled_twice;
  };
  for (const Case& c : {Case{500, 100, true}, Case{600, 120, false}}) {
    Overlay o;
    const std::vector<uint32_t> in = pattern(c.w, c.h);
    o.set_logo_picture(in, c.w, c.h);
    ASSERT_TRUE(o.build_atlas(1920, 1080));
    ASSERT_TRUE(o.logo.present);
    EXPECT_EQ(o.logo.width, 780);
    EXPECT_EQ(o.logo.height, int(std::lround(780.0 * c.h / c.w)));
    std::vector<uint32_t> want;
    if (c.doubled_twice) {
      const std::vector<uint32_t> twice = ui::scale2x(ui::scale2x(in, c.w, c.h), 2 * c.w, 2 * c.h);
      want = ui::area_resample(twice, 4 * c.w, 4 * c.h, o.logo.width, o.logo.height);
    } else {
      want = ui::area_resample(in, c.w, c.h, o.logo.width, o.logo.height);
    }
    EXPECT_TRUE(region(o, o.logo) == want) << c.w;
    EXPECT_EQ(o.logo.u_min, 0);
    EXPECT_FLOAT_EQ(o.logo.u_max, 780.0f / 2048);
  }
}

TEST(UiAtlas, LogoThatCannotFitIsLeftOutUnenlarged) {
  load_fonts();
  // 599 wide, it would be doubled twice (to 2396 x 80000, 767 MB); 20000 rows high, it cannot fit
  // at any width, which is known before any enlarging. The build runs in a child whose data may
  // not grow beyond 512 MB.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_DATA, &limit);
#endif
    Overlay o;
    o.set_logo_picture(std::vector<uint32_t>(size_t(599) * 20000, 0xFFFFFFFFu), 599, 20000);
    o.set_title_picture(std::vector<uint32_t>(size_t(200) * 100, 0xFF0000FFu), 200, 100);
    const bool built = o.build_atlas(1920, 1080);
    _exit(built && !o.logo.present && o.title.present ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(UiAtlas, CoursePicturesInRows) {
  load_fonts();
  Overlay o;
  std::vector<Overlay::CoursePicture> list;
  list.push_back({pattern(1100, 50, 1), 1100, 50, false});
  list.push_back({pattern(500, 40, 2), 500, 40, true});    // 1000 x 80 doubled: a new row
  list.push_back({{}, 0, 0, false});                       // none: stays absent
  list.push_back({pattern(1100, 10, 3), 1100, 10, true});  // 2200 wide doubled: skipped
  list.push_back({pattern(30, 20, 4), 30, 20, false});     // beside the second
  o.set_course_pictures(list);
  ASSERT_TRUE(o.build_atlas(1920, 1080));
  ASSERT_EQ(o.course_cards.size(), 5u);
  const auto& c = o.course_cards;
  EXPECT_TRUE(c[0].present && c[1].present && !c[2].present && !c[3].present && c[4].present);
  EXPECT_EQ(c[0].u_min, 0);
  EXPECT_EQ(c[1].u_min, 0);
  EXPECT_EQ(top_row(c[1]), top_row(c[0]) + 50 + 1);
  EXPECT_EQ(c[1].width, 1000);
  EXPECT_EQ(c[1].height, 80);
  EXPECT_FLOAT_EQ(c[4].u_min, 1001.0f / 2048);  // beside the second, in its row
  EXPECT_EQ(top_row(c[4]), top_row(c[1]));
  EXPECT_TRUE(region(o, c[0]) == list[0].pixels);
  EXPECT_TRUE(region(o, c[1]) == ui::scale2x(list[1].pixels, 500, 40));
  EXPECT_EQ(o.atlas_rows, top_row(c[1]) + 80 + 1);
}

TEST(UiAtlas, ArcadeFontAtThreeScales) {
  load_fonts();
  std::vector<uint32_t> capture(size_t(128) * 96);
  for (size_t i = 0; i < capture.size(); ++i) capture[i] = (i % 3) ? 0xFFFFFFFFu : 0xFF080808u;
  Overlay o;
  o.set_arcade_font(capture);
  ASSERT_EQ(o.arcade_font_image.size(), size_t(128) * 112);
  ASSERT_TRUE(o.build_atlas(1920, 1080));
  const int scales[3] = {2, 3, 5};
  for (int i = 0; i < 3; ++i) {
    const Overlay::AtlasPicture& p = o.arcade_font[size_t(i)];
    ASSERT_TRUE(p.present) << i;
    EXPECT_EQ(p.width, 128 * scales[i]);
    EXPECT_EQ(p.height, 112 * scales[i]);
    const std::vector<uint32_t> px = region(o, p);
    // Whole-pixel enlargement: target (X, Y) is source (X / s, Y / s).
    for (int y = 0; y < p.height; y += 7)
      for (int x = 0; x < p.width; x += 5)
        ASSERT_EQ(px[size_t(y) * size_t(p.width) + size_t(x)],
                  o.arcade_font_image[size_t(y / scales[i]) * 128 + size_t(x / scales[i])]);
  }
  // 256 + 1 + 384 + 1 + 640 fit in one row.
  EXPECT_EQ(top_row(o.arcade_font[0]), top_row(o.arcade_font[2]));
  EXPECT_FLOAT_EQ(o.arcade_font[2].u_min, 642.0f / 2048);

  // A capture of another size gives no font.
  o.set_arcade_font(std::vector<uint32_t>(size_t(128) * 95));
  EXPECT_TRUE(o.arcade_font_image.empty());
  ASSERT_TRUE(o.build_atlas(1920, 1080));
  EXPECT_FALSE(o.arcade_font[0].present);
}

TEST(UiAtlas, TitlePicture) {
  load_fonts();
  {
    // At most 2048 wide with rows to spare: copied pixel for pixel, no inset.
    Overlay o;
    const std::vector<uint32_t> in = pattern(1920, 1080);
    o.set_title_picture(in, 1920, 1080);
    ASSERT_TRUE(o.build_atlas(1920, 1080));
    ASSERT_TRUE(o.title.present);
    EXPECT_EQ(o.title.width, 1920);
    EXPECT_EQ(o.title.u_min, 0);
    EXPECT_FLOAT_EQ(o.title.u_max, 1920.0f / 2048);
    EXPECT_TRUE(region(o, o.title) == in);
    EXPECT_EQ(o.atlas_rows, top_row(o.title) + 1080 + 1);
  }
  {
    // 2560 x 1440: shrunk to 2048 x 1152, its placement inset by half a texel.
    Overlay o;
    o.set_title_picture(pattern(2560, 1440), 2560, 1440);
    ASSERT_TRUE(o.build_atlas(1920, 1080));
    ASSERT_TRUE(o.title.present);
    EXPECT_EQ(o.title.width, 2048);
    EXPECT_EQ(o.title.height, 1152);
    const int r = int(o.title.v_min * 4096 - 0.5f + 0.01f);
    EXPECT_FLOAT_EQ(o.title.u_min, 0.5f / 2048);
    EXPECT_FLOAT_EQ(o.title.u_max, 2047.5f / 2048);
    EXPECT_FLOAT_EQ(o.title.v_max, (float(r) + 1152 - 0.5f) / 4096);
  }
  {
    // Taller than the rows left: shrunk to 4095 - R rows at its aspect.
    Overlay o;
    o.set_title_picture(pattern(1000, 6000), 1000, 6000);
    ASSERT_TRUE(o.build_atlas(1920, 1080));
    ASSERT_TRUE(o.title.present);
    const int r = int(o.title.v_min * 4096 - 0.5f + 0.01f);
    EXPECT_EQ(o.title.height, 4095 - r);
    EXPECT_EQ(o.title.width, int(std::lround((4095.0 - r) * 1000 / 6000)));
    EXPECT_EQ(o.atlas_rows, 4096);
  }
  {
    // Smaller than 64 x 36 after fitting: not placed.
    Overlay o;
    o.set_title_picture(pattern(63, 100), 63, 100);
    ASSERT_TRUE(o.build_atlas(1920, 1080));
    EXPECT_FALSE(o.title.present);
  }
}

TEST(UiAtlas, RefusedPictures) {
  load_fonts();
  struct Case {
    const char* name;
    size_t count;
    int w, h;
    bool said;  // one line on stderr
  };
  const Case cases[] = {
      {"none", 0, 0, 0, false},        {"too few pixels", 10, 4, 4, true},  {"too many pixels", 17, 4, 4, true},
      {"zero width", 16, 0, 16, true}, {"negative size", 16, -4, -4, true}, {"no pixels, a size", 0, 4, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Overlay o;
    std::vector<Overlay::CoursePicture> list(2);
    list[0] = {std::vector<uint32_t>(c.count, 0xFFFFFFFFu), c.w, c.h, true};
    list[1] = {pattern(8, 8), 8, 8, false};
    testing::internal::CaptureStderr();
    o.set_logo_picture(std::vector<uint32_t>(c.count, 0xFFFFFFFFu), c.w, c.h);
    o.set_title_picture(std::vector<uint32_t>(c.count, 0xFFFFFFFFu), c.w, c.h);
    o.set_course_pictures(list);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.said ? 3 : 0) << said;
    if (c.said) {
      EXPECT_EQ(said.rfind("ui atlas: ", 0), 0u) << said;
    }
    EXPECT_TRUE(o.logo_input.empty());
    EXPECT_EQ(o.logo_input_width, 0);
    EXPECT_TRUE(o.title_input.empty());
    EXPECT_EQ(o.title_input_height, 0);
    ASSERT_TRUE(o.build_atlas(1920, 1080));
    EXPECT_FALSE(o.logo.present);
    EXPECT_FALSE(o.title.present);
    ASSERT_EQ(o.course_cards.size(), 2u);
    EXPECT_FALSE(o.course_cards[0].present);
    EXPECT_TRUE(o.course_cards[1].present);  // the other cards keep their places
  }
}

// What fits with a logo, ten course pictures, the arcade font and a window-sized title.
TEST(UiAtlas, WhatFits) {
  load_fonts();
  struct Case {
    int w, h;
    const char* placed;  // logo, ten cards, the font at three scales, title
    int logo_height;
    int title_width, title_height;
    int rows;
  };
  // At 2160 lines the glyphs take 1989 rows: the font's largest scale would need a row of its own
  // that is not left, so the font is left out, and the title shrinks to the rows after the cards.
  const Case cases[] = {
      {1920, 1080, "+++++++++++++++", 260, 1920, 1080, 3434},
      {3840, 2160, "+++++++++++---+", 520, 1209, 680, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    Overlay o;
    o.set_logo_picture(pattern(1200, 400), 1200, 400);
    std::vector<Overlay::CoursePicture> list;
    for (int i = 0; i < 10; ++i) list.push_back({pattern(320, 180, uint32_t(i)), 320, 180, i >= 5});
    o.set_course_pictures(list);
    o.set_arcade_font(std::vector<uint32_t>(size_t(128) * 96, 0xFFFFFFFFu));
    o.set_title_picture(pattern(c.w, c.h), c.w, c.h);
    ASSERT_TRUE(o.build_atlas(c.w, c.h));

    std::vector<Overlay::AtlasPicture> all = {o.logo};
    all.insert(all.end(), o.course_cards.begin(), o.course_cards.end());
    all.insert(all.end(), o.arcade_font.begin(), o.arcade_font.end());
    all.push_back(o.title);
    std::string shown;
    for (const auto& a : all) shown += a.present ? '+' : '-';
    std::printf("%d x %d: glyph rows %d, logo %d x %d, %s, title %d x %d, %d rows\n", c.w, c.h, top_row(o.logo) - 2,
                o.logo.width, o.logo.height, shown.c_str(), o.title.width, o.title.height, o.atlas_rows);
    // Every placement lies in the rows kept, none overlaps another, and they come in order.
    std::erase_if(all, [](const Overlay::AtlasPicture& a) { return !a.present; });
    for (size_t i = 0; i < all.size(); ++i) {
      const auto& a = all[i];
      EXPECT_LE(a.v_max * 4096, float(o.atlas_rows) + 0.01f);
      EXPECT_LE(a.u_max * 2048, 2048.01f);
      for (size_t j = i + 1; j < all.size(); ++j) {
        const auto& b = all[j];
        const bool apart = a.u_max <= b.u_min || b.u_max <= a.u_min || a.v_max <= b.v_min || b.v_max <= a.v_min;
        EXPECT_TRUE(apart) << i << " and " << j;
        EXPECT_LE(a.v_min, b.v_min);
      }
    }
    EXPECT_EQ(shown, c.placed);
    EXPECT_EQ(o.logo.height, c.logo_height);
    EXPECT_EQ(o.title.width, c.title_width);
    EXPECT_EQ(o.title.height, c.title_height);
    EXPECT_EQ(o.atlas_rows, c.rows);
  }
}

TEST(UiAtlas, Scale2x) {
  EXPECT_EQ(ui::scale2x({0x12345678u}, 1, 1), std::vector<uint32_t>(4, 0x12345678u));
  EXPECT_EQ(ui::scale2x(std::vector<uint32_t>(12, 7u), 4, 3), std::vector<uint32_t>(48, 7u));
  // A checker of two: each corner takes the colour of the two neighbours it lies between when
  // they agree (edges are their own neighbours).
  const uint32_t A = 1, B = 2;
  const std::vector<uint32_t> out = ui::scale2x({A, B, B, A}, 2, 2);
  const std::vector<uint32_t> want = {A, A, B, B,  //
                                      A, B, A, B,  //
                                      B, A, B, A,  //
                                      B, B, A, A};
  EXPECT_EQ(out, want);
  EXPECT_TRUE(ui::scale2x({1, 2, 3}, 2, 2).empty());  // wrong size: nothing
}

TEST(UiAtlas, AreaResample) {
  // A fully transparent source gives transparent white.
  EXPECT_EQ(ui::area_resample(std::vector<uint32_t>(16, 0x00123456u), 4, 4, 2, 2),
            std::vector<uint32_t>(4, 0x00FFFFFFu));
  // Averages are premultiplied: a transparent neighbour thins red without darkening it.
  EXPECT_EQ(ui::area_resample({0xFF0000FFu, 0x00000000u}, 2, 1, 1, 1), std::vector<uint32_t>{0x800000FFu});
  EXPECT_EQ(ui::area_resample({0xFF0000FFu, 0xFFFF0000u}, 2, 1, 1, 1), std::vector<uint32_t>{0xFF7F007Fu});
  // A box of 1.5 source pixels weighs the partly covered one by its overlap.
  const std::vector<uint32_t> three = ui::area_resample({0xFF000000u, 0xFF0000FFu, 0xFF0000FFu}, 3, 1, 2, 1);
  EXPECT_EQ(three[0], 0xFF000055u);  // (0 + 0.5 x 255) / 1.5 = 85
  EXPECT_EQ(three[1], 0xFF0000FFu);
  // Enlarging is bilinear; one pixel stays itself everywhere.
  EXPECT_EQ(ui::area_resample({0xFF102030u}, 1, 1, 3, 2), std::vector<uint32_t>(6, 0xFF102030u));
  const std::vector<uint32_t> up = ui::area_resample({0xFF000000u, 0xFF0000FFu}, 2, 1, 4, 1);
  EXPECT_EQ(up, (std::vector<uint32_t>{0xFF000000u, 0xFF00003Fu, 0xFF0000BFu, 0xFF0000FFu}));
  EXPECT_TRUE(ui::area_resample({1, 2}, 2, 1, 0, 1).empty());
}

TEST(UiAtlas, RefreshHandsTheAtlasOver) {
  load_fonts();
  Overlay o;
  int calls = 0, rows = 0;
  auto upload = [&](const uint32_t* px, int w, int r) {
    ++calls;
    rows = r;
    EXPECT_EQ(px, o.atlas.data());
    EXPECT_EQ(w, 2048);
  };
  EXPECT_TRUE(ui::refresh_ui_atlas(o, 1920, 1080, upload));
  EXPECT_FALSE(ui::refresh_ui_atlas(o, 1920, 1080, upload));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rows, o.atlas_rows);
  EXPECT_EQ(o.atlas.size(), size_t(o.atlas_rows) * 2048);
}

}  // namespace

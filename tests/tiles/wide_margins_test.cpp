// Wide tile-layer margins: line-wrap tracking, continuation test, refills, margin extension.
#include <gtest/gtest.h>

#include "tile_fixture.h"
#include "tiles/tile_layers.h"
#include "tiles/wide_margins.h"

using namespace tiles_test;

namespace {

struct Call {
  int x;
  unsigned m;
};

bool same(const m3::LineWrapTrack& a, const m3::LineWrapTrack& b) {
  return a.last_x == b.last_x && a.step == b.step && a.offset == b.offset &&
         a.still == b.still && a.steady == b.steady && a.seen == b.seen &&
         a.locked == b.locked && a.run_first == b.run_first && a.run_last == b.run_last &&
         a.run_mid == b.run_mid && a.content_centre == b.content_centre;
}

// Feeds a line scroll that changes by the given steps (from x0), layer scroll 0.
m3::LineWrapTrack feed(const std::vector<int>& steps, int x0, unsigned m, int& last_draw,
                       bool& last_treat, int& changes_to_lock) {
  m3::LineWrapTrack t;
  int x = x0;
  changes_to_lock = -1;
  last_treat = m3::track_line_wrap(t, x, 0, m, true, last_draw);
  for (size_t k = 0; k < steps.size(); ++k) {
    x = (x + steps[k]) & 511;
    last_treat = m3::track_line_wrap(t, x, 0, m, true, last_draw);
    if (t.locked && changes_to_lock < 0) changes_to_lock = int(k) + 1;
  }
  return t;
}

}  // namespace

// A tracker locks after its twelfth change by the same step, or by two or three steps at
// once; any other change starts the count again.
TEST(LineWrapTracking, LockSequence) {
  struct Case {
    std::vector<int> steps;
    int lock_at;  // change number that locks, -1 none
  } cases[] = {
      {std::vector<int>(12, 4), 12},
      {std::vector<int>(11, 4), -1},
      {{4, 8, 4, 12, 4, 4, 8, 4, 12, 4, 4, 4}, 12},
      {{4, 8, 4, 16, 4, 4, 8, 4, 12, 4, 4, 4}, -1},  // four steps at once is no steady change
      {std::vector<int>(12, -6), 12},                // scrolling the other way
      {{4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 17},
  };
  for (const Case& c : cases)
    for (unsigned m : {0xFFFFu, 0u}) {
      int draw = 0, lock = 0;
      bool treat = false;
      const m3::LineWrapTrack t = feed(c.steps, 100, m, draw, treat, lock);
      EXPECT_EQ(bool(t.locked), c.lock_at >= 0);
      EXPECT_EQ(lock, c.lock_at) << "mask " << m << " steps " << c.steps.size();
      // Locked lines are drawn corrected (own-scroll treatment), unlocked ones plain.
      EXPECT_EQ(treat, c.lock_at >= 0);
    }
}

// Once locked, a jump of the game's scroll is absorbed by the offset so the drawn scroll keeps
// moving by the step; two pictures in a row at the layer's scroll clear the lock.
TEST(LineWrapTracking, JumpIsCorrectedAndRestClears) {
  int draw = 0, lock = 0;
  bool treat = false;
  m3::LineWrapTrack t = feed(std::vector<int>(12, 4), 4, 0xFFFF, draw, treat, lock);
  ASSERT_TRUE(t.locked);
  EXPECT_EQ(draw, 52);
  EXPECT_TRUE(m3::track_line_wrap(t, 1, 0, 0xFFFF, true, draw));  // the game wraps to 1
  EXPECT_EQ(draw, 56);
  EXPECT_TRUE(m3::track_line_wrap(t, 5, 0, 0xFFFF, true, draw));
  EXPECT_EQ(draw, 60);
  // A base line (x = X) once: still drawn corrected; twice in a row: cleared, plain.
  EXPECT_TRUE(m3::track_line_wrap(t, 0, 0, 0xFFFF, true, draw));
  EXPECT_FALSE(m3::track_line_wrap(t, 0, 0, 0xFFFF, true, draw));
  EXPECT_EQ(draw, 0);
  EXPECT_FALSE(t.locked);
  EXPECT_EQ(t.offset, 0);
  // Line scroll off resets the record entirely.
  EXPECT_FALSE(m3::track_line_wrap(t, 33, 0, 0xFFFF, false, draw));
  EXPECT_TRUE(same(t, m3::LineWrapTrack{}));
}

TEST(LineWrapTracking, ContentCentre) {
  std::vector<uint32_t> row(868, 0);
  m3::LineWrapTrack t;
  m3::note_line_content(t, row.data(), 868, 186, 0);
  EXPECT_EQ(t.content_centre, -2);
  // Content at layer columns 100-163 drawn with x = 30: picture columns 256-319.
  for (int i = 256; i < 320; ++i) row[i] = 0xFF00FF00u;
  t = m3::LineWrapTrack{};
  m3::note_line_content(t, row.data(), 868, 186, 30);
  EXPECT_EQ(t.content_centre, 131);
}

// A layer that is off draws nothing and leaves its trackers alone.
TEST(LineWrapTracking, LayerOffLeavesTrackers) {
  Tiles t;
  t.tile8_solid(0x100, 1);
  t.colour(0x101, c15(31, 0, 0));
  t.fill(1, 0x100);
  t.on(1, 0, 0, true);
  t.all_line_scroll(1, 40);
  t.t.control = 0x0002;
  std::vector<uint8_t> rec(384, 0);
  t.layers(1, 868, rec.data());
  const m3::LineWrapTrack before = m3::line_wrap_track(1, 7);
  EXPECT_EQ(before.last_x, 40);
  t.off(1);
  t.all_line_scroll(1, 80);
  t.layers(1, 868, rec.data());
  EXPECT_TRUE(same(m3::line_wrap_track(1, 7), before));
}

// On a wide front picture an own-scroll line with mask 0 is drawn whole and recorded once its
// tracker is locked; before that it keeps its mask and is not recorded.
TEST(WideLayer, LockedOwnScrollLineIgnoresItsMask) {
  Tiles t;
  t.tile8_solid(0x100, 1);
  t.colour(0x101, c15(31, 0, 0));
  t.fill(0, 0x100);
  t.on(0, 0, 0, true);
  t.all_line_scroll(0, 0);
  t.show_everywhere(0);
  t.mask(200, 0);
  t.t.control = 0x0001;
  const int W = 868;
  for (int k = 0; k < 14; ++k) {
    t.line_scroll(0, 200, 8 + 8 * k);
    std::vector<uint8_t> rec(384, 0);
    const auto pic = t.layers(1, W, rec.data());
    size_t drawn = 0;
    for (int i = 0; i < W; ++i) drawn += at(pic, W, i, 200) != 0;
    const bool locked = k >= 12;
    EXPECT_EQ(rec[200], locked ? 1 : 0) << k;
    EXPECT_EQ(drawn, locked ? size_t(W) : 0u) << k;
    EXPECT_EQ(rec[199], 0);
  }
}

// Widths 497 to 527: 497 only draws; 498-527 only extend the dominant colour; from 528 the
// continuation test may refill.
TEST(WideLayer, NarrowMarginsOnlyExtend) {
  Tiles t;
  const uint32_t D = px(31, 0, 0), E = px(0, 0, 31), G = px(0, 31, 0);
  t.tile8_solid(0x100, 1);
  t.tile8_solid(0x101, 2);
  t.tile8_solid(0x102, 3);
  t.colour(0x101, c15(31, 0, 0));
  t.colour(0x102, c15(0, 0, 31));
  t.colour(0x103, c15(0, 31, 0));
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) t.entry(1, r, c, c == 0 ? 0x102 : c >= 62 ? 0x101 : 0x100);
  t.on(1);
  struct Case {
    int W;
    uint32_t left, right;  // margin pixels next to the window (0: no left margin)
  } cases[] = {{497, 0, E}, {498, E, D}, {512, E, D}, {527, E, D}, {528, G, D}, {868, G, D}};
  for (const Case& c : cases) {
    const auto pic = t.layers(0, c.W);
    const int n = (c.W - 496) >> 1;
    for (int y = 0; y < 384; y += 7) {
      if (n > 0) {
        EXPECT_EQ(at(pic, c.W, n - 1, y), c.left) << c.W;
      }
      EXPECT_EQ(at(pic, c.W, n + 496, y), c.right) << c.W;
    }
  }
}

// A window with more than 1904 transparent pixels whose drawn margins do not continue it gets
// margins that repeat the window with period 496.
TEST(WideLayer, SparseWindowRepeats) {
  Tiles t;
  for (int k = 0; k < 3; ++k)
    t.tile8(0x100 + k, [k](int, int c) { return (k * 8 + c) % 3 == 0 ? 1 : 0; });
  t.tile8_solid(0x103, 1);
  t.colour(0x100, 0x8000);
  t.colour(0x101, c15(31, 31, 0));
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) t.entry(1, r, c, uint16_t(c >= 62 ? 0x103 : 0x100 + c % 3));
  t.on(1);
  const int W = 868, n = 186;
  const auto pic = t.layers(0, W);
  for (int y = 0; y < 384; y += 5)
    for (int k = 1; k <= n; ++k) {
      ASSERT_EQ(at(pic, W, n - k, y), at(pic, W, n + 496 - k, y)) << k;
      ASSERT_EQ(at(pic, W, n + 495 + k, y), at(pic, W, n + k - 1, y)) << k;
    }
}

// More than 1999 distinct colours: the margins mirror the window.
TEST(WideLayer, ManyColoursMirror) {
  Tiles t;
  for (int bank = 0; bank < 34; ++bank) {
    t.tile8(uint32_t(bank) << 8, [](int r, int c) { return r * 8 + c; });
    for (int p = 0; p < 64; ++p) {
      const int idx = bank * 64 + p;
      t.colour(bank * 256 + p, bank < 32 ? c15(idx & 3, (idx >> 2) & 31, 16 + (idx >> 7))
                                         : c15(31, p & 31, 0));
    }
  }
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c)
      t.entry(1, r, c, uint16_t((c >= 62 ? 32 + (c & 1) : (c + r) % 32) << 8));
  t.on(1);
  const int W = 868, n = 186;
  const auto pic = t.layers(0, W);
  for (int y = 0; y < 384; y += 3)
    for (int k = 1; k <= n; ++k) {
      ASSERT_EQ(at(pic, W, n - k, y), at(pic, W, n + k - 1, y)) << k;
      ASSERT_EQ(at(pic, W, n + 495 + k, y), at(pic, W, n + 496 - k, y)) << k;
    }
}

namespace {
// A chequer of 16 x 16 squares of two bright colours over layer columns 0-495, transparent
// beyond; layer 1 in the given priority.
void chequer_layer(Tiles& t) {
  t.tile8_solid(0x100, 1);
  t.tile8_solid(0x101, 2);
  t.tile8_solid(0x102, 0);
  t.colour(0x100, 0x8000);
  t.colour(0x101, c15(31, 31, 31));
  t.colour(0x102, c15(25, 25, 25));
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c)
      t.entry(1, r, c, uint16_t(c >= 62 ? 0x102 : ((r / 2 + c / 2) & 1) ? 0x101 : 0x100));
}
uint32_t chequer(int y, int c) {
  return (((y >> 4) + (c >> 4)) & 1) ? px(25, 25, 25) : px(31, 31, 31);
}
}  // namespace

// Two bright colours in a regular pattern: the margins continue the pattern.
TEST(WideLayer, ChequerContinuesIntoTheMargins) {
  Tiles t;
  chequer_layer(t);
  t.on(1);
  for (int W : {662, 868}) {
    const int n = (W - 496) >> 1;
    const auto pic = t.layers(0, W);
    for (int y = 0; y < 384; ++y)
      for (int k = 1; k <= n; ++k) {
        ASSERT_EQ(at(pic, W, n - k, y), chequer(y, -k)) << W << " line " << y << " k " << k;
        ASSERT_EQ(at(pic, W, n + 495 + k, y), chequer(y, 495 + k)) << W << " line " << y;
      }
  }
}

// A line recorded as drawn with its own scroll comes out of a refill exactly as first drawn.
TEST(WideLayer, RecordedLinesSurviveTheRefill) {
  Tiles t;
  chequer_layer(t);
  t.on(1, 0, 0, true);
  t.all_line_scroll(1, 0);
  t.t.control = 0x0002;
  const int W = 868, n = 186;
  std::vector<uint32_t> pic;
  std::vector<uint8_t> rec;
  int x = 0;
  for (int k = 0; k < 14; ++k) {
    x = 8 + 8 * k;
    t.line_scroll(1, 100, x);
    rec.assign(384, 0);
    pic = t.layers(1, W, rec.data());
  }
  ASSERT_EQ(rec[100], 1);
  for (int i = 0; i < W; ++i) {
    const int u = (x - n + i) & 511;
    ASSERT_EQ(at(pic, W, i, 100), u >= 496 ? 0u : chequer(100, u)) << i;
  }
  // Neighbouring lines were refilled.
  EXPECT_EQ(at(pic, W, n - 1, 99), chequer(99, -1));
}

// Dominant colour ties go to the lowest pixel value.
TEST(WideLayer, DominantTieTakesTheLowestValue) {
  Tiles t;
  t.tile8_solid(0x100, 1);
  t.tile8_solid(0x101, 2);
  t.tile8_solid(0x102, 0);
  t.colour(0x100, 0x8000);
  t.colour(0x101, c15(31, 0, 0));  // 0xFF0000FF
  t.colour(0x102, c15(0, 0, 31));  // 0xFFFF0000
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) t.entry(1, r, c, uint16_t(c >= 62 ? 0x102 : c < 31 ? 0x100 : 0x101));
  t.on(1);
  const int W = 512, n = 8;
  const auto pic = t.layers(0, W);
  for (int y = 0; y < 384; y += 11)
    for (int k = 1; k <= n; ++k) {
      EXPECT_EQ(at(pic, W, n - k, y), px(31, 0, 0));
      EXPECT_EQ(at(pic, W, n + 495 + k, y), 0u);
    }
}

// On a line drawn with its own (locked) scroll, only the copy of its content nearest the
// picture centre stays; the rest becomes the dominant colour.
TEST(WideLayer, ExtensionKeepsTheCentralCopy) {
  Tiles t;
  const uint32_t D = px(0, 0, 20), C = px(31, 31, 0);
  t.tile8_solid(0x100, 1);
  t.tile8_solid(0x101, 2);
  t.colour(0x101, c15(0, 0, 20));
  t.colour(0x102, c15(31, 31, 0));
  t.fill(0, 0x100);
  for (int c = 100 / 8 + 1; c < 164 / 8; ++c) t.entry(0, 25, c, 0x101);  // layer columns 104-159
  t.on(0, 0, 0, true);
  t.all_line_scroll(0, 0);
  t.show_everywhere(0);
  t.t.control = 0x0001;
  const int W = 868;
  std::vector<uint32_t> pic;
  std::vector<uint8_t> rec;
  for (int k = 0; k < 14; ++k) {
    t.line_scroll(0, 200, 8 + 8 * k);
    rec.assign(384, 0);
    pic = t.layers(1, W, rec.data());
  }
  ASSERT_EQ(rec[200], 1);
  // x = 112: the content shows at picture columns 178-233 and 690-745; the first is nearer.
  for (int i = 0; i < W; ++i)
    ASSERT_EQ(at(pic, W, i, 200), i >= 178 && i <= 233 ? C : D) << i;
  // A base line of the same tile row keeps both copies.
  EXPECT_EQ(at(pic, W, 186 + 104, 201), C);
}

TEST(WideLayer, EdgeColour) {
  const int W = 868, n = 186;
  std::vector<uint32_t> pic(size_t(W) * 384, 0);
  auto set = [&](int line, int c, uint32_t v) { pic[size_t(line) * W + n + c] = v; };
  for (int c = 0; c < 16; ++c) {
    set(0, c, c < 8 ? 7u : 5u);          // 8 and 8: the lower value
    set(1, c, c < 7 ? 5u : 9u);          // 9 of 16
    set(2, c, uint32_t(c + 1));          // all different
    set(3, 495 - c, c < 12 ? 4u : 3u);   // right side
  }
  EXPECT_EQ(m3::edge_colour(pic.data(), W, 0, m3::Side::left, 16), 5u);
  EXPECT_EQ(m3::edge_colour(pic.data(), W, 1, m3::Side::left, 16), 9u);
  EXPECT_EQ(m3::edge_colour(pic.data(), W, 2, m3::Side::left, 16), 0u);
  EXPECT_EQ(m3::edge_colour(pic.data(), W, 3, m3::Side::right, 16), 4u);
  EXPECT_EQ(m3::edge_colour(pic.data(), W, 3, m3::Side::left, 16), 0u);  // transparent half
}

// The queries of a loaded pack: the items picked for a camera and the playhead, the lap
// board's digits, the probe light, the sky window and the car parts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "support/dome_pack_fixture.h"

namespace {

using dome_test::blank_pack;
using dome_test::see;

// b samples 10 units apart along x; section j seen only at sample j when j < sections.
void diagonal_pack(m3::DomePack& p, uint32_t sections, uint32_t samples) {
  blank_pack(p, sections, samples, (sections + 63) / 64);
  for (uint32_t j = 0; j < sections && j < samples; ++j) see(p, j, j);
  p.find_moving();
}

TEST(DomePick, NearestTwelveSamplesChooseTheStillSections) {
  {
    SCOPED_TRACE("fewer than 12 samples: all kept");
    m3::DomePack p;
    diagonal_pack(p, 5, 5);
    std::vector<uint32_t> items;
    p.pick_objects(1000, 0, 0, items);
    EXPECT_EQ(items, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(p.light_sample, 4);
  }
  {
    SCOPED_TRACE("the 13th nearest is left out; equal distances keep the lower index");
    m3::DomePack p;
    diagonal_pack(p, 13, 13);
    std::vector<uint32_t> items;
    p.pick_objects(60, 0, 0, items);  // samples 0 and 12 are both 60 away
    EXPECT_EQ(items, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(p.light_sample, 6);
  }
  {
    SCOPED_TRACE("no samples or no masks: nothing");
    m3::DomePack p;
    blank_pack(p, 3, 0);
    p.find_moving();
    std::vector<uint32_t> items = {7};
    p.pick_objects(0, 0, 0, items);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(p.playhead, -1);
  }
}

TEST(DomePick, ListOrderIsStillSectionsObjectsThenAnimatedFromThePlayhead) {
  m3::DomePack p;
  blank_pack(p, 3, 20);
  for (uint32_t j = 0; j < 20; ++j) see(p, 0, j), see(p, 2, j);
  see(p, 1, 15);  // drawn at one sample far from the camera
  std::vector<std::vector<uint32_t>> lists(20);
  for (uint32_t j = 0; j < 20; ++j) lists[j] = j == 3 ? std::vector<uint32_t>{1, 0, 1} : std::vector<uint32_t>{1};
  dome_test::add_objects(p, {0x5000, 0x5010}, lists, {1, 0});
  p.find_moving();
  p.animated[2] = 1;  // section 2: animated
  std::vector<uint32_t> items;
  p.pick_objects(30, 0, 0, items);  // nearest sample 3; object 1 listed at several samples
  EXPECT_EQ(p.playhead, 3);
  // Still: section 0, object 1 (item 4) once. Animated from sample 3: section 2, object 0.
  EXPECT_EQ(items, (std::vector<uint32_t>{0, 4, 2, 3}));
}

TEST(DomePick, PlayheadFollowsTheCameraAndReseatsWhenLost) {
  struct Case {
    const char* name;
    uint32_t samples;
    std::vector<float> camera_x;  // one pick each
    std::vector<int64_t> playhead;
  };
  const std::vector<Case> cases = {
      {"standing at sample 40", 100, {400, 400, 400}, {40, 40, 40}},
      {"driving along", 100, {400, 410, 420, 431}, {40, 41, 42, 43}},
      {"a jump re-seats", 100, {400, 900}, {40, 90}},
      {"the last sample re-seats", 100, {990, 200}, {99, 20}},
      {"301 samples: the nearest kept", 301, {2000}, {200}},
      {"302 samples: only sample 1", 302, {2000}, {1}},
      {"302 samples: back to sample 1 through the window", 302, {2000, 10}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m3::DomePack p;
    diagonal_pack(p, 1, c.samples);
    std::vector<uint32_t> items;
    for (size_t k = 0; k < c.camera_x.size(); ++k) {
      p.pick_objects(c.camera_x[k], 0, 0, items);
      EXPECT_EQ(p.playhead, c.playhead[k]) << "pick " << k;
    }
  }
  // Nothing near within the window: the start of the recording is searched (here sample 50
  // lies where the track comes back), but only what is within 12 units is taken.
  for (const float off : {5.0f, 13.0f}) {
    SCOPED_TRACE(off);
    m3::DomePack p;
    diagonal_pack(p, 1, 400);
    const float camera[3] = {5000, 0, 0};
    p.samples[3 * 381] = 5000, p.samples[3 * 381 + 2] = 100;  // within 120 but over 6 away
    p.samples[3 * 50] = 5000, p.samples[3 * 50 + 2] = off;
    p.playhead = 380;
    std::vector<uint32_t> items;
    p.pick_objects(camera[0], camera[1], camera[2], items);
    EXPECT_EQ(p.playhead, off < 12 ? 50 : 381);
  }
}

TEST(DomePick, HiddenRangesTakeObjectsAndAnimatedSections) {
  setenv("M3_OBJ_HIDE", "4a500-4a600", 1);
  setenv("M3_SEC_HIDE", "4a500-4a600", 1);
  m3::DomePack p;
  blank_pack(p, 2, 4);
  p.nodes = {0x4A510, 0x4A520};
  for (uint32_t j = 0; j < 4; ++j) see(p, 0, j), see(p, 1, j);
  dome_test::add_objects(p, {0x4A4FF, 0x4A500, 0x4A5FF, 0x4A600}, {{0, 1, 2, 3}, {}, {}, {}});
  p.find_moving();
  p.animated[1] = 1;
  std::vector<uint32_t> items;
  p.pick_objects(0, 0, 0, items);
  EXPECT_EQ(items, (std::vector<uint32_t>{0, 2, 5}));
}

// The scratch flags of the object pick are each thread's own: two scene builders on two packs
// get what each would alone.
TEST(DomePick, ThreadsPickOnTheirOwnPacks) {
  const auto make = [](m3::DomePack& p, uint32_t shift) {
    blank_pack(p, 4, 60);
    std::vector<std::vector<uint32_t>> lists(60);
    for (uint32_t j = 0; j < 60; ++j) {
      see(p, (j + shift) % 4, j);
      for (uint32_t x = 0; x < 30; ++x)
        if ((x + j + shift) % 5 == 0) lists[j].push_back(x);
    }
    std::vector<uint32_t> nodes(30);
    for (uint32_t x = 0; x < 30; ++x) nodes[x] = 0x9000 + 0x10 * x;
    dome_test::add_objects(p, nodes, lists);
    p.find_moving();
  };
  const auto run = [](m3::DomePack& p, std::vector<uint32_t>& all) {
    std::vector<uint32_t> items;
    for (int lap = 0; lap < 40; ++lap)
      for (uint32_t j = 0; j < 60; ++j) {
        p.pick_objects(10.0f * float(j) + 3, 0, 0, items);
        all.insert(all.end(), items.begin(), items.end());
      }
  };
  m3::DomePack a, b, a_alone, b_alone;
  make(a, 0), make(b, 2), make(a_alone, 0), make(b_alone, 2);
  std::vector<uint32_t> from_a, from_b, want_a, want_b;
  run(a_alone, want_a);
  run(b_alone, want_b);
  std::thread t([&] { run(a, from_a); });
  run(b, from_b);
  t.join();
  EXPECT_EQ(from_a, want_a);
  EXPECT_EQ(from_b, want_b);
}

// Sections 0-1, then objects: a section, the place digit, tens and ones digits, and the board
// instances find_board makes.
struct Board {
  m3::DomePack p;
  std::vector<uint32_t> base;  // a still section and the board's recorded digits
  Board() {
    blank_pack(p, 2, 4);
    const uint32_t b = m3::DomePack::kBoardNode;
    dome_test::add_objects(p, {b + 160, b + 310, b + 230}, {{0, 1, 2}, {}, {}, {}});
    p.moving_matrices[12 * 2 + 9] = 40;  // the ones digit beside the tens
    p.find_moving();
    p.find_board();
    base = {0, 2, 3, 4};
  }
  // The board entries shown after a swap, past the still section.
  std::vector<uint32_t> shown(int done, int total, uint8_t counter) {
    std::vector<uint32_t> items = base;
    p.swap_board_digits(items, done, total, counter);
    std::vector<uint32_t> entries;
    for (size_t k = 0; k < items.size(); ++k) {
      if (k == 0) {
        EXPECT_EQ(items[0], 0u) << "the section stays first";
        continue;
      }
      entries.push_back((p.nodes[items[k]] - m3::DomePack::kBoardNode) / 10);
    }
    return entries;
  }
};

TEST(DomeBoard, DigitsShowTheLapsToGo) {
  Board board;
  ASSERT_NE(board.p.board_from, 0u);
  struct Case {
    int done, total;
    uint8_t counter;
    std::vector<uint32_t> entries;
  };
  const std::vector<Case> cases = {
      {3, 12, 0, {18, 31, 30}},   // 9 to go: the tens face, then 9
      {5, 20, 0, {18, 22, 26}},   // 15 to go
      {5, 120, 0, {18, 22, 26}},  // 115 to go: the tens digit of 15
      {11, 12, 0, {19}},          // the last lap
      {12, 12, 0, {20}},          // finished
      {0, 12, 0, {17}},           // before the first lap is done
      {3, 12, 8, {16}},           // bit 3 of the counter: blinking
      {3, 12, 0xF7, {18, 31, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.done << " of " << c.total << ", counter " << int(c.counter));
    EXPECT_EQ(board.shown(c.done, c.total, c.counter), c.entries);
  }
  // Nothing changes without a race or without digits in the list.
  for (auto [done, total] : {std::pair{3, 0}, {-1, 12}}) {
    std::vector<uint32_t> items = board.base;
    board.p.swap_board_digits(items, done, total, 0);
    EXPECT_EQ(items, board.base);
  }
  std::vector<uint32_t> items = {0, 1};
  board.p.swap_board_digits(items, 3, 12, 0);
  EXPECT_EQ(items, (std::vector<uint32_t>{0, 1}));
}

TEST(DomeBoard, ABoardWithoutTensOrOnesShowsThePlaceAlone) {
  m3::DomePack p;
  blank_pack(p, 1, 4);
  dome_test::add_objects(p, {m3::DomePack::kBoardNode + 170}, {{0}, {}, {}, {}});
  p.find_moving();
  p.find_board();
  ASSERT_EQ(p.nodes.size(), 2u + 5);
  std::vector<uint32_t> items = {0, 1};
  p.swap_board_digits(items, 3, 12, 0);
  EXPECT_EQ(items, (std::vector<uint32_t>{0, uint32_t(p.board_place[2])}));
}

TEST(DomeProbes, LightOfTheNearestProbesWithinReach) {
  m3::DomePack p;
  p.probes = {0,  0, 0, 0.2f, 0.4f,  //
              4,  0, 0, 0.6f, 0.8f,  //
              40, 0, 0, 0.5f, 0.5f};
  p.build_probe_grid();
  struct Case {
    const char* name;
    float x, y, z;
    bool answers;
    float sun, sky;
  };
  const std::vector<Case> cases = {
      {"at the only probe", 40, 0, 0, true, 0.5f, 0.5f},  {"6.5 above the only probe", 40, 6.5f, 0, false, 1, 1},
      {"5.5 above it", 40, 5.5f, 0, true, 0.5f, 0.5f},    {"more than 16 away", 40, 0, 16.5f, false, 1, 1},
      {"halfway between two", 2, 0, 0, true, 0.4f, 0.6f}, {"no cell near", 400, 0, 400, false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float sun = -1, sky = -1;
    EXPECT_EQ(p.probe_light(c.x, c.y, c.z, sun, sky), c.answers);
    EXPECT_NEAR(sun, c.sun, 1e-6);
    EXPECT_NEAR(sky, c.sky, 1e-6);
  }
  // Weighted by 1 / (distance + 0.01): at 1 from the first and 3 from the second.
  float sun, sky;
  ASSERT_TRUE(p.probe_light(1, 0, 0, sun, sky));
  const float w0 = 1 / 1.01f, w1 = 1 / 3.01f;
  EXPECT_NEAR(sun, (0.2f * w0 + 0.6f * w1) / (w0 + w1), 1e-6);
  m3::DomePack empty;
  EXPECT_FALSE(empty.probe_light(0, 0, 0, sun, sky));
  EXPECT_EQ(sun, 1.0f);
}

TEST(DomeSky, WindowWrapsAroundThePanorama) {
  m3::DomePack p;
  dome_test::full_pack(p, {.sections = 1, .samples = 1, .objects = 0, .hit_art = false});
  struct Case {
    int width, column;
    uint32_t first;  // panorama column of the picture's column 0
  };
  const std::vector<Case> cases = {
      {496, 500, 500}, {496, 0, 0}, {868, 0, 326}, {868, 500, 314}, {1920, 0, 312}, {1920, 500, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " column " << c.column);
    std::vector<uint32_t> picture(size_t(c.width) * 384, 0xDEADBEEF);
    ASSERT_TRUE(p.copy_sky(c.column, picture.data(), c.width));
    for (uint32_t row : {0u, 1u, 383u})
      for (int i = 0; i < c.width; ++i)
        ASSERT_EQ(picture[size_t(row) * c.width + i], row << 16 | ((c.first + uint32_t(i)) % 512))
            << "row " << row << " x " << i;
  }
  // 496 wide from 500: columns 500..511, then 0..483.
  std::vector<uint32_t> picture(496 * 384);
  ASSERT_TRUE(p.copy_sky(500, picture.data(), 496));
  EXPECT_EQ(picture[11], 511u);
  EXPECT_EQ(picture[12], 0u);
  EXPECT_EQ(picture[495], 483u);

  std::vector<uint32_t> untouched(496 * 384, 7);
  EXPECT_FALSE(p.copy_sky(-1, untouched.data(), 496));
  EXPECT_TRUE(p.copy_sky(3, untouched.data(), 0));
  EXPECT_EQ(untouched, std::vector<uint32_t>(496 * 384, 7));
  p.sky.pop_back();
  EXPECT_FALSE(p.copy_sky(3, untouched.data(), 496));
  EXPECT_EQ(untouched, std::vector<uint32_t>(496 * 384, 7));
}

TEST(DomeCarParts, PartsFollowTheCarsHeading) {
  m3::DomePack p;
  dome_test::full_pack(p, {.sky = false, .hit_art = false});
  // Kind 241's two parts; the cars' vectors: along -z, along +x, none, straight up.
  std::vector<m3::SceneObject> out;
  p.car_part_objects({{5, 6, 7, 0, 0, -1}, {1, 2, 3, 1, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 2, 0}}, out);
  ASSERT_EQ(out.size(), 4u) << "two cars with a heading, two parts each";
  EXPECT_EQ(out[0].node, dome_test::kSectionNode + 0x10);
  EXPECT_EQ(out[1].node, dome_test::kSectionNode + 0x20);
  // Vector (0, 0, -1): forward +z, the identity turn; the car's position replaces the part's.
  const float id[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7};
  for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(out[0].matrix[k], id[k]) << k;
  // Vector (1, 0, 0): forward -x; x turns to +z and z to -x.
  const float turned[12] = {0, 0, 1, 0, 1, 0, -1, 0, 0, 1, 2, 3};
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(out[2].matrix[k], turned[k], 1e-6) << k;

  out.clear();
  p.toy_starts[242] = p.toy_starts[241];  // kind 241 without parts
  for (uint32_t k = 242; k < 257; ++k) p.toy_starts[k] = p.toy_starts[241];
  p.car_part_objects({{5, 6, 7, 0, 0, -1}}, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace

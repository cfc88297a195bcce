// The synthetic racing course on a board, driven by the recording presets' own scripts and
// the automatic driver: the flow from coin to race, the cars on path 0, the timer, and the
// display lists the recorder walks (section nodes in the ranges, the rest outside them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "board/model3.h"
#include "scenery/source.h"
#include "support/temp_dir.h"
#include "video/scene.h"
#include "synthetic_set/synthetic_set.h"

namespace {

uint32_t word(const m3::Model3& b, uint32_t a) { return m3::read_board_word(b, a); }
float real(const m3::Model3& b, uint32_t a) {
  uint32_t v = word(b, a);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
uint32_t state(const m3::Model3& b, uint32_t off) { return word(b, SYNTH_RACE_STATE + off); }
uint32_t car(uint32_t i) { return SYNTH_RACE_CAR0 + SYNTH_RACE_CAR_STRIDE * i; }

struct CourseBoard {
  test_support::TempDir scratch;
  std::unique_ptr<m3::Model3> board = std::make_unique<m3::Model3>();
  m3::ScenerySource source;
  m3::DriveState drive;
  uint64_t frame = 0;

  CourseBoard(const synth::Variant& v, const m3::ScenerySource& s) : source(s) {
    const std::string folder = scratch.path + "/" + v.set;
    std::string error;
    EXPECT_TRUE(synth::write_data_folder(folder, v, error)) << error;
    EXPECT_TRUE(board->load_roms(folder, error)) << error;
    board->sound_on = false;
    board->reset();
    board->start_jit();
    EXPECT_TRUE(board->settle_eeprom(error)) << error;
  }
  // Runs frames up to (not including) `to`.
  void run_to(uint64_t to) {
    for (; frame < to; ++frame) {
      m3::drive_source_game(*board, source, drive, frame, source.last_frame);
      board->run_frame();
    }
  }
};

synth::Variant scud_variant(uint32_t faults = 0) {
  synth::Variant v = synth::step15();
  v.sound_plays = false;
  v.course = true;
  v.course_faults = faults;
  return v;
}

synth::Variant daytona_variant() {
  synth::Variant v = synth::step21();
  v.set = "daytona2";
  v.sound_plays = false;
  v.course = true;
  return v;
}

// The memory-A nodes the recorder meets first under viewport 0 (it does not descend below
// them): the entries of the lists under the root's memory-B holders, and the holders'
// direct memory-A children.
std::set<uint32_t> first_memory_a_nodes(const m3::Real3D& r) {
  std::set<uint32_t> out;
  auto at = [&](uint32_t p) -> uint32_t {
    p &= 0xFFFFFF;
    return p & 0x800000 ? r.culling_b[p & 0x7FFFFF] : r.culling_a[p];
  };
  auto list = [&](uint32_t p, auto&& node) {
    for (uint32_t k = 0; k < 4096; ++k) {
      const uint32_t e = at(p + k);
      if (e == 0 || (e >> 24 && !(e & 0x02000000))) break;
      node(e & 0xFFFFFF);
      if (e & 0x02000000) break;
    }
  };
  std::function<void(uint32_t)> node = [&](uint32_t n) {
    if (!(n & 0x800000)) {
      out.insert(n);
      return;
    }
    uint32_t child = at(n + 7);
    if (child >> 24 == 4) list(child & 0xFFFFFF, node);
    else if (child >> 24 == 0 && child) node(child);
  };
  uint32_t root = r.culling_b[2] & 0xFFFFFF;
  node(root);
  return out;
}

TEST(CourseSet, ScudplusRaceUnderTheCoursePresets) {
  for (int course : {2, 0}) {
    SCOPED_TRACE(course);
    CourseBoard t(scud_variant(), m3::scud_course_source(course));
    m3::Model3& b = *t.board;
    t.run_to(1300);
    EXPECT_EQ(state(b, SYNTH_R_PHASE), 0u);
    t.run_to(1350);
    EXPECT_EQ(state(b, SYNTH_R_PHASE), 1u);  // coined
    t.run_to(1450);
    EXPECT_EQ(state(b, SYNTH_R_PHASE), 2u);  // select
    t.run_to(1750);
    EXPECT_EQ(state(b, SYNTH_R_COURSE), uint32_t(course));
    t.run_to(2299);
    EXPECT_EQ(state(b, SYNTH_R_PHASE), 2u);
    EXPECT_EQ(word(b, SYNTH_RACE_TIMER), uint32_t(SYNTH_RACE_TIMER_START));
    t.run_to(2302);
    EXPECT_EQ(state(b, SYNTH_R_PHASE), 3u);  // the fourth press at 2300
    uint32_t start = state(b, SYNTH_R_RACE_FRAME);
    EXPECT_NEAR(double(word(b, SYNTH_RACE_TIMER)), 3000.0 - (2301 - 2300), 2.0);
    EXPECT_EQ(b.ram[car(0) + SYNTH_RACE_C_KIND], SYNTH_RACE_PLAIN_KIND);
    for (uint32_t i = 1; i < 40; ++i) EXPECT_EQ(b.ram[car(i) + SYNTH_RACE_C_KIND], 8 + i % 6) << i;
    (void)start;

    // The path table, path 0's opening straight.
    const uint32_t table = word(b, SYNTH_RACE_PATHS);
    ASSERT_EQ(table, SYNTH_RACE_TABLE);
    EXPECT_EQ(word(b, table + 4), 512u);
    EXPECT_EQ(word(b, table + 20), 0u);
    EXPECT_EQ(word(b, table + 28), 0u);
    const uint32_t path = word(b, table);
    EXPECT_FLOAT_EQ(real(b, path + 28 * 99 + 8), 198.0f);
    EXPECT_FLOAT_EQ(real(b, path + 28 * 99), 0.0f);

    // The driver keeps the player's car on the road through the first bends; the others
    // follow path 0 (their point word names the point they stand on).
    t.run_to(3600);
    EXPECT_GE(word(b, SYNTH_RACE_TIMER), 600u);  // held from 2600
    const float x = real(b, car(0) + 28), z = real(b, car(0) + 36);
    const uint32_t p = (word(b, car(0) + 0xFC) & 0xFFFF) / 28;
    const float px = real(b, path + 28 * p), pz = real(b, path + 28 * p + 8);
    EXPECT_LT(std::hypot(x - px, z - pz), 6.0f) << "car at " << x << ", " << z << " point " << p;
    EXPECT_GT(p, 150u);  // well into the first bend or past it
    for (uint32_t i : {1u, 17u, 39u}) {
      const uint32_t q = (word(b, car(i) + 0xFC) & 0xFFFF) / 28;
      EXPECT_EQ(word(b, car(i) + 0xF0), path);
      EXPECT_LT(std::hypot(real(b, car(i) + 28) - real(b, path + 28 * q), real(b, car(i) + 36) - real(b, path + 28 * q + 8)),
                2.5f)
          << i;
    }

    // What the recorder walks: every post, the roofs, one sign node, the backdrop and
    // (off course 4) the sea in the section ranges; the parked and turning objects and the
    // cars' parts outside every range.
    const std::set<uint32_t> nodes = first_memory_a_nodes(b.real3d);
    size_t in = 0, out = 0;
    for (uint32_t n : nodes) {
      bool section = false;
      for (const m3::NodeRange& r : t.source.sections) section |= r.contains(n);
      (section ? in : out) += 1;
    }
    EXPECT_GE(in, 600u);
    EXPECT_TRUE(nodes.count(SYNTH_RACE_PARKED));
    EXPECT_TRUE(nodes.count(SYNTH_RACE_TURNING));
    EXPECT_TRUE(nodes.count(SYNTH_RACE_PARTS));
    EXPECT_GE(out, 2u + 6 * 3);
    for (uint32_t n : {SYNTH_RACE_PARKED, SYNTH_RACE_TURNING, SYNTH_RACE_PARTS})
      for (const m3::NodeRange& r : t.source.sections) EXPECT_FALSE(r.contains(n)) << std::hex << n;

    // The scene builder draws it: one viewport, an instance per post, roof, sign, object and
    // car part at least (culling may drop some behind the camera, not most).
    m3::Scene scene;
    m3::build_scene(scene, b.real3d);
    EXPECT_EQ(scene.viewports.size(), 1u);
    EXPECT_GT(scene.instances.size(), 300u);
  }
}

TEST(CourseSet, Daytona2RunsTheDomeScript) {
  CourseBoard t(daytona_variant(), m3::dome_scenery_source());
  m3::Model3& b = *t.board;
  t.run_to(2299);
  EXPECT_EQ(state(b, SYNTH_R_PHASE), 2u);
  t.run_to(2302);
  EXPECT_EQ(state(b, SYNTH_R_PHASE), 3u);  // 900 frames after start
  t.run_to(3400);
  // The player's car follows path 0 by itself.
  const uint32_t path = word(b, word(b, SYNTH_RACE_PATHS));
  const uint32_t p = (word(b, car(0) + 0xFC) & 0xFFFF) / 28;
  EXPECT_GT(p, 20u);
  EXPECT_LT(std::hypot(real(b, car(0) + 28) - real(b, path + 28 * p), real(b, car(0) + 36) - real(b, path + 28 * p + 8)),
            2.5f);
  const std::set<uint32_t> nodes = first_memory_a_nodes(b.real3d);
  size_t in = 0;
  for (uint32_t n : nodes) in += t.source.sections[0].contains(n);
  EXPECT_GE(in, 600u);
  EXPECT_TRUE(nodes.count(SYNTH_RACE_PARKED));
}

}  // namespace

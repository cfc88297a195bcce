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
#include "scene/build.h"
#include "tiles/tile_layers.h"
#include "synthetic_set/synthetic_set.h"

namespace {

uint32_t word(const m3::Model3& b, uint32_t a) { return m3::read_board_word(b, a); }
float real(const m3::Model3& b, uint32_t a) {
  uint32_t v = word(b, a);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
void put_word(m3::Model3& b, uint32_t a, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.ram[a + i] = uint8_t(v >> (24 - 8 * i));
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

    // The viewport's light is one course-space sun whatever way the camera looks: turned
    // back by the view (the view base diag(1, -1, 1) times the root's matrix) it is fixed.
    for (uint64_t at : {t.frame, t.frame + 150}) {
      t.run_to(at + 1);
      const uint32_t* vp = b.real3d.culling_b.data();
      auto f = [](uint32_t v) {
        float x;
        std::memcpy(&x, &v, 4);
        return x;
      };
      const float light[3] = {f(vp[5]), f(vp[6]), -f(vp[4])};
      const uint32_t* k = vp + 0x1000 + 12;  // matrix 1: translation, then rows
      float course[3];
      for (int c = 0; c < 3; ++c)  // (diag(1, -1, 1) K)^-1 = K^T diag(1, -1, 1) for a rotation K
        course[c] = f(k[3 + c]) * light[0] - f(k[6 + c]) * light[1] + f(k[9 + c]) * light[2];
      SCOPED_TRACE(at);
      EXPECT_NEAR(course[0], 0.36f, 0.01f);
      EXPECT_NEAR(course[1], 0.80f, 0.01f);
      EXPECT_NEAR(course[2], 0.48f, 0.01f);
    }

    // The timer at 0 ends the race: the course is no longer drawn, the cars are.
    t.source.timer_address = 0;
    put_word(b, SYNTH_RACE_TIMER, 1);
    t.run_to(t.frame + 3);
    EXPECT_EQ(state(b, SYNTH_R_PHASE), 4u);
    const std::set<uint32_t> over = first_memory_a_nodes(b.real3d);
    EXPECT_FALSE(over.count(SYNTH_RACE_POSTS_SCUD));
    EXPECT_FALSE(over.count(SYNTH_RACE_PARKED));
    EXPECT_TRUE(over.count(SYNTH_RACE_PARTS));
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

// Course 4 under a special-car run's script: the course by the wheel at the first press, the
// special car by the wheel on the last frame start is held after the second, start again in
// the race for the hit.
m3::ScenerySource special_run(int run) {
  static const uint8_t wheels[4] = {0x60, 0xC0, 0xA0, 0xE0};
  m3::ScenerySource s = m3::scud_course_source(4);
  s.script = {{1300, 1305, 0x01, -1, 0}, {1400, 1405, 0x10, -1, 0}, {1500, 1720, 0, 0, 0x20},
              {1700, 1710, 0, 1, 255},   {1900, 1910, 0, 1, 255},   {1950, 2115, 0, 0, wheels[run]},
              {2050, 2115, 0x10, -1, 0}, {2100, 2110, 0, 1, 255},   {2300, 2310, 0, 1, 255},
              {2500, 3900, 0, 1, 255}};
  if (run >= 2) s.script.push_back({3700, 3705, 0x10, -1, 0});
  s.last_frame = run >= 2 ? 3900 : 3700;
  return s;
}

// A tile-layer cell as the tile drawer reads it: even cells are the high half of their word.
uint32_t tile_cell(const m3::Model3& b, int layer, int cell) {
  const uint8_t* p = b.tile_ram.data() + 8192 * layer + 2 * (cell ^ 1);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

size_t drawn_pixels(const m3::Model3& b, int layer, unsigned code) {
  uint32_t px[64];
  m3::draw_tile(b, layer, code, px);
  size_t n = 0;
  for (uint32_t v : px) n += v != 0;
  return n;
}

TEST(CourseSet, Course4SpecialCarHitAndTiles) {
  CourseBoard t(scud_variant(), special_run(2));
  m3::Model3& b = *t.board;
  t.run_to(2000);
  EXPECT_EQ(state(b, SYNTH_R_COURSE), 4u);
  EXPECT_EQ(tile_cell(b, 1, 32 * 64 + 1), 0x3000u);  // the tile picture's trigger, in the select
  for (unsigned code : {0x3000u, 0x3028u, 0x3050u, 0x3100u}) EXPECT_GT(drawn_pixels(b, 1, code), 0u) << code;
  std::vector<uint32_t> sky(512 * 384, 0);
  m3::draw_tile_layer_full(b, 2, sky.data());
  size_t sky_pixels = 0;
  for (uint32_t v : sky) sky_pixels += v != 0;
  EXPECT_EQ(sky_pixels, sky.size());

  t.run_to(2400);
  EXPECT_EQ(state(b, SYNTH_R_PHASE), 3u);
  EXPECT_NE(tile_cell(b, 1, 32 * 64 + 1), 0x3000u);
  EXPECT_EQ(b.ram[car(0) + SYNTH_RACE_C_KIND], 2);  // 0xA0 held with start: kind 2
  const std::set<uint32_t> race = first_memory_a_nodes(b.real3d);
  for (uint32_t k : {0u, 12u, 24u}) {
    EXPECT_TRUE(race.count(SYNTH_RACE_FLOAT + k)) << k;
    EXPECT_TRUE(t.source.track[0].contains(SYNTH_RACE_FLOAT + k));
  }
  EXPECT_EQ(word(b, SYNTH_RACE_ITEM), 0u);
  EXPECT_EQ(tile_cell(b, 0, 2769), 0u);

  t.run_to(3702);
  EXPECT_EQ(tile_cell(b, 0, 2769), 0x2350u);
  EXPECT_EQ(tile_cell(b, 0, 2779), 0x2360u);
  EXPECT_EQ(tile_cell(b, 0, 2789), 0x2330u);
  EXPECT_GT(drawn_pixels(b, 0, 0x2350), 0u);
  for (unsigned code : {0x160u, 0x17Du, 0x8160u, 0x817Du}) EXPECT_GT(drawn_pixels(b, 0, code), 0u) << code;
  ASSERT_EQ(word(b, SYNTH_RACE_ITEM), SYNTH_RACE_ITEM_NODE);
  const std::set<uint32_t> hit = first_memory_a_nodes(b.real3d);
  EXPECT_TRUE(hit.count(SYNTH_RACE_ITEM_NODE));
  EXPECT_TRUE(hit.count(SYNTH_RACE_NEW_NODES));
  EXPECT_TRUE(hit.count(SYNTH_RACE_NEW_NODES + 16));
  // The item 6 ahead of the car (the matrix of its memory-B holder).
  auto table = [&](uint32_t index, int k) {
    float f;
    std::memcpy(&f, &b.real3d.culling_b[0x1000 + 12 * index + k], 4);
    return f;
  };
  const float d = std::hypot(table(4, 0) - real(b, car(0) + 28), table(4, 2) - real(b, car(0) + 36));
  EXPECT_NEAR(d, 6.0f, 0.1f);
  t.run_to(3745);
  const std::set<uint32_t> later = first_memory_a_nodes(b.real3d);
  EXPECT_TRUE(later.count(SYNTH_RACE_ITEM_NODE));
  EXPECT_FALSE(later.count(SYNTH_RACE_NEW_NODES));  // 40 frames only

  // Kind 1's two parts lie in the pose range, its body outside it.
  const uint32_t list = SYNTH_RACE_PARTS_SPECIAL + 0x40 + 0x30;
  const m3::NodeRange pose = t.source.track[1];
  EXPECT_FALSE(pose.contains(b.real3d.culling_a[list] & 0xFFFFFF));
  EXPECT_TRUE(pose.contains(b.real3d.culling_a[list + 1] & 0xFFFFFF));
  EXPECT_TRUE(pose.contains(b.real3d.culling_a[list + 2] & 0xFFFFFF));
}

TEST(CourseSet, FailureSwitches) {
  const struct {
    uint32_t faults;
    int run;
    uint8_t kind;
    uint32_t kind_word;
  } cases[] = {{0, 1, 1, 0}, {SYNTH_FLAG_NO_SPECIAL, 1, 8, 0}, {SYNTH_FLAG_KIND_IN_A, 3, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    CourseBoard t(scud_variant(c.faults), special_run(c.run));
    t.run_to(2320);
    EXPECT_EQ(t.board->ram[car(0) + SYNTH_RACE_C_KIND], c.kind);
    EXPECT_EQ(t.board->real3d.culling_a[SYNTH_RACE_KIND_WORD], c.kind_word);
    EXPECT_NEAR(double(t.board->real3d.culling_a[SYNTH_RACE_STAMP]), double(t.frame), 3.0);
  }
}

// Memory A at the snapshot frame is the same whichever car the player picked, unless the
// kind-in-memory-A fault writes it there.
TEST(CourseSet, MemoryAIsTheSameForEveryCar) {
  for (uint32_t faults : {0u, uint32_t(SYNTH_FLAG_KIND_IN_A)}) {
    SCOPED_TRACE(faults);
    CourseBoard race(scud_variant(faults), m3::scud_course_source(4));
    CourseBoard cat(scud_variant(faults), special_run(1));
    race.run_to(3001);
    cat.run_to(3001);
    ASSERT_EQ(race.board->ram[car(0) + SYNTH_RACE_C_KIND], 8);
    ASSERT_EQ(cat.board->ram[car(0) + SYNTH_RACE_C_KIND], 1);
    EXPECT_EQ(race.board->real3d.culling_a == cat.board->real3d.culling_a, faults == 0);
    EXPECT_NE(race.board->real3d.culling_b, cat.board->real3d.culling_b);  // the cars differ there
  }
}

}  // namespace

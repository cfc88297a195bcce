// The combined mode's game-thread side on a board whose RAM the test writes, with the shared
// atomics set by the test in the picture thread's place.
#include "app/combined.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "board/model3.h"
#include "graft/graft.h"
#include "graft/overlay.h"
#include "scenery/core/dome_pack.h"
#include "support/hang_guard.h"
#include "support/temp_dir.h"
#include "tiles/tile_layers.h"

namespace {

constexpr uint32_t kGameMode = 0x105005, kModeStep = 0x105006, kCounter = 0x105008, kCursor = 0x105FC5;
constexpr uint32_t kSelectPhase = 0x500337;

struct Rig {
  m3::Model3 board;  // zeroed RAM, no ROM
  CourseSelectShared courses;
  CombinedMode combined{courses, nullptr, nullptr, "/nonexistent"};
  std::vector<int> builds;
  std::vector<int> wanted_packs;
  std::shared_ptr<m3::DomePack> pack;  // the course pack once "loaded"
  int pack_course = -1;

  Rig() {
    board.set_name = "dayto2pe";
    courses.scud_courses_on = true;
    combined.course_builder = [this](m3::Model3&, int course, m3::scud_graft::Graft& g) {
      builds.push_back(course);
      g = m3::scud_graft::Graft();
      g.course = course;
      g.ram_patches = {{0x200000, {uint8_t(0xA0 + course)}}};
      return true;
    };
    combined.loaded_pack = [this](int course) {
      return course == pack_course ? pack : std::shared_ptr<m3::DomePack>();
    };
    combined.want_pack = [this](int course) { wanted_packs.push_back(course); };
  }

  void put32(uint32_t a, uint32_t v) {
    for (int i = 0; i < 4; ++i) board.ram[a + i] = uint8_t(v >> (24 - 8 * i));
  }
  void mode(int m, int step, uint32_t counter = 600) {
    board.ram[kGameMode] = uint8_t(m);
    board.ram[kModeStep] = uint8_t(step);
    put32(kCounter, counter);
  }
  // A tile-RAM cell at the byte offset the game writes it at (cells sit in swapped pairs,
  // little-endian, as the tile layers read them).
  void cell(uint32_t offset, uint16_t v) {
    const size_t at = 2 * size_t((offset / 2) ^ 1);
    board.tile_ram[at] = uint8_t(v);
    board.tile_ram[at + 1] = uint8_t(v >> 8);
  }
  // One game-thread iteration around a board frame (the board itself does not run): true when
  // the course-select wait held it.
  bool iteration() {
    if (combined.course_select_wait(board, false)) return true;
    combined.before_frame(board, 0);
    combined.after_frame(board);
    return false;
  }
  // Daytona at its course select, the choice made in the course screen and handed over, and
  // the graft installed by the next frame.
  void install(int course, bool mirror = false) {
    mode(13, 10);
    iteration();  // the controller starts waiting
    iteration();  // the wait goes to 1
    courses.chosen_course = course;
    courses.chosen_mirror = mirror;
    courses.select_state = 2;
    iteration();  // handed over; the step installs
    ASSERT_EQ(combined.active_course(), course);
  }
  m3::Scene scene(bool dome_ready = false, m3::DomePack* dome = nullptr) {
    m3::Scene s;
    combined.set_scene_inputs(s, board, dome_ready, dome);
    return s;
  }
};

}  // namespace

TEST(AppCombined, SelectStateRunsIdleWaitingChosenIdle) {
  Rig r;
  r.mode(13, 10);
  r.iteration();
  ASSERT_TRUE(r.combined.special().waiting);
  EXPECT_EQ(r.courses.select_state.load(), 0);
  r.courses.select_display = 0x1234;
  r.iteration();
  EXPECT_EQ(r.courses.select_state.load(), 1);
  EXPECT_EQ(r.courses.select_display.load(), 0u);  // cleared as the wait starts
  // Held at the select: the controller keeps the wheel centred, no pedals, START released.
  r.board.inputs[0] = 0x00;
  r.board.inputs[5] = 0x20;
  r.board.inputs[6] = 0xFF;
  r.board.inputs[7] = 0xFF;
  r.combined.before_frame(r.board, 0);
  EXPECT_EQ(r.board.inputs[0] & 0x10, 0x10);
  EXPECT_EQ(r.board.inputs[5], 0x80);
  EXPECT_EQ(r.board.inputs[6], 0);
  EXPECT_EQ(r.board.inputs[7], 0);
  EXPECT_TRUE(r.builds.empty());

  r.courses.chosen_course = 3;
  r.courses.chosen_mirror = true;
  r.courses.select_state = 2;
  r.courses.select_frames_left = 100;
  EXPECT_FALSE(r.combined.course_select_wait(r.board, false));
  EXPECT_EQ(r.courses.select_state.load(), 0);
  EXPECT_EQ(r.courses.select_frames_left.load(), -1);
  const m3::Special& s = r.combined.special();
  EXPECT_EQ(s.course_wanted, 3);
  EXPECT_TRUE(s.mirrored);
  EXPECT_TRUE(s.go);
  EXPECT_TRUE(s.chosen);
  EXPECT_FALSE(s.waiting);
  EXPECT_EQ(s.special_car_kind, -1);
  r.combined.before_frame(r.board, 0);
  r.combined.after_frame(r.board);
  EXPECT_EQ(r.builds, std::vector<int>{3});
  EXPECT_EQ(r.combined.active_course(), 3);
  EXPECT_EQ(r.wanted_packs, std::vector<int>{3});
  EXPECT_TRUE(r.courses.auto_start_running.load());
  // The wait is over: the next iteration neither holds nor restarts it.
  EXPECT_FALSE(r.combined.course_select_wait(r.board, false));
  EXPECT_EQ(r.courses.select_state.load(), 0);
}

TEST(AppCombined, TheCountdownIsHeldAtTwentyFourOnlyWhileItCounts) {
  Rig r;
  r.mode(13, 10, 600);
  r.iteration();
  ASSERT_TRUE(r.combined.special().waiting);
  // Counting down from above 570 does not latch; from 570 on it does.
  std::vector<int> left;
  bool held = false;
  for (uint32_t t = 575; t >= 20 && !held; --t) {
    r.put32(kCounter, t);
    held = r.iteration();
    left.push_back(r.courses.select_frames_left.load());
    if (t == 571) { EXPECT_FALSE(r.combined.counting()); }
  }
  EXPECT_TRUE(held);
  EXPECT_EQ(m3::game_counter(r.board), 24u);  // the first counter value held
  EXPECT_EQ(left[4], -1);   // t = 571: falling, but above 570
  EXPECT_EQ(left[5], 546);  // t = 570 latches: 570 - 24
  EXPECT_EQ(left.back(), 0);
  // Held frames keep the counter where it stands; the hold lasts while the player chooses.
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(r.iteration());
  r.courses.chosen_course = 1;
  r.courses.select_state = 2;
  EXPECT_FALSE(r.iteration());
  EXPECT_FALSE(r.combined.counting());
}

TEST(AppCombined, ACountdownThatNeverCountsIsNotHeld) {
  Rig r;
  r.mode(13, 10, 20);
  r.iteration();
  ASSERT_TRUE(r.combined.special().waiting);
  for (uint32_t t : {20u, 20u, 18u, 16u, 20u, 10u, 10u, 3u}) {
    r.put32(kCounter, t);
    EXPECT_FALSE(r.iteration()) << t;
    EXPECT_EQ(r.courses.select_frames_left.load(), -1) << t;
  }
  EXPECT_EQ(r.courses.select_state.load(), 1);
}

TEST(AppCombined, AForcedCourseIsAnsweredAtOnceWithoutTheCourseScreen) {
  Rig r;
  r.courses.forced_course = 2;
  r.courses.forced_mirror = true;
  r.courses.scud_courses_on = false;
  r.mode(13, 10, 30);
  testing::internal::CaptureStdout();
  r.iteration();  // waits, and the forced course answers in the same frame
  const m3::Special& s = r.combined.special();
  EXPECT_FALSE(s.waiting);
  EXPECT_TRUE(s.go);
  EXPECT_EQ(s.course_wanted, 2);
  EXPECT_TRUE(s.mirrored);
  EXPECT_TRUE(r.combined.forced_auto_start());
  r.iteration();
  EXPECT_EQ(r.combined.active_course(), 2);
  for (uint32_t t = 29; t > 0; --t) {
    r.put32(kCounter, t);
    EXPECT_FALSE(r.iteration());
  }
  EXPECT_EQ(r.courses.select_state.load(), 0);  // the course screen never opens
  r.mode(11, 0);
  r.iteration();  // back before the select: the graft comes out
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "course: Scud Race's 2\ncourse: Daytona's BEGINNER\n");
  // No course select records: nothing hidden.
  PictureRecord rec;
  r.combined.fill_record(rec, r.board);
  EXPECT_EQ(rec.hidden_layers, 0);
  EXPECT_EQ(rec.box[0], -1);
}

TEST(AppCombined, WithoutTheModeOrInLinkPlayNothingWaits) {
  struct Case {
    const char* set;
    bool on;
    int link;
  };
  for (const Case& c : {Case{"dayto2pe", false, 0}, Case{"dayto2pe", true, 2}, Case{"daytona2", true, 0}}) {
    Rig r;
    r.board.set_name = c.set;
    r.courses.scud_courses_on = c.on;
    r.mode(13, 10);
    r.combined.before_frame(r.board, c.link);
    r.combined.after_frame(r.board);
    EXPECT_FALSE(r.combined.special().waiting) << c.set << " " << c.on << " " << c.link;
    EXPECT_FALSE(r.combined.course_select_wait(r.board, false));
    EXPECT_EQ(r.courses.select_state.load(), 0);
  }
}

TEST(AppCombined, ViewLatch) {
  struct Step {
    int mode, step;
    uint8_t input2, cursor;
    uint8_t latched, now;
  };
  // A view button (input byte 2's low bits not all 1) at the beginner course (cursor 1).
  const Step steps[] = {
      {13, 10, 0x0F, 1, 0, 0}, {13, 10, 0x0E, 0, 0, 0}, {13, 10, 0x0E, 1, 1, 1}, {13, 11, 0x0E, 1, 1, 0},
      {14, 0, 0x0F, 1, 1, 0},  {12, 0, 0x0E, 1, 1, 0},  {11, 0, 0x0E, 1, 0, 0},  {13, 10, 0x07, 1, 1, 1},
      {17, 3, 0x07, 1, 1, 0},  {2, 0, 0x07, 1, 0, 0},
  };
  for (const char* set : {"dayto2pe", "daytona2"}) {
    Rig r;
    r.board.set_name = set;
    r.courses.scud_courses_on = false;
    for (const Step& s : steps) {
      r.mode(s.mode, s.step);
      r.board.inputs[2] = s.input2;
      r.board.ram[kCursor] = s.cursor;
      r.combined.after_frame(r.board);
      EXPECT_EQ(r.courses.view_latch[0].load(), s.latched) << set << " mode " << s.mode << " step " << s.step;
      EXPECT_EQ(r.courses.view_latch[1].load(), s.now) << set << " mode " << s.mode << " step " << s.step;
    }
  }
  Rig other;
  other.board.set_name = "scudplus";
  other.mode(13, 10);
  other.board.inputs[2] = 0x0E;
  other.board.ram[kCursor] = 1;
  other.combined.after_frame(other.board);
  EXPECT_EQ(other.courses.view_latch[0].load(), 0);
}

TEST(AppCombined, PackChoiceCourseDomeOrNone) {
  m3::DomePack dome;
  {
    // The dome on Daytona's beginner course: the setting, turned over by the view latch.
    struct Case {
      bool ready;
      int beginner;
      uint8_t latched, now;
      bool dome;
      uint8_t blue;
    };
    for (const Case& c : {Case{true, 1, 0, 0, true, 0}, Case{true, 1, 1, 1, false, 1}, Case{true, 0, 1, 0, true, 0},
                          Case{true, 0, 0, 1, false, 1}, Case{false, 1, 0, 1, false, 0}}) {
      Rig r;
      r.courses.beginner = c.beginner;
      r.courses.view_latch[0] = c.latched;
      r.courses.view_latch[1] = c.now;
      m3::Scene s = r.scene(c.ready, &dome);
      EXPECT_EQ(s.pack, c.dome ? &dome : nullptr) << c.ready << c.beginner << int(c.latched);
      EXPECT_FALSE(s.pack_ref);
      EXPECT_EQ(s.dome_blue, c.blue);
    }
  }
  Rig scud;
  scud.board.set_name = "scudplus";
  scud.courses.beginner = 1;
  EXPECT_EQ(scud.scene(true, &dome).pack, nullptr);
  Rig r;
  r.courses.beginner = 1;
  r.install(1);
  // The course's pack not loaded yet: no pack at all, not the dome.
  EXPECT_EQ(r.scene(true, &dome).pack, nullptr);
  r.pack = std::make_shared<m3::DomePack>();
  r.pack_course = 1;
  m3::Scene s = r.scene(true, &dome);
  EXPECT_EQ(s.pack, r.pack.get());
  EXPECT_EQ(s.pack_ref, r.pack);
}

TEST(AppCombined, HiddenRangesWhileTheProgramsSelectShows) {
  const std::vector<std::pair<uint32_t, uint32_t>> select = {{0x30200, 0x30310}, {0x7A200, 0x7A210}};
  auto ranges = [](const m3::Scene& s) {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (const m3::NodeRange& n : s.hidden) v.push_back({n.first, n.end});
    return v;
  };
  Rig r;
  r.mode(13, 10);
  EXPECT_TRUE(r.scene().hidden.empty());
  r.iteration();  // waiting
  EXPECT_EQ(ranges(r.scene()), select);
  r.install(0);  // chosen: the automatic start
  EXPECT_EQ(ranges(r.scene()), select);
  r.mode(14, 0);
  r.iteration();  // the select is left: chosen clears
  EXPECT_TRUE(r.scene().hidden.empty());

  Rig forced;
  forced.courses.forced_course = 0;
  forced.mode(13, 10);
  forced.iteration();
  EXPECT_TRUE(forced.combined.special().chosen);
  EXPECT_TRUE(forced.scene().hidden.empty());
}

TEST(AppCombined, CourseFourBowlingModelsAndPinsNodeOnlyWithAPack) {
  Rig r;
  r.install(4);
  r.mode(14, 0);
  r.iteration();
  m3::Scene bare = r.scene();
  EXPECT_EQ(bare.pack, nullptr);
  EXPECT_EQ(bare.left_out_node, 0u);
  EXPECT_TRUE(bare.objects.empty());
  EXPECT_TRUE(bare.toys.empty());
  r.pack = std::make_shared<m3::DomePack>();
  r.pack_course = 4;
  m3::Scene s = r.scene();
  EXPECT_EQ(s.left_out_node, 0x4A518u);
  EXPECT_EQ(s.objects.size(), 10u);  // the racked pins
  EXPECT_EQ(s.toys.size(), 40u);
  EXPECT_EQ(s.toy_lifts.size(), 80u);
  // Another course with its pack: neither.
  Rig other;
  other.install(2);
  other.pack = std::make_shared<m3::DomePack>();
  other.pack_course = 2;
  m3::Scene o = other.scene();
  EXPECT_EQ(o.left_out_node, 0u);
  EXPECT_TRUE(o.objects.empty());
  EXPECT_TRUE(o.toys.empty());
}

TEST(AppCombined, BowlingResetOnlyWhenCourseFourIsEntered) {
  Rig r;
  r.install(1);
  r.combined.bowling().balls = {7};
  r.combined.special().course_wanted = 4;  // another course chosen at the select
  r.combined.special().go = true;
  r.iteration();
  ASSERT_EQ(r.combined.active_course(), 4);
  EXPECT_TRUE(r.combined.bowling().balls.empty());
  r.combined.bowling().balls = {7};
  r.iteration();  // course 4 goes on: the game is kept
  EXPECT_EQ(r.combined.bowling().balls, std::vector<int32_t>{7});
  PictureRecord rec;
  r.combined.fill_record(rec, r.board);
  EXPECT_EQ(rec.bowling.score, 7);
  EXPECT_EQ(rec.bowling.frame, 1);
}

TEST(AppCombined, CoursePictureInSheetZero) {
  Rig r;
  std::vector<uint16_t> sheet0(2048 * 1024, 0x7777);
  r.board.real3d.sheets[0].assign(2048 * 1024, 0x1234);
  std::mutex texture_mutex;
  std::atomic<uint64_t> changes{0};
  // Course 2's crop: red from the column, green from the row, blue 0xF8, alpha ignored.
  std::vector<uint8_t>& crop = r.courses.course_crops[2];
  crop.resize(128 * 128 * 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      uint8_t* p = &crop[4 * size_t(y * 128 + x)];
      p[0] = uint8_t(2 * x);
      p[1] = uint8_t(2 * y);
      p[2] = 0xFF;
      p[3] = 0x00;
    }
  auto texel = [&](int row, int column) { return sheet0[size_t(row) * 2048 + size_t(column)]; };
  auto expected = [](int x, int y) { return uint16_t((2 * x >> 3) << 10 | (2 * y >> 3) << 5 | 0x1F); };

  r.combined.draw_course_picture(r.board, false, texture_mutex, sheet0, changes);
  EXPECT_EQ(changes.load(), 0u);  // no key, nothing drawn before: nothing to do
  r.install(2);
  r.combined.draw_course_picture(r.board, false, texture_mutex, sheet0, changes);
  EXPECT_EQ(changes.load(), 1u);
  EXPECT_EQ(r.combined.drawn_key(), 4);
  for (int y : {0, 5, 127})
    for (int x : {0, 9, 127}) EXPECT_EQ(texel(256 + y, 1664 + x), expected(x, y)) << x << "," << y;
  EXPECT_EQ(texel(255, 1664), 0x7777);
  EXPECT_EQ(texel(256, 1663), 0x7777);
  EXPECT_EQ(texel(384, 1664), 0x7777);
  EXPECT_EQ(texel(256, 1792), 0x7777);
  // The same key again: nothing.
  r.combined.draw_course_picture(r.board, false, texture_mutex, sheet0, changes);
  EXPECT_EQ(changes.load(), 1u);
  // A sheet copy overwrote the block: drawn again at once.
  std::fill(sheet0.begin(), sheet0.end(), uint16_t(0x7777));
  r.combined.draw_course_picture(r.board, true, texture_mutex, sheet0, changes);
  EXPECT_EQ(changes.load(), 2u);
  EXPECT_EQ(texel(300, 1700), expected(36, 44));

  // Mirrored: left and right change places.
  Rig m;
  m.courses.course_crops[2] = crop;
  m.board.real3d.sheets[0].assign(2048 * 1024, 0x1234);
  m.install(2, true);
  m.combined.draw_course_picture(m.board, false, texture_mutex, sheet0, changes);
  EXPECT_EQ(m.combined.drawn_key(), 5);
  for (int x : {0, 9, 127}) EXPECT_EQ(texel(256 + 3, 1664 + x), expected(127 - x, 3)) << x;

  // The choice over (chosen clears once the select is left): the live sheet's block comes back.
  m.mode(14, 0);
  m.iteration();
  ASSERT_FALSE(m.combined.special().chosen);
  m.combined.draw_course_picture(m.board, false, texture_mutex, sheet0, changes);
  EXPECT_EQ(m.combined.drawn_key(), -1);
  EXPECT_EQ(texel(256, 1664), 0x1234);
  EXPECT_EQ(texel(383, 1791), 0x1234);
  EXPECT_EQ(texel(255, 1664), 0x7777);
  EXPECT_EQ(texel(256, 1792), 0x7777);
}

TEST(AppCombined, SelectDisplayFromTileRamAndScroll) {
  Rig r;
  r.mode(13, 10);
  r.iteration();  // waiting: the record reads the select's display
  PictureRecord rec;
  struct Case {
    uint32_t offset;
    uint16_t value;
    uint32_t bits;
  };
  // Blank cells (value & 0xFFDF == 0, or 0x2000) show nothing; the three areas' ends.
  for (const Case& c : {Case{0x4480, 0x0020, 0}, Case{0x4480, 0x2000, 0}, Case{0x4480, 0x2041, 1},
                        Case{0x487E, 0x0001, 1}, Case{0x4880, 0x0001, 0}, Case{0x6800, 0x0100, 2},
                        Case{0x707E, 0x8000, 2}, Case{0x7080, 0x8000, 0}, Case{0x5400, 0x0040, 4},
                        Case{0x57FE, 0x0040, 4}, Case{0x53FE, 0x0040, 0}}) {
    std::fill(r.board.tile_ram.begin(), r.board.tile_ram.end(), 0);
    r.cell(c.offset, c.value);
    r.combined.fill_record(rec, r.board);
    EXPECT_EQ(r.courses.select_display.load() & 7, c.bits) << std::hex << c.offset << " " << c.value;
  }
  EXPECT_EQ(rec.hidden_layers, 12);
  const int32_t box[5] = {0, 64, 112, 328, 128};
  EXPECT_TRUE(std::equal(box, box + 5, rec.box));

  // Scroll register A (layer 2): x 5, y -1; B (layer 3): x 200. As the layers read them.
  const uint32_t a = 5u | 0x1FFu << 16, b = 200u;
  r.board.tile_scroll[1] = uint64_t(__builtin_bswap32(a)) << 32 | __builtin_bswap32(b);
  ASSERT_EQ(m3::tile_scroll_word(r.board.tile_scroll, 2), a);
  std::fill(r.board.tile_ram.begin(), r.board.tile_ram.end(), 0);
  r.combined.fill_record(rec, r.board);
  EXPECT_EQ(r.courses.select_display.load(), 0x80u << 8 | 0xFBu << 16 | 0x01u << 24);
  // -200 (0x138 as 9 bits) negates to at most 127; 128 stays 0x80 ... as -128.
  r.board.tile_scroll[1] = uint64_t(__builtin_bswap32(0x138u | 128u << 16)) << 32 | __builtin_bswap32(129u);
  r.combined.fill_record(rec, r.board);
  EXPECT_EQ(r.courses.select_display.load(), 0x80u << 8 | 0x7Fu << 16 | 0x80u << 24);
}

TEST(AppCombined, CourseKeyOverTheGamesCourseDisplay) {
  Rig r;
  r.install(3, true);
  r.combined.special().chosen = false;  // the automatic start is over, still at the select
  r.mode(13, 11);
  PictureRecord rec;
  r.combined.fill_record(rec, r.board);
  EXPECT_EQ(rec.course_key, -1);  // the game's course display is blank
  r.cell(0x215E + 4 * 0x80 + 4 * 2, 0x0033);
  r.combined.fill_record(rec, r.board);
  EXPECT_EQ(rec.course_key, 7);
  r.cell(0x215E + 4 * 0x80 + 4 * 2, 0);
  r.cell(0x215E + 5 * 2, 0x0033);  // one column past the 5 x 5 block
  r.combined.fill_record(rec, r.board);
  EXPECT_EQ(rec.course_key, -1);
  r.cell(0x215E, 0x0033);
  r.board.ram[kGameMode] = 14;
  r.combined.fill_record(rec, r.board);
  EXPECT_EQ(rec.course_key, -1);
  r.board.ram[kGameMode] = 13;
  r.combined.special().chosen = true;
  r.combined.fill_record(rec, r.board);
  EXPECT_EQ(rec.course_key, -1);
}

TEST(AppCombined, ResultCardAndMirroredRecord) {
  Rig r;
  r.install(4, true);
  m3::Special& s = r.combined.special();
  s.special_car_kind = 2;
  s.hits = {3, 1, 99};
  r.courses.card_picture = std::make_shared<const std::vector<uint8_t>>(16, 1);
  struct Case {
    int mode, step;
    uint8_t card, mirrored;
  };
  for (const Case& c : {Case{14, 0, 0, 1}, Case{15, 5, 0, 1}, Case{15, 6, 1, 1}, Case{16, 0, 1, 1},
                        Case{17, 0, 1, 1}, Case{18, 0, 0, 0}}) {
    r.mode(c.mode, c.step);
    PictureRecord rec;
    r.combined.fill_record(rec, r.board);
    EXPECT_EQ(rec.card_shown, c.card) << c.mode << "/" << c.step;
    EXPECT_EQ(rec.mirrored, c.mirrored) << c.mode;
    EXPECT_EQ(rec.bowling.mirrored, c.mirrored != 0) << c.mode;
    if (c.card) {
      EXPECT_EQ(rec.card_bytes[0], 3);
      EXPECT_EQ(rec.card_bytes[2], 99);
      EXPECT_EQ(rec.card_picture, r.courses.card_picture);
    } else {
      EXPECT_FALSE(rec.card_picture);
    }
  }
  s.special_car_kind = 1;
  r.mode(16, 0);
  PictureRecord rec;
  r.combined.fill_record(rec, r.board);
  EXPECT_EQ(rec.card_shown, 0);
  // Off course 4: the bowling fields are zero with frame 1.
  Rig o;
  o.install(1, true);
  o.mode(15, 0);
  PictureRecord orec;
  orec.bowling.active = true;
  orec.bowling.score = 5;
  o.combined.fill_record(orec, o.board);
  EXPECT_FALSE(orec.bowling.active);
  EXPECT_EQ(orec.bowling.score, 0);
  EXPECT_EQ(orec.bowling.frame, 1);
  EXPECT_FALSE(orec.bowling.mirrored);
  EXPECT_EQ(orec.mirrored, 1);
}

TEST(AppCombined, SceneFieldsOfARace) {
  Rig r;
  r.install(4, true);
  r.combined.special().special_car_kind = 3;
  r.mode(14, 0);
  r.board.step = 0x21;
  m3::Scene s = r.scene();
  EXPECT_EQ(s.mirrored, 1);
  EXPECT_EQ(s.player_toy_kind, 3);
  EXPECT_EQ(s.player_path.size(), 1u);
  EXPECT_EQ(s.past_race, 0);
  EXPECT_EQ(s.graft, 0);
  r.combined.special().boost_frames = 5;
  EXPECT_EQ(r.scene().graft, 1);
  r.mode(18, 0);
  s = r.scene();
  EXPECT_EQ(s.past_race, 1);
  EXPECT_EQ(s.mirrored, 0);
  r.board.step = 0x15;
  EXPECT_TRUE(r.scene().player_path.empty());
  // At Daytona's car choice on course 4 the scene is told (step 12, phase 3).
  r.mode(13, 12);
  r.board.ram[kSelectPhase] = 3;
  EXPECT_EQ(r.scene().select_blue, 1);
}

TEST(AppCombined, ChannelsSwapOnlyWhileAMirroredRaceRuns) {
  Rig r;
  r.install(1, true);
  auto swapped = [&](int mode) {
    r.mode(mode, 0);
    r.board.audio = {1, 2, 3, 4, 5, 6};
    r.combined.swap_channels_if_mirrored(r.board);
    return r.board.audio == std::vector<int16_t>{2, 1, 4, 3, 6, 5};
  };
  EXPECT_TRUE(swapped(14));
  EXPECT_TRUE(swapped(17));
  EXPECT_FALSE(swapped(13));
  EXPECT_FALSE(swapped(18));
  Rig plain;
  plain.install(1, false);
  plain.mode(15, 0);
  plain.board.audio = {1, 2, 3, 4};
  plain.combined.swap_channels_if_mirrored(plain.board);
  EXPECT_EQ(plain.board.audio, (std::vector<int16_t>{1, 2, 3, 4}));
}

TEST(AppCombined, TheCourseCallbackReportsAMissingScudRom) {
  CourseSelectShared courses;
  CombinedMode c(courses, nullptr, nullptr, "/nonexistent");
  m3::Model3 board;
  m3::scud_graft::Graft g;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(c.course_builder(board, 1, g));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Scud course 1: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_TRUE(c.scud_rom().empty());
}

// What stands at scudplus/crom.bin instead of the ROM: a FIFO (no writer) would hold the game
// thread for ever; each is refused at once and named, and nothing is kept of it.
TEST(AppCombined, TheCourseCallbackRefusesAScudRomThatIsNoFile) {
  test_support::HangGuard guard(60);  // a read that waits ends the test instead of hanging it
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* reason;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "not a regular file"},
      {"one byte too large",
       [](const std::string& p) {
         test_support::write_text(p, "");
         std::filesystem::resize_file(p, m3::Model3::kCromSize + 1);
       },
       "the wrong size"},
  };
  for (const Case& k : cases) {
    test_support::TempDir d;
    std::filesystem::create_directories(d / "scudplus");
    const std::string rom = d / "scudplus/crom.bin";
    k.make(rom);
    CourseSelectShared courses;
    CombinedMode c(courses, nullptr, nullptr, d.path);
    m3::Model3 board;
    m3::scud_graft::Graft g;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.course_builder(board, 1, g)) << k.name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Scud course 1: " + rom + " is " + k.reason + "\n", 0), 0u) << k.name << ": " << err;
    EXPECT_TRUE(c.scud_rom().empty()) << k.name;
  }
}

TEST(AppCombined, BowlingOverlayOnlyWhenTheRecordAsksForIt) {
  PictureRecord r;
  std::vector<uint32_t> buffer(7, 0xDEADBEEF);
  EXPECT_EQ(bowling_overlay_picture(r, 496, buffer), nullptr);
  r.bowling.board_shown = true;  // a lap board without its picture
  EXPECT_EQ(bowling_overlay_picture(r, 496, buffer), nullptr);
  r.bowling.board_shown = false;
  r.bowling.active = true;
  r.bowling.standing_mask = 0x3FF;
  for (int width : {496, 662}) {
    const uint32_t* p = bowling_overlay_picture(r, width, buffer);
    ASSERT_EQ(p, buffer.data());
    ASSERT_EQ(buffer.size(), size_t(width) * 384);
    std::vector<uint32_t> expected(size_t(width) * 384, 0);
    m3::draw_bowling_overlay(r.bowling, expected.data(), width);
    EXPECT_EQ(buffer, expected);
    EXPECT_TRUE(std::any_of(buffer.begin(), buffer.end(), [](uint32_t v) { return v != 0; }));
  }
}

TEST(AppCombined, TheWaitWatchesTheSelectsTuneOnlyWhenItCanCarryOver) {
  Rig r;
  r.mode(13, 10);
  r.iteration();
  ASSERT_TRUE(r.combined.special().waiting);
  r.board.dsb2.playing = true;
  r.board.dsb2.play_start = 0xB1427A;
  r.combined.course_select_wait(r.board, false);
  EXPECT_EQ(r.board.dsb2.mute_start[1], 0u);
  EXPECT_FALSE(r.board.dsb2.muted);
  r.combined.course_select_wait(r.board, true);
  EXPECT_EQ(r.board.dsb2.mute_start[1], 0xB1427Au);
  EXPECT_TRUE(r.board.dsb2.muted);
  // Another stream playing: watched, but not muted.
  r.board.dsb2.mute_start[1] = 0;
  r.board.dsb2.play_start = 0x123456;
  r.combined.course_select_wait(r.board, true);
  EXPECT_FALSE(r.board.dsb2.muted);
}

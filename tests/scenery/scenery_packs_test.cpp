// The course pack manager: maker counts, making a missing course then loading it, a current
// file that fails to load, five present files, and destruction in the middle of a recording.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "scenery/core/dome_pack.h"
#include "scenery/scenery_packs.h"
#include "support/temp_dir.h"
#include "synthetic_set/synthetic_set.h"

namespace {

// Runs the course pack manager on a synthetic data folder, with recordings cut short enough for a
// test. The manager works on its own thread, so the tests call want or make_missing and then poll
// its state, progress and loaded pack, sleeping 20 ms between looks. What it leaves on disk is
// checked as well, since a pack file's presence and header decide whether a course needs making.
void nap() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// A current-looking pack file: the magic and the version, and nothing else.
void write_header_only(const std::string& path) {
  // The version is 21 as four bytes, lowest first. It has to follow the pack format's version, or
  // these files stop counting as current and the tests using them check something else.
  const uint8_t head[8] = {'D', 'O', 'M', 'E', 21, 0, 0, 0};
  ASSERT_TRUE(test_support::write_bytes(path, head, sizeof head));
}

// The working folder belongs to the whole process, so tests using this fixture can't share a
// process in parallel. The old folder is noted at construction, before SetUp moves away from it.
class Packs : public testing::Test {
 protected:
  test_support::TempDir scratch;
  std::string folder = scratch / "scudplus";
  std::string old_dir = std::filesystem::current_path();

  // Pack paths are relative to the working folder: the scratch folder here.
  void SetUp() override {
    std::string e;
    ASSERT_TRUE(synth::write_data_folder(folder, synth::step15(), e)) << e;
    std::filesystem::current_path(scratch.path);
    std::filesystem::create_directories("cache/scudplus");
  }
  // Runs before the members are destroyed, so the process has left the scratch folder by the time
  // that is cleaned up.
  void TearDown() override { std::filesystem::current_path(old_dir); }

  // A short recording of everything the synthetic program draws (frames long).
  static std::function<m3::ScenerySource(int)> short_source(uint32_t frames) {
    // Captures frames by value because the returned function outlives this call.
    return [frames](int course) {
      m3::ScenerySource s;
      s.name = "course " + std::to_string(course);
      s.step = 0x15;
      s.sections = {{0, 0x1000000}};
      s.last_frame = frames;
      // With the minimums at 0, a recording of a few frames isn't turned down for having too
      // little in it.
      s.min_samples = 0;
      s.min_sections = 0;
      return s;
    };
  }
};

}  // namespace

// A set env value overrides threads and memory and is held to 1 to 4: "9" gives 4, "x" gives 1,
// and "3" stands even with one thread and 1 GB. Without it the cases reach at most 3, and little
// memory lowers the count: 32 threads with 4 GB give 1. Memory 0 sets no limit, so 16 threads
// still give 3.
TEST(PackMakers, CountsFromThreadsAndMemory) {
  constexpr uint64_t GB = uint64_t(1) << 30;
  struct Case {
    const char* env;
    unsigned threads;
    uint64_t memory;
    int makers;
  } cases[] = {
      {nullptr, 8, 16 * GB, 2},  {nullptr, 32, 4 * GB, 1}, {nullptr, 16, 0, 3},  {nullptr, 8, 0, 2},
      {nullptr, 2, 0, 1},        {nullptr, 64, 64 * GB, 3}, {nullptr, 64, 9 * GB, 2},
      {"9", 8, 16 * GB, 4},      {"0", 8, 16 * GB, 1},      {"-3", 8, 0, 1},      {"x", 8, 0, 1},
      {"3", 1, GB, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m3::maker_count_for(c.env, c.threads, c.memory), c.makers)
        << (c.env ? c.env : "-") << " " << c.threads << " " << (c.memory >> 30);
}

TEST_F(Packs, WantingOutsideTheCoursesDoesNothing) {
  m3::SceneryPacks packs(folder, short_source(10));
  packs.want(5);
  packs.want(-1);
  EXPECT_FALSE(packs.started());
  EXPECT_EQ(packs.wanted_course(), -1);
}

TEST_F(Packs, AMissingCourseIsMadeThenLoaded) {
  // Capture starts before the manager exists and is read after the inner block has destroyed it,
  // so lines printed late by its thread are included.
  testing::internal::CaptureStdout();
  {
    m3::SceneryPacks packs(folder, short_source(250));
    packs.want(2);
    std::shared_ptr<m3::DomePack> pack;
    while (!(pack = packs.loaded(2)) && packs.state[2] != m3::SceneryPacks::kFailed) nap();
    ASSERT_TRUE(pack);
    EXPECT_EQ(packs.state[2], m3::SceneryPacks::kPresent);
    EXPECT_EQ(packs.progress[2], 1.0f);
    EXPECT_EQ(pack->course_root, 0x41318u);
    EXPECT_EQ(pack->pack_light, 1);
    EXPECT_FALSE(packs.loaded(1));
    EXPECT_TRUE(std::filesystem::exists(m3::scenery_pack_path(2)));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const size_t making = out.find("Scud course 2's scenery: making it (about a minute, once)\n");
  const size_t loaded = out.find("Scud course 2's scenery: loaded\n");
  ASSERT_NE(making, std::string::npos) << out;
  ASSERT_NE(loaded, std::string::npos) << out;
  EXPECT_LT(making, loaded);
}

TEST_F(Packs, ACurrentFileThatFailsToLoadIsRemovedAndFailsForGood) {
  const std::string path = m3::scenery_pack_path(1);
  write_header_only(path);
  m3::SceneryPacks packs(folder, short_source(10));
  packs.want(1);
  while (packs.state[1] != m3::SceneryPacks::kFailed) nap();
  while (packs.wanted_course() != -1) nap();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(packs.loaded(1));
  // Wanting it again makes nothing and loads nothing.
  packs.want(1);
  // The other four courses have no files either, so this call may set them going; the checks below
  // look at course 1 alone.
  packs.make_missing();
  // Something that must not happen has no state to wait for, so the manager gets 200 ms to do it
  // wrongly.
  for (int i = 0; i < 10; ++i) nap();
  EXPECT_EQ(packs.state[1], m3::SceneryPacks::kFailed);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(packs.loaded(1));
}

// The header alone makes a course present; the rest of the file is read only on loading, which
// nothing asks for here.
TEST_F(Packs, FiveCurrentFilesStartNoThread) {
  for (int c = 0; c < 5; ++c) write_header_only(m3::scenery_pack_path(c));
  m3::SceneryPacks packs(folder, short_source(10));
  packs.make_missing();
  EXPECT_FALSE(packs.started());
  EXPECT_FALSE(packs.any_missing());
  for (int c = 0; c < 5; ++c) EXPECT_EQ(packs.state[c], m3::SceneryPacks::kPresent);
  std::filesystem::remove(m3::scenery_pack_path(3));
  // No other call came between, so the answer follows the disk and not what was found at
  // construction.
  EXPECT_TRUE(packs.any_missing());
}

TEST_F(Packs, DestroyingMidRecordingStopsItAndLeavesNoPack) {
  // Ten million frames keep the recording from ending by itself before the reset below.
  auto packs = std::make_unique<m3::SceneryPacks>(folder, short_source(10000000));
  packs->want(0);
  // In the frame loop: past the first progress report.
  while (packs->progress[0] <= 0.0f) nap();
  EXPECT_EQ(packs->state[0], m3::SceneryPacks::kMaking);
  // Must not return until the recording has stopped, because the files are checked straight
  // afterwards.
  packs.reset();
  EXPECT_FALSE(std::filesystem::exists(m3::scenery_pack_path(0)));
  EXPECT_FALSE(std::filesystem::exists(m3::scenery_pack_path(0) + ".tmp"));
}

// Install and remove on a board holding the made-up images: every byte comes back, whatever
// overlaps; the position switches; the Scud race music.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "board/model3.h"
#include "graft/install.h"
#include "graft_fixture.h"

namespace {

using namespace graft_test;
using namespace m3::scud_graft;

// Each test works on its own copy of the made-up Daytona ROM and RAM, so it may overwrite them
// freely. as_made compares both memories whole with the images, which means one byte left
// unrestored anywhere fails it.
struct Board {
  m3::Model3 board;
  Installed rec;
  Board() {
    board.crom = images().daytona;
    board.ram = images().daytona_ram;
  }
  // Writes made through this go into rec's RAM log, which is what lets remove undo them. It points
  // at this Board's own members and must not outlive them.
  RamWriter writer() { return RamWriter{&rec, &board}; }
  bool as_made() const { return board.crom == images().daytona && board.ram == images().daytona_ram; }
};

// A failed build is reported but does not stop the caller, which goes on with whatever g holds.
Graft built(unsigned course) {
  Graft g;
  std::string error;
  EXPECT_TRUE(build(images().daytona, images().scud, course, g, error)) << error;
  return g;
}

std::vector<uint8_t> bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

TEST(GraftInstall, InstallThenRemoveLeavesTheBoardAsItWas) {
  for (unsigned c : {1u, 4u}) {
    SCOPED_TRACE("course " + std::to_string(c));
    Board b;
    const Graft g = built(c);
    ASSERT_TRUE(install(b.board, g, b.rec));
    EXPECT_TRUE(b.rec.installed);
    EXPECT_EQ(b.board.crom, patched(images().daytona, g));
    for (const Patch& p : g.ram_patches)
      EXPECT_EQ(0, std::memcmp(b.board.ram.data() + p.address, p.bytes.data(), p.bytes.size()));
    EXPECT_EQ(0, std::memcmp(b.board.ram.data() + 0xCF970, g.course_extent.data(), 16));
    EXPECT_EQ(0, std::memcmp(b.board.ram.data() + 0xDA1A4, g.ram_pointers.data(), 8));
    // 255 stands for a switch whose order has not been chosen yet; 0 is low first and 1 is high
    // first.
    EXPECT_EQ(b.rec.switch_states, std::vector<uint8_t>(g.switches.size(), 255));
    // The special mode's own writes: repeated, longer, overlapping, and over the graft's own RAM.
    RamWriter w = b.writer();
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, z[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(w.write(0x100000, a, 4));
    // The same four bytes again: what they held before this write is the first write's data, which
    // must not be taken for the board's original.
    EXPECT_TRUE(w.write(0x100000, z, 4));
    EXPECT_TRUE(w.write(0x100000, a, 8));  // longer: its tail is logged too
    EXPECT_TRUE(w.write(0x100006, z, 8));  // overlapping the end
    EXPECT_TRUE(w.write(0x0FFFFC, a, 8));  // overlapping the start
    EXPECT_TRUE(w.write(0xE1888, z, 8));   // over a RAM patch
    // The last four bytes, 0xCF970 to 0xCF973, fall in the box. What they replace is the graft's
    // data and not the board's, so undoing this write alone would not bring the image back.
    EXPECT_TRUE(w.write(0xCF96C, a, 8));   // over the course box
    EXPECT_TRUE(w.write(0xDA1A8, z, 8));   // over the view pointers
    // This range can be compared whole because no later write touches it; the earlier ones are
    // partly overwritten.
    EXPECT_EQ(0, std::memcmp(b.board.ram.data() + 0x0FFFFC, a, 8));
    // If a car stands near a switch this rewrites ROM after the install, and the remove below has
    // to undo that as well.
    update_switches_if_installed(b.board, g, b.rec);
    remove(b.board, b.rec);
    EXPECT_FALSE(b.rec.installed);
    EXPECT_TRUE(b.rec.ram_log.empty());
    EXPECT_TRUE(b.as_made());
  }
}

TEST(GraftInstall, OverlappingPatchesComeBackRight) {
  Board b;
  Graft g;
  g.course = 2;
  // Patches go in by list order and the later one wins. Bytes 100 to 103 become 1 2 3 4, then 102
  // to 105 become 5 6 7 8, then 98 to 100 become 9 9 9, which leaves 9 9 9 2 5 6 7 8 from 98 on.
  // The empty patch writes nothing.
  g.rom_patches = {{100, bytes({1, 2, 3, 4})}, {102, bytes({5, 6, 7, 8})}, {98, bytes({9, 9, 9})}, {100, {}}};
  // RAM patches overlapping each other and both fixed blocks.
  g.ram_patches = {
      {0xCF96E, bytes({1, 1, 1, 1})}, {0xCF970, bytes({2, 2, 2, 2, 2, 2, 2, 2})}, {0xDA1A0, bytes({3, 3, 3, 3, 3, 3})}};
  g.course_extent.fill(0x44);
  g.ram_pointers.fill(0x55);
  ASSERT_TRUE(install(b.board, g, b.rec));
  EXPECT_EQ(std::vector<uint8_t>(b.board.crom.begin() + 98, b.board.crom.begin() + 106),
            bytes({9, 9, 9, 2, 5, 6, 7, 8}));
  // The fixed blocks go in after the RAM patches: 0xCF96F lies just below the course box and keeps
  // its patch's 1, while 0xCF970 was patched twice and still ends as 0x44. The view pointers at
  // 0xDA1A4 win over the 3s in the same way.
  EXPECT_EQ(b.board.ram[0xCF96F], 1);
  EXPECT_EQ(b.board.ram[0xCF970], 0x44);
  EXPECT_EQ(b.board.ram[0xDA1A4], 0x55);
  EXPECT_EQ(b.board.ram[0xDA1A3], 3);
  remove(b.board, b.rec);
  EXPECT_TRUE(b.as_made());
}

TEST(GraftInstall, InstallOverAnInstalledGraftRemovesItFirst) {
  Board b;
  const Graft first = built(1), second = built(3);
  ASSERT_TRUE(install(b.board, first, b.rec));
  const uint8_t v[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  // Logged while the first graft is in, so installing the second has to undo it together with the
  // first one's patches.
  b.writer().write(0x200000, v, 4);
  ASSERT_TRUE(install(b.board, second, b.rec));
  EXPECT_EQ(b.board.crom, patched(images().daytona, second));
  EXPECT_NE(b.board.ram[0x200000], 0xDE);  // the first Graft's writes went with it
  remove_if_installed(b.board, b.rec);
  EXPECT_TRUE(b.as_made());
  remove_if_installed(b.board, b.rec);  // nothing installed: nothing changes
  EXPECT_TRUE(b.as_made());
}

TEST(GraftInstall, RandomSequenceAgainstAShadowCopy) {
  // The fixed seed makes a failing round come back the same on the next run.
  std::mt19937 rng(25);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  Board b;
  // Patches and writes crowd into small windows (and the two fixed blocks) so they overlap.
  auto random_graft = [&] {
    Graft g;
    // Gives -1 to 4, so rounds without a course are covered too.
    g.course = int(pick(6)) - 1;
    for (uint32_t i = 0, n = pick(12); i < n; i++) {
      // Lengths run from 0 to 23, so some patches are empty.
      std::vector<uint8_t> v(pick(24));
      for (auto& x : v) x = uint8_t(rng());
      g.rom_patches.push_back({0x100 + pick(64), v});
      // The starts reach from just before each fixed block to past its end, so a patch may miss
      // the block, cross either edge or lie within it.
      g.ram_patches.push_back({(pick(2) ? 0xCF960 : 0xDA190) + pick(48), v});
    }
    for (auto& x : g.course_extent) x = uint8_t(rng());
    for (auto& x : g.ram_pointers) x = uint8_t(rng());
    return g;
  };
  for (int round = 0; round < 200; round++) {
    const Graft g = random_graft();
    ASSERT_TRUE(install(b.board, g, b.rec));
    // The shadow is taken after the install, so it checks the writer's effect on RAM and that the
    // writer leaves ROM alone. Whether the install itself can be undone shows in the as_made
    // checks.
    std::vector<uint8_t> want_rom = b.board.crom, want_ram = b.board.ram;
    for (int i = 0, n = int(pick(10)); i < n; i++) {
      uint8_t v[16];
      for (auto& x : v) x = uint8_t(rng());
      uint32_t at = (pick(2) ? 0xCF960 : 0xDA190) + pick(48), len = 1 + pick(16);
      ASSERT_TRUE(b.writer().write(at, v, len));
      std::memcpy(want_ram.data() + at, v, len);
    }
    EXPECT_EQ(b.board.ram, want_ram);
    EXPECT_EQ(b.board.crom, want_rom);
    // Half the time the next Graft goes in over this one.
    if (pick(2)) {
      // When the remove is skipped, the next install has to take this graft out itself. A byte it
      // failed to restore would be saved as an original and show up at a later as_made.
      remove(b.board, b.rec);
      ASSERT_TRUE(b.as_made()) << "round " << round;
    }
  }
  // The last round may have left its graft in.
  remove_if_installed(b.board, b.rec);
  EXPECT_TRUE(b.as_made());
}

TEST(GraftInstall, WritesOutsideTheBoardsMemoriesAreRefused) {
  Board b;
  const Graft good = built(1);
  ASSERT_TRUE(install(b.board, good, b.rec));
  // Taken with the good graft in place, since that is the state a refused install has to keep.
  const auto rom = b.board.crom, ram = b.board.ram;
  Graft bad_rom, bad_ram, bad_switch;
  // The first patch is valid and the second ends at 0x800002, past the 0x800000 bytes of ROM. The
  // ranges must therefore be checked before anything is written, or the byte at 0x100 would
  // change.
  bad_rom.rom_patches = {{0x100, bytes({1})}, {0x7FFFFE, bytes({1, 2, 3, 4})}};
  bad_ram.ram_patches = {{0x7FFFFF, bytes({1, 2})}};
  // Both orders are 8 bytes long and would end at 0x800004.
  bad_switch.switches.push_back({0x7FFFFC, 0, 0, 0, bytes({1, 2, 3, 4, 5, 6, 7, 8}), bytes({1, 2, 3, 4, 5, 6, 7, 8})});
  for (const Graft* g : {&bad_rom, &bad_ram, &bad_switch}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(install(b.board, *g, b.rec));
    std::string said = testing::internal::GetCapturedStderr();
    // The message has to start with this prefix, and the next check holds it to a single line.
    EXPECT_EQ(said.rfind("scud graft: ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    // Nothing written; the Graft that was in stays in.
    EXPECT_TRUE(b.rec.installed);
    EXPECT_EQ(b.board.crom, rom);
    EXPECT_EQ(b.board.ram, ram);
  }
  std::vector<uint8_t> image = images().daytona;
  // Applying the patches to a bare image follows the same rule: one bad range and none of them is
  // written.
  EXPECT_FALSE(bad_rom.apply_rom_patches(image.data(), image.size()));
  EXPECT_EQ(image, images().daytona);
  // The writer does not wrap or run off the end of RAM.
  const uint8_t v[4] = {7, 7, 7, 7};
  RamWriter w = b.writer();
  EXPECT_FALSE(w.write(0x7FFFFE, v, 4));
  // In 32 bits this address plus 4 wraps round to 2, so a check that compares just the sum with
  // the size would let it through.
  EXPECT_FALSE(w.write(0xFFFFFFFE, v, 4));
  EXPECT_TRUE(w.write(0x7FFFFC, v, 4));
  // Refused writes leave no entry, and the blocks the install wrote are not in this log either.
  EXPECT_EQ(b.rec.ram_log.size(), 1u);
  remove(b.board, b.rec);
  EXPECT_TRUE(b.as_made());
}

// A nonzero first word marks the slot as holding a car; the position follows as big-endian floats.
void put_car(m3::Model3& board, int slot, float x, float y, float z) {
  uint8_t* p = board.ram.data() + 0x501080 + 0x1000 * slot;
  set_be32(p, 1);
  set_be32(p + 0x1C, float_bits(x));
  set_be32(p + 0x20, float_bits(y));
  set_be32(p + 0x24, float_bits(z));
}

TEST(GraftSwitches, TheNearestCarsHeightChoosesTheOrder) {
  Board b;
  // Clears all 40 slots so that cars in the made-up RAM cannot be nearest.
  for (int s = 0; s < 40; s++) std::memset(b.board.ram.data() + 0x501080 + 0x1000 * s, 0, 0x1000);
  Graft g;
  g.rom_patches = {{0x1000, std::vector<uint8_t>(16, 0xAB)}};  // the switch lies in a patched table
  // The switch stands at x 100, z 200 with a height threshold of 5; 1 1 is the low-first order and
  // 2 2 the high-first one.
  g.switches.push_back({0x1004, 100, 200, 5, bytes({1, 1}), bytes({2, 2})});
  ASSERT_TRUE(install(b.board, g, b.rec));
  auto state = [&] { return b.rec.switch_states[0]; };
  auto at = [&] { return b.board.crom[0x1004]; };

  put_car(b.board, 3, 100 + 48, 20, 200);  // exactly 48 away: not within reach
  update_switches(b.board, g, b.rec);
  EXPECT_EQ(state(), 255);
  EXPECT_EQ(at(), 0xAB);
  put_car(b.board, 3, 110, 8, 200);
  update_switches(b.board, g, b.rec);
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(at(), 2);
  put_car(b.board, 3, 110, 5, 200);  // at the threshold: lowest first
  update_switches(b.board, g, b.rec);
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(at(), 1);
  // The player is 40 away and slot 3 just 10, yet the player's height of 20 gives high first where
  // slot 3's 5 would give low first.
  put_car(b.board, 0, 100, 20, 240);  // the player within reach decides, another car is nearer
  update_switches(b.board, g, b.rec);
  EXPECT_EQ(state(), 1);
  put_car(b.board, 0, 0, 20, 0);    // out of reach: slot 3 again
  // Slot 7's height of 9 would choose high first, so state 0 shows that slot 3 decided.
  put_car(b.board, 7, 90, 9, 200);  // as near as slot 3: the earlier slot wins
  update_switches(b.board, g, b.rec);
  EXPECT_EQ(state(), 0);
  b.board.crom[0x1004] = 0x77;  // the state is kept: no rewrite while the choice stands
  update_switches(b.board, g, b.rec);
  EXPECT_EQ(at(), 0x77);
  // With no car within reach the last choice stands.
  for (int s : {3, 7}) put_car(b.board, s, 900, 50, 900);
  update_switches(b.board, g, b.rec);
  EXPECT_EQ(state(), 0);

  remove(b.board, b.rec);
  // The switch bytes were written by the patch, by the switch and by hand, and must still return
  // to the image's values, not to the patch's 0xAB.
  EXPECT_EQ(b.board.crom, images().daytona);
  // Right at the switch and high above the threshold, this car would turn it if the graft were
  // still in.
  put_car(b.board, 3, 100, 50, 200);
  update_switches_if_installed(b.board, g, b.rec);
  EXPECT_EQ(b.board.crom, images().daytona);
}

TEST(GraftMusic, InstallWatchesTheRaceStreamsAndRemoveLetsThemGo) {
  // Indexed by course: course 0 gets tune 3, course 1 tune 1, and so on.
  const int tunes[5] = {3, 1, 2, 5, 4};
  for (int c = 0; c < 5; c++) {
    SCOPED_TRACE(c);
    Board b;
    // A program that is not empty counts as a loaded music board; its content does not matter
    // here.
    b.board.scud_music.program.assign(0x8000, 0);
    b.board.dsb2.playing = true;
    // Odd and even courses start on different watched streams, so both are seen to mute. The
    // stream already plays when the graft goes in, so install must mute it at once.
    b.board.dsb2.play_start = c % 2 ? 0xB1427A : 0x5177B0;
    Graft g;
    g.course = c;
    ASSERT_TRUE(install(b.board, g, b.rec));
    EXPECT_EQ(b.board.dsb2.mute_start[0], 0x5177B0u);
    EXPECT_EQ(b.board.dsb2.mute_start[1], 0xB1427Au);
    EXPECT_TRUE(b.board.dsb2.muted);
    EXPECT_EQ(b.board.scud_tune, tunes[c]);
    EXPECT_EQ(b.board.scud_tune_playing, 0);
    ASSERT_EQ(b.board.scud_music.timed.size(), 3u);
    EXPECT_EQ(b.board.scud_music.timed[2].byte, 0);
    remove(b.board, b.rec);
    EXPECT_EQ(b.board.scud_tune, 0);
    // Remove clears the watched starts and the tune but leaves the mute as it stands.
    EXPECT_EQ(b.board.dsb2.mute_start[0], 0u);
    EXPECT_EQ(b.board.dsb2.mute_start[1], 0u);
    EXPECT_TRUE(b.board.dsb2.muted);
  }
  // Not playing a watched stream: not muted.
  struct Case {
    bool playing;
    uint32_t start;
  };
  for (Case k : {Case{false, 0xB1427A}, Case{true, 0}, Case{true, 0x123456}}) {
    Board b;
    b.board.scud_music.program.assign(0x8000, 0);
    b.board.dsb2.playing = k.playing;
    b.board.dsb2.play_start = k.start;
    // Set beforehand so that the check below proves install clears it.
    b.board.dsb2.muted = true;
    Graft g;
    g.course = 0;
    ASSERT_TRUE(install(b.board, g, b.rec));
    EXPECT_FALSE(b.board.dsb2.muted);
  }
  // No music program, or no course: no music.
  for (int c : {0, -1}) {
    Board b;
    // Each pass lacks one thing: course 0 has no program, and course -1 has a program but no
    // course.
    if (c < 0) b.board.scud_music.program.assign(0x8000, 0);
    Graft g;
    g.course = c;
    ASSERT_TRUE(install(b.board, g, b.rec));
    EXPECT_EQ(b.board.scud_tune, 0);
    EXPECT_EQ(b.board.dsb2.mute_start[0], 0u);
    EXPECT_TRUE(b.board.scud_music.timed.empty());
  }
}

}  // namespace

// What load makes of a recorded pack: flipbook, crowd and blinking items, the dome's hole
// filling, the merged item list, the track loop, the lap-board instances and the probe grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "support/dome_pack_fixture.h"

namespace {

using dome_test::blank_pack;
using dome_test::see;

// Rows stand on both sides of the limits in find_moving: 8 isolated samples flag a section and 7
// do not, 21 sections of one node do and 20 do not, 16 intervals do and 15 do not. Moving a limit
// breaks the row beside it.
TEST(DomeAnalysis, SightingsMakeFlipbooksCrowdsAndBlinkers) {
  struct Case {
    const char* name;
    uint32_t sections;  // all sharing one node
    uint32_t samples;
    std::vector<uint32_t> at;  // samples at which every section is seen
    bool animated;
  };
  // The end is excluded: range(2, 26, 3) gives 2, 5, ... 23, which is 8 samples, and range(2, 23,
  // 3) stops at 20 with 7.
  const auto range = [](uint32_t first, uint32_t end, uint32_t step = 1) {
    std::vector<uint32_t> v;
    for (uint32_t j = first; j < end; j += step) v.push_back(j);
    return v;
  };
  // Runs of two samples starting every `period` samples from `period` on.
  const auto runs = [](uint32_t period, uint32_t count) {
    std::vector<uint32_t> v;
    // A number of runs gives one interval fewer between their starts: runs(10, 17) starts at 10,
    // 20, ... 170 and has 16. Counting r from 1 keeps sample 0 clear, so each run has an unseen
    // sample before it.
    for (uint32_t r = 1; r <= count; ++r) v.insert(v.end(), {r * period, r * period + 1});
    return v;
  };
  // The crowd rows use one unbroken run, which flags nothing by itself, as the row with 20
  // sections shows; the flag comes from how many sections share the node, and at 12 samples even
  // 21 are not enough. The rows of repeated runs accept periods of 8 and 80 and refuse 7 and 81.
  const std::vector<Case> cases = {
      {"seen at 0..9: drawn 10, runs 0", 1, 40, range(0, 10), false},
      {"seen at 1..10: runs 1", 1, 40, range(1, 11), false},
      {"every other sample for 20", 1, 40, range(1, 20, 2), true},
      {"8 isolated samples", 1, 40, range(2, 26, 3), true},
      {"7 isolated samples", 1, 40, range(2, 23, 3), false},
      {"21 sections of one node at 11 samples", 21, 40, range(5, 16), true},
      {"20 sections of one node at 11 samples", 20, 40, range(5, 16), false},
      {"21 sections of one node at 12 samples", 21, 40, range(5, 17), false},
      {"runs every 10 samples, 16 intervals", 1, 200, runs(10, 17), true},
      {"runs every 10 samples, 15 intervals", 1, 200, runs(10, 16), false},
      {"runs every 8 samples", 1, 200, runs(8, 17), true},
      {"runs every 80 samples", 1, 1500, runs(80, 17), true},
      {"runs every 7 samples", 1, 200, runs(7, 17), false},
      {"runs every 81 samples", 1, 1500, runs(81, 17), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m3::DomePack p;
    blank_pack(p, c.sections, c.samples);
    for (uint32_t i = 0; i < c.sections; ++i) {
      // The crowd rows depend on a shared node, so whatever node blank_pack gave the section is
      // overwritten.
      p.nodes[i] = 0x20000;
      for (uint32_t j : c.at) see(p, i, j);
    }
    p.find_moving();
    ASSERT_EQ(p.animated.size(), c.sections);
    for (uint32_t i = 0; i < c.sections; ++i) EXPECT_EQ(p.animated[i], c.animated) << "section " << i;
  }
}

TEST(DomeAnalysis, RunsOfSectionsSharingANodeBlinkTogether) {
  // Two sections of one node take turns, each with runs every 20 samples: 8 intervals each
  // would not blink, the node's 16 do.
  m3::DomePack p;
  blank_pack(p, 3, 400);
  p.nodes = {0x20000, 0x20000, 0x20010};
  for (uint32_t r = 1; r <= 18; ++r) {
    // Odd r goes to section 1 (10, 30, ... 170) and even r to section 0 (20, 40, ... 180): nine
    // runs each, so eight intervals of 20 samples each.
    const uint32_t s = r % 2;
    see(p, s, 10 * r), see(p, s, 10 * r + 1), see(p, s, 10 * r + 2);
  }
  // Section 2 has a node of its own and is seen at each sample; its 0 shows that the flag stays
  // with the node that earned it.
  for (uint32_t j = 0; j < 400; ++j) see(p, 2, j);
  p.find_moving();
  EXPECT_EQ(p.animated, (std::vector<uint8_t>{1, 1, 0}));
}

TEST(DomeAnalysis, ObjectsMergeIntoTheItemListAfterTheSections) {
  m3::DomePack p;
  blank_pack(p, 2, 40);
  for (uint32_t j = 0; j < 40; ++j) see(p, 0, j);
  // Object 0 seen everywhere and flagged moving; 1 seen everywhere; 2 every other sample.
  std::vector<std::vector<uint32_t>> lists(40);
  for (uint32_t j = 0; j < 40; ++j) {
    lists[j] = {0, 1};
    // Object 2 is listed at the 20 odd samples, never at two neighbours, so its sightings alone
    // must flag it.
    if (j % 2) lists[j].push_back(2);
  }
  dome_test::add_objects(p, {0x5000, 0x5010, 0x5020}, lists, {1, 0, 0});
  // Copied now because find_moving moves these matrices behind the sections' and empties the
  // source.
  const std::vector<float> object_matrices = p.moving_matrices;
  // A value other than -1, so that the last check proves find_moving resets it.
  p.playhead = 7;
  p.find_moving();
  EXPECT_EQ(p.first_moving, 2u);
  EXPECT_EQ(p.nodes,
            (std::vector<uint32_t>{dome_test::kSectionNode, dome_test::kSectionNode + 0x10, 0x5000, 0x5010, 0x5020}));
  EXPECT_EQ(p.animated, (std::vector<uint8_t>{0, 0, 1, 0, 1}));
  // Five items of 12 floats make 60, and the two sections take the first 24.
  ASSERT_EQ(p.matrices.size(), 60u);
  EXPECT_TRUE(std::equal(object_matrices.begin(), object_matrices.end(), p.matrices.begin() + 24));
  EXPECT_TRUE(p.moving_matrices.empty());
  // clear() would keep the storage; a capacity of 0 asks for the memory to be given back too.
  EXPECT_EQ(p.moving_matrices.capacity(), 0u);
  EXPECT_EQ(p.playhead, -1);
}

// Frames of a flipbook: member k of `members` seen at the samples s with s % period == k,
// all within a few units of one another.
void flipbook_group(m3::DomePack& p, uint32_t members, uint32_t period, uint32_t samples) {
  blank_pack(p, members, samples);
  for (uint32_t k = 0; k < members; ++k) {
    // Float 9 of a 12-float matrix is x, so 16 members spread over 7.5 units.
    p.matrices[12 * k + 9] = 0.5f * float(k);
    for (uint32_t s = k; s < samples; s += period) see(p, k, s);
  }
  p.flipbook_fill = 1;
}

void unsee(m3::DomePack& p, uint32_t first, uint32_t last) {
  // Both ends are included. The assignment clears the first mask word of the sample, which covers
  // 64 sections; the groups here have at most 16.
  for (uint32_t s = first; s <= last; ++s) p.visibility[size_t(s) * p.mask_words] = 0;
}

TEST(DomeAnalysis, FlipbookHolesAreFilledFromOnePeriodBefore) {
  struct Case {
    const char* name;
    uint32_t members, period, samples, first, last;  // the hole first..last
    bool fill, filled;
  };
  // With period 4 the hole at 21 can be filled from 17, while the hole at 2 would need sample -2.
  // A hole of 12 samples is the longest filled: 40..51 comes from 24..35, but 40..52 is left as it
  // is, not filled in part.
  const std::vector<Case> cases = {
      {"one missing frame", 4, 4, 40, 21, 21, true, true},
      {"one missing frame, not the dome", 4, 4, 40, 21, 21, false, false},
      {"a hole before one period", 4, 4, 40, 2, 2, true, false},
      {"a hole reaching the last sample", 4, 4, 40, 39, 39, true, false},
      {"a hole of 12", 16, 16, 160, 40, 51, true, true},
      {"a hole of 13", 16, 16, 160, 40, 52, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m3::DomePack p;
    flipbook_group(p, c.members, c.period, c.samples);
    p.flipbook_fill = c.fill;
    const std::vector<uint64_t> whole = p.visibility;
    unsee(p, c.first, c.last);
    const std::vector<uint64_t> holed = p.visibility;
    p.find_moving();
    EXPECT_EQ(p.visibility, c.filled ? whole : holed);
    // A hole costs a member at most one of its 10 sightings, and the 9 left still make a flipbook.
    for (uint32_t k = 0; k < c.members; ++k) EXPECT_EQ(p.animated[k], 1) << "every frame is a flipbook";
  }
}

TEST(DomeAnalysis, FlipbookFillIsSwitchedOff) {
  setenv("M3_NO_FLIPBOOK_FILL", "1", 1);
  m3::DomePack p;
  flipbook_group(p, 4, 4, 40);
  unsee(p, 21, 21);
  const std::vector<uint64_t> holed = p.visibility;
  p.find_moving();
  EXPECT_EQ(p.visibility, holed);
  // This switch stops the filling alone; the frames stay flagged, unlike under M3_NO_FLIPBOOK
  // below.
  EXPECT_EQ(p.animated[0], 1);
}

TEST(DomeAnalysis, NoFlipbookSwitchLeavesFramesStillAndUnfilled) {
  setenv("M3_NO_FLIPBOOK", "1", 1);
  m3::DomePack p;
  flipbook_group(p, 4, 4, 40);
  unsee(p, 21, 21);
  const std::vector<uint64_t> holed = p.visibility;
  p.find_moving();
  EXPECT_EQ(p.visibility, holed);
  EXPECT_EQ(p.animated, std::vector<uint8_t>(4, 0));
}

// Track frames of the given node counts, frame f's nodes at x = centre[f].
void track(m3::DomePack& p, const std::vector<uint32_t>& counts, const std::vector<float>& centre) {
  // One entry more than there are frames: counts {1, 2, 1} give {0, 1, 3, 4}, and frame f owns the
  // nodes from entry f up to, not including, entry f + 1.
  p.track_starts = {0};
  for (size_t f = 0; f < counts.size(); ++f) {
    for (uint32_t k = 0; k < counts[f]; ++k) {
      p.track_nodes.push_back(0x7000 + 0x10 * uint32_t(f));
      p.track_matrices.resize(p.track_matrices.size() + 12);
      // The pointer is taken after the resize, which may move the array.
      dome_test::identity_at(&p.track_matrices[p.track_matrices.size() - 12], centre[f], float(k), 0);
    }
    p.track_starts.push_back(uint32_t(p.track_nodes.size()));
  }
}

TEST(DomeAnalysis, TrackLoopJoinsTheNearestEndsOfEqualSize) {
  struct Case {
    const char* name;
    std::vector<uint32_t> counts;
    std::vector<float> centre;
    uint32_t first, last;
  };
  // A result of 0, 0 means no loop. In the last row frames 1 and 4 are nearest, at 10 and 10.5,
  // but have 1 and 2 nodes. Of the pairs of equal size, 0 and 4 are 10.5 apart and 1 and 5 are 80
  // apart, so 0 and 4 win.
  const std::vector<Case> cases = {
      {"3 frames, ends alike", {1, 2, 1}, {0, 0, 50}, 0, 2},
      {"3 frames, ends of other sizes", {1, 2, 2}, {0, 0, 0}, 0, 0},
      {"2 frames", {1, 1}, {0, 0}, 0, 0},
      {"6 frames, nearest pair", {2, 2, 3, 3, 2, 2}, {0, 10, 20, 30, 11, 40}, 1, 4},
      {"6 frames, sizes decide", {2, 1, 3, 3, 2, 1}, {0, 10, 20, 30, 10.5f, 90}, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m3::DomePack p;
    track(p, c.counts, c.centre);
    // No row expects 9, so an answer of 0, 0 has to be written by find_track_loop.
    p.track_loop_first = p.track_loop_last = 9;
    p.find_track_loop();
    EXPECT_EQ(p.track_loop_first, c.first);
    EXPECT_EQ(p.track_loop_last, c.last);
  }
  // The 3-frame loop plays frames 0 and 1 over and over.
  m3::DomePack p;
  track(p, {1, 2, 1}, {0, 5, 50});
  p.find_track_loop();
  // Frame 2 only marks the join: asking for it gives frame 0 again, and its x of 50 never comes
  // out.
  for (uint64_t f = 0; f < 4; ++f) {
    std::vector<m3::SceneObject> out;
    p.track_objects(f, out);
    ASSERT_EQ(out.size(), f % 2 ? 2u : 1u);
    EXPECT_EQ(out[0].node, 0x7000 + 0x10 * uint32_t(f % 2));
    EXPECT_EQ(out[0].matrix[9], f % 2 ? 5.0f : 0.0f);
  }
}

// The step is decimal 10, not the 0x10 used for nodes elsewhere in these tests.
constexpr uint32_t entry_node(uint32_t e) { return m3::DomePack::kBoardNode + 10 * e; }

// A pack whose objects are the given nodes at the given x (z = 0), each seen at sample 0.
void board_pack(m3::DomePack& p, const std::vector<uint32_t>& nodes, const std::vector<float>& x) {
  blank_pack(p, 2, 4);
  p.nodes[1] = entry_node(16);  // a section is never the board
  std::vector<std::vector<uint32_t>> lists(4);
  for (uint32_t k = 0; k < nodes.size(); ++k) lists[0].push_back(k);
  dome_test::add_objects(p, nodes, lists);
  // The x values have to be set before find_moving, which carries these matrices over to the
  // merged list.
  for (size_t k = 0; k < x.size(); ++k) p.moving_matrices[12 * k + 9] = x[k];
  // One start per item and a closing one, so that find_board has an array to extend along with the
  // nodes.
  p.light_starts.assign(2 + nodes.size() + 1, 0);
  p.find_moving();
  p.find_board();
}

TEST(DomeAnalysis, LapBoardInstances) {
  {
    SCOPED_TRACE("place digit alone: five faces");
    m3::DomePack p;
    board_pack(p, {0x5000, entry_node(17)}, {0, 30});
    // Two sections and two objects take indices 0 to 3, so the added instances begin at 4.
    EXPECT_EQ(p.board_from, 4u);
    ASSERT_EQ(p.nodes.size(), 9u);
    for (uint32_t e = 16; e <= 20; ++e) {
      const int32_t i = p.board_place[e - 16];
      EXPECT_EQ(i, int32_t(4 + e - 16));
      EXPECT_EQ(p.nodes[i], entry_node(e));
      EXPECT_EQ(p.matrices[12 * i + 9], 30.0f);
      EXPECT_EQ(p.animated[i], 1);
    }
    // Instances begin at 4 here, so 0 cannot be one: it stands for a digit that is absent.
    EXPECT_EQ(p.board_tens[0], 0);
    EXPECT_EQ(p.board_ones[0], 0);
    EXPECT_EQ(p.light_starts.size(), p.nodes.size() + 1);
  }
  {
    SCOPED_TRACE("place, tens and ones: the ones digit is the one away from the tens");
    m3::DomePack p;
    // The nodes at 10 and 10.05 count as one place, the tens, which takes the matrix of the first.
    // The node at 12 is the ones digit and entry 18 at 30 the place digit.
    board_pack(p, {entry_node(31), entry_node(24), entry_node(18), entry_node(22)}, {10, 10.05f, 30, 12});
    EXPECT_EQ(p.board_from, 6u);
    // Five place faces, then 11 digit faces for both tens and ones: entry 21 gets 11 and 12, entry
    // 31 gets 31 and 32.
    ASSERT_EQ(p.nodes.size(), 6u + 5 + 22);
    for (uint32_t e = 21; e <= 31; ++e) {
      const int32_t t = p.board_tens[e - 21], o = p.board_ones[e - 21];
      EXPECT_EQ(t, int32_t(6 + 5 + 2 * (e - 21)));  // tens and ones alternate
      EXPECT_EQ(o, t + 1);
      EXPECT_EQ(p.nodes[t], entry_node(e));
      EXPECT_EQ(p.nodes[o], entry_node(e));
      EXPECT_EQ(p.matrices[12 * t + 9], 10.0f);
      EXPECT_EQ(p.matrices[12 * o + 9], 12.0f);
    }
    EXPECT_EQ(p.matrices[12 * p.board_place[0] + 9], 30.0f);
  }
  {
    SCOPED_TRACE("no place digit: no board");
    m3::DomePack p;
    board_pack(p, {entry_node(31), entry_node(22)}, {10, 12});
    EXPECT_EQ(p.board_from, 0u);
    EXPECT_EQ(p.nodes.size(), 4u);
  }
}

TEST(DomeAnalysis, ProbeGridTakesUsableProbesAndSaturatesCells) {
  m3::DomePack p;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Five floats a probe: x first, z third, the sun value fourth. A negative fifth makes a probe
  // unusable, while 0 does not. No single cell width gives both -2 for -17 and 2 for 33 by cutting
  // toward zero, so coordinates are rounded down.
  p.probes = {
      1,     0, 1,      0.5f,  0.5f,   // cell (0, 0)
      -1,    0, 17,     0.5f,  -1.0f,  // unusable
      -17,   0, 33,     0.5f,  0.0f,   // cell (-2, 2)
      1e12f, 0, -1e12f, 0.25f, 1,      // saturated cells
      nan,   0, 5,      0.5f,  0.5f,   // NaN: the fixed cell 0
  };
  p.build_probe_grid();
  // x fills the upper 32 bits and z the lower. The cast of z stops a negative value from spreading
  // its sign over x.
  const auto key = [](int32_t x, int32_t z) { return uint64_t(uint32_t(x)) << 32 | uint32_t(z); };
  // Checked before the lookups below, since operator[] would add an entry for a missing key.
  EXPECT_EQ(p.probe_grid.size(), 3u);
  EXPECT_EQ(p.probe_grid[key(0, 0)], (std::vector<uint32_t>{0, 4}));
  EXPECT_EQ(p.probe_grid[key(-2, 2)], (std::vector<uint32_t>{2}));
  EXPECT_EQ(p.probe_grid[key(INT32_MAX, INT32_MIN)], (std::vector<uint32_t>{3}));

  float sun = 0, sky = 0;
  EXPECT_TRUE(p.probe_light(1e12f, 0, -1e12f, sun, sky));
  EXPECT_EQ(sun, 0.25f);
  // Cell 0 does hold probes, yet a NaN position finds none, and a miss sets both values to 1.
  EXPECT_FALSE(p.probe_light(nan, 0, nan, sun, sky));
  EXPECT_EQ(sun, 1.0f);
  EXPECT_EQ(sky, 1.0f);
}

}  // namespace

// What load makes of a recorded pack: which items are still and which animated, the dome's
// flipbook holes filled, the objects merged into the item list, the lap board's digit
// instances, the track replay's loop and the probe grid.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "plat/env.h"
#include "scenery/core/dome_pack.h"

namespace m3 {

namespace {

bool no_flipbook() {
  // The static local is set at the first call, so a later change of the environment has no effect
  // on this switch or on the three below.
  static const bool v = plat::env_set("M3_NO_FLIPBOOK");
  return v;
}
bool no_blink() {
  static const bool v = plat::env_set("M3_NO_BLINK");
  return v;
}
bool no_flipbook_fill() {
  static const bool v = plat::env_set("M3_NO_FLIPBOOK_FILL");
  return v;
}
bool print_flipbook() {
  static const bool v = plat::env_set("M3_PRINT_FLIPBOOK");
  return v;
}

using IntervalMap = std::unordered_map<uint32_t, std::vector<uint32_t>>;

// Seen in runs averaging under one and a half samples.
bool flipbook(uint32_t drawn, uint32_t runs) { return !no_flipbook() && drawn > 7 && 2 * uint64_t(drawn) < 3 * uint64_t(runs); }

// The value whose running count last exceeded the highest count so far (the most frequent,
// the first to reach that count on a tie), with its count.
template <typename It>
uint32_t most_frequent(It begin, It end, uint32_t& count) {
  // An empty range gives value 0 and count 0. For 3, 5, 5, 3 the result is 5 with count 2: the
  // second 3 only equals the best count, and the test is strict.
  std::unordered_map<uint32_t, uint32_t> counts;
  uint32_t best = 0, value = 0;
  for (It it = begin; it != end; ++it)
    if (++counts[*it] > best) {
      best = counts[*it];
      value = *it;
    }
  count = best;
  return value;
}

// Runs starting at a steady period of 8 to 80 samples. period gets the period found.
bool blinking(const IntervalMap& map, uint32_t node, uint32_t* period = nullptr) {
  if (no_blink()) return false;
  auto it = map.find(node);
  // The intervals are pooled by node, so entries that share a node are judged together, and at
  // least 16 intervals are needed.
  if (it == map.end() || it->second.size() <= 15) return false;
  const std::vector<uint32_t>& list = it->second;
  uint32_t count = 0;
  const uint32_t p = most_frequent(list.begin(), list.end(), count);
  // Written before the range test, so the caller's period can be set even when the answer is
  // false.
  if (period) *period = p;
  if (p < 8 || p > 80) return false;
  // near counts intervals within 2 of the period, within those up to four periods; longer pauses
  // are left out of the ratio. With p = 20, near takes 18 to 22 and within takes up to 80: 16 near
  // out of 26 passes (160 >= 156), out of 27 fails (160 < 162).
  uint64_t near = 0, within = 0;
  for (uint32_t v : list) {
    near += v + 2 >= p && v <= p + 2;
    within += v <= 4 * uint64_t(p);
  }
  return near > 15 && 10 * near >= 6 * within;
}

// Sighting counts of one entry (a section or an object).
struct Sightings {
  uint32_t drawn = 0, runs = 0;
  uint32_t last = 0xFFFFFFFFu;  // the sample after it wraps to 0: a sighting at 0 starts no run
  uint32_t run_start = 0;
  bool has_start = false;

  // Samples must come in rising order, since a run goes on only when j follows last directly. An
  // interval is measured from run start to run start, not across the gap: sightings at 5, 6 and 9
  // give drawn 3, runs 2 and one interval of 4.
  void see(uint32_t j, uint32_t node, IntervalMap& intervals) {
    drawn += 1;
    if (j != last + 1) {
      runs += 1;
      if (has_start) intervals[node].push_back(j - run_start);
      run_start = j;
      has_start = true;
    }
    last = j;
  }
};

bool in_board(uint32_t node, uint32_t first_entry, uint32_t last_entry, uint32_t* entry = nullptr) {
  // Entries lie 10 apart, so a node between two entries is refused. Entry 16, for example, is
  // kBoardNode + 160 = 0x37AA6.
  if (node < DomePack::kBoardNode || (node - DomePack::kBoardNode) % 10) return false;
  const uint32_t e = (node - DomePack::kBoardNode) / 10;
  if (entry) *entry = e;
  return e >= first_entry && e <= last_entry;
}

}  // namespace

// The pack holds what load's rules require (content_fault() empty).
void DomePack::find_moving() {
  // Both counts are taken before the objects are appended to nodes, so n stays the number of
  // sections throughout.
  const size_t n = nodes.size(), m = moving_nodes.size();
  const size_t b = mask_words ? sample_count() : 0;

  std::vector<Sightings> sec(n);
  IntervalMap sec_intervals;
  for (size_t j = 0; j < b; ++j)
    for (uint32_t w = 0; w < mask_words; ++w)
      for (uint64_t bits = visibility[j * mask_words + w]; bits; bits &= bits - 1) {
        const size_t i = 64 * size_t(w) + size_t(std::countr_zero(bits));
        // The last mask word can have bits beyond the last section, which must not index sec.
        if (i < n) sec[i].see(uint32_t(j), nodes[i], sec_intervals);
      }

  struct NodeCount {
    uint32_t sections = 0;
    uint64_t drawn = 0;
  };
  std::unordered_map<uint32_t, NodeCount> per_node;
  for (size_t i = 0; i < n; ++i) {
    NodeCount& c = per_node[nodes[i]];
    c.sections += 1;
    c.drawn += sec[i].drawn;
  }

  animated.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const NodeCount& c = per_node[nodes[i]];
    // More than 20 sections share the node and are drawn in fewer than 12 samples each on average:
    // 30 sections with 300 sightings in all are a crowd (300 < 360), with 360 they are not.
    const bool crowd = c.sections > 20 && c.drawn < 12 * uint64_t(c.sections);
    animated[i] = crowd || flipbook(sec[i].drawn, sec[i].runs) || blinking(sec_intervals, nodes[i]);
  }

  // The filling changes only the visibility bits. The animated marks above and the sighting counts
  // printed below come from the mask as it was before.
  size_t filled = 0;
  if (flipbook_fill && n > 0) {
    // Samples at which each flipbook section is seen, and its group of nearby frames.
    std::vector<std::vector<uint32_t>> seen(n);
    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < n; ++i) {
      if (!flipbook(sec[i].drawn, sec[i].runs)) continue;
      for (size_t j = 0; j < b; ++j)
        if (visibility[j * mask_words + i / 64] >> (i % 64) & 1) seen[i].push_back(uint32_t(j));
      const float* p = &matrices[12 * i + 9];
      bool joined = false;
      for (auto& g : groups) {
        // A section joins the first group whose first member is less than 40 units away (1600 is
        // 40 squared). Later members are not compared, so a group cannot creep along a row of
        // sections.
        const float* q = &matrices[12 * g.front() + 9];
        const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
        if (dx * dx + dy * dy + dz * dz < 1600.0f) {
          g.push_back(i);
          joined = true;
          break;
        }
      }
      if (!joined) groups.push_back({i});
    }

    if (!no_flipbook_fill() && b >= 2)
      for (const auto& g : groups) {
        std::vector<uint8_t> covered(b, 0);
        std::vector<uint32_t> gaps;
        for (size_t i : g) {
          for (uint32_t s : seen[i]) covered[s] = 1;
          // Gaps between successive sightings of the same section; the most frequent one is taken
          // as the group's period.
          for (size_t k = 1; k < seen[i].size(); ++k) gaps.push_back(seen[i][k] - seen[i][k - 1]);
        }
        uint32_t u = 0;
        const uint32_t t = most_frequent(gaps.begin(), gaps.end(), u);
        // The period must be at least 2 samples, be seen at least 8 times, and the group must have
        // at least half as many frames as the period: a period of 8 needs 4 sections.
        if (t < 2 || u < 8 || 2 * g.size() < t) continue;

        std::vector<uint32_t> holes;  // samples k filled from k - t
        for (size_t s = 1; s < b; ++s) {
          if (covered[s] || !covered[s - 1]) continue;
          size_t e = s + 1;
          while (e < b && !covered[e]) ++e;
          // A hole that runs to the last sample has no covered sample after it and is left open.
          if (e >= b) break;
          // A hole shorter than the period has all its source samples before its own start, and s
          // >= t keeps k - t from going below 0. With t = 4, the hole 10-12 is filled from 6-8.
          if (e - s < t && e - s <= 12 && s >= t) {
            for (size_t k = s; k < e; ++k) holes.push_back(uint32_t(k));
            if (print_flipbook())
              std::fprintf(stderr, "dome: flipbook hole %u-%u (period %u, %zu frames)\n", unsigned(s), unsigned(e - 1), t,
                           g.size());
          }
          s = e;
        }
        for (uint32_t k : holes)
          for (size_t i : g) {
            const uint64_t bit = uint64_t(1) << (i % 64);
            // Bits are only added, never cleared. Holes are in rising order, so a source sample
            // that lay in an earlier hole has already been filled.
            if (visibility[(k - t) * size_t(mask_words) + i / 64] & bit) visibility[k * size_t(mask_words) + i / 64] |= bit;
          }
        filled += holes.size();
      }
  }

  // Object x becomes item first_moving + x in the merge below; find_board starts its search here.
  first_moving = n;

  std::vector<Sightings> obj(m);
  IntervalMap obj_intervals;
  if (moving_starts.size() == sample_count() + 1 && sample_count() > 0)
    for (size_t j = 0; j + 1 < moving_starts.size(); ++j)
      for (uint32_t e = moving_starts[j]; e < moving_starts[j + 1] && e < moving_lists.size(); ++e) {
        const uint32_t x = moving_lists[e];
        if (x < m) obj[x].see(uint32_t(j), moving_nodes[x], obj_intervals);
      }

  if (print_flipbook()) {
    size_t sec_frames = 0, obj_frames = 0;
    for (size_t i = 0; i < n; ++i) sec_frames += flipbook(sec[i].drawn, sec[i].runs);
    for (size_t x = 0; x < m; ++x) obj_frames += flipbook(obj[x].drawn, obj[x].runs);
    std::fprintf(stderr, "dome: flipbook holes filled: %zu samples\n", filled);
    std::fprintf(stderr, "dome: flipbook frames: %zu sections, %zu objects\n", sec_frames, obj_frames);
    for (size_t x = 0; x < m; ++x)
      if (flipbook(obj[x].drawn, obj[x].runs))
        std::fprintf(stderr, "flipbook object %06x drawn %u runs %u\n", moving_nodes[x], obj[x].drawn, obj[x].runs);
    // The ordered map prints sections before objects, each by rising node.
    std::map<std::pair<int, uint32_t>, std::pair<uint32_t, uint32_t>> blinkers;  // (kind, node) -> count, period
    for (size_t i = 0; i < n; ++i) {
      uint32_t period = 0;
      if (blinking(sec_intervals, nodes[i], &period) && !flipbook(sec[i].drawn, sec[i].runs)) {
        auto& e = blinkers[{0, nodes[i]}];
        e.first += 1;
        e.second = period;
      }
    }
    for (size_t x = 0; x < m; ++x) {
      uint32_t period = 0;
      if (blinking(obj_intervals, moving_nodes[x], &period) && !moving_flags[x] &&
          !flipbook(obj[x].drawn, obj[x].runs)) {
        auto& e = blinkers[{1, moving_nodes[x]}];
        e.first += 1;
        e.second = period;
      }
    }
    for (const auto& [key, e] : blinkers)
      std::fprintf(stderr, "blinking %s %06x: %u instances, every %u samples\n", key.first ? "object" : "section",
                   key.second, e.first, e.second);
  }

  const bool print_board = std::getenv("M3_PRINT_BOARD") != nullptr;
  const bool print_pins = std::getenv("M3_PRINT_PINS") != nullptr;
  if (print_board)
    for (size_t x = 0; x < m; ++x) {
      const uint32_t node = moving_nodes[x];
      // The upper limit is kBoardNode + 310, entry 31, the last one find_board looks for.
      if (node < kBoardNode || node > 0x37B3C) continue;
      const float* mx = &moving_matrices[12 * x];
      std::fprintf(stderr, "board obj %zu node %05x (entry %u) drawn %u runs %u at %.2f %.2f %.2f | %.3f %.3f %.3f\n", x,
                   node, (node - kBoardNode) / 10, obj[x].drawn, obj[x].runs, mx[9], mx[10], mx[11], mx[0], mx[1],
                   mx[2]);
    }

  // The item list: sections, then objects.
  for (size_t x = 0; x < m; ++x) {
    const uint8_t flag = moving_flags[x];
    // nodes, matrices and animated must grow together, as one item index serves all three.
    nodes.push_back(moving_nodes[x]);
    matrices.insert(matrices.end(), &moving_matrices[12 * x], &moving_matrices[12 * x + 12]);
    // Objects have no crowd test; instead their recorded flag alone is enough to mark them.
    animated.push_back(flag || flipbook(obj[x].drawn, obj[x].runs) || blinking(obj_intervals, moving_nodes[x]));
    if (print_pins && moving_nodes[x] == 0x4A518) {
      const float* mx = &moving_matrices[12 * x];
      std::fprintf(stderr,
                   "pin obj %zu moving %d: %.3f %.3f %.3f | %.3f %.3f %.3f | %.3f %.3f %.3f | %.2f %.2f %.2f\n", x,
                   int(flag), mx[0], mx[1], mx[2], mx[3], mx[4], mx[5], mx[6], mx[7], mx[8], mx[9], mx[10], mx[11]);
    }
  }
  // Swapping with an empty vector gives the memory back, which clear need not do. The objects now
  // live in the item list, so this function must not be run twice on one loaded pack.
  std::vector<float>().swap(moving_matrices);
  playhead = -1;
}

// Picks the two frames, one from the first third and one from the last, whose mean object
// positions are closest. Without a matching pair, or with fewer than three frames, both ends stay
// 0.
void DomePack::find_track_loop() {
  track_loop_first = track_loop_last = 0;
  if (track_starts.size() < 4) return;
  const uint32_t frames = uint32_t(track_starts.size() - 1);
  std::vector<float> centre(3 * size_t(frames), 0.0f);
  for (uint32_t f = 0; f < frames; ++f) {
    const uint32_t a = track_starts[f], e = track_starts[f + 1];
    // A frame with no objects, or one reaching past the matrices, keeps its centre at the origin.
    if (e <= a || 12 * size_t(e) > track_matrices.size()) continue;
    const float count = float(e - a);
    for (uint32_t k = a; k < e; ++k)
      for (int c = 0; c < 3; ++c) centre[3 * f + c] += track_matrices[12 * size_t(k) + 9 + c] / count;
  }
  // Signed, so that the difference of two starts cannot wrap.
  const auto count_of = [&](uint32_t f) { return int64_t(track_starts[f + 1]) - int64_t(track_starts[f]); };
  float best = 1e30f;
  // With 100 frames j runs over 0 to 32 and k over 67 to 99, so the ends cannot meet. On a tie the
  // first pair found stays.
  for (uint32_t j = 0; j < frames / 3; ++j)
    for (uint32_t k = frames - frames / 3; k < frames; ++k) {
      if (count_of(j) != count_of(k)) continue;
      const float dx = centre[3 * j] - centre[3 * k], dy = centre[3 * j + 1] - centre[3 * k + 1],
                  dz = centre[3 * j + 2] - centre[3 * k + 2];
      const float d = dx * dx + dy * dy + dz * dz;
      if (d < best) {
        best = d;
        track_loop_first = j;
        track_loop_last = k;
      }
    }
  static const bool print = plat::env_set("M3_PRINT_TRACK");
  if (print)
    std::fprintf(stderr, "track: %u frames, loop %u-%u (ends %.1f apart)\n", frames, track_loop_first, track_loop_last,
                 std::sqrt(double(best)));
}

void DomePack::build_probe_grid() {
  probe_grid.clear();
  for (size_t a = 0; a < probes.size() / 5; ++a) {
    const float* p = &probes[5 * a];
    // A probe with a negative sky value is kept out of the grid.
    if (p[4] < 0.0f) continue;
    // The casts to uint32_t stop a negative z cell from spreading its sign into the x half. x = -5
    // and z = 40 are cells -1 and 2, giving the key 0xFFFFFFFF00000002. Height plays no part.
    const uint64_t key = uint64_t(uint32_t(probe_cell(p[0]))) << 32 | uint32_t(probe_cell(p[2]));
    probe_grid[key].push_back(uint32_t(a));
  }
}

// Needs the merged item list and first_moving, so it must run after find_moving.
void DomePack::find_board() {
  board_from = 0;
  int64_t place = -1, tens = -1, ones = -1;
  // Fixed before any instance is appended, so the searches see only recorded items.
  const size_t count = std::min(nodes.size(), matrices.size() / 12);
  for (size_t i = first_moving; i < count; ++i) {
    if (place < 0 && in_board(nodes[i], 16, 20)) place = int64_t(i);
    if (tens < 0 && in_board(nodes[i], 31, 31)) tens = int64_t(i);
  }
  if (place >= 0) {
    for (size_t i = first_moving; i < count && ones < 0; ++i) {
      if (!in_board(nodes[i], 21, 30)) continue;
      if (tens >= 0) {
        const float* a = &matrices[12 * i];
        const float* t = &matrices[12 * size_t(tens)];
        // An object at the tens place (x and z differences adding up to at most 0.1) is passed
        // over, so that ones gets a position of its own.
        if (std::fabs(a[9] - t[9]) + std::fabs(a[11] - t[11]) <= 0.1f) continue;
      }
      ones = int64_t(i);
    }
    // The first instance appended is entry 16, so this index separates recorded items from digit
    // instances.
    board_from = uint32_t(nodes.size());
    const auto instance = [&](uint32_t entry, int64_t at) {
      nodes.push_back(kBoardNode + 10 * entry);
      // Copied before the append: the append may move the matrices.
      float copy[12];
      std::copy_n(&matrices[12 * size_t(at)], 12, copy);
      matrices.insert(matrices.end(), copy, copy + 12);
      animated.push_back(1);
      // Repeating the last start gives the new item an empty range of light records and keeps the
      // list one longer than the items. An empty list stays empty.
      if (!light_starts.empty()) light_starts.push_back(light_starts.back());
      return int32_t(nodes.size() - 1);
    };
    for (uint32_t e = 16; e <= 20; ++e) board_place[e - 16] = instance(e, place);
    // Each position found gets all eleven entries, so with both there are 5 + 11 + 11 = 27
    // instances. The table of a position not found is left as it was.
    for (uint32_t e = 21; e <= 31; ++e) {
      if (tens >= 0) board_tens[e - 21] = instance(e, tens);
      if (ones >= 0) board_ones[e - 21] = instance(e, ones);
    }
  }
  if (std::getenv("M3_PRINT_BOARD"))
    std::fprintf(stderr, "board: place %d tens %d ones %d, instances from %u\n", int(place), int(tens), int(ones),
                 board_from);
}

}  // namespace m3

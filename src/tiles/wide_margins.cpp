/*
 * Draws a tile layer into a picture wider than the 496-column tile window and decides what the
 * margins on both sides show. A layer is first drawn into per-thread scratch memory; if the
 * columns just left of the window do not resemble its edges, the margins are redrawn, continued as
 * a two-colour pattern or mirrored. The dominant colour may then grow outwards, and the opaque
 * pixels are copied to the picture. Separately, a record per layer and line follows the line's
 * horizontal position from call to call and yields a corrected one, so those calls must come in
 * frame order.
 */
#include "tiles/wide_margins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/env.h"

namespace m3 {

namespace {

// State that outlives a call, shared by all threads with no lock here.
LineWrapTrack g_tracks[4][kTileLines];

// Per-thread working data of the wide procedure.
struct WideScratch {
  std::vector<uint32_t> s;       // the layer drawn, width x 384
  std::vector<uint32_t> saved;   // copy of s before a refill
  // Horizontal position per line, preset to -1; extend_margins treats a negative value as a line
  // without one.
  std::vector<int32_t> line_x;
  std::vector<uint32_t> pair_a, pair_b;  // per-line colour pairs, (0, 0) = none
  // Signed votes, R x R by row: positive where pair_a's colour prevails, negative for pair_b's.
  std::vector<int32_t> q;        // period table, up to 64 x 64
  std::vector<uint32_t> values;  // counting table of pixel values
  std::vector<std::pair<uint32_t, std::pair<int, int>>> runs;
  std::vector<std::pair<uint32_t, int>> value_runs;
};
WideScratch& wide_scratch() {
  thread_local WideScratch w;
  return w;
}

inline bool bright(uint32_t p) {
  return (p & 0xFF) > 191 && ((p >> 8) & 0xFF) > 191 && ((p >> 16) & 0xFF) > 191;
}
inline int rgb_sum(uint32_t p) { return int(p & 0xFF) + int((p >> 8) & 0xFF) + int((p >> 16) & 0xFF); }
inline int mod(int a, int m) {
  int r = a % m;
  return r < 0 ? r + m : r;
}

// Longest run of set flags among 512 columns scanned twice round (k = 0..1023), capped at
// 512; the first longest wins. Returns its length and sets end to the k where it ends.
int longest_run(const uint8_t* flag512, int& end) {
  int run = 0, best = 0;
  end = -1;
  for (int k = 0; k < 1024; ++k) {
    if (flag512[k & 511]) {
      if (run < 512) ++run;
      if (run > best) {
        best = run;
        end = k;
      }
    } else {
      run = 0;
    }
  }
  return best;
}

// The lowest value among those with the highest count; count out. Runs of equal values are
// merged before sorting.
uint32_t most_frequent(const std::vector<uint32_t>& v, std::vector<std::pair<uint32_t, int>>& runs,
                       size_t& count) {
  runs.clear();
  for (uint32_t x : v) {
    if (!runs.empty() && runs.back().first == x)
      ++runs.back().second;
    else
      runs.push_back({x, 1});
  }
  std::sort(runs.begin(), runs.end(),
            [](const auto& l, const auto& r) { return l.first < r.first; });
  uint32_t best = 0;
  count = 0;
  for (size_t i = 0; i < runs.size();) {
    size_t j = i, c = 0;
    while (j < runs.size() && runs[j].first == runs[i].first) c += size_t(runs[j++].second);
    if (c > count) {
      count = c;
      best = runs[i].first;
    }
    i = j;
  }
  return best;
}

// Edge colour with its count: the first value in sorted order that covers half of the P
// edge pixels.
uint32_t edge_colour_count(const uint32_t* s, int width, int line, Side side, int P,
                           int& count) {
  const int n = (width - kTileWindow) >> 1;
  uint32_t px[64];
  // The limit matches px. A P of 0 finds no colour and returns 0, as does an edge where no value
  // reaches half; at P = 16 a value needs 8 pixels.
  P = std::clamp(P, 0, 64);
  const uint32_t* row = s + size_t(line) * width + n;
  for (int k = 0; k < P; ++k) px[k] = side == Side::left ? row[k] : row[kTileWindow - 1 - k];
  std::sort(px, px + P);
  count = 0;
  for (int i = 0; i < P;) {
    int j = i;
    while (j < P && px[j] == px[i]) ++j;
    if (2 * (j - i) >= P) {
      count = j - i;
      return px[i];
    }
    i = j;
  }
  return 0;
}

// Clears the pairs of groups of fewer than 16 paired lines; a group is paired lines
// separated by at most two lines without a pair.
void apply_group_rule(std::vector<uint32_t>& a, std::vector<uint32_t>& b) {
  int y = 0;
  while (y < kTileLines) {
    if (!a[y] && !b[y]) {
      ++y;
      continue;
    }
    const int first = y;
    int last = y, paired = 0;
    int gap = 0;
    // Two unpaired lines in a row are bridged and the third ends the group. Bridged lines do not
    // count towards the 16, and the scan resumes right after the last paired line.
    for (; y < kTileLines; ++y) {
      if (a[y] || b[y]) {
        ++paired;
        last = y;
        gap = 0;
      } else if (++gap > 2) {
        break;
      }
    }
    if (paired < 16)
      for (int k = first; k <= last; ++k) a[k] = b[k] = 0;
    y = last + 1;
  }
}

// Fills the period table for period R from the paired lines; returns the matches.
long fill_period_table(const uint32_t* s, int width, const std::vector<uint32_t>& a,
                       const std::vector<uint32_t>& b, int R, std::vector<int32_t>& q) {
  const int n = (width - kTileWindow) >> 1;
  q.assign(size_t(R) * R, 0);
  long matches = 0;
  // Whole repeats only, so every table column gets equally many samples: for R = 48 that is 480 of
  // the 496 columns.
  const int cols = R * (kTileWindow / R);
  for (int y = 0; y < kTileLines; ++y) {
    if (!a[y] && !b[y]) continue;
    const uint32_t* row = s + size_t(y) * width + n;
    int32_t* qr = q.data() + size_t(y % R) * R;
    const uint32_t a_y = a[y], b_y = b[y];
    for (int c = 0, j = 0; c < cols; ++c) {
      const uint32_t p = row[c];
      if (p == a_y) {
        ++qr[j];
        ++matches;
      } else if (p == b_y) {
        --qr[j];
        ++matches;
      }
      if (++j == R) j = 0;
    }
  }
  return matches;
}

long table_sum(const std::vector<int32_t>& q) {
  long h = 0;
  for (int32_t v : q) h += std::labs(long(v));
  return h;
}

// Side fill of a layer whose margins do not continue its window (see wide_margins.h).
void side_fill(WideScratch& w, int width, bool print) {
  const int n = (width - kTileWindow) >> 1;
  uint32_t* s = w.s.data();
  std::vector<uint32_t>& A = w.pair_a;
  std::vector<uint32_t>& B = w.pair_b;
  A.assign(kTileLines, 0);
  B.assign(kTileLines, 0);
  // (value, (count, end column)) of each run of one bright value along a line.
  std::vector<std::pair<uint32_t, std::pair<int, int>>>& runs = w.runs;

  // Line pairs: the two most frequent bright colours of each line.
  for (int y = 0; y < kTileLines; ++y) {
    const uint32_t* row = s + size_t(y) * width + n;
    // Runs of equal bright pixels, then the runs sorted by value and merged.
    runs.clear();
    for (int c = 0; c < kTileWindow; ++c) {
      const uint32_t p = row[c];
      if (!bright(p)) continue;
      if (!runs.empty() && runs.back().first == p && runs.back().second.second == c)
        ++runs.back().second.first, runs.back().second.second = c + 1;
      else
        runs.push_back({p, {1, c + 1}});
    }
    if (runs.empty()) continue;
    std::sort(runs.begin(), runs.end(),
              [](const auto& l, const auto& r) { return l.first < r.first; });
    uint32_t v1 = 0, v2 = 0;
    size_t c1 = 0, c2 = 0;
    for (size_t i = 0; i < runs.size();) {
      size_t j = i, c = 0;
      while (j < runs.size() && runs[j].first == runs[i].first) c += size_t(runs[j++].second.first);
      // The strict comparison leaves the lower value first on a tie. A new leader pushes the old
      // one into second place, so v1 and v2 end as the two commonest.
      if (c > c1) {
        v2 = v1;
        c2 = c1;
        v1 = runs[i].first;
        c1 = c;
      } else if (c > c2) {
        v2 = runs[i].first;
        c2 = c;
      }
      i = j;
    }
    // Both colours need at least 14 pixels, so a line with a single bright colour gets no pair.
    // The lighter one becomes A on each line; otherwise lines where the counts trade places would
    // vote with opposite signs and cancel out in the period table.
    if (c2 > 13) {
      if (rgb_sum(v2) > rgb_sum(v1)) std::swap(v1, v2);
      A[y] = v1;
      B[y] = v2;
    }
  }
  apply_group_rule(A, B);

  // Neighbour agreement, decided from the pairs as they were before.
  {
    // Reading from copies keeps one replacement from spreading down the lines. A line that matches
    // none of its paired neighbours takes the pair of the first one in kNear order; with no paired
    // neighbour it keeps its own.
    const std::vector<uint32_t> a0 = A, b0 = B;
    static const int kNear[4] = {-1, 1, -2, 2};
    for (int y = 0; y < kTileLines; ++y) {
      if (!a0[y] && !b0[y]) continue;
      bool agrees = false;
      int first = -1;
      for (int d : kNear) {
        const int z = y + d;
        if (z < 0 || z >= kTileLines || (!a0[z] && !b0[z])) continue;
        if (first < 0) first = z;
        if (a0[z] == a0[y] && b0[z] == b0[y]) agrees = true;
      }
      if (!agrees && first >= 0) {
        A[y] = a0[first];
        B[y] = b0[first];
      }
    }
  }

  // Period: the repeat length whose table agrees best.
  static const int kPeriods[5] = {16, 24, 32, 48, 64};
  int P = 16;
  double best_agree = -1;
  for (int R : kPeriods) {
    const long matches = fill_period_table(s, width, A, B, R, w.q);
    // Agreement is 1.0 when every table cell has seen just one of the two colours, and drops as
    // opposite votes cancel. On a tie the shorter period stays, and without any matches P remains
    // 16.
    const double agree = matches ? double(table_sum(w.q)) / double(matches) : 0.0;
    if (print) std::fprintf(stderr, "sides: repeat %d agrees %.2f\n", R, agree);
    if (agree > best_agree) {
      best_agree = agree;
      P = R;
    }
  }

  // Chequer: a table that nearly is one becomes a perfect chequer. The score of a phase
  // separates into row and column signs, so the column sums are formed once per phase.
  fill_period_table(s, width, A, B, P, w.q);
  const long h = table_sum(w.q);
  {
    const int half = P / 2;
    auto sign = [half](int k) { return ((k / half) & 1) ? -1 : 1; };
    // Shifts below half a period are enough, because a shift by half only flips the sign, which
    // the sg loop covers.
    std::vector<long> colsum(size_t(half) * P, 0);  // [j][u] = sum_v sign(v + j) q[u][v]
    for (int j = 0; j < half; ++j)
      for (int u = 0; u < P; ++u) {
        long t = 0;
        for (int v = 0; v < P; ++v) t += sign(v + j) * w.q[size_t(u) * P + v];
        colsum[size_t(j) * P + u] = t;
      }
    long best = -1;
    int bi = 0, bj = 0, bs = 1;
    for (int i = 0; i < half; ++i)
      for (int j = 0; j < half; ++j) {
        long t = 0;
        for (int u = 0; u < P; ++u) t += sign(u + i) * colsum[size_t(j) * P + u];
        for (int sg : {1, -1}) {
          const long score = sg * t;
          if (score > best) {
            best = score;
            bi = i;
            bj = j;
            bs = sg;
          }
        }
      }
    if (print) std::fprintf(stderr, "sides: chequer fits %ld of %ld\n", best, h);
    // h is the highest score any sign pattern could reach, so a chequer needs 70 per cent of it:
    // 700 when h is 1000. The table then holds only 1 and -1, which removes stray cells.
    if (h != 0 && 10 * best >= 7 * h)
      for (int u = 0; u < P; ++u)
        for (int v = 0; v < P; ++v) w.q[size_t(u) * P + v] = bs * sign(u + bi) * sign(v + bj);
  }
  const int32_t* Q = w.q.data();
  // Columns count from the window's left edge and may be negative; mod keeps the phase running
  // into the left margin. A cell of 0 counts as B.
  auto expect_a = [&](int y, int c) { return Q[size_t(y % P) * P + mod(c, P)] > 0; };

  // Line check: the window's edge columns must show the pattern the line's pair predicts.
  {
    std::vector<uint32_t> ca = A, cb = B;
    for (int y = 0; y < kTileLines; ++y) {
      int src = -1;
      // A line without a pair is tested with the nearest one within 24 lines, the upper first at
      // equal distance, so it can gain a pair here.
      if (A[y] || B[y]) src = y;
      for (int d = 1; src < 0 && d <= 24; ++d)
        for (int z : {y - d, y + d})
          if (src < 0 && z >= 0 && z < kTileLines && (A[z] || B[z])) src = z;
      if (src < 0) continue;
      const uint32_t a = A[src], b = B[src];
      const uint32_t* row = s + size_t(y) * width + n;
      int nb = 0, ng = 0;
      for (int c = 0; c < kTileWindow; ++c) {
        if (c >= P && c < kTileWindow - P) continue;
        if (!bright(row[c])) continue;
        ++nb;
        if (row[c] == (expect_a(y, c) ? a : b)) ++ng;
      }
      // Only the outer P columns on each side are tested. With P = 16, fewer than 8 bright pixels
      // decide nothing and the line stays as it was; with 20 bright pixels, 14 must match or the
      // pair is dropped.
      if (2 * nb >= P) {
        if (10 * ng < 7 * nb) {
          ca[y] = cb[y] = 0;
        } else {
          ca[y] = a;
          cb[y] = b;
        }
      }
    }
    A.swap(ca);
    B.swap(cb);
    apply_group_rule(A, B);
  }
  // Taken before any pair is borrowed below, so it marks the lines whose pair stood the check.
  std::vector<uint8_t> own_pair(kTileLines);
  for (int y = 0; y < kTileLines; ++y) own_pair[y] = (A[y] || B[y]) ? 1 : 0;

  // Edge colours of the lines without a pair.
  std::vector<uint32_t> left(kTileLines, 0), right(kTileLines, 0);
  {
    auto passes = [&](int y, Side side, uint32_t& colour) {
      int count = 0;
      colour = edge_colour_count(s, width, y, side, P, count);
      // A bright colour needs just the half that edge_colour_count asks for, a darker one nine
      // tenths: 29 of 32 pixels.
      return colour && (bright(colour) || 10 * count >= 9 * P);
    };
    for (int y = 0; y < kTileLines; ++y) {
      if (own_pair[y]) continue;
      for (Side side : {Side::left, Side::right}) {
        uint32_t c = 0;
        // A colour that fails the test is replaced by a passing one from within 8 lines, or by 0.
        // An edge with no prevailing colour starts no search and stays 0.
        if (!passes(y, side, c) && c) {
          c = 0;
          for (int d = 1; !c && d <= 8; ++d)
            for (int z : {y - d, y + d}) {
              uint32_t cz = 0;
              if (!c && z >= 0 && z < kTileLines && !own_pair[z] && passes(z, side, cz)) c = cz;
            }
        }
        (side == Side::left ? left : right)[y] = c;
      }
    }
  }

  // Lines without a pair and without an edge colour on some side borrow a neighbour's pair.
  {
    const std::vector<uint32_t> a0 = A, b0 = B;
    for (int y = 0; y < kTileLines; ++y) {
      if (own_pair[y] || (left[y] && right[y])) continue;
      // Pairs are read from the copies, so a borrowed pair is not passed on and reaches 8 lines at
      // most.
      for (int d = 1; d <= 8 && !A[y] && !B[y]; ++d)
        for (int z : {y - d, y + d})
          if (!A[y] && !B[y] && z >= 0 && z < kTileLines && (a0[z] || b0[z])) {
            A[y] = a0[z];
            B[y] = b0[z];
          }
    }
  }

  // Fill: paired lines continue their pattern, the others take edge colours or mirror.
  for (int y = 0; y < kTileLines; ++y) {
    uint32_t* row = s + size_t(y) * width;
    const uint32_t* win = row + n;
    const bool paired = A[y] || B[y];
    for (int k = 1; k <= n; ++k) {
      if (paired) {
        row[n - k] = expect_a(y, -k) ? A[y] : B[y];
        row[n + 495 + k] = expect_a(y, 495 + k) ? A[y] : B[y];
      } else {
        // The reflection repeats every 2 * 496 = 992 columns, edge pixel included: k = 1 shows
        // window column 0, k = 496 and 497 both show column 495, and k = 993 is back at column 0.
        const int t = (k - 1) % 992;
        const int tm = t < kTileWindow ? t : 991 - t;
        row[n - k] = left[y] ? left[y] : win[tm];
        row[n + 495 + k] = right[y] ? right[y] : win[kTileWindow - 1 - tm];
      }
    }
  }
  if (print) {
    char map[kTileLines + 2];
    for (int y = 0; y < kTileLines; ++y) map[y] = own_pair[y] ? '#' : '.';
    map[kTileLines] = '\n';
    map[kTileLines + 1] = 0;
    std::fputs(map, stderr);
  }
}

// Mirror fill of every line: each margin reflects the window.
void mirror_fill(uint32_t* s, int width) {
  const int n = (width - kTileWindow) >> 1;
  for (int y = 0; y < kTileLines; ++y) {
    uint32_t* row = s + size_t(y) * width;
    const uint32_t* win = row + n;
    for (int k = 1; k <= n; ++k) {
      const int t = (k - 1) % 992;
      const int tm = t < kTileWindow ? t : 991 - t;
      row[n - k] = win[tm];
      row[n + 495 + k] = win[kTileWindow - 1 - tm];
    }
  }
}

// Distinct pixel values of s (transparent included), counting stops at limit.
size_t count_distinct(WideScratch& w, size_t limit) {
  // Open addressing on value + 1, so 0 marks an empty slot.
  size_t cap = 4096;
  w.values.assign(cap, 0);
  size_t distinct = 0;
  bool white = false;  // 0xFFFFFFFF has no key of its own
  uint32_t previous = 0;
  bool any = false;
  for (uint32_t p : w.s) {
    if (any && p == previous) continue;
    any = true;
    previous = p;
    const uint32_t key = p + 1;
    if (key == 0) {
      if (!white) {
        white = true;
        if (++distinct >= limit) return distinct;
      }
      continue;
    }
    size_t i = (key * 2654435761u) & (cap - 1);
    while (w.values[i] && w.values[i] != key) i = (i + 1) & (cap - 1);
    if (w.values[i]) continue;
    w.values[i] = key;
    if (++distinct >= limit) return distinct;
    if (distinct * 2 > cap) {
      std::vector<uint32_t> old;
      old.swap(w.values);
      cap *= 2;
      w.values.assign(cap, 0);
      for (uint32_t k : old)
        if (k) {
          size_t j = (k * 2654435761u) & (cap - 1);
          while (w.values[j]) j = (j + 1) & (cap - 1);
          w.values[j] = k;
        }
    }
  }
  return distinct;
}

// Margin extension: the dominant colour of the window grows outwards.
void extend_margins(WideScratch& w, int width, bool as_drawn) {
  const int n = (width - kTileWindow) >> 1;
  uint32_t* s = w.s.data();
  w.values.clear();
  // One pixel in 16 is sampled. Transparent pixels count too, so D can be 0, in which case growing
  // it clears the margin.
  for (int y = 0; y < kTileLines; y += 4)
    for (int c = 0; c < kTileWindow; c += 4) w.values.push_back(s[size_t(y) * width + n + c]);
  size_t count = 0;
  const uint32_t D = most_frequent(w.values, w.value_runs, count);

  for (int y = 0; y < kTileLines; ++y) {
    uint32_t* row = s + size_t(y) * width;
    const int lx = w.line_x[y];
    if (lx < 0) {
      if (!as_drawn) continue;
      // r counts D pixels in a row, starting inside the window. Once it reaches 32, everything
      // further out becomes D: 20 at the window's edge plus 12 in the margin are enough. Any other
      // colour before that restarts the count.
      int r = 0;
      while (r < 32 && row[n + r] == D) ++r;
      for (int i = n - 1; i >= 0; --i) {
        if (r >= 32)
          row[i] = D;
        else
          r = row[i] == D ? r + 1 : 0;
      }
      r = 0;
      while (r < 32 && row[n + kTileWindow - 1 - r] == D) ++r;
      for (int i = n + kTileWindow; i < width; ++i) {
        if (r >= 32)
          row[i] = D;
        else
          r = row[i] == D ? r + 1 : 0;
      }
    } else if (width >= 512) {
      // From 512 columns on, the picture shows every map column at least once, so shown is filled
      // completely; the first sighting counts.
      uint32_t shown[512];
      uint8_t noted[512] = {}, is_d[512];
      for (int i = 0; i < width; ++i) {
        const int c = (lx - n + i) & 511;
        if (!noted[c]) {
          noted[c] = 1;
          shown[c] = row[i];
        }
      }
      for (int c = 0; c < 512; ++c) is_d[c] = shown[c] == D;
      int e = -1;
      const int L = longest_run(is_d, e);
      // The content is what lies outside the longest stretch of D. That stretch must be at least
      // 128 columns long, and at 512 the line is all D and has no content to place.
      if (L < 128 || L > 511) continue;
      const int c0 = (e + 1) & 511;
      const int len = 512 - L;
      const int at = c0 - lx + n;
      // Of the copies 512 apart, the one nearest the picture's centre stays and the rest become D.
      // With width 640, at = 572 and len = 100, j is -1 and the copy at 60-159 is kept.
      const double j = std::round((width / 2.0 - len / 2.0 - at) / 512.0);
      const long p = at + 512L * long(j);
      for (int i = 0; i < width; ++i)
        if ((i < p || i > p + len - 1) && row[i] != D) row[i] = D;
    }
  }
}

}  // namespace

// The layer wraps at 4, but line is used as given and must be below kTileLines.
LineWrapTrack& line_wrap_track(int layer, int line) { return g_tracks[layer & 3][line]; }

void reset_line_wrap_tracks() {
  for (auto& layer : g_tracks)
    for (auto& t : layer) t.reset();
}

// Follows x from call to call. After a steady movement the line is locked, and from then on jumps
// in x are absorbed into an offset. Returns true when draw_x carries that offset; otherwise draw_x
// is x itself.
bool track_line_wrap(LineWrapTrack& t, int x, int X, unsigned m, bool line_scroll, int& draw_x) {
  draw_x = x;
  if (!line_scroll) {
    t.reset();
    return false;
  }
  const bool own = x != X;
  enum { plain, corrected, clear } r = plain;
  // While x equals X, one call is tolerated if the line was seen before; the second clears the
  // track.
  auto tail = [&] {
    if (own) {
      t.still = 0;
      t.seen = 1;
      return t.locked ? corrected : plain;
    }
    ++t.still;
    if (t.seen && t.still <= 1) return t.locked ? corrected : plain;
    return clear;
  };

  if (x != t.last_x) {
    if (t.last_x >= 0) {
      const int d = (x - t.last_x) & 511;
      const int sd = d <= 256 ? d : d - 512;
      const int st = t.step <= 256 ? t.step : t.step - 512;
      // A move of one to three steps in the same direction counts as steady, so skipped frames do
      // not break the lock. A new step starts at 1, so eleven more matching moves lock the line.
      if (st != 0 && sd % st == 0 && sd / st >= 1 && sd / st <= 3) {
        ++t.steady;
        if (t.steady > 11) t.locked = 1;
      } else if (t.locked && t.seen) {
        // Chosen so that the drawn position advances by one step across the jump: with last_x 500,
        // step 4, offset 0 and x = 40, the offset becomes 464 and the line is drawn at 504.
        t.offset = (t.offset + t.last_x + t.step - x) & 511;
      } else {
        t.step = d;
        t.steady = 1;
      }
    }
    t.last_x = x;
    if (m == 0xFFFF && own) {
      t.still = 0;
      t.seen = 1;
      if (t.run_first < 0) t.run_first = x;
      t.run_last = x;
      r = t.locked ? corrected : plain;
    } else {
      if (t.run_first >= 0) {
        // Masking the halved distance finds the midpoint across the wrap: from 500 to 20 it is 16,
        // giving position 4.
        t.run_mid = (t.run_first + (((t.run_last - t.run_first) >> 1) & 255)) & 511;
        t.run_first = t.run_last = -1;
      }
      r = tail();
    }
  } else if (!t.locked) {
    r = tail();
  } else if (!t.seen) {
    if (own) {
      t.still = 0;
      t.seen = 1;
      r = corrected;
    } else {
      ++t.still;
      r = clear;
    }
  } else if (t.step != 0 && m == 0 && own) {
    // x has stopped, so the offset carries the movement on, one step per call, towards the
    // content's centred position or else run_mid. A step is taken only if it does not pass the
    // target: from 100 to 110 by 4 it ends at 108. Steps above 256 stand for leftward movement.
    if (t.run_mid >= 0) {
      const int target = t.content_centre >= 0 ? (t.content_centre - 248) & 511 : t.run_mid;
      const int cur = (t.offset + x) & 511;
      if (t.step <= 256) {
        if (t.step <= ((target - cur) & 511)) t.offset += t.step;
      } else if (((cur - target) & 511) >= 512 - t.step) {
        t.offset -= 512 - t.step;
      }
      t.offset &= 511;
    }
    t.seen = 1;
    t.still = 0;
    r = corrected;
  } else if (own) {
    t.still = 0;
    t.seen = 1;
    r = corrected;
  } else {
    ++t.still;
    if (t.still <= 1) {
      t.seen = 1;
      r = corrected;
    } else {
      r = clear;
    }
  }

  // last_x and the run fields survive, so the next move is still measured from the last position.
  if (r == clear) {
    t.step = t.offset = t.steady = 0;
    t.seen = t.locked = 0;
    return false;
  }
  if (r == corrected) {
    draw_x = (x + t.offset) & 511;
    return true;
  }
  return false;
}

void note_line_content(LineWrapTrack& t, const uint32_t* row, int width, int n, int x) {
  uint8_t empty[512];
  std::memset(empty, 1, sizeof empty);
  for (int i = 0; i < width; ++i)
    if (row[i]) empty[(x - n + i) & 511] = 0;
  int e = -1;
  const int L = longest_run(empty, e);
  if (L == 512)
    t.content_centre = -2;
  else if (L > 0)
    t.content_centre = (e - L / 2 + 256) & 511;
}

uint32_t edge_colour(const uint32_t* picture, int width, int line, Side side, int P) {
  int count = 0;
  return edge_colour_count(picture, width, line, side, P, count);
}

void draw_wide_tile_layer(const TileLayerView& view, const uint32_t* converted, int layer,
                          uint32_t* picture, int width, uint8_t* line_record) {
  WideScratch& w = wide_scratch();
  const int n = (width - kTileWindow) >> 1;
  const size_t count = size_t(width) * kTileLines;
  w.s.assign(count, 0);
  w.line_x.assign(kTileLines, -1);
  uint32_t* s = w.s.data();
  draw_tile_layer(view, converted, layer, s, width, 0, 512, line_record, w.line_x.data());

  if (width >= 498) {
    bool as_drawn = true;  // margins not refilled: the extension may grow D over them
    bool refill = false;
    // From 528 on, the left margin has the 16 columns that the comparison reads.
    if (width >= 528) {
      long h = 0, e = 0;
      double hs[3] = {0, 0, 0}, es[3] = {0, 0, 0};
      auto add = [](uint32_t p, long& k, double* sum) {
        if (!p) return;
        ++k;
        sum[0] += p & 0xFF;
        sum[1] += (p >> 8) & 0xFF;
        sum[2] += (p >> 16) & 0xFF;
      };
      for (int y = 0; y < kTileLines; ++y) {
        const uint32_t* row = s + size_t(y) * width;
        for (int c = n - 16; c < n; ++c) add(row[c], h, hs);
        for (int c = n; c < n + 16; ++c) add(row[c], e, es);
        for (int c = n + 480; c < n + 496; ++c) add(row[c], e, es);
      }
      double hm[3], em[3];
      for (int k = 0; k < 3; ++k) {
        hm[k] = h ? hs[k] / double(h) : 0.0;
        em[k] = e ? es[k] / double(e) : 0.0;
      }
      const double hc = double(h) / 6144.0, ec = double(e) / 12288.0;
      if (plat::env_set("M3_PRINT_WRAP"))
        std::fprintf(stderr,
                     "hidden %.2f drawn rgb %.0f %.0f %.0f; edges %.2f drawn rgb %.0f %.0f %.0f\n",
                     hc, hm[0], hm[1], hm[2], ec, em[0], em[1], em[2]);
      const double diff = std::fabs(hm[0] - em[0]) + std::fabs(hm[1] - em[1]) +
                          std::fabs(hm[2] - em[2]);
      // Refills when the opaque shares differ by more than 0.4, such as 0.2 against 0.9, or the
      // mean colours by more than 90 over the three channels. Without opaque pixels on both sides
      // the colours are not compared.
      refill = std::fabs(hc - ec) > 0.4 || (h > 0 && e > 0 && diff > 90);
    }
    if (refill) {
      as_drawn = false;
      // The refill overwrites every line, so those marked in line_record are put back from this
      // copy afterwards.
      if (line_record) w.saved = w.s;
      long transparent = 0;
      for (int y = 0; y < kTileLines; ++y) {
        const uint32_t* row = s + size_t(y) * width + n;
        for (int c = 0; c < kTileWindow; ++c) transparent += row[c] == 0;
      }
      const bool print_sides = plat::env_set("M3_PRINT_SIDES");
      // 1904 is one per cent of the 496 x 384 window. Above it the layer is drawn again with 496
      // in place of 512; the null arguments keep the line data of the first draw.
      if (transparent > 1904) {
        std::fill(w.s.begin(), w.s.end(), 0);
        draw_tile_layer(view, converted, layer, s, width, 0, 496, nullptr, nullptr);
        as_drawn = true;
      } else {
        // Printing lifts the limit so that the full count is shown; the choice below comes out the
        // same.
        const size_t distinct = count_distinct(w, print_sides ? SIZE_MAX : 2000);
        if (print_sides) std::fprintf(stderr, "sides: %zu colours\n", distinct);
        if (distinct > 1999)
          mirror_fill(s, width);
        else
          side_fill(w, width, print_sides);
      }
      if (line_record)
        for (int y = 0; y < kTileLines; ++y)
          if (line_record[y])
            std::memcpy(s + size_t(y) * width, w.saved.data() + size_t(y) * width,
                        sizeof(uint32_t) * width);
    }
    extend_margins(w, width, as_drawn);
  }

  // The box is given in window coordinates and cut out last, so no margin fill can cover it again.
  if (layer == view.box_layer) {
    const int y0 = std::max(view.box_y0, 0), y1 = std::min(view.box_y1, kTileLines);
    const int x0 = std::max(n + view.box_x0, 0), x1 = std::min(width, n + view.box_x1);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) s[size_t(y) * width + x] = 0;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = s[i];
    // Transparent pixels keep what the picture already has, so a layer drawn later lies in front.
    picture[i] = v ? v : picture[i];
  }
}

}  // namespace m3

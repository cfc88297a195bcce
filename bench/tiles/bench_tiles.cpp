// Draws all tile layers of one frame (back and front pictures, as the picture loop does) and
// prints the time per frame at 496 and 868 columns:
//   bench_tiles [frames]
// "synthetic" is the synthetic frame (margins continue the window); "refill" adds layers whose
// margins must be rebuilt (a two-colour chequer, and a many-coloured layer that is mirrored),
// the costliest path of wide pictures.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_time.h"
#include "tiles/tile_layers.h"
#include "tiles/tile_synth.h"

namespace {

// Adds layer 2 as a chequer and layer 0 as a many-coloured picture, both with margins that do
// not continue them.
void add_refill_layers(m3::TileLayers& t) {
  uint8_t* vram = t.vram.data();
  uint8_t* ram = t.ram.data();
  uint8_t* pal = t.palette.data();
  // Chequer on layer 2 (8-bit tiles 0x300-0x302, bank 0x300).
  const uint8_t one[8] = {1, 1, 1, 1, 1, 1, 1, 1}, two[8] = {2, 2, 2, 2, 2, 2, 2, 2},
                none[8] = {};
  for (int r = 0; r < 8; ++r) {
    m3::set_tile8_row(vram, 0x300, r, one);
    m3::set_tile8_row(vram, 0x301, r, two);
    m3::set_tile8_row(vram, 0x302, r, none);
  }
  m3::set_palette_entry(pal, 0x300, 0x8000);
  m3::set_palette_entry(pal, 0x301, 0x7FFF);
  m3::set_palette_entry(pal, 0x302, 25 | 25 << 5 | 25 << 10);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c)
      m3::set_tile_entry(ram, 2, r, c,
                         uint16_t(c >= 62 ? 0x302 : ((r / 2 + c / 2) & 1) ? 0x301 : 0x300));
  // Many colours on layer 0 (8-bit tiles bank << 8, banks 0x10-0x31).
  for (int bank = 0x10; bank < 0x32; ++bank) {
    for (int r = 0; r < 8; ++r) {
      uint8_t row[8];
      for (int c = 0; c < 8; ++c) row[c] = uint8_t(r * 8 + c);
      m3::set_tile8_row(vram, uint32_t(bank) << 8, r, row);
    }
    for (int p = 0; p < 64; ++p) {
      const int idx = (bank - 0x10) * 64 + p;
      m3::set_palette_entry(pal, bank * 256 + p,
                            bank < 0x30 ? uint16_t((idx & 3) | ((idx >> 2) & 31) << 5 |
                                                   (16 + (idx >> 7)) << 10)
                                        : uint16_t(31 | (p & 31) << 5));
    }
  }
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c)
      m3::set_tile_entry(ram, 0, r, c,
                         uint16_t((c >= 62 ? 0x30 + (c & 1) : 0x10 + (c + r) % 32) << 8));
  m3::set_tile_scroll_word(t.scroll, 2, 0x80000000u);
  t.control = 0x0022;  // layer 0 behind with 8-bit tiles, layer 1 in front with 4-bit
  for (int y = 0; y < m3::kTileLines; ++y) m3::set_line_mask(vram, y, 0xFFFFFFFFu);
}

struct Figures {
  double mean, median, worst;  // thread CPU
  double wall_median;
};

Figures run(int width, int frames, bool refill) {
  m3::TileLayers layers;
  std::vector<uint32_t> back(size_t(width) * m3::kTileLines), front(back.size());
  std::vector<uint8_t> record(m3::kTileLines);
  std::vector<double> ms, wall;
  for (int f = -10; f < frames; ++f) {
    m3::synth_tile_frame(layers, uint64_t(f + 10));
    if (refill) add_refill_layers(layers);
    const m3::TileLayerView view = layers.view();
    bench::Timer t;
    std::fill(back.begin(), back.end(), 0);
    std::fill(front.begin(), front.end(), 0);
    std::fill(record.begin(), record.end(), 0);
    m3::draw_tile_layers(view, 0, back.data(), width, nullptr);
    m3::draw_tile_layers(view, 1, front.data(), width, record.data());
    if (f >= 0) ms.push_back(t.cpu() * 1e3), wall.push_back(t.wall() * 1e3);
  }
  Figures out{0, 0, 0, 0};
  std::sort(wall.begin(), wall.end());
  out.wall_median = wall[wall.size() / 2];
  for (double v : ms) out.mean += v;
  out.mean /= double(ms.size());
  std::sort(ms.begin(), ms.end());
  out.median = ms[ms.size() / 2];
  out.worst = ms.back();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  std::printf("tiles: all layers of one frame, %d frames each (ms of thread CPU per frame; goal: well inside the "
              "picture thread's 16.7 ms a picture)\n",
              frames);
  for (bool refill : {false, true})
    for (int width : {496, 868}) {
      const Figures f = run(width, frames, refill);
      std::printf("tiles: %-9s %3d wide: mean %.3f  median %.3f  worst %.3f  (wall median %.3f)\n",
                  refill ? "refill" : "synthetic", width, f.mean, f.median, f.worst, f.wall_median);
    }
  return 0;
}

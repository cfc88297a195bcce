// Writes the tile layers of a synthetic frame as PNG files, so a person can look at them:
//   tile_layers_png [--frame N] [--width W] [--out DIR]
// Files (in DIR, default "."): tiles_f<N>_w<W>_back.png, _front.png, _composite.png (front
// over back over grey) and _layer<K>.png (each layer's 496-wide preview).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/png.h"
#include "tiles/tile_layers.h"
#include "tiles/tile_synth.h"

namespace {

bool write_png(const std::string& path, const std::vector<uint32_t>& pixels, int width) {
  std::string error;
  if (ui::write_png(path, pixels, width, m3::kTileLines, true, &error)) return true;
  std::fprintf(stderr, "tiles: cannot write %s\n", error.c_str());
  return false;
}

bool parse_number(const char* text, long lo, long hi, long& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!text[0] || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long frame = 120, width = 868;
  std::string dir = ".";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--frame" && has_value) {
      if (!parse_number(argv[++i], 0, 1L << 40, frame)) {
        std::fprintf(stderr, "tiles: bad frame number %s\n", argv[i]);
        return 2;
      }
    } else if (a == "--width" && has_value) {
      if (!parse_number(argv[++i], m3::kTileWindow, 4096, width)) {
        std::fprintf(stderr, "tiles: width must be 496 to 4096, not %s\n", argv[i]);
        return 2;
      }
    } else if (a == "--out" && has_value) {
      dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: tile_layers_png [--frame N] [--width W] [--out DIR]\n");
      return 2;
    }
  }

  m3::TileLayers layers;
  // Run the frames before so the line-wrap trackers see the scroll history a game gives.
  const long start = frame > 64 ? frame - 64 : 0;
  const int w = int(width);
  std::vector<uint32_t> back(size_t(w) * m3::kTileLines), front(back.size());
  std::vector<uint8_t> record(m3::kTileLines);
  for (long f = start; f <= frame; ++f) {
    m3::synth_tile_frame(layers, uint64_t(f));
    const m3::TileLayerView view = layers.view();
    std::fill(back.begin(), back.end(), 0);
    std::fill(front.begin(), front.end(), 0);
    std::fill(record.begin(), record.end(), 0);
    m3::draw_tile_layers(view, 0, back.data(), w, nullptr);
    m3::draw_tile_layers(view, 1, front.data(), w, record.data());
  }

  std::vector<uint32_t> composite(back.size());
  for (size_t i = 0; i < composite.size(); ++i)
    composite[i] = front[i] ? front[i] : back[i] ? back[i] : 0xFF404040u;

  const std::string base = dir + "/tiles_f" + std::to_string(frame) + "_w" + std::to_string(w);
  bool ok = write_png(base + "_back.png", back, w) && write_png(base + "_front.png", front, w) &&
            write_png(base + "_composite.png", composite, w);
  for (int k = 0; k < 4 && ok; ++k) {
    std::vector<uint32_t> one(size_t(m3::kTileWindow) * m3::kTileLines, 0);
    m3::draw_tile_layer_preview(layers.view(), k, one.data(), m3::kTileWindow, 0);
    ok = write_png(base + "_layer" + std::to_string(k) + ".png", one, m3::kTileWindow);
  }
  return ok ? 0 : 1;
}

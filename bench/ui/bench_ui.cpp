// Prints the milliseconds of Overlay::build_atlas at 1920 x 1080 and 3840 x 2160 with a logo,
// ten course pictures, the arcade font and a window-sized title, and the nanoseconds per glyph
// of text (measured and drawn, kerning included) on a 2,000-glyph screen.
// BENCH_UI_BUILDS sets the rebuilds per size (default 10), BENCH_UI_SCREENS the text screens
// (default 2000). Figures are the thread's CPU time, wall beside them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_time.h"
#include "ui/overlay.h"

namespace {

std::vector<uint32_t> pattern(int w, int h, uint32_t seed) {
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(((i / 7) * 2654435761u + seed) & 0xFFFFFF);
  return px;
}

void give_pictures(ui::Overlay& o, int w, int h) {
  o.set_logo_picture(pattern(512, 160, 1), 512, 160);  // enlarged twice with Scale2x
  std::vector<ui::Overlay::CoursePicture> cards;
  for (int i = 0; i < 10; ++i) cards.push_back({pattern(320, 180, uint32_t(i)), 320, 180, i >= 5});
  o.set_course_pictures(std::move(cards));
  o.set_arcade_font(std::vector<uint32_t>(size_t(128) * 96, 0xFFFFFFFFu));
  o.set_title_picture(pattern(w, h, 9), w, h);
}

}  // namespace

int main() {
  std::string error;
  if (!ui::load_builtin_fonts(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int builds = getenv("BENCH_UI_BUILDS") ? std::max(1, std::atoi(getenv("BENCH_UI_BUILDS"))) : 10;
  struct Size {
    int w, h;
    double goal;
  };
  for (const Size& s : {Size{1920, 1080, 67}, Size{3840, 2160, 167}}) {
    bench::Samples ms;
    for (int i = 0; i < builds; ++i) {
      ui::Overlay o;
      give_pictures(o, s.w, s.h);
      bench::Timer t;
      o.build_atlas(s.w, s.h);
      ms.add(t);
    }
    std::printf(
        "build_atlas %dx%d with pictures: median %.1f ms thread CPU, best %.1f ms (goal %.0f ms); median %.1f "
        "ms wall\n",
        s.w, s.h, ms.median_cpu() * 1e3, ms.best_cpu() * 1e3, s.goal, ms.median_wall() * 1e3);
  }

  ui::Overlay o;
  o.build_atlas(1920, 1080);
  const std::string line = "Wavy Tracks AV To Ya \xE2\x80\x93 Caf\xC3\xA9 \xE2\x9C\x93 Options!!!";
  int per_line = 0;
  for (size_t pos = 0; pos < line.size(); ++per_line) ui::next_codepoint(line, pos);
  const int lines = 50, glyphs_per_screen = lines * per_line;
  const int screens = getenv("BENCH_UI_SCREENS") ? std::max(1, std::atoi(getenv("BENCH_UI_SCREENS"))) : 2000;
  double sink = 0;
  const double glyphs = double(screens) * glyphs_per_screen;
  bench::Timer t0;
  for (int s = 0; s < screens; ++s) {
    o.begin_frame(float(s));
    for (int i = 0; i < lines; ++i) sink += o.text(3, 40, float(i) * 20, line, {1, 1, 1, 1}, i % 3, 0.5f);
  }
  const double per_glyph_ns = t0.cpu() * 1e9 / glyphs, per_glyph_wall_ns = t0.wall() * 1e9 / glyphs;
  double measure_ns;
  {
    bench::Timer t1;
    for (int s = 0; s < screens; ++s)
      for (int i = 0; i < lines; ++i) sink += o.text_width(3, line, 0.5f);
    measure_ns = t1.cpu() * 1e9 / glyphs;
  }
  const double screen_ms = per_glyph_ns * glyphs_per_screen / 1e6;
  std::printf(
      "text: %.0f ns of thread CPU a glyph drawn (%.0f ns wall), %.0f ns measured only (goal 500 ns); a "
      "%d-glyph screen %.3f ms, %.1f %% of a 60 Hz picture (goal 6 %%)\n",
      per_glyph_ns, per_glyph_wall_ns, measure_ns, glyphs_per_screen, screen_ms, screen_ms / (1000.0 / 60) * 100);
  return sink == 0.123 ? 1 : 0;
}

// Prints, for every menu screen at 1920 x 1080 in the modern look and with the game's font (the
// arcade look where a screen has it), the microseconds of one picture's handle_input and draw
// and the draw list's vertex count, against the goal of 5 % of a 60 Hz picture (833 us).
// Input, draw and total are the thread's CPU time; wall is the total on wall time.
// BENCH_UI_MENUS_FRAMES sets the pictures per screen (default 600).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_time.h"
#include "menu_scenes.h"

namespace {

double cpu_us() { return bench::thread_cpu_now() * 1e6; }
double wall_us() { return bench::wall_now() * 1e6; }

}  // namespace

int main() {
  std::string error;
  if (!ui::load_builtin_fonts(error)) {
    std::fprintf(stderr, "bench_ui_menus: %s\n", error.c_str());
    return 1;
  }
  const char* env = std::getenv("BENCH_UI_MENUS_FRAMES");
  const int frames = env ? std::max(1, std::atoi(env)) : 600;
  constexpr int kW = 1920, kH = 1080;
  constexpr double kGoal = 1e6 / 60 * 0.05;
  std::printf("%-16s %-7s %10s %10s %10s %10s %9s\n", "screen", "look", "input us", "draw us", "total us", "wall us",
              "vertices");
  int over = 0;
  for (bool font : {false, true}) {
    ui::Overlay o;
    menuscene::Pictures pictures;
    pictures.logo = pictures.title = pictures.cards = true;
    pictures.font = font;
    menuscene::give_pictures(o, pictures, kW, kH);
    o.build_atlas(kW, kH);
    for (const menuscene::Scene& scene : menuscene::scenes()) {
      ui::Settings s;
      ui::Menu m(&s);
      const bool behind = menuscene::set_up(m, o, scene);
      const ui::Menu::Input idle;
      double input_us = 0, draw_us = 0, wall = 0;
      size_t vertices = 0;
      for (int i = 0; i < frames; ++i) {
        const float t = 10 + float(i) / 60;
        const double w0 = wall_us(), a = cpu_us();
        m.handle_input(1.0f / 60, idle);
        const double b = cpu_us();
        o.begin_frame(t);
        m.draw(o, t, behind);
        const double c = cpu_us();
        wall += wall_us() - w0;
        input_us += b - a;
        draw_us += c - b;
        vertices = std::max(vertices, o.draw_list.vertices.size());
        // Screens that close or time out by themselves start again.
        if (m.nav.screen != scene.screen || m.nav.close_timer >= 0) menuscene::set_up(m, o, scene);
      }
      input_us /= frames;
      draw_us /= frames;
      wall /= frames;
      const double total = input_us + draw_us;
      over += total > kGoal;
      std::printf("%-16s %-7s %10.1f %10.1f %10.1f %10.1f %9zu%s\n", scene.name.c_str(),
                  m.arcade_look(o) ? "arcade" : "modern", input_us, draw_us, total, wall, vertices,
                  total > kGoal ? "  over the goal" : "");
    }
  }
  std::printf("goal: %.0f us of thread CPU a picture; %d screens over it\n", kGoal, over);
  return 0;
}

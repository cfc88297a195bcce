#pragma once
// Lavapipe with the validation layers for renderer tests. Every message of the layers goes to
// a log file per test; a test fails when the log holds a validation error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "ui/overlay.h"
#include "ui/png.h"
#include "render/vk_renderer.h"

namespace vktest {

inline std::string test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("none");
}

// Must run before the first Vulkan call of the process.
inline std::string use_lavapipe() {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
  const std::string dir = std::string(OSTREL_TEST_BIN) + "/vk_layers_" + test_name();
  const std::string log = dir + "/validation.log";
  std::filesystem::create_directories(dir);
  std::remove(log.c_str());
  {
    std::ofstream cfg(dir + "/vk_layer_settings.txt");
    cfg << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
        << "khronos_validation.log_filename = " << log << "\n"
        << "khronos_validation.report_flags = error,warn\n";
  }
  setenv("VK_LAYER_SETTINGS_PATH", dir.c_str(), 1);
  if (!getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", "/tmp", 1);
  return log;
}

// The validation errors of the log (empty when clean).
inline std::string validation_errors(const std::string& log) {
  std::ifstream in(log);
  std::string line, errors;
  while (std::getline(in, line))
    if (line.find("Validation Error") != std::string::npos || line.find("ERROR") != std::string::npos)
      errors += line + "\n";
  return errors;
}

inline int count_lines_with(const std::string& log, const char* word) {
  std::ifstream in(log);
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (line.find(word) != std::string::npos) ++n;
  return n;
}

// Raw pixels rendered by a child test case, which finds the file to write in VK_TEST_OUT and
// its settings in the rest of `env` (a driver's pass mode is chosen once per process).
struct ChildPixels {
  std::string pixels;  // empty when the child failed
  std::string why;     // then: how it ended, and its output
};

inline ChildPixels child_pixels(const std::string& test_case, const std::string& out, std::vector<std::string> env) {
  std::remove(out.c_str());
  env.push_back("VK_TEST_OUT=" + out);
  ChildPixels c;
  test_support::ProgramResult r = test_support::run_test_case(test_case, env);
  if (r.ok()) c.pixels = test_support::read_text(out);
  else c.why = r.describe();
  return c;
}

inline void write_png(const std::string& name, const std::vector<uint32_t>& px, int w, int h) {
  std::string path = std::string(OSTREL_TEST_BIN) + "/" + name;
  ui::write_png(path, px, w, h, true);
}

inline uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// Six vertices of an axis-aligned quad.
inline void quad(ui::Overlay::DrawList& dl, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                 uint32_t colour, uint32_t mode, const float shape[4] = nullptr, float outline = 0.0f) {
  auto vert = [&](float x, float y, float u, float v) {
    ui::Overlay::Vertex dv{};
    dv.x = x;
    dv.y = y;
    dv.u = u;
    dv.v = v;
    dv.colour = colour;
    for (int i = 0; i < 4; ++i) dv.shape[i] = shape ? shape[i] : 0.0f;
    dv.outline = outline;
    dv.mode = mode;
    dl.vertices.push_back(dv);
  };
  vert(x0, y0, u0, v0);
  vert(x1, y0, u1, v0);
  vert(x0, y1, u0, v1);
  vert(x1, y0, u1, v0);
  vert(x1, y1, u1, v1);
  vert(x0, y1, u0, v1);
}

// A round box centred in (x0, y0)-(x1, y1): u, v are pixel offsets from the centre.
inline void box(ui::Overlay::DrawList& dl, float x0, float y0, float x1, float y1, uint32_t colour, float radius,
                float outline = 0.0f) {
  float hw = (x1 - x0) * 0.5f, hh = (y1 - y0) * 0.5f;
  const float shape[4] = {hw - 1.0f, hh - 1.0f, radius, 0.0f};
  quad(dl, x0, y0, x1, y1, -hw, -hh, hw, hh, colour, 1, shape, outline);
}

// A menu-like picture exercising every UI mode: the landscape behind, a panel, outlined boxes,
// an atlas pattern and a texel-exact picture.
inline ui::Overlay::DrawList sample_draw_list(int w, int h, float time, bool blur) {
  ui::Overlay::DrawList dl;
  dl.time = time;
  if (blur) {
    dl.blur = 1.0f;
    // 0-5: landscape into the backdrop; 6-11: the backdrop drawn back at half size.
    quad(dl, 0, 0, float(w), float(h), 0, 0, 1, 1, rgba(255, 255, 255), 2);
    quad(dl, 0, 0, float(w) * 0.5f, float(h) * 0.5f, 0, 0, 1, 1, rgba(255, 255, 255), 0);
  } else {
    quad(dl, 0, 0, float(w), float(h), 0, 0, 1, 1, rgba(255, 255, 255), 2);
  }
  box(dl, 20, 24, float(w) - 20, 84, rgba(10, 14, 30, 190), 10);
  box(dl, 30, 34, 120, 74, rgba(255, 200, 80, 255), 8, 2.0f);
  box(dl, 130, 34, float(w) - 30, 74, rgba(80, 160, 255, 220), 20);
  // Atlas pattern (rows 0-15 of the atlas set by the test) and a texel-exact picture.
  quad(dl, 30, 100, 94, 116, 0, 0, 64.0f / 2048.0f, 16.0f / 4096.0f, rgba(255, 255, 255), 0);
  quad(dl, 110, 100, 174, 116, 0, 0, 64.0f / 2048.0f, 16.0f / 4096.0f, rgba(255, 255, 255), 3);
  return dl;
}

// Atlas pixels: a 64 x 16 checker of four colours.
inline std::vector<uint32_t> sample_atlas() {
  std::vector<uint32_t> px(64 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x)
      px[size_t(y) * 64 + size_t(x)] = ((x / 4 + y / 4) & 1) ? rgba(250, 250, 250) : rgba(200, 40, 60, 160);
  return px;
}

}  // namespace vktest

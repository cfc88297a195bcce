// The title still a program would make for its window, rendered here on lavapipe with the
// settings the program gives its renderer.
#include <stdlib.h>

#include <string>
#include <vector>

#include "app/shared/display.h"
#include "app/picture/title_picture.h"

bool expected_title(const m3::Scene& scene, const std::vector<uint16_t>& sheet, int w, int h, std::vector<uint32_t>& px,
                    std::string& error) {
  const char* lavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
  setenv("VK_ICD_FILENAMES", lavapipe, 1);
  setenv("VK_DRIVER_FILES", lavapipe, 1);
  Display d;
  ui::Settings settings;
  bool full = true;
  int vw = 0, vh = 0;
  VideoRecord v{&vw, &vh, &settings, &full, &d.renderer};
  apply_video_settings(v, w, h);
  if (!d.renderer.init({}, error)) return false;
  const bool ok = ui::render_title_picture(d.renderer, scene, sheet, sheet, w, h, "dayto2pe", px);
  d.renderer.destroy();
  if (!ok) error = "the title still could not be rendered";
  return ok;
}

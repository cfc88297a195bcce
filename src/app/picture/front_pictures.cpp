// A set's title assets into the overlay, the title still for the window and the atlas in the
// renderer.
#include "app/picture/front_pictures.h"

#include <chrono>
#include <cstdio>

#include "app/shared/display.h"
#include "app/picture/rom_import.h"
#include "app/picture/title_picture.h"
#include "prep/logo.h"
#include "prep/preparer.h"
#include "prep/title_scene.h"
#include "plat/env.h"
#include "board/model3.h"

// Fills the overlay only; the caller must rebuild the atlas afterwards. Logo and font are read
// again on each call, but the title scene is kept when the set is unchanged and already loaded. A
// scene that failed to load is tried again at the next call.
void load_title_assets(FrontPictures& f, ui::Overlay& overlay, const std::string& set) {
  const std::string folder = f.data_root + "/" + set;
  std::vector<uint32_t> pixels;
  int32_t w = 0, h = 0;
  f.logo_path = folder + "/logo.png";
  f.logo_present = ui::load_png(f.logo_path, pixels, w, h);
  if (f.logo_present) overlay.set_logo_picture(pixels, w, h);
  else overlay.set_logo_picture({}, 0, 0);

  pixels.clear();
  // A font picture of any other size is refused, and the empty vector then clears the previous
  // set's font.
  const bool font = ui::load_png(folder + "/font.png", pixels, w, h) && w == 128 && h == 96;
  overlay.set_arcade_font(font ? pixels : std::vector<uint32_t>{});

  if (set == f.title_set && f.title_scene) return;
  if (set != f.title_set) f.title_scene.reset();
  // A zero size never matches a real window, so update_title_picture renders the new scene at its
  // next call.
  f.picture_width = f.picture_height = 0;
  overlay.set_title_picture({}, 0, 0);
  auto scene = std::make_unique<m3::Scene>();
  f.title_set = set;
  if (ui::read_title_scene(folder + "/title.scene", *scene, f.title_sheet0, f.title_sheet1)) {
    f.title_scene = std::move(scene);
  } else {
    f.title_sheet0 = {};
    f.title_sheet1 = {};
    f.title_scene.reset();
  }
}

// The set's name is copied under the lock, which is released before the slow file reading. The
// order matters: overlay pictures, then the atlas built from them, then its upload, and
// assets_ready last.
void reload_ui_assets(FrontPictures& f, Display& display) {
  std::string set;
  {
    std::lock_guard<std::mutex> lock(f.asset_mutex);
    set = f.current_set;
  }
  load_title_assets(f, display.overlay, set);
  refresh_ui_atlas(display);
  const ui::Overlay& o = display.overlay;
  if (!o.atlas.empty() && o.atlas_rows > 0)
    display.renderer.set_picture(o.atlas.data(), ui::Overlay::kAtlasWidth, o.atlas_rows);
  f.assets_ready.exchange(true);
}

// Returns true only when a new picture was made. The same window size, a missing scene or a failed
// render gives false.
bool update_title_picture(FrontPictures& f, Display& display) {
  if (!f.title_scene) return false;
  const int32_t w = display.pixel_w, h = display.pixel_h;
  if (w == f.picture_width && h == f.picture_height) return false;
  // Taken before the render, so that a size that fails is tried again only after a change.
  f.picture_width = w;
  f.picture_height = h;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<uint32_t> pixels;
  if (!ui::render_title_picture(display.renderer, *f.title_scene, f.title_sheet0, f.title_sheet1, w, h, f.title_set,
                                pixels))
    return false;
  f.picture_made = true;
  // Stays set until follow_window_with_title sees it, so a render started by another caller is
  // noticed too.
  f.rerendered = true;
  display.overlay.set_title_picture(std::move(pixels), w, h);
  refresh_ui_atlas(display);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("title picture: %dx%d in %.0f ms\n", w, h, ms);
  return true;
}

// Tests the flag and not the return value of update_title_picture, then clears it so that the
// layers are given back once per render.
void follow_window_with_title(FrontPictures& f, Display& display, const std::function<void()>& give_layers_back) {
  update_title_picture(f, display);
  if (!f.rerendered) return;
  f.rerendered = false;
  if (give_layers_back) give_layers_back();
}

bool show_new_title_assets(FrontPictures& f, Display& display, const std::string& set, const std::string& on_screen,
                           bool logo_made, const std::function<void()>& click) {
  if (set.empty() || set != on_screen) return false;
  // Must come before the reload, which takes its set from current_set.
  f.set_current(set);
  reload_ui_assets(f, display);
  if (logo_made && f.logo_present && click) click();
  return true;
}

// The exchange consumes pictures_made, so each batch loads once; with null courses the flag is not
// touched. Only a finished logo gives the layers back and may click.
void take_preparer_results(ui::Preparer& preparer, FrontPictures& f, Display& display, CourseSelectShared* courses,
                           const std::string& on_screen, const PreparerResultSteps& steps) {
  if (courses && preparer.pictures_made.exchange(false)) load_scud_course_pictures(f, display, *courses);
  show_new_title_assets(f, display, preparer.next_message(), on_screen, false, steps.click);
  const std::string logo = steps.finished_logo ? steps.finished_logo() : "";
  if (logo.empty()) return;
  if (steps.give_layers_back) steps.give_layers_back();
  show_new_title_assets(f, display, logo, on_screen, true, steps.click);
}

// Publishes the mode and start setting even when the mode is off; the remaining steps run only
// when it is on.
void scud_settings_changed(FrontPictures& f, CourseSelectShared& courses, const ui::Settings& s, int forced_course) {
  const bool on = combined_mode_on(f.data_root, s, forced_course);
  courses.scud_courses_on.exchange(on);
  courses.scud_start.store(s.scud_start);
  if (on) on_scud_made(f, forced_course, true, f.scud_steps);
}

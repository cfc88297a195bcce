#pragma once
// The front end's pictures on the picture thread: a set's logo, arcade font and title scene
// loaded from its folder, the title still made from that scene for the window, the UI atlas
// kept current in the renderer, and Scud Race's course pictures with their crops for the game
// thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/combined_shared.h"
#include "ui/overlay.h"
#include "ui/settings.h"
#include "real3d/scene.h"

struct Display;
struct Program;

namespace ui {
class Preparer;
}

// What on_scud_made starts besides the pictures. ask_for_pictures: the forced course's
// pictures and packs (M3_SCUD_COURSE), asked for of the background work.
struct ScudMadeSteps {
  std::function<void()> load_pictures;
  std::function<void()> choose_game;
  std::function<void()> ask_for_pictures;
};

struct FrontPictures {
  std::string data_root;

  // The set whose title scene is held, the scene and its two sheets (empty when none).
  std::string title_set;
  std::unique_ptr<m3::Scene> title_scene;
  std::vector<uint16_t> title_sheet0, title_sheet1;
  // The window size the title picture was last made for (0 x 0: make one at the next chance).
  int32_t picture_width = 0, picture_height = 0;
  bool picture_made = false;
  // A title picture was rendered since the loop last looked (the loop clears it).
  bool rerendered = false;

  std::string logo_path;  // of the set loaded last
  bool logo_present = false;
  std::atomic<bool> assets_ready{false};

  // The current game's set, which other threads may name; reload_ui_assets copies it.
  std::mutex asset_mutex;
  std::string current_set;

  // Scud Race's course pictures by course, 496 x 384 or empty (picture thread only).
  std::array<std::vector<uint32_t>, 5> course_pictures;
  bool scud_made_done = false;   // on_scud_made acted in this run
  bool scud_work_asked = false;  // ... for the combined mode or a forced course: its course work asked for
  ScudMadeSteps scud_steps;      // what on_scud_made starts in this program

  void set_current(const std::string& set) {
    std::lock_guard<std::mutex> lock(asset_mutex);
    current_set = set;
  }
};

// The set's logo.png, font.png (exactly 128 x 96, else no arcade font) and title.scene into
// the overlay and the title state. The held scene stays when set is the title set; a scene
// that fails to read is not held, so the next call for the set reads the file again.
void load_title_assets(FrontPictures& f, ui::Overlay& overlay, const std::string& set);

// The current set's assets loaded, the atlas rebuilt and handed to the renderer once more
// whatever the rebuild did, then assets_ready set.
void reload_ui_assets(FrontPictures& f, Display& display);

// Once a picture outside a race: a new title still when the window's pixel size changed since
// the last one (tried once per size). True when one was rendered and handed to the overlay.
bool update_title_picture(FrontPictures& f, Display& display);
// update_title_picture, then give_layers_back after a render: the render leaves the title's
// own layers and sheets in the renderer.
void follow_window_with_title(FrontPictures& f, Display& display, const std::function<void()>& give_layers_back);

// A set's new title assets (written, or its logo just made: logo_made) for the set on screen:
// made the current set and loaded (reload_ui_assets), with the click when a new logo is now
// there. Nothing for another set; true when loaded.
bool show_new_title_assets(FrontPictures& f, Display& display, const std::string& set, const std::string& on_screen,
                           bool logo_made, const std::function<void()>& click);

// The parts of the background work's results that belong to the screen running them: a
// finished logo's offscreen render (its set, or empty when none waited), the renderer's own
// layers and sheets given back after it, and the menu click.
struct PreparerResultSteps {
  std::function<std::string()> finished_logo;
  std::function<void()> give_layers_back;
  std::function<void()> click;
};
// Once a pass: the course pictures made (loaded when courses is given; else the news waits for
// a screen that takes it), the set whose title assets were written, then a finished logo, each
// shown when it is the set on screen.
void take_preparer_results(ui::Preparer& preparer, FrontPictures& f, Display& display, CourseSelectShared* courses,
                           const std::string& on_screen, const PreparerResultSteps& steps);

// The combined mode's part of a display and sound settings change: the mode on or off again
// (combined_mode_on over f.data_root), the rolling start for the game thread, and on_scud_made
// once the mode is on (a forced course's work began at start).
void scud_settings_changed(FrontPictures& f, CourseSelectShared& courses, const ui::Settings& s, int forced_course);

// The ten files of data_root/scudplus into the overlay (N the picture, 5 + N the card), the
// 496 x 384 pictures into f.course_pictures and the 128 x 128 crops into shared.course_crops
// under its mutex, then the atlas refreshed.
void load_scud_course_pictures(FrontPictures& f, Display& display, CourseSelectShared& shared);

// A 128 x 128 RGBA crop (bytes R, G, B, A) of an 88 x 184 card: its rows 40-167 and columns
// 3-84 opaque on white at columns 23-104. Empty for a card of any other size.
std::vector<uint8_t> course_crop(const std::vector<uint32_t>& card, int32_t width, int32_t height);

// Once per run, when scudplus is made: the course pictures loaded when all ten are there, the
// game chosen, and the forced course's work asked for. combined: the setting asks for the
// combined mode, whose course work the game choice asks for. Having acted without it (right
// after an import, say), it chooses the game once more when the mode is asked for later, so
// the course work starts then and not at the next run. True when it acted now.
bool on_scud_made(FrontPictures& f, int forced_course, bool combined, const ScudMadeSteps& steps);

// At start, once the board's set is known: that set's assets loaded and uploaded, and
// on_scud_made when the combined mode is asked for (the setting or M3_SCUD_COURSE).
void start_front_pictures(Program& p);

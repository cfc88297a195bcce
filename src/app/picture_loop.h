#pragma once
// The picture loop on the main thread: events, the controls and force feedback, the picture
// records the game thread publishes, motion smoothing, the tile layers, the renderer and the
// screenshots.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/controls.h"
#include "app/force_feedback.h"
#include "app/front_end.h"
#include "app/link_menu.h"
#include "app/menu_keys.h"
#include "app/menu_results.h"
#include "app/picture_courses.h"
#include "app/picture_figures.h"
#include "app/program.h"
#include "real3d/scene.h"
#include "tiles/tile_layers.h"

// The menus' side of the loop: the menu, the ROM import and what the menus ask of the game
// thread.
struct MenuSide {
  ui::Menu* menu = nullptr;
  RomImportState* roms = nullptr;
  FrontEndShared* front = nullptr;
  std::string data_root;
  std::string game;  // the set the board runs
  net::Lobby* lobby = nullptr;          // the Link play screens' lobby
  SwitchShared* switching = nullptr;    // what the game thread reports of a switch and a link
};

// What the state dumps and the slow log take from the program.
struct Diagnostics {
  const std::string& save_folder;
  SlowLog& slow_log;
  ui::StateDump& history;
  GameDumpRequest& game_dump;
  std::string game_id, window_title;
};

class PictureLoop {
 public:
  // Opens the controls and force feedback. audio_stream may be null.
  PictureLoop(Display& display, RunSettings& settings, ShotFolder& shots, const Options& opt,
              plat::sdl::AudioStream* audio_stream, HandOvers& hand, GameShared& shared, const Clock& clock,
              Diagnostics diagnostics);
  PictureLoop(const PictureLoop&) = delete;
  PictureLoop& operator=(const PictureLoop&) = delete;

  // Until running is cleared: by the window, Escape, a stop signal or the game thread's frame
  // limit.
  void run();
  // The scripted input and the UI picture times, run from the next pass on.
  void set_ui_script(std::vector<UiScriptStep> steps, std::vector<UiShot> shot_times) {
    ui_script_ = std::move(steps);
    ui_shots_ = std::move(shot_times);
  }

  // The front end's pictures and the course crops they fill for the game thread.
  void set_front_pictures(FrontPictures* pictures, CourseSelectShared* courses) {
    pictures_ = pictures;
    courses_ = courses;
  }
  // The course packs the program's course select waits on (empty: no packs, a choice goes to
  // the game at once).
  void set_course_packs(CoursePacksView packs) { course_packs_ = std::move(packs); }
  void set_menu(MenuSide side);
  // Called when the display and sound settings change, after the audio stream's gain: the
  // boards' volumes and the menu tunes for the game thread. May be empty.
  std::function<void(const ui::Settings&)> volumes_changed;

  // The loop's totals for the statistics at exit.
  struct Figures {
    uint64_t pictures_drawn = 0, smoothed = 0;
    double renderer_seconds = 0, tile_seconds = 0, seconds_shown = 0;
  };
  const Figures& figures() const { return figures_; }

  // At shutdown: a state dump whose picture was never drawn says so in its info.txt.
  void finish_dump();
  // At shutdown: the scenes kept for smoothing, then the controls and force feedback.
  void release_scenes();
  void close_devices();

 private:
  // One of the three scenes kept for motion smoothing, with its record time.
  struct Retained {
    std::shared_ptr<m3::Scene> scene;
    double time = 0;
  };

  double elapsed() const { return elapsed_seconds(clock_); }
  // What the pass shows, for the keyed steps of the UI script.
  UiState ui_state(int mode) const;
  void take_events(int mode, double now);
  void read_controls(float dt);
  // Game and course-select modes; false when there was no picture to draw.
  bool draw_game(int mode, double now, float dt);
  // The program's own course select: opened when the game waits at its select, then its
  // steps while window mode 3 lasts (picture_courses.cpp).
  void course_select_pass(int mode, double now);
  const ui::Overlay::DrawList* overlay_labels(double now);
  // card: the course whose select picture goes under the layers, -1 none.
  void draw_tiles(const PictureRecord& r, int width, int card);
  void give_pack_sheets(const PictureRecord& r);
  const m3::Scene* choose_scene(const PictureRecord& r, bool fresh, bool smooth, double now);
  void take_shot(const PictureRecord& r);
  void take_timed_ui_pictures(double now);
  // Menu and paused modes: the paused picture stays.
  void draw_held(int mode);
  // The preparer's results once a pass: written title assets, a finished logo, the course
  // pictures, and the menus' status line.
  void front_pictures(double now);
  // After an offscreen render: the loop's own tile layers again, and the sheets at the next
  // picture.
  void give_own_layers_back();
  void pace();
  PictureSums sums() const { return {figures_.pictures_drawn, figures_.tile_seconds, figures_.renderer_seconds}; }
  void make_dump(double now);

  // The front end's pictures (picture_front.cpp): the title still for the window outside a
  // race, and the loop's own layers and sheets given back after an offscreen render.
  void front_pictures_pass(int mode);
  std::string set_on_screen();

  // The menus (picture_menu.cpp).
  void enter_game_mode();
  void open_pause_menu();
  void menu_key(const plat::sdl::Event& e, int mode);
  void menu_pass(int mode, float dt);
  void roms_pass();
  void act_on(ui::Menu::Code code, int mode);
  void settings_changed();
  void ask_game_switch();
  MadeSteps result_steps();
  void match_text_input();
  void draw_menu(int mode, double now);
  void switch_messages();

  Display& display_;
  m3::VkRenderer& renderer_;
  RunSettings& run_;
  ui::Settings& settings_;
  ShotFolder& shots_;
  const Options& opt_;
  plat::sdl::AudioStream* const audio_stream_;
  HandOvers& hand_;
  GameShared& shared_;
  const Clock& clock_;
  Diagnostics diag_;
  SampleClock samples_;
  SlowPictures slow_pictures_;
  bool dump_request_ = false;
  bool dump_shot_ = false;  // the next shot is the dump's picture.png
  ShotFolder dump_shots_{""};
  DumpMessage dump_message_;

  ui::Controls controls_;
  ui::ForceFeedback force_;
  Figures figures_;
  std::vector<Retained> retained_ = std::vector<Retained>(3);  // older, middle, newest
  uint64_t last_frame_seen_ = 0;
  m3::Scene scratch_;
  int64_t last_sheet_counter_ = -1;
  uint64_t last_shot_frame_ = 0;
  // Frame rate: pictures counted since the last update (more than half a second ago).
  uint64_t rate_count_ = 0, rate_ticks_ = 0;
  float rate_ = 0;
  bool shot_request_ = false;
  bool f12_request_ = false;  // F12 pressed and not yet served by a picture of its own
  double previous_now_ = 0;
  double picture_ms_ = 0;  // M3_PICTURE_MS
  double pacing_point_ = 0;
  bool previous_full_size_ = true;
  std::vector<uint32_t> pixels_;
  std::vector<uint32_t> back_picture_, front_picture_;
  std::vector<uint32_t> overlay_picture_;  // the bowling overlay, the extra picture
  uint8_t line_record_[m3::kTileLines] = {};
  int last_layer_width_ = 0;
  int last_course_card_ = -1;
  std::vector<UiScriptStep> ui_script_;
  std::vector<UiShot> ui_shots_;
  UiState ui_state_;         // what the pass shows, taken at its start for the script and the UI pictures
  UiState last_ui_state_;    // what the pass before showed
  bool game_shown_ = false;  // a game picture drawn since the game mode began
  // The pack whose sheets the renderer has, and the hold on it (none for the static dome).
  const m3::DomePack* sheets_pack_ = nullptr;
  std::shared_ptr<m3::DomePack> sheets_pack_ref_;

  MenuSide menu_;
  FrontPictures* pictures_ = nullptr;
  CourseSelectShared* courses_ = nullptr;
  std::unique_ptr<LinkMenu> link_menu_;  // with a menu and a lobby
  CoursePacksView course_packs_;
  CourseChoice course_choice_;
  MenuInputBuilder menu_in_;
  bool text_input_ = false;
  bool restart_request_ = false;  // arcade settings changed while no game runs
  ui::Menu::Screen previous_screen_ = ui::Menu::Screen::Title;
};

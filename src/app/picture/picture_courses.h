#pragma once
// The picture loop's side of the combined mode's course select: the program's own course
// screen opened when the game waits at its select, the game's countdown and screen state
// mirrored into the menu, the choice handed to the game thread once its scenery is ready, and
// game mode again once the game has taken it. The steps work on the menu and the shared
// atomics only, so they run without a window.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/shared/combined_shared.h"
#include "ui/menu.h"

namespace m3 {
class SceneryPacks;
}

// What the course select asks of the course packs; every member may be empty (no packs).
struct CoursePacksView {
  std::function<bool(int course)> loaded;     // that course's pack is the loaded one
  std::function<int(int course)> state;       // m3::SceneryPacks::State
  std::function<float(int course)> progress;  // of a pack being made, 0..1
  std::function<void(int course)> want;
};
CoursePacksView course_packs_view(m3::SceneryPacks* packs);

// The loop's own state: the course picked and waiting for its scenery (-1 none), and when the
// choice went to the game thread.
struct CourseChoice {
  int course = -1;
  double time = 0;
};

// The game's course-select word into the menu: bits 0-2 the three flags, bytes 1-3 signed.
void unpack_select_display(uint32_t word, ui::Menu& menu);

// In game mode with the game waiting at its select: window mode 3 and the course screen open,
// with no time limit of its own. True when it opened; the caller clears the audio stream,
// shows the cursor and resets the START press.
bool open_course_select_if_asked(int mode, CourseSelectShared& courses, std::atomic<int32_t>& window_mode,
                                 ui::Menu& menu, CourseChoice& choice);

// The menu's CourseChosen: the line, the pack asked for, the choice kept.
void course_chosen(const ui::Menu& menu, const CoursePacksView& packs, CourseChoice& choice);

// Once a pass in window mode 3, before the menu's input: the deadline, the screen state, the
// choice handed over once ready, the wait shown. True when the loop goes back to game mode
// (the caller runs enter_game_mode).
bool course_select_step(ui::Menu& menu, CourseSelectShared& courses, const CoursePacksView& packs, CourseChoice& choice,
                        double now);

// The course on the menu's selected card when its 496 x 384 select picture is loaded, else -1.
int course_card(const ui::Menu& menu, const std::array<std::vector<uint32_t>, 5>& select_pictures);
// A 496 x 384 select picture scaled by 496 / width around its middle row into the transparent
// pixels (alpha byte 0) of a width x 384 back picture, made opaque; the rest stays.
void draw_course_card(const std::vector<uint32_t>& picture, uint32_t* back, int width);

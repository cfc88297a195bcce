// The course select's steps on the picture thread.
#include "app/picture_courses.h"

#include <algorithm>
#include <cstdio>

#include "scenery/core/dome_pack.h"
#include "scenery/scenery_packs.h"

namespace {

constexpr double kFramesPerSecond = 57.524158;
constexpr float kNoLimit = 1000000.0f;
constexpr double kTakeSeconds = 10.0;  // after the choice, game mode even if the game never took it
constexpr int kCardWidth = 496, kCardLines = 384;

// Without packs every course counts as given up: the choice goes to the game without scenery.
int pack_state(const CoursePacksView& packs, int course) {
  return packs.state ? packs.state(course) : int(m3::SceneryPacks::kFailed);
}

}  // namespace

// The functions hold the bare pointer, so packs must outlive the view. Null packs leave all four
// empty, and callers test each before use. state and progress check the course because it indexes
// an array.
CoursePacksView course_packs_view(m3::SceneryPacks* packs) {
  CoursePacksView v;
  if (!packs) return v;
  v.loaded = [packs](int course) { return packs->loaded(course) != nullptr; };
  v.state = [packs](int course) { return course >= 0 && course < 5 ? packs->state[course].load() : -1; };
  v.progress = [packs](int course) { return course >= 0 && course < 5 ? packs->progress[course].load() : 0.0f; };
  v.want = [packs](int course) { packs->want(course); };
  return v;
}

// Bits 0 to 2 are the flags; bytes 1 to 3 are signed values. 0x00FF0502 sets only flag 1 and gives
// the values 5, -1 and 0.
void unpack_select_display(uint32_t word, ui::Menu& menu) {
  for (int i = 0; i < 3; ++i) {
    menu.course_flags[i] = (word >> i & 1) != 0;
    menu.course_values[i] = int32_t(int8_t(uint8_t(word >> (8 * (i + 1)))));
  }
}

bool open_course_select_if_asked(int mode, CourseSelectShared& courses, std::atomic<int32_t>& window_mode,
                                 ui::Menu& menu, CourseChoice& choice) {
  if (mode != 1 || courses.select_state.load() != 1) return false;
  window_mode.exchange(3);
  // Opens without a limit; course_select_step puts in the game's own time on its next pass.
  menu.open_course_select(kNoLimit);
  choice.course = -1;
  return true;
}

// Asks for the scenery and notes the course. The game hears of the choice only from
// course_select_step, once the scenery is ready or has failed.
void course_chosen(const ui::Menu& menu, const CoursePacksView& packs, CourseChoice& choice) {
  std::printf("our course select: Scud Race's %d%s\n", menu.chosen_course, menu.mirror_chosen ? ", mirrored" : "");
  std::fflush(stdout);
  if (packs.want) packs.want(menu.chosen_course);
  choice.course = menu.chosen_course;
}

// Runs through three stages: choosing, waiting for the scenery, then waiting for the game to take
// the choice. It returns true once, when that last wait ends.
bool course_select_step(ui::Menu& menu, CourseSelectShared& courses, const CoursePacksView& packs,
                        CourseChoice& choice, double now) {
  if (!menu.course_waiting && choice.course < 0) {
    // Frames become seconds on the menu's clock: 575 frames left at screen time 4 give a limit of
    // about 14. A negative count means no limit.
    const int32_t left = courses.select_frames_left.load();
    menu.course_time_limit = menu.screen_time + (left >= 0 ? float(left / kFramesPerSecond) : kNoLimit);
  }
  unpack_select_display(courses.select_display.load(), menu);

  if (choice.course >= 0) {
    const int c = choice.course;
    // Failed scenery counts as ready, or the player would wait forever. Only courses 0 to 4 have a
    // state to test.
    const bool ready = (packs.loaded && packs.loaded(c)) || (c <= 4 && pack_state(packs, c) == m3::SceneryPacks::kFailed);
    if (ready) {
      if (menu.course_progress >= 0) {
        std::printf("our course select: course %d's scenery ready\n", c);
        std::fflush(stdout);
      }
      menu.course_progress = -1;
      // Course, mirror and auto start are stored before select_state becomes 2, so a thread that
      // sees the 2 finds them set.
      courses.chosen_course.exchange(c);
      courses.chosen_mirror.exchange(menu.mirror_chosen);
      courses.auto_start_running.exchange(true);
      courses.select_state.exchange(2);
      // Ends this stage, so the choice is sent once; the time starts the ten-second wait below.
      choice.course = -1;
      choice.time = now;
    } else if (menu.course_waiting) {
      int making = -1;
      for (int k = 0; k < 5; ++k)  // the last one being made
        if (pack_state(packs, k) == m3::SceneryPacks::kMaking) making = k;
      menu.course_other_first = making >= 0 && making != c;
      // While nothing is being made, the last positive progress stays and a -1 becomes 0.
      if (making >= 0) menu.course_progress = packs.progress ? packs.progress(making) : 0.0f;
      else if (!(menu.course_progress > 0)) menu.course_progress = 0;
    }
    return false;
  }

  if (!menu.course_waiting) return false;
  const bool taken = courses.select_state.load() == 0 && !courses.auto_start_running.load();
  if (!taken && !(now - choice.time > kTakeSeconds)) return false;
  menu.course_waiting = false;
  return true;
}

int course_card(const ui::Menu& menu, const std::array<std::vector<uint32_t>, 5>& select_pictures) {
  if (menu.course_index < 0 || menu.course_index > 4) return -1;
  const int course = ui::Menu::kCardCourse[menu.course_index];
  return select_pictures[size_t(course)].size() == size_t(kCardWidth) * kCardLines ? course : -1;
}

void draw_course_card(const std::vector<uint32_t>& picture, uint32_t* back, int width) {
  if (width <= 0 || picture.size() != size_t(kCardWidth) * kCardLines) return;
  for (int y = 0; y < kCardLines; ++y) {
    const int sy = std::clamp(192 + (y - 192) * kCardWidth / width, 0, kCardLines - 1);
    const uint32_t* src = picture.data() + size_t(sy) * kCardWidth;
    uint32_t* row = back + size_t(y) * size_t(width);
    // Only pixels with zero alpha are filled, so the card lies behind what is already drawn. back
    // must hold width times 384 pixels.
    for (int x = 0; x < width; ++x)
      if (row[x] < 0x1000000u) row[x] = src[std::min(x * kCardWidth / width, kCardWidth - 1)] | 0xFF000000u;
  }
}

// Scud Race's five course cards, the selection frame and the caption over the game's own
// course-select screen, in the arcade picture's pixels so they move with the game's animation.
#include "ui/menu.h"
#include "ui/menu_draw_util.h"

namespace ui {

using namespace draw;

namespace {

// Each picture is drawn straight from the shared course state: three flags let the parts appear,
// three values carry the slide offsets, and the waiting fields turn the caption into a progress
// bar. Cards are handled by position from left to right, and the table turns a position into the
// course number that picks the picture and the lap count. Drawing also refills targets.item_areas,
// which course_select_input tests against the pointer, so the area index must stay the card's
// position.
struct Card {
  int32_t course;
  const char* name;
  const char* length;
};
constexpr Card kCards[5] = {{4, "SUPER BEGINNER", "VERY SHORT"},
                            {0, "BEGINNER DAY", "SHORT"},
                            {2, "BEGINNER NIGHT", "SHORT"},
                            {1, "MEDIUM", "MEDIUM"},
                            {3, "EXPERT", "LONG"}};

const Colour kRed = rgb(235, 0, 0);

}  // namespace

void Menu::draw_course_select(Overlay& o) {
  const bool shown = course.course_flags[0] && course.course_flags[1] && course.course_flags[2];
  // After a choice the mirror state stored by confirm_course counts. A negative progress while
  // waiting removes the frame and, once the three flags are set, leaves no card at full
  // brightness.
  bool mirrored = course.mirror_shown, dimmed_wait = false;
  if (course.course_waiting) {
    mirrored = course.mirror_chosen;
    dimmed_wait = course.course_progress < 0;
  }
  const int32_t selected = std::clamp(course.course_index, 0, 4);
  const float hx = float(course.course_values[0]), px = float(course.course_values[1]),
              py = float(course.course_values[2]);
  const float k = o.screen_scale;
  auto text_at = [&](float x, float y, const std::string& text, const Colour& colour, int align) {
    o.screen_arcade_text(k * x + o.screen_origin_x, k * y + o.screen_origin_y, k, text, colour, align);
  };
  targets.item_areas.clear();

  if (shown && !dimmed_wait) {
    // For position 2 and no offset the card spans 204 to 292 and the frame 199 to 297, five pixels
    // outside it. It follows px, the photo's offset, not the header's hx.
    const float tx = 98 * float(selected) + 8 + px, x0 = tx - 5, x1 = tx + 93;
    o.screen_rect(x0, 67, 23, 7, kRed);
    o.screen_rect(x0, 67, 7, 23, kRed);
    o.screen_rect(x1 - 23, 67, 23, 7, kRed);
    o.screen_rect(x1 - 7, 67, 7, 23, kRed);
    o.screen_rect(x0, 254, 23, 7, kRed);
    o.screen_rect(x0, 238, 7, 23, kRed);
    o.screen_rect(x1 - 23, 254, 23, 7, kRed);
    o.screen_rect(x1 - 7, 238, 7, 23, kRed);
  }

  for (int32_t j = 0; j < 5; ++j) {
    const int32_t n = kCards[j].course;
    const float t = 98 * float(j) + 8;
    const float F = (j == selected && !dimmed_wait) || !shown ? 1 : 0.55f;
    const Colour tint{F, F, F, 1};
    const size_t at_index = size_t(5 + n);
    const bool present = at_index < o.course_cards.size() && o.course_cards[at_index].present;
    if (present) {
      const Overlay::AtlasPicture& pic = o.course_cards[at_index];
      if (course.course_flags[1]) {
        // A negative py eats the photo from its top edge while y stays at 112. With py = -50, c is
        // 90 and the lower 94 of the picture's 184 rows are drawn; at -144 nothing is left.
        const float B = std::max(0.0f, -py);
        if (B < 144) {
          const float c = 40 + B, x = t + px, y = 112 + std::max(0.0f, py);
          if (!mirrored) {
            o.screen_picture_part(pic, x, y, 88, 184 - c, 0, c / 184, 1, 1, tint);
          } else if (c < 168) {
            // The photo is flipped; the name plate under it reads the right way round.
            o.screen_picture_part(pic, x, y, 88, 168 - c, 1, c / 184, 0, 168.0f / 184, tint);
            o.screen_picture_part(pic, x, y + 168 - c, 88, 16, 0, 168.0f / 184, 1, 1, tint);
          } else {
            // From row 168 on only the name plate remains, so there is nothing to flip.
            o.screen_picture_part(pic, x, y, 88, 184 - c, 0, c / 184, 1, 1, tint);
          }
        }
      }
      // The top 40 rows are a header drawn apart from the photo, because it slides by hx and is
      // not mirrored.
      if (course.course_flags[0]) o.screen_picture_part(pic, t + hx, 72, 88, 40, 0, 0, 1, 40.0f / 184, tint);
    } else if (course.course_flags[0]) {
      o.screen_rect(t, 72, 88, 184, {0.2f, 0.2f, 0.2f, 1});
      text_at(t + 44, 156, std::to_string(j + 1), tint, 1);
    }
    // The area is in window pixels at the card's resting place, without the slide offsets.
    targets.item_areas.push_back(item_area(k * t + o.screen_origin_x, k * 72 + o.screen_origin_y, 88 * k, 184 * k, j));
  }

  if (!course.course_flags[2]) return;
  const Card& card = kCards[selected];
  o.screen_rect(106, 318, 382, 51, kBlack);
  text_at(116, 322, std::string("SCUD RACE  ") + card.name, kAmber, 0);
  if (course.course_waiting && course.course_progress >= 0) {
    // The cap at 99 keeps the text from claiming completion while the wait still runs.
    const int32_t percent = std::clamp(int32_t(course.course_progress * 100), 0, 99);
    text_at(116, 344,
            std::string(course.course_other_first ? "ANOTHER COURSE FIRST " : "PREPARING THE COURSE ") +
                std::to_string(percent) + "%",
            kWhite, 0);
    o.screen_rect(116, 362, 362, 3, {0.25f, 0.2f, 0, 1});
    o.screen_rect(116, 362, std::min(362.0f, std::max(2.0f, 362 * course.course_progress)), 3, kAmber);
    return;
  }
  int32_t laps = 0;
  if (settings) {
    const ScudSettings& s = settings->scud;
    // Ordered by course number, not by card position: the card at position 0 has course 4 and so
    // reads the last entry.
    const int32_t by_course[5] = {s.laps_beginner_day, s.laps_medium, s.laps_beginner_night, s.laps_expert,
                                  s.laps_super_beginner};
    laps = by_course[card.course];
  }
  text_at(116, 344, std::string(card.length) + " COURSE x " + std::to_string(laps) + " LAPS", kWhite, 0);
  if (mirrored) text_at(478, 322, "MIRROR", kRed, 2);
  if (!course.wheel_moved)
    text_at(478, 344, motion.pad_mode ? "\xE2\x86\x90\xE2\x86\x92 A" : "\xE2\x86\x90\xE2\x86\x92 ENTER", kGrey, 2);
}

}  // namespace ui

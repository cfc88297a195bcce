/*
 * Runs a board through a scripted course select, recognises each lit panel in layer 0, and pairs
 * it with the photo in layer 2. Capture advances one board through all the slots in a single run,
 * so each slot's frame window starts where the previous one ended. find_course_panels decides
 * whether a frame is usable, and take_course turns the chosen frame into a record. Files are
 * written only after every course has been captured.
 */
#include "prep/course_pictures.h"
#include "prep/title_run.h"

#include <sys/stat.h>

#include <memory>

#include "board/eeprom.h"
#include "board/model3.h"
#include "ui/png.h"
#include "tiles/tile_layers.h"

namespace ui {

// Listed by panel position, while results are stored by course number: the leftmost panel fills
// pictures[4].
const CourseSlot kCourseSlots[kCourses] = {{0x20, 4}, {0x80, 0}, {0xAC, 2}, {0xC0, 1}, {0xE8, 3}};

namespace {

constexpr int W = 496, H = 384;
constexpr int kTop = 58, kBottom = 279;  // the rows the panels are looked for in
constexpr int kPhotoMin = 171416;        // pixels the photo must cover, of 190464

bool drawn(uint32_t p) { return (p >> 24) != 0; }
bool lit(uint32_t p) { return (p & 0xFF) >= 0xF0 && ((p >> 8) & 0xFF) >= 0xF0 && ((p >> 16) & 0xFF) >= 0xF0; }

}  // namespace

bool find_course_panels(const std::vector<uint32_t>& a, std::vector<PanelBox>& boxes, int& lit_slot) {
  boxes.clear();
  lit_slot = -1;
  if (a.size() != size_t(W) * H) return false;
  int count[W];
  // First pass: count the drawn pixels in each column over the 222 rows searched. Runs of
  // well-filled columns then give the panels' left and right edges.
  for (int x = 0; x < W; ++x) {
    count[x] = 0;
    for (int y = kTop; y <= kBottom; ++y) count[x] += drawn(a[size_t(y) * W + x]);
  }
  for (int x = 0; x < W;) {
    if (count[x] < 100) {
      ++x;
      continue;
    }
    const int first = x;
    while (x < W && count[x] >= 100) ++x;
    // Narrow runs are ignored. Two panels count separately only if a column with fewer than 100
    // drawn pixels lies between them; otherwise they merge and the total of five is missed.
    if (x - first < 60) continue;
    if (boxes.size() == 5) return false;  // a sixth wide run
    // y0 starts at the bottom limit and y1 at 0, so the first drawn row found sets both.
    boxes.push_back({first, x, H, 0});
  }
  if (boxes.size() != 5) return false;
  int lit_boxes = 0;
  for (size_t s = 0; s < boxes.size(); ++s) {
    PanelBox& b = boxes[s];
    for (int y = kTop; y <= kBottom; ++y)
      for (int x = b.x0; x < b.x1; ++x)
        if (drawn(a[size_t(y) * W + x])) {
          b.y0 = std::min(b.y0, y);
          b.y1 = std::max(b.y1, y + 1);
          // One drawn pixel settles the row, so the rest of it is skipped.
          break;
        }
    if (b.y1 - b.y0 < 120) return false;
    int lit_pixels = 0;
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) lit_pixels += lit(a[size_t(y) * W + x]);
    if (lit_pixels > 3999) {
      ++lit_boxes;
      lit_slot = int(s);
    }
  }
  // With two panels lit, lit_slot would hold the later one, so it is reset. The boxes are still
  // valid and the result stays true.
  if (lit_boxes != 1) lit_slot = -1;
  return true;
}

bool take_course(const std::vector<uint32_t>& a, const PanelBox& box, const std::vector<uint32_t>& b, CoursePicture& p,
                 std::string& error) {
  int covered = 0;
  p.picture = b;
  for (uint32_t& px : p.picture) {
    // Coverage has to be counted before alpha is forced on, because afterwards drawn() would be
    // true for every pixel.
    covered += drawn(px);
    px |= 0xFF000000u;
  }
  p.width = W;
  p.height = H;
  if (covered <= kPhotoMin) {
    error = "Scud's course select: no photo in layer 2";
    return false;
  }
  // x1 and y1 are exclusive, so the differences are the exact card size.
  p.card_width = box.x1 - box.x0;
  p.card_height = box.y1 - box.y0;
  p.card.resize(size_t(p.card_width) * p.card_height);
  for (int y = 0; y < p.card_height; ++y)
    for (int x = 0; x < p.card_width; ++x)
      p.card[size_t(y) * p.card_width + x] = a[size_t(box.y0 + y) * W + size_t(box.x0 + x)];
  return true;
}

bool capture_course_pictures(const std::string& folder, CoursePicture pictures[kCourses], std::string& error,
                             const std::atomic<bool>* stop) {
  auto board = std::make_unique<m3::Model3>();
  if (!board->load_roms(folder, error)) return false;
  if (!start_single_cabinet(*board, folder, error, stop)) return false;

  std::vector<uint32_t> a(size_t(W) * H, 0), b(a.size(), 0);
  std::vector<PanelBox> boxes;
  for (int s = 0; s < kCourses; ++s) {
    // Slot 0 runs frames 0 to 1559 and looks from 1510; slot 1 runs 1560 to 1619 and looks from
    // 1570. The windows join without a gap, and each later slot has ten frames of its new steering
    // before the search starts.
    const int first = s == 0 ? 0 : 1500 + 60 * s, last = 1559 + 60 * s, look_from = 1510 + 60 * s;
    const CourseSlot slot = kCourseSlots[s];
    bool found = false;
    PanelBox box{};
    for (int f = first; f <= last; ++f) {
      if (stop && stop->load()) {
        error = "stopped";
        return false;
      }
      static const uint8_t kNeutral[13] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00,
                                           0x00, 0x80, 0x80, 0x80, 0x80, 0x80};
      // Every frame starts again from the neutral inputs, so each press below lasts just its five
      // frames. Both presses fall within slot 0's window.
      std::copy(kNeutral, kNeutral + 13, board->inputs);
      if (f >= 1300 && f <= 1304) board->inputs[0] = 0xFE;
      if (f >= 1400 && f <= 1404) board->inputs[0] = 0xEF;
      if (f >= 1500) board->inputs[5] = slot.steering;
      board->run_frame();
      // The RAM byte is checked before any drawing. Once a frame is found the loop still runs to
      // the window's end, keeping the next slot on its fixed frame numbers, while a, b and box
      // hold the found frame.
      if (found || f < look_from || board->ram.size() <= kShownCourse || board->ram[kShownCourse] != slot.course)
        continue;
      std::fill(a.begin(), a.end(), 0);
      m3::draw_tile_layer_preview(*board, 0, a.data(), W, 0);
      int lit_slot = -1;
      // The RAM byte alone is not enough: the panel lit on screen must also be this slot's.
      if (!find_course_panels(a, boxes, lit_slot) || lit_slot != s) continue;
      std::fill(b.begin(), b.end(), 0);
      m3::draw_tile_layer_preview(*board, 2, b.data(), W, 0);
      box = boxes[size_t(s)];
      found = true;
    }
    if (!found) {
      const int shown = board->ram.size() > kShownCourse ? board->ram[kShownCourse] : 0;
      error = "Scud's course select: course " + std::to_string(slot.course) + " not seen lit (the select shows " +
              std::to_string(shown) + ")";
      return false;
    }
    if (!take_course(a, box, b, pictures[slot.course], error)) return false;
  }
  return true;
}

bool write_course_pictures(const std::string& folder, const CoursePicture pictures[kCourses], std::string& error) {
  for (int n = 0; n < kCourses; ++n) {
    const CoursePicture& p = pictures[n];
    const std::string picture = course_picture_path(folder, n), card = course_card_path(folder, n);
    if (!write_png(picture, p.picture, p.width, p.height, false)) {
      error = "cannot write " + picture;
      return false;
    }
    if (!write_png(card, p.card, p.card_width, p.card_height, true)) {
      error = "cannot write " + card;
      return false;
    }
  }
  return true;
}

bool make_course_pictures(const std::string& source, const std::string& target, std::string& error,
                          const std::atomic<bool>* stop) {
  CoursePicture pictures[kCourses];
  if (!capture_course_pictures(source, pictures, error, stop)) return false;
  // Capture tests the flag only before each frame, so a stop during the last one is caught here,
  // before any file is written.
  if (stop && stop->load()) {
    error = "stopped";
    return false;
  }
  return write_course_pictures(target, pictures, error);
}

std::string course_picture_path(const std::string& folder, int course) {
  return folder + "/course" + std::to_string(course) + ".png";
}
std::string course_card_path(const std::string& folder, int course) {
  return folder + "/course" + std::to_string(course) + "_card.png";
}

// Tests only that the paths exist; the contents are not opened.
bool course_pictures_present(const std::string& folder) {
  struct stat st {};
  for (int n = 0; n < kCourses; ++n)
    if (::stat(course_picture_path(folder, n).c_str(), &st) != 0 ||
        ::stat(course_card_path(folder, n).c_str(), &st) != 0)
      return false;
  return true;
}

}  // namespace ui

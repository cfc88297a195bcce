#pragma once
// Scud Race's five course pictures (the select screen's photo in tile layer 2) and cards (the
// course's own panel in layer 0), made once by steering a headless board through the course
// select, and kept as course<N>.png and course<N>_card.png in the set's folder.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

constexpr int kCourses = 5;

struct CoursePicture {
  std::vector<uint32_t> picture;  // RGBA, every alpha byte 0xFF
  int32_t width = 0;              // 496
  int32_t height = 0;             // 384
  std::vector<uint32_t> card;     // RGBA as drawn, alpha 0 where layer 0 is empty
  int32_t card_width = 0;
  int32_t card_height = 0;
};

// The select's slots from the left and what each steering byte shows.
struct CourseSlot {
  uint8_t steering;
  int course;
};
extern const CourseSlot kCourseSlots[kCourses];
constexpr uint32_t kShownCourse = 0x10FAA4;  // RAM byte: the course the select shows

// The five panels of one frame of layer 0 (496 x 384): lit_slot is the slot of the one lit
// panel (-1 when none or more than one are lit). False when the frame shows other than five.
struct PanelBox {
  int x0, x1, y0, y1;  // columns x0..x1 - 1, rows y0..y1 - 1
};
bool find_course_panels(const std::vector<uint32_t>& layer0, std::vector<PanelBox>& boxes, int& lit_slot);

// One course's record from the frame that showed it lit: the photo of layer 2 (b) made opaque,
// and the card cut from layer 0 (a). False with "Scud's course select: no photo in layer 2" when
// the photo covers 171,416 pixels or fewer.
bool take_course(const std::vector<uint32_t>& a, const PanelBox& box, const std::vector<uint32_t>& b, CoursePicture& p,
                 std::string& error);
// Runs the folder's set (scudplus) and fills pictures, indexed by course number. A stop (may be
// null) set between frames ends it with false and "stopped".
bool capture_course_pictures(const std::string& folder, CoursePicture pictures[kCourses], std::string& error,
                             const std::atomic<bool>* stop = nullptr);
// Writes the ten files: picture N (RGB), then card N (RGBA); the first that fails stops it with
// "cannot write <file>".
bool write_course_pictures(const std::string& folder, const CoursePicture pictures[kCourses], std::string& error);
// capture_course_pictures, then write_course_pictures into target; nothing is written once
// stop is set.
bool make_course_pictures(const std::string& source, const std::string& target, std::string& error,
                          const std::atomic<bool>* stop = nullptr);

std::string course_picture_path(const std::string& folder, int course);
std::string course_card_path(const std::string& folder, int course);
// Every picture and card is there (picture before card, course 0 first).
bool course_pictures_present(const std::string& folder);

}  // namespace ui

// Scud Race's course pictures and cards from their files into the overlay, the picture store
// and the game thread's crops; what the program starts once Scud Race Plus is made.
#include "app/picture/front_pictures.h"
#include "app/shared/display.h"
#include "prep/course_pictures.h"
#include "prep/logo.h"
#include "roms/job.h"

namespace {

constexpr int32_t kCardWidth = 88, kCardHeight = 184, kCrop = 128;

}  // namespace

std::vector<uint8_t> course_crop(const std::vector<uint32_t>& card, int32_t width, int32_t height) {
  if (width != kCardWidth || height != kCardHeight || card.size() != size_t(width) * size_t(height)) return {};
  std::vector<uint32_t> crop(size_t(kCrop) * kCrop, 0xFFFFFFFFu);
  for (int32_t y = 0; y < kCrop; ++y)
    for (int32_t x = 0; x < 82; ++x)
      crop[size_t(y) * kCrop + size_t(23 + x)] = card[size_t(40 + y) * kCardWidth + size_t(3 + x)] | 0xFF000000u;
  std::vector<uint8_t> bytes(crop.size() * 4);
  // Low byte first whatever the machine's byte order: 0xFF112233 becomes 33 22 11 FF.
  for (size_t i = 0; i < crop.size(); ++i)
    for (int c = 0; c < 4; ++c) bytes[4 * i + size_t(c)] = uint8_t(crop[i] >> (8 * c));
  return bytes;
}

void load_scud_course_pictures(FrontPictures& f, Display& display, CourseSelectShared& shared) {
  const std::string folder = f.data_root + "/scudplus";
  // Pictures fill the first kCourses places and cards the rest. A file that fails to load leaves a
  // blank entry, so the places after it do not shift.
  std::vector<ui::Overlay::CoursePicture> list(2 * ui::kCourses);
  for (int n = 0; n < ui::kCourses; ++n) {
    ui::Overlay::CoursePicture& picture = list[size_t(n)];
    ui::Overlay::CoursePicture& card = list[size_t(ui::kCourses + n)];
    if (!ui::load_png(ui::course_picture_path(folder, n), picture.pixels, picture.width, picture.height)) picture = {};
    if (!ui::load_png(ui::course_card_path(folder, n), card.pixels, card.width, card.height)) card = {};
    f.course_pictures[size_t(n)] = picture.width == ui::kLayerWidth && picture.height == ui::kLayerHeight
                                       ? picture.pixels
                                       : std::vector<uint32_t>{};
    // Cut before the lock is taken, so the game thread waits only for the move.
    std::vector<uint8_t> crop = course_crop(card.pixels, card.width, card.height);
    std::lock_guard<std::mutex> lock(shared.crops_mutex);
    shared.course_crops[size_t(n)] = std::move(crop);
  }
  display.overlay.set_course_pictures(std::move(list));
  refresh_ui_atlas(display);
}

bool on_scud_made(FrontPictures& f, int forced_course, bool combined, const ScudMadeSteps& steps) {
  if (!m3::roms::set_ready(f.data_root, "scudplus")) return false;
  const bool course_work = combined || forced_course >= 0;
  // The first steps run once. After that, only course work newly wanted gets through, also once.
  if (f.scud_made_done) {
    if (f.scud_work_asked || !course_work) return false;
    f.scud_work_asked = true;
    if (steps.choose_game) steps.choose_game();
    return true;
  }
  f.scud_made_done = true;
  f.scud_work_asked = course_work;
  if (ui::course_pictures_present(f.data_root + "/scudplus") && steps.load_pictures) steps.load_pictures();
  if (steps.choose_game) steps.choose_game();
  // choose_game leaves course_pictures off when a course is forced, hence this separate request.
  if (forced_course >= 0 && steps.ask_for_pictures) steps.ask_for_pictures();
  return true;
}

// The combined mode's per-frame side on the game thread.
#include "app/combined.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "app/front_end.h"
#include "board/model3.h"
#include "graft/daytona_ram.h"
#include "graft/graft.h"
#include "graft/install.h"
#include "graft/overlay.h"
#include "plat/rom_file.h"
#include "scenery/core/dome_pack.h"
#include "scenery/scenery_packs.h"
#include "tiles/tile_layers.h"

namespace {

// Carries Scud Race courses on the Daytona board, frame by frame. before_frame settles whether
// they are enabled, after_frame steps special_ and the bowling, and the scene, picture and sound
// methods then read the state that leaves behind. The course screen is reached through the atomics
// in courses_, where select_state goes from 0 (idle) to 1 (opened here) to 2 (chosen) and back to
// 0. Most branches turn on active_course(), which is -1 while no Scud course is installed.
constexpr uint32_t kGameMode = 0x105005, kModeStep = 0x105006, kCourseCursor = 0x105FC5;
constexpr uint32_t kPinsNode = 0x04A518;
// Daytona's own course-select models, left out while the program's course screen is up.
const m3::NodeRange kSelectModels[2] = {{0x30200, 0x30310}, {0x7A200, 0x7A210}};
// The selects tune's stream: with it watched, the menu's tune carries over into the select.
constexpr uint32_t kSelectsStream = 0xB1427A;

// The range is half open and counted in bytes, two to a cell, so 0x4480 to 0x4880 covers 512
// cells.
bool any_cell_shown(const std::vector<uint8_t>& tile_ram, uint32_t from, uint32_t to) {
  for (uint32_t a = from; a < to; a += 2)
    if (!tile_cell_blank(m3::tile_ram_cell(tile_ram, a))) return true;
  return false;
}

// A signed 9-bit scroll value as the course screen takes it: 0x80 above 128, else -s at most 127.
uint32_t negated_scroll(uint32_t bits) {
  // Bit 8 is the sign: 0x1F0 reads as -16 and gives 0x10, 5 gives 0xFB, and 0x100 (-256) is capped
  // at 127. The cast to uint8_t keeps a negative result from spilling into the neighbouring bytes
  // of the packed word.
  int s = int(bits & 0x1FF);
  if (s & 0x100) s -= 0x200;
  return s > 128 ? 0x80u : uint32_t(uint8_t(std::min(-s, 127)));
}

}  // namespace

// Packs what the course screen needs into one word, so a single atomic store publishes it whole:
// bits 0 to 2 say which of three cell areas show anything, and the upper three bytes hold negated
// scrolls.
uint32_t select_display_of(const std::vector<uint8_t>& tile_ram, const uint64_t scroll[2]) {
  uint32_t d = 0;
  if (any_cell_shown(tile_ram, 0x4480, 0x4880)) d |= 1;
  if (any_cell_shown(tile_ram, 0x6800, 0x7080)) d |= 2;
  if (any_cell_shown(tile_ram, 0x5400, 0x5800)) d |= 4;
  // The second scroll register pair as the layers read it: A for layer 2, B for layer 3.
  const uint32_t a = m3::tile_scroll_word(scroll, 2), b = m3::tile_scroll_word(scroll, 3);
  d |= negated_scroll(b) << 8;
  d |= negated_scroll(a) << 16;
  // Layer 2's scroll word carries two values, the low half in byte 2 and the high half here in
  // byte 3.
  d |= negated_scroll(a >> 16) << 24;
  return d;
}

// Returns null when there is nothing to show. Otherwise the result points into the caller's
// buffer, so it holds only until that buffer is resized or goes away.
const uint32_t* bowling_overlay_picture(const PictureRecord& r, int width, std::vector<uint32_t>& buffer) {
  const m3::BowlingStatus& b = r.bowling;
  if (width <= 0 || !(b.active || (b.board_shown && b.board_picture))) return nullptr;
  buffer.assign(size_t(width) * m3::kOverlayLines, 0);
  m3::draw_bowling_overlay(b, buffer.data(), width);
  return buffer.data();
}

CombinedMode::CombinedMode(CourseSelectShared& courses, m3::SceneryPacks* packs, FrontEndShared* front,
                           std::string data_root)
    : courses_(courses), packs_(packs), front_(front), data_root_(std::move(data_root)) {
  // The callbacks capture this, so a copied or moved object would still call into the old one.
  course_builder = [this](m3::Model3& board, int course, m3::scud_graft::Graft& g) {
    return build_course(board, course, g);
  };
  // Without packs both callbacks stay unset here, which is why every use tests them first.
  if (packs_) {
    loaded_pack = [this](int course) { return packs_->loaded(course); };
    want_pack = [this](int course) { packs_->want(course); };
  }
}

int CombinedMode::active_course() const {
  return special_.installed() && special_.graft.course >= 0 ? special_.graft.course : -1;
}

void CombinedMode::before_frame(m3::Model3& board, int link_phase) {
  special_.enabled =
      m3::special_enabled(board.set_name, courses_.forced_course, courses_.scud_courses_on.load(), link_phase);
  special_.override_inputs(board);
}

// Puts special_ in the state of a finished choice, for the course screen and for a forced course
// alike. With waiting off, course_select_wait returns at once from then on.
void CombinedMode::hand_over_choice(int course, bool mirror) {
  special_.course_wanted = course;
  special_.special_car_kind = -1;
  special_.waiting = false;
  special_.go = true;
  special_.chosen = true;
  special_.pump = 0;
  special_.mirrored = mirror;
}

// Returns true while the game's own select countdown must be held because the player has not
// chosen yet. A forced course never waits.
bool CombinedMode::course_select_wait(m3::Model3& board, bool carry_armable) {
  if (!special_.waiting || courses_.forced_course != -1) return false;
  if (carry_armable && board.dsb2.mute_start[1] != kSelectsStream) {
    m3::Dsb2& d = board.dsb2;
    d.mute_start[1] = kSelectsStream;
    // Muting is worked out again straight away, so a tune that is already playing obeys the new
    // watch address too.
    d.muted = d.playing && d.play_start != 0 && (d.play_start == d.mute_start[0] || d.play_start == d.mute_start[1]);
  }
  const uint32_t t = m3::game_counter(board);
  if (courses_.select_state.load() == 2) {
    hand_over_choice(courses_.chosen_course.load(), courses_.chosen_mirror.load());
    courses_.select_state.store(0);
    courses_.select_frames_left.store(-1);
    counting_ = false;
    return false;
  }
  int32_t idle = 0;
  // Opens the screen only from idle. A plain store of 1 could overwrite a 2 that another thread
  // stored after the load above, and that choice would be lost.
  if (courses_.select_state.compare_exchange_strong(idle, 1)) {
    counting_ = false;
    courses_.select_display.store(0);
  }
  // The countdown counts down one a frame; one that does not is never held.
  if (t + 1 == last_counter_ && t <= 570) counting_ = true;
  // counting_ stays set once a step down has been seen, so a counter that stands still while held
  // does not end the hold.
  last_counter_ = t;
  // The screen's countdown ends where the hold begins: 570 gives 546, and 24 or less gives 0.
  // Taking the maximum first keeps the unsigned subtraction from wrapping; -1 means no countdown.
  courses_.select_frames_left.store(counting_ ? int32_t(std::max<uint32_t>(t, 24) - 24) : -1);
  return counting_ && t <= 24;
}

void CombinedMode::after_frame(m3::Model3& board) {
  const bool pe = board.set_name == "dayto2pe";
  if (!pe && board.set_name != "daytona2") return;
  const int m = board.ram[kGameMode];
  if (m == 13 && board.ram[kModeStep] == 10) {
    // The input bits read 0 when pressed, so any of the four low bits being clear counts, and only
    // with the cursor on course 1.
    const bool v = (board.inputs[2] & 0x0F) != 0x0F && board.ram[kCourseCursor] == 1;
    courses_.view_latch[0].store(v);
    courses_.view_latch[1].store(v);
  } else if (m >= 12) {
    // Latch 0 is kept from mode 12 upwards, so the view picked at the select lasts into the race;
    // only latch 1 goes out with the select.
    courses_.view_latch[1].store(0);
  } else {
    courses_.view_latch[0].store(0);
    courses_.view_latch[1].store(0);
  }
  if (!pe) return;

  // Read before the step, which can install or remove a course; the comparisons below depend on
  // the old value.
  const int old_course = active_course();
  special_.all_rolling = courses_.scud_start.load();
  if (front_) {
    std::lock_guard<std::mutex> lock(front_->settings_mutex);
    const ui::ScudSettings& s = front_->working_arcade.scud;
    special_.laps = {s.laps_beginner_day, s.laps_medium, s.laps_beginner_night, s.laps_expert, s.laps_super_beginner};
  }
  // A missing builder counts as a failed build.
  special_.step(board, [this, &board](int course, m3::scud_graft::Graft& g) {
    return course_builder && course_builder(board, course, g);
  });
  if (special_.waiting && courses_.forced_course >= 0) hand_over_choice(courses_.forced_course, courses_.forced_mirror);
  // Left alone while the course screen is open or its choice has not been taken up.
  if (courses_.select_state.load() == 0) courses_.auto_start_running.store(special_.chosen);
  board.scud_sound(data_root_ + "/scudplus", special_.special_car(board) >= 0, special_.scud_sound);

  const int course = active_course();
  if (course >= 0 && course != old_course && want_pack) want_pack(course);
  if (course == 4) {
    // Entering the course starts the bowling afresh; nothing carries over from an earlier visit.
    if (old_course != 4) bowling_.reset();
    // The pack may arrive some frames after the course, so this is tried each frame until the
    // kinds are filled.
    if (special_.toy_kinds.empty() && loaded_pack) {
      if (std::shared_ptr<m3::DomePack> pack = loaded_pack(4)) special_.toy_kinds = pack->toy_kind_of_car;
    }
    bowling_.step(board);
  }
  if (course != old_course) {
    if (course < 0) std::printf("course: Daytona's BEGINNER\n");
    else std::printf("course: Scud Race's %d\n", course);
    std::fflush(stdout);
  }
}

void CombinedMode::set_scene_inputs(m3::Scene& s, const m3::Model3& board, bool dome_ready, m3::DomePack* dome) {
  const int course = active_course();
  if (course >= 0) {
    // pack_ref shares ownership, so the raw pointer beside it stays valid as long as the scene
    // keeps the reference. The dome in the other branch is not owned by the scene.
    s.pack_ref = loaded_pack ? loaded_pack(course) : nullptr;
    s.pack = s.pack_ref.get();
  } else {
    s.pack_ref.reset();
    // The dome is Daytona's beginner course's scenery: never on another game.
    const bool daytona = board.set_name == "dayto2pe" || board.set_name == "daytona2";
    const bool beginner_dome = courses_.beginner.load() != 0;
    // The latch inverts the beginner setting: with the setting on, the dome shows unless latch 0
    // is set, and with it off only when latch 0 is set.
    s.pack = daytona && dome_ready && dome && beginner_dome != (courses_.view_latch[0].load() != 0) ? dome : nullptr;
  }
  s.dome_blue = dome_ready ? courses_.view_latch[1].load() : 0;
  s.select_blue = special_.at_course_select(board);
  s.hidden.clear();
  if ((special_.waiting || special_.chosen) && courses_.forced_course == -1)
    s.hidden.assign(std::begin(kSelectModels), std::end(kSelectModels));
  s.objects.clear();
  s.left_out_node = 0;
  if (s.pack && course == 4) {
    bowling_.add_models(s.objects);
    // The board's own pins are dropped only when the pack is there and bowling_ has added its
    // models in their place.
    s.left_out_node = kPinsNode;
  }
  if (s.pack) s.pack->track_objects(board.frame, s.objects);
  s.toys.clear();
  s.toy_lifts.clear();
  if (s.pack && course == 4) {
    m3::read_car_positions(board, s.toys, toys_previous_, 40);
    m3::read_car_lifts(board, s.toy_lifts, lifts_previous_, 40);
  } else {
    // Old readings are forgotten off the course, so the first reading of a later visit is not
    // paired with stale positions.
    toys_previous_.clear();
    lifts_previous_.clear();
  }
  s.player_path.clear();
  if (board.step >= 0x20) m3::read_car_positions(board, s.player_path, player_previous_, 1);
  else player_previous_.clear();
  s.mirrored = special_.racing(board);
  s.player_toy_kind = special_.player_toy_kind(board);
  s.past_race = board.ram[kGameMode] > 17;
  int done = -1, total = 0;
  special_.lap_board(board, done, total);
  s.board_laps_done = done;
  s.board_laps_total = total;
  s.frame = board.frame;
  s.graft = 0;
  if (s.player_toy_kind >= 0) {
    // The kind-3 car's extra part shows while its boost runs.
    s.graft = special_.boost_frames > 0;
    if (s.pack && !s.player_path.empty()) {
      // The parts face the car's way: its motion since the previous reading.
      const m3::ToyCar& p = s.player_path.front();
      const std::vector<m3::ToyCar> car = {{p.x, p.y, p.z, p.x - p.last_x, p.y - p.last_y, p.z - p.last_z}};
      s.pack->car_part_objects(car, s.objects);
    }
  }
}

// The caller holds the texture mutex, and the crops mutex is taken inside it; taking them the
// other way round elsewhere could deadlock. The key is twice the course plus the mirror bit, so 5
// is course 2 mirrored, and -1 draws nothing.
void CombinedMode::draw_crop_locked(std::vector<uint16_t>& sheet0, int key) {
  std::lock_guard<std::mutex> crops(courses_.crops_mutex);
  if (key >= 0 && key / 2 < 5) {
    const std::vector<uint8_t>& crop = courses_.course_crops[size_t(key / 2)];
    if (crop.size() >= size_t(kCourseCrop) * kCourseCrop * 4 &&
        sheet0.size() >= size_t(kCourseSheetRow + kCourseCrop) * kSheetWidth) {
      const bool mirror = key & 1;
      for (int y = 0; y < kCourseCrop; ++y)
        for (int x = 0; x < kCourseCrop; ++x) {
          const uint8_t* p = &crop[4 * size_t(y * kCourseCrop + (mirror ? kCourseCrop - 1 - x : x))];
          // Eight bits a channel become five, red on top and the fourth byte dropped: 255, 128, 0
          // gives 0x7E00.
          sheet0[size_t(kCourseSheetRow + y) * kSheetWidth + kCourseSheetColumn + x] =
              uint16_t((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
        }
    }
  }
  drawn_key_ = key;
}

void CombinedMode::draw_course_picture(const m3::Model3& board, bool sheets_copied, std::mutex& texture_mutex,
                                       std::vector<uint16_t>& sheet0, std::atomic<uint64_t>& sheet_changes) {
  const int course = active_course();
  const int key = special_.chosen && course >= 0 ? course_key(course, special_.mirrored) : -1;
  // A fresh copy of the sheets has wiped the picture, so it is drawn again even under the same
  // key.
  if (!sheets_copied && key == drawn_key_) return;
  std::lock_guard<std::mutex> lock(texture_mutex);
  if (!sheets_copied) {
    // The game's own texels come back under the picture that goes.
    const std::vector<uint16_t>& live = board.real3d.sheets[0];
    // Both sheets must reach past the last row of the picture before any row is copied.
    const size_t end = size_t(kCourseSheetRow + kCourseCrop) * kSheetWidth;
    if (live.size() >= end && sheet0.size() >= end)
      for (int y = kCourseSheetRow; y < kCourseSheetRow + kCourseCrop; ++y) {
        const size_t at = size_t(y) * kSheetWidth + kCourseSheetColumn;
        std::copy_n(live.begin() + ptrdiff_t(at), kCourseCrop, sheet0.begin() + ptrdiff_t(at));
      }
  }
  draw_crop_locked(sheet0, key);
  // Counted after the texels are written and still under the lock, so whoever sees the new count
  // and then takes the lock finds the finished sheet.
  sheet_changes.fetch_add(1);
}

void CombinedMode::fill_record(PictureRecord& r, const m3::Model3& board) {
  // The same condition as for the hidden models in set_scene_inputs; the two must agree, or the
  // game's select would be only half hidden.
  if ((special_.waiting || special_.chosen) && courses_.forced_course == -1) {
    r.hidden_layers = 12;
    const int32_t box[5] = {0, 64, 112, 328, 128};
    std::copy(box, box + 5, r.box);
    courses_.select_display.store(select_display_of(board.tile_ram, board.tile_scroll));
  } else {
    r.hidden_layers = 0;
    const int32_t box[5] = {-1, 0, 0, 0, 0};
    std::copy(box, box + 5, r.box);
  }
  const int course = active_course();
  r.course_key = -1;
  if (course >= 0 && !special_.chosen && board.ram[kGameMode] == 13) {
    bool shown = false;
    for (uint32_t row = 0; row < 5 && !shown; ++row)
      for (uint32_t column = 0; column < 5 && !shown; ++column)
        shown = !tile_cell_blank(m3::tile_ram_cell(board.tile_ram, 0x215E + row * 0x80 + column * 2));
    if (shown) r.course_key = course_key(course, special_.mirrored);
  }
  // Cleared first, so no status is left over in the record once the course is no longer 4.
  r.bowling = m3::BowlingStatus{};
  if (course == 4) {
    r.bowling = bowling_.status();
    r.bowling.mirrored = special_.racing(board);
  }
  r.mirrored = special_.racing(board);
  if (course == 4 && special_.special_car(board) == 2 && m3::race_over(board)) {
    r.card_shown = 1;
    std::copy(special_.hits.begin(), special_.hits.end(), r.card_bytes);
    r.card_picture = courses_.card_picture;
  } else {
    r.card_shown = 0;
    r.card_picture.reset();
  }
}

void CombinedMode::swap_channels_if_mirrored(m3::Model3& board) const {
  if (board.set_name != "dayto2pe" || !special_.racing(board) || board.audio.size() < 2) return;
  // Samples lie in left and right pairs; the bound leaves an odd last sample untouched.
  for (size_t i = 0; i + 1 < board.audio.size(); i += 2) std::swap(board.audio[i], board.audio[i + 1]);
}

// Runs from after_frame's step through course_builder. The program ROM is read once and kept for
// later courses; after a failed read the cache stays empty and the next build tries again.
bool CombinedMode::build_course(m3::Model3& board, int course, m3::scud_graft::Graft& graft) {
  if (scud_crom_cache_.empty()) {
    // The set's own program ROM, never more: a FIFO or device there is refused at once.
    const std::string path = data_root_ + "/scudplus/crom.bin";
    plat::RomFile f;
    if (f.open_between(path, 1, m3::Model3::kCromSize)) scud_crom_cache_.assign(f.data, f.data + f.size);
    else if (f.failure != plat::RomFile::kMissing)
      std::fprintf(stderr, "Scud course %d: %s is %s\n", course, path.c_str(), plat::failure_text(f.failure));
  }
  // Music that fails to load does not fail the course; only the graft's own build decides the
  // result.
  if (board.scud_music.program.empty() && board.scud_music.load(data_root_ + "/scudplus")) {
    board.scud_music.reset();
    board.scud_music.gain = board.dsb2.gain;
  }
  std::string error;
  if (!m3::scud_graft::build(board.crom, scud_crom_cache_, unsigned(course), graft, error)) {
    std::fprintf(stderr, "Scud course %d: %s\n", course, error.c_str());
    return false;
  }
  return true;
}

// The combined mode's per-frame driver: course choice, the installed course's laps, start
// and grid, the computer-car upkeep, the inputs around Daytona's own course select and the
// lap board.
#include "graft/race_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/model3.h"
#include "board/daytona_ram.h"
#include "graft/guest.h"
#include "graft/road.h"
#include "graft/switches.h"
#include "scenery/core/switches.h"

namespace m3 {

namespace {

using namespace daytona_ram;
using scud_graft::Guest;

// Forty grid records of 8 bytes each, read and written back as one block.
constexpr uint32_t kGridBytes = 320;

bool in_race(int mode) { return mode >= 14 && mode <= 17; }

}  // namespace

// A forced course of 0 or above is enough even with the Scud courses off, but a nonzero link phase
// rules both out.
bool special_enabled(const std::string& set_name, int forced_course, bool scud_courses_on, int link_phase) {
  return set_name == "dayto2pe" && (forced_course >= 0 || scud_courses_on) && link_phase == 0;
}

bool race_over(const Model3& board) {
  const Guest g(board.ram, board.crom);
  const int mode = g.byte(kGameMode);
  return (mode == 15 && g.byte(kModeStep) > 5) || mode == 16 || mode == 17;
}

uint32_t game_counter(const Model3& board) { return Guest(board.ram, board.crom).word(kCounter); }

bool Special::racing(const Model3& board) const {
  return mirrored && installed() && graft.course >= 0 && in_race(Guest(board.ram, board.crom).byte(kGameMode));
}

// Depends on step() having set special_car_kind in phase 3, which takes course 4 installed and
// start held.
bool Special::at_course_select(const Model3& board) const {
  const Guest g(board.ram, board.crom);
  return special_car_kind >= 0 && g.byte(kGameMode) == 13 && g.byte(kModeStep) == 12 && g.byte(kSelectPhase) == 3;
}

int Special::special_car(const Model3& board) const {
  const bool on = installed() && graft.course == 4 && in_race(Guest(board.ram, board.crom).byte(kGameMode));
  return on ? special_car_kind : -1;
}

// Unlike special_car, this accepts every mode above 13, so it still answers once the mode passes
// 17.
int Special::player_toy_kind(const Model3& board) const {
  const bool on = installed() && graft.course == 4 && Guest(board.ram, board.crom).byte(kGameMode) > 13;
  return on ? special_car_kind : -1;
}

// Recovers what a RAM range held before the logged writes, so values can be scaled from their
// originals. The copy is unchecked: callers must first test the range with in_ram.
void Special::logged_bytes(const Model3& board, uint32_t address, uint8_t* out, size_t length) const {
  std::memcpy(out, board.ram.data() + address, length);
  // Undoing the log newest first over the copy leaves each byte as it was before its first write.
  const std::vector<scud_graft::Patch>& log = install_record.ram_log;
  // 64-bit ends cannot wrap. With a range from 0x102, a 4-byte entry at 0x100 supplies only its
  // bytes 2 and 3, to out[0] and out[1].
  const uint64_t lo = address, hi = uint64_t(address) + length;
  for (size_t i = log.size(); i-- > 0;) {
    const uint64_t a = log[i].address, b = a + log[i].bytes.size();
    for (uint64_t at = std::max(a, lo); at < std::min(b, hi); at++) out[at - lo] = log[i].bytes[at - a];
  }
}

// Runs on each step while course 0 to 4 is installed. Factors are applied to the bytes from
// logged_bytes, not to current RAM; otherwise a factor of 1.1 would become 1.21 on the second
// frame.
void Special::write_course_settings(Model3& board) {
  const int course = graft.course;
  scud_graft::RamWriter writer{&install_record, &board};
  const Guest g(board.ram, board.crom);
  const uint8_t lap_byte = uint8_t(std::clamp(laps[course], 1, 99));
  writer.write(kLapsByte, &lap_byte, 1);

  const bool standing = (course == 1 || course == 3) && !all_rolling;
  // Stays zero, and is written that way, when the source range lies outside RAM.
  uint8_t config[8] = {};
  if (standing) {
    if (g.in_ram(kStandingConfig, 8)) std::memcpy(config, board.ram.data() + kStandingConfig, 8);
  } else if (g.in_ram(kStartConfig, 8)) {
    // RAM here may already hold a standing start's bytes from an earlier frame, so the logged
    // original is used.
    logged_bytes(board, kStartConfig, config, 8);
  }
  writer.write(kStartConfig, config, 8);

  const uint32_t grid = g.word(kGridPointer);
  // A grid pointer outside RAM also skips the gain below; the laps and start bytes are already
  // written.
  if (!g.in_ram(grid, kGridBytes)) return;
  uint8_t records[kGridBytes];
  logged_bytes(board, grid, records, kGridBytes);
  for (int j = 0; j < 40; j++) {
    uint8_t* r = records + 8 * j;
    if (standing) {
      r[1] = j & 1 ? 3 : 0;
      // A signed byte: records 0 to 5 get -5 to 0, then the step doubles, so record 6 gets 2 and
      // record 39 gets 68.
      r[3] = uint8_t(int8_t(j <= 5 ? j - 5 : 2 * (j - 5)));
    } else if (course == 3) {
      r[1] = j & 1 ? 3 : 0;
      // Records share a value in pairs: 0 and 1 get -42, 38 and 39 get -4.
      r[3] = uint8_t(int8_t(-2 * (((39 - j) >> 1) + 2)));
    }
  }
  const AiParams factors = ai_params_for_course(course);
  if (factors.top != 1.0)
    for (int j = 0; j < 40; j++) {
      uint8_t* f = records + 8 * j + 4;
      scud_graft::set_be32(f, scud_graft::float_bits(float(double(scud_graft::get_be_float(f)) * factors.top)));
    }
  // Written even when nothing was altered, which puts the original records back after a change of
  // start type.
  writer.write(grid, records, kGridBytes);
  if (factors.gain != 1.0 && g.in_ram(kGain, 4)) {
    uint8_t gain[4];
    logged_bytes(board, kGain, gain, 4);
    scud_graft::set_be32(gain, scud_graft::float_bits(float(double(scud_graft::get_be_float(gain)) * factors.gain)));
    writer.write(kGain, gain, 4);
  }
}

// Serves the installed course first, then works out the select state, and changes the installation
// last, from this frame's flags. installed() is asked again between helpers because one of them
// may have ended the installation.
void Special::step(Model3& board, const CourseBuilder& build_course) {
  const Guest g(board.ram, board.crom);
  if (installed()) {
    if (!graft.switches.empty()) scud_graft::update_switches(board, graft, install_record);
    if (installed() && graft.course >= 0 && graft.course <= 4) write_course_settings(board);
    const bool upkeep = g.byte(kAiUpkeep) == 1;
    if (installed() && upkeep) {
      hold_ai_counters(board);
      if (installed() && g.byte(kAiUpkeep) == 1) soften_ai_damage(board);
      if (graft.has_pit_data) {
        serve_box_exit(board);
        follow_course_line(board);
      }
    }
    if (g.byte(kAiUpkeep) != 1 || !graft.has_pit_data) pit_follow = false;
    if (installed() && g.byte(kAiUpkeep) == 1) {
      // kDamageOff forces view 1; otherwise the low two bits of the debug flags pick one of four.
      const unsigned v = g.byte(kDamageOff) != 0 ? 1 : g.byte(kDebugFlags) & 3;
      scud_graft::ram_put32(board.ram, kViewWord, graft.view_words[v]);
    }
  }
  if (!installed()) pit_follow = false;

  const int mode = g.byte(kGameMode), mode_step = g.byte(kModeStep);
  const uint32_t counter = g.word(kCounter);
  at_select = mode == 13 && mode_step == 10;
  // Lasts longer than at_select, so the tune override holds through step 11 and into step 12 until
  // the counter passes 255.
  const bool choosing = mode == 13 && (mode_step == 10 || mode_step == 11 || (mode_step == 12 && counter <= 255));
  if (!choosing) chosen = false;
  if (!at_select) waiting = go = false;
  board.tune_override = choosing ? (course_wanted == 1 ? 60 : course_wanted == 3 ? 61 : 0) : 0;
  if (mode <= 11) special_car_kind = -1;
  const uint8_t phase = g.byte(kSelectPhase), cursor = g.byte(kSelectCursor);
  // The input bit is active low: clear means pressed, which is why override_inputs sets it to
  // release start.
  const bool start_down = !(board.inputs[0] & 0x10);
  if (mode == 13 && mode_step == 12 && phase == 3) {
    static constexpr int32_t kKinds[4] = {0, 2, 1, 3};
    // Decided anew on each frame of phase 3, so letting go of start gives -1; the last value then
    // survives until the mode drops to 11 or below.
    special_car_kind = installed() && graft.course == 4 && start_down && cursor <= 3 ? kKinds[cursor] : -1;
  }

  run_items(board);
  if (scud_sound.size() > 64) scud_sound.erase(scud_sound.begin(), scud_sound.end() - 64);

  static const bool trace = graft_switches().print_special;
  if (trace && mode == 13 && board.frame % 10 == 0)
    std::fprintf(stderr, "special f%llu: step %02x phase %d cursor %d start %d -> %d\n",
                 static_cast<unsigned long long>(board.frame), mode_step, phase, cursor, start_down ? 1 : 0,
                 special_car_kind);

  choose_course(board, build_course, mode);
}

void Special::choose_course(Model3& board, const CourseBuilder& build_course, int mode) {
  if (!enabled) {
    course_wanted = -1;
    // Switching the feature off in mid-race leaves the course in place until one of these points
    // is reached.
    if (installed() && (mode <= 11 || at_select)) scud_graft::remove(board, install_record);
    return;
  }
  if (mode <= 11) {
    scud_graft::remove_if_installed(board, install_record);
    return;
  }
  if (!at_select) return;
  // Until go is set nothing is installed, and waiting makes override_inputs hold the controls
  // still.
  if (!go) {
    waiting = true;
    return;
  }
  if (course_wanted < 0) {
    scud_graft::remove_if_installed(board, install_record);
    return;
  }
  if (installed()) {
    if (graft.course == course_wanted) return;
    scud_graft::remove(board, install_record);
  } else if (graft.course == course_wanted) {
    // The graft kept from an earlier build already matches, so it is installed without building it
    // again.
    if (!scud_graft::install(board, graft, install_record)) forget_choice();
    return;
  }
  // A graft that does not fit the board is forgotten like a failed build: install said why
  // once, and the next frames do not try it again.
  if (!(build_course && build_course(course_wanted, graft) && scud_graft::install(board, graft, install_record)))
    forget_choice();
}

// With course_wanted at -1, choose_course takes its removal branch on later frames instead of
// retrying.
void Special::forget_choice() {
  course_wanted = -1;
  graft = scud_graft::Graft();
}

void Special::override_inputs(Model3& board) {
  uint8_t* in = board.inputs;
  // Reflects the value about 0x80: 0x60 becomes 0xA0, 0x80 stays, and 0 would give 256, so it is
  // capped at 255.
  if (racing(board)) in[5] = uint8_t(std::min(256 - in[5], 255));
  if (waiting) {
    in[0] |= 0x10;
    in[5] = 0x80;
    in[6] = 0;
    in[7] = 0;
  } else if (go) {
    in[5] = 0x80;
    in[0] |= 0x10;
    in[7] = 0;
    // Alternates four calls at 0 with four at 0xFF, since bit 2 of the counter flips every fourth
    // call.
    in[6] = pump & 4 ? 0xFF : 0;
    pump++;
  }
}

// Gives laps_done as -1 when no board is to be shown. Otherwise it is the game's own count, raised
// by one early, in the second half of a lap.
void Special::lap_board(const Model3& board, int& laps_done, int& laps_total) {
  laps_done = -1;
  laps_total = 0;
  const Guest g(board.ram, board.crom);
  if (!installed() || graft.course < 0 || board.step < 0x20 || !in_race(g.byte(kGameMode))) {
    board_armed = false;
    board_laps = 0xFFFF;
    return;
  }
  laps_total = g.word(kRaceLaps) & 0xFFFF;
  const uint16_t v = g.half(car_slot(0) + car::kLapsDone);
  if (v == 0xFFFF) {
    laps_done = 0;
    return;
  }
  {
    if (v != board_laps) {
      board_laps = v;
      board_changed = board.frame;
    }
    // Turns a byte offset into a point number at 28 bytes a point: offset 280 is word 70, point
    // 10.
    const uint32_t i = ((g.word(car_slot(0) + car::kLinePoint) & 0xFFFF) >> 2) / 7;
    const uint32_t line = g.word(car_slot(0) + car::kLine);
    const uint32_t table = g.word(kAiLines);
    // Stays 0 when the car's line is not among the table's eight address and count pairs; the
    // plain count is then shown.
    uint32_t h = 0;
    if (table != 0)
      for (uint32_t e = 0; e < 8; e++)
        if (g.word(table + 8 * e) == line) {
          h = g.word(table + 8 * e + 4);
          break;
        }
    laps_done = v;
    if (h >= 1 && h <= 4095) {
      // The first half of the line arms the early count, so a car that begins in the second half
      // gains no lap. The 30-frame wait stops a fresh count from being raised again while the
      // point number is still near the line's end. With h 200, point 120 and v 2, the board shows
      // 3.
      if (2 * i < h) board_armed = true;
      else if (board_armed && board_changed + 30 < board.frame) laps_done = v + 1;
    } else if (h > 4095) {
      board_armed = true;
    }
  }
  static const bool trace = scenery_core_switches().print_board;
  static int printed = -2;
  if (trace && laps_done != printed) {
    std::fprintf(stderr, "board: frame %llu laps done %d of %d\n", static_cast<unsigned long long>(board.frame),
                 laps_done, laps_total);
    printed = laps_done;
  }
}

}  // namespace m3

/*
 * Boots a set on its own board, runs a fixed number of frames with fixed inputs and clock, and
 * captures pictures at set points on the way. title_plan supplies the frame numbers,
 * start_single_cabinet brings the board to a known start, and run_to_title steps it and fills the
 * LogoSource. The font and title go out through on_source in mid-run; the logo is taken after the
 * last frame. logo.version then tells whether a stored logo still fits this code.
 */
#include "prep/title_run.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "board/eeprom.h"
#include "board/model3.h"
#include "plat/atomic_file.h"
#include "plat/env.h"
#include "plat/open_file.h"
#include "prep/arcade_capture.h"
#include "prep/logo.h"
#include "scene/build.h"

namespace ui {

namespace {

constexpr int64_t kClockEpoch = 946684800;  // 2000-01-01 00:00:00 UTC: the same date every run
constexpr uint8_t kNeutral[13] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80};

// A stop set between frames: "stopped".
bool stop_asked(const std::atomic<bool>* stop, std::string& error) {
  if (!stop || !stop->load()) return false;
  error = "stopped";
  return true;
}

// Raising a set's number makes logo_is_current reject its stored logo, so that it is made again.
int logo_version(const std::string& set) { return set == "scudplus" ? 2 : 1; }

// M3_TITLE_FRAME, read once, replaces the set's title frame; text that is not a number gives 0.
// A negative or out-of-range number would wrap to a frame never reached: it is refused, once,
// and the set's own frame stands.
void title_frame_override(uint64_t& frame) {
  // Function statics are initialised once even when several job threads arrive together, so the
  // variable is parsed once and the refusal printed once.
  static const bool set = plat::env_set("M3_TITLE_FRAME");
  static const TitleFrameText parsed = parse_title_frame(set ? plat::env("M3_TITLE_FRAME") : "");
  static const bool said = [] {
    if (set && !parsed.usable)
      std::fprintf(stderr, "M3_TITLE_FRAME: \"%s\" is not a frame number; the set's own title frame is used\n",
                   plat::env("M3_TITLE_FRAME"));
    return true;
  }();
  (void)said;
  if (set && parsed.usable) frame = parsed.frame;
}

}  // namespace

TitleFrameText parse_title_frame(const char* text) {
  TitleFrameText r;
  const char* p = text ? text : "";
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // strtoull accepts a minus sign and wraps, turning -1 into the largest 64-bit value, so the sign
  // is caught beforehand.
  if (*p == '-') return r;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(p, &end, 10);
  if (errno == ERANGE) return r;
  r.usable = true;
  // Digits are read up to the first other character: "12x" gives 12, while "abc" consumes nothing
  // and gives 0.
  r.frame = end == p ? 0 : uint64_t(v);
  return r;
}

bool title_plan(const std::string& set, TitlePlan& plan) {
  if (set == "dayto2pe") plan = {4400, 1990, true, true};
  else if (set == "daytona2") plan = {4400, 0, false, true};
  else if (set == "scudplus") plan = {4300, 1970, true, false};
  else return false;
  return true;
}

bool start_single_cabinet(m3::Model3& board, const std::string& folder, std::string& error,
                          const std::atomic<bool>* stop) {
  board.sound_on = 0;
  board.reset();
  board.start_jit();
  // The game needs these frames to write its own settings to the EEPROM; the check below fails if
  // it has not.
  for (int i = 0; i < m3::Model3::kSettleFrames; ++i) {
    if (stop_asked(stop, error)) return false;
    board.run_frame();
  }
  if (!m3::eeprom_settings_valid(board.eeprom.words)) {
    error = folder + ": its settings were not written";
    return false;
  }
  // A single cabinet: the link ID byte of both copies cleared.
  board.eeprom.words[15] &= 0x00FF;
  board.eeprom.words[44] &= 0x00FF;
  // Computed after the two clears, since the stored sum must match the changed words. The reset
  // that follows starts the game afresh with them.
  board.eeprom.words[3] = m3::eeprom_settings_crc(board.eeprom.words);
  board.reset();
  return true;
}

bool run_to_title(const std::string& folder, LogoSource& source, std::string& error,
                  const std::function<void(LogoSource&)>& on_source,
                  const std::function<void(uint64_t, uint64_t)>& on_progress, const std::atomic<bool>* stop) {
  auto board = std::make_unique<m3::Model3>();
  if (!board->load_roms(folder, error)) return false;
  const std::string set = board->set_name;
  TitlePlan plan;
  if (!title_plan(set, plan)) {
    error = set + ": no title frame known";
    return false;
  }
  board->rtc_epoch = kClockEpoch;
  if (!start_single_cabinet(*board, folder, error, stop)) return false;

  auto logo_scene = std::make_shared<m3::Scene>();
  uint64_t title = plan.title_frame;
  title_frame_override(title);
  static const bool log_title = plat::env_set("M3_LOG_TITLE");
  const uint64_t n = plan.frames;
  bool taken = false, called = false;
  for (uint64_t i = 1; i <= n; ++i) {
    if (stop_asked(stop, error)) return false;
    // The same 13 bytes before each frame of this loop; with the fixed clock they keep runs alike.
    std::copy(kNeutral, kNeutral + 13, board->inputs);
    board->run_frame();
    if (on_progress) on_progress(i, n);
    if (i == kFontFrame && plan.font && !capture_arcade_font(*board, source.font_pixels)) source.font_pixels.clear();
    if (board->real3d_frame_ready) {
      // Covers the last nine frames, 4392 to 4400 of 4400. The final frame need not bring a
      // finished 3D picture, so each one in the window replaces the scene before it.
      if (plan.logo_3d && i + 8 >= n) {
        *logo_scene = m3::Scene{};
        m3::build_scene(*logo_scene, board->real3d, nullptr);
      }
      // Uses "at or after" because a finished 3D picture may not fall on the exact frame; the
      // first one from there on is taken.
      if (title != 0 && i >= title && !taken) {
        source.title_scene = std::make_shared<m3::Scene>();
        m3::build_scene(*source.title_scene, board->real3d, nullptr);
        if (log_title)
          std::printf("title: frame %llu (board %llu)\n", (unsigned long long)i, (unsigned long long)board->frame);
        source.title_sheet0 = board->real3d.sheets[0];
        source.title_sheet1 = board->real3d.sheets[1];
        taken = true;
      }
      board->real3d_frame_ready = 0;
    }
    // Waits for both captures. With a title at 1990 the call normally comes at frame 2000, right
    // after the font was read above.
    if (on_source && !called && i >= kFontFrame && (title == 0 || taken)) {
      called = true;
      on_source(source);
    }
  }
  if (stop_asked(stop, error)) return false;
  // Reached when the title frame was never taken, for instance because it lies beyond the run's
  // end; title_scene is then empty.
  if (on_source && !called) on_source(source);
  // Read after the callback, which must therefore leave font_pixels in place.
  if (plan.font && source.font_pixels.empty())
    std::fprintf(stderr, "font: %s: not seen in the tile RAM\n", set.c_str());
  if (plan.logo_3d) {
    source.logo_scene = logo_scene;
    source.logo_sheet0 = board->real3d.sheets[0];
    source.logo_sheet1 = board->real3d.sheets[1];
    return true;
  }
  if (!logo_from_layers(*board, source.logo_pixels, source.logo_width, source.logo_height)) {
    error = "the title screen was not seen";
    return false;
  }
  return true;
}

void write_logo_version(const std::string& folder, const std::string& set) {
  const std::string text = std::to_string(logo_version(set)) + "\n";
  std::string ignored;
  plat::write_file_atomic(folder + "/logo.version", text.data(), text.size(), ignored);
}

bool logo_is_current(const std::string& folder, const std::string& set) {
  if (!plat::regular_file(folder + "/logo.png")) return false;
  // A logo without a readable version file counts as version 1, so for scudplus, which wants 2, it
  // is made again.
  int version = 1;
  if (std::FILE* f = plat::open_file(folder + "/logo.version", "rb", nullptr, plat::kTextLimit)) {
    int v = 0;
    if (std::fscanf(f, "%d", &v) == 1) version = v;
    std::fclose(f);
  }
  return version == logo_version(set);
}

}  // namespace ui

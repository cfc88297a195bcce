#pragma once
// A game booted on a headless board of its own and run through its attract sequence to its title
// screen, capturing the arcade font, the title frame's scene and the logo material on the way.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "real3d/scene.h"

namespace m3 {
class Model3;
}

namespace ui {

// What a title run hands on. The callback may move or free the title members.
struct LogoSource {
  std::vector<uint32_t> logo_pixels;  // the 2D logo (scudplus), RGBA
  int32_t logo_width = 0;
  int32_t logo_height = 0;
  std::shared_ptr<m3::Scene> logo_scene;  // the Daytona sets' last frame within the run's final nine
  std::vector<uint16_t> logo_sheet0;      // the sheets after the last frame
  std::vector<uint16_t> logo_sheet1;
  std::vector<uint32_t> font_pixels;  // 128 x 96 at frame 2000; empty when not seen or none
  std::shared_ptr<m3::Scene> title_scene;  // empty until taken
  std::vector<uint16_t> title_sheet0;
  std::vector<uint16_t> title_sheet1;
};

// The run's constants for a set: frames after the settling ones, the title frame (0 none), whether
// it has the font and whether its logo is 3D. False for any other set.
struct TitlePlan {
  uint64_t frames = 0;
  uint64_t title_frame = 0;
  bool font = false;
  bool logo_3d = false;
};
bool title_plan(const std::string& set, TitlePlan& plan);

// M3_TITLE_FRAME's text: an unsigned decimal number (text that is not a number is 0, no title
// frame); a negative or out-of-range one is not usable.
struct TitleFrameText {
  bool usable = false;
  uint64_t frame = 0;
};
TitleFrameText parse_title_frame(const char* text);

constexpr uint64_t kFontFrame = 2000;

// Runs the set in folder (the data root + "/" + set). on_source is called once the font and the
// title frame are in hand (or after the last frame), on_progress after every frame with (i, N).
// False with error when the set cannot be loaded, is not one of the three, writes no valid
// settings in 400 frames, or (scudplus) shows no logo at the end. M3_TITLE_FRAME replaces the
// title frame; M3_LOG_TITLE prints the frame it was taken at.
// A headless board of the loaded set started as one cabinet: sound off, recompiled, its
// settings settled and the link ID cleared, then reset. False with a line when the settings
// were not written, or "stopped" when stop (may be null) was set between frames.
bool start_single_cabinet(m3::Model3& board, const std::string& folder, std::string& error,
                          const std::atomic<bool>* stop = nullptr);

// A stop (may be null) set between frames ends the run with false and "stopped"; on_source is
// then not called any more.
bool run_to_title(const std::string& folder, LogoSource& source, std::string& error,
                  const std::function<void(LogoSource&)>& on_source,
                  const std::function<void(uint64_t frame, uint64_t total)>& on_progress,
                  const std::atomic<bool>* stop = nullptr);

// folder/logo.version: "2\n" for scudplus, "1\n" for the others; a failure is not reported.
void write_logo_version(const std::string& folder, const std::string& set);
// folder/logo.png can be read and logo.version (missing or not a number: 1) is the set's.
bool logo_is_current(const std::string& folder, const std::string& set);

}  // namespace ui

#pragma once
// The combined mode on the game thread: Scud Race Plus's courses raced inside Daytona USA 2
// Power Edition, and the dome scenery on Daytona's beginner course. Around each board frame
// it drives the controller (m3::Special) and the bowling game, holds Daytona's course-select
// countdown while the player chooses in the program's own course screen, and fills the
// combined-mode inputs of each scene and the course fields of each picture record. Every
// operation takes the board, so the steps run without a window or threads.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/combined_shared.h"
#include "app/handover.h"
#include "graft/bowling.h"
#include "graft/race_driver.h"
#include "real3d/scene.h"

namespace m3 {
class Model3;
class SceneryPacks;
struct DomePack;
}  // namespace m3

struct FrontEndShared;

// Where the course picture of the course select goes in texture sheet 0.
constexpr int kCourseSheetRow = 256, kCourseSheetColumn = 1664, kCourseCrop = 128, kSheetWidth = 2048;

// The course key of a course: course * 2 + mirror; -1 none.
inline int course_key(int course, bool mirror) { return course * 2 + (mirror ? 1 : 0); }

// A tile-RAM cell shows nothing: value & 0xFFDF is 0, or the value is 0x2000.
inline bool tile_cell_blank(uint16_t v) { return (v & 0xFFDF) == 0 || v == 0x2000; }

// What the game's course-select screen shows, for the program's course screen: bits 0-2 the
// three text areas that hold text, bytes 1-3 three negated scroll values.
uint32_t select_display_of(const std::vector<uint8_t>& tile_ram, const uint64_t scroll[2]);

// Picture thread: the record's bowling overlay (the pins, frame and score while the bowling
// game is shown, or the lap board with its picture) drawn into buffer, cleared to width x
// 384 first; null when the record asks for none.
const uint32_t* bowling_overlay_picture(const PictureRecord& r, int width, std::vector<uint32_t>& buffer);

class CombinedMode {
 public:
  // packs and front may be null (no course packs; the default laps). data_root is the folder
  // of the sets' folders.
  CombinedMode(CourseSelectShared& courses, m3::SceneryPacks* packs, FrontEndShared* front, std::string data_root);

  // Before the board's frame, every set.
  void before_frame(m3::Model3& board, int link_phase);
  // The course-select wait: runs while the controller waits for a choice and no course is
  // forced; true when the board is to be held this iteration. carry_armable: an audio stream
  // exists and the menu's Scud tune board is loaded (the selects tune can carry over).
  bool course_select_wait(m3::Model3& board, bool carry_armable);
  // After the board's frame (Daytona sets only; nothing on the others).
  void after_frame(m3::Model3& board);
  // The combined-mode inputs of a scene about to be built. dome: the static dome pack, used
  // only when dome_ready.
  void set_scene_inputs(m3::Scene& s, const m3::Model3& board, bool dome_ready, m3::DomePack* dome);
  // After the sheet copy (sheets_copied: the copy ran this frame): the course picture in
  // sheet copy 0, or the live sheet's block back when it goes.
  void draw_course_picture(const m3::Model3& board, bool sheets_copied, std::mutex& texture_mutex,
                           std::vector<uint16_t>& sheet0, std::atomic<uint64_t>& sheet_changes);
  // The course fields of a picture record.
  void fill_record(PictureRecord& r, const m3::Model3& board);
  // While a mirrored Scud race runs, left and right change places in the frame's audio.
  void swap_channels_if_mirrored(m3::Model3& board) const;
  // The course callback handed to the controller's step.
  bool build_course(m3::Model3& board, int course, m3::scud_graft::Graft& graft);

  // The automatic start of a forced course runs: frames go unpaced.
  bool forced_auto_start() const { return courses_.forced_course >= 0 && special_.chosen; }
  // The controller waits for or works a choice: the autopilot keeps off.
  bool works_choice() const { return special_.waiting || special_.go; }

  // Where courses and packs come from; the constructor points them at build_course and the
  // course packs (none without packs). Tests put their own in.
  std::function<bool(m3::Model3&, int course, m3::scud_graft::Graft&)> course_builder;
  std::function<std::shared_ptr<m3::DomePack>(int course)> loaded_pack;
  std::function<void(int course)> want_pack;

  m3::Special& special() { return special_; }
  m3::Bowling& bowling() { return bowling_; }
  // The course being raced on an installed graft, -1 none.
  int active_course() const;
  bool counting() const { return counting_; }
  int drawn_key() const { return drawn_key_; }
  const std::vector<uint8_t>& scud_rom() const { return scud_crom_cache_; }

 private:
  void hand_over_choice(int course, bool mirror);
  void draw_crop_locked(std::vector<uint16_t>& sheet0, int key);

  CourseSelectShared& courses_;
  m3::SceneryPacks* packs_;
  FrontEndShared* front_;
  std::string data_root_;
  m3::Special special_;
  m3::Bowling bowling_;
  uint32_t last_counter_ = 0;
  bool counting_ = false;
  int drawn_key_ = -1;            // the course key last drawn into sheet copy 0
  int reported_course_ = -1;      // the course of the last "course:" line
  std::vector<uint8_t> scud_crom_cache_;
  // The previous readings behind the scene's car lists.
  std::vector<float> toys_previous_, lifts_previous_, player_previous_;
};

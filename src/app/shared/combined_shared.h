#pragma once
// What the game thread and the picture thread share for the combined mode's course select,
// course pictures and result card, and for the game switch and the link start.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The combined mode's course select and pictures (game thread <-> picture thread).
struct CourseSelectShared {
  // 0 idle; 1 the game waits at its course select; 2 the picture thread stored a choice.
  std::atomic<int32_t> select_state{0};
  std::atomic<int32_t> chosen_course{0};  // written before select_state becomes 2
  std::atomic<bool> chosen_mirror{false};
  // Frames left on the game's select countdown while it counts, else -1.
  std::atomic<int32_t> select_frames_left{-1};
  // Bits 0-2: the tile-RAM text areas showing text; bytes 1-3: three negated scroll values.
  std::atomic<uint32_t> select_display{0};
  std::atomic<bool> auto_start_running{false};
  // [0] latched view button at the beginner course; [1] the same for this frame only.
  std::array<std::atomic<uint8_t>, 2> view_latch{};
  std::atomic<bool> scud_courses_on{false};  // the combined mode is on (settings, menus)
  int forced_course = -1;                    // M3_SCUD_COURSE, -1 none
  bool forced_mirror = false;                // M3_MIRROR
  // Course pictures for the course select: five 128 x 128 RGBA crops (empty when absent),
  // loaded by the front end. The game thread takes texture_mutex before this one.
  std::mutex crops_mutex;
  std::array<std::vector<uint8_t>, 5> course_crops;
  // The course 4 pack's result-card picture (game thread only).
  std::shared_ptr<const std::vector<uint8_t>> card_picture;
  // Added for the game thread's combined mode: the scud_start setting kept for the run, and
  // the beginner setting (the dome on Daytona's beginner course), kept up to date by the menus.
  std::atomic<bool> scud_start{false};
  std::atomic<int32_t> beginner{0};
};

// The game switch and the link start (picture thread <-> game thread).
struct SwitchShared {
  std::atomic<bool> game_loaded{false};  // a switch loaded a game; taken by the picture thread
  std::atomic<bool> link_host{false};    // this PC hosts the race
  std::atomic<bool> link_failed{false};  // the link start failed: link_error says why
  std::mutex error_mutex;
  std::string link_error;              // under error_mutex
  std::atomic<bool> link_lost{false};  // the link board reported the link lost while linked
  // Added for the failed load: neither the set asked for nor the old one loaded; load_error
  // (under error_mutex) says why, for the menu.
  std::atomic<bool> load_failed{false};
  std::string load_error;
  std::string loaded_game;  // under error_mutex: the board's set once game_loaded is raised
};

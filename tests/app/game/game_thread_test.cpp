// The game thread run on the synthetic Daytona USA 2 Power Edition set: what it hands the
// combined mode, the statistics and the game switch from the records it is given.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/shared/combined_shared.h"
#include "app/shared/front_end.h"
#include "app/game/game_thread.h"
#include "board/model3.h"
#include "graft/install.h"
#include "plat/sdl/sdl.h"
#include "scenery/scenery_packs.h"
#include "support/temp_dir.h"
#include "synthetic_set/synthetic_set.h"

namespace {

// A board of the synthetic set with a settled EEPROM saved, and every record the game thread
// is made with; the combined mode on.
struct GameRig {
  test_support::TempDir dir;
  std::unique_ptr<m3::Model3> board = std::make_unique<m3::Model3>();
  std::string board_save = dir / "save/dayto2pe";
  Options opt;
  Audio audio;
  HandOvers hand;
  PictureRecord records[3];
  GameShared shared;
  SceneHandOver scenes;
  Clock clock{plat::sdl::performance_counter(), plat::sdl::performance_frequency()};
  std::unique_ptr<SlowLog> slow_log;
  GameDumpRequest dump;
  MusicShared music;
  CourseSelectShared courses;
  FrontEndShared front;
  SwitchShared switching;
  m3::SceneryPacks packs{dir / "data/scudplus"};  // no file: nothing starts until asked
  std::unique_ptr<GameThread> game;

  void make() {
    std::string error;
    ASSERT_TRUE(synth::write_data_folder(dir / "data/dayto2pe", synth::step21(), error)) << error;
    ASSERT_TRUE(board->load_roms(dir / "data/dayto2pe", error)) << error;
    board->sound_threaded = 0;
    std::filesystem::create_directories(board_save);
    board->reset();
    ASSERT_TRUE(board->settle_eeprom(error)) << error;
    ASSERT_TRUE(board->save_nvram(board_save, error)) << error;
    board->reset();
    hand.records = records;
    for (auto& copy : hand.sheet_copies) copy.assign(2097152, 0);
    shared.unthrottled = true;
    slow_log = std::make_unique<SlowLog>(dir.path);
    courses.scud_courses_on.store(true);
    game = std::make_unique<GameThread>(*board, board_save, opt, audio, hand, shared, scenes, true, clock, *slow_log,
                                        dump, menu_music_boards(dir / "data"), music);
    game->attach_combined(courses, &packs, &front, dir / "data");
  }
  // Runs the thread for this many frames from here.
  void run_frames(uint64_t frames) {
    shared.running.store(true);
    shared.frame_limit = int64_t(shared.stats.frames_run.load() + frames);
    game->start().join();
  }
};

// The combined mode's rule sees the link phase: never in link play.
TEST(AppGameThread, TheCombinedModeFollowsTheLinkPhase) {
  for (int phase : {0, 2}) {
    GameRig r;
    ASSERT_NO_FATAL_FAILURE(r.make());
    r.shared.link_phase.store(phase);
    r.run_frames(3);
    EXPECT_EQ(r.game->combined()->special().enabled, phase == 0) << "link phase " << phase;
  }
}

// The course packs' states reach the statistics: one pack being made shows as "making".
TEST(AppGameThread, PackStatesReachTheStatistics) {
  GameRig r;
  ASSERT_NO_FATAL_FAILURE(r.make());
  r.run_frames(65);  // past a multiple of 60 board frames
  EXPECT_FALSE(r.shared.stats.pack_making.load());
  for (int k = 0; k < 5; ++k) r.packs.state[k].store(m3::SceneryPacks::kPresent);
  r.packs.state[3].store(m3::SceneryPacks::kMaking);
  r.run_frames(60);
  EXPECT_TRUE(r.shared.stats.pack_making.load());
}

// A dump the program's end cuts short reports the frames' own state, the pack being made
// among them, as a finished span does.
TEST(AppGameThread, ADumpCutShortByTheEndKeepsThePackStates) {
  GameRig r;
  ASSERT_NO_FATAL_FAILURE(r.make());
  for (int k = 0; k < 5; ++k) r.packs.state[k].store(m3::SceneryPacks::kPresent);
  r.packs.state[3].store(m3::SceneryPacks::kMaking);
  r.run_frames(5);
  const std::string folder = r.dir / "save/dumps/cut";
  std::filesystem::create_directories(folder);
  r.dump.ask(folder);
  r.run_frames(10);  // far short of a span's frames: the thread's end reports it
  const std::string text = test_support::read_text(folder + "/game.txt");
  EXPECT_NE(text.find("\nthe span was cut short: the program ended\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nScud packs (0..4): 3 3 3 2 3 "), std::string::npos) << text;
}

// A game switch asked for takes the installed graft out of the program ROM and gives the
// combined mode a fresh controller. The board is held, so no frame runs after the switch
// (a frame before Daytona's course select would take the graft out too).
TEST(AppGameThread, AGameSwitchTakesTheCombinedModesGraftOut) {
  GameRig r;
  ASSERT_NO_FATAL_FAILURE(r.make());
  r.game->set_switch(SwitchPlace{*r.board, r.dir / "data", r.dir / "save", r.board_save, r.front, r.shared, r.switching,
                                 r.courses, nullptr, nullptr, nullptr, "dayto2pe"});
  m3::Special& special = r.game->combined()->special();
  const std::vector<uint8_t> rom(r.board->crom.begin() + 0x100, r.board->crom.begin() + 0x104);
  special.graft.course = 1;
  special.graft.rom_patches = {{0x100, {0xDE, 0xAD, 0xBE, 0xEF}}};
  special.course_wanted = 1;
  ASSERT_TRUE(m3::scud_graft::install(*r.board, special.graft, special.install_record));
  ASSERT_NE(std::vector<uint8_t>(r.board->crom.begin() + 0x100, r.board->crom.begin() + 0x104), rom);

  r.shared.hold_board.store(true);
  {
    std::lock_guard<std::mutex> lock(r.front.settings_mutex);
    r.front.pending_game = "dayto2pe";
  }
  r.front.switch_asked.store(true);
  r.shared.running.store(true);
  std::thread t = r.game->start();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // bounds a hang only
  while (r.front.switch_asked.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  r.shared.running.store(false);
  t.join();
  ASSERT_FALSE(r.front.switch_asked.load()) << "the switch was never done";
  EXPECT_EQ(std::vector<uint8_t>(r.board->crom.begin() + 0x100, r.board->crom.begin() + 0x104), rom);
  EXPECT_FALSE(special.installed());
  EXPECT_EQ(special.course_wanted, -1);
  EXPECT_EQ(special.graft.course, -1);
}

}  // namespace

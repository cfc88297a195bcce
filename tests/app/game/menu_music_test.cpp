// The menu music with real music boards from the two synthetic data folders and an output
// that counts what it is given: the tune choice per window mode, the switch (a reset or a
// command), the restart after a tune ends, the volumes and the selects tune carried over.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/game/game_thread.h"
#include "app/game/menu_music.h"
#include "board/model3.h"
#include "plat/sdl/sdl.h"
#include "support/temp_dir.h"
#include "synthetic_set/synthetic_set.h"

namespace {

// Holds what was put until the test drains it, as a playing stream would.
struct CountingOutput : MusicOutput {
  uint32_t held = 0;
  uint64_t total = 0;
  int clears = 0;
  std::vector<int16_t> heard;
  uint32_t queued() override { return held; }
  bool put(const int16_t* s, uint32_t bytes) override {
    held += bytes;
    total += bytes;
    heard.insert(heard.end(), s, s + bytes / 2);
    return true;
  }
  void clear() override {
    held = 0;
    ++clears;
  }
};

int peak(const std::vector<int16_t>& v, size_t from, size_t to) {
  int p = 0;
  for (size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, std::abs(int(v[i])));
  return p;
}

// {start, end} of tune t in dsb_mpeg.bin, from the table the writer filled into the program.
std::pair<uint32_t, uint32_t> tune_range(const synth::Variant& v, int t) {
  const std::vector<uint8_t> p = synth::music_program(v);
  const uint8_t mark[4] = {'T', 'U', 'N', '1'};
  auto it = std::search(p.begin(), p.end(), mark, mark + 4);
  EXPECT_NE(it, p.end());
  const bool dsb2 = v.music == "dsb2";
  const int width = dsb2 ? 4 : 3;
  size_t at = size_t(it - p.begin()) + (dsb2 ? 8 : 5) + size_t(2 * width * t);
  auto get = [&] {
    uint32_t x = 0;
    for (int i = 0; i < width; ++i) x = x << 8 | p[at++];
    return x;
  };
  const uint32_t s = get();
  return {s, get()};
}

class MenuMusicTest : public testing::Test {
 protected:
  test_support::TempDir dir;
  MenuMusicBoards menu;
  m3::Dsb2 game_dsb2;
  m3::DsbZ80 game_dsb1;
  float sound_gain = 1.0f;
  MusicShared shared;
  CountingOutput out;
  std::unique_ptr<MenuMusic> music;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(synth::write_data_folder(dir / "dayto2pe", synth::step21(), error)) << error;
    ASSERT_TRUE(synth::write_data_folder(dir / "scudplus", synth::step15(), error)) << error;
    menu.dsb2_loaded = menu.dsb2.load(dir / "dayto2pe", error);
    ASSERT_TRUE(menu.dsb2_loaded) << error;
    menu.dsb1_loaded = menu.dsb1.load(dir / "scudplus", error);
    ASSERT_TRUE(menu.dsb1_loaded) << error;
    ASSERT_TRUE(game_dsb2.load(dir / "dayto2pe", error)) << error;  // the game is Daytona USA 2
    make(&out);
  }
  // Boards as loaded, a new output and music: one case of a table.
  void renew() {
    for (m3::Dsb2* b : {&menu.dsb2, &game_dsb2}) {
      b->reset();
      b->last_command = 0;
      b->gain = 1.0f;
    }
    for (m3::DsbZ80* b : {&menu.dsb1, &game_dsb1}) {
      b->reset();
      b->gain = 1.0f;
    }
    out = CountingOutput();
    make(&out);
  }
  void make(MusicOutput* o) {
    music = std::make_unique<MenuMusic>(menu, GameMusicBoards{game_dsb2, game_dsb1, sound_gain}, shared, o, nullptr);
  }
  void play_scud() { ASSERT_TRUE(game_dsb1.load(dir / "scudplus")); }
  void play_daytona() { game_dsb1.program.clear(); }
  // Iterations in mode, the output drained after each (it played everything).
  void run(int mode, int iterations) {
    for (int i = 0; i < iterations; ++i) {
      music->play(mode);
      out.held = 0;
    }
  }
  // Iterations until the board's sample counter reaches at least t.
  template <class Board>
  void run_until(int mode, const Board& b, uint64_t t) {
    for (int i = 0; i < 2000 && b.time < t; ++i) run(mode, 1);
    ASSERT_GE(b.time, t);
  }
};

TEST_F(MenuMusicTest, EachStepFeedsTheStreamUpToItsMark) {
  shared.set_tunes(3, 1);
  music->play(0);
  EXPECT_EQ(music->tune(), 3);
  // 1323 stereo frames a step until more than 26459 bytes wait: five steps.
  EXPECT_EQ(out.total, 5u * 5292u);
  music->play(0);
  EXPECT_EQ(out.total, 5u * 5292u);  // nothing is fed while the stream is full
  out.held = 26459;
  music->play(0);
  EXPECT_EQ(out.total, 6u * 5292u);
  // The DSB2's reset plays its stream until the tune command: heard from the start.
  EXPECT_GT(peak(out.heard, 0, out.heard.size()), 1000);
}

TEST_F(MenuMusicTest, MenuMusicOffIsSilenceWithTheStreamClearedOnce) {
  shared.set_tunes(0, 1);
  run(0, 20);
  EXPECT_EQ(out.total, 0u);
  EXPECT_EQ(out.clears, 0);
  EXPECT_EQ(menu.dsb2.time, 0u);

  shared.set_tunes(4, 1);
  run(0, 20);
  EXPECT_GT(out.total, 0u);
  const int clears = out.clears;
  const uint64_t total = out.total;
  shared.set_tunes(0, 1);
  run(0, 50);
  EXPECT_EQ(music->tune(), 0);
  EXPECT_EQ(out.clears, clears + 1);
  EXPECT_EQ(out.total, total);
}

TEST_F(MenuMusicTest, SwitchBetweenTheGamesResetsTheOtherBoard) {
  shared.set_tunes(3, 2);
  run_until(0, menu.dsb2, 100000);
  EXPECT_EQ(music->tune(), 3);
  EXPECT_EQ(menu.dsb1.time, 0u);  // never run

  play_scud();
  int clears = out.clears;
  music->play(0);
  EXPECT_EQ(music->tune(), 0x102);
  EXPECT_EQ(out.clears, clears + 1);
  // A reset: the counter starts again and the command waits for sample 66150.
  EXPECT_LT(menu.dsb1.time, 66150u);
  ASSERT_EQ(menu.dsb1.timed.size(), 3u);
  const uint8_t bytes[3] = {0xAF, 0x6F, 0x02};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(menu.dsb1.timed[i].time, 66150u);
    EXPECT_EQ(menu.dsb1.timed[i].byte, bytes[i]);
  }
  run_until(0, menu.dsb1, 100000);

  play_daytona();
  clears = out.clears;
  music->play(0);
  EXPECT_EQ(music->tune(), 3);
  EXPECT_EQ(out.clears, clears + 1);
  EXPECT_LT(menu.dsb2.time, 44100u);
  ASSERT_EQ(menu.dsb2.timed.size(), 3u);
  EXPECT_EQ(menu.dsb2.timed[0].time, 44100u);
  EXPECT_EQ(menu.dsb2.timed[2].byte, 3);
}

// A tune change on a board past its start command is a command at its current sample;
// before it, a reset.
TEST_F(MenuMusicTest, TuneChangeIsACommandOncePastTheStart) {
  struct Case {
    bool scud;
    uint64_t played;  // samples before the change
    bool command;
  };
  for (const Case& c :
       {Case{false, 88200, true}, Case{false, 20000, false}, Case{true, 110250, true}, Case{true, 40000, false}}) {
    SCOPED_TRACE(testing::Message() << (c.scud ? "scud " : "daytona ") << c.played);
    renew();
    if (c.scud) play_scud();
    else play_daytona();
    shared.set_tunes(3, 3);
    if (c.scud) run_until(0, menu.dsb1, c.played);
    else run_until(0, menu.dsb2, c.played);
    const uint64_t at = c.scud ? menu.dsb1.time : menu.dsb2.time;
    shared.set_tunes(5, 5);
    music->play(0);
    out.held = 0;
    EXPECT_EQ(music->tune(), c.scud ? 0x105 : 5);
    const uint64_t now = c.scud ? menu.dsb1.time : menu.dsb2.time;
    const uint64_t last = c.scud ? menu.dsb1.last_command : menu.dsb2.last_command;
    if (c.command) {
      EXPECT_GT(now, at);  // no reset
      EXPECT_EQ(last, at);
      // The board's program took AE 10 05 (AF 6F 05) in the steps fed: tune 5 mod 4 plays.
      const auto tune1 = tune_range(c.scud ? synth::step15() : synth::step21(), 1);
      if (c.scud) {
        EXPECT_EQ(menu.dsb1.start_addr, tune1.first);
        EXPECT_EQ(menu.dsb1.end_addr, tune1.second);
        EXPECT_EQ(menu.dsb1.mode, 1);
      } else {
        EXPECT_EQ(menu.dsb2.play_start, tune1.first);
        EXPECT_EQ(menu.dsb2.end_addr, tune1.second);
        EXPECT_TRUE(menu.dsb2.playing);
      }
    } else {
      EXPECT_LT(now, at);
      EXPECT_EQ(last, c.scud ? 66150u : 44100u);
    }
  }
}

// A tune plays once; 88200 samples after its command it starts again with a reset.
TEST_F(MenuMusicTest, EndedTuneRestartsTwoSecondsAfterItsLastCommand) {
  for (bool scud : {false, true}) {
    SCOPED_TRACE(scud ? "scud" : "daytona");
    renew();
    if (scud) play_scud();
    shared.set_tunes(2, 2);
    auto time = [&] { return scud ? menu.dsb1.time : menu.dsb2.time; };
    auto playing = [&] { return scud ? menu.dsb1.mode != 0 : menu.dsb2.playing; };
    const uint64_t command = scud ? 66150 : 44100;
    uint64_t before = 0, last_before = 0;
    bool stopped = false;
    for (int i = 0; i < 200; ++i) {
      before = time();
      music->play(0);
      out.held = 0;
      if (time() < before) break;  // the reset
      stopped = stopped || (before > command + 20000 && !playing());
      last_before = before;
    }
    EXPECT_TRUE(stopped);  // the tune ended before the restart
    EXPECT_GT(before, command + 88200);
    EXPECT_LE(last_before, command + 88200);
    EXPECT_EQ(music->tune(), scud ? 0x102 : 2);
    // The tune itself was heard (the DSB1 is silent until its command).
    const size_t from = 2 * (command + 4000);
    EXPECT_GT(peak(out.heard, from, from + 2 * 8000), 1000);
  }
}

TEST_F(MenuMusicTest, GameAndPauseStopTheMusicAndTheCourseScreenWantsTheSelectsTune) {
  shared.set_tunes(3, 1);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    run(0, 1);
    run_until(0, menu.dsb2, 50000);  // past the start command
    EXPECT_EQ(music->tune(), 3);
    const int clears = out.clears;
    const uint64_t total = out.total;
    run(mode, 10);
    EXPECT_EQ(music->tune(), 0);
    EXPECT_EQ(out.clears, clears + 1);
    EXPECT_EQ(out.total, total);
  }
  // Back in the menu the tune starts from the beginning, with a reset.
  run(0, 1);
  EXPECT_EQ(music->tune(), 3);
  EXPECT_LT(menu.dsb2.time, 44100u);

  // The course screen: the DSB1's tune 6 whatever the game, at twice the music level.
  run(3, 1);
  EXPECT_EQ(music->tune(), MenuMusic::kSelectsTune);
  ASSERT_EQ(menu.dsb1.timed.size(), 3u);
  EXPECT_EQ(menu.dsb1.timed[2].byte, 6);
  game_dsb2.gain = 0.25f;
  run_until(3, menu.dsb1, 66150 + 4000);
  EXPECT_EQ(menu.dsb1.gain, 0.25f);  // set back after each step
  // Into the race the queued music plays out: no clear.
  const int clears = out.clears;
  run(1, 1);
  EXPECT_EQ(music->tune(), 0);
  EXPECT_EQ(out.clears, clears);
}

TEST_F(MenuMusicTest, CourseScreenPlaysTheSelectsTuneAtTwiceTheLevel) {
  // Scud's tune 6 in the menu and on the course screen: the same samples, doubled.
  play_scud();
  shared.set_tunes(3, 6);
  std::vector<int16_t> heard[2];
  for (int mode : {0, 3}) {
    renew();
    game_dsb2.gain = 0.3f;
    menu.dsb1.gain = 0.3f;
    run_until(mode, menu.dsb1, 66150 + 20000);
    heard[mode != 0] = out.heard;
  }
  ASSERT_EQ(heard[0].size(), heard[1].size());
  double a = 0, b = 0;
  for (size_t i = 0; i < heard[0].size(); ++i) {
    a += std::abs(int(heard[0][i]));
    b += std::abs(int(heard[1][i]));
  }
  EXPECT_GT(a, 0);
  EXPECT_NEAR(b / a, 2.0, 0.01);
}

TEST_F(MenuMusicTest, WithoutAStreamNothingPlays) {
  make(nullptr);
  shared.set_tunes(3, 1);
  for (int mode : {0, 3, 1, 0}) {
    music->play(mode);
    EXPECT_EQ(music->tune(), 0);
  }
  EXPECT_EQ(menu.dsb2.time, 0u);
  EXPECT_EQ(menu.dsb1.time, 0u);
}

// Armed only by the combined mode (the game board's DSB2 watching Daytona's selects stream as
// its second watched stream): Scud's selects tune goes on through it, mixed into the board's
// audio; the line says when that begins and ends.
TEST_F(MenuMusicTest, SelectsTuneCarriedOverDaytonasSelects) {
  run_until(3, menu.dsb1, 66150 + 1000);  // tune 6 mod 4 plays for 0.29 s from 66150
  std::vector<int16_t> audio(2 * 735, 0);
  game_dsb2.gain = 0.5f;
  game_dsb2.playing = true;
  game_dsb2.muted = true;
  game_dsb2.play_start = 0xB1427A;
  game_dsb2.muted_volume = 0.8f;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(music->after_frame(3, audio, 10, 1.0));  // not armed: no second watched stream
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  game_dsb2.mute_start[1] = 0xB1427A;
  const uint64_t total = out.total;
  music->play(3);
  EXPECT_EQ(out.total, total);  // not fed: the board's audio takes it
  testing::internal::CaptureStdout();
  EXPECT_TRUE(music->after_frame(3, audio, 11, 1.3));
  EXPECT_GT(peak(audio, 0, audio.size()), 100);
  EXPECT_EQ(menu.dsb1.gain, 0.5f);
  // Into the race and the pause it holds; paused, nothing is mixed.
  music->play(1);
  EXPECT_EQ(music->tune(), MenuMusic::kSelectsTune);
  std::fill(audio.begin(), audio.end(), 0);
  EXPECT_TRUE(music->after_frame(1, audio, 12, 1.5));
  EXPECT_GT(peak(audio, 0, audio.size()), 100);
  music->play(2);
  std::fill(audio.begin(), audio.end(), 0);
  EXPECT_TRUE(music->after_frame(2, audio, 13, 1.75));
  EXPECT_EQ(peak(audio, 0, audio.size()), 0);
  game_dsb2.muted = false;  // Daytona's selects stream ended
  EXPECT_FALSE(music->after_frame(1, audio, 14, 2.0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "music: Scud's selects tune carried over Daytona's selects (frame 11, 1.3 s)\n"
            "music: Scud's selects tune ends (frame 14, 2.0 s)\n");
  const int clears = out.clears;
  music->play(1);
  EXPECT_EQ(music->tune(), 0);
  EXPECT_EQ(out.clears, clears);
}

TEST_F(MenuMusicTest, VolumesReachAllFourMusicBoards) {
  shared.set_volumes(40, 70);
  music->apply_volumes();
  EXPECT_FLOAT_EQ(sound_gain, 0.4f);
  for (float g : {game_dsb2.gain, game_dsb1.gain, menu.dsb2.gain, menu.dsb1.gain}) EXPECT_FLOAT_EQ(g, 0.7f);
}

TEST_F(MenuMusicTest, ProcessBoardsLoadOnceFromTheDataRoot) {
  MenuMusicBoards& b = menu_music_boards(dir.path);
  EXPECT_TRUE(b.dsb2_loaded);
  EXPECT_TRUE(b.dsb1_loaded);
  EXPECT_EQ(&menu_music_boards("elsewhere"), &b);
}

// The volumes changed from another thread while the game thread runs the board (its sound
// thread reading the gains): handed over through atomics and applied between frames.
TEST(MenuMusicThreads, VolumesChangedWhileTheGameThreadRuns) {
  test_support::TempDir dir;
  std::string error;
  ASSERT_TRUE(synth::write_data_folder(dir / "dayto2pe", synth::step21(), error)) << error;
  static m3::Model3& board = *new m3::Model3;
  ASSERT_TRUE(board.load_roms(dir / "dayto2pe", error)) << error;
  board.reset();
  MenuMusicBoards& menu = menu_music_boards(dir.path);
  Options opt;
  Audio audio;
  HandOvers hand;
  static PictureRecord records[3];
  hand.records = records;
  for (auto& copy : hand.sheet_copies) copy.assign(2097152, 0);
  GameShared shared;
  shared.unthrottled = true;
  shared.frame_limit = 90;
  for (int mode : {0, 1}) {
    shared.window_mode.store(mode);
    shared.running.store(true);
    shared.stats.frames_run.store(0);
    SceneHandOver scenes;
    Clock clock{plat::sdl::performance_counter(), plat::sdl::performance_frequency()};
    SlowLog slow_log(dir.path);
    GameDumpRequest dump;
    MusicShared music;
    GameThread game(board, dir.path, opt, audio, hand, shared, scenes, true, clock, slow_log, dump, menu, music);
    std::atomic<bool> done{false};
    std::thread picture([&] {
      for (int i = 0; !done.load(); ++i) music.set_volumes(i % 101, (i * 7) % 101);
    });
    std::thread t = game.start();
    t.join();
    done.store(true);
    picture.join();
    EXPECT_GE(board.frame, 90u);
    // The values last stored reach every board at the next iteration.
    music.set_volumes(30, 60);
    shared.running.store(true);
    shared.frame_limit = shared.stats.frames_run.load() + 1;
    game.start().join();
    EXPECT_FLOAT_EQ(board.sound_gain, 0.3f);
    for (float g : {board.dsb2.gain, board.dsbz80.gain, menu.dsb2.gain, menu.dsb1.gain}) EXPECT_FLOAT_EQ(g, 0.6f);
    shared.frame_limit = 90;
  }
}

}  // namespace

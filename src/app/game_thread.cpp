// The game thread's frame: inputs, the board, the scene hand-over, audio, texture sheets and
// the picture record, with the --shot-at hold.
#include "app/game_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/dome.h"
#include "app/game_loop.h"
#include "app/press.h"
#include "board/model3.h"
#include "plat/env.h"
#include "plat/system.h"
#include "scenery/scenery_packs.h"
#include "real3d/real3d.h"
#include "scene/build.h"

namespace sdl = plat::sdl;

namespace {

// The scene inputs of a frame without the combined mode: the frame number, nothing else.
void set_scene_inputs(m3::Scene& s, const m3::Model3& board) {
  s.pack = nullptr;
  s.pack_ref.reset();
  s.mirrored = 0;
  s.dome_blue = 0;
  s.hidden.clear();
  s.select_blue = 0;
  s.objects.clear();
  s.left_out_node = 0;
  s.toys.clear();
  s.toy_lifts.clear();
  s.player_toy_kind = -1;
  s.past_race = 0;
  s.graft = 0;
  s.board_laps_done = -1;
  s.board_laps_total = 0;
  s.frame = board.frame;
  s.player_path.clear();
}

const m3::GameProfile& profile_of(const std::string& set) {
  const m3::GameProfile* game = m3::find_game(set);
  return game ? *game : m3::kFirstGame;
}

}  // namespace

GameThread::GameThread(m3::Model3& board, std::string& board_save, const Options& opt, Audio& audio,
                       HandOvers& hand, GameShared& shared, SceneHandOver& scenes, bool scene_inline,
                       const Clock& clock, SlowLog& slow_log, GameDumpRequest& game_dump,
                       MenuMusicBoards& menu_music, const MusicShared& music)
    : board_(board),
      board_save_(board_save),
      opt_(opt),
      audio_(audio),
      hand_(hand),
      shared_(shared),
      scenes_(scenes),
      scene_inline_(scene_inline),
      clock_(clock),
      profile_(&profile_of(board.set_name)),
      stats_(shared.stats, slow_log, game_dump, scene_inline ? nullptr : &scenes, shared.frame_period,
             {{}, [this] { return audio_.stream ? int32_t(sdl::audio_stream_queued(audio_.stream)) : -1; }}),
      music_out_(audio.stream),
      music_(menu_music, {board.dsb2, board.dsbz80, board.sound_gain}, music, audio.stream ? &music_out_ : nullptr,
             audio.wav_path ? &audio.wav_capture : nullptr),
      menu_boards_(menu_music) {}

void GameThread::attach_combined(CourseSelectShared& courses, m3::SceneryPacks* packs, FrontEndShared* front,
                                 const std::string& data_root) {
  combined_ = std::make_unique<CombinedMode>(courses, packs, front, data_root);
  packs_ = packs;
}

std::thread GameThread::start() {
  return std::thread([this] { run(); });
}

void GameThread::run() {
  plat::set_thread_name("game");
  plat::pin_thread(plat::parse_cpu_list(plat::env("M3_GAME_CPU")));
  current_ = std::make_shared<m3::Scene>();
  GameHooks hooks;
  hooks.now = [this] { return now(); };
  hooks.delay_precise = sdl::delay_precise;
  hooks.delay = sdl::delay;
  hooks.held_away = [this](bool save) {
    if (save) board_.save_nvram(board_save_);
    std::printf("app away: board held, EEPROM saved (frame %llu)\n", (unsigned long long)board_.frame);
    std::fflush(stdout);
  };
  hooks.mode_byte = [this] { return int(board_.ram[profile_->mode_byte]); };
  hooks.dropped = [this](double behind, double now) {
    if (plat::env_set("M3_LOG_LATE"))
      std::fprintf(stderr, "frame %llu: %.2f s behind, dropped (at %.1f s)\n", (unsigned long long)board_.frame, behind,
                   now);
  };
  hooks.frame = [this](int mode) { frame(mode); };
  if (combined_) {
    hooks.course_select_hold = [this] {
      return combined_->course_select_wait(board_, audio_.stream && menu_boards_.dsb1_loaded);
    };
    hooks.forced_auto_start = [this] { return combined_->forced_auto_start(); };
  }
  // Between frames: a game switch asked for, the volumes the menus changed, then the menu music.
  hooks.before = [this](int mode) {
    if (switch_ && switch_->front.switch_asked.load()) switch_game();
    music_.apply_volumes();
    music_.play(mode);
  };
  shared_.in_background.store(false);
  GameLoop loop(shared_, std::move(hooks));
  loop_ = &loop;
  // The app-away flags are the lifecycle watch's; mirror them each iteration.
  AwayFlags& away = away_flags();
  while (shared_.running.load()) {
    shared_.in_background.store(away.in_background.load());
    shared_.went_away.store(away.went_away.load());
    if (!loop.step()) break;
  }
  // A state dump's span still running (or asked for and never started) is finished now.
  stats_.finish(board_, now(), game_state(shared_.window_mode.load()));
  scene_pool_.clear();
  snapshot_pool_.clear();
  current_.reset();
  loop_ = nullptr;
  cpu_seconds_ = plat::thread_cpu_seconds();
}

// The switch, then what starts again with the board: its game's profile, an empty scene and
// unpaced frames until the game is under way.
void GameThread::switch_game() {
  switch_->special = combined_ ? &combined_->special() : nullptr;  // its graft comes out
  game_switch(*switch_);
  profile_ = &profile_of(board_.set_name);
  current_ = std::make_shared<m3::Scene>();
  if (loop_) loop_->set_fresh_start();
}

void GameThread::frame(int mode) {
  take_inputs(mode);
  double t0 = now();
  board_.run_frame();
  // The link lost while linked: the menus hear it once and close the link at the next switch.
  if (switch_ && board_.comm.lost && shared_.link_phase.load() == 2) {
    bool was = false;
    switch_->switching.link_lost.compare_exchange_strong(was, true);
  }
  {
    std::lock_guard<std::mutex> lock(hand_.input_mutex);
    hand_.drive_copy = board_.drive.output;
  }
  const uint8_t m = board_.ram[profile_->mode_byte];
  hand_.course_select_shown.store(profile_->course_select != 0 && m == profile_->course_select);
  hand_.race_running.store(m3::in_race(*profile_, m));
  if (combined_) combined_->after_frame(board_);
  double t1 = now();
  hand_over_scene();
  double t2 = now();
  stats_.after_frame(board_, loop_->timing(), {t1 - t0, t2 - t1, t2}, game_state(mode));

  const bool carried = music_.after_frame(mode, board_.audio, board_.frame, now());
  if (combined_) combined_->swap_channels_if_mirrored(board_);
  feed_audio(mode, carried);
  const bool copied = copy_sheets();
  if (combined_)
    combined_->draw_course_picture(board_, copied, hand_.texture_mutex, hand_.sheet_copies[0], hand_.sheet_changes);
  if ((mode & ~2) == 1) publish_picture();
  stats_.add_handover_seconds(now() - t2);
  if ((mode & ~2) == 1) hold_for_shots();
}

GameState GameThread::game_state(int mode) {
  GameState gs;
  gs.window_mode = mode;
  gs.link_phase = shared_.link_phase.load();
  gs.scene = current_.get();
  if (combined_) {
    gs.course = combined_->active_course();
    gs.special_car = combined_->special().special_car(board_);
    gs.mirrored = combined_->special().racing(board_);
  }
  if (packs_)
    for (int k = 0; k < 5; ++k) gs.pack_states[k] = packs_->state[k].load();
  return gs;
}

// The cabinet's inputs in game mode, a neutral cabinet otherwise; then the press script and
// the autopilot.
void GameThread::take_inputs(int mode) {
  static const uint8_t kNeutral[13] = {0xFF, 0xFF, 0xAF, 0xFF, 0xFF, 0x80, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80};
  if (mode == 1) {
    shared_.board_live.store(true);
    std::lock_guard<std::mutex> lock(hand_.input_mutex);
    for (int b : {0, 2, 5, 6, 7}) board_.inputs[b] = hand_.cabinet[b];
  } else {
    std::memcpy(board_.inputs, kNeutral, 13);
  }
  if (!opt_.press_script.empty()) apply_press_script(board_.inputs, board_.frame, opt_.press_script);
  if (combined_) combined_->before_frame(board_, shared_.link_phase.load());
  if (opt_.drive_frame != 0 && board_.frame >= opt_.drive_frame && !(combined_ && combined_->works_choice()))
    driver_.step(DriveBoardView{board_.set_name, board_.ram, board_.crom, board_.frame, board_.inputs});
}

// A finished Real3D frame goes to the scene thread (or is built here); the newest built scene
// becomes the current one.
void GameThread::hand_over_scene() {
  if (board_.real3d_frame_ready) {
    std::shared_ptr<m3::Scene> scene = take_pooled_scene(scene_pool_);
    set_scene_inputs(*scene, board_);
    if (combined_) combined_->set_scene_inputs(*scene, board_, dome_ready().load() != 0, &static_dome());
    if (scene_inline_) {
      m3::build_scene(*scene, board_.real3d);
      current_ = scene;
    } else {
      std::shared_ptr<m3::Real3D> snap = take_pooled_snapshot(snapshot_pool_);
      scenes_.snapshot_bytes += snap->copy_changed_pages(board_.real3d);
      post_scene_job(scenes_, std::move(scene), std::move(snap));
    }
    board_.real3d_frame_ready = 0;
  }
  if (!scene_inline_) take_newest_scene(scenes_, current_);
}

void GameThread::feed_audio(int mode, bool carried) {
  if ((mode == 1 || (mode == 3 && carried)) && audio_.stream && !board_.audio.empty()) {
    if (!away_flags().in_background.load() && sdl::audio_stream_queued(audio_.stream) <= 21167) {
      sdl::put_audio_stream_data(audio_.stream, board_.audio.data(), uint32_t(board_.audio.size() * 2));
      if (audio_.wav_path)
        audio_.wav_capture.insert(audio_.wav_capture.end(), board_.audio.begin(), board_.audio.end());
    }
  }
  board_.audio.clear();
}

bool GameThread::copy_sheets() {
  auto& dirty = board_.real3d.dirty;
  if (!std::any_of(dirty.begin(), dirty.end(), [](uint8_t d) { return d != 0; })) return false;
  {
    std::lock_guard<std::mutex> lock(hand_.texture_mutex);
    for (int k = 0; k < 2; ++k)
      std::copy(
          board_.real3d.sheets[k].begin(),
          board_.real3d.sheets[k].begin() + std::min(board_.real3d.sheets[k].size(), hand_.sheet_copies[k].size()),
          hand_.sheet_copies[k].begin());
    hand_.sheet_changes.fetch_add(1);
    std::fill(dirty.begin(), dirty.end(), 0);
  }
  return true;
}

void GameThread::publish_picture() {
  PictureRecord& r = hand_.records[hand_.picture.write];
  r.scene = current_;
  r.tiles.snapshot(board_);
  if (combined_) {
    combined_->fill_record(r, board_);
  } else {
    r.hidden_layers = 0;
    r.box[0] = -1;
  }
  r.frame = board_.frame;
  r.time = now();
  hand_.picture.publish();
}

// A frame listed in --shot-at waits until the picture loop has taken its picture, so a game
// faster than the pictures never runs past it unseen.
void GameThread::hold_for_shots() {
  auto due = opt_.shot_frames.upper_bound(hand_.shot_frame_taken.load());
  while (due != opt_.shot_frames.end() && *due <= board_.frame && shared_.running.load() &&
         (shared_.window_mode.load() & ~2) == 1) {
    sdl::delay(1);
    due = opt_.shot_frames.upper_bound(hand_.shot_frame_taken.load());
  }
}

// The picture loop: one pass takes the events, reads the controls and draws the newest
// picture record (smoothed between two when it can), or the held picture outside the game.
#include "app/picture_loop.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/combined.h"
#include "app/dome.h"
#include "plat/env.h"
#include "plat/stop_signal.h"
#include "scene/build.h"
#include "ui/state_dump.h"

namespace sdl = plat::sdl;

// The window mode, loaded again at several points of a pass, picks the branch: modes 1 and 3 draw
// a record from hand_, the others draw what is held under the menu. draw_game paints a record's
// tile layers into two pixel buffers, picks or blends its scene from the retained ones, and
// renders both with the sheet copies under texture_mutex. F10 and F12 only set request flags,
// served later by reading a picture back between render and present. Sheets count as changed when
// the change counter differs from the last one seen, so whatever puts other sheets in the renderer
// must reset that to -1.
PictureLoop::PictureLoop(Display& display, RunSettings& settings, ShotFolder& shots, const Options& opt,
                         sdl::AudioStream* audio_stream, HandOvers& hand, GameShared& shared, const Clock& clock,
                         Diagnostics diagnostics)
    : display_(display),
      renderer_(display.renderer),
      run_(settings),
      settings_(settings.settings),
      shots_(shots),
      opt_(opt),
      audio_stream_(audio_stream),
      hand_(hand),
      shared_(shared),
      clock_(clock),
      diag_(std::move(diagnostics)) {
  controls_.apply_bindings(settings_);
  force_.configure(settings_.force_strength, settings_.pad_rumble, settings_.force_reverse);
  // Set here so that the first pass measures its dt from construction and not from the start of
  // the clock.
  previous_now_ = elapsed();
  picture_ms_ = plat::env_double("M3_PICTURE_MS", 0.0);
  pacing_point_ = previous_now_;
}

void PictureLoop::run() {
  while (shared_.running.load()) {
    if (plat::stop_flag().load()) {
      shared_.running.store(false);
      break;
    }
    double now = elapsed();
    float dt = float(now - previous_now_);
    previous_now_ = now;
    int mode = shared_.window_mode.load();
    samples_.pass(now, shared_.stats, mode, sums(), diag_.history);
    course_select_pass(mode, now);
    // Loaded again because the course select step may just have moved the window into or out of
    // mode 3.
    mode = shared_.window_mode.load();
    display_.full_size = mode != 1;
    // The video settings depend on full_size, so they are applied again when it flips, with the
    // window's present pixel size; passes in between skip the work.
    if (display_.full_size != previous_full_size_) {
      previous_full_size_ = display_.full_size;
      sdl::window_size_in_pixels(display_.window, display_.pixel_w, display_.pixel_h);
      apply_video_settings(display_.video, display_.pixel_w, display_.pixel_h);
    }
    // exchange(0) takes the flag and clears it in one step, so one return to the foreground is
    // handled once. Sound still queued in the stream is dropped.
    if (away_flags().came_back.exchange(0)) {
      if (mode == 1 && !opt_.no_menu) open_pause_menu();
      if (audio_stream_) sdl::clear_audio_stream(audio_stream_);
      away_flags().went_away.exchange(0);
      std::printf("app back: the board goes on (frame %llu)\n", (unsigned long long)shared_.stats.frame.load());
    }
    menu_in_.begin();
    // What the pass shows matters only to a UI script or UI pictures (tests and tools).
    if (!ui_script_.empty() || !ui_shots_.empty()) ui_state_ = steady_ui_state(ui_state(mode), last_ui_state_);
    replay_ui_script(ui_script_, now, ui_state_);  // handled by take_events in this same pass
    take_events(mode, now);
    if (mode == 1 && controls_.start_pause(now)) open_pause_menu();
    read_controls(dt);
    // Quitting may have come from an event; leaving here keeps the menus and the renderer from
    // doing another pass of work.
    if (!shared_.running.load()) break;
    match_text_input();
    switch_messages();
    mode = shared_.window_mode.load();  // a lost link or a failed load goes back to the menu
    front_pictures(now);
    front_pictures_pass(mode);
    if (mode != 1) menu_pass(mode, dt);
    if (!shared_.running.load()) break;
    if (controls_.two_stick_dump(now)) dump_request_ = true;
    // Made before drawing, so that in modes 1 and 3 the picture drawn later in this same pass can
    // be the dump's. In other modes the dump's picture waits until a game picture is drawn.
    if (dump_request_) make_dump(now);

    if (mode != 1) game_shown_ = false;
    if (mode == 1 || mode == 3) {
      // False means nothing was drawn and draw_game has already slept, so the pass skips pace()
      // and the slow picture count.
      if (!draw_game(mode, now, dt)) continue;
      if (mode == 1) {
        game_shown_ = true;
        slow_pictures_.picture(now, sums(), shared_.stats.frames_run.load(), opt_.unthrottled, diag_.slow_log);
      } else {
        slow_pictures_.restart();
      }
    } else {
      slow_pictures_.restart();
      draw_held(mode);
    }
    pace();
  }
}

UiState PictureLoop::ui_state(int mode) const {
  if (mode == 1) {
    // Until this game mode has drawn a picture, the record may still be one from before the menus,
    // so an empty state is reported.
    if (!game_shown_) return {};
    const PictureRecord& r = hand_.records[hand_.picture.display];
    return game_ui_state(r.frame, r.scene && r.scene->pack_drawn);
  }
  if (!menu_.menu) return {};
  // A game switch is under way until the menus have taken its result.
  if (menu_.front && menu_.front->switch_asked.load()) return {};
  if (menu_.switching && menu_.switching->game_loaded.load()) return {};
  return menu_ui_state(*menu_.menu);
}

void PictureLoop::take_events(int mode, double now) {
  // The mode is fixed for the whole queue: events polled after a change of mode still take the
  // branch the pass began with. Only a dropped file loads the window mode anew.
  const bool menus = mode != 1;
  const float density = sdl::window_pixel_density(display_.window);
  sdl::Event e;
  while (sdl::poll_event(display_.window, e)) {
    switch (e.type) {
      case sdl::EventType::Quit:
        shared_.running.store(false);
        break;
      case sdl::EventType::KeyDown:
        // With the menus up, Escape falls through to the last branch and reaches menu_key like
        // other keys. In the game its repeats are swallowed, so holding it acts once.
        if (e.key == "Escape" && !menus) {
          if (e.repeat) break;
          if (opt_.no_menu) shared_.running.store(false);  // no menu to pause into: Escape ends the run
          else open_pause_menu();
        } else if ((e.key == "F11" || (e.key == "Return" && e.alt)) && !e.repeat) {
          run_.display_override = false;
          settings_.fullscreen = !settings_.fullscreen;
          sdl::set_window_fullscreen(display_.window, settings_.fullscreen);
          save_settings(run_.save_args);
        } else if (e.key == "F9" && !e.repeat) {
          run_.aspect_override = false;
          settings_.widescreen = !settings_.widescreen;
          apply_video_settings(display_.video, display_.pixel_w, display_.pixel_h);
          save_settings(run_.save_args);
        } else if (e.key == "F10" && !e.repeat) {
          dump_request_ = true;
        } else if (e.key == "F12" && !e.repeat) {
          // Two flags, because a dump may claim the next picture: shot_request_ gets a picture
          // drawn, while f12_request_ remembers that F12 is still owed one of its own.
          shot_request_ = true;
          f12_request_ = true;
        } else {
          controls_.handle_event(e);
          if (menus) menu_key(e, mode);
        }
        break;
      case sdl::EventType::TextInput:
        if (menus) menu_in_.text(e.text);
        break;
      case sdl::EventType::MouseMotion:
        if (menus) menu_in_.pointer_moved(e.x, e.y, density);
        break;
      case sdl::EventType::MouseButtonDown:
        if (menus) menu_in_.mouse_down(e.button, e.x, e.y, density);
        break;
      case sdl::EventType::KeyUp:
      case sdl::EventType::JoystickAdded:
        controls_.handle_event(e);
        break;
      case sdl::EventType::JoystickRemoved:
        force_.device_removed(uint32_t(e.id));
        controls_.handle_event(e);
        break;
      case sdl::EventType::PixelSizeChanged:
        // Stored before the calls below, since refresh_ui_atlas reads the size from display_.
        display_.pixel_w = e.width;
        display_.pixel_h = e.height;
        renderer_.request_size(e.width, e.height);
        apply_video_settings(display_.video, e.width, e.height);
        refresh_ui_atlas(display_);
        break;
      case sdl::EventType::FullscreenChanged:
        settings_.fullscreen = e.fullscreen;  // not saved
        break;
      case sdl::EventType::GamepadButtonDown:
        controls_.handle_event(e);
        if (menus) {
          menu_in_.pad_button(e.button_name, mode, menu_.menu ? menu_.menu->screen : ui::Menu::Screen::Title);
        } else if (e.button_name == "start" &&
                   controls_.start_down(now, hand_.race_running.load(), hand_.course_select_shown.load())) {
          open_pause_menu();
        }
        break;
      case sdl::EventType::GamepadButtonUp:
        if (e.button_name == "start") {
          controls_.start_up(now, mode == 1);
          menu_in_.pad_start = false;
        }
        break;
      case sdl::EventType::DropFile:
        if (menus && menu_.roms) drop_file(*menu_.roms, *menu_.menu, shared_.window_mode.load(), e.text);
        break;
      default:
        controls_.handle_event(e);  // the joystick's own events, for M3_LOG_PAD
        break;
    }
  }
}

void PictureLoop::read_controls(float dt) {
  // The lock covers both directions of the exchange: the cabinet inputs written for the game and
  // the drive state read back for force feedback.
  std::lock_guard<std::mutex> lock(hand_.input_mutex);
  controls_.special_starts = hand_.race_running.load();
  controls_.read_devices();
  controls_.update_cabinet(hand_.cabinet, dt);
  force_.update(controls_.force_device(), controls_.gamepads(), hand_.drive_copy, shared_.window_mode.load() == 1);
}

// The game picture's labels at the top right: the frame rate when show_fps is set. Null when
// there is nothing to draw over the game.
const ui::Overlay::DrawList* PictureLoop::overlay_labels(double now) {
  ++rate_count_;
  const uint64_t ticks = sdl::performance_counter(), frequency = sdl::performance_frequency();
  if (rate_ticks_ == 0) rate_ticks_ = ticks;
  // The rate is renewed once more than half a second has passed: 31 pictures in 0.51 s give about
  // 60.8. Counting goes on while the label is off, so a current figure is there when it is
  // switched on.
  if (ticks - rate_ticks_ > frequency / 2) {
    rate_ = float(double(rate_count_) * double(frequency) / double(ticks - rate_ticks_));
    rate_count_ = 0;
    rate_ticks_ = ticks;
  }
  const bool message = dump_message_.shown(now);
  if (!settings_.show_fps && !message) return nullptr;
  ui::Overlay& overlay = display_.overlay;
  overlay.begin_frame(float(now));
  float y = 20 * overlay.scale;
  // The returned y is where the next label goes, so a dump message sits below the rate, or takes
  // its place when the rate is off.
  if (settings_.show_fps) y = ui::draw_overlay_label(overlay, y, ui::fps_label_text(rate_));
  if (message) ui::draw_overlay_label(overlay, y, dump_message_.text);
  return &overlay.draw_list;
}

bool PictureLoop::draw_game(int mode, double now, float dt) {
  // True when a newer record was taken; hand_.picture.display is then the index of the record to
  // draw, and it stays so until the next take.
  bool fresh = hand_.picture.take();
  bool smooth = settings_.smooth && !opt_.unthrottled && !plat::env_set("M3_NO_SMOOTH");
  PictureRecord& r = hand_.records[hand_.picture.display];
  int width = renderer_.layer_width();
  if (!fresh) {
    // The course screen answers and animates while the game stands still at its select.
    bool draw = shot_request_ || mode == 3 ||
                (smooth && retained_[1].scene && r.scene == retained_[2].scene && width == last_layer_width_);
    // An old record is drawn again only for a shot, for the course screen, or for smoothing with
    // two scenes kept and an unchanged layer width. Otherwise the pass rests for 1 ms (the delay
    // is in nanoseconds) instead of spinning.
    if (!draw) {
      sdl::delay_precise(1000000);
      return false;
    }
  } else {
    if (r.frame < last_frame_seen_)
      for (auto& k : retained_) k = Retained{};
    // The list moves on only for a different scene, so a record that repeats one does not fill two
    // places with it. With A, B, C kept, a new D leaves B, C, D.
    if (r.scene != retained_[2].scene) {
      retained_[0] = retained_[1];
      retained_[1] = retained_[2];
      retained_[2] = Retained{r.scene, r.time};
    }
    last_frame_seen_ = r.frame;
  }
  ++figures_.pictures_drawn;
  figures_.seconds_shown += dt;
  double t_tiles = elapsed();
  const int card = mode == 3 && menu_.menu && pictures_ ? course_card(*menu_.menu, pictures_->course_pictures) : -1;
  // Smoothing draws more pictures than there are records, so the layers are painted again only
  // when the record, width or card changed or a shot is wanted; otherwise the renderer goes on
  // with those it has.
  if (fresh || shot_request_ || width != last_layer_width_ || card != last_course_card_) draw_tiles(r, width, card);

  const m3::Scene* draw_scene = choose_scene(r, fresh, smooth, now);
  const ui::Overlay::DrawList* draw_list = overlay_labels(now);
  if (mode == 3 && menu_.menu) {
    draw_menu(mode, now);
    draw_list = &display_.overlay.draw_list;
  }
  double t_render = elapsed();
  // This share also holds the choice and blending of scenes, the labels and the course menu, not
  // just the tiles.
  figures_.tile_seconds += t_render - t_tiles;
  {
    // Held from reading the change counter until render returns, so the number remembered belongs
    // to the sheets that were handed over.
    std::lock_guard<std::mutex> lock(hand_.texture_mutex);
    give_pack_sheets(r);
    uint64_t changes = hand_.sheet_changes.load();
    renderer_.render(draw_scene ? draw_scene : &m3::empty_scene(), hand_.sheet_copies[0].data(),
                     hand_.sheet_copies[1].data(), int64_t(changes) != last_sheet_counter_, draw_list);
    last_sheet_counter_ = int64_t(changes);
  }
  take_shot(r);
  take_timed_ui_pictures(now);
  renderer_.present();
  figures_.renderer_seconds += elapsed() - t_render;
  return true;
}

void PictureLoop::draw_tiles(const PictureRecord& r, int width, int card) {
  back_picture_.assign(size_t(width) * m3::kTileLines, 0);
  front_picture_.assign(size_t(width) * m3::kTileLines, 0);
  // Cleared here and filled only by the front layer's drawing below; the renderer gets it along
  // with both pictures.
  std::memset(line_record_, 0, sizeof line_record_);
  m3::TileLayerView view = r.tiles.view();
  view.hidden = r.hidden_layers;
  view.box_layer = r.box[0];
  view.box_x0 = r.box[1];
  view.box_y0 = r.box[2];
  view.box_x1 = r.box[3];
  view.box_y1 = r.box[4];
  m3::draw_tile_layers(view, 0, back_picture_.data(), width, nullptr);
  // The order matters, as these write into the same picture: back layer first, then the pack's
  // sky, then the course card over both.
  if (r.scene && r.scene->pack) r.scene->pack->copy_sky(r.scene->sky_column, back_picture_.data(), width);
  if (card >= 0) draw_course_card(pictures_->course_pictures[size_t(card)], back_picture_.data(), width);
  m3::draw_tile_layers(view, 1, front_picture_.data(), width, line_record_);
  renderer_.set_layers(back_picture_.data(), front_picture_.data(), width, line_record_,
                       bowling_overlay_picture(r, width, overlay_picture_));
  // Remembered for draw_game, which compares them to decide whether the layers must be painted
  // again.
  last_layer_width_ = width;
  last_course_card_ = card;
}

// The scenery pack's sheets for the renderer: the scene's pack, else the dome once it is
// loaded, else the last ones stay. Given again only when the pack changes.
void PictureLoop::give_pack_sheets(const PictureRecord& r) {
  m3::DomePack* pack = r.scene ? r.scene->pack : nullptr;
  if (!pack && dome_ready().load()) pack = &static_dome();
  if (!pack || pack == sheets_pack_) return;
  // The renderer gets bare pointers into the pack, so the pack must outlive their use.
  // sheets_pack_ref_ keeps it alive, and the old hold is let go only after the pointers have been
  // replaced.
  renderer_.scenery_sheet0 = pack->real3d.sheets[0].data();
  renderer_.scenery_sheet1 = pack->real3d.sheets[1].data();
  renderer_.scenery_sheets_changed = 1;
  sheets_pack_ = pack;
  sheets_pack_ref_ = r.scene && r.scene->pack == pack ? r.scene->pack_ref : nullptr;
}

// The scene to draw: with motion smoothing one arcade frame behind, so that a picture can fall
// between two finished frames; otherwise the record's own.
const m3::Scene* PictureLoop::choose_scene(const PictureRecord& r, bool fresh, bool smooth, double now) {
  const m3::Scene* draw_scene = r.scene.get();
  // Blending needs two kept scenes and a record that is the newest of them; otherwise the record's
  // own scene is drawn.
  if (smooth && retained_[1].scene && retained_[2].scene && r.scene == retained_[2].scene) {
    double target = now - 0.017384;
    const Retained *a, *b;
    int pair = 1;
    // The pair is the one whose times enclose the target. With scenes at 10.0000, 10.0174 and
    // 10.0348 and now at 10.0400, the target is 10.0226: the middle scene is already past, so the
    // newer pair is used with t about 0.30.
    if (!retained_[0].scene || retained_[1].time <= target) {
      a = &retained_[1];
      b = &retained_[2];
    } else {
      a = &retained_[0];
      b = &retained_[1];
      pair = 0;
    }
    double span = b->time - a->time;
    // Two scenes with the same time would divide by zero; t = 1 draws the newer one.
    double t = span > 0 ? (target - a->time) / span : 1;
    if (plat::env_set("M3_PRINT_SMOOTH_T"))
      std::fprintf(stderr, "frame %llu fresh %d pair %d span %.4f t %.3f\n", (unsigned long long)r.frame, fresh, pair,
                   span, t);
    // Outside the pair the nearer end is drawn unblended. A gap of 0.052152 s, three times the
    // delay above, or longer is not bridged either: the newer scene is shown at once.
    if (t <= 0) draw_scene = a->scene.get();
    else if (t >= 0.999 || span >= 0.052152) draw_scene = b->scene.get();
    else if (m3::smooth_scene(*a->scene, *b->scene, float(t), scratch_)) {
      // scratch_ belongs to the loop and is overwritten by the next blend, so this pointer is good
      // for the current picture only.
      draw_scene = &scratch_;
      ++figures_.smoothed;
    } else {
      draw_scene = b->scene.get();
    }
  }
  return draw_scene;
}

// A picture asked for with F12, or the next frame listed in --shot-at once it is reached.
void PictureLoop::take_shot(const PictureRecord& r) {
  // Finds the first listed frame after the last one shot, and a record past it still counts. With
  // 100 and 200 listed and 100 done, record 205 serves 200 and is saved as f000205.png.
  auto it = opt_.shot_frames.upper_bound(last_shot_frame_);
  const bool listed = it != opt_.shot_frames.end() && *it <= r.frame;
  if (shot_request_ || listed) {
    // A dump's picture goes first; an F12 or listed frame waiting with it gets the next picture.
    const bool for_dump = dump_shot_;
    // A dump's picture leaves this alone, so a listed frame that fell on the same picture stays
    // due for the next one.
    if (!for_dump) last_shot_frame_ = r.frame;
    if (renderer_.read_back(pixels_)) {
      char name[32];
      std::snprintf(name, sizeof name, "f%06llu.png", (unsigned long long)r.frame);
      int w = renderer_.settings().width, h = renderer_.settings().height;
      // Written only when the pixels read back fill the size in the settings exactly, since the
      // writer takes w and h on trust.
      if (pixels_.size() == size_t(w) * size_t(h)) {
        if (dump_shot_) dump_shots_.write("picture.png", pixels_.data(), w, h);
        else shots_.write(name, pixels_.data(), w, h);
      }
    }
    if (for_dump) {
      dump_message_.picture_taken(elapsed());
      dump_shot_ = false;
      shot_request_ = f12_request_ || listed;  // drawn again even while the game holds
    } else {
      shot_request_ = f12_request_ = false;
      hand_.shot_frame_taken.store(last_shot_frame_);
    }
  }
}

// M3_UI_SHOTS: the drawn picture, named by its time, once a listed time has come.
void PictureLoop::take_timed_ui_pictures(double now) {
  if (!ui_shots_due(ui_shots_, now, ui_state_)) return;
  if (!renderer_.read_back(pixels_)) return;
  int w = renderer_.settings().width, h = renderer_.settings().height;
  if (pixels_.size() == size_t(w) * size_t(h)) shots_.write(ui_shot_name(now), pixels_.data(), w, h);
}

void PictureLoop::draw_held(int mode) {
  const double now = elapsed();
  const ui::Overlay::DrawList* draw_list = nullptr;
  if (menu_.menu) {
    draw_menu(mode, now);
    draw_list = &display_.overlay.draw_list;
  }
  {
    std::lock_guard<std::mutex> lock(hand_.texture_mutex);
    const PictureRecord& r = hand_.records[hand_.picture.display];
    uint64_t changes = hand_.sheet_changes.load();
    // Only mode 2 shows the game behind the menu; other modes, or a record without a scene, get an
    // empty scene.
    if (mode == 2 && r.scene) {
      // The paused picture stays: its last tile layers again, then its scene.
      if (!back_picture_.empty())
        renderer_.set_layers(back_picture_.data(), front_picture_.data(), int(back_picture_.size() / m3::kTileLines),
                             nullptr, nullptr);
      // The record's own scene is drawn, never a blended one, so the paused picture does not move.
      renderer_.render(r.scene.get(), hand_.sheet_copies[0].data(), hand_.sheet_copies[1].data(),
                       int64_t(changes) != last_sheet_counter_, draw_list);
    } else {
      renderer_.render_frame(nullptr, &m3::empty_scene(), draw_list);
    }
    // Only mode 2 passes the sheets on. In other modes the old count is kept, so a change made
    // meanwhile is still noticed at the next game picture.
    if (mode == 2) last_sheet_counter_ = int64_t(changes);
  }
  take_timed_ui_pictures(now);
  renderer_.present();
}

void PictureLoop::give_own_layers_back() {
  if (!back_picture_.empty()) {
    // The buffer holds width times kTileLines pixels, so the division gives back the width it was
    // painted with, even if the renderer's layer width has changed since.
    renderer_.set_layers(back_picture_.data(), front_picture_.data(), int(back_picture_.size() / m3::kTileLines),
                         line_record_, nullptr);
  } else {
    // No game picture has been painted yet, so cleared layers replace those of the offscreen
    // render.
    const int width = renderer_.layer_width();
    const std::vector<uint32_t> clear(size_t(width) * m3::kTileLines, 0);
    renderer_.set_layers(clear.data(), clear.data(), width, nullptr, nullptr);
  }
  // A value the counter does not take, so the next comparison fails and the sheets are handed over
  // as changed.
  last_sheet_counter_ = -1;
}

// M3_PICTURE_MS: at most one picture in that many milliseconds.
void PictureLoop::pace() {
  if (picture_ms_ > 0) {
    // With a limit of 20 ms and 5 ms gone, the wait is 15 ms, passed as 15,000,000 ns. The next
    // interval is measured from after the wait, so lost time is not made up.
    double since = (elapsed() - pacing_point_) * 1000.0;
    if (since < picture_ms_) sdl::delay_precise(uint64_t((picture_ms_ - since) * 1e6));
    pacing_point_ = elapsed();
  }
}

// F10 or the two-stick gesture: a state dump, its picture taken with the next one drawn.
void PictureLoop::make_dump(double now) {
  // Cleared first, so one request makes one attempt even if no folder comes of it.
  dump_request_ = false;
  DumpInfo info;
  info.game_id = diag_.game_id;
  info.window_title = diag_.window_title;
  info.window_mode = shared_.window_mode.load();
  info.seconds_since_start = now;
  info.board_frame = shared_.stats.frame.load();
  info.frames_run = shared_.stats.frames_run.load();
  info.pictures_drawn = figures_.pictures_drawn;
  info.gpu = renderer_.gpu_name();
  sdl::window_size(display_.window, info.window_w, info.window_h);
  info.pixel_w = display_.pixel_w;
  info.pixel_h = display_.pixel_h;
  info.drawn_w = display_.video_w;
  info.drawn_h = display_.video_h;
  info.msaa = settings_.msaa;
  info.bloom = settings_.bloom;
  info.widescreen = settings_.widescreen;
  info.fullscreen = settings_.fullscreen;
  info.smooth = settings_.smooth;
  info.unthrottled = opt_.unthrottled;
  info.board_seconds = double(shared_.stats.board_us.load()) * 1e-6;
  info.scene_seconds = double(shared_.stats.scene_us.load()) * 1e-6;
  info.tile_seconds = figures_.tile_seconds;
  info.renderer_seconds = figures_.renderer_seconds;
  info.seconds_dropped = shared_.seconds_dropped.load();
  info.frames_late = shared_.frames_run_late.load();
  DumpMade m = dump_state(diag_.save_folder, diag_.history, diag_.slow_log, diag_.game_dump, info);
  if (m.folder.empty()) return;
  // From here take_shot sends the next picture to the dump's folder; shot_request_ makes sure one
  // is drawn even if no new record arrives.
  dump_shots_ = ShotFolder(m.folder);
  dump_shot_ = true;
  shot_request_ = true;
  sdl::set_window_title(display_.window, m.title);
  dump_message_.show(m);
}

void PictureLoop::finish_dump() {
  // take_shot clears this flag once it has dealt with the dump's picture, so a flag still set
  // means that no picture came.
  if (!dump_shot_) return;
  dump_shot_ = false;
  ui::StateDump::note_missing(dump_shots_.path(), "picture.png (the program ended before the next game picture)");
}

void PictureLoop::release_scenes() {
  // Drops only the loop's share of each scene; one that a record still holds lives on.
  for (auto& k : retained_) k = Retained{};
}

void PictureLoop::close_devices() {
  // Force feedback works on a device obtained from controls_, so it is closed before the controls
  // are.
  force_.close();
  controls_.close_all();
}

// The menus' display and sound settings result, the sets an import run in the menus made, the
// Scud courses dialog's result and the game switched.
#include "app/picture/menu_results.h"

#include "roms/job.h"

namespace sdl = plat::sdl;

void display_and_sound_changed(Display& display, RunSettings& run, plat::sdl::AudioStream* stream,
                               const std::function<void(const ui::Settings&)>& volumes_changed, FrontPictures* pictures,
                               CourseSelectShared* courses) {
  const ui::Settings& s = run.settings;
  const ui::Settings& file = run.file_settings;
  // A setting that differs from the file's value was changed in this run, so the override gives
  // way to it. The comparison comes before the save at the end.
  if (s.fullscreen != file.fullscreen) run.display_override = false;
  if (s.widescreen != file.widescreen) run.aspect_override = false;
  // The window is asked for its real state first, so an unrelated change such as the volume does
  // not set fullscreen again.
  if (display.window && sdl::window_fullscreen(display.window) != s.fullscreen)
    sdl::set_window_fullscreen(display.window, s.fullscreen);
  apply_video_settings(display.video, display.pixel_w, display.pixel_h);
  refresh_ui_atlas(display);
  // The volume is a percentage: 80 gives a gain of 0.8.
  if (stream) sdl::set_audio_stream_gain(stream, float(s.volume) / 100.0f);
  if (volumes_changed) volumes_changed(s);
  // The combined entry chosen while Daytona runs comes here, not as a game switch.
  if (pictures && courses) scud_settings_changed(*pictures, *courses, s, forced_scud_course());
  save_settings(run.save_args);
}

void games_made_in_menus(ui::Menu& menu, RomImportState& roms, const ui::Settings& settings, FrontPictures* pictures,
                         CourseSelectShared* courses, double now, const MadeSteps& steps) {
  // A negative value means no course is forced, and only then can the combined mode come on here.
  const int forced = forced_scud_course();
  menu.games = made_games(roms.data_root);
  const bool combined = forced < 0 && m3::roms::set_ready(roms.data_root, "scudplus");
  // Stored before the switch is asked below, so the flag is already in place when the new game
  // starts.
  if (courses) courses->scud_courses_on.exchange(combined);
  if (steps.save) steps.save();
  if (steps.switch_game && menu.game != steps.current_game) steps.switch_game();
  if (pictures) on_scud_made(*pictures, forced, combined, pictures->scud_steps);
  choose_game(roms.data_root, settings, forced, roms.preparer);
  preparer_status_line(roms, now);
  // Only from the ROMs screen, so a player who has moved to another screen while the import ran is
  // not pulled away.
  if (!menu.preparing.all_made && menu.nav.screen == ui::Menu::Screen::Roms) menu.open_preparing(false);
}

namespace {

// The combined mode follows the setting, which these results may have changed.
bool combined_mode_again(const ui::Settings& settings, const std::string& data_root, CourseSelectShared* courses) {
  // The mode is worked out and returned even when courses is null, so a caller can act on it
  // without the shared flag.
  const bool on = combined_mode_on(data_root, settings, forced_scud_course());
  if (courses) courses->scud_courses_on.exchange(on);
  return on;
}

}  // namespace

void scud_courses_chosen(ui::Menu& menu, const ui::Settings& settings, const std::string& data_root,
                         RomImportState* roms, FrontPictures* pictures, CourseSelectShared* courses, double now,
                         const MadeSteps& steps) {
  if (steps.save) steps.save();
  // The result is not used here: on_scud_made below goes by the setting itself, not by the mode
  // worked out.
  combined_mode_again(settings, data_root, courses);
  if (steps.switch_game && menu.game != steps.current_game) steps.switch_game();
  if (pictures && settings.scud_courses)
    on_scud_made(*pictures, forced_scud_course(), settings.scud_courses, pictures->scud_steps);
  if (roms) preparer_status_line(*roms, now);
  // Opens over whichever screen is showing, unlike the same step after an import, which asks for
  // the ROMs screen.
  if (!menu.preparing.all_made) menu.open_preparing(false);
}

void game_switched_in_menus(const ui::Settings& settings, const std::string& data_root, FrontPictures* pictures,
                            CourseSelectShared* courses, const MadeSteps& steps) {
  if (steps.save) steps.save();
  const bool on = combined_mode_again(settings, data_root, courses);
  // Goes by the mode just worked out rather than the setting, and runs before the switch is asked.
  if (pictures && on) on_scud_made(*pictures, forced_scud_course(), true, pictures->scud_steps);
  // Asked without comparing against current_game, since a changed game is what led here.
  if (steps.switch_game) steps.switch_game();
}

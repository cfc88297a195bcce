// The program's main function: start-up, the scene and game threads, the picture loop on
// this thread, shutdown.
#include "app/app.h"

#include <thread>
#include <utility>

#include "board/model3.h"

#include "app/shared/dome.h"
#include "app/game/game_thread.h"
#include "app/game/scene_thread.h"
#include "app/picture/picture_loop.h"
#include "app/program.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "app/shared/window_title.h"

int app_main(int argc, char** argv) {
  Program p;
  int status = 0;
  if (!start_up(argc, argv, p, status)) {
    if (p.preparer) p.preparer->stop_and_wait();  // no headless board outlives the run
    return status;
  }

  // The threads start only once every record they use exists; shutdown joins them before any
  // goes away.
  p.dome_loader = start_dome_loader(p.data_root);
  start_front_pictures(p);
  std::thread scene_thread = start_scene_thread(p.scenes, p.scene_inline, p.clock);
  GameThread game(*p.board, p.board_save, p.opt, p.audio, p.hand, p.shared, p.scenes, p.scene_inline, p.clock,
                  p.slow_log, p.game_dump, *p.menu_music, p.music);
  game.attach_combined(p.courses, p.scenery_packs.get(), &p.front, p.data_root);
  game.set_switch(SwitchPlace{*p.board, p.data_root, p.save_folder, p.board_save, p.front, p.shared, p.switching,
                              p.courses, p.scene_inline ? nullptr : &p.scenes, nullptr, &p.lobby.link,
                              p.board->set_name});
  std::thread game_thread = game.start();

  PictureLoop loop(p.display, p.settings, p.shots, p.opt, p.audio.stream, p.hand, p.shared, p.clock,
                   Diagnostics{p.save_folder, p.slow_log, p.history, p.game_dump, p.board->set_name,
                               game_window_title(p.board->set_name)});
  loop.set_menu(
      MenuSide{&p.menu, p.rom_import.get(), &p.front, p.data_root, p.board->set_name, &p.lobby, &p.switching});
  loop.set_front_pictures(&p.pictures, &p.courses);
  loop.set_course_packs(course_packs_view(p.scenery_packs.get()));
  loop.set_ui_script(std::move(p.ui_script), std::move(p.ui_shots));
  // The game thread applies the volumes and plays the menu tunes from these values.
  loop.volumes_changed = [&p](const ui::Settings& s) {
    p.music.take(s);
    p.courses.beginner.store(s.beginner);
  };
  loop.run();

  return shut_down(p, game, game_thread, scene_thread, loop);
}

// The picture loop's side of the front end's pictures.
#include "app/picture/picture_loop.h"

#include <mutex>
#include <string>

#include "app/picture/click.h"
#include "prep/finished_logo.h"

void PictureLoop::front_pictures_pass(int mode) {
  if (!pictures_ || mode == kWindowGame) return;
  follow_window_with_title(*pictures_, display_, [this] { give_own_layers_back(); });
}

// The set the front end shows: the current set, else the board's.
std::string PictureLoop::set_on_screen() {
  if (pictures_) {
    std::lock_guard<std::mutex> lock(pictures_->asset_mutex);
    if (!pictures_->current_set.empty()) return pictures_->current_set;
  }
  return menu_.game;
}

void PictureLoop::front_pictures(double now) {
  RomImportState* roms = menu_.roms;
  if (!roms || !roms->preparer) return;
  ui::Preparer& preparer = *roms->preparer;
  PreparerResultSteps steps;
  steps.finished_logo = [&] { return ui::handle_finished_logo(preparer, renderer_, menu_.data_root); };
  steps.give_layers_back = [this] { give_own_layers_back(); };
  steps.click = [this] { ui::play_click(float(settings_.volume) / 100.0f); };
  if (pictures_) {
    take_preparer_results(preparer, *pictures_, display_, courses_, set_on_screen(), steps);
  } else {
    // Nothing to show them in: the jobs are finished all the same.
    preparer.pictures_made.store(false);
    preparer.next_message();
    if (!steps.finished_logo().empty()) give_own_layers_back();
  }
  preparer_status_line(*roms, now);
  shared_.hold_board.store(menu_.menu && menu_.menu->nav.screen == ui::Menu::Screen::Preparing);
}

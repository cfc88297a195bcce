// The picture loop's side of the front end's pictures.
#include "app/picture_loop.h"

void PictureLoop::front_pictures_pass(int mode) {
  if (!pictures_ || mode == 1) return;
  update_title_picture(*pictures_, display_);
  if (!pictures_->rerendered) return;
  pictures_->rerendered = false;
  give_own_layers_back();  // the title render left its own layers and sheets in the renderer
}

// A set's title assets were written (or its logo): loaded again when that set is on screen.
void PictureLoop::reload_title_assets_of(const std::string& set) {
  std::string current = menu_.game;
  if (pictures_) {
    std::lock_guard<std::mutex> lock(pictures_->asset_mutex);
    if (!pictures_->current_set.empty()) current = pictures_->current_set;
  }
  if (set != current) return;
  if (pictures_) {
    reload_ui_assets(*pictures_, display_);
  } else {
    refresh_ui_atlas(display_);
  }
}

void PictureLoop::load_course_pictures() {
  if (pictures_ && courses_) load_scud_course_pictures(*pictures_, display_, *courses_);
}

void PictureLoop::ask_scud_made() {
  if (pictures_) on_scud_made(*pictures_, forced_scud_course(), pictures_->scud_steps);
}

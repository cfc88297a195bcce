// The picture loop's side of the front end's pictures.
#include "app/picture_loop.h"

void PictureLoop::front_pictures_pass(int mode) {
  if (!pictures_ || mode == 1) return;
  update_title_picture(*pictures_, display_);
  if (!pictures_->rerendered) return;
  pictures_->rerendered = false;
  give_own_layers_again();
}

// The title render left its own layers and sheets in the renderer.
void PictureLoop::give_own_layers_again() {
  last_sheet_counter_ = -1;
  if (!back_picture_.empty())
    renderer_.set_layers(back_picture_.data(), front_picture_.data(), int(back_picture_.size() / m3::kTileLines),
                         line_record_, nullptr);
}

void PictureLoop::load_course_pictures() {
  if (pictures_ && courses_) load_scud_course_pictures(*pictures_, display_, *courses_);
}

void PictureLoop::ask_scud_made() {
  if (pictures_) on_scud_made(*pictures_, forced_scud_course(), pictures_->scud_steps);
}

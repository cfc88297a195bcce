// A plain list in place of the menus' drawing until it lands: the backdrop, the current
// screen's items with their values or statuses, the cursor's row marked, and the item areas
// recorded for the pointer.
#include "ui/menu.h"

namespace ui {

void Menu::draw(Overlay& overlay, float t, bool game_behind) {
  (void)t;
  if (!game_behind) overlay.backdrop(1);
  const float q = overlay.scale > 0 ? overlay.scale : 1;
  const Overlay::Colour text{244 / 255.0f, 241 / 255.0f, 234 / 255.0f, 1};
  const Overlay::Colour dim{244 / 255.0f, 241 / 255.0f, 234 / 255.0f, 0.6f};
  const Overlay::Colour bar{1, 1, 1, 0.12f};
  const float x = 120 * q, width = float(overlay.window_width) - 240 * q;
  const float step = overlay.line_height(3) + 14 * q;
  float y = 100 * q;
  item_areas.clear();
  const std::vector<Item> list = items(screen);
  for (size_t i = 0; i < list.size(); ++i) {
    const Item& it = list[i];
    if (int32_t(i) == cursor) overlay.rounded_rect(x - 16 * q, y - 6 * q, width + 32 * q, step, bar, 8 * q);
    overlay.text(it.kind == ItemKind::Heading ? 5 : 3, x, y, it.label, it.kind == ItemKind::Info ? dim : text, 0, 0);
    std::string right = it.kind == ItemKind::Progress ? it.hint : value_label(it);
    if (editing && int32_t(i) == cursor) right += "_";
    if (!right.empty()) overlay.text(4, x + width, y, right, dim, 2, 0);
    item_areas.push_back(item_area(x - 16 * q, y - 6 * q, width + 32 * q, step, int32_t(i)));
    y += step;
  }
  if (!status_line.empty()) overlay.text(4, x, float(overlay.window_height) - 60 * q, status_line, dim, 0, 0);
}

}  // namespace ui

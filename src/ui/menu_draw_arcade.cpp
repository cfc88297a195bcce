// The arcade look: the game's bitmap font in whole-number cells, a chequered band, black panels
// ruled in amber, the root menu on the left and the sub-screen (or a preview) on the right.
#include "ui/menu.h"
#include "ui/menu_draw_util.h"

namespace ui {

using namespace draw;
using Screen = Menu::Screen;
using Kind = Menu::ItemKind;
using Id = Menu::ItemId;

namespace {

constexpr const char kLeft[] = "\xE2\x97\x80";   // U+25C0
constexpr const char kRight[] = "\xE2\x96\xB6";  // U+25B6

// Has no case for Pause, which would fall to the default and read CREDITS; draw_arcade_band puts
// in "PAUSE" itself before it gets here. A new screen needs its own case for the same reason.
const char* arcade_title(Screen s) {
  switch (s) {
    case Screen::Main: return "MAIN MENU";
    case Screen::Settings: return "SETTINGS";
    case Screen::Controls: return "CONTROLS";
    case Screen::GameOptions: return "GAME OPTIONS";
    case Screen::LinkPlay: return "LINK PLAY";
    case Screen::LinkedRace: return "LINKED RACE";
    case Screen::Roms: return "ROMS";
    case Screen::Preparing: return "PREPARING";
    default: return "CREDITS";
  }
}

}  // namespace

void Overlay::arcade_panel(float x, float y, float w, float h, float alpha) {
  note_panel(x, y, w, h);
  rounded_rect(x, y, w, h, {0, 0, 0, arcade_panel_alpha * alpha}, 0);
  const float t = std::max(2.0f, std::round(4 * scale));
  rounded_rect(x, y, w, t, at(kAmber, alpha), 0);
  rounded_rect(x, y + h - t, w, t, at(kAmber, alpha), 0);
}

// Where the arcade look puts its parts: the chequered band, the root list's panel on the left and
// the sub-screen's on the right, and the hint lines under them.
struct Menu::ArcadeLayout {
  float Q, W, H, wide;
  // standalone: no root list belongs beside this screen. sub: the screen shown is not the root
  // itself, or is standalone. one_panel: a single panel spans both columns, for standalone screens
  // and the credits.
  bool standalone, sub, one_panel;
  Screen root;
  float c, band;  // chequer cell, the band's top
  // Scales 2 and 3 of the bitmap font, with the cell width (8 times the scale) and height (16
  // times the scale) of each.
  float s2, s3, c2, c3, h2, h3;
  float lp, hy, lt, lh;  // hint line pitch, the bottom line's top, the panels' top and height
  float lx, lw, rx, rw;  // the left and right panels
};

// Works everything out afresh from the frame's size and the navigation state and changes nothing,
// so the parts of draw_arcade share one set of numbers. The vertical measures depend on each
// other: the band is placed from the top, the hint line from the bottom, and the panels take what
// is left.
Menu::ArcadeLayout Menu::arcade_layout(const Overlay& o) const {
  const Frame f(o);
  ArcadeLayout L;
  L.Q = f.Q, L.W = f.W, L.H = f.H, L.wide = f.wide;
  const float Q = f.Q, W = f.W, H = f.H;
  // draw_arcade_list repeats this test to decide whether to squeeze its rows, so the two have to
  // change together.
  L.standalone = nav.screen == Screen::Preparing || (nav.screen == Screen::Roms && nav.first_run);
  L.root = nav.screen;
  // Below Main or Pause, the first entry of the stack is the screen the player started from, and
  // its list stays on the left. With an empty stack the screen counts as its own root.
  if (!L.standalone && nav.screen != Screen::Main && nav.screen != Screen::Pause && !nav.stack.empty())
    L.root = nav.stack.front();
  L.sub = L.root != nav.screen || L.standalone;

  // The cell may not reach 0: draw_arcade_band steps across the width by it, and a zero step would
  // never get to the end.
  float c = rnd(24 * Q);
  if (c <= 2) c = 2;
  L.c = c;
  L.band = rnd(148 * Q);

  const float s2 = float(o.arcade_scale(2)), s3 = float(o.arcade_scale(3));
  const float c2 = 8 * s2, c3 = 8 * s3, h2 = 16 * s2, h3 = 16 * s3;
  L.s2 = s2, L.s3 = s3, L.c2 = c2, L.c3 = c3, L.h2 = h2, L.h3 = h3;
  L.lp = rnd(1.3f * h2);
  L.hy = rnd(H - L.lp - 18 * Q);
  // Two chequer rows plus a gap below the band's top. With Q at 1 the cell is 24 and the band
  // starts at 148, so the panels start at 148 + 48 + 74 = 270.
  L.lt = rnd(L.band + 2 * c + 74 * Q);
  // Keeps two hint lines and 24 units free between the panels and the bottom line.
  // draw_arcade_footer starts its hint 20 units under the panels, so two lines just fit.
  L.lh = rnd(L.hy - 2 * L.lp - 24 * Q - L.lt);
  // The font grows in whole steps while Q is continuous, so the left panel is held to at least 16
  // large cells; the right panel then gives up the width, as its right edge is fixed 160 units
  // inside the centred frame.
  L.lx = (W - f.wide) / 2 + 160 * Q, L.lw = std::max(520 * Q, 16 * c3);
  L.rx = L.lx + L.lw + 60 * Q, L.rw = (W - f.wide) / 2 + f.wide - 160 * Q - L.rx;
  L.one_panel = nav.screen == Screen::Credits || L.standalone;
  return L;
}

// Draws from back to front and rebuilds the pointer targets on the way. The targets are cleared
// before the root list is drawn, and the root list comes before the right panel, because on the
// root screen both add to the same item areas.
void Menu::draw_arcade(Overlay& o, float alpha, bool with_logo) {
  const ArcadeLayout L = arcade_layout(o);
  draw_arcade_band(o, L, alpha, with_logo);

  const std::vector<Item> root_list = items(L.root);
  if (!L.one_panel) o.arcade_panel(L.lx, L.lt, L.lw, L.lh, alpha);

  // On a sub-screen the root list fills the tab areas, and the item areas are replaced later by
  // the right panel. On the root screen the item areas are emptied here, and the box widths are
  // zeroed so that a box from an earlier frame does not linger when no row records one.
  if (L.sub) {
    targets.tab_areas.clear();
  } else {
    targets.item_areas.clear();
    targets.value_box_width = 0;
    targets.game_box_width = 0;
  }

  if (!L.one_panel) draw_arcade_root_list(o, L, root_list, alpha);

  if (L.one_panel) o.arcade_panel(L.lx, L.lt, L.rx + L.rw - L.lx, L.lh, alpha);
  else o.arcade_panel(L.rx, L.lt, L.rw, L.lh, alpha);

  const std::vector<Item> list = items(nav.screen);
  // Points into list, which therefore has to outlive both calls below. It is null when the cursor
  // is outside the list, as with an empty one, and both callees test for that.
  const Item* current = nav.cursor >= 0 && size_t(nav.cursor) < list.size() ? &list[size_t(nav.cursor)] : nullptr;
  const std::string hint = draw_arcade_right(o, L, list, current, alpha);
  draw_arcade_footer(o, L, hint, current, alpha);
}

void Menu::draw_arcade_band(Overlay& o, const ArcadeLayout& L, float alpha, bool with_logo) {
  const float Q = L.Q, W = L.W, c = L.c, band = L.band;
  const Screen root = L.root;
  // Adding row and column before testing for even shifts the second row by one cell, which makes
  // the chequer. The last column may run past the right edge so that no gap is left.
  for (int r = 0; r < 2; ++r)
    for (int i = 0; float(i) * c < W; ++i)
      o.rounded_rect(float(i) * c, band + float(r) * c, c, c,
                     (i + r) % 2 == 0 ? Colour{0.92f, 0.92f, 0.92f, alpha} : Colour{0.06f, 0.06f, 0.07f, alpha}, 0);
  o.rounded_rect(0, band + 2 * c, W, std::max(2.0f, rnd(5 * Q)), at(accent_warm, alpha), 0);

  // Every screen reached from the pause menu keeps the title PAUSE, since the root is tested and
  // not the current screen.
  const std::string title = root == Screen::Pause ? "PAUSE" : arcade_title(nav.screen);
  const float tw = o.arcade_text_width(5, title), s5 = float(o.arcade_scale(5));
  // The band is two cells high, so its middle is at band + c; half of the 16-unit glyph height at
  // scale 5 is taken off to centre the title there.
  const float ty = rnd(band + c - 8 * s5);
  o.rounded_rect(W / 2 - tw / 2 - 24 * Q, ty - 6 * Q, tw + 48 * Q, 16 * s5 + 12 * Q, at(kBlack, 0.85f * alpha), 0);
  o.arcade_text(5, W / 2, ty, title, at(kWhite, alpha), 1);
  if (root == Screen::Pause && link.linked_race_running)
    o.arcade_text(2, W / 2, band + 2 * c + 16 * Q, "THE LINKED RACE GOES ON", at(kAmber, alpha), 1);
  if (with_logo && o.logo.present) draw_logo(o, (W - L.wide) / 2 + L.wide - 60 * Q - 420 * Q, 20 * Q, 420 * Q, alpha);
}

// The root list on the left: its items' areas on the root screen, the tabs' on a sub-screen.
void Menu::draw_arcade_root_list(Overlay& o, const ArcadeLayout& L, const std::vector<Item>& root_list, float alpha) {
  const float Q = L.Q, h3 = L.h3, c3 = L.c3, lx = L.lx, lw = L.lw, lt = L.lt, lh = L.lh;
  const bool sub = L.sub;
  // Counts an empty list as one row so that the division below is defined.
  const float n = float(std::max<size_t>(1, root_list.size()));
  // Shares the panel's height among the rows, but holds the pitch between 1.05 and 1.5 text
  // heights. With Q at 1, a height of 600 and h3 at 48, ten rows get 56.8, rounded to 57, while
  // six would get 94.7 and are held to 72.
  const float rp = rnd(std::min(std::max((lh - 2 * rnd(16 * Q)) / n, 1.05f * h3), 1.5f * h3));
  int32_t marked = nav.cursor;
  // On a sub-screen the cursor counts rows of the other list, so the row to mark is found by the
  // id of the item that opens this screen.
  if (sub) {
    const Id opener = opener_id(nav.screen);
    for (size_t i = 0; i < root_list.size(); ++i)
      if (root_list[i].id == opener) {
        marked = int32_t(i);
        break;
      }
  }
  const std::vector<Screen> tabs = sub ? tab_screens() : std::vector<Screen>{};
  const float start = lt + rnd((lh - float(root_list.size()) * rp) / 2);
  for (size_t i = 0; i < root_list.size(); ++i) {
    const float top = start + float(i) * rp;
    const float y = rnd(top + (rp - h3) / 2);
    Colour label = at(kAmber, sub ? 0.6f * alpha : alpha);
    if (int32_t(i) == marked) {
      o.rounded_rect(lx + 8 * Q, top + 2 * Q, lw - 16 * Q, rp - 4 * Q, at(accent_dark, (sub ? 0.55f : 0.92f) * alpha),
                     0);
      o.arcade_text(3, lx + c3, y, kRight, at(kWhite, alpha), 0);
      label = sub ? at(kAmber, alpha) : at(kWhite, alpha);
    }
    o.arcade_text(3, lx + 3 * c3, y, to_upper(root_list[i].label), label, 0);
    if (!sub) {
      targets.item_areas.push_back(item_area(lx, top, lw, rp, int32_t(i)));
    } else {
      // The area carries the index into tab_screens(), not the row number, as the two lists need
      // not line up. A root item that opens none of the tabs gets no area.
      for (size_t k = 0; k < tabs.size(); ++k)
        if (opener_id(tabs[k]) == root_list[i].id) {
          targets.tab_areas.emplace_back(lx, top, lw, rp, int32_t(k));
          break;
        }
    }
  }
}

// The right panel (the whole width on a standalone screen): the current screen's list, the credits,
// or on the root screen a preview of what the cursor opens. Hands back the hint shown under it.
std::string Menu::draw_arcade_right(Overlay& o, const ArcadeLayout& L, const std::vector<Item>& list,
                                    const Item* current, float alpha) {
  const float Q = L.Q, W = L.W, H = L.H, c2 = L.c2, c3 = L.c3, h2 = L.h2, h3 = L.h3;
  const float lx = L.lx, lt = L.lt, lh = L.lh, rx = L.rx, rw = L.rw;
  std::string hint;
  // The order of the cases matters: standalone screens and the credits also count as sub-screens
  // or single panels, so they are taken before the plain sub-screen case.
  if (L.standalone) {
    draw_arcade_list(o, list, nav.cursor, lx, lt, rx + rw - lx, lh, alpha, true);
    if (current) hint = current->hint;
  } else if (nav.screen == Screen::Credits) {
    // The whole window is one target with index 0, replacing whatever areas were there, so a
    // pointer anywhere hits it.
    targets.item_areas = {item_area(0, 0, W, H, 0)};
    draw_credits_arcade(o, lx, lt, rx + rw - lx, lh, alpha);
  } else if (L.sub) {
    draw_arcade_list(o, list, nav.cursor, rx, lt, rw, lh, alpha, true);
    if (current) hint = current->hint;
  } else if (current) {
    const Id id = current->id;
    if (id == Id::OpenSettings || id == Id::OpenGameOptions || id == Id::OpenControls) {
      const Screen shown = id == Id::OpenSettings      ? Screen::Settings
                           : id == Id::OpenGameOptions ? Screen::GameOptions
                                                       : Screen::Controls;
      const std::vector<Item> preview = items(shown);
      // The preview is drawn with cursor -1, which matches no row, and as not interactive, so it
      // leaves alone the scroll position and the root list's item areas just recorded.
      draw_arcade_list(o, preview, -1, rx, lt, rw, lh, 0.75f * alpha, false);
    } else if (id == Id::OpenCredits) {
      draw_credits_arcade(o, rx, lt, rw, lh, 0.75f * alpha);
    } else {
      o.arcade_text(3, rx + 2 * c3, lt + 40 * Q, to_upper(current->label), at(kWhite, alpha), 0);
      float py = lt + 40 * Q + 24 * Q + h3;
      if (current->kind == Kind::Choice) {
        const std::string v = to_upper(value_label(*current));
        const float m = float(code_points(v));
        // Laid out in large cells: arrow, space, value, space, arrow. For a value of 6 characters
        // the right arrow is 9 cells after the left one and the whole takes 10, which is the m + 4
        // used for the box below.
        o.arcade_text(3, rx + 2 * c3, py, kLeft, at(kWhite, alpha), 0);
        o.arcade_text(3, rx + 4 * c3, py, v, at(kAmber, alpha), 0);
        o.arcade_text(3, rx + (m + 5) * c3, py, kRight, at(kWhite, alpha), 0);
        if (id == Id::GameChoice) {
          targets.game_box_x = rx + 2 * c3;
          targets.game_box_width = (m + 4) * c3;
          // A second area for the same item, over its value in the right panel. It carries the
          // cursor's index, so it leads to the same row as the one on the left.
          targets.item_areas.push_back(item_area(rx + 2 * c3, py, (m + 4) * c3, h3, nav.cursor));
        }
        py += 24 * Q + h3;
      }
      // The wrap width is counted in small cells and leaves two large cells free on each side.
      for (const std::string& line : wrap_text(current->hint, int32_t((rw - 4 * c3) / c2))) {
        o.arcade_text(2, rx + 2 * c3, py, line, at(kAmber, alpha), 0);
        py += 1.3f * h2;
      }
    }
  }
  return hint;
}

// Under the panels: the hint or the status line, and the bottom line of keys.
void Menu::draw_arcade_footer(Overlay& o, const ArcadeLayout& L, const std::string& hint, const Item* current,
                              float alpha) {
  const float Q = L.Q, W = L.W, H = L.H, c2 = L.c2, lp = L.lp, hy = L.hy;
  const float lx = L.lx, rx = L.rx, rw = L.rw;
  const float y0 = L.lt + L.lh;
  const int32_t line_chars = int32_t((rx + rw - lx) / c2);
  // Over the pause menu the strip below the panels is darkened behind the text; the gradient ends
  // at the same 0.45 as the flat part, so there is no visible edge between them.
  if (L.root == Screen::Pause) {
    o.vertical_gradient(0, y0 - 40 * Q, W, 40 * Q, at(kBlack, 0), at(kBlack, 0.45f * alpha), 0);
    o.rounded_rect(0, y0, W, H - y0, at(kBlack, 0.45f * alpha), 0);
  }
  if (L.sub) {
    const std::vector<std::string> lines = wrap_text(hint, line_chars);
    // Lines after the second are dropped, because arcade_layout leaves room for two only.
    for (size_t i = 0; i < lines.size() && i < 2; ++i)
      o.arcade_text(2, lx, y0 + 20 * Q + float(i) * lp, lines[i], at(kLightGrey, alpha), 0);
  } else if (nav.screen == Screen::Main && !status_line.empty()) {
    o.arcade_text(2, lx, y0 + 20 * Q, utf8_prefix(status_line, line_chars), at(kLightGrey, alpha), 0);
  }

  std::string bottom;
  // While a binding is being captured the usual keys give way to those for cancelling and
  // unbinding, and the rest of the line is left out.
  if (edit.capture_index >= 0) {
    bottom = motion.pad_mode ? "START CANCEL   DEL UNBIND" : "ESC CANCEL   DEL UNBIND";
  } else {
    bottom = "\xE2\x86\x91\xE2\x86\x93 MOVE   ";
    if (current && value_kind(current->kind)) bottom += std::string(kLeft) + kRight + " CHANGE   ";
    if (current && current->id == Id::GameChoice)
      bottom += motion.pad_mode ? "A PLAY   B BACK" : "ENTER PLAY   ESC BACK";
    else bottom += motion.pad_mode ? "A SELECT   B BACK" : "ENTER SELECT   ESC BACK";
    if (!tab_screens().empty()) bottom += motion.pad_mode ? "   L1/R1 PAGE" : "   Q/E PAGE";
  }
  o.arcade_text(2, lx, hy, bottom, at(kGrey, alpha), 0);
}

// An arcade list's measures and columns, the same for each of its rows.
struct Menu::ArcadeRows {
  // Both this struct and ArcadeValue are filled by position, so a field added or moved here must
  // be matched where the value is built.
  float Q, s2, c2, c3, h2, h3, rp, lp;
  float x, width, alpha;
  float lx, rl, vx, kx, px;  // label, right edge, value, key and pad columns
  float top, bottom;         // the clip
  int32_t cursor;
  bool interactive, blink;
};

// Where a row's value goes and how it is drawn.
struct Menu::ArcadeValue {
  float O, ty, y2, rt, rb;  // value column, text tops at scales 3 and 2, the row's top and bottom
  std::string v;
  int value_scale;
  Colour row;
  bool on, live;
};

// Measures all rows first, then settles the scroll offset, then draws the rows that show. An
// interactive list owns the shared scroll state and the item areas; a preview touches neither and
// is drawn from its top.
void Menu::draw_arcade_list(Overlay& o, const std::vector<Item>& list, int32_t list_cursor, float x, float y,
                            float width, float height, float alpha, bool interactive) {
  const float Q = o.scale, dt = motion.frame_dt;
  const float s2 = float(o.arcade_scale(2)), s3 = float(o.arcade_scale(3));
  const float c2 = 8 * s2, c3 = 8 * s3, h2 = 16 * s2, h3 = 16 * s3;
  float rp = rnd(1.4f * h3), hh = rnd(1.7f * h2);
  const float lp = rnd(1.3f * h2), pad = rnd(16 * Q);
  const int32_t wrap = std::max(8, int32_t((width - 5 * c3) / c2));
  bool controls = false;
  for (const Item& it : list) controls = controls || it.kind == Kind::Binding;

  // Wrapped once up front, since a row's height depends on its line count and the drawing needs
  // the same lines. Indexed like list, with empty entries for rows that are not information.
  std::vector<std::vector<std::string>> info_lines(list.size());
  for (size_t j = 0; j < list.size(); ++j)
    if (list[j].kind == Kind::Info) info_lines[j] = wrap_text_cut(list[j].label, wrap);
  // Reads rp and hh by reference, so after they are squeezed below, this and content() give the
  // new heights without being rebuilt.
  auto row_height = [&](size_t j) {
    const Item& it = list[j];
    if (it.kind == Kind::Heading) return it.label.empty() ? 0.5f * hh : hh;
    if (it.kind == Kind::Info) return std::max(float(info_lines[j].size()) * lp + rnd(12 * Q), rnd(0.8f * rp));
    return rp;
  };
  auto content = [&] {
    float d = 2 * pad;
    for (size_t j = 0; j < list.size(); ++j) d += row_height(j);
    return d;
  };
  float D = content();
  const float hdr = controls ? rnd(1.5f * h2) : 0;
  const float V = height - hdr;

  const bool standalone = nav.screen == Screen::Preparing || (nav.screen == Screen::Roms && nav.first_run);
  // A standalone screen squeezes its rows before it resorts to scrolling. A heading gives up half
  // as much as an item: 60 too many over 4 items and 2 headings makes d = 60 / 5 = 12, so items
  // lose 12 and headings 6. The lower limits keep the text readable, and what still does not fit
  // scrolls. Information rows are not counted, as their height follows their text.
  if (interactive && standalone && D > V) {
    int32_t u = 0, e = 0;
    for (const Item& it : list) {
      if (it.kind == Kind::Heading) ++e;
      else if (it.kind != Kind::Info) ++u;
    }
    const float d = (D - V) / (float(std::max(1, u)) + 0.5f * float(e));
    rp = std::max(rnd(rp - d), rnd(0.95f * h3));
    hh = std::max(rnd(hh - 0.5f * d), rnd(1.2f * h2));
    D = content();
  }

  float offset = 0;
  if (interactive) {
    // ct becomes the top of the cursor's row within the content and rc its height.
    float ct = pad, rc = rp;
    for (size_t j = 0; j < list.size(); ++j) {
      if (int32_t(j) == list_cursor) {
        rc = row_height(j);
        break;
      }
      ct += row_height(j);
    }
    float target = 0;
    // Moves the target only as far as needed to keep one and a half rows visible around the
    // cursor, then clamps it to the content. With V 400, D 600 and rp 40, a row at 500 asks for
    // 540 - 400 + 60 = 200, which is also the furthest the list can go. A list that fits goes back
    // to 0.
    if (D > V) {
      const float m = 1.5f * rp;
      target = motion.scroll_target;
      if (ct - target < m) target = ct - m;
      if (ct + rc - target > V - m) target = ct + rc - V + m;
      target = std::clamp(target, 0.0f, D - V);
    }
    motion.scroll_target = target;
    // The drawn offset eases towards the target over several frames by the frame time. The target
    // is stored separately so that the next frame judges the margins from where the list is
    // heading.
    motion.scroll = approach(motion.scroll, target, 18, dt);
    targets.item_areas.clear();
    offset = rnd(motion.scroll);
  }

  const float lx = x + 3 * c3, rl = x + width - 2 * c3, vx = rl - 14 * c3;
  const float kx = x + 0.48f * width, px = x + 0.74f * width;
  if (controls) {
    o.arcade_text(2, kx, y + pad, "KEYBOARD", at(kAmber, alpha), 0);
    o.arcade_text(2, px, y + pad, "PAD OR WHEEL", at(kAmber, alpha), 0);
  }

  // Rows are cut off below the column headings and inside the panel's rules. Clipping is a state
  // of the shared draw list, so it must be switched off after the rows or it would cut whatever is
  // drawn next.
  const float top = y + hdr + pad / 2, bottom = y + height - pad / 2;
  Overlay::DrawList& dl = o.draw_list;
  dl.clip_on = true;
  dl.clip_top = top;
  dl.clip_bottom = bottom;
  // Shown for the first 0.6 of each second.
  const bool blink = std::fmod(nav.menu_time, 1.0f) < 0.6f;

  const ArcadeRows R{Q,  s2, c2, c3, h2, h3,  rp,     lp,          x,           width, alpha,
                     lx, rl, vx, kx, px, top, bottom, list_cursor, interactive, blink};
  float r = y + pad + hdr - offset;
  for (size_t j = 0; j < list.size(); ++j) {
    const float rh = row_height(j), rt = r, rb = r + rh;
    r = rb;
    // Rows wholly outside the clip are skipped, and so they get no pointer area either; r has
    // already been moved on, which keeps the later rows in place.
    if (!(rb > top && rt < bottom)) continue;
    draw_arcade_row(o, R, list[j], j, info_lines[j], rt, rh);
  }
  dl.clip_on = false;

  // The thumb is to the view as the view is to the content. With V 400 and D 600 it spans about
  // 267, less 20 units of margin, and travels the other 133 as the offset goes from 0 to D - V.
  // The test also keeps that division away from zero.
  if (D > V + 1)
    o.rounded_rect(x + width - 10 * Q, y + 10 * Q + offset / (D - V) * (V - V * V / D), std::max(4 * Q, 2.0f),
                   V * V / D - 20 * Q, at(kAmber, 0.5f * alpha), 0);
}

// One row of an arcade list: an information row, a heading, or an item with its label, its value
// and, on an interactive list, its pointer area.
void Menu::draw_arcade_row(Overlay& o, const ArcadeRows& R, const Item& it, size_t j,
                           const std::vector<std::string>& info, float rt, float rh) {
  const float Q = R.Q, s2 = R.s2, c2 = R.c2, c3 = R.c3, h2 = R.h2, h3 = R.h3, rp = R.rp, lp = R.lp;
  const float x = R.x, width = R.width, alpha = R.alpha;
  const float lx = R.lx, rl = R.rl, vx = R.vx, kx = R.kx, top = R.top, bottom = R.bottom;
  const int32_t list_cursor = R.cursor;
  const bool interactive = R.interactive;
  const float rb = rt + rh;
  if (it.kind == Kind::Info) {
    const std::vector<std::string>& lines = info;
    // The first line on the link screen stands out in amber; the other information rows are grey.
    const Colour col = nav.screen == Screen::LinkPlay && interactive && j == 0 ? at(kAmber, alpha) : at(kGrey, alpha);
    float ly = rt + rnd((rh - float(lines.size()) * lp) / 2);
    for (const std::string& line : lines) {
      o.arcade_text(2, lx - c3, ly, line, col, 0);
      ly += lp;
    }
    return;
  }
  if (it.kind == Kind::Heading) {
    // An empty heading is only a gap, half a heading high.
    if (it.label.empty()) return;
    const std::string label = to_upper(it.label);
    // The heading sits at the bottom of its row, close to the items it introduces, and the rule
    // runs from one small cell after its text to the right edge.
    const float ty = rb - h2 - 4 * Q;
    const float w = o.arcade_text(2, lx - c3, ty, label, at(kAmber, alpha), 0);
    const float rx0 = lx - c3 + w + c2;
    o.rounded_rect(rx0, rnd(ty + 8 * s2), rl - rx0, s2, at(kAmber, 0.45f * alpha), 0);
    return;
  }
  const float ty = rnd(rt + (rp - h3) / 2), y2 = rnd(rt + (rp - h2) / 2);
  const bool on = int32_t(j) == list_cursor;
  Colour row = at(kAmber, alpha);
  if (on) {
    o.rounded_rect(x + 8 * Q, rt + 2 * Q, width - 16 * Q, rp - 4 * Q,
                   at(accent_dark, (interactive ? 0.92f : 0.5f) * alpha), 0);
    o.arcade_text(3, lx - 2 * c3, ty, kRight, at(kWhite, alpha), 0);
    row = interactive ? at(kWhite, alpha) : at(kAmber, alpha);
  }
  // Only a live row records value targets and shows the text cursor; a highlighted row in a list
  // that is not interactive does neither.
  const bool live = on && interactive;

  std::string v;
  float O = rl;
  int value_scale = 3;  // a progress row's state too wide at scale 3 is drawn at scale 2
  switch (it.kind) {
    case Kind::Toggle:
    case Kind::Choice:
      v = it.kind == Kind::Toggle ? (toggle_value(it.id) ? "ON" : "OFF") : to_upper(value_label(it));
      // Short values all start at the common column vx, 14 cells from the right edge. The arrows
      // and spaces take 4, so a value of more than 10 characters starts further left instead: one
      // of 15 needs 19 cells.
      O = std::min(rl - float(code_points(v) + 4) * c3, vx);
      break;
    case Kind::Slider: O = vx; break;
    case Kind::TextField: O = rl - 19 * c3; break;
    case Kind::Progress: {
      v = to_upper(it.hint);
      float vw = std::max(o.arcade_text_width(3, v), float(code_points(v)) * c3);
      // The label is promised 12 large cells. If the state would reach into them it is measured
      // again at scale 2, and if it is still too wide its start is held at that limit.
      if (rl - vw < lx + 12 * c3) {
        value_scale = 2;
        vw = std::max(o.arcade_text_width(2, v), float(code_points(v)) * c2);
      }
      O = std::max(rl - vw, lx + 12 * c3);
      break;
    }
    case Kind::Binding: O = kx; break;  // the label stops at the key column
    default: break;
  }

  const std::string label = to_upper(it.label);
  // The label has to end before the value column. It is tried at scale 3, by character count or by
  // measured width, and otherwise drawn at scale 2 and cut one cell short of the column.
  if (float(code_points(label)) < (O - lx) / c3 || o.arcade_text_width(3, label) <= O - lx - c3)
    o.arcade_text(3, lx, ty, label, row, 0);
  else o.arcade_text(2, lx, y2, utf8_prefix(label, int32_t(std::floor((O - lx) / c2)) - 1), row, 0);

  draw_arcade_value(o, R, it, ArcadeValue{O, ty, y2, rt, rb, v, value_scale, row, on, live});

  if (interactive && hit_kind(it.kind)) {
    // The area is trimmed to the clip, so a row half scrolled out of sight cannot be hit where it
    // is not drawn.
    const float a0 = std::max(rt, top), a1 = std::min(rb, bottom);
    if (a1 - a0 > 0) targets.item_areas.push_back(item_area(x, a0, width, a1 - a0, int32_t(j)));
  }
}

// An item's value at its column: arrows round a toggle or choice, a bar, the bindings, a text field
// or a progress state; the live row records where the pointer changes it.
void Menu::draw_arcade_value(Overlay& o, const ArcadeRows& R, const Item& it, const ArcadeValue& V) {
  const float Q = R.Q, s2 = R.s2, c2 = R.c2, c3 = R.c3, rp = R.rp, x = R.x, width = R.width, alpha = R.alpha;
  const float kx = R.kx, px = R.px;
  const bool blink = R.blink;
  const float O = V.O, ty = V.ty, y2 = V.y2, rt = V.rt, rb = V.rb;
  const std::string& v = V.v;
  const int value_scale = V.value_scale;
  const Colour row = V.row;
  const bool on = V.on, live = V.live;
  const ui::Settings& cs = cfg();
  const Colour arrows = on ? at(kWhite, alpha) : at(kGrey, alpha);
  switch (it.kind) {
    case Kind::Toggle: {
      const bool value = toggle_value(it.id);
      // ON is given the width of OFF, so the right arrow and the value box stay put when the
      // toggle changes.
      const float m = float(std::max(3, code_points(v)));
      o.arcade_text(3, O, ty, kLeft, arrows, 0);
      o.arcade_text(3, O + 2 * c3, ty, v, value ? row : at(kGrey, alpha), 0);
      o.arcade_text(3, O + (m + 3) * c3, ty, kRight, arrows, 0);
      if (live) {
        targets.value_box_x = O;
        targets.value_box_width = (m + 4) * c3;
      }
      break;
    }
    case Kind::Choice: {
      const float m = float(code_points(v));
      o.arcade_text(3, O, ty, kLeft, arrows, 0);
      o.arcade_text(3, O + 2 * c3, ty, v, row, 0);
      o.arcade_text(3, O + (m + 3) * c3, ty, kRight, arrows, 0);
      if (live) {
        targets.value_box_x = O;
        targets.value_box_width = (m + 4) * c3;
      }
      break;
    }
    case Kind::Slider: {
      // Any slider other than music or effects shows the overall volume, so a new slider needs a
      // case here.
      const int32_t p = it.id == Id::MusicVolume     ? cs.music_volume
                        : it.id == Id::EffectsVolume ? cs.sfx_volume
                                                     : cs.volume;
      // Rounds to the nearest of ten bars: 74 lights 7, 75 lights 8, and anything under 5 lights
      // none.
      const int32_t b = (p + 5) / 10;
      o.arcade_text(3, O, ty, "[", at(kGrey, alpha), 0);
      for (int32_t i = 1; i <= 10; ++i)
        o.arcade_text(3, O + float(i) * c3, ty, "=", i <= b ? row : at(kDarkGrey, alpha), 0);
      o.arcade_text(3, O + 11 * c3, ty, "]", at(kGrey, alpha), 0);
      o.arcade_text(3, O + 12.5f * c3, ty, std::to_string(p), row, 0);
      if (live) {
        // Covers the ten bars without the brackets, so a position along it corresponds to the
        // value directly.
        targets.slider_x = O + c3;
        targets.slider_width = 10 * c3;
      }
      break;
    }
    case Kind::Binding: {
      // The row being captured shows only the blinking prompt, across both columns, in place of
      // its bindings.
      if (edit.capture_index >= 0 && edit.capture_index == it.extra) {
        if (blink) o.arcade_text(2, kx, y2, "PRESS A KEY OR BUTTON", at(kWhite, alpha), 0);
        break;
      }
      // An index outside the control table gives no binding, and both columns then show a dash.
      const Binding* b = it.extra >= 0 && it.extra < kControlCount ? &cs.bindings[it.extra] : nullptr;
      const std::string key = b ? b->key : "", pad_name = b ? b->pad : "";
      // Cut to one small cell less than the column, so a long key name does not run into the pad
      // column.
      if (!key.empty())
        o.arcade_text(2, kx, y2, utf8_prefix(to_upper(key_label(key)), int32_t((px - kx) / c2) - 1), row, 0);
      else o.arcade_text(2, kx, y2, "-", at(kGrey, alpha), 0);
      if (!pad_name.empty())
        o.arcade_text(2, px, y2, utf8_prefix(to_upper(binding_text(pad_name)), int32_t((x + width - px) / c2) - 1), row,
                      0);
      else o.arcade_text(2, px, y2, "-", at(kGrey, alpha), 0);
      break;
    }
    case Kind::TextField: {
      const bool edited = edit.editing && live;
      o.rounded_rect(O - 0.5f * c3, rt + 6 * Q, 19 * c3, rp - 12 * Q, at(kBlack, 0.6f * alpha), 0);
      o.rounded_rect(O - 0.5f * c3, rb - 6 * Q - s2, 19 * c3, s2, edited ? at(kWhite, alpha) : at(kGrey, alpha), 0);
      std::string text = value_label(it);
      // The field holds 17 characters plus the blinking cursor. Longer text keeps its end, where
      // typing goes on: three dots and the last 14 bytes.
      if (code_points(text) > 17) text = "..." + text.substr(text.size() - std::min<size_t>(14, text.size()));
      if (edited && blink) text += "_";
      if (text.empty() && !edited) o.arcade_text(2, O, y2, "TYPE IT HERE", at(kGrey, alpha), 0);
      else o.arcade_text(3, O, ty, text, row, 0);
      break;
    }
    case Kind::Progress:
      // The text top has to go with the scale chosen in draw_arcade_row, or the smaller text would
      // sit off the row's centre.
      o.arcade_text(value_scale, O, value_scale == 3 ? ty : y2, v, it.extra != 0 ? at(kAmber, alpha) : at(kGrey, alpha),
                    0);
      break;
    default: break;
  }
}

}  // namespace ui

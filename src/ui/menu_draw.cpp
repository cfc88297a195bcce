// One picture of the menus: the choice of look, the title screens and their hand-over to the
// main menu, the main and pause lists, the sub-screens' frame (title, tabs, hint bar), the
// credits page and the fades.
#include <cstdio>

#include "ui/menu.h"
#include "ui/menu_draw_util.h"
#include "version.h"

namespace ui {

using namespace draw;
using Screen = Menu::Screen;
using Kind = Menu::ItemKind;
using Id = Menu::ItemId;

Overlay::Colour accent = rgb(255, 0, 0), accent_dark = rgb(150, 12, 12), accent_warm = rgb(224, 16, 16);
float arcade_panel_alpha = 0.72f;

namespace {

// One row per menu_colours value, with accent, accent_dark and accent_warm as 0xRRGGBB: 0x960C0C
// unpacks to 150, 12, 12. The last row must match the starting values of the three globals above.
constexpr uint32_t kAccents[3][3] = {
    {0xFFFF00, 0x8A6A00, 0xF0C000},  // yellow
    {0x00A5FF, 0x0C3C96, 0x1070F0},  // blue
    {0xFF0000, 0x960C0C, 0xE01010},  // red
};

Colour word(uint32_t w) { return rgb(int(w >> 16 & 0xFF), int(w >> 8 & 0xFF), int(w & 0xFF)); }

void set_accents(int32_t menu_colours) {
  // A value out of range takes the nearest row, so 7 gives red and -1 yellow.
  const uint32_t* e = kAccents[std::clamp(menu_colours, 0, 2)];
  accent = word(e[0]);
  accent_dark = word(e[1]);
  accent_warm = word(e[2]);
}

const char* sub_title(Screen s) {
  switch (s) {
    case Screen::Settings: return "Settings";
    case Screen::Controls: return "Controls";
    case Screen::GameOptions: return "Game options";
    case Screen::LinkPlay: return "Link play";
    case Screen::LinkedRace: return "Linked race";
    case Screen::Roms: return "ROMs";
    case Screen::Preparing: return "Preparing your games";
    default: return "Credits";
  }
}

const char* tab_name(Screen s) {
  switch (s) {
    case Screen::LinkPlay: return "LINK PLAY";
    case Screen::Settings: return "SETTINGS";
    case Screen::GameOptions: return "GAME OPTIONS";
    case Screen::Controls: return "CONTROLS";
    case Screen::Roms: return "ROMS";
    default: return "CREDITS";
  }
}

// Draws two rows of squares, the second starting with the dark colour. The last square may
// overhang the right edge. c must be above 0, or the inner loop would not end.
void chequer(Overlay& o, float top, float c, float width, const Colour& light, const Colour& dark) {
  for (int r = 0; r < 2; ++r)
    for (int i = 0; float(i) * c < width; ++i)
      o.rounded_rect(float(i) * c, top + float(r) * c, c, c, (i + r) % 2 == 0 ? light : dark, 0);
}

}  // namespace

const std::vector<CreditRow>& credit_rows() {
  // Built on the first call and kept, so the returned reference stays valid and draw_credits can
  // walk the rows twice by the same index.
  static const std::vector<CreditRow> rows = {
      {5, "THE GAME"},
      {3, "Daytona USA 2: Power Edition  \xC2\xA9 SEGA 1994, 1998.  Scud Race Plus  \xC2\xA9 SEGA 1996, 1997"},
      {4, "The program, the music and the logo you see come from your own ROMs, translated on your machine."},
      {5, "THIS PORT"},
      {3, "Ostrel: our own PowerPC interpreter and recompiler, Model 3 board, Real3D,"},
      {3, "SCSP and DSB2 sound and front end, drawn with Vulkan, with SDL2 for the window, sound and controls."},
      {5, "WITH THANKS"},
      {4, "To the authors of the public Model 3 hardware documentation (BSD-3-Clause), our hardware reference."},
      {4, "libtcc (LGPL-2.1), the compiler of the recompiler  \xC2\xB7  our own 68000 and Z80 cores"},
      {4,
       "stb_truetype and stb_image (public domain)  \xC2\xB7  the Outfit typeface (SIL Open "
       "Font License 1.1)"},
      {4,
       "SDL2 (zlib licence)  \xC2\xB7  libzip (BSD-3-Clause)  \xC2\xB7  zlib (zlib licence)  \xC2\xB7  Vulkan "
       "headers by Khronos."},
  };
  return rows;
}

std::string tune_text(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "Tune %d", int(n));
  return buf;
}

std::string utf8_prefix(const std::string& text, int32_t n) {
  size_t pos = 0;
  for (int32_t i = 0; i < n && pos < text.size(); ++i) {
    const uint8_t lead = uint8_t(text[pos]);
    // The lead byte tells how many bytes the character takes: 0xC3 starts a two-byte one, so a
    // prefix of 1 from "\xC3\xA9" is both bytes. A sequence cut off at the end of the text can
    // push pos past it, hence the min below.
    pos += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0x80 ? 2 : 1;
  }
  return text.substr(0, std::min(pos, text.size()));
}

void Menu::draw(Overlay& o, float t, bool game_behind) {
  // Set before anything is drawn, because the drawing below reads the accent globals.
  set_accents(cfg().menu_colours);
  // Cleared here as well as in draw_tabs, since a screen without tabs would otherwise keep the
  // areas of the screen before it.
  targets.tab_areas.clear();
  const Frame f(o);
  const float a = ease_out(clamp01(nav.screen_time / 0.45f));
  // The slide-in offset: it shrinks as a grows and is 0 at a = 1, so content settles at its place
  // while it fades in.
  const float m = 28 * f.Q * (1 - a);
  const float k = game_behind ? 1.15f : 1;

  // Course select returns early, so neither the Scud dialog nor the closing and opening fades
  // below are drawn over it here.
  if (nav.screen == Screen::CourseSelect) {
    if (!game_behind) o.backdrop(1);
    draw_course_select(o);
    return;
  }

  // While open_timer runs, the arcade look is left to draw_title, which blends the title picture
  // into it.
  const bool arcade = nav.screen != Screen::Title && nav.open_timer < 0 && arcade_look(o);
  if (arcade) {
    if (game_behind) {
      o.draw_list.dim = 0.6f;
      o.rounded_rect(0, 0, f.W, f.H, at(kBlack, 0.5f), 0);
      // The panels are more opaque over a running game. The value is a global, so it is put back
      // after draw_arcade for the next picture.
      arcade_panel_alpha = 0.88f;
    } else {
      if (o.title.present) o.picture(o.title, 0, 0, f.W, f.H, kWhite);
      else o.backdrop(1);
      o.rounded_rect(0, 0, f.W, f.H, at(kBlack, 0.62f), 0);
    }
    draw_arcade(o, 1, true);
    arcade_panel_alpha = 0.72f;
  } else {
    if (game_behind) o.rounded_rect(0, 0, f.W, f.H, {0.01f, 0.02f, 0.05f, 0.55f}, 0);
    else o.backdrop(1);
    if (nav.screen == Screen::Title) {
      draw_title(o, t, 0);
    } else if (nav.open_timer >= 0) {
      // The hand-over takes 0.9 seconds and then holds at 1; a timer of 0.45 passes 0.5 to the
      // easing.
      draw_title(o, t, ease_in_out(std::min(nav.open_timer / 0.9f, 1.0f)));
    } else if (nav.screen == Screen::Main || nav.screen == Screen::Pause) {
      const bool pause = nav.screen == Screen::Pause;
      draw_shading(o, f.S, k);
      // Both logos end at the same right edge, W - S + 10 Q, whatever their width. Only the main
      // menu's logo bobs, by 4 Q up and down; the pause logo stands still.
      if (pause) draw_logo(o, f.W - f.S + 10 * f.Q - 480 * f.Q, 64 * f.Q, 480 * f.Q, 1);
      else draw_logo(o, f.W - f.S + 10 * f.Q - 640 * f.Q, 64 * f.Q + 4 * f.Q * std::sin(0.9f * t), 640 * f.Q, 1);
      if (pause)
        o.text(5, f.S - 10 * f.Q, 134 * f.Q,
               link.linked_race_running ? "PAUSED  \xC2\xB7  THE LINKED RACE GOES ON" : "PAUSED", at(accent, a), 0, 5);
      draw_main_list(o, f.S + m, 180 * f.Q, a);
      if (!pause && !status_line.empty())
        o.text(5, f.S - 10 * f.Q, f.H - 120 * f.Q, status_line, at(kText, 0.55f * a), 0, 2);
      draw_hint_bar(o, a);
    } else {
      draw_sub_screen(o, a, m, k);
    }
  }

  if (scud_dialog.dialog_open) draw_scud_dialog(o);
  // Closing fades to black over 0.7 seconds for a start and 0.35 for the rest, so a Start at 0.35
  // seconds is at x = 0.5. Past the end it stays black. Resume has no fade, as the game shows
  // again behind the menu.
  if (nav.close_timer >= 0 && nav.close_code != Code::Resume) {
    const bool long_close = nav.close_code == Code::Start || nav.close_code == Code::StartLinkedRace;
    const float x = nav.close_timer / (long_close ? 0.7f : 0.35f);
    o.rounded_rect(0, 0, f.W, f.H, at(kBlack, x > 1 ? 1 : ease_in_out(x)), 0);
  }
  // Opens from black during the first 0.8 seconds with a cubic fall: at 0.4 seconds r is 0.5 and
  // the black is down to 0.125. A negative menu_time holds full black.
  if (!arcade && !game_behind && nav.menu_time < 0.8f) {
    const float r = 1 - nav.menu_time / 0.8f;
    o.rounded_rect(0, 0, f.W, f.H, at(kBlack, nav.menu_time < 0 ? 1 : r * r * r), 0);
  }
}

// Draws the title at p = 0 and its change into the main menu as p goes to 1. The first branch
// serves when the title picture or the arcade font is there and ends in either look; otherwise a
// plain title built around the logo is drawn.
void Menu::draw_title(Overlay& o, float t, float p) {
  const Frame f(o);
  const float Q = f.Q;
  // The menu's own fade runs from 0.35 to 0.9 seconds of open_timer, so the list begins to appear
  // after the title has started to leave and both finish together.
  const float q = ease_out(clamp01((nav.open_timer - 0.35f) / 0.55f));
  const float shown = std::min(1.0f, nav.screen_time / 0.6f);
  const bool main = nav.screen == Screen::Main;
  if (o.title.present || has_arcade_font(o)) {
    const bool A = main && arcade_look(o);
    const float h = 1 - p, g = 0.7f * h;
    // In the arcade look the picture stays opaque, because draw keeps it as the background
    // afterwards. The black over it rises to the same 0.62 that draw uses, so the change of path
    // does not show. In the other look the picture fades out.
    if (o.title.present) o.picture(o.title, 0, 0, f.W, f.H, {1, 1, 1, A ? 1 : 1 - p});
    if (A) o.rounded_rect(0, 0, f.W, f.H, at(kBlack, 0.62f * p), 0);
    const float top = rnd(f.H - 210 * Q);
    float c = rnd(18 * Q);
    // At least 2, so that the squares stay visible in a tiny window and the loop in chequer moves
    // on.
    if (c <= 2) c = 2;
    o.vertical_gradient(0, top - 140 * Q, f.W, f.H - (top - 140 * Q), {0, 0, 0, 0}, {0, 0, 0, g}, 0);
    chequer(o, top, c, f.W, {0.92f, 0.92f, 0.92f, h}, {0.08f, 0.08f, 0.09f, h});
    // The logo starts centred at 620 Q wide. xm, ym and wm are where it ends: 420 Q wide near the
    // right of the centred arcade area, or the main screen's place at 640 Q.
    const float xt = (f.W - 620 * Q) / 2;
    float xm, ym, wm;
    if (A) {
      xm = (f.W - f.wide) / 2 + f.wide - 60 * Q - 420 * Q;
      ym = 20 * Q;
      wm = 420 * Q;
    } else {
      xm = f.W - f.S + 10 * Q - 640 * Q;
      ym = 64 * Q;
      wm = 640 * Q;
      draw_shading(o, f.S, p);
    }
    draw_logo(o, lerp(xt, xm, p), lerp(24 * Q, ym, p), lerp(620 * Q, wm, p), 1);
    // Blinks once a second, 0.6 seconds on and 0.4 off: t = 3.5 shows the text, t = 3.7 does not.
    if (std::fmod(t, 1.0f) < 0.6f)
      o.arcade_text(5, f.W / 2, top + 2 * c + 24 * Q, "PRESS START BUTTON", {1, 1, 1, h * shown}, 1);
    const std::string credit = std::string("OSTREL ") + OSTREL_VERSION + "  A NATIVE PORT  SEGA " +
                               (game == "scudplus" ? "1996,1997" : "1994,1998");
    o.arcade_text(2, f.W / 2, f.H - 16 * float(o.arcade_scale(2)) - 18 * Q, credit, {0.75f, 0.75f, 0.75f, h * shown},
                  1);
    if (A) {
      // Without its logo, because the moving one has already been drawn above.
      draw_arcade(o, q, false);
    } else if (main) {
      draw_main_list(o, f.S, 180 * Q, q);
      draw_hint_bar(o, q);
    }
    return;
  }

  const float w = p;
  // The height follows the picture's proportions; without a usable logo 0.45 of the width stands
  // in, so the texts placed below it still have a position.
  const float lh =
      o.logo.present && o.logo.width > 0 ? 780 * Q * float(o.logo.height) / float(o.logo.width) : 780 * Q * 0.45f;
  const float yt = 0.42f * f.H - lh / 2, xt = (f.W - 780 * Q) / 2;
  draw_shading(o, f.S, w);
  o.vertical_gradient(0, 0.55f * f.H, f.W, 0.45f * f.H, {0.02f, 0.03f, 0.07f, 0},
                      {0.02f, 0.03f, 0.07f, 0.45f * (1 - w)}, 0);
  // At p = 1 this gives the same place, size and bobbing as the logo in draw's main branch, so the
  // logo does not jump when the hand-over ends. Change the two together.
  draw_logo(o, lerp(xt, f.W - f.S + 10 * Q - 640 * Q, w), lerp(yt, 64 * Q, w) + 4 * Q * std::sin(0.9f * t),
            lerp(780 * Q, 640 * Q, w), 1);
  // Combines the fade-in over 1.2 seconds with the fade-out of the hand-over. The prompt also
  // pulses with t, between 0.1 and 1 times this value.
  const float e = (1 - w) * std::min(1.0f, nav.screen_time / 1.2f);
  o.text(4, f.W / 2, yt + lh + 70 * Q, "PRESS ANY BUTTON", at(kText, (0.55f + 0.45f * std::sin(2.4f * t)) * e), 1, 6);
  o.text(5, f.W / 2, f.H - 64 * Q,
         std::string("Ostrel ") + OSTREL_VERSION + "  \xC2\xB7  a native port of the 1998 arcade game",
         at(kText, 0.4f * e), 1, 0);
  if (main) {
    draw_main_list(o, f.S, 180 * Q, q);
    draw_hint_bar(o, q);
  }
}

void Menu::draw_sub_screen(Overlay& o, float a, float m, float k) {
  const Frame f(o);
  const float Q = f.Q;
  draw_shading(o, f.S, k);
  float ty = 70 * Q;
  // Tabs take the top strip, so the title moves down from 70 to 100 Q when the screen has any;
  // everything below is placed from ty.
  if (!tab_screens().empty()) {
    draw_tabs(o, f.S - 10 * Q, 40 * Q, 1);
    ty = 100 * Q;
  }
  o.text(0, f.S - 10 * Q + m, ty, sub_title(nav.screen), at(kText, a), 0, 0);
  const float y0 = ty + o.line_height(0) + 30 * Q, x0 = f.S - 30 * Q + m;
  switch (nav.screen) {
    case Screen::Settings:
    case Screen::GameOptions:
    case Screen::LinkPlay:
    case Screen::LinkedRace:
    case Screen::Roms:
    case Screen::Preparing: draw_item_panel(o, x0, y0, 860 * Q, a); break;
    case Screen::Controls: draw_item_panel(o, x0, y0 + 10 * Q, 1040 * Q, a); break;
    // The credits use the window's width less the margins, up to 1240 Q, where the other panels
    // have a fixed width.
    default: draw_credits(o, x0, y0, std::min(f.W - 2 * f.S + 60 * Q, 1240 * Q), a); break;
  }
  // The credits have no rows to point at, so the whole window becomes the area of item 0.
  // Assigning the list also drops the areas of the screen before.
  if (nav.screen == Screen::Credits) targets.item_areas = {item_area(0, 0, f.W, f.H, 0)};
  draw_hint_bar(o, a);
}

// Darkens the left side and the bottom so that text stays readable. The first two gradients meet
// at x = 520 Q + s with the same 0.55 k, which avoids a visible seam. draw passes k = 1.15 over a
// game, making the left edge 0.943 instead of 0.82.
void Menu::draw_shading(Overlay& o, float s, float k) {
  const Frame f(o);
  const float Q = f.Q;
  o.horizontal_gradient(0, 0, 520 * Q + s, f.H, at(kNavy, 0.82f * k), at(kNavy, 0.55f * k), 0);
  o.horizontal_gradient(520 * Q + s, 0, 640 * Q, f.H, at(kNavy, 0.55f * k), at(kNavy, 0), 0);
  o.vertical_gradient(0, f.H - 190 * Q, f.W, 190 * Q, at(kNavy, 0), at(kNavy, 0.55f * k), 0);
}

void Menu::draw_logo(Overlay& o, float x, float y, float width, float alpha) {
  const float Q = o.scale;
  if (o.logo.present && o.logo.width > 0) {
    const float h = width * float(o.logo.height) / float(o.logo.width);
    // A dark, faint copy set off to the lower right goes first and serves as the shadow; the logo
    // itself must be drawn after it.
    o.picture(o.logo, x + 3 * Q, y + 9 * Q, width, h, {0.02f, 0.04f, 0.1f, 0.35f * alpha});
    o.picture(o.logo, x, y, width, h, {1, 1, 1, alpha});
    return;
  }
  const bool scud = game == "scudplus";
  // Without a picture the name is written as text. Its size comes from the text styles, so width
  // only shifts the second line.
  o.text(0, x, y, scud ? "SCUD RACE" : "DAYTONA USA 2", at(kText, alpha), 0, 0);
  o.text(1, x + width / 140, y + o.line_height(0), scud ? "PLUS" : "POWER EDITION", at(accent, alpha), 0, 3);
}

// Draws the rows of the main or pause list and records their pointer areas in the same pass, so
// that what is tested matches what is seen. It also advances the cursor bar and the row glows by
// frame_dt, so it should run once per picture.
void Menu::draw_main_list(Overlay& o, float x, float y, float alpha) {
  const float Q = o.scale, dt = motion.frame_dt;
  targets.item_areas.clear();
  // A width of 0 means no game box; it is set again only when the cursor is on the GameChoice row.
  targets.game_box_width = 0;
  // A copy, because the reference from items lasts only until a list is rebuilt, and the loop
  // below calls item_area, which works on the current list.
  const std::vector<Item> list = items(nav.screen);
  const float target = y + 70 * Q * float(nav.cursor);
  // A negative cursor_y means the bar has no place yet: it goes straight to its row instead of
  // sliding in from the top.
  if (motion.cursor_y < 0) motion.cursor_y = target;
  motion.cursor_y = approach(motion.cursor_y, target, 22, dt);

  const float bx = x - 30 * Q, bw = 470 * Q, bh = 58 * Q, br = 29 * Q;
  o.horizontal_gradient(bx, motion.cursor_y, bw, bh, {0.05f, 0.08f, 0.16f, 0.55f * alpha},
                        {0.05f, 0.08f, 0.16f, 0.1f * alpha}, br);
  o.horizontal_gradient(bx, motion.cursor_y, bw, bh, at(kWhite, 0.16f * alpha), at(kWhite, 0.03f * alpha), br);
  o.rounded_rect(bx, motion.cursor_y, bw, bh, at(kWhite, 0.14f * alpha), br, 1.2f * Q);
  o.rounded_rect(x - 12 * Q, motion.cursor_y + 16 * Q, 5 * Q, 26 * Q, at(accent, alpha), 2.5f * Q);

  const Colour shade{0.01f, 0.02f, 0.06f, 1};
  for (size_t i = 0; i < list.size(); ++i) {
    const Item& it = list[i];
    const bool on = int32_t(i) == nav.cursor;
    // item_glow may be shorter than the list; a row without an entry starts from 0 each picture
    // and its glow is not kept.
    float h = i < motion.item_glow.size() ? motion.item_glow[i] : 0;
    h = approach(h, on ? 1 : 0, 14, dt);
    if (i < motion.item_glow.size()) motion.item_glow[i] = h;
    const float top = y + 70 * Q * float(i);
    const float ly = top + (58 * Q - o.line_height(2)) / 2 - Q;
    o.text(2, x + 14 * Q + 10 * Q * h + 1.5f * Q, ly + 2.5f * Q, it.label, at(shade, 0.45f * alpha), 0, 0);
    o.text(2, x + 14 * Q + 10 * Q * h, ly, it.label, at(kText, (0.62f + 0.38f * h) * alpha), 0, 0);
    if (it.kind == Kind::Choice) {
      const std::string v = value_label(it);
      const std::string shown = on ? "\xE2\x80\xB9  " + v + "  \xE2\x80\xBA" : v;
      // The text is right-aligned at x + 418 Q and its width is returned, so the box recorded
      // below starts at that edge less w and includes the arrow marks.
      const float w = o.text(3, x + 418 * Q, top + (58 * Q - o.line_height(3)) / 2, shown,
                             at(accent, (0.7f + 0.3f * h) * alpha), 2, 0);
      if (on && it.id == Id::GameChoice) {
        targets.game_box_x = x + 418 * Q - w;
        targets.game_box_width = w;
      }
    }
    // Rows are 70 Q apart but an area is 66 Q high, so a pointer in the 4 Q between two rows hits
    // neither.
    targets.item_areas.push_back(item_area(bx, top, bw, 66 * Q, int32_t(i)));
  }

  if (nav.cursor >= 0 && size_t(nav.cursor) < list.size() && !list[size_t(nav.cursor)].hint.empty()) {
    // A hint may hold line feeds: each line is drawn under the one before.
    float yh = y + 70 * Q * float(list.size()) + 26 * Q;
    const std::string& hint = list[size_t(nav.cursor)].hint;
    // "ab\ncd" gives 0..2 and 3..5, then start is 6 and the loop ends. Since start may equal the
    // size, a hint ending in a line feed gives one last empty line.
    for (size_t start = 0; start <= hint.size();) {
      size_t end = hint.find('\n', start);
      if (end == std::string::npos) end = hint.size();
      const std::string line = hint.substr(start, end - start);
      o.text(3, x - 8.8f * Q, yh + 2 * Q, line, at(shade, 0.5f * alpha), 0, 0);
      o.text(3, x - 10 * Q, yh, line, at(kText, 0.72f * alpha), 0, 0);
      yh += o.line_height(3);
      start = end + 1;
    }
  }
}

void Menu::draw_tabs(Overlay& o, float x, float y, float alpha) {
  const float Q = o.scale;
  targets.tab_areas.clear();
  const std::vector<Screen> tabs = tab_screens();
  if (tabs.empty()) return;
  const Colour badge_colour = at(kText, 0.8f * alpha);
  float bw = o.badge(x, y, motion.pad_mode ? "L1" : "Q", badge_colour, 34 * Q);
  // The badges use -1 for the previous page and -2 for the next, which cannot clash with the tabs'
  // own indices from 0 up.
  targets.tab_areas.emplace_back(x, y, bw, 34 * Q, -1);
  float pen = x + bw + 22 * Q;
  for (size_t i = 0; i < tabs.size(); ++i) {
    const char* name = tab_name(tabs[i]);
    const float tw = o.text_width(5, name, 4);
    const bool current = tabs[i] == nav.screen;
    o.text(5, pen, y + (34 * Q - o.line_height(5)) / 2, name, current ? at(accent, alpha) : at(kText, 0.5f * alpha), 0,
           4);
    if (current) o.rounded_rect(pen, y + 38 * Q, tw - 4 * Q, 3 * Q, at(accent, alpha), 1.5f * Q);
    // The area reaches 10 Q past the name on both sides; with names 30 Q apart, neighbouring areas
    // stay 10 Q clear of each other.
    targets.tab_areas.emplace_back(pen - 10 * Q, y - 6 * Q, tw + 20 * Q, 46 * Q, int32_t(i));
    pen += tw + 30 * Q;
  }
  bw = o.badge(pen, y, motion.pad_mode ? "R1" : "E", badge_colour, 34 * Q);
  targets.tab_areas.emplace_back(pen, y, bw, 34 * Q, -2);
}

void Menu::draw_hint_bar(Overlay& o, float alpha) {
  const Frame f(o);
  const float Q = f.Q;
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::vector<Item>& list = items(nav.screen);
  const bool valued = (nav.screen == Screen::Settings || nav.screen == Screen::GameOptions) && nav.cursor >= 0 &&
                      size_t(nav.cursor) < list.size() && value_kind(list[size_t(nav.cursor)].kind);
  const bool tabs = !tab_screens().empty();
  // The order matters: typing an address or capturing a control changes what the keys do, so those
  // hints replace the screen's usual ones.
  if (edit.editing) {
    pairs = {{"Esc", "Cancel"}, {"Enter", "Done"}};
  } else if (edit.capture_index >= 0) {
    pairs = {{"Del", "Unbind"}, {motion.pad_mode ? "Start" : "Esc", "Cancel"}};
  } else if (nav.screen == Screen::Credits) {
    pairs = {{motion.pad_mode ? "B" : "Esc", "Back"}};
  } else {
    pairs = {{motion.pad_mode ? "B" : "Esc", "Back"}, {motion.pad_mode ? "A" : "Enter", "Select"}};
    if (valued) pairs.push_back({"\xE2\x86\x90\xE2\x86\x92", "Change"});
    pairs.push_back({"\xE2\x86\x91\xE2\x86\x93", "Move"});
    if (tabs) pairs.push_back({motion.pad_mode ? "L1 R1" : "Q E", "Page"});
  }
  const float yb = f.H - 64 * Q;
  float xr = f.W - f.S + 40 * Q;
  // Laid out from the right edge leftwards, so the first pair stands rightmost and Back keeps its
  // corner however many pairs follow.
  for (const auto& [key, action] : pairs) {
    const float aw = o.text(4, xr, yb + (34 * Q - o.line_height(4)) / 2, action, at(kText, 0.7f * alpha), 2, 0);
    // The badge is placed by its left edge, so its width is worked out before drawing. The minimum
    // of 34 Q equals its height and keeps a single letter from getting a narrow badge.
    const float bw = std::max(22 * Q + o.text_width(6, key, 0), 34 * Q);
    const float bx = xr - aw - 10 * Q - bw;
    o.badge(bx, yb, key, at(kText, 0.9f * alpha), 34 * Q);
    xr = bx - 30 * Q;
  }
  o.text(5, f.S - 10 * Q, yb + (34 * Q - o.line_height(5)) / 2,
         "Ostrel  \xC2\xB7  Daytona USA 2: Power Edition (Model 3, 1998)", at(kText, 0.45f * alpha), 0, 0);
}

void Menu::draw_credits(Overlay& o, float x, float y, float width, float alpha) {
  const float Q = o.scale;
  // Rows wrap to the panel's text width (40 in from each side); a wrapped row's lines stand a
  // line apart, and the panel grows with them.
  std::vector<std::vector<std::string>> lines;
  // Measures every row before drawing, as the panel must lie beneath the text. The steps here, 52
  // Q for a heading and 8 Q plus the lines for other rows, must equal those of the drawing loop.
  // Text starts 22 Q down, which leaves the other 42 Q of this padding at the bottom.
  float p = 40 * Q + 24 * Q;
  for (const CreditRow& r : credit_rows()) {
    // A heading is stored as a single unwrapped line, which keeps lines and credit_rows at the
    // same index for the loop below.
    lines.push_back(r.style == 5 ? std::vector<std::string>{r.text}
                                 : o.wrap_lines(int(r.style), r.text, 0, width - 80 * Q));
    p += r.style == 5 ? 52 * Q : 8 * Q + float(lines.back().size()) * o.line_height(int(r.style));
  }
  o.shadow(x, y + 14 * Q, width, p, 26 * Q, 46 * Q, at(kBlack, 0.45f * alpha));
  o.note_panel(x, y, width, p);
  o.rounded_rect(x, y, width, p, at(kPanel, 0.74f * alpha), 26 * Q);
  o.rounded_rect(x, y, width, p, at(kWhite, 0.08f * alpha), 26 * Q, 1.2f * Q);
  float ry = y + 22 * Q;
  for (size_t i = 0; i < credit_rows().size(); ++i) {
    const CreditRow& r = credit_rows()[i];
    if (r.style == 5) {
      o.text(5, x + 40 * Q, ry + 22 * Q, r.text, at(accent, 0.9f * alpha), 0, 3.5f);
      ry += 52 * Q;
    } else {
      for (const std::string& line : lines[i]) {
        o.text(int(r.style), x + 40 * Q, ry, line, at(kText, (r.style == 3 ? 0.92f : 0.7f) * alpha), 0, 0);
        ry += o.line_height(int(r.style));
      }
      ry += 8 * Q;
    }
  }
}

}  // namespace ui

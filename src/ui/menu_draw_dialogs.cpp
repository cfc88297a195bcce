// The "Scud Race's courses" dialog in both looks, the arcade look's credits panel and the word
// wrapper it and the arcade lists use.
#include "ui/menu.h"
#include "ui/menu_draw_util.h"

namespace ui {

using namespace draw;

// Text is wrapped by counting characters rather than measuring glyphs, which suits the fixed cells
// of the arcade font. The dialog has two drawings of one state: draw_scud_dialog hands over to the
// arcade version when that look is on, and both fade in from dialog_time and mark dialog_choice.
// Both record their buttons in targets.dialog_areas with 0 for OK and 1 for Cancel, the numbers
// dialog_input acts on. The credits use the same wrapper and stop at the panel's lower edge.
std::vector<std::string> wrap_text(const std::string& text, int32_t max_chars) {
  std::vector<std::string> lines;
  std::string line, word;
  int32_t line_len = 0, word_len = 0;
  // Moves the pending word to the current line, first closing the line if a space and the word
  // would not fit. With a limit of 10, "hello brave" needs 11 and becomes two lines. A word longer
  // than the limit gets a line of its own and is not split here.
  auto end_word = [&] {
    // Runs of spaces end no word after the first one, so they collapse to a single space.
    if (word.empty()) return;
    if (!line.empty() && line_len + 1 + word_len > max_chars) {
      lines.push_back(line);
      line.clear();
      line_len = 0;
    }
    if (!line.empty()) {
      line += ' ';
      ++line_len;
    }
    line += word;
    line_len += word_len;
    word.clear();
    word_len = 0;
  };
  for (char ch : text) {
    if (ch == ' ') {
      end_word();
    } else if (ch == '\n') {
      end_word();
      // The line is stored even when empty, so a blank line in the text survives; a line feed at
      // the very end adds no further line.
      lines.push_back(line);
      line.clear();
      line_len = 0;
    } else {
      word += ch;
      // UTF-8 continuation bytes are not counted, so an accented letter takes one place.
      if ((uint8_t(ch) & 0xC0) != 0x80) ++word_len;
    }
  }
  end_word();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> wrap_text_cut(const std::string& text, int32_t max_chars) {
  std::vector<std::string> out;
  // At least one character per piece, or the cutting loop below would not advance.
  const int32_t n = std::max<int32_t>(1, max_chars);
  for (const std::string& line : wrap_text(text, n)) {
    std::string rest = line;
    while (code_points(rest) > n) {
      // Byte offset of the first n code points, then back to just after a '/' within them.
      size_t cut = 0;
      for (int32_t i = 0; i < n; ++i) next_codepoint(rest, cut);
      const size_t slash = rest.rfind('/', cut - 1);
      // With n = 10, "/home/user/games" gives "/home/" and "user/games". A slash at the very start
      // is passed over, since it would leave a piece of one character.
      if (slash != std::string::npos && slash > 0 && slash + 1 < cut) cut = slash + 1;
      out.push_back(rest.substr(0, cut));
      rest.erase(0, cut);
    }
    out.push_back(rest);
  }
  return out;
}

namespace {

// The input is held to 0..1 because dialog_time keeps growing while the dialog is open. Halfway
// gives 0.875, a quick start and a soft stop.
float ease_cubic(float d) { return d < 0 ? 0 : d > 1 ? 1 : 1 - (1 - d) * (1 - d) * (1 - d); }

}  // namespace

void Menu::draw_scud_dialog(Overlay& o) {
  if (arcade_look(o)) {
    draw_scud_dialog_arcade(o);
    return;
  }
  const Frame f(o);
  const float Q = f.Q;
  const float e = ease_cubic(4 * scud_dialog.dialog_time);
  o.rounded_rect(0, 0, f.W, f.H, {0, 0, 0.02f, 0.6f * e}, 0);
  const float pw = std::min(f.W - 80 * Q, 1000 * Q), ph = 400 * Q;
  // The panel starts 20 units low and rises into place as e reaches 1, a quarter of a second after
  // opening.
  const float x = (f.W - pw) / 2, y = (f.H - ph) / 2 + (1 - e) * 20 * Q;
  o.shadow(x, y + 14 * Q, pw, ph, 26 * Q, 46 * Q, at(kBlack, 0.5f * e));
  o.note_panel(x, y, pw, ph);
  o.rounded_rect(x, y, pw, ph, at(kPanel, 0.96f * e), 26 * Q);
  o.rounded_rect(x, y, pw, ph, at(kWhite, 0.1f * e), 26 * Q, 1.2f * Q);
  o.text(1, x + 48 * Q, y + 40 * Q, "Scud Race's courses", at(kText, e), 0, 0);
  const std::string lines[3] = {
      "Their scenery is made once from your Scud Race zips, on this",
      "computer: about " + std::to_string(scud_dialog.scud_minutes) + " minutes, ~150 MB kept in cache/.",
      "OK makes them now (you may go on while they finish).",
  };
  float ly = y + 40 * Q + o.line_height(1) + 24 * Q;
  for (const std::string& line : lines) {
    o.text(3, x + 48 * Q, ly, line, at(kText, 0.8f * e), 0, 0);
    ly += 6 * Q + o.line_height(3);
  }
  targets.dialog_areas.clear();
  const float bw = 220 * Q, bh = 64 * Q, by = y + ph - 64 * Q - 36 * Q;
  // Counted back from the right edge: a margin of 48, two buttons of 220 and a gap of 24.
  const float bx[2] = {x + pw - 48 * Q - 440 * Q - 24 * Q, x + pw - 48 * Q - 220 * Q};
  const char* labels[2] = {"OK", "Cancel"};
  for (int i = 0; i < 2; ++i) {
    const bool chosen = scud_dialog.dialog_choice == i;
    o.rounded_rect(bx[i], by, bw, bh, chosen ? at(accent, e) : at(kWhite, 0.08f * e), 16 * Q);
    o.text(3, bx[i] + 110 * Q, by + (64 * Q - o.line_height(3)) / 2, labels[i],
           chosen ? at(kPanel, e) : at(kText, 0.85f * e), 1, 0);
    targets.dialog_areas.emplace_back(bx[i], by, bw, bh, i);
  }
}

void Menu::draw_scud_dialog_arcade(Overlay& o) {
  const Frame f(o);
  const float Q = f.Q, W = f.W, H = f.H;
  const float e = ease_cubic(scud_dialog.dialog_time / 0.2f);
  const float g3 = float(o.arcade_scale(3)), g2 = float(o.arcade_scale(2));
  const float m = 8 * g3, hc = 16 * g3, A = rnd(16 * g2 * 1.3f), K = rnd(1.5f * hc), T = rnd(1.25f * hc);
  const float L = 0.75f * T;
  o.rounded_rect(0, 0, W, H, at(kBlack, 0.6f * e), 0);
  // The window's limit is applied last, so in a narrow window it wins over the minimum of 34 large
  // characters.
  const float dw = rnd(std::min(std::max(720 * Q, 34 * m), W - 8 * m));
  // The text has a margin of 2 * m on both sides. A panel 1020 wide with m = 24 and g2 = 2 leaves
  // 924 / 16, so 57 characters a line.
  const std::vector<std::string> lines =
      wrap_text("Their scenery is made once from your Scud Race zips, on this computer: about " +
                    std::to_string(scud_dialog.scud_minutes) +
                    " minutes, ~150 MB kept in cache/. OK makes them now (you may go on while they finish).",
                int32_t((dw - 4 * m) / (8 * g2)));
  const float n = float(lines.size());
  // The same sum, taken part by part, places the title, the text and the buttons below; a change
  // here must be repeated in ly and by.
  const float dh = T + hc + L + n * A + L + K + T;
  const float x = rnd((W - dw) / 2), y = rnd((H - dh) / 2);
  o.rounded_rect(x, y, dw, dh, at(kBlack, 0.7f * e), 0);
  o.arcade_panel(x, y, dw, dh, e);
  o.arcade_text(3, W / 2, y + T, "SCUD RACE'S COURSES", at(kWhite, e), 1);
  float ly = y + T + hc + L;
  for (const std::string& line : lines) {
    o.arcade_text(2, x + 2 * m, ly, line, at(kAmber, e), 0);
    ly += A;
  }
  targets.dialog_areas.clear();
  const float bw = rnd((dw - 6 * m) / 2), by = y + T + hc + L + n * A + L;
  const float bx[2] = {x + 2 * m, x + 2 * m + bw + 2 * m};
  const char* labels[2] = {"OK", "CANCEL"};
  const float label_y = rnd(by + (K - hc) / 2);
  for (int i = 0; i < 2; ++i) {
    const bool chosen = scud_dialog.dialog_choice == i;
    if (chosen) {
      o.rounded_rect(bx[i], by, bw, K, at(accent_dark, 0.92f * e), 0);
      o.arcade_text(3, bx[i] + m, label_y, "\xE2\x96\xB6", at(kWhite, e), 0);
    }
    o.arcade_text(3, bx[i] + bw / 2, label_y, labels[i], chosen ? at(kWhite, e) : at(kAmber, e), 1);
    targets.dialog_areas.emplace_back(bx[i], by, bw, K, i);
  }
}

void Menu::draw_credits_arcade(Overlay& o, float x, float y, float w, float h, float alpha) {
  const float Q = o.scale;
  const float g = float(o.arcade_scale(2)), u = 8 * g, A = rnd(16 * g * 1.3f);
  const float tx = x + 3 * u, usable = w - 6 * u;
  const int32_t chars = int32_t(usable / u);
  const float limit = y + h - rnd(8 * Q);
  float pen = y + rnd(16 * Q);
  for (const CreditRow& row : credit_rows()) {
    if (row.style == 5) {
      const float top = pen + rnd(A / 2);
      // The first line that would cross the limit ends the drawing, so rows after it are left out
      // rather than clipped.
      if (top + A > limit) return;
      const float tw = o.arcade_text(2, tx, top, row.text, at(kAmber, alpha), 0);
      // The rule fills the rest of the heading's line, from one character after the text to the
      // right edge of the usable width.
      o.rounded_rect(tx + tw + u, rnd(top + u), usable - tw - u, g, at(kAmber, 0.45f * alpha), 0);
      pen = top + A;
      continue;
    }
    const Colour colour = row.style == 3 ? at(kWhite, alpha) : Colour{0.8f, 0.8f, 0.8f, alpha};
    for (const std::string& line : wrap_text(row.text, chars)) {
      if (pen + A > limit) return;
      o.arcade_text(2, tx, pen, line, colour, 0);
      pen += A;
    }
  }
}

}  // namespace ui

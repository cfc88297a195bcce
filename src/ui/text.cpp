// Text in the seven styles (kerning, tracking, alignment), the badge, and the arcade font's
// text with its fall-back to the styles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ui/arcade_font.h"
#include "ui/fonts.h"
#include "ui/overlay.h"

namespace ui {

namespace {

// The order is part of the glyph numbering: entry i is glyph 191 + i in glyph_index.
constexpr int32_t kExtraCodePoints[15] = {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026,
                                          0x2039, 0x203A, 0x2190, 0x2191, 0x2192, 0x2193, 0x2713};
// The faces have no soft hyphen; it is drawn as nothing and takes no room.
constexpr int32_t kSoftHyphen = 0xAD;

// Packs the supported ranges without gaps: 0x20 to 0x7E become 0 to 94, 0xA0 to 0xFF become 95 to
// 190, and the extra code points follow from 191. Any other character becomes the question mark.
int glyph_index(int32_t c) {
  if (c >= 0x20 && c <= 0x7E) return c - 32;
  if (c >= 0xA0 && c <= 0xFF) return c - 65;
  for (int i = 0; i < 15; ++i)
    if (kExtraCodePoints[i] == c) return 191 + i;
  return Overlay::kQuestionMark;
}

int code_point_count(const std::string& text) {
  int n = 0;
  for (size_t pos = 0; pos < text.size(); ++n) next_codepoint(text, pos);
  return n;
}

// The nominal scale (index into arcade_scales) nearest to n, the smaller on a tie.
int nominal_index(int n) {
  static constexpr int kNominal[3] = {2, 3, 5};
  int best = 0;
  // The strict comparison keeps the earlier, smaller scale on a tie: 4 is one away from both 3 and
  // 5, and gives 3.
  for (int i = 1; i < 3; ++i)
    if (std::abs(n - kNominal[i]) < std::abs(n - kNominal[best])) best = i;
  return best;
}

int fallback_style(int n) { return n <= 2 ? 4 : n == 3 ? 2 : 0; }

}  // namespace

// Falls back in two steps: an index beyond the style's glyphs becomes the question mark, and if
// that is missing too, or the style has no glyphs, an empty glyph is returned. The style itself is
// not range checked.
const Overlay::Glyph& Overlay::glyph(int style, int32_t code_point) const {
  static const Glyph kNone{};
  const std::vector<Glyph>& g = styles[size_t(style)].glyphs;
  if (g.empty()) return kNone;
  size_t i = size_t(glyph_index(code_point));
  if (i >= g.size()) i = kQuestionMark;
  return i < g.size() ? g[i] : kNone;
}

float Overlay::line_height(int style) const { return styles[size_t(style)].ascent - styles[size_t(style)].descent; }

// Adds up kerning, advance and tracking in the same way as the drawing loop in text. The two must
// stay in step, or centred and right-aligned text will be misplaced.
float Overlay::text_width(int style, const std::string& text, float tracking) const {
  const TextStyle& st = styles[size_t(style)];
  if (st.glyphs.empty()) return 0;
  const float k = fonts::em_scale(st.face, st.pixel_size), track = scale * tracking;
  float pen = 0;
  int32_t previous = -1;
  for (size_t pos = 0; pos < text.size();) {
    const int32_t c = next_codepoint(text, pos);
    // Skipped before previous is updated, so the characters on either side are kerned as
    // neighbours.
    if (c == kSoftHyphen) continue;
    if (previous >= 0) pen += float(fonts::kern_advance(st.face, previous, c)) * k;
    pen += glyph(style, c).advance + track;
    previous = c;
  }
  // Tracking belongs between characters, so the one added after the last is taken back: three
  // characters have two gaps.
  if (!text.empty()) pen -= track;
  return pen;
}

float Overlay::text(int style, float x, float y, const std::string& text, const Colour& colour, int align,
                    float tracking) {
  const TextStyle& st = styles[size_t(style)];
  if (st.glyphs.empty()) {
    if (record_text) text_runs.push_back({text, style, 0, x, y, align, colour, 0});
    return 0;
  }
  const float w = text_width(style, text, tracking);
  // Recorded before the alignment shift, so the run holds the anchor x the caller passed, not the
  // left edge.
  if (record_text) text_runs.push_back({text, style, 0, x, y, align, colour, w});
  if (align == 1) x -= w / 2;
  if (align == 2) x -= w;
  // The y passed in is the top of the line. Rounding the baseline once keeps all the glyphs of the
  // run on the same pixel row.
  const float baseline = std::round(y + st.ascent);
  const float k = fonts::em_scale(st.face, st.pixel_size), track = scale * tracking;
  float pen = x;
  int32_t previous = -1;
  for (size_t pos = 0; pos < text.size();) {
    const int32_t c = next_codepoint(text, pos);
    if (c == kSoftHyphen) continue;
    if (previous >= 0) pen += float(fonts::kern_advance(st.face, previous, c)) * k;
    const Glyph& g = glyph(style, c);
    if (c != 0x20 && g.visible) {
      // Only the drawn position is rounded; pen keeps its fraction so errors do not build up. From
      // 10.4 with an advance of 7.4, the glyphs land at 10 and 18; rounding pen itself would put
      // the second at 17.
      const float X = std::round(pen);
      quad(X + g.x0, baseline + g.y0, X + g.x1, baseline + g.y1, g.u_min, g.v_min, g.u_max, g.v_max, colour, 0);
    }
    pen += g.advance + track;
    previous = c;
  }
  return w;
}

// Each newline ends a paragraph, which is then wrapped on its own. An empty paragraph gives an
// empty line, but a final newline adds none: "a\n\nb" gives three lines and "a\n" gives one.
std::vector<std::string> Overlay::wrap_lines(int style, const std::string& text, float tracking, float width) const {
  std::vector<std::string> lines;
  auto fits = [&](const std::string& p, size_t from, size_t to) {
    return text_width(style, p.substr(from, to - from), tracking) <= width;
  };
  auto wrap = [&](const std::string& p) {
    size_t s = 0;
    while (s < p.size()) {
      if (fits(p, s, p.size())) {
        lines.push_back(p.substr(s));
        return;
      }
      // The furthest space that ends a line that fits; widths only grow, so the first that
      // does not fit ends the search.
      size_t best = std::string::npos;
      for (size_t b = p.find(' ', s); b != std::string::npos; b = p.find(' ', b + 1)) {
        // Only the first space of a run may end a line, so lines carry no trailing spaces. Testing
        // b == s first also keeps p[b - 1] from reading before the string.
        if (b == s || p[b - 1] == ' ') continue;
        if (!fits(p, s, b)) break;
        best = b;
      }
      if (best != std::string::npos) {
        lines.push_back(p.substr(s, best - s));
        // The spaces at the break are swallowed, so the next line starts on a word. If only spaces
        // remain, the paragraph is done.
        s = p.find_first_not_of(' ', best);
        if (s == std::string::npos) return;
        continue;
      }
      // One word wider than the line: as much of it as fits, at least one character.
      const size_t word_end = std::min(p.find(' ', s), p.size());
      size_t cut = s;
      // cut moves up to next only after the longer piece has been found to fit, so on a break it
      // still marks the last good end. Stepping by code point avoids cutting through a UTF-8
      // sequence.
      for (size_t next = cut; cut < word_end; cut = next) {
        next = cut;
        next_codepoint(p, next);
        if (!fits(p, s, next)) break;
      }
      // Taking one character even when it is too wide guarantees progress; without it a very
      // narrow width would loop forever.
      if (cut == s) next_codepoint(p, cut);
      // A long path is better broken after a slash: if "dumps/hist" is what fits, the line becomes
      // "dumps/". A slash at the start of the piece, or already at its end, changes nothing.
      const size_t slash = p.rfind('/', cut - 1);
      if (slash != std::string::npos && slash > s && slash + 1 < cut) cut = slash + 1;
      lines.push_back(p.substr(s, cut - s));
      s = cut;
    }
  };
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string paragraph = text.substr(start, end - start);
    if (paragraph.empty()) lines.push_back("");
    else wrap(paragraph);
    start = end + 1;
  }
  return lines;
}

float Overlay::badge(float x, float y, const std::string& text, const Colour& colour, float height) {
  const float q = scale;
  const float h = height > 0 ? height : 34 * q;
  // Leaves 11 scaled units on each side of the text, but is never narrower than it is high, so a
  // one-letter badge does not become a sliver.
  const float w = std::max(22 * q + text_width(6, text, 0), h);
  // The shapes reuse the text's colour at 10%, 55% and 18% of its alpha, so fading the colour
  // fades the whole badge together.
  Colour c = colour;
  c.a = colour.a * 0.1f;
  rounded_rect(x, y, w, h, c, 8 * q);
  c.a = colour.a * 0.55f;
  rounded_rect(x, y, w, h, c, 8 * q, 1.5f * q);
  c.a = colour.a * 0.18f;
  rounded_rect(x + 2 * q, y + h - 4 * q, w - 4 * q, 2 * q, c, q);
  this->text(6, x + w / 2, y + (h - line_height(6)) / 2 - q, text, colour, 1, 0);
  return w;
}

// The nominal sizes 2, 3 and 5 have stored scales; any other size is scaled and rounded, and kept
// at 1 or more so the text cannot vanish.
int32_t Overlay::arcade_scale(int n) const {
  if (n == 2) return arcade_scales[0];
  if (n == 3) return arcade_scales[1];
  if (n == 5) return arcade_scales[2];
  return std::max(1, int32_t(std::round(float(n) * scale)));
}

float Overlay::arcade_text_width(int n, const std::string& text) const {
  // Each character fills a cell 8 units wide, so five characters at scale 2 take 80 pixels. The
  // count is made on the folded text because that is what gets drawn.
  if (arcade_font[0].present)
    return 8.0f * float(arcade_scale(n)) * float(code_point_count(fold_for_arcade_font(text)));
  return text_width(fallback_style(n), arrows_to_ascii(text), 0);
}

float Overlay::arcade_text(int n, float x, float y, const std::string& text, const Colour& colour, int align) {
  // Style -1 marks an arcade run whose size is nominal; screen_arcade_text records -2 with its own
  // scale.
  if (record_text) text_runs.push_back({text, -1, float(n), x, y, align, colour, arcade_text_width(n, text)});
  if (!arcade_font[0].present) {
    const bool keep = record_text;
    record_text = false;  // one run, not a second one for the fall-back style
    const int style = fallback_style(n);
    const float a = float(arcade_scale(n));
    // Centres the style's line in the height of the arcade cell: at scale 2 the cell is 32 pixels
    // high, so a line of 24 starts 4 lower.
    const float w = this->text(style, x, std::round(y + (16 * a - line_height(style)) / 2), arrows_to_ascii(text),
                               colour, align, 0);
    record_text = keep;
    return w;
  }
  const std::string t = fold_for_arcade_font(text);
  const int i = nominal_index(n);
  const AtlasPicture& pic = arcade_font[size_t(i)];
  const float g = float(arcade_scales[size_t(i)]);
  const float w = arcade_text_width(n, text);
  if (align == 1) x -= w / 2;
  if (align == 2) x -= w;
  float X = std::round(x);
  const float Y = std::round(y);
  // The picture is a grid of 16 columns and 7 rows starting at character 32. Character 65 is 33
  // places on, which is column 1 of row 2.
  const float du = (pic.u_max - pic.u_min) / 16, dv = (pic.v_max - pic.v_min) / 7;
  for (size_t pos = 0; pos < t.size();) {
    const uint8_t c = arcade_glyph(uint32_t(next_codepoint(t, pos)));
    if (c != 32) {
      const float u = pic.u_min + float((c - 32) % 16) * du, v = pic.v_min + float((c - 32) / 16) * dv;
      quad(X, Y, X + 8 * g, Y + 16 * g, u, v, u + du, v + dv, colour, 0);
    }
    X += 8 * g;
  }
  return w;
}

float Overlay::screen_arcade_text(float x, float y, float k, const std::string& text, const Colour& colour, int align) {
  const std::string t = fold_for_arcade_font(text);
  const float w = 8 * k * float(code_point_count(t));
  if (record_text) text_runs.push_back({text, -2, k, x, y, align, colour, w});
  if (align == 1) x -= w / 2;
  if (align == 2) x -= w;
  if (!arcade_font[0].present) {
    const bool keep = record_text;
    record_text = false;
    // x has already been shifted for the alignment, so the fall-back is drawn with alignment 0;
    // passing align on would shift it twice.
    const float drawn = this->text(4, x, y, arrows_to_ascii(text), colour, 0, 0);
    record_text = keep;
    return drawn;
  }
  const AtlasPicture& pic = arcade_font[0];
  const float top = std::round(y), bottom = std::round(y + 16 * k);
  const float du = (pic.u_max - pic.u_min) / 16, dv = (pic.v_max - pic.v_min) / 7;
  for (size_t pos = 0; pos < t.size();) {
    const uint8_t c = arcade_glyph(uint32_t(next_codepoint(t, pos)));
    // The unrounded position is carried along, and each cell's right edge is rounded from the same
    // value as the next cell's left edge, so a fractional scale leaves no gaps or overlaps. At k =
    // 1.3 from 0, the edges fall at 0, 10, 21 and 31.
    const float next = x + 8 * k;
    if (c != 32) {
      const float u = pic.u_min + float((c - 32) % 16) * du, v = pic.v_min + float((c - 32) / 16) * dv;
      quad(std::round(x), top, std::round(next), bottom, u, v, u + du, v + dv, colour, 3);
    }
    x = next;
  }
  return w;
}

std::string arrows_to_ascii(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both arrows are three-byte UTF-8 sequences starting with 0xE2. The length test comes first,
    // so a sequence cut off at the end of the text is copied unchanged rather than read past.
    if (i + 2 < text.size() && uint8_t(text[i]) == 0xE2) {
      const uint8_t b1 = uint8_t(text[i + 1]), b2 = uint8_t(text[i + 2]);
      if ((b1 == 0x96 && b2 == 0xB6) || (b1 == 0x97 && b2 == 0x80)) {  // U+25B6, U+25C0
        out += b1 == 0x96 ? '>' : '<';
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Rounds to a whole number, so 59.94 reads "60 fps".
std::string fps_label_text(double fps) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f fps", fps);
  return buf;
}

// Places the box with its right edge 28 scaled units from the window's edge and 16 units of
// padding on each side of the text. The result is the y for the next label below, 36 for this box
// and 12 for the gap, so calls can be chained.
float draw_overlay_label(Overlay& o, float y, const std::string& text) {
  const float s = o.scale;
  const float w = o.text_width(4, text, 0);
  const float x = float(o.window_width) - w - 44 * s;
  o.rounded_rect(x - 16 * s, y, 32 * s + w, 36 * s, {0.02f, 0.04f, 0.08f, 0.6f}, 18 * s);
  o.text(4, x, y + (36 * s - o.line_height(4)) * 0.5f, text, {1, 1, 1, 0.85f}, 0, 0);
  return y + 48 * s;
}

}  // namespace ui

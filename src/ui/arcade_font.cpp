// The arcade font's glyph map, its text fold and its atlas picture with the drawn glyphs.
#include "ui/arcade_font.h"

#include <algorithm>

namespace ui {

namespace {

// Turns text into codes of a bitmap font and builds the picture those codes point into. A string
// goes through the fold first, which replaces what it can and passes every other sequence on
// unchanged; the glyph map then takes one code point at a time and ends at the missing-glyph box.
// The atlas puts the drawn glyphs as a seventh row of cells below the six captured ones, so code c
// sits in column c % 16 and row c / 16 - 2. The map, the art table and that layout must agree on
// codes 128-141.
constexpr uint32_t kWhite = 0xFFFFFFFFu, kDark = 0xFF080808u;

// Glyphs 128-141, top row first: '#' ink, 'o' dark, '.' empty. Pixels next to ink are dark too.
constexpr const char* kExtraGlyphs[14][16] = {
    // 128: %
    {"........", "........", ".##..##.", ".##..##.", ".....##.", "....##..", "....##..", "...##...", "...##...",
     "..##....", "..##....", ".##.....", ".##..##.", ".##..##.", "........", "........"},
    // 129: up triangle and up arrow
    {"........", "........", "........", "........", "...##...", "...##...", "..####..", "..####..", ".######.",
     ".######.", "........", "........", "........", "........", "........", "........"},
    // 130: down triangle and down arrow
    {"........", "........", "........", "........", ".######.", ".######.", "..####..", "..####..", "...##...",
     "...##...", "........", "........", "........", "........", "........", "........"},
    // 131: middle dot and bullet
    {"........", "........", "........", "........", "........", "........", "........", "...##...", "...##...",
     "........", "........", "........", "........", "........", "........", "........"},
    // 132: anything the font lacks (a box with a question mark)
    {"........", "#######.", "##ooo##.", "#oo#oo#.", "#oo#oo#.", "####oo#.", "###oo##.", "##oo###.", "##oo###.",
     "#######.", "##oo###.", "##oo###.", "#######.", "........", "........", "........"},
    // 133: ~
    {"........", "........", "........", "........", "........", "........", "..##....", ".####..#", "##..####",
     "#....##.", "........", "........", "........", "........", "........", "........"},
    // 134: #
    {"........", ".##..##.", ".##..##.", ".##..##.", ".######.", ".######.", ".##..##.", ".##..##.", ".##..##.",
     ".######.", ".######.", ".##..##.", ".##..##.", ".##..##.", "........", "........"},
    // 135: $
    {"........", "...##...", "..####..", ".######.", ".##..##.", ".##.....", ".#####..", "..#####.", ".....##.",
     ".##..##.", ".######.", "..####..", "...##...", "...##...", "........", "........"},
    // 136: commercial at
    {"........", "..####..", ".######.", ".##..##.", ".##..##.", ".##.###.", ".##.###.", ".##.###.", ".##.###.",
     ".##.##..", ".##.....", ".##.....", ".######.", "..#####.", "........", "........"},
    // 137: ^
    {"........", "...##...", "..####..", ".##..##.", ".##..##.", "........", "........", "........", "........",
     "........", "........", "........", "........", "........", "........", "........"},
    // 138: grave accent
    {"........", ".##.....", "..##....", "...##...", "........", "........", "........", "........", "........",
     "........", "........", "........", "........", "........", "........", "........"},
    // 139: vertical line
    {"........", "...##...", "...##...", "...##...", "...##...", "...##...", "...##...", "...##...", "...##...",
     "...##...", "...##...", "...##...", "...##...", "...##...", "...##...", "........"},
    // 140: {
    {"........", "....##..", "...###..", "...##...", "...##...", "...##...", "..##....", ".##.....", "..##....",
     "...##...", "...##...", "...##...", "...###..", "....##..", "........", "........"},
    // 141: }
    {"........", "..##....", "..###...", "...##...", "...##...", "...##...", "....##..", ".....##.", "....##..",
     "...##...", "...##...", "...##...", "..###...", "..##....", "........", "........"},
};

}  // namespace

// The switch has to run before the ASCII range below, because several characters draw from a cell
// other than their own code: '-' uses 38, '_' uses 45 and '&' uses 123. A plain cast would pick
// the cell of another character.
uint8_t arcade_glyph(uint32_t c) {
  switch (c) {
    case 0x20:
    case 0xA0: return 32;
    case '#': return 134;
    case '$': return 135;
    case '%': return 128;
    case '&': return 123;
    case '-': return 38;
    case '@': return 136;
    case '^': return 137;
    case '_': return 45;
    case '`': return 138;
    case '{': return 140;
    case '|': return 139;
    case '}': return 141;
    case '~': return 133;
    case 0xB7:
    case 0x2022: return 131;
    case 0xD7: return 42;
    case 0x2039:
    case 0x2190:
    case 0x25C0:
    case 0x25C4: return 125;
    case 0x203A:
    case 0x2192:
    case 0x25B6:
    case 0x25BA: return 126;
    case 0x2191:
    case 0x25B2: return 129;
    case 0x2193:
    case 0x25BC: return 130;
    default: break;
  }
  // What is left of printable ASCII is its own code, so 'A' gives 65. Control codes, 0x7F and
  // unlisted code points above it get the box.
  if (c >= 0x21 && c <= 0x7E) return uint8_t(c);
  return kArcadeMissingGlyph;
}

// Decodes UTF-8 only far enough to choose a replacement. The decoded value is never written back:
// a sequence without a replacement is copied byte for byte from start, so the output stays UTF-8
// where the input was.
std::string fold_for_arcade_font(const std::string& text) {
  // One letter for each of 0xC0-0xFF, indexed by value - 0xC0: 0xE9 gives index 41, 'e'. The '*'
  // and '/' only hold the places of 0xD7 and 0xF7, which the lookup skips; removing them would
  // shift the letters after them.
  static const char kLetters[] = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const uint8_t lead = uint8_t(text[pos]);
    if (lead < 0x80) {
      out += char(lead);
      ++pos;
      continue;
    }
    const size_t start = pos++;
    // The lead byte tells how many bytes follow, and each adds six bits: E2 80 A6 goes from 0x2 to
    // 0x80 to 0x2026, which becomes three dots.
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    uint32_t value = lead & (lead >= 0xF0 ? 0x07 : lead >= 0xE0 ? 0x0F : 0x1F);
    // The test on pos ends a sequence cut off by the end of the string without reading past it.
    for (; more > 0 && pos < text.size(); --more) value = value << 6 | (uint8_t(text[pos++]) & 0x3F);
    switch (value) {
      case 0x2026: out += "..."; break;
      case 0xA9: out += "(C)"; break;
      case 0x2013:
      case 0x2014:
      case 0x2212: out += '-'; break;
      case 0x2018:
      case 0x2019: out += '\''; break;
      case 0x201C:
      case 0x201D: out += '"'; break;
      default:
        // 0xD7 stays as it is because arcade_glyph has a cell for it, 42; 0xF7 stays too and draws
        // as the box.
        if (value >= 0xC0 && value <= 0xFF && value != 0xD7 && value != 0xF7) out += kLetters[value - 0xC0];
        else out.append(text, start, pos - start);
    }
  }
  return out;
}

std::vector<uint32_t> arcade_font_atlas(const std::vector<uint32_t>& capture) {
  if (capture.size() != size_t(kArcadeCaptureWidth) * kArcadeCaptureHeight) return {};
  std::vector<uint32_t> out(size_t(kArcadeFontWidth) * kArcadeFontHeight, 0);
  // One straight copy is enough because capture and font are both 128 wide: the capture fills rows
  // 0-95 and leaves 96-111 for the drawn glyphs.
  std::copy(capture.begin(), capture.end(), out.begin());
  for (int g = 0; g < 14; ++g) {
    const char* const* art = kExtraGlyphs[g];
    // Positions outside the cell count as no ink, so outlines are worked out per glyph and neither
    // read nor darken the neighbouring cell.
    auto ink = [&](int x, int y) { return x >= 0 && x < 8 && y >= 0 && y < 16 && art[y][x] == '#'; };
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        uint32_t p = 0;
        if (ink(x, y)) {
          p = kWhite;
        } else {
          bool dark = art[y][x] == 'o';
          // Any ink among the eight neighbours makes the pixel dark. The middle dot has ink in
          // columns 3-4 of rows 7-8, so its outline fills the rest of columns 2-5 in rows 6-9.
          for (int dy = -1; dy <= 1 && !dark; ++dy)
            for (int dx = -1; dx <= 1; ++dx) dark = dark || ink(x + dx, y + dy);
          if (dark) p = kDark;
        }
        // Code 128 + g starts at x = 8 * g, y = 96. Fourteen glyphs take 112 of the 128 columns;
        // the last two cells stay transparent.
        out[size_t(kArcadeCaptureHeight + y) * kArcadeFontWidth + size_t(g * 8 + x)] = p;
      }
  }
  return out;
}

}  // namespace ui

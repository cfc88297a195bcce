// Scripted cabinet inputs.
#include "app/rig/press.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::vector<PressItem> parse_press_script(const std::string& text) {
  std::vector<PressItem> out;
  size_t start = 0;
  // With <= an empty text still gets one pass, whose empty piece matches neither form; start then
  // goes past the size and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    unsigned long long a = 0, b = 0;
    char name[32] = {};
    // The range form is tried first; "100:start" stops it at the colon and falls to the second
    // form, which holds the input for frames 100 to 105.
    if (std::sscanf(piece.c_str(), "%llu-%llu:%31s", &a, &b, name) == 3) {
      out.push_back({a, b, name});
    } else if (std::sscanf(piece.c_str(), "%llu:%31s", &a, name) == 2) {
      out.push_back({a, a + 5, name});
    }
    start = end + 1;
  }
  return out;
}

// Starts from the base state on each call, so an input is released as soon as no item covers the
// frame. Bits cleared by several items add up, while for the axis bytes the last item wins: left
// followed by right gives 255.
void apply_press_script(uint8_t in[13], uint64_t frame, const std::vector<PressItem>& items) {
  in[0] = in[1] = in[2] = 0xFF;
  in[5] = 0x80;
  in[6] = in[7] = 0;
  for (const PressItem& it : items) {
    if (frame < it.first || frame > it.last) continue;
    const std::string& n = it.name;
    if (n == "coin") in[0] &= ~0x01;
    else if (n == "test") in[0] &= ~0x04;
    else if (n == "service") in[0] &= ~0x08;
    else if (n == "start") in[0] &= ~0x10;
    else if (n == "view") in[2] &= ~0x01;
    else if (n.size() == 5 && n.compare(0, 4, "view") == 0 && n[4] >= '1' && n[4] <= '4')
      in[2] &= uint8_t(~(1 << (n[4] - '1')));
    else if (n == "gear1") in[2] &= ~0x50;
    else if (n == "gear2") in[2] &= ~0x60;
    else if (n == "gear3") in[2] &= ~0x10;
    else if (n == "gear4") in[2] &= ~0x20;
    else if (n == "left") in[5] = 0;
    else if (n == "right") in[5] = 255;
    else if (n == "gas") in[6] = 255;
    else if (n == "brake") in[7] = 255;
    else if (n.size() > 3 && n[0] == 'a' && n[2] == '=')
      in[5 + ((n[1] - '0') & 7)] = uint8_t(std::strtoul(n.c_str() + 3, nullptr, 16));
    else if (n.size() > 3 && n[0] == 'i' && n[2] == '=') {
      // The hex value names the bits to press, and a pressed bit reads 0: "i0=11" clears 0x01 and
      // 0x10, the same as coin and start together.
      uint8_t v = uint8_t(std::strtoul(n.c_str() + 3, nullptr, 16));
      if (n[1] == '0') in[0] &= uint8_t(~v);
      else if (n[1] == '2') in[2] &= uint8_t(~v);
    } else {
      std::fprintf(stderr, "press: unknown input %s\n", n.c_str());
    }
  }
}

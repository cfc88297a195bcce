#pragma once
// Press scripts: cabinet inputs held over ranges of board frames (a test aid).
#include <cstdint>
#include <string>
#include <vector>

struct PressItem {
  uint64_t first = 0, last = 0;  // board frames, inclusive
  std::string name;              // at most 31 characters
};

// "F-L:name" or "F:name" (held for F..F+5) pieces separated by ','; others are ignored.
std::vector<PressItem> parse_press_script(const std::string& text);
// Sets the base state (bytes 0-2 0xFF, steering 0x80, pedals 0) and applies the items due
// at this frame, in list order.
void apply_press_script(uint8_t inputs[13], uint64_t frame, const std::vector<PressItem>& items);

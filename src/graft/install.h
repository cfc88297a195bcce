#pragma once
// Putting a Graft into a running board and taking it out without a trace: every byte it
// overwrites in the board's program ROM copy and RAM is saved first and written back in
// exact reverse order. Also the per-frame position switches, the special mode's logged RAM
// writes and the Scud race music. Game thread only, between board frames.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graft/graft.h"

namespace m3 {
class Model3;
}

namespace m3::scud_graft {

constexpr uint32_t kCourseExtentRam = 0xCF970;
constexpr uint32_t kViewPointersRam = 0xDA1A4;

struct Installed {
  std::vector<Patch> rom_saved;  // the ROM bytes each patch replaced, in write order
  std::vector<Patch> ram_saved;
  std::array<uint8_t, 16> extent_saved{};
  std::array<uint8_t, 8> pointers_saved{};
  std::vector<uint8_t> switch_states;  // 255 not written, 0 low_first, 1 high_first
  std::vector<Patch> ram_log;          // what RamWriter writes replaced, in write order
  bool installed = false;
};

// The special mode's own RAM changes, logged so that removal undoes them.
struct RamWriter {
  Installed* record;
  Model3* board;
  // False (writing nothing) when the bytes do not lie wholly inside RAM.
  bool write(uint32_t address, const void* bytes, size_t length);
};

// Removes an installed Graft first. False (one line on stderr, nothing written) when a patch
// or a position switch of the Graft does not lie inside the board's memories.
bool install(Model3& board, const Graft& graft, Installed& rec);
void remove(Model3& board, Installed& rec);
void remove_if_installed(Model3& board, Installed& rec);
// The cells where the road passes over itself follow the nearest car's height.
void update_switches(Model3& board, const Graft& graft, Installed& rec);
void update_switches_if_installed(Model3& board, const Graft& graft, Installed& rec);

}  // namespace m3::scud_graft

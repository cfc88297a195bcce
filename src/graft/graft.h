#pragma once
// The Scud course graft: one Scud Race Plus course transplanted into Daytona USA 2: Power
// Edition's program. build() copies the course's tables out of Scud's program ROM into free
// space of Daytona's (the tables of Daytona's course 1 and two unused ranges), converts what
// the games keep differently and rewrites course record 1, all as a list of patches; nothing
// is written into a board here (install.h does that).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "graft/road.h"

namespace m3 {

// The computer cars' factors of a Scud course: top speed, AI line speed scale, steering gain.
struct AiParams {
  double top = 1.0, scale = 1.0, gain = 1.0;
};
// The course's row (course clamped to 0..4); M3_AI_TOP, M3_AI_SCALE and M3_AI_GAIN replace a
// value when set.
AiParams ai_params_for_course(int course);

namespace scud_graft {

// Bytes written at a ROM offset (ROM patches) or a RAM address (RAM patches).
struct Patch {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};

// A cell where the road passes over itself: its list entry in the placed cell list table
// is rewritten to put the quads nearest the deciding car's height first.
struct PositionSwitch {
  uint32_t rom_offset = 0;
  float x = 0, z = 0;  // the cell's centre
  float threshold = 0;
  std::vector<uint8_t> low_first, high_first;
};

struct ExitPoint {
  float x = 0, z = 0;
};

class Graft {
 public:
  std::vector<Patch> rom_patches;  // ROM offsets
  std::vector<Patch> ram_patches;  // RAM addresses
  uint8_t has_pit_data = 0;
  std::array<uint32_t, 8> box_path_addresses{};
  std::vector<ExitPoint> exit_points;
  std::vector<uint8_t> lane_flags;
  int32_t course = -1;
  std::array<uint8_t, 16> course_extent{};  // big-endian {scale, centre x, 0, centre z}, RAM 0xCF970
  std::vector<PositionSwitch> switches;
  std::array<uint8_t, 8> ram_pointers{};  // big-endian {view pair table, view word list}, RAM 0xDA1A4
  std::array<uint32_t, 4> view_words{};

  // Writes every ROM patch into an image of size bytes, saving nothing. False (writing
  // nothing) when a patch does not lie wholly inside it.
  bool apply_rom_patches(uint8_t* rom, size_t size = 0x800000) const;
};

struct BuildOptions {
  uint8_t skip_pit_data = 0;
  uint8_t keep_counts = 0;  // 1: tables 10 and 11 keep Scud's count
};

struct FreeRange {
  uint32_t start = 0, length = 0;  // CPU addresses of the working ROM
};
struct Placement {
  uint32_t address = 0, size = 0;
};
struct PlaceContext {
  std::vector<FreeRange>* ranges = nullptr;
  std::vector<uint8_t>* rom = nullptr;
  std::vector<Placement>* placements = nullptr;
  bool ok = true;
  std::string* error = nullptr;
};

// Builds the Graft of Scud course 0..4 from Daytona's program ROM (board_rom, the board's
// own, with no Graft in it) and Scud Race Plus's. On false, error holds one line and out
// is untouched.
bool build(const std::vector<uint8_t>& board_rom, const std::vector<uint8_t>& scud_rom, unsigned course, Graft& out,
           std::string& error, BuildOptions options = {});

// Puts a table into the shortest free range it fits (16-byte aligned) and returns its CPU
// address; 0 when none fits, the first such failure noted in the context.
uint32_t place_table(PlaceContext& context, const std::vector<uint8_t>& bytes);

// The switches of the cells (as filled) whose list holds two quads more than 3 units apart
// in height that overlap: list_table is the cell list table's CPU address, cell_index the
// cell index table. False when a one-cell list cannot be built (error says why).
bool position_switches(const CellMap& cells, const std::vector<QuadCorners>& corners, const std::vector<float>& heights,
                       uint32_t list_table, const std::vector<uint8_t>& cell_index, std::vector<PositionSwitch>& out,
                       std::string& error);

// A RAM patch together with its ROM copy at ram_address + 0x600000.
void add_paired_patch(Graft& graft, uint32_t ram_address, const std::vector<uint8_t>& bytes);

// Unchecked: for the fixed places inside every image.
uint32_t read_rom_word(const uint8_t* rom, uint32_t cpu_address);
std::vector<uint32_t> read_course_record(const std::vector<uint8_t>& rom, uint32_t base, unsigned course);

}  // namespace scud_graft
}  // namespace m3

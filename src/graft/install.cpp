/*
 * Writes a built set of patches into the board's ROM copy and RAM, and takes it out again by means
 * of one Installed record. install() checks the ranges first, removes an earlier graft, then
 * writes ROM patches, RAM patches and two fixed RAM blocks; remove() walks back through the same
 * record. In between, RamWriter logs further RAM writes and update_switches() reorders cell list
 * entries as cars move. The same record has to be passed throughout, since the overwritten bytes
 * are kept there.
 */
#include "graft/install.h"

#include <cstdio>
#include <cstring>

#include "board/daytona_ram.h"
#include "board/model3.h"
#include "graft/road.h"

namespace m3::scud_graft {

namespace {

constexpr uint32_t kWatchedStreams[2] = {0x5177B0, 0xB1427A};
// Indexed by the Graft's course, so course 0 gets tune 3. No entry is 0, the value remove() stores
// in scud_tune.
constexpr int32_t kScudTunes[5] = {3, 1, 2, 5, 4};

// Subtracting from the size instead of adding to the address keeps a huge length from wrapping
// past the check.
bool fits(const std::vector<uint8_t>& memory, uint64_t address, uint64_t length) {
  return address <= memory.size() && length <= memory.size() - address;
}

// Saves the bytes a patch covers, then writes it.
void put(std::vector<uint8_t>& memory, const Patch& patch, std::vector<Patch>& saved) {
  // No range check here: install() has already passed each patch through fits().
  auto at = memory.begin() + patch.address;
  saved.push_back({patch.address, std::vector<uint8_t>(at, at + patch.bytes.size())});
  std::copy(patch.bytes.begin(), patch.bytes.end(), at);
}

void restore(std::vector<uint8_t>& memory, std::vector<Patch>& saved) {
  // Last saved goes back first. Where two patches overlap, the later one saved bytes the earlier
  // had already changed, so only this order ends with the original bytes.
  for (size_t i = saved.size(); i-- > 0;)
    std::copy(saved[i].bytes.begin(), saved[i].bytes.end(), memory.begin() + saved[i].address);
  saved.clear();
}

float ram_float(const std::vector<uint8_t>& ram, uint32_t address) { return get_be_float(ram.data() + address); }

}  // namespace

bool RamWriter::write(uint32_t address, const void* bytes, size_t length) {
  std::vector<uint8_t>& ram = board->ram;
  if (!fits(ram, address, length)) return false;
  // Each byte's earlier value is logged before its first change: a write that runs past the
  // logged entry at its address logs its tail as a new entry (undone first, as it came later).
  uint64_t at = address, end = uint64_t(address) + length;
  // Example: 4 bytes were logged at 0x100 and 8 are now written there. The first turn finds the
  // 4-byte entry and moves on to 0x104; the second finds none and logs 0x104 to 0x107. A write
  // starting inside an older entry gets an entry of its own, which is harmless because the older
  // one is restored after it.
  while (at < end) {
    const Patch* found = nullptr;
    for (const Patch& p : record->ram_log)
      if (p.address == at && (!found || p.bytes.size() > found->bytes.size())) found = &p;
    // An empty entry counts as none, since stepping by its size of 0 would loop for ever.
    if (!found || found->bytes.empty()) {
      record->ram_log.push_back({uint32_t(at), std::vector<uint8_t>(ram.begin() + at, ram.begin() + end)});
      break;
    }
    at += found->bytes.size();
  }
  if (length) std::memcpy(ram.data() + address, bytes, length);
  return true;
}

bool install(Model3& board, const Graft& graft, Installed& rec) {
  // The checks come before the first change, so a refused Graft leaves the board, and a graft
  // already installed, as they were.
  for (const Patch& p : graft.rom_patches)
    if (!fits(board.crom, p.address, p.bytes.size())) {
      std::fprintf(stderr, "scud graft: a ROM patch at 0x%X lies outside the program ROM\n", p.address);
      return false;
    }
  for (const PositionSwitch& s : graft.switches)
    if (!fits(board.crom, s.rom_offset, s.low_first.size()) || !fits(board.crom, s.rom_offset, s.high_first.size())) {
      std::fprintf(stderr, "scud graft: a position switch at 0x%X lies outside the program ROM\n", s.rom_offset);
      return false;
    }
  for (const Patch& p : graft.ram_patches)
    if (!fits(board.ram, p.address, p.bytes.size())) {
      std::fprintf(stderr, "scud graft: a RAM patch at 0x%X lies outside RAM\n", p.address);
      return false;
    }
  if (!fits(board.ram, kCourseExtentRam, 16) || !fits(board.ram, kViewPointersRam, 8)) {
    std::fprintf(stderr, "scud graft: the board has no RAM\n");
    return false;
  }
  // Has to come before the saving below, or the record would keep the old graft's bytes as if they
  // were the board's own.
  if (rec.installed) remove(board, rec);
  rec.rom_saved.clear();
  for (const Patch& p : graft.rom_patches) put(board.crom, p, rec.rom_saved);
  rec.ram_saved.clear();
  for (const Patch& p : graft.ram_patches) put(board.ram, p, rec.ram_saved);
  auto block = [&](uint32_t address, uint8_t* saved, const uint8_t* bytes, size_t n) {
    std::memcpy(saved, board.ram.data() + address, n);
    std::memcpy(board.ram.data() + address, bytes, n);
  };
  block(kCourseExtentRam, rec.extent_saved.data(), graft.course_extent.data(), 16);
  block(kViewPointersRam, rec.pointers_saved.data(), graft.ram_pointers.data(), 8);
  // 255 matches neither order, so the first car in reach of a cell forces a write.
  rec.switch_states.assign(graft.switches.size(), 255);
  rec.installed = true;
  if (!board.scud_music.program.empty() && graft.course >= 0 && graft.course <= 4) {
    Dsb2& dsb2 = board.dsb2;
    dsb2.mute_start[0] = kWatchedStreams[0];
    dsb2.mute_start[1] = kWatchedStreams[1];
    // A watched stream that is already playing is muted at once, without waiting for its next
    // start.
    dsb2.muted = dsb2.playing && dsb2.play_start != 0 &&
                 (dsb2.play_start == kWatchedStreams[1] || dsb2.play_start == kWatchedStreams[0]);
    board.scud_tune = kScudTunes[graft.course];
    board.scud_music.reset_and_play(0);
    board.scud_tune_playing = 0;
  }
  return true;
}

// Expects an installed record: with a fresh one the two blocks would be overwritten with zeros.
// Bytes written by update_switches() are not logged; they go when the ROM patch holding the cell
// list table is restored.
void remove(Model3& board, Installed& rec) {
  // Exactly the reverse of what went in: the logged writes, the two blocks, the RAM
  // patches, then the ROM patches.
  restore(board.ram, rec.ram_log);
  if (fits(board.ram, kViewPointersRam, 8) && fits(board.ram, kCourseExtentRam, 16)) {
    std::memcpy(board.ram.data() + kViewPointersRam, rec.pointers_saved.data(), 8);
    std::memcpy(board.ram.data() + kCourseExtentRam, rec.extent_saved.data(), 16);
  }
  restore(board.ram, rec.ram_saved);
  restore(board.crom, rec.rom_saved);
  rec.installed = false;
  board.dsb2.mute_start[0] = board.dsb2.mute_start[1] = 0;
  board.scud_tune = 0;
}

void remove_if_installed(Model3& board, Installed& rec) {
  if (rec.installed) remove(board, rec);
}

void update_switches(Model3& board, const Graft& graft, Installed& rec) {
  if (rec.switch_states.size() < graft.switches.size()) rec.switch_states.resize(graft.switches.size(), 255);
  for (size_t i = 0; i < graft.switches.size(); i++) {
    const PositionSwitch& s = graft.switches[i];
    int best = -1;
    float best_d2 = 0, height = 0;
    for (int slot = 0; slot < 40; slot++) {
      const uint32_t car = daytona_ram::car_slot(slot);
      const uint8_t* p = board.ram.data() + car;
      // A slot whose first four bytes are zero is taken as empty.
      if (!(p[0] | p[1] | p[2] | p[3])) continue;
      float dx = ram_float(board.ram, car + 0x1C) - s.x, dz = ram_float(board.ram, car + 0x24) - s.z;
      float d2 = dx * dx + dz * dz;
      // 2304 is 48 squared, so only cars less than 48 units from the cell's centre count. The
      // negated tests also drop a NaN distance, and on a tie the lower slot stays.
      if (!(d2 < 2304.0f) || (best >= 0 && !(d2 < best_d2))) continue;
      best = slot;
      best_d2 = d2;
      height = ram_float(board.ram, car + 0x20);
      if (slot == 0) break;  // the player decides whenever in reach
    }
    // With no car in reach the list keeps its last order.
    if (best < 0) continue;
    const bool high = height > s.threshold;
    // The ROM is touched only when the order changes. A height equal to the threshold counts as
    // low.
    if (rec.switch_states[i] == (high ? 1 : 0)) continue;
    const std::vector<uint8_t>& bytes = high ? s.high_first : s.low_first;
    std::copy(bytes.begin(), bytes.end(), board.crom.begin() + s.rom_offset);
    rec.switch_states[i] = high ? 1 : 0;
  }
}

void update_switches_if_installed(Model3& board, const Graft& graft, Installed& rec) {
  if (rec.installed && !graft.switches.empty()) update_switches(board, graft, rec);
}

}  // namespace m3::scud_graft

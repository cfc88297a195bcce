// Board lifecycle: construction, the romset manifest and chip images, resets, and the
// saved memories (backup RAM and the EEPROM image).
#include "board/model3.h"

#include "board/games.h"
#include "board/switches.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "plat/atomic_file.h"
#include "plat/env.h"
#include "plat/json.h"
#include "plat/system.h"
#include "rec/jit.h"

namespace m3 {

namespace {
// Lines the capped log may still print in this process. Nothing here ever raises the count again,
// not even a board reset.
std::atomic<int> g_log_budget{400};

// One saved memory through "<file>.tmp", synced before it replaces the old one.
bool write_saved(const std::string& path, const void* data, size_t n, std::string& error) {
  if (plat::write_file_atomic(path, data, n, error, plat::Sync::kYes)) return true;
  error = "nvram: " + error;
  return false;
}

// True when text is one whole JSON object: it opens with '{' and its brackets close again,
// with only blanks after. A manifest cut short never closes.
bool whole_json_object(const std::string& text) {
  size_t p = text.find_first_not_of(" \t\r\n");
  if (p == std::string::npos || text[p] != '{') return false;
  int depth = 0;
  bool in_string = false;
  for (; p < text.size(); ++p) {
    char c = text[p];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and the brackets behind it stay uncounted.
      if (c == '\\') ++p;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // One depth counts both kinds of bracket: {"a":[1]} goes 1, 2, 1, 0. At 0 the answer is
      // final, and anything but blanks after the object refuses the text.
      if (--depth == 0) return text.find_first_not_of(" \t\r\n", p + 1) == std::string::npos;
    }
  }
  return false;
}

// The last name of a folder path ("data/dayto2pe/" and "." give the folder's own name).
std::string folder_name(const std::filesystem::path& folder) {
  std::filesystem::path p = folder.lexically_normal();
  // A trailing slash survives lexically_normal and leaves the filename empty, so "data/dayto2pe/"
  // steps to its parent "data/dayto2pe", whose filename is the wanted one.
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

// folder/name of exactly size bytes into out. A file that is there but cannot be taken is
// moved to name.bad, said in one line, so that the next save cannot overwrite it.
bool load_saved(const std::string& folder, const char* name, uint64_t size, std::vector<uint8_t>& out) {
  const std::string path = folder + "/" + name;
  plat::RomFile f;
  if (f.open(path, size)) {
    out.assign(f.data, f.data + f.size);
    return true;
  }
  // A file that does not exist is the ordinary first run: nothing is moved and nothing is printed.
  if (f.failure == plat::RomFile::kMissing) return false;
  std::string why = plat::failure_text(f.failure);
  if (f.failure == plat::RomFile::kWrongSize) {
    std::error_code ec;
    // The error_code form keeps a failing size lookup from throwing; it can only spoil the number
    // in the message.
    why = std::to_string(std::filesystem::file_size(path, ec)) + " bytes, not " + std::to_string(size);
  }
  const std::string bad = path + ".bad";
  if (plat::move_file(path, bad))
    std::fprintf(stderr, "nvram: %s is %s: kept as %s, starting fresh\n", path.c_str(), why.c_str(), bad.c_str());
  else
    std::fprintf(stderr, "nvram: %s is %s and could not be moved to %s: starting fresh\n", path.c_str(), why.c_str(),
                 bad.c_str());
  return false;
}
}  // namespace

bool board_log_take() {
  int n = g_log_budget.load(std::memory_order_relaxed);
  // A failed exchange reloads n with the current count, so the loop retries against fresh data and
  // gives up at 0. Each true answer therefore takes exactly one from the budget, and threads
  // racing for the last line cannot push it below zero. Relaxed order is enough because the count
  // guards no other data.
  while (n > 0)
    if (g_log_budget.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
  return false;
}

int board_log_remaining() { return g_log_budget.load(std::memory_order_relaxed); }

bool read_file(const std::string& path, std::vector<uint8_t>& out, uint64_t expected) {
  plat::RomFile f;
  if (!f.open(path, expected)) return false;
  out.assign(f.data, f.data + f.size);
  return true;
}

bool known_set_name(const std::string& name) { return find_game(name) != nullptr; }

Model3::Model3() {
  cpu.bus = this;
  cpu.delay_skip = !board_switches().no_loop_skip;
  cpu.poll_skip = !board_switches().no_poll_skip;
  cpu.ctx.k[0] = 0.0;
  cpu.ctx.k[1] = 1.0;
  // 2^31 here and -2^31 - 1 below are the nearest whole numbers outside the signed 32-bit range on
  // either side; a double holds both exactly.
  cpu.ctx.k[2] = 2147483648.0;
  cpu.ctx.k[3] = -2147483649.0;
  io.context = this;
  set_neutral_cabinet(inputs);
  ram.assign(kRamSize, 0);
  // All ones is also what load_nvram falls back to, so a board that never loads its saved memories
  // starts like one whose file is missing.
  backup.assign(kBackupSize, 0xFF);
  tile_vram.assign(0x100000, 0);
  tile_ram.assign(0x8000, 0);
  palette.assign(0x20000, 0);
  sound_threaded = !board_switches().sound_inline;
}

// The destructor (which stops the sound thread) is in frame.cpp.

bool Model3::read_romset(const std::string& folder, std::string& error) {
  const std::string path = folder + "/romset.json";
  std::string text;
  plat::RomFile::Failure failure;
  if (!plat::read_text_file(path, text, failure)) {
    if (failure == plat::RomFile::kMissing) error = path + " missing" + plat::kSetFolderHint;
    else if (failure == plat::RomFile::kWrongSize)
      error = path + ": over " + std::to_string(plat::kTextLimit >> 20) + " MB, not a set's manifest";
    else error = path + ": " + plat::failure_text(failure);
    return false;
  }
  if (!whole_json_object(text)) {
    error = path + ": cut short or not JSON" + plat::kSetFolderHint;
    return false;
  }
  plat::JsonCursor cursor{text.data(), text.data() + text.size()};
  const plat::Json manifest = plat::parse_json(cursor);
  set_name = manifest.get("set").text;
  const std::string& s = manifest.get("step").text;
  // One digit, a separator and one digit become one hex-style byte: "2.1" gives 2 * 16 + 1 = 0x21,
  // so steps compare in order. Text of another length leaves step as it was.
  if (s.size() == 3) step = (s[0] - '0') * 16 + (s[2] - '0');
  // Whole megahertz; a clock that would not fit 32 bits is none.
  const int64_t mhz = manifest.get("cpu_mhz").integer;
  // 4294 MHz is 4,294,000,000 Hz and still fits; 4295 would pass 4,294,967,295. The 0 stored for a
  // refused clock is what fails the manifest below.
  cpu_hz = mhz > 0 && mhz <= 4294 ? uint32_t(mhz * 1000000) : 0;
  rombank2 = manifest.get("rombank2").boolean;
  music = manifest.get("music").text;
  // The name has not been checked yet, so find_game may return null here and must be tested before
  // its field is read.
  if (step == 0x15) scsi_base = find_game(set_name) && find_game(set_name)->scsi_at_f9 ? 0xF9000000 : 0xC1000000;
  else scsi_base = 0xF9000000;
  if (set_name.empty() || cpu_hz == 0) {
    error = folder + "/romset.json: not understood";
    return false;
  }
  // The name becomes a cache folder name: only the sets this board knows are taken.
  if (!known_set_name(set_name)) {
    error = folder + "/romset.json: unknown set \"" + set_name + "\"";
    // A refused name is not left behind, since start_jit builds its cache path from set_name.
    set_name.clear();
    return false;
  }
  // The folder's name is the set's: a manifest copied into another set's folder would run,
  // and save, as the wrong game. A link named otherwise may point at the right folder.
  std::error_code ec;
  // The name as written is tried first, then the path with links resolved. If resolving fails, the
  // error_code form returns an empty path, whose name cannot equal the non-empty set_name.
  if (folder_name(folder) != set_name && folder_name(std::filesystem::weakly_canonical(folder, ec)) != set_name) {
    error = folder + "/romset.json: names the set " + set_name + ", not this folder's " + folder_name(folder) +
            plat::kSetFolderHint;
    set_name.clear();
    return false;
  }
  return true;
}

bool Model3::load_roms(const std::string& folder, std::string& error) {
  if (!read_romset(folder, error)) return false;
  // The tables hold raw pointers into the memories about to be replaced, so they are emptied
  // before the first image is read. reset_devices maps RAM, program ROM and backup RAM again, so a
  // reset has to follow a load.
  std::fill(std::begin(read_pages), std::end(read_pages), nullptr);
  std::fill(std::begin(write_pages), std::end(write_pages), nullptr);
  if (!read_file(folder + "/crom.bin", crom, kCromSize)) {
    error = folder + "/crom.bin missing or the wrong size" + plat::kSetFolderHint;
    return false;
  }
  if (!crom_bank.open(folder + "/crom_bank.bin", kCromBankSize)) {
    error = folder + "/crom_bank.bin missing or the wrong size" + plat::kSetFolderHint;
    return false;
  }
  if (!vrom.open(folder + "/vrom.bin", kVromSize)) {
    error = folder + "/vrom.bin missing or the wrong size" + plat::kSetFolderHint;
    return false;
  }
  if (!sound_board.load(folder, error)) return false;
  // A board object can be loaded again with another set; emptying the music board this set does
  // not use drops the earlier set's program and stream.
  if (music != "dsb2") {
    dsb2.program.clear();
    dsb2.stream.close();
  }
  if (music != "dsbz80") {
    dsbz80.program.clear();
    dsbz80.stream.close();
  }
  // Without its music or drive board the set still plays: that board stays silent.
  std::string why;
  if ((music == "dsb2" && !dsb2.load(folder, why)) || (music == "dsbz80" && !dsbz80.load(folder, why)))
    std::fprintf(stderr, "music board: %s: the set plays without music\n", why.c_str());
  if (!drive.load(folder, why))
    std::fprintf(stderr, "drive board: %s: the set plays without force feedback\n", why.c_str());
  drive_reply = board_switches().drive_reply;
  real3d.vrom_data = vrom.data;
  real3d.vrom_words = uint32_t(vrom.size / 4);
  // A clock below 8.25 MHz would give no time base at all: at least one cycle a tick.
  cpu.tb_divider = std::max(1u, (cpu_hz + 8250000u) / 16500000u);
  jtag.step = step;
  real3d.step = step;
  clock_hz = cpu_hz;
  cycles_per_line = uint32_t(int(cpu_hz / kLineRate + 0.5));
  // Pci::reset leaves real3d_id alone, so the value chosen here lasts through later resets.
  pci.real3d_id = step < 0x20 ? 0x16C311DB : 0x178611DB;
  return true;
}

// Clears the working memories and the video state, then lets reset_devices rebuild the rest.
// Backup RAM is not cleared, so what load_nvram read is still there when the game starts.
void Model3::reset() {
  if (jit) jit->keep_native_blocks();
  // Filled in place, so the address of the RAM that start_jit handed to the recompiler stays good.
  std::fill(ram.begin(), ram.end(), 0);
  std::fill(tile_vram.begin(), tile_vram.end(), 0);
  std::fill(tile_ram.begin(), tile_ram.end(), 0);
  std::fill(palette.begin(), palette.end(), 0);
  std::memset(comm.shared_ram, 0, sizeof comm.shared_ram);
  std::memset(comm.cpu_ram, 0, sizeof comm.cpu_ram);
  real3d.clear();
  vblank = 0;
  tile_reg0 = 0;
  tile_control = 0;
  tile_words[0] = tile_words[1] = 0;
  tile_scroll[0] = tile_scroll[1] = 0;
  real3d_frame_ready = 0;
  timer_deadline = 0;
  real3d_status = 0;
  reset_devices();
}

// Rebuilds the page tables from nothing and resets the devices without clearing RAM. The order
// matters in the tables: whole memories are mapped first, then a watch takes its pages out again,
// because an access to a null page goes through the slow accessors.
void Model3::reset_devices() {
  cpu.bus = this;
  cpu.reset();
  // Set after cpu.reset, so that the reset cannot replace it.
  if (step >= 0x20) cpu.pvr = 0x00071202;

  std::fill(std::begin(read_pages), std::end(read_pages), nullptr);
  std::fill(std::begin(write_pages), std::end(write_pages), nullptr);
  for (uint32_t p = 0; p < kRamSize >> 16; ++p) read_pages[p] = write_pages[p] = ram.data() + (p << 16);
  ram_watch_address = ram_watch_length = 0;
  if (const char* w = board_switches().ram_watch) {
    unsigned address = 0, length = 1;
    // The address alone is enough, and length then stays 1. The length is decimal here, while the
    // ROM watch below reads its length as hex.
    if (std::sscanf(w, "%x,%u", &address, &length) >= 1 && length > 0) {
      ram_watch_address = address;
      ram_watch_length = length;
      if (address < kRamSize) read_pages[address >> 16] = write_pages[address >> 16] = nullptr;
    }
  }
  // An image that was never loaded is not mapped, as the loop would form pointers beyond its end.
  if (crom.size() == kCromSize)
    for (uint32_t p = 0; p < kCromSize >> 16; ++p) read_pages[(kProgramRomBase >> 16) + p] = crom.data() + (p << 16);
  rom_watch_address = rom_watch_length = 0;
  rom_watch_frame = 0;
  if (const char* w = board_switches().rom_watch) {
    unsigned address = 0, length = 1;
    unsigned long long first = 0;
    if (std::sscanf(w, "%x,%x,%llu", &address, &length, &first) >= 1 && length > 0) {
      rom_watch_address = address;
      rom_watch_length = length;
      rom_watch_frame = first;
      // The sum is made in 64 bits so that it cannot wrap: address FFFFFFF0 with length 20 hex
      // ends at 10000000F, page 10000 hex, and the loop stops at the table's last page, FFFF.
      uint64_t end = uint64_t(address) + length - 1;
      for (uint64_t p = address >> 16; p <= (end >> 16) && p < 65536; ++p) read_pages[p] = nullptr;
    }
  }
  // The same 128 KB of backup RAM appears eight times, 32 MB apart, from F00C0000 to FE0C0000.
  // Each copy takes two 64 KB pages, so a write through one is seen through all.
  for (uint32_t k = 0; k < 8; ++k) {
    uint32_t page = (0xF00C0000u + k * 0x2000000u) >> 16;
    read_pages[page] = write_pages[page] = backup.data();
    read_pages[page + 1] = write_pages[page + 1] = backup.data() + 0x10000;
  }
  if (board_switches().crom_log && crom_bank.size >= 4096) crom_log = true;
  set_crom_bank(0xFF);
  crom_bank_reg1 = 0;
  if (rombank2) set_crom_bank2(0xFF);

  dma.reset();
  comm.reset();
  // The communication board gets pointers to the live frame count and program counter, not copies;
  // they are good only while this Model3 stays where it is.
  comm.frame_counter = &frame;
  comm.cpu_pc = &cpu.pc;

  irq.reset();
  timer_running = 0;
  pci.reset(step);
  scsi.reset();
  jtag.reset();

  eeprom.reset_lines();

  io.on_output = &Model3::io_out_port;
  io.on_input = &Model3::io_in_port;
  // Points into inputs, so later changes to the cabinet's analog values need no copying.
  io.analog = inputs + kCabinetAnalog;
  io.context = this;
  io.reset();

  frame = 0;
  line = 0;

  if (!sound_board.program.empty()) sound_board.reset();  // an unloaded board is never run
  dsb2.reset();
  dsbz80.reset();
  drive.reset();

  // Sound left from before the reset is dropped, with its fraction of a sample and the queued
  // command and reply bytes, so none of it leaks into frame 0.
  audio.clear();
  sample_carry = 0;
  uart_bytes.clear();
  replies_by_line.clear();
  replies.clear();
}

void Model3::start_jit() {
  // The board lets go of its old recompiler before building the next, which is given the same cpu,
  // RAM and cache file.
  jit.reset();
  std::string path;
  if (!board_switches().no_jit_cache) {
    const std::string folder = "cache/" + set_name;
    std::string why;
    if (plat::make_folders(folder, &why)) path = folder + "/blocks.bin";
    else
      std::fprintf(stderr, "recompiler: %s cannot be made (%s): no code cache this run\n", folder.c_str(), why.c_str());
  }
  jit = std::make_shared<rec::Jit>(cpu, ram.data(), uint32_t(ram.size()), path, rec::CodeWindow{kProgramRomBase});
  if (!jit->attached()) jit.reset();  // the compiler library does not work here: interpreted
}

bool Model3::load_nvram(const std::string& folder) {
  bool backup_read = load_saved(folder, "backup.bin", backup.size(), backup);
  // A failed load leaves the vector as it was, perhaps with another session's data, so it is
  // blanked here.
  if (!backup_read) std::fill(backup.begin(), backup.end(), 0xFF);
  std::vector<uint8_t> image;
  bool eeprom_read = load_saved(folder, "eeprom.bin", 128, image);
  // Words are stored low byte first, as save_nvram writes them: bytes 34 12 become 0x1234. Without
  // an image every word reads as all ones.
  for (int k = 0; k < 64; ++k) eeprom.words[k] = eeprom_read ? uint16_t(image[2 * k] | image[2 * k + 1] << 8) : 0xFFFF;
  return eeprom_read || backup_read;
}

bool Model3::save_nvram(const std::string& folder, std::string& error) {
  uint8_t image[128];
  for (int k = 0; k < 64; ++k) {
    image[2 * k] = uint8_t(eeprom.words[k]);
    image[2 * k + 1] = uint8_t(eeprom.words[k] >> 8);
  }
  std::string e1, e2;
  bool ok1 = write_saved(folder + "/backup.bin", backup.data(), backup.size(), e1);
  bool ok2 = write_saved(folder + "/eeprom.bin", image, sizeof image, e2);
  // One line naming every file that failed.
  if (!ok1) error = e1;
  // With two failures the second message loses its "nvram:" prefix, cut at the first blank, so the
  // joined line carries it once.
  if (!ok2) error = ok1 ? e2 : e1 + "; " + e2.substr(e2.find(' ') + 1);
  return ok1 && ok2;
}

bool Model3::save_nvram(const std::string& folder) {
  std::string error;
  if (save_nvram(folder, error)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

bool Model3::settle_eeprom(std::string& error) {
  if (eeprom_settings_valid(eeprom.words)) return true;
  // The settling frames run with sound off; the caller's setting comes back after the loop, before
  // either outcome returns.
  uint8_t saved = sound_on;
  sound_on = 0;
  reset();
  const auto begin = std::chrono::steady_clock::now();
  int frames = 0;
  bool stopped = false, late = false;
  for (; frames < kSettleFrames; ++frames) {
    // Checked ahead of each frame, so a stop that is already set runs none.
    if (stop && stop->load()) {
      stopped = true;
      break;
    }
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() >= settle_seconds) {
      late = true;
      break;
    }
    run_frame();
  }
  sound_on = saved;
  // The settings are judged once, after the loop, so a stopped or late run still succeeds if the
  // game had written them by then.
  if (!eeprom_settings_valid(eeprom.words)) {
    char why[96] = "";
    if (stopped) std::snprintf(why, sizeof why, " (stopped after %d of %d frames)", frames, kSettleFrames);
    else if (late)
      std::snprintf(why, sizeof why, " in %.0f s (%d of %d frames)", settle_seconds, frames, kSettleFrames);
    error = set_name + ": the game wrote no settings" + why;
    return false;
  }
  eeprom.words[15] &= 0x00FF;
  eeprom.words[44] &= 0x00FF;
  // The checksum has to follow the two edits above, as it is computed from the changed words.
  eeprom.words[3] = eeprom_settings_crc(eeprom.words);
  reset();
  frame = 0;
  return true;
}

}  // namespace m3

/*
 * Binds the name, kind, default and help text of each board switch to the code that stores its
 * value in BoardSwitches. board_switches hands out the values from one shared cache, and
 * board_switch_table turns the same rows into a list, so a row added to kTable shows up in both.
 * The rows refer to members of the struct in the header, which must exist first.
 */
#include "board/switches.h"

#include <cstdlib>

namespace m3 {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to this source.
const char kNoJitCacheSwitch[] = "M3_NO_JIT_CACHE";

namespace {

using S = BoardSwitches;
// The default column is descriptive text. The value an unset switch really has is the member's
// initialiser in BoardSwitches, so the two must be changed together.
const plat::SwitchField<S> kTable[] = {
    {{"M3_LOG_COMM", "flag", "unset", "prints the comm board's register and shared-memory traffic and its link state"},
     plat::read_flag<&S::log_comm>},
    {{"M3_LINK_SIM", "flag", "unset", "the comm board links and runs its link frames with no network link behind it"},
     plat::read_flag<&S::link_sim>},
    {{"M3_LOG_UART", "flag", "unset", "prints the bytes the board's serial port sends and receives"},
     plat::read_flag<&S::log_uart>},
    {{"M3_LOG_EEPROM_RAW", "flag", "unset", "prints the EEPROM's data line bit by bit while it is selected"},
     plat::read_flag<&S::log_eeprom_raw>},
    {{"M3_LOG_EEPROM", "flag", "unset", "prints each EEPROM command"}, plat::read_flag<&S::log_eeprom>},
    {{"M3_SOUND_CPU", "cpu list", "unset", "read and parsed for the record; the sound thread is not pinned"},
     plat::read_text<&S::sound_cpu>},
    // strtoll with base 0: text that is not a number is frame 0, as it always was.
    {{"M3_CROM_WHO", "int", "unset (off)",
      "from this frame on, prints the first read of each 64 KB piece of the banked program ROM"},
     [](S& s, const char* t) {
       // A null text leaves crom_who at -1. Base 0 takes the base from the prefix: "16" and "0x10"
       // both give 16, and "010" gives 8.
       if (t) s.crom_who = std::strtoll(t, nullptr, 0);
     }},
    // Hexadecimal; text that is not a number watches word 0.
    {{"M3_DL_WATCH", "hex", "unset (off)", "prints each write to this word of culling memory B"},
     [](S& s, const char* t) {
       // Base 16 accepts the digits with or without 0x, so "10" gives 16.
       if (t) s.dl_watch = std::strtoll(t, nullptr, 16);
     }},
    {{"M3_NO_LOOP_SKIP", "flag", "unset", "the interpreter runs countdown delay loops instead of skipping them"},
     plat::read_flag<&S::no_loop_skip>},
    {{"M3_NO_POLL_SKIP", "flag", "unset", "the interpreter runs poll loops instead of skipping them"},
     plat::read_flag<&S::no_poll_skip>},
    {{"M3_SOUND_INLINE", "flag", "unset",
      "the sound boards run line by line on the game thread instead of a frame later on the sound thread"},
     plat::read_flag<&S::sound_inline>},
    {{"M3_DRIVE_REPLY", "flag", "unset", "the drive board's reply byte is read in place of cabinet input 3"},
     plat::read_flag<&S::drive_reply>},
    {{"M3_RAM_WATCH", "hex,count", "unset", "ADDRESS[,LENGTH]: prints the reads and writes of these RAM bytes"},
     plat::read_text<&S::ram_watch>},
    {{"M3_ROM_WATCH", "hex,hex,int", "unset",
      "ADDRESS[,LENGTH[,FRAME]]: prints the reads of these program ROM bytes from that frame on"},
     plat::read_text<&S::rom_watch>},
    {{"M3_CROM_LOG", "flag", "unset", "the banked program ROM is read through the slow path, for the logs"},
     plat::read_flag<&S::crom_log>},
    {{kNoJitCacheSwitch, "flag", "unset", "the recompiler neither reads nor writes cache/SET/blocks.bin"},
     plat::read_flag<&S::no_jit_cache>},
    {{"M3_DMA_LOG", "flag", "unset", "prints each Real3D DMA transfer"}, plat::read_flag<&S::dma_log>},
};

}  // namespace

const BoardSwitches& board_switches() {
  // The static is initialised once even if several threads arrive together, and the object is not
  // deleted, so the returned reference stays valid while other statics are destroyed at exit.
  static auto* cache = new plat::SwitchCache<BoardSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> board_switch_table() { return plat::switch_list(kTable); }

}  // namespace m3

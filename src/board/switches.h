#pragma once
// The board's switches, read once per process on first use.
#include <cstdint>
#include <vector>

#include "plat/switch_table.h"

namespace m3 {

struct BoardSwitches {
  bool log_comm = false;            // M3_LOG_COMM
  bool link_sim = false;            // M3_LINK_SIM
  bool log_uart = false;            // M3_LOG_UART
  bool log_eeprom_raw = false;      // M3_LOG_EEPROM_RAW
  bool log_eeprom = false;          // M3_LOG_EEPROM
  const char* sound_cpu = nullptr;  // M3_SOUND_CPU
  int64_t crom_who = -1;            // M3_CROM_WHO, -1 unset
  int64_t dl_watch = -1;            // M3_DL_WATCH, -1 unset
  bool no_loop_skip = false;        // M3_NO_LOOP_SKIP
  bool no_poll_skip = false;        // M3_NO_POLL_SKIP
  bool sound_inline = false;        // M3_SOUND_INLINE
  bool drive_reply = false;         // M3_DRIVE_REPLY
  const char* ram_watch = nullptr;  // M3_RAM_WATCH
  const char* rom_watch = nullptr;  // M3_ROM_WATCH
  bool crom_log = false;            // M3_CROM_LOG
  bool no_jit_cache = false;        // M3_NO_JIT_CACHE
  bool dma_log = false;             // M3_DMA_LOG
};

const BoardSwitches& board_switches();
std::vector<plat::Switch> board_switch_table();

// The name of the switch that keeps the recompiler's code cache off (benches set it).
extern const char kNoJitCacheSwitch[];

}  // namespace m3

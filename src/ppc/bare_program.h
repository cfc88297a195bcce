#pragma once
// Runs a bare PowerPC program built like the PowerPC workload (flat image at 0x10000, entry
// there, exit through `sc` at the symbol bench_exit) on a RamBus.
#include <cstdint>
#include <string>
#include <vector>

#include "ppc/cpu.h"
#include "ppc/ram_bus.h"

namespace ppc {

struct BareProgram {
  std::vector<uint8_t> image;
  uint32_t entry = 0x10000, bench_exit = 0, bench_result = 0;
};

// Reads DIR/guest.bin and DIR/guest.sym. False with a one-line message when either is missing.
bool load_bare_program(const std::string& dir, BareProgram& out, std::string& error);

struct BareRun {
  uint64_t instructions = 0;  // cycles up to the sc at bench_exit
  uint32_t r3 = 0, result = 0;
  bool finished = false;
};

// Loads the program, sets r1 = top of RAM, MSR[FP], and runs it until the exit sc is taken
// (or max_cycles pass).
BareRun run_bare_program(Cpu& cpu, RamBus& bus, const BareProgram& prog, uint64_t max_cycles);

}  // namespace ppc

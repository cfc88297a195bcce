/*
 * Loads a flat PowerPC image with its symbol addresses and runs it on cleared RAM until it exits
 * or its cycles run out. The symbols link the two halves: one tells the run where the exit is,
 * another where to read the result.
 */
#include "ppc/bare_program.h"

#include <cstdio>
#include <sstream>

#include "plat/rom_file.h"

namespace ppc {

bool load_bare_program(const std::string& dir, BareProgram& out, std::string& error) {
  plat::RomFile bin;
  if (!bin.open(dir + "/guest.bin")) {
    error = "bare program: cannot read " + dir + "/guest.bin (" + plat::failure_text(bin.failure) + ")";
    return false;
  }
  out.image.assign(bin.data, bin.data + bin.size);
  std::string text;
  plat::RomFile::Failure failure;
  // An unreadable symbol file counts as an empty one, so the check for the two required symbols
  // reports it.
  if (!plat::read_text_file(dir + "/guest.sym", text, failure)) text.clear();
  std::istringstream sym(text);
  std::string name, addr;
  while (sym >> name >> addr) {
    uint32_t v = uint32_t(std::stoul(addr, nullptr, 16));
    if (name == "bench_exit") out.bench_exit = v;
    else if (name == "bench_result") out.bench_result = v;
    else if (name == "_start") out.entry = v;
  }
  if (!out.bench_exit || !out.bench_result) {
    error = "bare program: " + dir + "/guest.sym lacks bench_exit or bench_result";
    return false;
  }
  return true;
}

BareRun run_bare_program(Cpu& cpu, RamBus& bus, const BareProgram& prog, uint64_t max_cycles) {
  BareRun res;
  std::fill(bus.ram.begin(), bus.ram.end(), 0);
  bus.load(0x10000, prog.image);
  // The system-call vector parks the processor in a loop of its own.
  bus.poke32(0xC00, 0x48000000);
  cpu.bus = &bus;
  // Must come before the register setup, since it zeroes the registers and sets its own pc and
  // msr. It also restarts cycles at 0, which max_cycles is measured from.
  cpu.reset();
  cpu.pc = prog.entry;
  // Leaves the IP bit clear, so sc enters at 0xC00 and not at 0xFFF00C00.
  cpu.msr = Cpu::kMsrFP;
  cpu.r[1] = uint32_t(bus.ram.size()) - 0x100;
  const uint32_t sc_at = prog.bench_exit + 4;
  while (cpu.cycles < max_cycles) {
    cpu.run(std::min(cpu.cycles + 10000, max_cycles));
    // SRR0 holds the address after the sc: with bench_exit at 0x10100 the sc is at 0x10104 and
    // SRR0 is 0x10108. Other system calls park at the same vector but do not match.
    if (cpu.pc == 0xC00 && cpu.srr0 == sc_at + 4) {
      res.finished = true;
      break;
    }
  }
  res.r3 = cpu.r[3];
  res.result = bus.peek32(prog.bench_result);
  res.instructions = cpu.cycles;
  return res;
}

}  // namespace ppc

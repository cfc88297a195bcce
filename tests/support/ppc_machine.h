#pragma once
// A PowerPC processor wired to a bus of its own, for tests that run hand-made programs:
//
//   test_support::PpcMachine<> m;           // 8 MB of RAM from address 0 (ppc::RamBus)
//   test_support::PpcMachine<> m(0x40000);  // the arguments go to the bus
//   test_support::PpcMachine<MyBus> m;      // any ppc::Bus
//   m.put(0x1000, {ppc_asm::li(3, 1), ppc_asm::blr()});
//
// The processor is as reset leaves it (PC 0xFFF00100, MSR[IP] only). Both live on the heap:
// the bus's page tables and the processor's block tables are large. Invalidations stands in for
// the recompiler where a test looks at what the processor's stores invalidate.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ppc/cpu.h"
#include "ppc/native_code.h"
#include "ppc/ram_bus.h"

namespace test_support {

template <class BusT = ppc::RamBus>
struct PpcMachine {
  std::unique_ptr<BusT> bus;
  std::unique_ptr<ppc::Cpu> cpu = std::make_unique<ppc::Cpu>();

  template <class... Args>
  explicit PpcMachine(Args&&... bus_args) : bus(std::make_unique<BusT>(std::forward<Args>(bus_args)...)) {
    cpu->bus = bus.get();
  }

  // Stores words from address a on through the bus (not the processor: no code is invalidated).
  void put(uint32_t a, const std::vector<uint32_t>& words) {
    for (uint32_t w : words) bus->write32(a, w), a += 4;
  }
};

// Stands in for the recompiler and records each range of code the processor invalidates.
struct Invalidations : ppc::NativeCode {
  std::vector<std::pair<uint32_t, uint32_t>> calls;  // address, bytes
  void request(uint32_t, ppc::BlockEntry&) override {}
  void install_ready() override {}
  void invalidate(uint32_t a, uint32_t n) override { calls.emplace_back(a, n); }
  uint32_t check_block(ppc::Cpu&, ppc::BlockEntry&, uint32_t) override { return 0; }
};

}  // namespace test_support

// The shared PowerPC workload runs to the same state, memory and cycle count recompiled as
// interpreted.
#include <gtest/gtest.h>

#include <memory>

#include "ppc/bare_program.h"
#include "rec/jit.h"

TEST(RecWorkload, SameStateRecompiledAndInterpreted) {
  ppc::BareProgram prog;
  std::string err;
  ASSERT_TRUE(ppc::load_bare_program(REC_WORKLOAD_DIR, prog, err)) << err;
  auto bus_i = std::make_unique<ppc::RamBus>(), bus_n = std::make_unique<ppc::RamBus>();
  auto cpu_i = std::make_unique<ppc::Cpu>(), cpu_n = std::make_unique<ppc::Cpu>();
  ppc::BareRun ri = ppc::run_bare_program(*cpu_i, *bus_i, prog, 1ull << 34);
  ASSERT_TRUE(ri.finished);
  cpu_n->bus = bus_n.get();
  rec::Jit jit(*cpu_n, bus_n->ram.data(), uint32_t(bus_n->ram.size()), "");
  ppc::BareRun rn = ppc::run_bare_program(*cpu_n, *bus_n, prog, 1ull << 34);
  ASSERT_TRUE(rn.finished);
  EXPECT_GT(jit.ready, 50u);
  EXPECT_EQ(rn.result, ri.result);
  EXPECT_EQ(rn.instructions, ri.instructions);
  EXPECT_EQ(std::memcmp(&cpu_n->state(), &cpu_i->state(), sizeof(ppc::State)), 0);
  EXPECT_TRUE(bus_n->ram == bus_i->ram);
}

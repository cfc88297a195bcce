// The shared PowerPC workload runs to the same state, memory and cycle count recompiled as
// interpreted.
#include <gtest/gtest.h>

#include <memory>

#include "ppc/bare_program.h"
#include "rec/jit.h"
#include "support/ppc_machine.h"

// Loads one program and runs it on two separate machines, the first interpreted, the second with a
// Jit built over its cpu and RAM before the run starts. The check on jit.ready keeps the
// comparison from passing when hardly anything was recompiled. State is compared bytewise, RAM in
// full.
TEST(RecWorkload, SameStateRecompiledAndInterpreted) {
  ppc::BareProgram prog;
  std::string err;
  ASSERT_TRUE(ppc::load_bare_program(REC_WORKLOAD_DIR, prog, err)) << err;
  test_support::PpcMachine<> interp, native;
  ppc::BareRun ri = ppc::run_bare_program(*interp.cpu, *interp.bus, prog, 1ull << 34);
  ASSERT_TRUE(ri.finished);
  rec::Jit jit(*native.cpu, native.bus->ram.data(), uint32_t(native.bus->ram.size()), "");
  ppc::BareRun rn = ppc::run_bare_program(*native.cpu, *native.bus, prog, 1ull << 34);
  ASSERT_TRUE(rn.finished);
  EXPECT_GT(jit.ready, 50u);
  EXPECT_EQ(rn.result, ri.result);
  EXPECT_EQ(rn.instructions, ri.instructions);
  EXPECT_EQ(std::memcmp(&native.cpu->state(), &interp.cpu->state(), sizeof(ppc::State)), 0);
  EXPECT_TRUE(native.bus->ram == interp.bus->ram);
}

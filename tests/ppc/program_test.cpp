// The PowerPC workload run to bench_exit on the interpreter against qemu-ppc's checksum.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "ppc/bare_program.h"
#include "support/ppc_machine.h"

TEST(PpcProgram, ChecksumMatchesQemu) {
  ppc::BareProgram prog;
  std::string err;
  ASSERT_TRUE(ppc::load_bare_program(PPC_PROGRAM_DIR, prog, err)) << err;
  std::ifstream f(std::string(PPC_PROGRAM_DIR) + "/qemu_result.bin", std::ios::binary);
  uint8_t q[8] = {};
  ASSERT_TRUE(f.read(reinterpret_cast<char*>(q), 8)) << "no qemu result";
  uint32_t qemu_r3 = ppc::Bus::load32(q), qemu_result = ppc::Bus::load32(q + 4);

  test_support::PpcMachine<> m;
  ppc::BareRun r = ppc::run_bare_program(*m.cpu, *m.bus, prog, 2000000000ull);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.r3, qemu_r3);
  EXPECT_EQ(r.result, qemu_result);
  EXPECT_EQ(r.r3, r.result);
  std::printf("checksum %08x after %llu instructions\n", r.result, (unsigned long long)r.instructions);
}

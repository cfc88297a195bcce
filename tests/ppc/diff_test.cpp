// The interpreter against qemu-ppc -cpu 603e_v1.3, case by case (see ppc_diff.cmake).
//
// Where this processor deliberately differs from the real chip, the comparison leaves out:
//
// | difference                                     | what is not compared                                   |
// |------------------------------------------------|--------------------------------------------------------|
// | divide by zero, 0x80000000 / -1                | rD and CR0 of divw(o)/divwu(o); OV and SO are compared |
// | arithmetic rounds to nearest whatever RN says  | fD and FPRF of arithmetic and frsp when RN != 0        |
// | fctiw(z) leaves FPRF alone (undefined on chip) | FPRF after fctiw(z)                                    |
// | fcmpo of a NaN raises no invalid operation     | FPRF's C bit (qemu sets it along with VXVC)            |
// | multiply-add not fused                         | fD and FPRF when the fused result differs              |
// | single results rounded twice (to double,       | fD and FPRF of group 59 when the double result lies    |
// | then to single)                                | halfway between two singles                            |
// | operations set no FPSCR exception, sticky,     | after arithmetic, frsp, fctiw(z) and compares: the     |
// | FR or FI bit                                   | FPSCR bits of 0xFFFE0F00 that qemu's operation changed |
// |                                                | and, with Rc = 1, those of them that CR1 copies        |
// | VX and FEX are plain bits, not summaries: the  | after mtfsb0/1, mtfsf, mtfsfi and mcrfs: VX when ours  |
// | four FPSCR writes set and clear them like any  | is not the OR of our VX causes, FEX when ours is not   |
// | other bit; mcrfs and operations leave them     | the OR of the enabled exceptions; the same CR1 bits    |
// | the reserved FPSCR bit 20 (0x800) is kept      | that bit after the same instructions when ours is set  |
// |                                                | (qemu never keeps it)                                  |
// | upper word of fctiw(z) and mffs results        | the high word of fD (mffs: low word as FPSCR)          |
// | stfs of a value not exact in single            | the stored word                                        |
// | lfs of a signalling NaN                        | fD                                                     |
// | stwcx. to another address than lwarx's         | never generated                                        |
// | fsqrt(s), fres (absent from qemu's 603e)       | never generated; ppc_cpu_tests checks them             |
// |                                                | against the host                                       |
//
// Traps, sc, supervisor instructions, exceptions, SPRs beyond XER/LR/CTR, segment registers and
// the time base cannot run under qemu user mode; ppc_cpu_tests covers them from tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "case_state.h"
#include "ppc/cpu.h"
#include "ppc_test_util.h"
#include "support/ppc_machine.h"

namespace {

struct Record {
  uint32_t seed, rs, nwords, nfix, addr;
  uint32_t words[4];
  uint32_t fix[2 * CASE_MAX_FIX];
  CaseState init, want;
};

bool read_records(const char* path, std::vector<Record>& out, std::string& err) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    err = std::string("cannot read ") + path;
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  size_t pos = 0, n = bytes.size() / 4;
  auto word = [&](uint32_t& v) {
    if (pos >= n) return false;
    v = ppc::Bus::load32(&bytes[4 * pos++]);
    return true;
  };
  while (pos < n) {
    Record r;
    uint32_t hdr[25];
    for (uint32_t& h : hdr)
      if (!word(h)) {
        err = "truncated record";
        return false;
      }
    r.seed = hdr[0], r.rs = hdr[1], r.nwords = hdr[2], r.nfix = hdr[3], r.addr = hdr[4];
    std::memcpy(r.words, hdr + 5, sizeof r.words);
    std::memcpy(r.fix, hdr + 9, sizeof r.fix);
    case_state(r.seed, &r.init);
    auto* iw = reinterpret_cast<uint32_t*>(&r.init);
    for (uint32_t i = 0; i < r.nfix; ++i) iw[r.fix[2 * i]] = r.fix[2 * i + 1];
    r.want = r.init;
    auto* ww = reinterpret_cast<uint32_t*>(&r.want);
    for (uint32_t i = 0; i < CASE_WORDS; ++i)
      if (hdr[21 + (i >> 5)] >> (i & 31) & 1 && !word(ww[i])) {
        err = "truncated record";
        return false;
      }
    out.push_back(r);
  }
  return true;
}

std::string field_name(uint32_t i) {
  static const char* const names[] = {"CR", "XER", "LR", "CTR", "FPSCR", "pad"};
  char b[32];
  if (i < 32) std::snprintf(b, sizeof b, "r%u", i);
  else if (i < 96) std::snprintf(b, sizeof b, "f%u.%s", (i - 32) / 2, (i & 1) ? "lo" : "hi");
  else if (i < CASE_W_BUF) std::snprintf(b, sizeof b, "%s", names[i - 96]);
  else std::snprintf(b, sizeof b, "buf+%u", 4 * (i - CASE_W_BUF));
  return b;
}

double dbl_of(const ppc::State& s, uint32_t f) {
  double d;
  std::memcpy(&d, &s.f[f].u, 8);
  return d;
}

// Marks the words that the exclusion table leaves out for the last executed word w, given the
// state before it (pre, with its memory in bus) and both results.
struct Skip {
  bool word[CASE_WORDS] = {};
  uint32_t cr_mask = 0xFFFFFFFF;
  uint32_t fpscr_mask = 0xFFFFFFFF;
};

void exclusions(uint32_t w, const ppc::State& pre, ppc_test::SparseBus& bus, const CaseState& ours,
                const CaseState& want, Skip& s) {
  uint32_t op = w >> 26, d = w >> 21 & 31, a = w >> 16 & 31, b = w >> 11 & 31, c = w >> 6 & 31;
  uint32_t xo = w >> 1 & 0x3FF, xo5 = w >> 1 & 31;
  auto skip_f = [&](uint32_t f) { s.word[CASE_W_F + 2 * f] = s.word[CASE_W_F + 2 * f + 1] = true; };
  uint32_t ea_d = (a ? pre.r[a] : 0) + uint32_t(int32_t(int16_t(w)));
  uint32_t ea_x = (a ? pre.r[a] : 0) + pre.r[b];
  if (op == 31 && (xo == 459 || xo == 971 || xo == 491 || xo == 1003)) {
    bool signed_div = xo == 491 || xo == 1003;
    if (pre.r[b] == 0 || (signed_div && pre.r[a] == 0x80000000 && pre.r[b] == 0xFFFFFFFF)) {
      s.word[d] = true;
      if (w & 1) s.cr_mask &= 0x0FFFFFFF;
    }
  }
  bool lfs = op == 48 || op == 49 || (op == 31 && (xo == 535 || xo == 567));
  if (lfs) {
    uint32_t ea = op == 31 ? (xo == 567 ? pre.r[a] + pre.r[b] : ea_x)
                           : (op == 49 ? pre.r[a] + uint32_t(int32_t(int16_t(w))) : ea_d);
    uint32_t v = bus.get32(ea);
    if ((v & 0x7F800000) == 0x7F800000 && (v & 0x7FFFFF) && !(v & 0x400000)) skip_f(d);
  }
  bool stfs = op == 52 || op == 53 || (op == 31 && (xo == 663 || xo == 695));
  if (stfs) {
    uint32_t ea = op == 31 ? (xo == 695 ? pre.r[a] + pre.r[b] : ea_x)
                           : (op == 53 ? pre.r[a] + uint32_t(int32_t(int16_t(w))) : ea_d);
    double v;
    std::memcpy(&v, &pre.f[d].u, 8);
    if (double(float(v)) != v && ea >= CASE_BUF_ADDR && ea < CASE_BUF_ADDR + CASE_BUF_BYTES)
      s.word[CASE_W_BUF + (ea - CASE_BUF_ADDR) / 4] = true;
  }
  if (op == 59 || op == 63) {
    bool aform = op == 59 || ((1u << xo5) & 0xF6F40000u);  // 18, 20-23, 25, 26, 28-31
    bool rc = (w & 1) && !(op == 63 && !aform && (xo == 0 || xo == 32 || xo == 64));
    // FPSCR bits out of the comparison, and with Rc = 1 the CR1 bits that copy them.
    auto skip_fpscr = [&](uint32_t bits) {
      s.fpscr_mask &= ~bits;
      if (rc) s.cr_mask &= ~(bits >> 28 << 24);
    };
    bool fpscr_write = op == 63 && !aform && (xo == 38 || xo == 70 || xo == 134 || xo == 711 || xo == 64);
    if (fpscr_write) {
      uint32_t f = ours.fpscr;
      bool vx = (f & 0x01F80700u) != 0;
      if (bool(f & 0x20000000u) != vx) skip_fpscr(0x20000000u);
      uint32_t summed = (f & ~0x20000000u) | (vx ? 0x20000000u : 0);
      bool fex = (summed >> 22 & summed & 0xF8u) != 0;
      if (bool(f & 0x40000000u) != fex) skip_fpscr(0x40000000u);
      if (f & 0x800u) skip_fpscr(0x800u);
    } else if (aform || (op == 63 && (xo == 0 || xo == 32 || xo == 12 || xo == 14 || xo == 15))) {
      skip_fpscr((want.fpscr ^ pre.fpscr) & 0xFFFE0F00u);
    }
    // fcmpo of a NaN: the chip's invalid-operation handling may also set FPRF's C bit.
    if (op == 63 && xo == 32 && (std::isnan(dbl_of(pre, a)) || std::isnan(dbl_of(pre, b))))
      s.fpscr_mask &= ~0x00010000u;
    // A double that lies exactly halfway between two neighbouring singles (normal or
    // denormal): rounding it to single after rounding to double may differ from rounding the
    // exact result once.
    auto single_tie = [](double v) {
      if (std::isnan(v) || std::isinf(v)) return false;
      float near = float(v);
      if (double(near) == v || std::isinf(near)) return false;
      float other = std::nextafter(near, v > double(near) ? INFINITY : -INFINITY);
      return (double(near) + double(other)) / 2 == v;
    };
    double fa = dbl_of(pre, a), fb = dbl_of(pre, b), fc = dbl_of(pre, c);
    if (aform && xo5 >= 28) {
      bool sub = xo5 == 28 || xo5 == 30;
      double unfused = sub ? fa * fc - fb : fa * fc + fb;
      double fused = std::fma(fa, fc, sub ? -fb : fb);
      bool differ =
          std::isnan(unfused) != std::isnan(fused) || (!std::isnan(unfused) && std::memcmp(&unfused, &fused, 8) != 0);
      if (differ || (op == 59 && (single_tie(unfused) || single_tie(fused)))) {
        skip_f(d);
        s.fpscr_mask &= ~0x0001F000u;
      }
    } else if (op == 59) {
      double r = xo5 == 18 ? fa / fb : xo5 == 20 ? fa - fb : xo5 == 21 ? fa + fb : fa * fc;
      if (single_tie(r)) {
        skip_f(d);
        s.fpscr_mask &= ~0x0001F000u;
      }
    }
    if (op == 63 && (xo == 14 || xo == 15 || xo == 583)) s.word[CASE_W_F + 2 * d] = true;
    // fctiw(z) leaves FPRF alone (the chip leaves it undefined).
    if (op == 63 && (xo == 14 || xo == 15)) s.fpscr_mask &= ~0x0001F000u;
    // Arithmetic rounds to nearest whatever FPSCR[RN] says.
    bool rounds = (aform && xo5 != 23) || (op == 63 && xo == 12);
    if (rounds && (pre.fpscr & 3)) {
      skip_f(d);
      s.fpscr_mask &= ~0x0001F000u;
    }
  }
}

TEST(PpcDiff, AgainstQemu) {
  std::vector<Record> recs;
  std::string err, files = PPC_DIFF_RESULTS;
  for (size_t p = 0; p < files.size();) {
    size_t q = files.find(',', p);
    if (q == std::string::npos) q = files.size();
    ASSERT_TRUE(read_records(files.substr(p, q - p).c_str(), recs, err)) << err;
    p = q + 1;
  }
  ASSERT_GE(recs.size(), 1000u);

  test_support::PpcMachine<ppc_test::SparseBus> m;
  auto& bus = m.bus;
  auto& cpu = m.cpu;
  size_t failures = 0, excluded = 0;
  for (size_t k = 0; k < recs.size(); ++k) {
    const Record& r = recs[k];
    cpu->reset();
    std::memcpy(cpu->r, r.init.r, sizeof cpu->r);
    for (int i = 0; i < 32; ++i) cpu->f[i].u = uint64_t(r.init.f[2 * i]) << 32 | r.init.f[2 * i + 1];
    cpu->cr = r.init.cr;
    cpu->set_xer(r.init.xer);
    cpu->lr = r.init.lr;
    cpu->ctr = r.init.ctr;
    cpu->fpscr = r.init.fpscr;
    cpu->msr = ppc::Cpu::kMsrFP;
    for (uint32_t i = 0; i < r.nwords; ++i) bus->put32(r.addr + 4 * i, r.words[i]);
    for (uint32_t i = 0; i < 64; ++i) bus->put32(CASE_BUF_ADDR + 4 * i, i < CASE_BUF_BYTES / 4 ? r.init.buf[i] : 0);

    const uint32_t end = r.addr + 4 * r.nwords;
    cpu->pc = r.addr;
    ppc::State pre = cpu->state();
    uint32_t last = 0;
    bool escaped = false;
    for (int steps = 0; steps < 8 && cpu->pc != end; ++steps) {
      if (cpu->pc < r.addr || cpu->pc > end) {
        escaped = true;
        break;
      }
      pre = cpu->state();
      last = bus->get32(cpu->pc);
      cpu->pc += 4;
      cpu->step(last);
    }
    CaseState ours{};
    std::memcpy(ours.r, cpu->r, sizeof ours.r);
    for (int i = 0; i < 32; ++i) {
      ours.f[2 * i] = uint32_t(cpu->f[i].u >> 32);
      ours.f[2 * i + 1] = uint32_t(cpu->f[i].u);
    }
    ours.cr = cpu->cr;
    ours.xer = cpu->xer();
    ours.lr = cpu->lr;
    ours.ctr = cpu->ctr;
    ours.fpscr = cpu->fpscr;
    for (uint32_t i = 0; i < CASE_BUF_BYTES / 4; ++i) ours.buf[i] = bus->get32(CASE_BUF_ADDR + 4 * i);

    // The lfs test reads the memory after the case: loads leave it as the word found it.
    Skip s;
    exclusions(last, pre, *bus, ours, r.want, s);
    s.word[r.rs] = true;  // the harness's scratch register
    const auto* o = reinterpret_cast<const uint32_t*>(&ours);
    const auto* q = reinterpret_cast<const uint32_t*>(&r.want);
    const auto* in = reinterpret_cast<const uint32_t*>(&r.init);
    std::string diff;
    if (escaped) {
      char b[64];
      std::snprintf(b, sizeof b, "branched outside the case to %08x", cpu->pc);
      diff = b;
    }
    for (uint32_t i = 0; i < CASE_WORDS && diff.empty(); ++i) {
      if (i == CASE_W_FPSCR + 1) continue;  // pad
      uint32_t m = i == CASE_W_CR ? s.cr_mask : i == CASE_W_FPSCR ? s.fpscr_mask : 0xFFFFFFFF;
      if (s.word[i]) {
        if (o[i] != q[i]) ++excluded;
        continue;
      }
      if ((o[i] & m) != (q[i] & m)) {
        char b[160];
        std::snprintf(b, sizeof b, "%s: ours %08x, qemu %08x (was %08x, compared bits %08x)", field_name(i).c_str(),
                      o[i], q[i], in[i], m);
        diff = b;
      }
    }
    if (!diff.empty()) {
      if (++failures <= 20) {
        std::vector<uint32_t> ws(r.words, r.words + r.nwords);
        char ops[200] = "";
        if ((last >> 26) == 59 || (last >> 26) == 63) {
          uint32_t fd = last >> 21 & 31, fa = last >> 16 & 31, fb = last >> 11 & 31, fc = last >> 6 & 31;
          std::snprintf(ops, sizeof ops,
                        "\n  before the last word: fA %016llx fB %016llx fC %016llx; fD ours %08x%08x qemu %08x%08x",
                        (unsigned long long)pre.f[fa].u, (unsigned long long)pre.f[fb].u,
                        (unsigned long long)pre.f[fc].u, ours.f[2 * fd], ours.f[2 * fd + 1], r.want.f[2 * fd],
                        r.want.f[2 * fd + 1]);
        }
        ADD_FAILURE() << "case " << k << " (seed " << r.seed << "), words:\n"
                      << ppc_test::disassemble(ws, r.addr) << "  first difference: " << diff << ops;
      }
    }
  }
  EXPECT_EQ(failures, 0u) << "of " << recs.size() << " cases";
  std::printf("%zu cases, %zu differing words left out by the exclusion table\n", recs.size(), excluded);
}

}  // namespace

// Waiting-loop skipping: the countdown delay loop and the poll loop that re-reads memory
// until something changes. A skip only moves the clock on by whole turns that provably
// change nothing the loop itself could observe.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ppc/interp.h"
#include "ppc/switches.h"

namespace ppc {
namespace {

constexpr uint64_t kMaxSkip = 0x7FFFFFFF;

}  // namespace

uint32_t Cpu::skip_delay_loop(uint32_t address, uint32_t word, uint64_t target) {
  uint32_t rx = word >> 21 & 31;
  if ((word & 0xFC00FFFF) != 0x3400FFFF || rx != (word >> 16 & 31)) return 0;
  if (fetch(address + 4) != 0x4082FFFC) return 0;
  uint32_t v = r[rx];
  if (v <= 2 || cycles >= target) return 0;
  uint64_t n = std::min<uint64_t>(v - 2, (target - cycles) / 2);
  if ((msr & kMsrEE) && int32_t(dec) >= 0) n = std::min<uint64_t>(n, uint64_t(tb_divider) * dec / 2);
  if (n == 0) return 0;
  r[rx] = v - uint32_t(n);
  add_cycles_wide(2 * n);
  return uint32_t(n);
}

bool Cpu::note_loop_turn(uint32_t branch, uint32_t start, uint64_t now) {
  uint32_t bw = fetch(branch);
  if (!(bw & 0x00800000) || (bw & 1)) return false;
  uint64_t h = (branch - start) / 4 + 1;
  if (last_loop_branch == branch && now - last_loop_cycles == h && bus->slow_reads == last_loop_slow_reads)
    return false;
  last_loop_branch = branch;
  last_loop_cycles = now;
  last_loop_slow_reads = bus->slow_reads;
  return true;
}

uint8_t Cpu::loop_verdict(uint32_t start, uint32_t branch) {
  uint64_t words = 0xcbf29ce484222325ull;
  for (uint32_t a = start, n = 0; a <= branch && n < 16; a += 4, ++n) words = (words ^ fetch(a)) * 0x100000001b3ull;
  LoopVerdict& v = loop_verdicts[start];
  if (v.words == words && v.branch == branch) return v.verdict;
  const PpcSwitches& sw = ppc_switches();
  const uint8_t verdict = (sw.poll_only_set && start != sw.poll_only) ? 0 : classify_loop(start, branch);
  if (sw.poll_log) {
    static const char* const kText[] = {"not pure", "skipped", "skipped when at a fixed point"};
    std::fprintf(stderr, "poll loop %08x-%08x: %s\n", start, branch, kText[verdict]);
  }
  v = {branch, words, verdict};
  return verdict;
}

bool Cpu::drop_impure_loop(BlockEntry& e, uint32_t branch, uint32_t start) {
  if (!e.loop || loop_verdict(start, branch) != 0) return false;
  e.loop = 0;
  return true;
}

int Cpu::skip_poll_loop(uint32_t branch, uint64_t target) {
  uint32_t bw = fetch(branch);
  if (!(bw & 0x00800000) || (bw & 1)) {
    last_loop_branch = 0;
    return 1;
  }
  uint32_t start = pc;
  uint64_t h = (branch - start) / 4 + 1;
  if (last_loop_branch != branch || cycles - last_loop_cycles != h || bus->slow_reads != last_loop_slow_reads) {
    last_loop_branch = branch;
    last_loop_cycles = cycles;
    last_loop_slow_reads = bus->slow_reads;
    return 0;
  }
  last_loop_cycles = cycles;
  last_loop_slow_reads = bus->slow_reads;
  if ((msr & kMsrEE) && (dec_pending || irq_line)) return 0;

  const uint8_t verdict = loop_verdict(start, branch);
  if (verdict == 0) return 1;
  if (verdict == 2 && !at_fixed_point(start, branch)) return 0;

  uint64_t limit = (cycles < wake && wake < target) ? wake : target;
  if ((msr & kMsrEE) && int32_t(dec) >= 0) limit = std::min(limit, cycles + uint64_t(tb_divider) * uint64_t(dec));
  if (cycles + h >= limit) return 0;
  uint64_t turns = (limit - cycles) / h;
  if (probe_loop(start, branch, turns)) {
    if (turns <= 1) return 0;
    uint64_t lo = 0, hi = turns, width = turns;
    while (width > 1) {
      uint64_t mid = lo + width / 2;
      if (probe_loop(start, branch, mid)) {
        hi = mid;
        width = width / 2;
      } else {
        lo = mid;
        width = hi - mid;
      }
    }
    if (lo == 0) return 0;
    turns = lo;
  }
  const PpcSwitches& sw = ppc_switches();
  if (sw.skip_log_set && cycles >= sw.skip_log)
    std::fprintf(
        stderr, "skip at %llu: loop %08x, %llu turns of %llu, limit %llu (target %llu, wake %llu), dec %08x msr %08x\n",
        (unsigned long long)cycles, start, (unsigned long long)turns, (unsigned long long)h, (unsigned long long)limit,
        (unsigned long long)target, (unsigned long long)wake, dec, msr);
  add_cycles_wide(std::min(h * turns, kMaxSkip));
  last_loop_cycles = cycles;
  return 0;
}

uint8_t Cpu::classify_loop(uint32_t start, uint32_t branch) {
  // One word's register use: reads and writes as bit masks, plus whether it reads the time.
  struct Use {
    bool ok;
    uint32_t reads, writes;
    bool time;
  };
  auto use_of = [&](uint32_t a, uint32_t w) -> Use {
    uint32_t d = w >> 21 & 31, ra = w >> 16 & 31, rb = w >> 11 & 31;
    uint32_t bd = 1u << d, bA = 1u << ra, bB = 1u << rb, bA0 = ra ? bA : 0;
    switch (w >> 26) {
      case 10:
      case 11: return {true, bA, 0, false};
      case 14:
      case 15: return {true, bA0, bd, false};
      case 16: {
        uint32_t t = a + uint32_t(int32_t(int16_t(w & 0xFFFC)));
        bool ok = !(w & 3) && (w & 0x00800000) && (t < start || t > branch);
        return {ok, 0, 0, false};
      }
      case 21:
      case 24:
      case 25:
      case 28:
      case 29: return {true, bd, bA, false};
      case 32:
      case 34:
      case 40:
      case 42: return {true, bA0, bd, false};
      case 31:
        switch (w >> 1 & 0x3FF) {
          case 0:
          case 32: return {true, bA | bB, 0, false};
          case 23:
          case 87:
          case 279: return {true, bA0 | bB, bd, false};
          case 28:
          case 316:
          case 444: return {true, bd | bB, bA, false};
          case 40:
          case 266: return {true, bA | bB, bd, false};
          case 371: return {true, 0, bd, true};
          case 339:
            if (((w >> 16 & 31) | (w >> 11 & 31) << 5) == 22) return {true, 0, bd, true};
            return {false, 0, 0, false};
          default: return {false, 0, 0, false};
        }
      default: return {false, 0, 0, false};
    }
  };
  uint32_t written = 0;
  for (uint32_t a = start; a < branch; a += 4) {
    Use u = use_of(a, fetch(a));
    if (!u.ok) return 0;
    written |= u.writes;
  }
  uint32_t done = 0;
  bool carried = false, time = false;
  for (uint32_t a = start; a < branch; a += 4) {
    Use u = use_of(a, fetch(a));
    if (u.reads & written & ~done) carried = true;
    done |= u.writes;
    time |= u.time;
  }
  if (!carried) return 1;
  return time ? 0 : 2;
}

bool Cpu::probe_loop(uint32_t start, uint32_t branch, uint64_t turns) {
  State saved = state();
  uint64_t saved_cycles = cycles;
  uint32_t saved_fraction = tb_fraction;
  uint8_t saved_pending = dec_pending;
  uint64_t saved_slow = bus->slow_reads;
  uint64_t h = (branch - start) / 4 + 1;
  add_cycles_wide(std::min(turns * h, kMaxSkip));
  pc = start;
  for (uint64_t i = 0; i < h && pc >= start && pc <= branch; ++i) {
    uint32_t w = fetch(pc);
    pc += 4;
    interp::execute(*this, w);
    tick();
  }
  bool leaves = pc != start;
  state() = saved;
  cycles = saved_cycles;
  tb_fraction = saved_fraction;
  dec_pending = saved_pending;
  bus->slow_reads = saved_slow;
  return leaves;
}

bool Cpu::at_fixed_point(uint32_t start, uint32_t branch) {
  State saved = state();
  uint64_t saved_slow = bus->slow_reads;
  pc = start;
  // A classified body is straight-line apart from exits, so one turn is at most h words.
  for (uint64_t i = 0, h = (branch - start) / 4 + 1; i < h && pc >= start && pc <= branch; ++i) {
    uint32_t at = pc;
    uint32_t w = fetch(pc);
    pc += 4;
    interp::execute(*this, w);
    if (at == branch) break;
  }
  bool same = pc == start && bus->slow_reads == saved_slow && cr == saved.cr && std::memcmp(r, saved.r, sizeof r) == 0;
  state() = saved;
  bus->slow_reads = saved_slow;
  return same;
}

}  // namespace ppc

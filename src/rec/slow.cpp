// What compiled code calls: slow-path memory access, floating-point helpers, the import
// resolver, and check mode (every new block run natively and interpreted, then compared).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "rec/jit.h"
#include "rec/switches.h"

namespace rec {

namespace {

ppc::Cpu& cpu_of(ppc::Ctx* c) { return *static_cast<ppc::Cpu*>(c->cpu); }

// Brings the CPU's clock and pc up to the access before the bus sees it. index counts the block's
// cycles up to here and synced those already added, so only the gap is added: synced 3 and index 7
// add 4, and a second access at index 7 adds 0. pc is left one word past the access, as
// check_block leaves it before a step.
void sync_to(ppc::Ctx* c, uint32_t index, uint32_t pc) {
  ppc::Cpu& cpu = cpu_of(c);
  cpu.add_cycles(index - c->synced);
  c->synced = index;
  cpu.pc = pc + 4;
  // The block goes on after the access: its time reads count from the clock as it is now.
  c->tbf = cpu.tb_fraction - index;
}

// After a slow access the block goes on, unless the access raised an interrupt the CPU takes
// before the next word (then io tells the block to stop, and the run loop to look).
void after_access(ppc::Ctx* c) {
  ppc::Cpu& cpu = cpu_of(c);
  if ((cpu.msr & ppc::Cpu::kMsrEE) && (cpu.irq_line || cpu.dec_pending)) c->io = 1;
}

}  // namespace

namespace {

// Returns the value in the low bits, zero-extended. A page pointer covers 64 KiB of host memory;
// null sends the access to the bus's slow path. A size other than 1, 2 or 4 is taken as 8.
uint64_t read_access(ppc::Ctx* c, uint32_t a, uint32_t size, uint32_t index, uint32_t pc) {
  sync_to(c, index, pc);
  ppc::Bus& bus = *cpu_of(c).bus;
  uint8_t* p = bus.read_pages[a >> 16];
  uint32_t o = a & 0xFFFF;
  switch (size) {
    case 1:
      if (p) return p[o];
      ++bus.slow_reads;
      return bus.slow_read8(a);
    case 2:
      if (!p) {
        ++bus.slow_reads;
        return bus.slow_read16(a);
      }
      if (o != 0xFFFF) return ppc::Bus::load16(p + o);
      // A halfword at offset 0xFFFF has its second byte in the next page, which may lie elsewhere
      // in host memory or be a device. For 0x1234FFFF the high byte is p[0xFFFF] and the low one
      // comes through the bus from 0x12350000.
      return uint32_t(p[o]) << 8 | bus.read8(a + 1);
    case 4: return bus.read32(a);
    default:
      if (!p) {
        ++bus.slow_reads;
        return bus.slow_read64(a);
      }
      // 0xFFF8 is the last offset where eight bytes fit. Past it the value is put together from
      // two bus words, the one at the lower address in the high half.
      if (o <= 0xFFF8) return ppc::Bus::load64(p + o);
      return uint64_t(bus.read32(a)) << 32 | bus.read32(a + 4);
  }
}

// The store twin of read_access: the clock is synced first, and a value that would run past the
// page's 64 KiB is split, most significant part at the lowest address.
void write_access(ppc::Ctx* c, uint32_t a, uint64_t v, uint32_t size, uint32_t index, uint32_t pc) {
  sync_to(c, index, pc);
  ppc::Bus& bus = *cpu_of(c).bus;
  uint8_t* p = bus.write_pages[a >> 16];
  uint32_t o = a & 0xFFFF;
  switch (size) {
    case 1:
      if (p) p[o] = uint8_t(v);
      else bus.slow_write8(a, uint8_t(v));
      return;
    case 2:
      if (!p) return bus.slow_write16(a, uint16_t(v));
      if (o != 0xFFFF) return ppc::Bus::store16(p + o, uint16_t(v));
      p[o] = uint8_t(v >> 8);
      bus.write8(a + 1, uint8_t(v));
      return;
    case 4:
      if (!p) return bus.slow_write32(a, uint32_t(v));
      if (o <= 0xFFFC) return ppc::Bus::store32(p + o, uint32_t(v));
      // Across the page end: the high halfword byte by byte, then the low halfword.
      p[o] = uint8_t(v >> 24);
      // With offset 0xFFFE and value 0x11223344, 0x11 goes to p[0xFFFE], 0x22 to a + 1 and 0x3344
      // to a + 2 in the next page. Each later part looks up its own address, since the page end
      // may fall before any of them.
      bus.write8(a + 1, uint8_t(v >> 16));
      bus.write16(a + 2, uint16_t(v));
      return;
    default:
      if (!p) return bus.slow_write64(a, v);
      if (o <= 0xFFF8) return ppc::Bus::store64(p + o, v);
      bus.write32(a, uint32_t(v >> 32));
      bus.write32(a + 4, uint32_t(v));
      return;
  }
}

}  // namespace

// The interrupt check has to follow the access, because both the access and the clock moved by
// sync_to can change what it looks at. The value is returned even when io is set.
uint64_t guest_read(ppc::Ctx* c, uint32_t a, uint32_t size, uint32_t index, uint32_t pc) {
  uint64_t v = read_access(c, a, size, index, pc);
  after_access(c);
  return v;
}

void guest_write(ppc::Ctx* c, uint32_t a, uint64_t v, uint32_t size, uint32_t index, uint32_t pc) {
  write_access(c, a, v, size, index, pc);
  after_access(c);
}

// Converts to a signed 32-bit integer with saturation, NaN giving 0x80000000. Mode 0 follows the
// host's rounding mode (2.5 gives 2 under round-to-even), 1 truncates, 2 rounds up and 3 down.
uint32_t d2_fctiw(double x, uint32_t mode) {
  if (std::isnan(x)) return 0x80000000u;
  double r = x;
  // From 2^52 on a double has no fraction bits, so there is nothing to round.
  if (std::fabs(x) < 4503599627370496.0) {
    switch (mode & 3) {
      case 0: r = std::nearbyint(x); break;
      case 1: r = std::trunc(x); break;
      case 2: r = std::ceil(x); break;
      default: r = std::floor(x); break;
    }
  }
  // The limits are tested after rounding: 2147483647.5 in mode 2 becomes 2147483648 and saturates,
  // in mode 1 it fits. The tests also keep the cast below defined, as converting an out-of-range
  // double is undefined in C++.
  if (r > 2147483647.0) return 0x7FFFFFFFu;
  if (r < -2147483648.0) return 0x80000000u;
  return uint32_t(int32_t(r));
}

double sqrt_import(double x) { return std::sqrt(x); }

static bool is_nan(double d) { return d != d; }
// Sets the top fraction bit, which makes a signalling NaN quiet and keeps its sign and the rest of
// its payload.
static double quiet(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  u |= 1ull << 51;
  std::memcpy(&d, &u, 8);
  return d;
}
static double default_nan() {
  uint64_t u = 0x7FF8000000000000ull;
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

// Picks the NaN an operation yields. Ops 22, 24 and 26 look at b alone; the others take the first
// NaN in the order a, b, c, where op 25 skips b and c counts only for op 25 and ops above 27. For
// op 29 with b and c both NaN the result is b, made quiet. With no NaN operand the operation
// itself was invalid, and the default NaN comes back.
double nan_result(uint32_t op, double a, double b, double c) {
  if (op == 22 || op == 24 || op == 26) return is_nan(b) ? quiet(b) : default_nan();
  if (is_nan(a)) return quiet(a);
  if (op != 25 && is_nan(b)) return quiet(b);
  if ((op == 25 || op > 27) && is_nan(c)) return quiet(c);
  return default_nan();
}

// The names must match those the compiled code imports. An unknown one is printed and gives null.
void* resolve_import(const char* name) {
  if (!std::strcmp(name, "sqrt")) return reinterpret_cast<void*>(&sqrt_import);
  if (!std::strcmp(name, "d2_fctiw")) return reinterpret_cast<void*>(&d2_fctiw);
  std::fprintf(stderr, "recompiler: unknown import %s\n", name);
  return nullptr;
}

// Runs the block natively, rolls state and memory back, interprets the same number of words and
// compares. This is done for the first two runs counted at a pc; later ones go straight to the
// native code. The interpreter's registers and memory are what stays afterwards.
uint32_t Jit::check_block(ppc::Cpu& cpu, ppc::BlockEntry& entry, uint32_t pc) {
  uint32_t& count = check_counts_[pc];
  if (count >= 2) return entry.fn(&cpu.ctx);
  ++count;
  ++checks;
  ppc::State s0 = cpu.state();
  uint32_t dec0 = cpu.dec;
  uint64_t tb0 = cpu.tb, cycles0 = cpu.cycles;
  uint32_t frac0 = cpu.tb_fraction;
  uint8_t pending0 = cpu.dec_pending;
  check_ram_.assign(ram_, ram_ + ram_size_);

  ppc::Bus& bus = *cpu.bus;
  std::vector<uint8_t*> other;
  // Writable pages outside the RAM are saved too, or the interpreter would start from what the
  // native run wrote there. Several guest pages can map to one host page, so each host page is
  // listed once.
  for (uint32_t p = 0; p < 65536; ++p) {
    uint8_t* h = bus.write_pages[p];
    if (!h || (h >= ram_ && h < ram_ + ram_size_)) continue;
    if (std::find(other.begin(), other.end(), h) == other.end()) other.push_back(h);
  }
  std::vector<uint8_t> before(other.size() * 65536), after(other.size() * 65536);
  for (size_t i = 0; i < other.size(); ++i) std::memcpy(&before[i * 65536], other[i], 65536);

  uint32_t ran = entry.fn(&cpu.ctx);

  // Keeps the native run's bytes for the comparison and puts the earlier ones back.
  for (size_t i = 0; i < other.size(); ++i) {
    std::memcpy(&after[i * 65536], other[i], 65536);
    std::memcpy(other[i], &before[i * 65536], 65536);
  }
  ppc::State s_native = cpu.state();
  std::vector<uint8_t> ram_native(ram_, ram_ + ram_size_);
  cpu.state() = s0;
  std::memcpy(ram_, check_ram_.data(), ram_size_);

  uint8_t* bitmap = cpu.code_bitmap;
  // Null for the interpreted run only; the pointer is put back below.
  cpu.code_bitmap = nullptr;
  // Interprets exactly as many words as the native code reported. pc moves on before the step, so
  // the step finds it at the next word.
  for (uint32_t k = 0; k < ran; ++k) {
    uint32_t w = bus.read32(cpu.pc);
    cpu.pc += 4;
    cpu.step(w);
    cpu.add_cycles(1);
  }
  ppc::State s_interp = cpu.state();
  cpu.code_bitmap = bitmap;
  cpu.cycles = cycles0;
  cpu.tb_fraction = frac0;
  cpu.dec_pending = pending0;

  // The two runs advance the clock at different points, so dec and tb are made equal and drop out
  // of the comparison.
  s_interp.dec = s_native.dec;
  s_interp.tb = s_native.tb;
  bool equal = std::memcmp(&s_interp, &s_native, sizeof(ppc::State)) == 0;
  for (size_t i = 0; i < other.size(); ++i) {
    if (std::memcmp(other[i], &after[i * 65536], 65536) != 0) {
      equal = false;
      if (check_differences <= 19)
        std::fprintf(stderr, "%s: other memory differs (host page %zu)\n", kJitCheckSwitch, i);
    }
  }
  // pos equal to ram_size_ means no difference in RAM. The search below needs no bound, since
  // memcmp has already found a differing byte.
  size_t pos = ram_size_;
  if (std::memcmp(ram_, ram_native.data(), ram_size_) != 0) {
    pos = 0;
    while (ram_[pos] == ram_native[pos]) ++pos;
  }
  if (pos < ram_size_ || !equal) {
    // Every differing check is counted, but only the first 20 are printed in detail.
    uint64_t d = check_differences++;
    if (d < 20) {
      std::string line = format("%s: block %08x (len %u, ran %u) differs:", kJitCheckSwitch, pc, entry.len, ran);
      // The state is walked as 32-bit words and named by byte offset: word 3 prints as state+12.
      const auto* si = reinterpret_cast<const uint32_t*>(&s_interp);
      const auto* sn = reinterpret_cast<const uint32_t*>(&s_native);
      for (size_t k = 0; k < sizeof(ppc::State) / 4; ++k)
        if (si[k] != sn[k]) line += format(" [state+%zu interp %08x native %08x]", k * 4, si[k], sn[k]);
      if (pos < ram_size_) line += format(" [ram %08zx interp %02x native %02x]", pos, ram_[pos], ram_native[pos]);
      std::fprintf(stderr, "%s\n", line.c_str());
      for (uint32_t k = 0, words = installed_words(pc); k < words; ++k)
        std::fprintf(stderr, "   %08x: %08x\n", pc + 4 * k, bus.read32(pc + 4 * k));
    }
  }
  // The clock goes back to where it stood before the block, and the caller gets the number of
  // words run.
  cpu.dec = dec0;
  cpu.tb = tb0;
  return ran;
}

}  // namespace rec

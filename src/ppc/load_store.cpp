// Integer loads and stores: update and indexed forms, byte reversal, multiple and string
// transfers, the reservation pair, dcbz and the external-control word transfers.
#include "ppc/hot_ops.h"

namespace ppc::interp {
namespace {

using hot::ea_d;
using hot::ea_du;
using hot::ea_x;
// Update forms use rA itself and write the address back.
inline uint32_t ea_xu(const Cpu& c, uint32_t w) { return c.r[ra_(w)] + c.r[rb_(w)]; }

}  // namespace

#define LOAD(name, ea, expr, update) \
  void name(Cpu& c, uint32_t w) {    \
    uint32_t a = ea(c, w);           \
    Bus& m = *c.bus;                 \
    c.r[rd_(w)] = expr;              \
    if (update) c.r[ra_(w)] = a;     \
  }
#define STORE(name, ea, stmt, update) \
  void name(Cpu& c, uint32_t w) {     \
    uint32_t a = ea(c, w);            \
    uint32_t s = c.r[rd_(w)];         \
    stmt;                             \
    if (update) c.r[ra_(w)] = a;      \
  }

LOAD(lhzu, ea_du, m.read16(a), true)
LOAD(lha, ea_d, uint32_t(int32_t(int16_t(m.read16(a)))), false)
LOAD(lhau, ea_du, uint32_t(int32_t(int16_t(m.read16(a)))), true)
LOAD(lwzux, ea_xu, m.read32(a), true)
LOAD(lbzx, ea_x, m.read8(a), false)
LOAD(lbzux, ea_xu, m.read8(a), true)
LOAD(lhzx, ea_x, m.read16(a), false)
LOAD(lhzux, ea_xu, m.read16(a), true)
LOAD(lhax, ea_x, uint32_t(int32_t(int16_t(m.read16(a)))), false)
LOAD(lhaux, ea_xu, uint32_t(int32_t(int16_t(m.read16(a)))), true)
LOAD(lwbrx, ea_x, __builtin_bswap32(m.read32(a)), false)
LOAD(lhbrx, ea_x, __builtin_bswap16(m.read16(a)), false)
LOAD(eciwx, ea_x, m.read32(a), false)

STORE(sthu, ea_du, c.write16(a, uint16_t(s)), true)
STORE(stwux, ea_xu, c.write32(a, s), true)
STORE(stbx, ea_x, c.write8(a, uint8_t(s)), false)
STORE(stbux, ea_xu, c.write8(a, uint8_t(s)), true)
STORE(sthx, ea_x, c.write16(a, uint16_t(s)), false)
STORE(sthux, ea_xu, c.write16(a, uint16_t(s)), true)
STORE(stwbrx, ea_x, c.write32(a, __builtin_bswap32(s)), false)
STORE(sthbrx, ea_x, c.write16(a, __builtin_bswap16(uint16_t(s))), false)
STORE(ecowx, ea_x, c.write32(a, s), false)
#undef LOAD
#undef STORE

void lmw(Cpu& c, uint32_t w) {
  uint32_t a = ea_d(c, w);
  for (uint32_t r = rd_(w); r < 32; ++r, a += 4) c.r[r] = c.bus->read32(a);
}
void stmw(Cpu& c, uint32_t w) {
  uint32_t a = ea_d(c, w);
  for (uint32_t r = rd_(w); r < 32; ++r, a += 4) c.write32(a, c.r[r]);
}

// String transfers: bytes from the most significant end of rD, rD+1, ..., wrapping to r0.
namespace {
void load_string(Cpu& c, uint32_t r, uint32_t a, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t sh = 24 - 8 * (i & 3);
    if ((i & 3) == 0) c.r[r] = 0;
    c.r[r] |= uint32_t(c.bus->read8(a + i)) << sh;
    if ((i & 3) == 3) r = (r + 1) & 31;
  }
}
void store_string(Cpu& c, uint32_t r, uint32_t a, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    c.write8(a + i, uint8_t(c.r[r] >> (24 - 8 * (i & 3))));
    if ((i & 3) == 3) r = (r + 1) & 31;
  }
}
}  // namespace

void lswi(Cpu& c, uint32_t w) {
  uint32_t n = rb_(w);
  load_string(c, rd_(w), base(c, w), n ? n : 32);
}
void lswx(Cpu& c, uint32_t w) { load_string(c, rd_(w), ea_x(c, w), c.bc); }
void stswi(Cpu& c, uint32_t w) {
  uint32_t n = rb_(w);
  store_string(c, rd_(w), base(c, w), n ? n : 32);
}
void stswx(Cpu& c, uint32_t w) { store_string(c, rd_(w), ea_x(c, w), c.bc); }

void lwarx(Cpu& c, uint32_t w) {
  uint32_t a = ea_x(c, w);
  c.reserve = 1;
  c.reserve_addr = a;
  c.r[rd_(w)] = c.bus->read32(a);
}
void stwcx(Cpu& c, uint32_t w) {
  uint32_t f = c.so;
  if (c.reserve) {
    c.write32(ea_x(c, w), c.r[rd_(w)]);
    f |= 2;
  }
  c.reserve = 0;
  set_crf(c, 0, f);
}
void dcbz(Cpu& c, uint32_t w) {
  uint32_t a = ea_x(c, w) & ~31u;
  for (uint32_t i = 0; i < 32; i += 8) c.write64(a + i, 0);
}

void lwz(Cpu& c, uint32_t w) { hot::lwz(c, w); }
void lwzu(Cpu& c, uint32_t w) { hot::lwzu(c, w); }
void lbz(Cpu& c, uint32_t w) { hot::lbz(c, w); }
void lbzu(Cpu& c, uint32_t w) { hot::lbzu(c, w); }
void lhz(Cpu& c, uint32_t w) { hot::lhz(c, w); }
void lwzx(Cpu& c, uint32_t w) { hot::lwzx(c, w); }
void stw(Cpu& c, uint32_t w) { hot::stw(c, w); }
void stwu(Cpu& c, uint32_t w) { hot::stwu(c, w); }
void stb(Cpu& c, uint32_t w) { hot::stb(c, w); }
void stbu(Cpu& c, uint32_t w) { hot::stbu(c, w); }
void sth(Cpu& c, uint32_t w) { hot::sth(c, w); }
void stwx(Cpu& c, uint32_t w) { hot::stwx(c, w); }

}  // namespace ppc::interp

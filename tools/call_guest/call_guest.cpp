// The call-heavy guest, assembled word by word: main loop, table functions, call tree, table,
// data and result word.
#include "call_guest.h"

#include <vector>

namespace call_guest {

namespace {

// Fields go down from the top: six bits of opcode, two five-bit registers, sixteen bits of
// immediate. The mask keeps a negative immediate out of the register fields: -1 goes in as 0xFFFF.
constexpr uint32_t D(uint32_t op, uint32_t d, uint32_t a, uint32_t imm) {
  return op << 26 | d << 21 | a << 16 | (imm & 0xFFFF);
}
// The logical instructions write the middle field, so or_, and_ and xor_ take the destination
// first but pass the source as s here; add, subf and lwzx pass the destination there.
constexpr uint32_t X(uint32_t s, uint32_t a, uint32_t b, uint32_t xo) {
  return 31u << 26 | s << 21 | a << 16 | b << 11 | xo << 1;
}
constexpr uint32_t addi(uint32_t d, uint32_t a, int32_t v) { return D(14, d, a, uint32_t(v)); }
constexpr uint32_t li(uint32_t d, int32_t v) { return addi(d, 0, v); }
constexpr uint32_t lis(uint32_t d, uint32_t v) { return D(15, d, 0, v); }
constexpr uint32_t ori(uint32_t a, uint32_t s, uint32_t v) { return D(24, s, a, v); }
constexpr uint32_t andi_rc(uint32_t a, uint32_t s, uint32_t v) { return D(28, s, a, v); }
constexpr uint32_t lwz(uint32_t d, int32_t off, uint32_t a) { return D(32, d, a, uint32_t(off)); }
constexpr uint32_t stw(uint32_t s, int32_t off, uint32_t a) { return D(36, s, a, uint32_t(off)); }
constexpr uint32_t stwu(uint32_t s, int32_t off, uint32_t a) { return D(37, s, a, uint32_t(off)); }
constexpr uint32_t cmplwi(uint32_t a, uint32_t v) { return D(10, 0, a, v); }
constexpr uint32_t cmpwi(uint32_t a, int32_t v) { return D(11, 0, a, uint32_t(v)); }
// Rotates left by sh and keeps bits mb to me, bit 0 being the highest. Mask 0-31 is a plain
// rotate, and shift 2 with mask 0-29 multiplies by 4.
constexpr uint32_t rlwinm(uint32_t a, uint32_t s, uint32_t sh, uint32_t mb, uint32_t me) {
  return 21u << 26 | s << 21 | a << 16 | sh << 11 | mb << 6 | me << 1;
}
constexpr uint32_t add(uint32_t d, uint32_t a, uint32_t b) { return X(d, a, b, 266); }
// Computes b - a, which is why the varied word below swaps its operands to get a - b2.
constexpr uint32_t subf(uint32_t d, uint32_t a, uint32_t b) { return X(d, a, b, 40); }
constexpr uint32_t or_(uint32_t a, uint32_t s, uint32_t b) { return X(s, a, b, 444); }
constexpr uint32_t and_(uint32_t a, uint32_t s, uint32_t b) { return X(s, a, b, 28); }
constexpr uint32_t xor_(uint32_t a, uint32_t s, uint32_t b) { return X(s, a, b, 316); }
constexpr uint32_t lwzx(uint32_t d, uint32_t a, uint32_t b) { return X(d, a, b, 23); }
// The SPR number is stored with its two five-bit halves swapped. 8 is LR and 9 is CTR.
constexpr uint32_t mtspr(uint32_t n, uint32_t s) { return X(s, n & 31, n >> 5, 467); }
constexpr uint32_t mfspr(uint32_t d, uint32_t n) { return X(d, n & 31, n >> 5, 339); }
// disp counts from the branch itself and must fit sixteen signed bits. bo 12 branches when CR bit
// bi is set, 4 when it is clear; in CR0, bit 0 is less-than and bit 2 is equal.
constexpr uint32_t bc(uint32_t bo, uint32_t bi, int32_t disp) {
  return 16u << 26 | bo << 21 | bi << 16 | (uint32_t(disp) & 0xFFFC);
}
constexpr uint32_t b(int32_t disp, uint32_t lk = 0) { return 18u << 26 | (uint32_t(disp) & 0x03FFFFFC) | lk; }
constexpr uint32_t kBlr = 0x4E800020, kBctrl = 0x4E800421, kNop = 0x60000000, kSc = 0x44000002;

constexpr uint32_t kBase = 0x10000;
// These must equal the number of words pushed per function, inner node and leaf below, since every
// address is worked out from them before any code is emitted.
constexpr uint32_t kFunctionWords = 14, kNodeWords = 11, kLeafWords = 3;

}  // namespace

ppc::BareProgram make(const Shape& shape) {
  const uint32_t n = shape.functions;
  // Depth 8 gives 255 nodes, of which 127 are inner and 128 are leaves; depth 1 gives a single
  // leaf.
  const uint32_t nodes = shape.tree_depth ? (1u << shape.tree_depth) - 1 : 0;
  const uint32_t inner = shape.tree_depth ? (1u << (shape.tree_depth - 1)) - 1 : 0;
  std::vector<uint32_t> w;
  // The address of the next word to be pushed. Used inside a push_back argument it is the address
  // of that very instruction, as relative branches need.
  auto at = [&] { return kBase + 4 * uint32_t(w.size()); };

  // Addresses first: main (fixed size), functions, tree nodes, table, data, result.
  const uint32_t main_words = 32;
  const uint32_t f0 = kBase + 4 * main_words;
  std::vector<uint32_t> node_at(nodes);
  uint32_t a = f0 + 4 * kFunctionWords * n;
  for (uint32_t k = 0; k < nodes; ++k) {
    node_at[k] = a;
    a += 4 * (k < inner ? kNodeWords : kLeafWords);
  }
  // With the default shape the nodes end at 0x48754, so the table starts at 0x48760, the data at
  // 0x4C5E0 and the result word at 0x4D5E0.
  const uint32_t table = (a + 15) & ~15u, data = table + 4 * n, result = data + 4096;

  // Main: r10 table, r9 data, r3 the running sum, r13 passes left, r11 the table index.
  w = {lis(10, table >> 16),
       ori(10, 10, table & 0xFFFF),
       lis(9, data >> 16),
       ori(9, 9, data & 0xFFFF),
       li(3, 1),
       li(4, 7),
       li(6, 0),
       li(13, int32_t(shape.rounds))};
  // A new pass starts here and resets only the index; r3, r4, r6 and the data words carry over.
  // Both loops test at the end, so functions and rounds must be at least 1. Their immediates limit
  // functions to 65535 and rounds to 32767.
  const uint32_t round = at();
  w.push_back(li(11, 0));
  const uint32_t loop = at();
  w.push_back(rlwinm(12, 11, 2, 0, 29));
  w.push_back(lwzx(12, 10, 12));
  w.push_back(mtspr(9, 12));
  w.push_back(kBctrl);
  w.push_back(addi(11, 11, 1));
  w.push_back(cmplwi(11, n));
  w.push_back(bc(12, 0, int32_t(loop - at())));
  if (nodes) w.push_back(b(int32_t(node_at[0] - at()), 1));
  w.push_back(addi(13, 13, -1));
  w.push_back(cmpwi(13, 0));
  w.push_back(bc(4, 2, int32_t(round - at())));
  w.push_back(lis(14, result >> 16));
  w.push_back(ori(14, 14, result & 0xFFFF));
  w.push_back(stw(3, 0, 14));
  // The result is already stored when this address is reached.
  const uint32_t bench_exit = at();
  w.push_back(kNop);
  w.push_back(kSc);
  w.push_back(b(0));
  while (w.size() < main_words) w.push_back(kNop);

  // Table functions: a test and a conditional skip, a load, add and store, then the tail.
  for (uint32_t i = 0; i < n; ++i) {
    // The tail is word 10 of the function. The conditional branch jumps there over the load and
    // store, and the later unconditional one goes to the very next word just to end the block.
    const uint32_t start = at(), tail = start + 40;
    // Offsets run from 0 to 4092, inside the 4096 data bytes; function 1024 shares slot 0 with
    // function 0.
    const int32_t slot = int32_t(4 * (i % 1024));
    // rD = rA op rB (or an immediate): the uniform word given, or one of eight kinds by the
    // function's own sequence.
    uint32_t h = i * 2654435761u + 1;
    // Each call advances h once, so the kinds depend only on i and on the order of these calls,
    // and the same shape builds the same image. The destinations passed are r3, r4 and r6, which
    // leaves main's r9 to r13 intact.
    auto word = [&](uint32_t uniform, uint32_t d, uint32_t a, uint32_t b2) {
      if (!shape.varied) return uniform;
      h = h * 1103515245u + 12345u;
      switch (h >> 28 & 7) {
        case 0: return xor_(d, a, b2);
        case 1: return add(d, a, b2);
        case 2: return addi(d, a, int32_t(h >> 8 & 0xFF));
        case 3: return rlwinm(d, a, h >> 10 & 31, 0, 31);
        case 4: return or_(d, a, b2);
        case 5: return and_(d, a, b2);
        case 6: return subf(d, b2, a);
        default: return ori(d, a, h >> 12 & 0xFFFF);
      }
    };
    w.push_back(word(xor_(3, 3, 4), 3, 3, 4));
    w.push_back(word(addi(4, 4, int32_t((i * 37 + 1) & 0x3FFF)), 4, 4, 3));
    w.push_back(rlwinm(5, 3, i % 31 + 1, 0, 31));
    // Sets CR0 from one bit of r5, and the branch after it skips the middle block when that bit is
    // clear.
    w.push_back(andi_rc(0, 5, 1u << (i % 8)));
    w.push_back(bc(12, 2, int32_t(tail - at())));
    w.push_back(word(add(3, 3, 5), 3, 3, 5));
    w.push_back(lwz(6, slot, 9));
    w.push_back(word(add(6, 6, 3), 6, 6, 3));
    w.push_back(stw(6, slot, 9));
    w.push_back(b(int32_t(tail - at())));
    w.push_back(word(addi(3, 3, int32_t(i & 0xFF)), 3, 3, 4));
    w.push_back(word(rlwinm(3, 3, 1, 0, 31), 3, 3, 6));
    w.push_back(word(xor_(3, 3, 6), 3, 3, 4));
    w.push_back(kBlr);
  }
  // The call tree: each inner node keeps LR in its frame and calls its two children.
  for (uint32_t k = 0; k < nodes; ++k) {
    if (k < inner) {
      // LR goes to old r1 + 4, which is offset 20 once r1 has dropped by 16, so it must be
      // reloaded before r1 is raised again. Main never sets r1: the stack has to be there at
      // entry.
      w.push_back(mfspr(0, 8));
      w.push_back(stwu(1, -16, 1));
      w.push_back(stw(0, 20, 1));
      w.push_back(addi(3, 3, int32_t(k & 0x7FFF)));
      // Nodes are numbered as in a heap: the children of k are 2k + 1 and 2k + 2, so inner node
      // 126 of a depth-8 tree calls leaves 253 and 254.
      w.push_back(b(int32_t(node_at[2 * k + 1] - at()), 1));
      w.push_back(rlwinm(3, 3, 5, 0, 31));
      w.push_back(b(int32_t(node_at[2 * k + 2] - at()), 1));
      w.push_back(lwz(0, 20, 1));
      w.push_back(mtspr(8, 0));
      w.push_back(addi(1, 1, 16));
      w.push_back(kBlr);
    } else {
      w.push_back(addi(3, 3, int32_t(k & 0x7FFF)));
      w.push_back(xor_(3, 3, 4));
      w.push_back(kBlr);
    }
  }
  while (at() < table) w.push_back(kNop);
  for (uint32_t i = 0; i < n; ++i) w.push_back(f0 + 4 * kFunctionWords * i);

  ppc::BareProgram p;
  // The words already include the table, so the extra part is 4100 bytes: the data area and the
  // result word.
  p.image.resize(4 * w.size() + (result + 4 - table - 4 * n));
  for (size_t k = 0; k < w.size(); ++k) {
    // The guest is big-endian: blr, 0x4E800020, is stored as 4E 80 00 20.
    p.image[4 * k] = uint8_t(w[k] >> 24);
    p.image[4 * k + 1] = uint8_t(w[k] >> 16);
    p.image[4 * k + 2] = uint8_t(w[k] >> 8);
    p.image[4 * k + 3] = uint8_t(w[k]);
  }
  p.entry = kBase;
  p.bench_exit = bench_exit;
  p.bench_result = result;
  return p;
}

}  // namespace call_guest

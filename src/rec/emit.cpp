// The generator's core: prelude, block function shape, exits, memory templates, and the
// dispatch and accept list built from the instruction table's emitter column.
#include "rec/emit.h"

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ppc/cpu.h"

namespace rec {

std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return {};
  if (size_t(n) < sizeof buf) return std::string(buf, size_t(n));
  std::string s(size_t(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(s.data(), s.size(), fmt, ap);
  va_end(ap);
  s.resize(size_t(n));
  return s;
}

StateLayout cpu_layout(uint32_t tb_divider) {
  using namespace ppc;
  return StateLayout{O_R,    O_F,   O_PC, O_LR,   O_CTR,  O_CR,   O_MSR, O_FPSCR, O_SO,
                     O_OV,   O_CA,  O_BC, O_SRR0, O_SRR1, O_SPRG, O_DAR, O_DSISR, O_DEC,
                     O_SDR1, O_EAR, O_TB, O_HID0, O_HID1, O_IABR, O_PVR, O_SR,    tb_divider};
}

std::string emit_prelude(const StateLayout& l) {
  std::string s;
  s += "typedef unsigned char u8; typedef unsigned short u16; typedef unsigned int u32; typedef unsigned long long "
       "u64;\n";
  s += "typedef signed char s8; typedef short s16; typedef int s32; typedef long long s64;\n";
  s += "struct ctx { u8* st; u8** rp; u8** wp; const u8* cb; u32 tbf; void* cpu;\n";
  s += "  u64 (*rd)(struct ctx*, u32, u32, u32, u32); void (*wr)(struct ctx*, u32, u64, u32, u32, u32); u32 synced, "
       "io;\n";
  s += "  double (*sqrt_fn)(double); u32 (*fctiw_fn)(double, u32);\n";
  s += "  double (*nan_fn)(u32, double, double, double); double k[4]; u32 redo, left;\n";
  s += "  u32 (*(*next)(struct ctx*, u32, u32))(struct ctx*); void* me; u32 chained, at; };\n";
  // The end of a block: on in the block the run loop would call next, when there is one.
  // The library's code keeps nothing in the registers a caller saves, so leaving the frame and
  // jumping is a call from the run loop; the system's compiler makes the call a jump itself.
  // The slow paths of loads and stores, shared by the blocks of a batch: 1 when there is none
  // (the block then stops before the word, for the interpreter).
  s += "static u32 rds(struct ctx* c, u32 ea, u32 s, u32 i, u32 pc, u64* v) { if (!c->rd) { c->redo = 1; return 1; } "
       "*v = c->rd(c, ea, s, i, pc); return 0; }\n";
  s += "static u32 wrs(struct ctx* c, u32 ea, u64 v, u32 s, u32 i, u32 pc) { if (!c->wr) { c->redo = 1; return 1; } "
       "c->wr(c, ea, v, s, i, pc); return 0; }\n";
  // A word load's page test and access: in the library's code one asm statement (its C takes
  // three times the bytes); ok says whether the page had host memory for the word.
  s += "#ifdef __TINYC__\n";
  s += "#define fast32(ok, v, ea, rp) __asm__ volatile(\"movl %2, %%ecx\\n\\tmovl %%ecx, %%edx\\n\\tshrl $16, "
       "%%edx\\n\\t\" \\\n";
  s += "  \"movq (%3,%%rdx,8), %%rax\\n\\tmovzwl %%cx, %%ecx\\n\\taddq %%rcx, %%rax\\n\\txorl %%edx, %%edx\\n\\tcmpq "
       "$0x10000, %%rax\\n\\tjb 1f\\n\\t\" \\\n";
  s += "  \"cmpl $0xfffc, %%ecx\\n\\tja 1f\\n\\tmovl (%%rax), %%eax\\n\\tbswapl %%eax\\n\\tmovl %%eax, %1\\n\\tincl "
       "%%edx\\n1:\\n\\tmovl %%edx, %0\" \\\n";
  s += "  : \"=m\"(ok), \"=m\"(v) : \"m\"(ea), \"S\"(rp) : \"rax\", \"rcx\", \"rdx\", \"memory\")\n";
  s += "#else\n";
  s += "#define fast32(ok, v, ea, rp) { u8* h_p = rpage(ea) + ((ea) & 0xffffu); ok = !((u64)h_p < 0x10000ull || "
       "((ea) & 0xffffu) > 65532u); if (ok) v = ld32(h_p); }\n";
  s += "#endif\n";
  // The host page of an access. The system's compiler keeps the last page read and the last
  // written (h_rpg, h_rpb; h_wpg, h_wpb), so that a loop's accesses to one page wait on no
  // table load, only a test the processor predicts; a slow access may map pages anew, and
  // forgets them (pages_moved).
  s += "#ifdef __TINYC__\n";
  s += "#define rpage(ea) rp[(ea) >> 16]\n";
  s += "#define wpage(ea) wp[(ea) >> 16]\n";
  s += "#define pages_moved()\n";
  s += "#else\n";
  s += "#define rpage(ea) ((ea) >> 16 == h_rpg ? h_rpb : (h_rpb = rp[h_rpg = (ea) >> 16]))\n";
  s += "#define wpage(ea) ((ea) >> 16 == h_wpg ? h_wpb : (h_wpb = wp[h_wpg = (ea) >> 16]))\n";
  s += "#define pages_moved() (h_rpg = h_wpg = 0x10000u)\n";
  s += "#endif\n";
  // In the library's code a block ends by leaving its frame and jumping to the batch's h_link
  // with c, n and npc: it asks next and jumps on to the code it answers, or else writes the PC
  // and returns n for the block (so a linked exit skips the PC). Nothing lives in a register
  // across it, and the three pushes keep the stack 16-byte aligned for the call.
  s += "#ifdef __TINYC__\n";
  s += format(
      "__asm__(\"h_link:\\n\\tmovq 136(%%rdi), %%rax\\n\\ttest %%rax, %%rax\\n\\tjz 1f\\n\\t\"\n"
      "  \"pushq %%rdi\\n\\tpushq %%rsi\\n\\tpushq %%rdx\\n\\tcall *%%rax\\n\\tpopq %%rdx\\n\\tpopq %%rsi\\n\\tpopq "
      "%%rdi\\n\\t\"\n"
      "  \"test %%rax, %%rax\\n\\tjz 1f\\n\\tjmp *%%rax\\n1:\\n\\tmovq (%%rdi), %%rcx\\n\\tmovl %%edx, "
      "%u(%%rcx)\\n\\t\"\n"
      "  \"movl %%esi, %%eax\\n\\tret\");\n",
      l.o_pc);
  s += "#define link_on(n, npc) __asm__ volatile(\"movl %0, %%esi\\n\\tmovl %1, %%edx\\n\\tmovq %2, "
       "%%rdi\\n\\tleave\\n\\tjmp h_link\" \\\n";
  s += "  : : \"m\"(n), \"m\"(npc), \"m\"(c) : \"rax\", \"rcx\", \"rdx\", \"rsi\", \"rdi\", \"r8\", \"r9\", \"r10\", "
       "\"r11\", \"memory\")\n";
  s += "#else\n";
  s += "#define link_on(n, npc) { S32(O_PC) = npc; if (c->next) { u32 (*h_f)(struct ctx*) = c->next(c, n, npc); if "
       "(h_f) return h_f(c); } }\n";
  s += "#endif\n";
  s += "#define sqrt(x) c->sqrt_fn(x)\n";
  s += "#define K0 (c->k[0])\n#define K1 (c->k[1])\n#define K2P31 (c->k[2])\n#define KM2P31M1 (c->k[3])\n";
  const std::pair<const char*, uint32_t> defs[] = {
      {"O_R", l.o_r},     {"O_F", l.o_f},         {"O_PC", l.o_pc},       {"O_LR", l.o_lr},     {"O_CTR", l.o_ctr},
      {"O_CR", l.o_cr},   {"O_MSR", l.o_msr},     {"O_FPSCR", l.o_fpscr}, {"O_SO", l.o_so},     {"O_OV", l.o_ov},
      {"O_CA", l.o_ca},   {"O_BC", l.o_bc},       {"O_SRR0", l.o_srr0},   {"O_SRR1", l.o_srr1}, {"O_SPRG", l.o_sprg},
      {"O_DAR", l.o_dar}, {"O_DSISR", l.o_dsisr}, {"O_DEC", l.o_dec},     {"O_SDR1", l.o_sdr1}, {"O_EAR", l.o_ear},
      {"O_TB", l.o_tb},   {"O_HID0", l.o_hid0},   {"O_HID1", l.o_hid1},   {"O_IABR", l.o_iabr}, {"O_PVR", l.o_pvr},
      {"O_SR", l.o_sr},   {"TBDIV", l.tbdiv}};
  for (auto& d : defs) s += format("#define %s %u\n", d.first, d.second);
  s += "#define S32(o) (*(u32*)(st + (o)))\n";
  s += "#define S64(o) (*(u64*)(st + (o)))\n";
  s += "#define SD(o) (*(double*)(st + (o)))\n";
  s += "union fu { u32 u; float f; };\n";
  s += "union du { u64 u; double d; };\n";
  // The compiler library has no byte-swap builtins: the host's bswap instruction does it.
  s += "#define bs32(v) ({ u32 h_x = (u32)(v); __asm__(\"bswapl %0\" : \"+r\"(h_x)); h_x; })\n";
  s += "#define bs16(v) (bs32(v) >> 16)\n";
  s += "#define bs64(v) ({ u64 h_x = (u64)(v); __asm__(\"bswapq %0\" : \"+r\"(h_x)); h_x; })\n";
  // Word loads and stores move and swap in one asm statement: a stack round trip less. A load
  // names the memory it reads ("m"), so an optimising compiler keeps it after earlier stores.
  s += "#define ld32(p) ({ u32 h_x; __asm__(\"movl (%1), %0\\n\\tbswapl %0\" : \"=r\"(h_x) : \"r\"((const u8*)(p)), "
       "\"m\"(*(const u32*)(p))); h_x; })\n";
  s += "#define ld16(p) bs16(*(u16*)(p))\n";
  s += "#define ld64(p) ({ u64 h_x; __asm__(\"movq (%1), %0\\n\\tbswapq %0\" : \"=r\"(h_x) : \"r\"((const u8*)(p)), "
       "\"m\"(*(const u64*)(p))); h_x; })\n";
  s += "#define st32(p, v) ({ u32 h_s = (u32)(v); __asm__ volatile(\"bswapl %0\\n\\tmovl %0, (%1)\" : \"+r\"(h_s) : "
       "\"r\"((u8*)(p)) : \"memory\"); })\n";
  s += "#define st16(p, v) ({ u16 h_s = (u16)bs16(v); *(u16*)(p) = h_s; })\n";
  s += "#define st64(p, v) ({ u64 h_s = (u64)(v); __asm__ volatile(\"bswapq %0\\n\\tmovq %0, (%1)\" : \"+r\"(h_s) : "
       "\"r\"((u8*)(p)) : \"memory\"); })\n";
  s += "#define fromf(x) ((double)((union fu){ .u = (x) }).f)\n";
  s += "#define tof(x) (((union fu){ .f = (float)(x) }).u)\n";
  s += "#define dbits(x) (((union du){ .d = (x) }).u)\n";
  s += "#define bitsd(x) (((union du){ .u = (x) }).d)\n";
  s += "#define rs(x) ((double)(float)(x))\n";
  // The result class by sign, exponent kind (zero, normal, all ones) and mantissa != 0:
  // a table look-up, since the library compiles nested conditionals into chains of jumps.
  s += "static const u8 fprf_tab[12] = { 0x02, 0x14, 0x04, 0x04, 0x05, 0x11, 0x12, 0x18, 0x08, 0x08, 0x09, 0x11 };\n";
  s += "#define fprf(x) ({ u64 h_b = dbits(x); u32 h_e = (u32)(h_b >> 52) & 0x7ffu;\\\n";
  s += "  (u32)fprf_tab[(u32)(h_b >> 63) * 6 + ((h_e != 0) + (h_e == 0x7ffu)) * 2 + ((h_b << 12) != 0)]; })\n";
  s += "#define clz32(v) ({ u32 h_v = (v), h_c = 0; if (!h_v) h_c = 32; else while (!(h_v & 0x80000000u)) { h_v <<= 1; "
       "h_c++; } h_c; })\n";
  s += "#define codehit(cb, ea, len) ({ u32 h_ea = (ea), h_a = h_ea >> 6, h_z = (h_ea + (len) - 1) >> 6, h_k = (h_a + "
       "h_z) >> 1;\\\n";
  s += "  h_ea >= 0x800000u ? 0 : (((cb)[h_a >> 3] >> (h_a & 7)) | ((cb)[h_k >> 3] >> (h_k & 7)) | ((cb)[h_z >> 3] >> "
       "(h_z & 7))) & 1; })\n";
  // Up to 64 bytes touch at most two lines, which lie in one 16-bit window of the bitmap:
  // one expression without temporaries.
  s += "#define codehit2(cb, ea, len) ((ea) < 0x800000u && ((*(const u16*)((cb) + ((ea) >> 9)) >> (((ea) >> 6) & 7u)) "
       "& (1u | (((((ea) & 63u) + (len) - 1u) >> 6) << 1))))\n";
  return s;
}

void emit_line(Emitter& e, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  e.body += "  ";
  e.body += buf;
  e.body += '\n';
}

std::string gpr_read(Emitter& e, uint32_t k) {
  e.gpr_load |= 1u << k;
  return format("r%u", k);
}
std::string gpr_write(Emitter& e, uint32_t k) {
  e.gpr_load |= 1u << k;
  e.gpr_store |= 1u << k;
  return format("r%u", k);
}
std::string fpr_read(Emitter& e, uint32_t k) {
  e.fpr_load |= 1u << k;
  return format("f%u", k);
}
std::string fpr_write(Emitter& e, uint32_t k) {
  e.fpr_load |= 1u << k;
  e.fpr_store |= 1u << k;
  return format("f%u", k);
}

std::string hex_text(uint32_t v) { return format("0x%08xu", v); }

static const char kFlush[] = "fpscr = (fpscr & ~0x1f000u) | (fprf(fl) << 12);";

std::string fprf_flush_text(Emitter& e) {
  if (!e.fprf_pending && !e.fprf_maybe) return {};
  e.set(kFpscr);
  return std::string(e.fprf_pending ? "" : "if (fpp) ") + kFlush + " ";
}

void fprf_flush(Emitter& e) {
  std::string f = fprf_flush_text(e);
  if (!f.empty()) emit_line(e, "%s", f.substr(0, f.size() - 1).c_str());
  e.fprf_pending = e.fprf_maybe = false;
}

std::string fprf_jump_text(Emitter& e) {
  if (!e.fpp_on) return fprf_flush_text(e);
  if (e.fprf_pending) return "fpp = 1; ";
  return e.fprf_maybe ? std::string() : "fpp = 0; ";
}

// An exit at a word of the block only sets the count: the shared tail at xn turns it into the
// address (the start plus the words of this turn), which saves an assignment at every exit.
static std::string exit_at(Emitter& e, int32_t extra, const char* redo) {
  std::string f = fprf_flush_text(e);
  return format("{ %s%sn = %s; goto xn; }", f.c_str(), redo, count_text(e, extra).c_str());
}

std::string exit_before(Emitter& e) { return exit_at(e, 0, "c->redo = 1; "); }

std::string exit_after(Emitter& e) { return "if (c->io) " + exit_at(e, 1, ""); }

static uint32_t ra_of(uint32_t w) { return w >> 16 & 31; }
static uint32_t rb_of(uint32_t w) { return w >> 11 & 31; }

std::string ea_d(Emitter& e, uint32_t w) {
  uint32_t d = uint32_t(int32_t(int16_t(w & 0xFFFF)));
  std::string a = ra_of(w) ? gpr_read(e, ra_of(w)) : "0u";
  return a + " + " + hex_text(d);
}
std::string ea_du(Emitter& e, uint32_t w) {
  uint32_t d = uint32_t(int32_t(int16_t(w & 0xFFFF)));
  return gpr_read(e, ra_of(w)) + " + " + hex_text(d);
}
std::string ea_x(Emitter& e, uint32_t w) {
  std::string a = ra_of(w) ? gpr_read(e, ra_of(w)) : "0u";
  return a + " + " + gpr_read(e, rb_of(w));
}
std::string ea_xu(Emitter& e, uint32_t w) { return gpr_read(e, ra_of(w)) + " + " + gpr_read(e, rb_of(w)); }

static std::string fill_in(const std::string& fmt, const std::string& v) {
  std::string out;
  size_t p = fmt.find("%s");
  if (p == std::string::npos) return fmt;
  out = fmt.substr(0, p) + v + fmt.substr(p + 2);
  return out;
}

// The page pointer plus the offset in one step: a page without host memory leaves a value
// below 0x10000, which no host page has, so one test covers both. The slow access is a call of
// the batch's shared helper, which also tells when there is no slow path (the block stops
// before the word, for the interpreter).
void emit_load(Emitter& e, const std::string& ea, uint32_t s, const std::string& assign) {
  std::string before = exit_at(e, 0, "");
  if (s == 4) {
    emit_line(e, "{ u32 ea = %s, h_ok, h_w; fast32(h_ok, h_w, ea, rp);", ea.c_str());
    emit_line(e, "  if (!h_ok) { u64 h_v; if (rds(c, ea, 4u, %s, 0x%08xu, &h_v)) %s", count_text(e, 0, true).c_str(),
              e.address(), before.c_str());
    emit_line(e, "    pages_moved(); %s %s }", fill_in(assign, "(u32)h_v").c_str(), exit_after(e).c_str());
    emit_line(e, "  else { %s } }", fill_in(assign, "h_w").c_str());
    return;
  }
  emit_line(e, "{ u32 ea = %s; u8* p = rpage(ea) + (ea & 0xffffu);", ea.c_str());
  if (s == 1)
    emit_line(e, "  if ((u64)p < 0x10000ull) { u64 h_v; if (rds(c, ea, 1u, %s, 0x%08xu, &h_v)) %s",
              count_text(e, 0, true).c_str(), e.address(), before.c_str());
  else
    emit_line(
        e, "  if ((u64)p < 0x10000ull || (ea & 0xffffu) > %du) { u64 h_v; if (rds(c, ea, %du, %s, 0x%08xu, &h_v)) %s",
        65536 - s, s, count_text(e, 0, true).c_str(), e.address(), before.c_str());
  emit_line(e, "    pages_moved(); %s %s }", fill_in(assign, s == 8 ? "h_v" : "(u32)h_v").c_str(),
            exit_after(e).c_str());
  const char* fast = s == 1 ? "(u32)*p" : s == 2 ? "ld16(p)" : s == 4 ? "ld32(p)" : "ld64(p)";
  emit_line(e, "  else { %s } }", fill_in(assign, fast).c_str());
}

void emit_store(Emitter& e, const std::string& ea, uint32_t s, const std::string& v, const std::string& t) {
  emit_line(e, "{ u32 ea = %s; u8* p = wpage(ea) + (ea & 0xffffu);", ea.c_str());
  emit_line(e, "  if (codehit2(cb, ea, %d)) %s", int(s), exit_before(e).c_str());
  std::string before = exit_at(e, 0, "");
  if (s == 1) emit_line(e, "  if ((u64)p < 0x10000ull) {");
  else emit_line(e, "  if ((u64)p < 0x10000ull || (ea & 0xffffu) > %du) {", 65536 - s);
  emit_line(e, "    if (wrs(c, ea, (u64)(%s), %du, %s, 0x%08xu)) %s pages_moved(); %s %s }", v.c_str(), s,
            count_text(e, 0, true).c_str(), e.address(), before.c_str(), t.c_str(), exit_after(e).c_str());
  if (s == 1) emit_line(e, "  else { *p = (u8)(%s); %s } }", v.c_str(), t.c_str());
  else if (s == 2) emit_line(e, "  else { st16(p, %s); %s } }", v.c_str(), t.c_str());
  else if (s == 4) emit_line(e, "  else { st32(p, %s); %s } }", v.c_str(), t.c_str());
  else emit_line(e, "  else { st64(p, %s); %s } }", v.c_str(), t.c_str());
}

namespace {

// A local and its register field.
struct Copy {
  std::string local;
  uint32_t offset;
  bool wide;          // a double
  std::string field;  // the offset as the prelude names it
};

// The locals copied in from the state (in) or back to it. The library compiles each assignment
// through a fresh load of the state pointer; one statement with the pointer in a register
// takes half the bytes. The system's compiler gets plain assignments, which it keeps in
// registers.
void copy_text(std::string& out, const std::vector<Copy>& list, bool in) {
  if (list.empty()) return;
  out += "#ifdef __TINYC__\n";
  for (size_t first = 0; first < list.size(); first += 12) {
    const size_t m = std::min<size_t>(12, list.size() - first);
    std::string text, operands;
    for (size_t j = 0; j < m; ++j) {
      const Copy& x = list[first + j];
      const char* mov = x.wide ? "movq" : "movl";
      const char* reg = x.wide ? "%%rcx" : "%%ecx";
      if (in) text += format("%s %u(%%%zu), %s\\n\\t%s %s, %%%zu\\n\\t", mov, x.offset, m, reg, mov, reg, j);
      else text += format("%s %%%zu, %s\\n\\t%s %s, %u(%%%zu)\\n\\t", mov, j, reg, mov, reg, x.offset, m);
      operands += (j ? ", " : "") + std::string(in ? "\"=m\"(" : "\"m\"(") + x.local + ")";
    }
    if (in) out += "  __asm__ volatile(\"" + text + "\" : " + operands + " : \"r\"(st) : \"rcx\");\n";
    else out += "  __asm__ volatile(\"" + text + "\" : : " + operands + ", \"r\"(st) : \"rcx\", \"memory\");\n";
  }
  out += "#else\n";
  for (const Copy& x : list) {
    const char* acc = x.wide ? "SD" : "S32";
    if (in) out += format("  %s = %s(%s);\n", x.local.c_str(), acc, x.field.c_str());
    else out += format("  %s(%s) = %s;\n", acc, x.field.c_str(), x.local.c_str());
  }
  out += "#endif\n";
}

}  // namespace

// A general register named once in the body is reached in the state directly: the library
// keeps locals on the stack, so a copy in and out costs more than it saves.
static void state_for_single_uses(Emitter& e) {
  for (uint32_t k = 0; k < 32; ++k) {
    if (!(e.gpr_load >> k & 1)) continue;
    std::string tok = format("r%u", k);
    size_t found = std::string::npos;
    int uses = 0;
    for (size_t p = e.body.find(tok); p != std::string::npos && uses < 2; p = e.body.find(tok, p + 1)) {
      auto ident = [](char ch) { return ch == '_' || (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z'); };
      bool left = p == 0 || !ident(e.body[p - 1]);
      bool right = p + tok.size() >= e.body.size() || !ident(e.body[p + tok.size()]);
      if (left && right) {
        found = p;
        ++uses;
      }
    }
    if (uses != 1) continue;
    e.body.replace(found, tok.size(), format("S32(O_R + %u)", 4 * k));
    e.gpr_load &= ~(1u << k);
    e.gpr_store &= ~(1u << k);
  }
}

void emit_block(std::string& out, const char* name, uint32_t address, const uint32_t* words, int32_t count,
                const StateLayout& l) {
  Emitter e;
  e.start = address;
  e.count = count;
  e.words = words;
  bool back = loops_back(address, words, count);
  std::vector<bool> label(size_t(count > 0 ? count : 0), false);
  bool any_fp = false;
  for (int32_t k = 0; k < count; ++k) {
    int32_t t = inner_target(address, words, count, k);
    if (t >= 0) label[size_t(t)] = true;
    const ppc::Opcode* op = ppc::decode(words[k]);
    any_fp = any_fp || (op && (op->flags & ppc::kFp));
  }
  bool labels = std::find(label.begin(), label.end(), true) != label.end();
  e.looping = back || labels;
  e.fpp_on = (labels || back) && any_fp;
  // Another turn enters at the start with fpp as the turn before left it (0 at first).
  e.fprf_maybe = e.fpp_on && back;
  // Jumps inside the block may pass the first floating-point word: test MSR[FP] up front.
  if (labels && any_fp) emit_fp_check(e);
  for (int32_t k = 0; k < count; ++k) {
    e.i = k;
    if (label[size_t(k)]) {
      // Every way into a label arrives with the result class written, or with fpp saying
      // that fl holds it.
      if (e.fpp_on) {
        std::string t = fprf_jump_text(e);
        if (!t.empty()) emit_line(e, "%s", t.substr(0, t.size() - 1).c_str());
        e.fprf_pending = false;
        e.fprf_maybe = true;
      } else {
        fprf_flush(e);
      }
      e.body += format("L%d: ;\n", k);
    }
    e.body += format("  /* %08x: %08x */\n", e.address(), words[k]);
    if (k + 1 < count && (words[k] >> 26) == 16) emit_side_exit(e, words[k]);
    else if (k + 1 < count && (words[k] >> 26) == 18) emit_inner_jump(e, words[k]);
    else emit_insn(e, words[k]);
  }
  e.i = count;
  if (!e.ended) emit_line(e, "npc = 0x%08xu;", address + 4u * uint32_t(count));
  if (back) {
    // Another turn while the loop goes on and the CPU's budget covers a whole one; the result
    // class goes over with fpp (or is written first, without floating-point words to set it).
    std::string f = fprf_jump_text(e);
    emit_line(e, "if (npc == 0x%08xu && k + %d <= c->left) { %sk += %d; goto top; }", address, 2 * count, f.c_str(),
              count);
  }
  fprf_flush(e);
  emit_line(e, "n = %s;", count_text(e, 0).c_str());
  if (e.body.find("goto xn;") != std::string::npos) {
    e.body += "  goto out;\nxn:\n";
    emit_line(e, "npc = 0x%08xu + 4u * %s;", address, e.looping ? "(n - k)" : "n");
  }

  state_for_single_uses(e);
  out += format("u32 %s(struct ctx* c) {\n", name);
  // Only what the body uses is loaded: every load is a memory round trip in the library's code.
  const std::string& b = e.body;
  out += "  u8* st = c->st;";
  const bool reads = b.find("rpage(") != std::string::npos || b.find(", rp);") != std::string::npos;
  const bool writes = b.find("wpage(") != std::string::npos;
  if (reads || b.find("rp[") != std::string::npos) out += " u8** rp = c->rp;";
  if (writes || b.find("wp[") != std::string::npos) out += " u8** wp = c->wp;";
  if (b.find("(cb, ") != std::string::npos) out += " const u8* cb = c->cb;";
  if (reads || writes) out += "\n  u32 h_rpg = 0x10000u, h_wpg = 0x10000u; u8 *h_rpb = 0, *h_wpb = 0;";
  out += "\n  u32 n, npc;";
  if (b.find("(fl)") != std::string::npos || b.find("fl = ") != std::string::npos) out += " double fl = 0;";
  if (e.looping) out += " u32 k = 0;";
  if (b.find("fpp") != std::string::npos) out += " u32 fpp = 0;";
  out += "\n";
  static const char* const names[] = {"cr", "so", "ov", "ca", "bc", "lr", "ctr", "fpscr"};
  static const char* const field_names[] = {"O_CR", "O_SO", "O_OV", "O_CA", "O_BC", "O_LR", "O_CTR", "O_FPSCR"};
  const uint32_t fields[] = {l.o_cr, l.o_so, l.o_ov, l.o_ca, l.o_bc, l.o_lr, l.o_ctr, l.o_fpscr};
  std::vector<Copy> in, back_out;
  for (uint32_t k = 0; k < 32; ++k)
    if (e.gpr_load >> k & 1) in.push_back({format("r%u", k), l.o_r + 4 * k, false, format("O_R + %u", 4 * k)});
  for (uint32_t k = 0; k < 32; ++k)
    if (e.fpr_load >> k & 1) in.push_back({format("f%u", k), l.o_f + 8 * k, true, format("O_F + %u", 8 * k)});
  for (int k = 0; k < 8; ++k)
    if (e.load >> k & 1) in.push_back({names[k], fields[k], false, field_names[k]});
  for (uint32_t k = 0; k < 32; ++k)
    if (e.gpr_store >> k & 1) back_out.push_back({format("r%u", k), l.o_r + 4 * k, false, format("O_R + %u", 4 * k)});
  for (uint32_t k = 0; k < 32; ++k)
    if (e.fpr_store >> k & 1) back_out.push_back({format("f%u", k), l.o_f + 8 * k, true, format("O_F + %u", 8 * k)});
  for (int k = 0; k < 8; ++k)
    if (e.store >> k & 1) back_out.push_back({names[k], fields[k], false, field_names[k]});
  std::string decl_u, decl_d;
  for (const Copy& x : in) (x.wide ? decl_d : decl_u) += (x.wide ? decl_d : decl_u).empty() ? x.local : ", " + x.local;
  if (!decl_u.empty()) out += "  u32 " + decl_u + ";\n";
  if (!decl_d.empty()) out += "  double " + decl_d + ";\n";
  copy_text(out, in, true);
  if (back) out += "top:\n";
  out += e.body;
  out += "out:\n";
  copy_text(out, back_out, false);
  out += "  link_on(n, npc);\n  return n;\n}\n";
}

std::string count_text(const Emitter& e, int32_t extra, bool is_unsigned) {
  const char* u = is_unsigned ? "u" : "";
  return e.looping ? format("k + %d%s", e.i + extra, u) : format("%d%s", e.i + extra, u);
}

bool loops_back(uint32_t address, const uint32_t* words, int32_t count) {
  if (count < 2) return false;
  uint32_t w = words[count - 1];
  if ((w >> 26) != 16 || (w & 3) != 0) return false;  // bc without link or absolute target
  if (branch_target(address + 4u * uint32_t(count - 1), w) != address) return false;
  return true;
}

bool watched_loop(uint32_t address, const uint32_t* words, int32_t count) {
  // Within the poll skipper's reach (last - start <= 32) and not counted by CTR.
  return count <= 9 && loops_back(address, words, count) && (words[count - 1] >> 21 & 4);
}

int32_t inner_target(uint32_t address, const uint32_t* words, int32_t count, int32_t k) {
  const uint32_t op = words[k] >> 26;
  if (k + 1 >= count || (op != 16 && op != 18) || (words[k] & 3) != 0) return -1;
  uint32_t at = address + 4u * uint32_t(k), t = branch_target(at, words[k]);
  if (t == at + 4 || t < address || t > address + 4u * uint32_t(count - 1)) return -1;
  int32_t index = int32_t((t - address) / 4);
  if (op == 18) return index > k ? index : -1;  // b inside a block: forward only
  // A short backward loop without a CTR count may be a wait loop: it stays visible to the
  // CPU's poll-loop skipper, as a block of its own.
  if (index <= k && k - index + 1 < 10 && (words[k] >> 21 & 4)) return -1;
  return index;
}

bool side_exit_ok(uint32_t w) { return (w >> 26) == 16 && !(w & 1) && ((w >> 21) & 0x14) != 0x14; }

bool inner_jump_ok(uint32_t w, int32_t k, int32_t count) {
  if ((w >> 26) != 18 || (w & 3)) return false;
  const int32_t disp = int32_t(((w & 0x03FFFFFC) ^ 0x02000000) - 0x02000000);
  return disp > 0 && k + disp / 4 < count;
}

uint32_t branch_target(uint32_t address, uint32_t w) {
  uint32_t off =
      (w >> 26) == 18 ? ((w & 0x03FFFFFC) ^ 0x02000000) - 0x02000000 : uint32_t(int32_t(int16_t(w & 0xFFFC)));
  return (w & 2) ? off : address + off;
}

namespace {

using EmitFn = void (*)(Emitter&, uint32_t);

constexpr EmitFn kEmitters[] = {
#define PPC_OP_EMITTER(id, mnemonic, primary, xo, form, handler, emitter, flags) emitter,
    PPC_OPCODES(PPC_OP_EMITTER)
#undef PPC_OP_EMITTER
};
static_assert(sizeof kEmitters / sizeof kEmitters[0] == ppc::kOpCount);

EmitFn emitter_of(const ppc::Opcode* op) { return op ? kEmitters[uint32_t(op->id)] : none; }

}  // namespace

void none(Emitter& e, uint32_t w) {
  switch (w >> 26) {
    case 19: emit_line(e, "#error op19 %08x", w); return;
    case 31: emit_line(e, "#error op31 %08x", w); return;
    case 59: emit_line(e, "#error op59 %08x", w); return;
    case 63: emit_line(e, "#error op63 %08x", w); return;
    default: emit_line(e, "#error untranslatable %08x", w); return;
  }
}

void emit_insn(Emitter& e, uint32_t w) {
  const ppc::Opcode* op = ppc::decode(w);
  uint32_t p = w >> 26;
  // What every word of its group names or tests first, whatever the instruction uses: the
  // three register fields of group 31, MSR[FP], and frA, frB, frC of the A forms.
  if (p == 31) {
    gpr_read(e, w >> 21 & 31);
    gpr_read(e, w >> 16 & 31);
    gpr_read(e, w >> 11 & 31);
  }
  if (p == 59 || p == 63 || (op && (op->flags & ppc::kFp))) emit_fp_check(e);
  if (p == 59 || (op && (op->flags & ppc::kAForm))) {
    fpr_read(e, w >> 16 & 31);
    fpr_read(e, w >> 11 & 31);
    fpr_read(e, w >> 6 & 31);
  }
  emitter_of(op)(e, w);
}

bool ends_block(uint32_t w) {
  const ppc::Opcode* op = ppc::decode(w);
  return op && (op->flags & ppc::kEndsBlock);
}

bool classify_insn(uint32_t w, uint32_t next) {
  const ppc::Opcode* op = ppc::decode(w);
  if (emitter_of(op) == none) return false;
  uint32_t spr = (w >> 16 & 31) | (w >> 11 & 31) << 5;
  switch (op->id) {
    case ppc::Op::addic_rc:
      // The countdown loop addic. rX,rX,-1 / bne -4 is left to the interpreter's loop skipper.
      return !((w & 0xFC00FFFF) == 0x3400FFFF && (w >> 21 & 31) == (w >> 16 & 31) && next == 0x4082FFFC);
    case ppc::Op::mfspr: return spr_readable(spr);
    case ppc::Op::mtspr: return spr_writable(spr);
    default: return true;
  }
}

}  // namespace rec

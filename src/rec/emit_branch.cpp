// Branch and condition-register emitters: bc, b, bclr, bcctr, the side exits of loop blocks,
// mcrf and the CR logic of group 19.
#include "rec/emit.h"

namespace rec {

std::string branch_condition(Emitter& e, uint32_t bo, uint32_t bi, bool ctr_ok) {
  std::string one, two;
  if (ctr_ok && !(bo & 4)) {
    one = (bo & 2) ? "ctr == 0" : "ctr != 0";
    e.use(kCtr);
  }
  if (!(bo & 16)) {
    two = format("((cr >> %u) & 1u) == %uu", 31 - bi, (bo & 8) ? 1u : 0u);
    e.use(kCr);
  }
  if (!one.empty() && !two.empty()) return "(" + one + ") && (" + two + ")";
  return one.empty() ? two : one;
}

std::string cr_bit_text(Emitter& e, uint32_t n) {
  e.use(kCr);
  return format("((cr >> %u) & 1u)", 31 - n);
}

namespace {

uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }

// Every branch ends its block and writes npc itself.
void emit_branch(Emitter& e, uint32_t w) {
  uint32_t op = w >> 26;
  uint32_t a = e.address(), next = a + 4;
  bool lk = w & 1;
  e.ended = true;
  if (op == 18) {
    uint32_t li = w & 0x03FFFFFC;
    if (li & 0x02000000) li |= 0xFC000000;
    uint32_t target = (w & 2) ? li : a + li;
    emit_line(e, "npc = %s;", hex_text(target).c_str());
    if (lk) {
      e.set(kLr);
      emit_line(e, "lr = 0x%08xu;", next);
    }
    return;
  }
  uint32_t bo = w >> 21 & 31, bi = w >> 16 & 31;
  if (op == 16) {
    if (!(bo & 4)) {
      e.set(kCtr);
      emit_line(e, "ctr--;");
    }
    uint32_t bd = simm(w & 0xFFFC);
    uint32_t target = (w & 2) ? bd : a + bd;
    std::string cond = branch_condition(e, bo, bi, true);
    if (cond.empty()) emit_line(e, "npc = %s;", hex_text(target).c_str());
    else emit_line(e, "npc = (%s) ? (%s) : 0x%08xu;", cond.c_str(), hex_text(target).c_str(), next);
    if (lk) {
      e.set(kLr);
      emit_line(e, "lr = 0x%08xu;", next);
    }
    return;
  }
  // 19: bclr (16) or bcctr (528)
  bool to_lr = (w >> 1 & 0x3FF) == 16;
  std::string cond;
  if (to_lr) {
    if (!(bo & 4)) {
      e.set(kCtr);
      emit_line(e, "ctr--;");
    }
    cond = branch_condition(e, bo, bi, true);
    e.use(kLr);
    emit_line(e, "{ u32 t = %s & ~3u;", "lr");
  } else {
    cond = branch_condition(e, bo, bi, false);
    e.use(kCtr);
    emit_line(e, "{ u32 t = %s & ~3u;", "ctr");
  }
  if (lk) {
    e.set(kLr);
    emit_line(e, "  lr = 0x%08xu;", next);
  }
  if (cond.empty()) emit_line(e, "  npc = t; }");
  else emit_line(e, "  npc = (%s) ? t : 0x%08xu; }", cond.c_str(), next);
}

}  // namespace

void emit_bc(Emitter& e, uint32_t w) { emit_branch(e, w); }
void emit_b(Emitter& e, uint32_t w) { emit_branch(e, w); }
void emit_bclr(Emitter& e, uint32_t w) { emit_branch(e, w); }
void emit_bcctr(Emitter& e, uint32_t w) { emit_branch(e, w); }

void emit_side_exit(Emitter& e, uint32_t w) {
  uint32_t bo = w >> 21 & 31, bi = w >> 16 & 31;
  if (!(bo & 4)) {
    e.set(kCtr);
    emit_line(e, "ctr--;");
  }
  uint32_t target = branch_target(e.address(), w);
  if (target == e.address() + 4) return;  // taken or not, the next word follows
  std::string cond = branch_condition(e, bo, bi, true);
  std::string f = fprf_flush_text(e), j = fprf_jump_text(e);
  int32_t t = e.words ? inner_target(e.start, e.words, e.count, e.i) : -1;
  if (t > e.i) {
    // Forward inside the block: the skipped words are not counted.
    emit_line(e, "if (%s) { %sk -= %d; goto L%d; }", cond.c_str(), j.c_str(), t - e.i - 1, t);
  } else if (t >= 0) {
    // Backward: while the CPU's budget covers the rest of a pass from the target.
    if (e.fpp_on)
      emit_line(e, "if (%s) { if (k + %d <= c->left) { %sk += %d; goto L%d; } %sn = %s; npc = 0x%08xu; goto out; }",
                cond.c_str(), e.i + 1 + e.count - t, j.c_str(), e.i + 1 - t, t, f.c_str(), count_text(e, 1).c_str(),
                target);
    else
      emit_line(e, "if (%s) { %sif (k + %d <= c->left) { k += %d; goto L%d; } n = %s; npc = 0x%08xu; goto out; }",
                cond.c_str(), f.c_str(), e.i + 1 + e.count - t, e.i + 1 - t, t, count_text(e, 1).c_str(), target);
  } else {
    // A short way back may close a poll loop: the CPU's skipper sees it in the interpreter.
    bool poll = target < e.address() && e.address() - target <= 32;
    emit_line(e, "if (%s) { %s%sn = %s; npc = 0x%08xu; goto out; }", cond.c_str(), f.c_str(),
              poll ? "c->redo = 1; " : "", count_text(e, 1).c_str(), target);
  }
}

// A b that is not the block's last word: forward inside the block (the skipped words are not
// counted), or on to the next word; anywhere else it leaves the block.
void emit_inner_jump(Emitter& e, uint32_t w) {
  uint32_t target = branch_target(e.address(), w);
  if (target == e.address() + 4) return;
  int32_t t = e.words ? inner_target(e.start, e.words, e.count, e.i) : -1;
  std::string j = fprf_jump_text(e);
  if (t > e.i) {
    emit_line(e, "{ %sk -= %d; goto L%d; }", j.c_str(), t - e.i - 1, t);
    return;
  }
  std::string f = fprf_flush_text(e);
  emit_line(e, "{ %sn = %s; npc = 0x%08xu; goto out; }", f.c_str(), count_text(e, 1).c_str(), target);
}

void emit_mcrf(Emitter& e, uint32_t w) {
  uint32_t d = w >> 21 & 31, a = w >> 16 & 31;
  e.set(kCr);
  emit_line(e, "cr = (cr & ~(15u << %u)) | (((cr >> %u) & 15u) << %u);", 28 - 4 * (d >> 2), 28 - 4 * (a >> 2),
            28 - 4 * (d >> 2));
}

void emit_crlogic(Emitter& e, uint32_t w) {
  uint32_t d = w >> 21 & 31, a = w >> 16 & 31, b = w >> 11 & 31;
  const char* fmt;
  switch (w >> 1 & 0x3FF) {
    case 257: fmt = "%s & %s"; break;
    case 449: fmt = "%s | %s"; break;
    case 193: fmt = "%s ^ %s"; break;
    case 225: fmt = "~(%s & %s)"; break;
    case 33: fmt = "~(%s | %s)"; break;
    case 289: fmt = "~(%s ^ %s)"; break;
    case 129: fmt = "%s & ~%s"; break;
    default: fmt = "%s | ~%s"; break;  // 417 crorc
  }
  std::string ta = cr_bit_text(e, a), tb = cr_bit_text(e, b);
  std::string ex = format(fmt, ta.c_str(), tb.c_str());
  e.set(kCr);
  emit_line(e, "cr = (cr & ~(1u << %u)) | (((%s) & 1u) << %u);", 31 - d, ex.c_str(), 31 - d);
}

}  // namespace rec

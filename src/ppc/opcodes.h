#pragma once
// The PowerPC instruction table: one row per instruction the interpreter executes, with its
// encoding, its operand form, its interpreter handler, its recompiler emitter (or none) and
// its flags. The interpreter's decode tables, the disassembler, the decoder and the
// recompiler's accept list are all built from these rows; each component expands the columns
// it uses and ignores the others.
#include <cstdint>

// PPC_OPCODES(X) calls X(id, mnemonic, primary, xo, form, handler, emitter, flags) per row.
// xo is the extended code: bits 21-30 for groups 19, 31 and the X forms of 63 (OE included,
// so the "o" forms are rows of their own), bits 26-30 for 59 and the A forms of 63, -1 for a
// primary opcode. handler names a function of ppc::interp, emitter one of rec (none: the
// recompiler leaves the instruction to the interpreter).
// clang-format off
#define PPC_OPCODES(X) \
  /* integer: D forms */ \
  X(twi,      "twi",      3,  -1, TrapI,   twi,      emit_twi,       0) \
  X(mulli,    "mulli",    7,  -1, DArith,  mulli,    emit_mulli,     0) \
  X(subfic,   "subfic",   8,  -1, DArith,  subfic,   emit_subfic,    0) \
  X(cmpli,    "cmpli",    10, -1, CmpLI,   cmpli,    emit_cmpli,     0) \
  X(cmpi,     "cmpi",     11, -1, CmpI,    cmpi,     emit_cmpi,      0) \
  X(addic,    "addic",    12, -1, DArith,  addic,    emit_addic,     0) \
  X(addic_rc, "addic.",   13, -1, DArith,  addic_rc, emit_addic,     0) \
  X(addi,     "addi",     14, -1, DArith0, addi,     emit_addi,      0) \
  X(addis,    "addis",    15, -1, DArith0, addis,    emit_addi,      0) \
  X(rlwimi,   "rlwimi",   20, -1, RotI,    rlwimi,   emit_rlwimi,    kRc) \
  X(rlwinm,   "rlwinm",   21, -1, RotI,    rlwinm,   emit_rlwinm,    kRc) \
  X(rlwnm,    "rlwnm",    23, -1, RotR,    rlwnm,    emit_rlwnm,     kRc) \
  X(ori,      "ori",      24, -1, LogicI,  ori,      emit_logic_imm, 0) \
  X(oris,     "oris",     25, -1, LogicI,  oris,     emit_logic_imm, 0) \
  X(xori,     "xori",     26, -1, LogicI,  xori,     emit_logic_imm, 0) \
  X(xoris,    "xoris",    27, -1, LogicI,  xoris,    emit_logic_imm, 0) \
  X(andi_rc,  "andi.",    28, -1, LogicI,  andi,     emit_logic_imm, 0) \
  X(andis_rc, "andis.",   29, -1, LogicI,  andis,    emit_logic_imm, 0) \
  /* integer: group 31 */ \
  X(cmp,      "cmp",      31, 0,   Cmp,    cmp,      emit_cmp,       0) \
  X(cmpl,     "cmpl",     31, 32,  Cmp,    cmpl,     emit_cmpl,      0) \
  X(tw,       "tw",       31, 4,   Trap,   tw,       emit_tw,        0) \
  X(subfc,    "subfc",    31, 8,   XoAB,   subfc,    emit_subfc,     kRc) \
  X(subfco,   "subfco",   31, 520, XoAB,   subfc,    emit_subfc,     kRc) \
  X(addc,     "addc",     31, 10,  XoAB,   addc,     emit_addc,      kRc) \
  X(addco,    "addco",    31, 522, XoAB,   addc,     emit_addc,      kRc) \
  X(subf,     "subf",     31, 40,  XoAB,   subf,     emit_subf,      kRc) \
  X(subfo,    "subfo",    31, 552, XoAB,   subf,     emit_subf,      kRc) \
  X(neg,      "neg",      31, 104, XoA,    neg,      emit_neg,       kRc) \
  X(nego,     "nego",     31, 616, XoA,    neg,      emit_neg,       kRc) \
  X(subfe,    "subfe",    31, 136, XoAB,   subfe,    emit_subfe,     kRc) \
  X(subfeo,   "subfeo",   31, 648, XoAB,   subfe,    emit_subfe,     kRc) \
  X(adde,     "adde",     31, 138, XoAB,   adde,     emit_adde,      kRc) \
  X(addeo,    "addeo",    31, 650, XoAB,   adde,     emit_adde,      kRc) \
  X(subfze,   "subfze",   31, 200, XoA,    subfze,   emit_subfze,    kRc) \
  X(subfzeo,  "subfzeo",  31, 712, XoA,    subfze,   emit_subfze,    kRc) \
  X(addze,    "addze",    31, 202, XoA,    addze,    emit_addze,     kRc) \
  X(addzeo,   "addzeo",   31, 714, XoA,    addze,    emit_addze,     kRc) \
  X(subfme,   "subfme",   31, 232, XoA,    subfme,   emit_subfme,    kRc) \
  X(subfmeo,  "subfmeo",  31, 744, XoA,    subfme,   emit_subfme,    kRc) \
  X(addme,    "addme",    31, 234, XoA,    addme,    emit_addme,     kRc) \
  X(addmeo,   "addmeo",   31, 746, XoA,    addme,    emit_addme,     kRc) \
  X(add,      "add",      31, 266, XoAB,   add,      emit_add,       kRc) \
  X(addo,     "addo",     31, 778, XoAB,   add,      emit_add,       kRc) \
  X(mulhwu,   "mulhwu",   31, 11,  XoAB,   mulhwu,   emit_mulhwu,    kRc) \
  X(mulhw,    "mulhw",    31, 75,  XoAB,   mulhw,    emit_mulhw,     kRc) \
  X(mullw,    "mullw",    31, 235, XoAB,   mullw,    emit_mullw,     kRc) \
  X(mullwo,   "mullwo",   31, 747, XoAB,   mullw,    emit_mullw,     kRc) \
  X(divwu,    "divwu",    31, 459, XoAB,   divwu,    emit_divwu,     kRc) \
  X(divwuo,   "divwuo",   31, 971, XoAB,   divwu,    emit_divwu,     kRc) \
  X(divw,     "divw",     31, 491, XoAB,   divw,     emit_divw,      kRc) \
  X(divwo,    "divwo",    31, 1003, XoAB,  divw,     emit_divw,      kRc) \
  X(slw,      "slw",      31, 24,  LogicB, slw,      emit_slw,       kRc) \
  X(cntlzw,   "cntlzw",   31, 26,  LogicS, cntlzw,   emit_cntlzw,    kRc) \
  X(and_,     "and",      31, 28,  LogicB, and_,     emit_and,       kRc) \
  X(andc,     "andc",     31, 60,  LogicB, andc,     emit_andc,      kRc) \
  X(nor,      "nor",      31, 124, LogicB, nor,      emit_nor,       kRc) \
  X(eqv,      "eqv",      31, 284, LogicB, eqv,      emit_eqv,       kRc) \
  X(xor_,     "xor",      31, 316, LogicB, xor_,     emit_xor,       kRc) \
  X(orc,      "orc",      31, 412, LogicB, orc,      emit_orc,       kRc) \
  X(or_,      "or",       31, 444, LogicB, or_,      emit_or,        kRc) \
  X(nand,     "nand",     31, 476, LogicB, nand,     emit_nand,      kRc) \
  X(srw,      "srw",      31, 536, LogicB, srw,      emit_srw,       kRc) \
  X(sraw,     "sraw",     31, 792, LogicB, sraw,     emit_sraw,      kRc) \
  X(srawi,    "srawi",    31, 824, LogicSh, srawi,   emit_srawi,     kRc) \
  X(extsh,    "extsh",    31, 922, LogicS, extsh,    emit_extsh,     kRc) \
  X(extsb,    "extsb",    31, 954, LogicS, extsb,    emit_extsb,     kRc) \
  /* branches and group 19 */ \
  X(bc,       "bc",       16, -1, Bc,      bc,       emit_bc,        kEndsBlock) \
  X(sc,       "sc",       17, -1, Sc,      sc,       none,           0) \
  X(b,        "b",        18, -1, B,       b,        emit_b,         kEndsBlock) \
  X(mcrf,     "mcrf",     19, 0,   CrFields, mcrf,   emit_mcrf,      0) \
  X(bclr,     "bclr",     19, 16,  BcReg,  bclr,     emit_bclr,      kEndsBlock) \
  X(crnor,    "crnor",    19, 33,  CrBits, crnor,    emit_crlogic,   0) \
  X(rfi,      "rfi",      19, 50,  None,   rfi,      none,           0) \
  X(crandc,   "crandc",   19, 129, CrBits, crandc,   emit_crlogic,   0) \
  X(isync,    "isync",    19, 150, None,   isync,    emit_nothing,   0) \
  X(crxor,    "crxor",    19, 193, CrBits, crxor,    emit_crlogic,   0) \
  X(crnand,   "crnand",   19, 225, CrBits, crnand,   emit_crlogic,   0) \
  X(crand,    "crand",    19, 257, CrBits, crand,    emit_crlogic,   0) \
  X(creqv,    "creqv",    19, 289, CrBits, creqv,    emit_crlogic,   0) \
  X(crorc,    "crorc",    19, 417, CrBits, crorc,    emit_crlogic,   0) \
  X(cror,     "cror",     19, 449, CrBits, cror,     emit_crlogic,   0) \
  X(bcctr,    "bcctr",    19, 528, BcReg,  bcctr,    emit_bcctr,     kEndsBlock) \
  /* integer loads and stores */ \
  X(lwz,      "lwz",      32, -1, Mem,     lwz,      emit_load_d,    0) \
  X(lwzu,     "lwzu",     33, -1, Mem,     lwzu,     emit_load_du,   0) \
  X(lbz,      "lbz",      34, -1, Mem,     lbz,      emit_load_d,    0) \
  X(lbzu,     "lbzu",     35, -1, Mem,     lbzu,     emit_load_du,   0) \
  X(stw,      "stw",      36, -1, Mem,     stw,      emit_store_d,   0) \
  X(stwu,     "stwu",     37, -1, Mem,     stwu,     emit_store_du,  0) \
  X(stb,      "stb",      38, -1, Mem,     stb,      emit_store_d,   0) \
  X(stbu,     "stbu",     39, -1, Mem,     stbu,     emit_store_du,  0) \
  X(lhz,      "lhz",      40, -1, Mem,     lhz,      emit_load_d,    0) \
  X(lhzu,     "lhzu",     41, -1, Mem,     lhzu,     emit_load_du,   0) \
  X(lha,      "lha",      42, -1, Mem,     lha,      emit_load_d,    0) \
  X(lhau,     "lhau",     43, -1, Mem,     lhau,     emit_load_du,   0) \
  X(sth,      "sth",      44, -1, Mem,     sth,      emit_store_d,   0) \
  X(sthu,     "sthu",     45, -1, Mem,     sthu,     emit_store_du,  0) \
  X(lmw,      "lmw",      46, -1, Mem,     lmw,      emit_lmw,       0) \
  X(stmw,     "stmw",     47, -1, Mem,     stmw,     emit_stmw,      0) \
  X(lwarx,    "lwarx",    31, 20,  MemX,   lwarx,    none,           0) \
  X(lwzx,     "lwzx",     31, 23,  MemX,   lwzx,     emit_load_x,    0) \
  X(lwzux,    "lwzux",    31, 55,  MemX,   lwzux,    emit_load_xu,   0) \
  X(lbzx,     "lbzx",     31, 87,  MemX,   lbzx,     emit_load_x,    0) \
  X(lbzux,    "lbzux",    31, 119, MemX,   lbzux,    emit_load_xu,   0) \
  X(lhzx,     "lhzx",     31, 279, MemX,   lhzx,     emit_load_x,    0) \
  X(lhzux,    "lhzux",    31, 311, MemX,   lhzux,    emit_load_xu,   0) \
  X(lhax,     "lhax",     31, 343, MemX,   lhax,     emit_load_x,    0) \
  X(lhaux,    "lhaux",    31, 375, MemX,   lhaux,    emit_load_xu,   0) \
  X(eciwx,    "eciwx",    31, 310, MemX,   eciwx,    none,           0) \
  X(lwbrx,    "lwbrx",    31, 534, MemX,   lwbrx,    emit_load_x,    0) \
  X(lhbrx,    "lhbrx",    31, 790, MemX,   lhbrx,    emit_load_x,    0) \
  X(lswx,     "lswx",     31, 533, MemX,   lswx,     none,           0) \
  X(lswi,     "lswi",     31, 597, MemNb,  lswi,     none,           0) \
  X(stwcx_rc, "stwcx.",   31, 150, MemX,   stwcx,    none,           0) \
  X(stwx,     "stwx",     31, 151, MemX,   stwx,     emit_store_x,   0) \
  X(ecowx,    "ecowx",    31, 438, MemX,   ecowx,    none,           0) \
  X(stwux,    "stwux",    31, 183, MemX,   stwux,    emit_store_xu,  0) \
  X(stbx,     "stbx",     31, 215, MemX,   stbx,     emit_store_x,   0) \
  X(stbux,    "stbux",    31, 247, MemX,   stbux,    emit_store_xu,  0) \
  X(sthx,     "sthx",     31, 407, MemX,   sthx,     emit_store_x,   0) \
  X(sthux,    "sthux",    31, 439, MemX,   sthux,    emit_store_xu,  0) \
  X(stwbrx,   "stwbrx",   31, 662, MemX,   stwbrx,   emit_store_x,   0) \
  X(sthbrx,   "sthbrx",   31, 918, MemX,   sthbrx,   emit_store_x,   0) \
  X(stswx,    "stswx",    31, 661, MemX,   stswx,    none,           0) \
  X(stswi,    "stswi",    31, 725, MemNb,  stswi,    none,           0) \
  X(dcbz,     "dcbz",     31, 1014, CacheX, dcbz,    emit_dcbz,      0) \
  /* condition, machine, special and segment registers; no-effect instructions */ \
  X(mfcr,     "mfcr",     31, 19,  RegD,   mfcr,     emit_mfcr,      0) \
  X(mtcrf,    "mtcrf",    31, 144, Mtcrf,  mtcrf,    emit_mtcrf,     0) \
  X(mcrxr,    "mcrxr",    31, 512, CrField, mcrxr,   emit_mcrxr,     0) \
  X(mfmsr,    "mfmsr",    31, 83,  RegD,   mfmsr,    emit_mfmsr,     0) \
  X(mtmsr,    "mtmsr",    31, 146, RegD,   mtmsr,    none,           0) \
  X(mfspr,    "mfspr",    31, 339, Mfspr,  mfspr,    emit_mfspr,     0) \
  X(mtspr,    "mtspr",    31, 467, Mtspr,  mtspr,    emit_mtspr,     0) \
  X(mftb,     "mftb",     31, 371, Mfspr,  mftb,     emit_mfspr,     0) \
  X(mtsr,     "mtsr",     31, 210, Mtsr,   mtsr,     none,           0) \
  X(mtsrin,   "mtsrin",   31, 242, RegDB,  mtsrin,   none,           0) \
  X(mfsr,     "mfsr",     31, 595, Mfsr,   mfsr,     emit_mfsr,      0) \
  X(mfsrin,   "mfsrin",   31, 659, RegDB,  mfsrin,   emit_mfsrin,    0) \
  X(dcbst,    "dcbst",    31, 54,  CacheX, nop,      emit_nothing,   0) \
  X(dcbf,     "dcbf",     31, 86,  CacheX, nop,      emit_nothing,   0) \
  X(dcbtst,   "dcbtst",   31, 246, CacheX, nop,      emit_nothing,   0) \
  X(dcbt,     "dcbt",     31, 278, CacheX, nop,      emit_nothing,   0) \
  X(tlbie,    "tlbie",    31, 306, RegB,   nop,      emit_nothing,   0) \
  X(tlbia,    "tlbia",    31, 370, None,   nop,      emit_nothing,   0) \
  X(dcbi,     "dcbi",     31, 470, CacheX, nop,      emit_nothing,   0) \
  X(tlbsync,  "tlbsync",  31, 566, None,   nop,      emit_nothing,   0) \
  X(sync,     "sync",     31, 598, None,   nop,      emit_nothing,   0) \
  X(eieio,    "eieio",    31, 854, None,   nop,      emit_nothing,   0) \
  X(tlbld,    "tlbld",    31, 978, RegB,   nop,      emit_nothing,   0) \
  X(icbi,     "icbi",     31, 982, CacheX, nop,      emit_nothing,   0) \
  X(tlbli,    "tlbli",    31, 1010, RegB,  nop,      emit_nothing,   0) \
  /* floating-point loads and stores */ \
  X(lfs,      "lfs",      48, -1, FpMem,   lfs,      emit_fp_memory, kFp) \
  X(lfsu,     "lfsu",     49, -1, FpMem,   lfsu,     emit_fp_memory, kFp) \
  X(lfd,      "lfd",      50, -1, FpMem,   lfd,      emit_fp_memory, kFp) \
  X(lfdu,     "lfdu",     51, -1, FpMem,   lfdu,     emit_fp_memory, kFp) \
  X(stfs,     "stfs",     52, -1, FpMem,   stfs,     emit_fp_memory, kFp) \
  X(stfsu,    "stfsu",    53, -1, FpMem,   stfsu,    emit_fp_memory, kFp) \
  X(stfd,     "stfd",     54, -1, FpMem,   stfd,     emit_fp_memory, kFp) \
  X(stfdu,    "stfdu",    55, -1, FpMem,   stfdu,    emit_fp_memory, kFp) \
  X(lfsx,     "lfsx",     31, 535, FpMemX, lfsx,     emit_fp_memory, kFp) \
  X(lfsux,    "lfsux",    31, 567, FpMemX, lfsux,    emit_fp_memory, kFp) \
  X(lfdx,     "lfdx",     31, 599, FpMemX, lfdx,     emit_fp_memory, kFp) \
  X(lfdux,    "lfdux",    31, 631, FpMemX, lfdux,    emit_fp_memory, kFp) \
  X(stfsx,    "stfsx",    31, 663, FpMemX, stfsx,    emit_fp_memory, kFp) \
  X(stfsux,   "stfsux",   31, 695, FpMemX, stfsux,   emit_fp_memory, kFp) \
  X(stfdx,    "stfdx",    31, 727, FpMemX, stfdx,    emit_fp_memory, kFp) \
  X(stfdux,   "stfdux",   31, 759, FpMemX, stfdux,   emit_fp_memory, kFp) \
  X(stfiwx,   "stfiwx",   31, 983, FpMemX, stfiwx,   emit_fp_memory, kFp) \
  /* floating point: group 59 */ \
  X(fdivs,    "fdivs",    59, 18, FpAB,    fdivs,    emit_fp_single, kFp | kRc) \
  X(fsubs,    "fsubs",    59, 20, FpAB,    fsubs,    emit_fp_single, kFp | kRc) \
  X(fadds,    "fadds",    59, 21, FpAB,    fadds,    emit_fp_single, kFp | kRc) \
  X(fsqrts,   "fsqrts",   59, 22, FpB,     fsqrts,   emit_fp_single, kFp | kRc) \
  X(fres,     "fres",     59, 24, FpB,     fres,     emit_fp_single, kFp | kRc) \
  X(fmuls,    "fmuls",    59, 25, FpAC,    fmuls,    emit_fp_single, kFp | kRc) \
  X(fmsubs,   "fmsubs",   59, 28, FpACB,   fmsubs,   emit_fp_single, kFp | kRc) \
  X(fmadds,   "fmadds",   59, 29, FpACB,   fmadds,   emit_fp_single, kFp | kRc) \
  X(fnmsubs,  "fnmsubs",  59, 30, FpACB,   fnmsubs,  emit_fp_single, kFp | kRc) \
  X(fnmadds,  "fnmadds",  59, 31, FpACB,   fnmadds,  emit_fp_single, kFp | kRc) \
  /* floating point: group 63, A forms (by bits 26-30 alone) */ \
  X(fdiv,     "fdiv",     63, 18, FpAB,    fdiv,     emit_fp_double, kFp | kRc | kAForm) \
  X(fsub,     "fsub",     63, 20, FpAB,    fsub,     emit_fp_double, kFp | kRc | kAForm) \
  X(fadd,     "fadd",     63, 21, FpAB,    fadd,     emit_fp_double, kFp | kRc | kAForm) \
  X(fsqrt,    "fsqrt",    63, 22, FpB,     fsqrt,    emit_fp_double, kFp | kRc | kAForm) \
  X(fsel,     "fsel",     63, 23, FpACB,   fsel,     emit_fp_double, kFp | kRc | kAForm) \
  X(fmul,     "fmul",     63, 25, FpAC,    fmul,     emit_fp_double, kFp | kRc | kAForm) \
  X(frsqrte,  "frsqrte",  63, 26, FpB,     frsqrte,  emit_fp_double, kFp | kRc | kAForm) \
  X(fmsub,    "fmsub",    63, 28, FpACB,   fmsub,    emit_fp_double, kFp | kRc | kAForm) \
  X(fmadd,    "fmadd",    63, 29, FpACB,   fmadd,    emit_fp_double, kFp | kRc | kAForm) \
  X(fnmsub,   "fnmsub",   63, 30, FpACB,   fnmsub,   emit_fp_double, kFp | kRc | kAForm) \
  X(fnmadd,   "fnmadd",   63, 31, FpACB,   fnmadd,   emit_fp_double, kFp | kRc | kAForm) \
  /* floating point: group 63, X forms */ \
  X(fcmpu,    "fcmpu",    63, 0,   FpCmp,  fcmp,     emit_fcmp,      kFp) \
  X(fcmpo,    "fcmpo",    63, 32,  FpCmp,  fcmp,     emit_fcmp,      kFp) \
  X(frsp,     "frsp",     63, 12,  FpB,    frsp,     emit_frsp,      kFp | kRc) \
  X(fctiw,    "fctiw",    63, 14,  FpB,    fctiw,    emit_fctiw,     kFp | kRc) \
  X(fctiwz,   "fctiwz",   63, 15,  FpB,    fctiwz,   emit_fctiwz,    kFp | kRc) \
  X(mtfsb1,   "mtfsb1",   63, 38,  CrBit,  mtfsb1,   emit_mtfsb1,    kFp | kRc) \
  X(fneg,     "fneg",     63, 40,  FpB,    fneg,     emit_fp_move,   kFp | kRc) \
  X(mcrfs,    "mcrfs",    63, 64,  CrFields, mcrfs,  emit_mcrfs,     kFp) \
  X(mtfsb0,   "mtfsb0",   63, 70,  CrBit,  mtfsb0,   emit_mtfsb0,    kFp | kRc) \
  X(fmr,      "fmr",      63, 72,  FpB,    fmr,      emit_fp_move,   kFp | kRc) \
  X(mtfsfi,   "mtfsfi",   63, 134, Mtfsfi, mtfsfi,   emit_mtfsfi,    kFp | kRc) \
  X(fnabs,    "fnabs",    63, 136, FpB,    fnabs,    emit_fp_move,   kFp | kRc) \
  X(fabs,     "fabs",     63, 264, FpB,    fabs_,    emit_fp_move,   kFp | kRc) \
  X(mffs,     "mffs",     63, 583, FpD,    mffs,     emit_mffs,      kFp | kRc) \
  X(mtfsf,    "mtfsf",    63, 711, Mtfsf,  mtfsf,    emit_mtfsf,     kFp | kRc)
// clang-format on

namespace ppc {

// Operand layouts, as the disassembler writes them.
enum class Form : uint8_t {
  None,      // no operands
  TrapI,     // TO,rA,SIMM
  DArith,    // rD,rA,SIMM
  DArith0,   // rD,rA|0,SIMM
  CmpI,      // crfD,L,rA,SIMM
  CmpLI,     // crfD,L,rA,UIMM
  LogicI,    // rA,rS,UIMM
  RotI,      // rA,rS,SH,MB,ME
  RotR,      // rA,rS,rB,MB,ME
  Cmp,       // crfD,L,rA,rB
  Trap,      // TO,rA,rB
  XoAB,      // rD,rA,rB
  XoA,       // rD,rA
  LogicB,    // rA,rS,rB
  LogicS,    // rA,rS
  LogicSh,   // rA,rS,SH
  Bc,        // BO,BI,target
  Sc,        // sc's LEV field
  B,         // target
  BcReg,     // BO,BI,BH
  CrFields,  // crfD,crfS
  CrBits,    // crbD,crbA,crbB
  CrField,   // crfD
  CrBit,     // crbD
  Mem,       // rD,d(rA|0)
  MemX,      // rD,rA|0,rB
  MemNb,     // rD,rA|0,NB (0 written as 32, the bytes moved)
  CacheX,    // rA|0,rB
  RegD,      // rD
  RegB,      // rB
  RegDB,     // rD,rB
  Mtcrf,     // CRM,rS
  Mfspr,     // rD,SPR
  Mtspr,     // SPR,rS
  Mfsr,      // rD,SR
  Mtsr,      // SR,rS
  FpMem,     // frD,d(rA|0)
  FpMemX,    // frD,rA|0,rB
  FpAB,      // frD,frA,frB
  FpAC,      // frD,frA,frC
  FpACB,     // frD,frA,frC,frB
  FpB,       // frD,frB
  FpD,       // frD
  FpCmp,     // crfD,frA,frB
  Mtfsfi,    // crfD,IMM
  Mtfsf,     // FM,frB
};

// Row flags.
constexpr uint8_t kRc = 1;         // bit 0 is Rc: the mnemonic takes a "." when it is set
constexpr uint8_t kEndsBlock = 2;  // a branch: the last word of a compiled block
constexpr uint8_t kFp = 4;         // needs MSR[FP]
constexpr uint8_t kAForm = 8;      // group 63 by bits 26-30 alone, whatever bits 21-25 hold

// The row ids, in table order.
enum class Op : uint16_t {
#define PPC_OP_ID(id, ...) id,
  PPC_OPCODES(PPC_OP_ID)
#undef PPC_OP_ID
};

struct Opcode {
  Op id;
  const char* mnemonic;
  uint8_t primary;
  int16_t xo;
  Form form;
  uint8_t flags;
};

inline constexpr Opcode kOpcodes[] = {
#define PPC_OP_ROW(id, mnemonic, primary, xo, form, handler, emitter, flags) \
  {Op::id, mnemonic, primary, xo, Form::form, flags},
    PPC_OPCODES(PPC_OP_ROW)
#undef PPC_OP_ROW
};
constexpr uint32_t kOpCount = sizeof kOpcodes / sizeof kOpcodes[0];

inline const Opcode& opcode(Op id) { return kOpcodes[uint32_t(id)]; }

// The row of an instruction word, or null for a word the interpreter treats as unknown.
const Opcode* decode(uint32_t word);

}  // namespace ppc

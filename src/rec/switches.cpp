/*
 * Ties each recompiler switch's name, type, default and help text to the function that stores its
 * value in a RecSwitches field. One table serves both uses: rec_switches() reads the values
 * through a cache, and rec_switch_table() lists the descriptions, so the two can't drift apart.
 */
#include "rec/switches.h"

namespace rec {

// Used both as the switch's name in the table and as the prefix of check_block's messages. The
// extern declaration in the header gives this const array external linkage.
const char kJitCheckSwitch[] = "M3_JIT_CHECK";

namespace {

using S = RecSwitches;
// The default column is text for the reader only. The working defaults are the initial values in
// RecSwitches, so a changed default has to be changed in both places.
const plat::SwitchField<S> kTable[] = {
    {{"M3_JIT_TIMES", "flag", "unset", "prints each batch's compile time and the code cache's load figures"},
     plat::read_flag<&S::jit_times>},
    {{"M3_JIT_OPT", "int", "2",
      "the recompiler's level; at 2 the system's cc also compiles the hottest blocks (the second tier)"},
     plat::read_int<&S::jit_opt>},
    {{"M3_JIT_HOT", "int", "8 (8 when not a number)", "the hits after which a block is sent to be compiled"},
     [](S& s, const char* t) {
       // An unset switch leaves jit_hot empty, which keeps "not set" apart from a chosen 8: "12"
       // stores 12, "abc" stores 8.
       if (t) s.jit_hot = plat::parse_switch_int(t).value_or(8);
     }},
    {{kJitCheckSwitch, "flag", "unset",
      "check mode: every compiled block also runs on the interpreter and differences are printed"},
     plat::read_flag<&S::jit_check>},
    {{"M3_JIT_NO_IO", "flag", "unset",
      "a device access in compiled code goes back to the interpreter instead of calling the bus"},
     plat::read_flag<&S::jit_no_io>},
    {{"M3_JIT_TIER2_HOT", "int", "20000 (at least 1)", "the runs after which a block goes to the second tier"},
     plat::read_optional_int<&S::jit_tier2_hot>},
    {{"M3_JIT_TIER2_MAX", "int", "2000 (at least 0)", "the most blocks the second tier compiles"},
     plat::read_optional_int<&S::jit_tier2_max>},
    {{"M3_NO_CODE_CACHE", "flag", "unset", "compiled code is neither read from nor written to the code cache files"},
     plat::read_flag<&S::no_code_cache>},
    {{"M3_JIT_NEVER", "flag", "unset", "prints each address whose block cannot be translated"},
     plat::read_flag<&S::jit_never>},
    {{"M3_JIT_DUMP", "path", "unset", "the C text of every compiled batch is appended to this file"},
     plat::read_text<&S::jit_dump>},
    {{"M3_CODE_CACHE_LOG", "flag", "unset", "prints whether each compiled batch can be kept in the code cache"},
     plat::read_flag<&S::code_cache_log>},
    {{"M3_JIT_PERF_MAP", "flag", "unset", "writes /tmp/perf-PID.map entries for the compiled blocks"},
     plat::read_flag<&S::jit_perf_map>},
    {{"M3_JIT_CPU", "cpu list", "unset", "the processors the compile thread is pinned to"},
     plat::read_text<&S::jit_cpu>},
    {{"M3_JIT_NO_DIRECT", "flag", "unset", "every block goes to the C compiler library: the direct x86-64 tier is off"},
     plat::read_flag<&S::jit_no_direct>},
};

}  // namespace

// The cache is allocated once, under the language's thread-safe static initialization, and never
// deleted, so the reference stays usable even while other statics are destroyed at exit.
const RecSwitches& rec_switches() {
  static auto* cache = new plat::SwitchCache<RecSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> rec_switch_table() { return plat::switch_list(kTable); }

}  // namespace rec

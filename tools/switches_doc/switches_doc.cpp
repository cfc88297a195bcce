/*
 * Builds the Markdown text of the switch document from tables that the components supply
 * themselves. components() calls each component's table function and pairs the result with a
 * heading and a header path. markdown() puts a fixed introduction first and then walks that list,
 * so the list alone decides which sections appear and in what order. Nothing is kept between
 * calls.
 */
#include "switches_doc.h"

#include "app/input/switches.h"
#include "app/rig/switches.h"
#include "app/shared/switches.h"
#include "bench_switches.h"
#include "board/switches.h"
#include "graft/switches.h"
#include "net/switches.h"
#include "plat/switches.h"
#include "ppc/switches.h"
#include "prep/switches.h"
#include "rec/switches.h"
#include "scenery/core/switches.h"
#include "scenery/switches.h"
#include "sound/switches.h"
#include "scene/switches.h"
#include "tiles/switches.h"
#include "render/switches.h"

namespace switches_doc {
namespace {

// A table cell: a '|' of the text would end it.
std::string cell(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    // The backslash goes in ahead of the pipe, so "a|b" becomes "a\|b" and Markdown shows a plain
    // pipe. Other characters pass unchanged; a text must therefore hold no line break, which would
    // end the table row.
    if (*p == '|') out += '\\';
    out += *p;
  }
  return out;
}

}  // namespace

// A new component needs its include above and an entry here, or its switches get no section.
std::vector<Component> components() {
  return {
      {"Platform", "src/plat/switches.h", plat::plat_switch_table()},
      {"PowerPC interpreter", "src/ppc/switches.h", ppc::ppc_switch_table()},
      {"Board", "src/board/switches.h", m3::board_switch_table()},
      {"Sound, music and drive boards", "src/sound/switches.h", m3::sound_switch_table()},
      {"Recompiler", "src/rec/switches.h", rec::rec_switch_table()},
      {"Scene building", "src/scene/switches.h", m3::scene_switch_table()},
      {"Tile layers", "src/tiles/switches.h", m3::tile_switch_table()},
      {"Renderer", "src/render/switches.h", m3::renderer_switch_table()},
      {"Scenery pack analysis", "src/scenery/core/switches.h", m3::scenery_core_switch_table()},
      {"Scenery packs", "src/scenery/switches.h", m3::scenery_switch_table()},
      {"Course graft", "src/graft/switches.h", m3::graft_switch_table()},
      {"Front-end pictures", "src/prep/switches.h", ui::prep_switch_table()},
      {"Link", "src/net/switches.h", net::net_switch_table()},
      {"Program", "src/app/shared/switches.h", app_switch_table()},
      {"Input devices", "src/app/input/switches.h", input_switch_table()},
      {"Test rigs", "src/app/rig/switches.h", rig_switch_table()},
      {"Benches", "bench/support/bench_switches.h", bench::bench_switch_table()},
  };
}

std::string markdown() {
  // Only the tables below follow the components. These reading rules are fixed text, to be kept in
  // step by hand with the code that reads the variables.
  std::string s =
      "# Switches\n"
      "\n"
      "The `M3_` environment variables tune, trace or test one component each. A component reads its\n"
      "own once per process, when first used, so a value never changes under a running part;\n"
      "`--env NAME=VALUE` sets one before anything reads it, and a switch wins over the setting it\n"
      "tunes. A flag is on when the variable is set to anything, an empty text included; an `int`\n"
      "is read with `strtoll` (base 0) and a `real` with `strtod`, and either keeps its default when\n"
      "the text is empty or not a number, unless its line says otherwise.\n"
      "\n"
      "This file is made from the components' tables: `tools/switches_doc/switches_doc docs/switches.md`\n"
      "in the build folder writes it, and a test fails when it differs from them.\n";
  // The loop keeps the returned vector alive until it ends, so the reference stays valid.
  for (const Component& c : components()) {
    s += "\n## ";
    s += c.title;
    s += "\n\n`";
    s += c.where;
    // The blank line ends the path's paragraph so that the table can start. The four columns must
    // match the four cells of each row below.
    s += "`\n\n| Name | Type | Default | What it does |\n|---|---|---|---|\n";
    for (const plat::Switch& w : c.table)
      s += "| `" + cell(w.name) + "` | " + cell(w.type) + " | " + cell(w.fallback) + " | " + cell(w.what) + " |\n";
  }
  return s;
}

}  // namespace switches_doc

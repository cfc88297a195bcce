/*
 * Declares the environment switches of the scenery code as two tables, where each row joins a
 * switch's name, value type, default and description to the function that stores its text in a
 * field. The first table is served through one cache shared by the whole process, the second is
 * read anew at each request. Both feed the combined switch list, so a new row needs no second
 * entry there.
 */
#include "scenery/switches.h"

#include <cstdlib>

namespace m3 {

const char kSpecialOnlySwitch[] = "M3_SPECIAL_ONLY";

namespace {

using S = ScenerySwitches;
using plat::read_flag;
using plat::read_text;
// The default in a row is only text for the listing; the value used when a switch is unset comes
// from elsewhere, such as the field's initial value. The two have to be changed together.
const plat::SwitchField<S> kTable[] = {
    {{"M3_BAKE_SKY", "int", "16", "the sky rays per vertex of the light bake (clamped to 1..4096)"},
     plat::read_int<&S::bake_sky>},
    {{"M3_PRINT_SAMPLES", "FIRST-LAST:STEP", "unset", "prints the moving and still items of these recorded samples"},
     read_text<&S::print_samples>},
    {{"M3_PRINT_SPECIAL_MEM", "flag", "unset",
      "prints how each special-car run's Real3D memory differs from the pack's"},
     read_flag<&S::print_special_mem>},
    {{"M3_PRINT_SPECIAL_NEW", "flag", "unset",
      "prints the object nodes near the cars in a special-car run's frames after the car appears"},
     read_flag<&S::print_special_new>},
    {{"M3_SPECIAL_RUNS", "int", "from the memory", "the special-car runs made at once (clamped to 1..4)"},
     read_text<&S::special_runs>},
    {{kSpecialOnlySwitch, "int", "unset", "a pack's making records only this special-car run (atoi) and stops"},
     read_text<&S::special_only>},
    {{"M3_HIT_ART_RAW", "path", "unset", "with M3_SPECIAL_ONLY, the hit banner's art is written to this file"},
     read_text<&S::hit_art_raw>},
    {{"M3_PACK_LAST", "int", "the course's", "the last frame a pack's recording runs to (strtoul)"},
     read_text<&S::pack_last>},
    {{"M3_PRINT_SECTION_RANGE", "hex-hex", "unset", "prints the recorded sections with nodes in this range"},
     read_text<&S::print_section_range>},
    {{"M3_PRINT_NEAR", "X,Z,R", "unset", "prints the recorded nodes within R of X,Z"}, read_text<&S::print_near>},
    {{"M3_PRINT_NODE", "hex", "unset", "prints where this node is recorded, frame by frame"},
     read_text<&S::print_node>},
    {{"M3_PRINT_OBJ_RANGE", "hex-hex", "unset", "prints, per sample, the objects in this node range reached and kept"},
     read_text<&S::print_obj_range>},
    {{"M3_PRINT_OBJECTS", "flag", "unset", "prints each sample's objects reached and kept"},
     read_flag<&S::print_objects>},
    {{"M3_PACK_MAKERS", "int", "from the processors and memory", "the pack maker threads (clamped to 1..4)"},
     read_text<&S::pack_makers>},
    // The program's autopilot reads it with strtod, the recording driver with strtof.
    {{"M3_DRIVE_OFFSET", "real", "0", "the automatic drivers' sideways offset from the line they follow"},
     [](S& s, const char* t) {
       // The two fields can differ for the same text: the first is set only if the parser returns
       // a value, while strtof takes any leading number and gives 0 when there is none.
       if (std::optional<double> v = plat::parse_switch_real(t)) s.drive_offset = *v;
       if (t) s.drive_offset_f = std::strtof(t, nullptr);
     }},
    {{"M3_STEER_SIGN", "real", "1", "the recording driver's steering direction (strtof)"},
     [](S& s, const char* t) {
       // An unset switch leaves the field as it was, and strtof must not be given null. Text
       // without a number stores 0, not the default 1.
       if (t) s.steer_sign = std::strtof(t, nullptr);
     }},
    {{"M3_STEER_EVERY", "int", "0", "prints the recording driver's steering every that many frames (strtoll)"},
     [](S& s, const char* t) {
       // Only the leading decimal number counts, so "10abc" stores 10.
       if (t) s.steer_every = std::strtoll(t, nullptr, 10);
     }},
    {{"M3_PRINT_TOYS_WHY", "flag", "unset", "prints why each toy car is kept or left out"},
     read_flag<&S::print_toys_why>},
    {{"M3_PRINT_SPECIAL_CAM", "flag", "unset", "prints the special-car run's camera"},
     read_flag<&S::print_special_cam>},
};

using N = SceneryEachCallSwitches;
// Switches belong here when a change between two calls has to take effect.
const plat::SwitchField<N> kEachCallTable[] = {
    {{"M3_OBJ_CARS", "int", "40", "the cars a course's recording places (decimal; not a number or below 0: none)"},
     plat::read_text<&N::obj_cars>},
    {{"M3_NO_PIT_RUN", "flag", "unset", "a course's recording leaves the pit run out"},
     plat::read_flag<&N::no_pit_run>},
    {{"M3_BAKE_UP", "real", "from the scene's light", "the light bake's up direction: 1 or -1"},
     plat::read_optional_real<&N::bake_up>},
};

}  // namespace

const ScenerySwitches& scenery_switches() {
  // The cache is never deleted, so references into it do not dangle if other static objects use
  // them while the program exits.
  static auto* cache = new plat::SwitchCache<ScenerySwitches>;
  return cache->get(kTable);
}

// The result is a separate value per call; code that needs consistent settings should keep one
// result rather than call twice.
SceneryEachCallSwitches scenery_switches_each_call() { return plat::read_switches_now(kEachCallTable); }

std::vector<plat::Switch> scenery_switch_table() {
  // The cached switches come first, then the each-call ones, both in table order.
  std::vector<plat::Switch> out = plat::switch_list(kTable);
  for (const plat::Switch& s : plat::switch_list(kEachCallTable)) out.push_back(s);
  return out;
}

}  // namespace m3

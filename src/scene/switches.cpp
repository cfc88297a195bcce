/*
 * Maps the M3_ switches of the scene code to the fields of SceneSwitches, with a form, a default
 * and a help text for each. One constant table serves both public functions: scene_switches passes
 * it to a cache that lives as long as the process and yields the filled struct, while
 * scene_switch_table turns the same rows into a list. The text of a switch goes through the reader
 * function in its row, which stores a flag, a number or the raw text in one field. Adding a switch
 * therefore takes a field in the header and a row here, and nothing in the two functions.
 */
#include "scene/switches.h"

namespace m3 {
namespace {

using S = SceneSwitches;
using plat::read_flag;
using plat::read_int;
using plat::read_real;
using plat::read_text;
// Each row is four texts (name, form, default, description) followed by the reader for its field.
// A reader gets only the struct and the switch's text, so the default in a row must be kept equal
// to the field's initialiser by hand: "0.3" for M3_PROBE_FILL matches probe_fill = 0.3. Rows with
// read_text leave the parsing to the code that uses the field. M3_SMOOTH_SLIDE shows what that
// means: its row says 12, but the unset field is null, so its user has to supply the 12.
const plat::SwitchField<S> kTable[] = {
    {{"M3_AI_GLASS", "int", "1", "0 leaves the other cars' window glass untextured"},
     [](S& s, const char* t) {
       // The number ends up in a bool, hence a reader of its own. Null text keeps the true set by
       // the struct, and text that gives no number counts as 1, so only a value of 0 turns the
       // glass texture off; 2 or -1 leave it on.
       if (t) s.ai_glass = plat::parse_switch_int(t).value_or(1) != 0;
     }},
    {{"M3_SM_LIGHT", "int", "1",
      "the models' overbright light: 0 off, 1 on step 1.5 boards, other values on later steps too"},
     read_int<&S::sm_light>},
    {{"M3_BLUE_MODEL", "hex", "unset", "the model at this address is drawn blue"}, read_text<&S::blue_model>},
    {{"M3_PRINT_MODELS", "flag", "unset", "prints the address of each model drawn"}, read_flag<&S::print_models>},
    {{"M3_PRINT_CULL", "hex", "unset", "prints the polygons with this texture that are culled"},
     read_text<&S::print_cull>},
    {{"M3_PROBE_FILL", "real", "0.3", "the share of light a light probe gives where the sun does not reach"},
     read_real<&S::probe_fill>},
    {{"M3_PROBE_FLOOR", "real", "0.35", "the least sky light a light probe gives"}, read_real<&S::probe_floor>},
    {{"M3_FLAME_R", "real", "40", "the reach of a pack's flame lights"}, read_real<&S::flame_r>},
    {{"M3_FLAME_I", "real", "2.5", "the strength of a pack's flame lights"}, read_real<&S::flame_i>},
    {{"M3_FLAME_MAX", "int", "8", "the most flame lights near the camera (0 or below: none)"}, read_int<&S::flame_max>},
    {{"M3_PRINT_FLAMES", "flag", "unset", "prints a pack's flame places and the flame lights of each viewport"},
     read_flag<&S::print_flames>},
    {{"M3_PRINT_BAKE", "flag", "unset", "prints the light bake's figures: what was walked and kept, rays and timings"},
     read_flag<&S::print_bake>},
    {{"M3_PRINT_PROBE", "flag", "unset", "prints the light probe each lit display list takes"},
     read_flag<&S::print_probe>},
    {{"M3_PRINT_TOYS", "flag", "unset", "prints the toy cars: where they are recorded, found and drawn"},
     read_flag<&S::print_toys>},
    {{"M3_PRINT_TOY_NEAR", "flag", "unset", "prints the memory-B nodes near a toy car, at any depth"},
     read_flag<&S::print_toy_near>},
    {{"M3_PRINT_TOY_BODY", "flag", "unset", "prints each toy car body placed"}, read_flag<&S::print_toy_body>},
    {{"M3_PRINT_TOY_YAW", "flag", "unset", "prints each toy car's yaw and place"}, read_flag<&S::print_toy_yaw>},
    {{"M3_PRINT_PLAYER_TOY", "flag", "unset", "prints the player's toy car"}, read_flag<&S::print_player_toy>},
    {{"M3_PRINT_TOY_WORDS", "flag", "unset", "prints the node words of each toy car part"},
     read_flag<&S::print_toy_words>},
    {{"M3_PRINT_TOY_SIZE", "flag", "unset", "prints each toy car kind's size once"}, read_flag<&S::print_toy_size>},
    {{"M3_PRINT_REC_LIGHT", "flag", "unset", "prints the light recorded with a pack"}, read_flag<&S::print_rec_light>},
    {{"M3_REC_KEEP_ANIMATED", "flag", "unset", "a recording keeps the animated models' light too"},
     read_flag<&S::rec_keep_animated>},
    {{"M3_PRINT_SMOOTH", "flag", "unset", "prints the smoothing of moving models between frames"},
     read_flag<&S::print_smooth>},
    {{"M3_SMOOTH_IN_TURN", "flag", "unset", "moving models are smoothed in turns too"}, read_flag<&S::smooth_in_turn>},
    {{"M3_SMOOTH_NO_REMATCH", "flag", "unset", "smoothing does not match a model again once it is lost"},
     read_flag<&S::smooth_no_rematch>},
    {{"M3_PRINT_SMOOTH_FAR", "flag", "unset", "prints the models smoothing leaves as too far apart"},
     read_flag<&S::print_smooth_far>},
    {{"M3_SMOOTH_NO_PLACE", "flag", "unset", "smoothing leaves the models' places as drawn"},
     read_flag<&S::smooth_no_place>},
    {{"M3_SMOOTH_SLIDE", "real", "12", "the farthest a smoothed model moves between frames (atof: not a number is 0)"},
     read_text<&S::smooth_slide>},
    {{"M3_PRINT_SMOOTH_VP", "int", "unset", "prints the smoothing of this viewport only (atoi)"},
     read_text<&S::print_smooth_vp>},
    {{"M3_HIDE", "hex-hex,...", "unset", "LO-HI,...: the scene nodes in these ranges are not drawn"},
     read_text<&S::hide>},
    {{"M3_SKIP_TEX", "hex,...", "unset", "the polygons with these textures are not drawn"}, read_text<&S::skip_tex>},
    {{"M3_VP_LIGHT_FROM", "hex", "unset", "the viewports' light is read from the node at this address"},
     read_text<&S::vp_light_from>},
    {{"M3_NO_SPOT", "flag", "unset", "no spotlight is drawn"}, read_flag<&S::no_spot>},
    {{"M3_NO_CULL", "flag", "unset", "the scene walk culls nothing"}, read_flag<&S::no_cull>},
    {{"M3_FULL_LIGHT", "flag", "unset", "every polygon is drawn fully lit"}, read_flag<&S::full_light>},
    {{"M3_SUN_FLIP", "flag", "unset", "the sun's direction is turned over"}, read_flag<&S::sun_flip>},
    {{"M3_ONLY_VP", "int", "unset", "only the viewport of this number, counting those with polygons, is kept (atoi)"},
     read_text<&S::only_vp>},
    {{"M3_DUMP_VP", "int", "unset",
      "prints the walk of the viewport of this number, counting those with polygons (atoi)"},
     read_text<&S::dump_vp>},
    {{"M3_PRINT_FRUSTUM", "flag", "unset", "prints each viewport's frustum"}, read_flag<&S::print_frustum>},
    {{"M3_PRINT_VPL", "flag", "unset", "prints each viewport's light"}, read_flag<&S::print_vpl>},
    {{"M3_PRINT_MATS", "flag", "unset", "prints each matrix the walk takes up"}, read_flag<&S::print_mats>},
    {{"M3_PRINT_SHADOW", "flag", "unset", "prints the shadow polygons"}, read_flag<&S::print_shadow>},
    {{"M3_PATH_STATIC", "flag", "unset", "M3_PRINT_PATH keeps printing once the walk's range is done"},
     read_flag<&S::path_static>},
    {{"M3_PRINT_PATH", "hex", "unset", "prints the nodes from this address to 0x1FFF past it as the walk passes them"},
     read_text<&S::print_path>},
    {{"M3_PRINT_NODE_WORDS", "hex", "unset", "prints the words of the node at this address"},
     read_text<&S::print_node_words>},
    {{"M3_PRINT_TREE", "int", "unset",
      "prints the tree nodes under which at least this many models were walked (atoi)"},
     read_text<&S::print_tree>},
};

}  // namespace

// The returned reference stays valid until the process ends, so callers may keep it. Since the
// values are taken on first use, a switch has to be set before the first call from anywhere in the
// program.
const SceneSwitches& scene_switches() {
  // The local static is initialised once even if several threads arrive together. The cache is
  // never deleted, so code that still runs during static destruction can read the switches.
  static auto* cache = new plat::SwitchCache<SceneSwitches>;
  return cache->get(kTable);
}

// Works from the table alone and does not go through the cache, so listing the switches does not
// cause their values to be read.
std::vector<plat::Switch> scene_switch_table() { return plat::switch_list(kTable); }

}  // namespace m3

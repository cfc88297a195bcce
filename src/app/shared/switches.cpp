/*
 * Ties the program's M3_ switches to the fields of AppSwitches through one constant table. The
 * same rows serve both the reading of values and the list of switches, so a switch added there
 * reaches both. Callers get the values by reference from a cache that lives as long as the
 * process.
 */
#include "app/shared/switches.h"

namespace {

using S = AppSwitches;
using plat::read_flag;
using plat::read_real;
using plat::read_text;
// Each row pairs a switch's name, kind of value, default and description with a reader bound at
// compile time to one member. The reader has to suit that member's type, and the default shown is
// only text, so it must be kept in step with the member's initial value by hand.
const plat::SwitchField<S> kTable[] = {
    {{"M3_SCUD_COURSE", "int", "unset",
      "the Scud Race course played from the start (text that does not start with a digit: none)"},
     read_text<&S::scud_course>},
    {{"M3_MIRROR", "flag", "unset", "the course M3_SCUD_COURSE forces is mirrored"}, read_flag<&S::mirror>},
    {{"M3_MAIN_CPU", "cpu list", "unset", "the processors the main (picture) thread is pinned to"},
     read_text<&S::main_cpu>},
    {{"M3_GAME_CPU", "cpu list", "unset", "the processors the game thread is pinned to"}, read_text<&S::game_cpu>},
    {{"M3_SCENE_CPU", "cpu list", "unset", "the processors the scene thread is pinned to"}, read_text<&S::scene_cpu>},
    {{"M3_SCENE_INLINE", "flag", "unset", "no scene thread: the game thread builds the 3D scene"},
     read_flag<&S::scene_inline>},
    {{"M3_LOG_LATE", "flag", "unset", "prints each frame the game thread drops for running behind"},
     read_flag<&S::log_late>},
    {{"M3_NO_JIT", "flag", "unset", "the PowerPC runs on the interpreter alone"}, read_flag<&S::no_jit>},
    {{"M3_PICTURE_MS", "real", "0 (off)", "at most one picture in that many milliseconds"}, read_real<&S::picture_ms>},
    {{"M3_NO_SMOOTH", "flag", "unset", "pictures are drawn without smoothing between frames"},
     read_flag<&S::no_smooth>},
    {{"M3_PRINT_SMOOTH_T", "flag", "unset", "prints each smoothed picture's pair of frames and its place between them"},
     read_flag<&S::print_smooth_t>},
    {{"M3_UI_ASK", "flag", "unset", "the question is asked whenever Scud Race Plus is made"}, read_flag<&S::ui_ask>},
    {{"M3_ROMS_DROP", "SECONDS:PATH|PATH...", "unset", "the ROM screen is handed these files after that many seconds"},
     read_text<&S::roms_drop>},
    {{"M3_UI_SHOTS_ROMS", "SECONDS or @roms", "unset",
      "with --shot-dir DIR, the ROM screen is written to DIR/roms.png"},
     read_text<&S::ui_shots_roms>},
    {{kUiScriptSwitch, "TIME:KEY,...", "unset", "drives the run with keys, typed text and pad START at given times"},
     read_text<&S::ui_script>},
    {{"M3_UI_SHOTS", "TIME,...", "unset", "pictures of the front end at given times or states (2.5,@title,@pause+1)"},
     read_text<&S::ui_shots>},
    {{"M3_AUDIO_WAV", "path", "unset", "the sound played is also written to this WAV file"}, read_text<&S::audio_wav>},
};

}  // namespace

const AppSwitches& app_switches() {
  // Built on the first call, which the language makes safe between threads, and never deleted, so
  // the returned reference does not dangle during exit.
  static auto* cache = new plat::SwitchCache<AppSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> app_switch_table() { return plat::switch_list(kTable); }

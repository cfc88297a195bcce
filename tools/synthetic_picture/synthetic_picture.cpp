// Runs the synthetic test set on the board for a number of frames and writes the picture the
// renderer makes of the last one (3D scene and tile layers) as a PNG, headless on lavapipe
// unless VK_ICD_FILENAMES names another driver.
//
//   synthetic_picture OUT.png [--frames N] [--set FOLDER] [--step 2.1|1.5] [--size WxH]
//                     [--widescreen] [--msaa N] [--no-bloom]
//
// Without --set the data folder is written into a temporary folder and removed afterwards.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/model3.h"
#include "synthetic_set/synthetic_set.h"
#include "ui/png.h"
#include "scene/build.h"
#include "tiles/tile_layers.h"
#include "render/vk_renderer.h"

namespace {

// The defaults stand for whatever the command line leaves out. Only the output path has no
// default, and parse() insists on it. An empty set asks main() for a temporary one, and step
// counts only in that case.
struct Options {
  std::string out;
  std::string set;
  int frames = 120;
  std::string step = "2.1";
  // 992 by 768, twice 496 by 384 each way.
  int width = 496 * 2, height = 384 * 2;
  bool widescreen = false;
  int msaa = 4;
  bool bloom = true;
};

// Gives the exit status for a bad command line, 2, while failures during the run give 1.
int usage(const char* text) {
  std::fprintf(stderr, "synthetic_picture: %s\n", text);
  std::fprintf(stderr,
               "usage: synthetic_picture OUT.png [--frames N] [--set FOLDER] [--step 2.1|1.5] [--size WxH] "
               "[--widescreen] [--msaa N] [--no-bloom]\n");
  return 2;
}

// Stops at the first bad argument with error filled in; o may then be partly changed. A repeated
// option overwrites the earlier value.
bool parse(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i on to the value, so the loop does not take it for an argument of its own. With
    // nothing left it sets error and returns null.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--frames") {
      const char* v = value("--frames");
      if (!v) return false;
      // atoi gives 0 for text that is no number, which the range check then refuses.
      o.frames = std::atoi(v);
      if (o.frames < 1 || o.frames > 100000) return error = "--frames: 1 to 100000", false;
    } else if (a == "--set") {
      const char* v = value("--set");
      if (!v) return false;
      o.set = v;
    } else if (a == "--step") {
      const char* v = value("--step");
      if (!v) return false;
      o.step = v;
      if (o.step != "2.1" && o.step != "1.5") return error = "--step: 2.1 or 1.5", false;
    } else if (a == "--size") {
      const char* v = value("--size");
      if (!v) return false;
      // Both numbers must be read: "640x" yields one and is refused.
      if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2 || o.width < 16 || o.height < 16 || o.width > 8192 ||
          o.height > 8192)
        return error = "--size: WxH from 16x16 to 8192x8192", false;
    } else if (a == "--msaa") {
      const char* v = value("--msaa");
      if (!v) return false;
      o.msaa = std::atoi(v);
    } else if (a == "--widescreen") {
      o.widescreen = true;
    } else if (a == "--no-bloom") {
      o.bloom = false;
    } else if (!a.empty() && a[0] != '-' && o.out.empty()) {
      // The first argument without a dash is the output; a second one falls through to the unknown
      // arguments.
      o.out = a;
    } else {
      error = "unknown argument " + a;
      return false;
    }
  }
  if (o.out.empty()) return error = "no output file", false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!parse(argc, argv, o, error)) return usage(error.c_str());
  // This has to come before the renderer starts, because the Vulkan loader reads these variables
  // when it looks for drivers. Newer loaders read VK_DRIVER_FILES and older ones VK_ICD_FILENAMES,
  // so both are set, and either one given by the user leaves both alone.
  if (!getenv("VK_ICD_FILENAMES") && !getenv("VK_DRIVER_FILES")) {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  }

  std::string folder = o.set, temp;
  if (folder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "synthetic_picture-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
      std::fprintf(stderr, "synthetic_picture: no temporary folder\n");
      return 1;
    }
    const synth::Variant v = o.step == "1.5" ? synth::step15() : synth::step21();
    temp = buf.data();
    folder = temp + "/" + v.set;  // a set's folder carries its name
    if (!synth::write_data_folder(folder, v, error)) {
      std::fprintf(stderr, "synthetic_picture: %s\n", error.c_str());
      std::filesystem::remove_all(temp);
      return 1;
    }
  }
  // temp is set only when this run made the folder, so one given with --set is never deleted. The
  // error code overload keeps a failed removal from throwing or changing the exit status.
  auto cleanup = [&] {
    if (!temp.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(temp, ec);
    }
  };

  auto board = std::make_unique<m3::Model3>();
  if (!board->load_roms(folder, error)) {
    std::fprintf(stderr, "synthetic_picture: %s\n", error.c_str());
    cleanup();
    return 1;
  }
  board->reset();
  m3::Scene scene;
  int scenes = 0;
  for (int f = 0; f < o.frames; ++f) {
    board->run_frame();
    board->audio.clear();
    // The scene is rebuilt only when the board flags a new 3D frame, and clearing the flag lets
    // the next one be noticed. Other frames leave the previous scene standing, so scenes can end
    // up below the frame count.
    if (board->real3d_frame_ready) {
      scene.frame = board->frame;
      m3::build_scene(scene, board->real3d);
      board->real3d_frame_ready = 0;
      ++scenes;
    }
  }

  m3::VkRenderer r;
  m3::VkRenderer::Settings s;
  s.width = o.width;
  s.height = o.height;
  s.widescreen = o.widescreen;
  s.msaa = o.msaa;
  s.bloom = o.bloom;
  r.apply_settings(s);
  if (!r.init({}, error)) {
    std::fprintf(stderr, "synthetic_picture: %s\n", error.c_str());
    r.destroy();
    cleanup();
    return 1;
  }
  // Read after init and used as the row length of both layers: at 496, each would hold 496 * 384 =
  // 190464 pixels.
  const int lw = r.layer_width();
  std::vector<uint32_t> back(size_t(lw) * 384, 0), front(size_t(lw) * 384, 0);
  std::vector<uint8_t> lines(384, 0);
  m3::TileLayers tiles;
  // Both layers are drawn from this one snapshot, taken after the last frame, so they show the
  // same moment.
  tiles.snapshot(*board);
  const m3::TileLayerView view = tiles.view();
  m3::draw_tile_layers(view, 0, back.data(), lw, nullptr);
  m3::draw_tile_layers(view, 1, front.data(), lw, lines.data());
  r.set_layers(back.data(), front.data(), lw, lines.data(), nullptr);
  r.render_frame(&board->real3d, &scene, nullptr);
  std::vector<uint32_t> px;
  // The pixels must be fetched before destroy(). The result is tested only after the teardown, so
  // both outcomes release the renderer and the temporary folder.
  const bool read = r.read_back(px);
  r.destroy();
  cleanup();
  if (!read) {
    std::fprintf(stderr, "synthetic_picture: the picture could not be read back\n");
    return 1;
  }
  std::string why;
  if (!ui::write_png(o.out, px, o.width, o.height, true, &why)) {
    std::fprintf(stderr, "synthetic_picture: %s\n", why.c_str());
    return 1;
  }
  std::printf("synthetic_picture: %s: %d frames, %d scenes, %zu viewports, %u polygons\n", o.out.c_str(), o.frames,
              scenes, scene.viewports.size(), scene.polygons);
  return 0;
}

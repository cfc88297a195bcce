// Looks into and records scenery packs:
//   scenery_pack info PACK VROM
// loads PACK with its analysis (VROM is the source game's vrom.bin) and prints what it holds,
// or the load error and exit status 1;
//   scenery_pack record DATA_DIR dome PACK
//   scenery_pack record DATA_DIR course N PACK
// records the dome (from DATA_DIR/daytona2) or Scud Race Plus course N (from DATA_DIR/scudplus)
// with its preset into PACK, printing the progress; the error and exit status 1 on failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "plat/rom_file.h"
#include "scenery/core/dome_pack.h"
#include "scenery/pack_record.h"
#include "scenery/source.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "scenery_pack: usage: scenery_pack info PACK VROM | record DATA_DIR dome PACK | "
               "record DATA_DIR course N PACK\n");
  return 2;
}

int info(const char* path, const char* vrom) {
  auto pack = std::make_unique<m3::DomePack>();
  std::string error;
  if (!pack->load(path, vrom, error)) {
    std::fprintf(stderr, "scenery_pack: %s\n", error.c_str());
    return 1;
  }
  std::printf("samples %zu, sections %zu, objects %zu, probes %zu, light records %zu, toy parts %zu, track nodes %zu\n",
              pack->sample_count(), size_t(pack->first_moving), pack->moving_nodes.size(), pack->probes.size() / 5,
              pack->light_records.size() / 8, pack->toy_nodes.size(), pack->track_nodes.size());
  return 0;
}

int record(const std::string& data_dir, const m3::ScenerySource& source, const std::string& set,
           const std::string& path) {
  std::string error;
  const bool ok = m3::make_scenery_pack(data_dir + "/" + set, source, path, error, [](float f) {
    std::printf("scenery_pack: %.0f%%\n", double(f) * 100.0);
    std::fflush(stdout);
  });
  if (!ok) {
    // The board's load errors end with the program's --data hint; this tool takes DATA_DIR.
    const std::string hint = plat::kSetFolderHint;
    if (error.size() >= hint.size() && error.compare(error.size() - hint.size(), hint.size(), hint) == 0)
      error.replace(error.size() - hint.size(), hint.size(),
                    " (DATA_DIR holds one folder per set, laid out as the ROM import writes it)");
    std::fprintf(stderr, "scenery_pack: %s\n", error.c_str());
    return 1;
  }
  std::printf("scenery_pack: %s written\n", path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "info") == 0) return info(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "record") == 0 && std::strcmp(argv[3], "dome") == 0)
    return record(argv[2], m3::dome_scenery_source(), "daytona2", argv[4]);
  if (argc == 6 && std::strcmp(argv[1], "record") == 0 && std::strcmp(argv[3], "course") == 0) {
    char* end = nullptr;
    const long course = std::strtol(argv[4], &end, 10);
    if (end == argv[4] || *end || course < 0 || course > 4) {
      std::fprintf(stderr, "scenery_pack: course %s: not 0 to 4\n", argv[4]);
      return 2;
    }
    return record(argv[2], m3::scud_course_source(int(course)), "scudplus", argv[5]);
  }
  return usage();
}

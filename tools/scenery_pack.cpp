// Looks into a scenery pack:
//   scenery_pack info PACK VROM
// loads PACK with its analysis (VROM is the source game's vrom.bin) and prints what it holds,
// or the load error and exit status 1.
#include <cstdio>
#include <cstring>
#include <memory>

#include "scenery/dome_pack.h"

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "info") != 0) {
    std::fprintf(stderr, "scenery_pack: usage: scenery_pack info PACK VROM\n");
    return 2;
  }
  auto pack = std::make_unique<m3::DomePack>();
  std::string error;
  if (!pack->load(argv[2], argv[3], error)) {
    std::fprintf(stderr, "scenery_pack: %s\n", error.c_str());
    return 1;
  }
  std::printf("samples %zu, sections %zu, objects %zu, probes %zu, light records %zu, toy parts %zu, track nodes %zu\n",
              pack->sample_count(), size_t(pack->first_moving), pack->moving_nodes.size(), pack->probes.size() / 5,
              pack->light_records.size() / 8, pack->toy_nodes.size(), pack->track_nodes.size());
  return 0;
}

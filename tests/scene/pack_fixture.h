#pragma once
// A board image and a scenery pack side by side for scene tests: the pack's image is built
// with the same display-list builder, and its item list, samples, light and toy tables are
// filled as a loaded, analysed pack holds them.
#include <memory>
#include <vector>

#include "scene_fixture.h"
#include "scenery/core/dome_pack.h"
#include "scene/build.h"
#include "scene/scene_walk.h"

namespace scene_test {

constexpr uint32_t kVp = 0x800000;
constexpr uint32_t kTable = 0x830000;
constexpr uint32_t kGraftNode = 0x90000;  // a board node in the pack's scenery region

struct PackItem {
  uint32_t node;
  float x = 0, y = 0, z = 0;
};

struct PackWorld {
  std::unique_ptr<m3::Real3D> board = std::make_unique<m3::Real3D>();
  DisplayList bdl{*board};
  std::shared_ptr<m3::DomePack> pack = std::make_shared<m3::DomePack>();
  DisplayList pdl{pack->real3d};
  m3::Scene scene;
  m3::SceneBuilder builder;

  PackWorld() {
    board->step = 0x21;
    pack->real3d.step = 0x21;
    scene.pack = pack.get();
    scene.pack_ref = pack;
    pack->samples = {0, 0, 0};
    pack->mask_words = 1;
    pack->visibility = {0};
  }

  void build() { m3::build_scene(scene, *board, &builder); }

  // A pack node at `node` drawing a one-triangle model of colour rgb at polygon address a.
  void pack_triangle(uint32_t node, uint32_t a, uint32_t rgb, float z = 10.0f) {
    pdl.model(a, model_words({tri(z, 0.0f, rgb)}));
    pdl.node(node, NodeSpec{.child = model_ptr(a)});
  }
  void board_triangle(uint32_t node, uint32_t a, uint32_t rgb, uint32_t sibling = 0) {
    bdl.model(a, model_words({tri(10.0f, 0.0f, rgb)}));
    bdl.node(node, NodeSpec{.child = model_ptr(a), .sibling = sibling});
  }
  // One viewport of the given priority whose scene starts at node.
  void viewport(uint32_t scene_node, int priority = 0, uint32_t at = kVp, uint32_t next = 0x01000000,
                uint32_t table = kTable) {
    ViewportSpec v;
    v.scene = scene_node;
    v.priority = priority;
    v.next = next;
    v.table = table;
    bdl.viewport(at, v);
  }

  // Sections (all seen at sample 0) then objects (listed at sample 0 in `order`).
  void items(const std::vector<PackItem>& sections, const std::vector<PackItem>& objects,
             const std::vector<uint32_t>& order) {
    m3::DomePack& p = *pack;
    p.nodes.clear();
    p.matrices.clear();
    for (const auto* list : {&sections, &objects})
      for (const PackItem& it : *list) {
        p.nodes.push_back(it.node);
        p.matrices.insert(p.matrices.end(), {1, 0, 0, 0, 1, 0, 0, 0, 1, it.x, it.y, it.z});
      }
    p.first_moving = sections.size();
    p.animated.assign(p.nodes.size(), 0);
    p.visibility = {sections.size() >= 64 ? ~0ull : (1ull << sections.size()) - 1};
    p.moving_nodes.clear();
    for (const PackItem& it : objects) p.moving_nodes.push_back(it.node);
    p.moving_flags.assign(objects.size(), 0);
    p.moving_starts = {0, uint32_t(order.size())};
    p.moving_lists = order;
  }

  // Baked light on: the pack's light flag, one probe record of sample 0 and its light.
  void pack_light(const std::vector<float>& light = {0, 0, -1, 0.8f, 0.25f, 0.1f, 0.2f, 0.3f, 500, 0.5f, 0.75f}) {
    pack->pack_light = 1;
    pack->sample_light = light;
    pack->probes.assign(25, -1.0f);
    pack->light_sample = 0;
  }

  // Colours of the opaque triangles in drawing order (colour words without alpha).
  std::vector<uint32_t> colours() const {
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 3 <= scene.opaque.size(); i += 3) out.push_back(scene.opaque[i].colour & 0xFFFFFF);
    return out;
  }
};

// The colour word a model of direct colour 0xRRGGBB gets.
inline uint32_t word_of(uint32_t rgb) { return (rgb >> 16) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16); }

}  // namespace scene_test

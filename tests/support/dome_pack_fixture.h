#pragma once
// Scenery packs for tests: a blank pack of a given shape with consistent arrays, a full pack
// with every array in use whose items draw small models built with the scene tests'
// display-list builder, the test's own writer of the DOME layout (rules unchecked, so
// damaged files can be made), and a VROM file of any size.
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scenery/core/dome_pack.h"
#include "scene/scene_fixture.h"

namespace dome_test {

// Node addresses of the full pack's items in its culling memory A.
constexpr uint32_t kSectionNode = 0x1000;  // section i at kSectionNode + 0x10 i
constexpr uint32_t kObjectNode = 0x3000;   // object x at kObjectNode + 0x10 x
constexpr uint32_t kModelBase = 0x10000;   // polygon memory: item k's model at kModelBase + 0x100 k

inline void identity_at(float* m, float x, float y, float z) {
  const float id[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
  std::memcpy(m, id, sizeof id);
}

// sections sections and samples samples spaced `spacing` apart along x, nothing seen, no
// objects, no extras: the smallest pack load accepts of that shape.
inline void blank_pack(m3::DomePack& p, uint32_t sections, uint32_t samples, uint32_t mask_words = 1,
                       float spacing = 10.0f) {
  p.mask_words = mask_words;
  p.real3d.step = 0x21;
  p.nodes.resize(sections);
  p.matrices.resize(12 * size_t(sections));
  for (uint32_t i = 0; i < sections; ++i) {
    p.nodes[i] = kSectionNode + 0x10 * i;
    identity_at(&p.matrices[12 * size_t(i)], 5.0f * float(i), 0, 0);
  }
  p.samples.resize(3 * size_t(samples));
  for (uint32_t j = 0; j < samples; ++j) {
    p.samples[3 * j] = spacing * float(j);
    p.samples[3 * j + 1] = 0;
    p.samples[3 * j + 2] = 0;
  }
  p.visibility.assign(size_t(mask_words) * samples, 0);
  p.sample_light.assign(11 * size_t(samples), 0.5f);
}

inline void see(m3::DomePack& p, uint32_t section, uint32_t sample) {
  p.visibility[size_t(sample) * p.mask_words + section / 64] |= uint64_t(1) << (section % 64);
}

// Objects with the given nodes placed at (x, 0, 0) = 5 x index, listed per sample by lists
// (one list per sample; moving_starts built from them).
inline void add_objects(m3::DomePack& p, const std::vector<uint32_t>& nodes,
                        const std::vector<std::vector<uint32_t>>& lists, const std::vector<uint8_t>& flags = {}) {
  p.moving_nodes = nodes;
  p.moving_matrices.resize(12 * nodes.size());
  for (size_t x = 0; x < nodes.size(); ++x) identity_at(&p.moving_matrices[12 * x], 5.0f * float(x), 0, 0);
  p.moving_flags = flags.empty() ? std::vector<uint8_t>(nodes.size(), 0) : flags;
  p.moving_starts.assign(1, 0);
  p.moving_lists.clear();
  for (const auto& l : lists) {
    p.moving_lists.insert(p.moving_lists.end(), l.begin(), l.end());
    p.moving_starts.push_back(uint32_t(p.moving_lists.size()));
  }
}

struct FullShape {
  uint32_t sections = 5, samples = 30, objects = 4;
  bool sky = true, hit_art = true;  // the two large optional arrays
  bool toy_tables = true;           // arrays 27 and 28
};

// Every array in use, every rule held. Section i is seen at samples where (j + i) % 3 != 0,
// object x at every sample from x on; the items' nodes each draw one triangle from polygon
// memory; toy kind 241 has two parts and kinds 0 and 1 one each; a 3 x 2 tile picture; a
// track of 4 frames; probes and light records for every item.
inline void full_pack(m3::DomePack& p, const FullShape& s = {}) {
  using namespace scene_test;
  blank_pack(p, s.sections, s.samples);
  DisplayList dl(p.real3d);
  const auto item_node = [&](uint32_t at, uint32_t k) {
    dl.model(kModelBase + 0x100 * k, model_words({tri(10.0f, float(k))}));
    dl.node(at, NodeSpec{.child = model_ptr(kModelBase + 0x100 * k)});
  };
  for (uint32_t i = 0; i < s.sections; ++i) {
    item_node(kSectionNode + 0x10 * i, i);
    for (uint32_t j = 0; j < s.samples; ++j)
      if ((j + i) % 3) see(p, i, j);
  }
  std::vector<uint32_t> onodes;
  std::vector<std::vector<uint32_t>> lists(s.samples);
  for (uint32_t x = 0; x < s.objects; ++x) {
    onodes.push_back(kObjectNode + 0x10 * x);
    item_node(kObjectNode + 0x10 * x, s.sections + x);
    for (uint32_t j = x; j < s.samples; ++j) lists[j].push_back(x);
  }
  std::vector<uint8_t> flags(s.objects, 0);
  if (s.objects) flags.back() = 1;
  add_objects(p, onodes, lists, flags);
  for (size_t k = 0; k < p.sample_light.size(); ++k) p.sample_light[k] = float(k % 11) / 11.0f;

  p.tile_picture = {3, 2};
  for (uint32_t k = 0; k < 3 * 2 + 64; ++k) p.tile_picture.push_back(0xFF000000u | k);

  // Track: 4 frames of 2, 1, 2, 2 nodes.
  const uint32_t per_frame[4] = {2, 1, 2, 2};
  p.track_starts = {0};
  for (uint32_t f = 0; f < 4; ++f) {
    for (uint32_t k = 0; k < per_frame[f]; ++k) {
      p.track_nodes.push_back(kObjectNode + 0x10 * (k % (s.objects ? s.objects : 1)));
      p.track_matrices.resize(p.track_matrices.size() + 12);
      identity_at(&p.track_matrices[p.track_matrices.size() - 12], float(f), float(k), 0);
    }
    p.track_starts.push_back(uint32_t(p.track_nodes.size()));
  }

  // Toys: kinds 0 and 1 one part each, kind 241 two parts.
  p.toy_starts.assign(257, 0);
  const auto add_part = [&](uint32_t node, float x) {
    p.toy_nodes.push_back(node);
    p.toy_matrices.resize(p.toy_matrices.size() + 12);
    identity_at(&p.toy_matrices[p.toy_matrices.size() - 12], x, 0.5f, 0);
  };
  for (uint32_t kind = 0; kind < 256; ++kind) {
    p.toy_starts[kind] = uint32_t(p.toy_nodes.size());
    if (kind < 2) add_part(kSectionNode, float(kind));
    if (kind == m3::DomePack::kCarPartKind) {
      add_part(kSectionNode + 0x10, 1.0f);
      add_part(kSectionNode + 0x20, -1.0f);
    }
  }
  p.toy_starts[256] = uint32_t(p.toy_nodes.size());
  p.toy_kind_of_car = {0, 1, 1, 0};
  if (s.toy_tables) {
    p.toy_kind_flags.assign(256, 0);
    p.toy_kind_flags[1] = 1;
    p.toy_kind_points.assign(768, 0.0f);
    for (size_t k = 0; k < 768; ++k) p.toy_kind_points[k] = float(k % 3) + 1.0f;
  }

  // Five probes per sample across the track, the outer ones unusable.
  for (uint32_t j = 0; j < s.samples; ++j)
    for (int q = 0; q < 5; ++q) {
      const float lateral = float(q - 2) * 6.0f;
      const bool usable = q != 0 && q != 4;
      p.probes.insert(p.probes.end(), {p.samples[3 * j], 0.0f, lateral, usable ? 0.25f * float(q) : -1.0f,
                                       usable ? 0.5f : -1.0f});
    }
  // One polygon record per item.
  for (uint32_t k = 0; k <= s.sections + s.objects; ++k) p.light_starts.push_back(k);
  for (uint32_t k = 0; k < 8 * (s.sections + s.objects); ++k) p.light_records.push_back(uint8_t(255 - k));

  if (s.sky) {
    p.sky.resize(m3::DomePack::kSkyWidth * m3::DomePack::kSkyHeight);
    for (uint32_t r = 0; r < m3::DomePack::kSkyHeight; ++r)
      for (uint32_t c = 0; c < m3::DomePack::kSkyWidth; ++c) p.sky[r * m3::DomePack::kSkyWidth + c] = r << 16 | c;
  }
  if (s.hit_art) {
    p.hit_art.resize(0x2B00);
    for (uint32_t k = 0; k < 0x2B00; ++k) p.hit_art[k] = k * 2654435761u;
  }
  for (uint32_t k = 0; k < 64; ++k) p.real3d.sheets[1][k] = uint16_t(0x8000 | k);
}

// The DOME layout of p as it stands, written by the test itself with no rule checked.
inline std::vector<uint8_t> dome_bytes(const m3::DomePack& p, uint32_t version = m3::DomePack::kVersion,
                                       const char* magic = "DOME") {
  std::vector<uint8_t> out;
  const auto raw = [&](const void* d, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(d);
    out.insert(out.end(), b, b + n);
  };
  const auto array = [&](const auto& v) {
    const uint64_t count = v.size();
    raw(&count, 8);
    raw(v.data(), v.size() * sizeof(v[0]));
  };
  raw(magic, 4);
  raw(&version, 4);
  raw(&p.mask_words, 4);
  const uint32_t step = uint32_t(p.real3d.step);
  raw(&step, 4);
  array(p.real3d.culling_a);
  array(p.real3d.polygon);
  array(p.real3d.sheets[0]);
  array(p.real3d.sheets[1]);
  array(p.nodes);
  array(p.matrices);
  array(p.samples);
  array(p.visibility);
  array(p.sample_light);
  array(p.moving_nodes);
  array(p.moving_matrices);
  array(p.moving_starts);
  array(p.moving_lists);
  array(p.moving_flags);
  array(p.tile_picture);
  array(p.track_starts);
  array(p.track_nodes);
  array(p.track_matrices);
  array(p.toy_starts);
  array(p.toy_nodes);
  array(p.toy_matrices);
  array(p.toy_kind_of_car);
  array(p.probes);
  array(p.light_records);
  array(p.light_starts);
  array(p.sky);
  array(p.toy_kind_flags);
  array(p.toy_kind_points);
  array(p.hit_art);
  return out;
}

inline bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A sparse file of size bytes standing in for the source game's vrom.bin.
inline bool write_vrom(const std::string& path, uint64_t size = m3::DomePack::kVromBytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = ::ftruncate(::fileno(f), off_t(size)) == 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace dome_test

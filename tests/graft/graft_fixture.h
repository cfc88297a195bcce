#pragma once
// The made-up images, made once per test process, and small readers of a Graft's patches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graft/graft.h"
#include "scud_courses.h"

namespace graft_test {

inline const scud_courses::Images& images() {
  static const scud_courses::Images made = [] {
    scud_courses::Images i;
    std::string error;
    if (!scud_courses::make(scud_courses::Options(), i, error)) ADD_FAILURE() << error;
    return i;
  }();
  return made;
}

inline scud_courses::Images make(const scud_courses::Options& o) {
  scud_courses::Images i;
  std::string error;
  EXPECT_TRUE(scud_courses::make(o, i, error)) << error;
  return i;
}

inline scud_courses::Images damaged(scud_courses::Damage d, unsigned course = 1) {
  scud_courses::Options o;
  o.damage = d;
  o.damaged_course = course;
  return make(o);
}

// Daytona's image with every ROM patch of the Graft written in.
inline std::vector<uint8_t> patched(const std::vector<uint8_t>& rom, const m3::scud_graft::Graft& g) {
  std::vector<uint8_t> out = rom;
  EXPECT_TRUE(g.apply_rom_patches(out.data(), out.size()));
  return out;
}

// The patch that starts at a ROM offset (null when none does).
inline const m3::scud_graft::Patch* patch_at(const std::vector<m3::scud_graft::Patch>& patches, uint32_t address) {
  for (const auto& p : patches)
    if (p.address == address) return &p;
  return nullptr;
}

inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace graft_test

#pragma once
// A board whose RAM the test writes, with big-endian pokes and peeks, and a counting stand-in
// for the course builder.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board/model3.h"
#include "board/daytona_ram.h"
#include "graft/race_driver.h"

namespace special_test {

using namespace m3::daytona_ram;

struct Rig {
  m3::Model3 board;  // 8 MB of zeroed RAM, no ROM
  m3::Special special;
  int builds = 0;
  bool build_ok = true;
  std::vector<int> built_courses;
  bool installed_during_build = false;

  void put8(uint32_t a, uint8_t v) { board.ram.at(a) = v; }
  void put16(uint32_t a, uint16_t v) {
    put8(a, uint8_t(v >> 8));
    put8(a + 1, uint8_t(v));
  }
  void put32(uint32_t a, uint32_t v) {
    put16(a, uint16_t(v >> 16));
    put16(a + 2, uint16_t(v));
  }
  void putf(uint32_t a, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(a, u);
  }
  uint8_t get8(uint32_t a) const { return board.ram.at(a); }
  uint16_t get16(uint32_t a) const { return uint16_t(get8(a) << 8 | get8(a + 1)); }
  uint32_t get32(uint32_t a) const { return uint32_t(get16(a)) << 16 | get16(a + 2); }
  float getf(uint32_t a) const {
    uint32_t u = get32(a);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }

  void mode(int m, int step = 0, uint32_t counter = 0) {
    put8(kGameMode, uint8_t(m));
    put8(kModeStep, uint8_t(step));
    put32(kCounter, counter);
  }

  // A made-up course: one RAM patch marks it, and the course's view words.
  m3::CourseBuilder builder() {
    return [this](int course, m3::scud_graft::Graft& g) {
      builds++;
      built_courses.push_back(course);
      installed_during_build = special.installed();
      if (!build_ok) return false;
      g = m3::scud_graft::Graft();
      g.course = course;
      g.ram_patches = {{0x200000, {uint8_t(0xA0 + course), 0x55}}};
      g.view_words = {0x11110000u + uint32_t(course), 0x22220000, 0x33330000, 0x44440000};
      return true;
    };
  }
  void step() { special.step(board, builder()); }

  // Installs course c as the game thread would: Daytona at step 10 with the choice handed over.
  void choose(int c) {
    special.enabled = true;
    mode(13, 10, 600);
    special.course_wanted = c;
    special.go = true;
    step();
  }
};

}  // namespace special_test

// The built road read back the way a game walks it: the quad under a point is in its cell's
// list, and every neighbour link leads back.
#include <gtest/gtest.h>

#include "graft_fixture.h"

namespace {

using namespace graft_test;
using m3::scud_graft::build;
using m3::scud_graft::Graft;
using scud_courses::float_at;
using scud_courses::word_at;

struct Road {
  std::vector<uint8_t> rom;
  uint32_t index, lists, quads;
  // The list entries (8 bytes each) of the cell under a point; none when the cell has no list.
  std::vector<const uint8_t*> cell(uint32_t key) const {
    std::vector<const uint8_t*> out;
    uint32_t unit = word_at(rom, index + 2 * key) >> 16;
    if (!unit) return out;
    const uint8_t* p = rom.data() + uint32_t(lists + 0x800000 + 8 * unit);
    EXPECT_EQ(be32(p + 4), key);
    for (uint32_t i = 0; i < be32(p); i++) out.push_back(p + 8 + 8 * i);
    return out;
  }
  double x(uint32_t q, int k) const { return float_at(rom, quads + 64 * q + 8 * k); }
  double z(uint32_t q, int k) const { return float_at(rom, quads + 64 * q + 8 * k + 4); }
  bool under(uint32_t q, double px, double pz) const {
    bool pos = false, neg = false;
    for (int e = 0; e < 4; e++) {
      int f = (e + 1) & 3;
      double c = (x(q, f) - x(q, e)) * (pz - z(q, e)) - (z(q, f) - z(q, e)) * (px - x(q, e));
      pos |= c > 1e-9;
      neg |= c < -1e-9;
    }
    return !(pos && neg);
  }
};

Road built_road(unsigned course) {
  const auto& im = images();
  Graft g;
  std::string error;
  EXPECT_TRUE(build(im.daytona, im.scud, course, g, error)) << error;
  Road r{patched(im.daytona, g), 0, 0, 0};
  r.index = word_at(r.rom, 0xFF800040 + 4 * 5);
  r.lists = word_at(r.rom, 0xFF800040 + 4 * 6);
  r.quads = word_at(r.rom, 0xFF800040 + 4 * 8);
  return r;
}

TEST(GraftRoad, AWalkFindsTheQuadUnderEveryPointInItsCell) {
  for (unsigned c : {1u, 4u}) {
    SCOPED_TRACE("course " + std::to_string(c));
    const Road r = built_road(c);
    const auto& k = images().courses[c];
    int points = 0;
    for (uint32_t q = 0; q < k.quads; q++) {
      // The quad's middle and points a quarter of the way to two of its corners.
      double mx = 0, mz = 0;
      for (int e = 0; e < 4; e++) mx += r.x(q, e) / 4, mz += r.z(q, e) / 4;
      for (int e : {-1, 0, 2}) {
        double px = e < 0 ? mx : (3 * mx + r.x(q, e)) / 4, pz = e < 0 ? mz : (3 * mz + r.z(q, e)) / 4;
        bool listed = false, found_under = false;
        for (const uint8_t* entry : r.cell(scud_courses::cell_key(px, pz))) {
          uint32_t n = uint32_t(entry[0] << 8 | entry[1]);
          listed |= n == q;
          found_under |= r.under(n, px, pz);
        }
        EXPECT_TRUE(listed && found_under) << "quad " << q << " at " << px << ", " << pz;
        points++;
      }
    }
    EXPECT_EQ(points, int(3 * k.quads));
  }
}

TEST(GraftRoad, EveryNeighbourLinkLeadsBack) {
  const Road r = built_road(1);
  int links = 0;
  for (uint32_t key = 0; key < 16384; key++) {
    auto list = r.cell(key);
    for (size_t i = 0; i < list.size(); i++) {
      const uint8_t* e = list[i];
      uint32_t q = uint32_t(e[0] << 8 | e[1]);
      for (int side = 0; side < 4; side++) {
        int ns = (side < 2 ? e[2] : e[3]) >> (side & 1 ? 0 : 4) & 15, pos = e[4 + side];
        if (ns == 15) {
          EXPECT_EQ(pos, 255);
          continue;
        }
        ASSERT_LT(size_t(pos), list.size());
        const uint8_t* o = list[pos];
        uint32_t other = uint32_t(o[0] << 8 | o[1]);
        int back = (ns < 2 ? o[2] : o[3]) >> (ns & 1 ? 0 : 4) & 15;
        EXPECT_EQ(back, side) << "cell " << key << " quad " << q;
        EXPECT_EQ(o[4 + ns], i) << "cell " << key << " quad " << q;
        // The two sides are one edge, run in opposite directions.
        EXPECT_EQ(r.x(q, side), r.x(other, (ns + 1) & 3));
        EXPECT_EQ(r.z(q, side), r.z(other, (ns + 1) & 3));
        links++;
      }
    }
  }
  EXPECT_GT(links, 1000);
}

}  // namespace

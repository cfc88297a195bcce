// Tile drawing switches read once per process from M3_ variables (a binary of their own, so
// running the main tile tests in one process never sees them cached).
#include <gtest/gtest.h>

#include "plat/env.h"
#include "tile_fixture.h"

using namespace tiles_test;

TEST(TileLayer, MaskFlipTestsBitB) {
  plat::env_put("M3_MASK_FLIP", "1");
  Tiles t;
  t.colour(0x105, c15(31, 31, 0));
  t.tile8_solid(0x100, 5);
  t.fill(0, 0x100);
  t.on(0);
  for (int y = 0; y < 384; ++y) t.mask(y, 0x00010000u);  // bit 0 of layer 0's half: block 0
  const auto pic = t.draw(0, 496);
  for (int g = 0; g < 496; ++g) ASSERT_EQ(at(pic, 496, g, 0) != 0, g < 32) << g;
}


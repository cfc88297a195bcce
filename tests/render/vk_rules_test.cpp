// The renderer's pure rules: device scoring, sample count, backdrop size, pass mode, letterbox.
#include <gtest/gtest.h>

#include "render/vk_renderer.h"

using m3::VkRenderer;

namespace {

// Calls static functions of VkRenderer with fixed inputs and compares the results with numbers
// worked out by hand, so no renderer, Vulkan instance or GPU is needed. Most tests walk a table of
// cases and print the input on a mismatch. The constants here are packed Vulkan versions, with the
// minor number from bit 12 and the patch in the low 12 bits, so k13 is 1.3.0.
constexpr uint32_t k10 = 0x400000, k11 = 0x401000, k12 = 0x402000, k13 = 0x403000;
constexpr auto kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr auto kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
constexpr auto kVirtual = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;

}  // namespace

TEST(VkRules, DeviceChoice) {
  struct Case {
    std::vector<std::pair<VkPhysicalDeviceType, uint32_t>> devices;
    bool prefer_cpu;
    // Index into devices, or -1 when no device is acceptable.
    int winner;
  };
  const Case cases[] = {
      {{}, false, -1},
      {{{kDiscrete, k10}}, false, -1},                      // 1.0 is not accepted
      {{{kIntegrated, k13}, {kDiscrete, k11}}, false, 1},   // 5 < 6
      {{{kDiscrete, k12}, {kDiscrete, k13}}, false, 1},     // 1.3 adds a point
      {{{kDiscrete, k13}, {kDiscrete, 0x4030FF}}, false, 0},  // a tie keeps the first
      {{{kCpu, k13}, {kIntegrated, k11}}, false, 1},        // CPU 3 < 4
      {{{kDiscrete, k13}, {kCpu, k11}}, true, 1},           // M3_GPU_CPU: 20
      {{{kVirtual, k13}, {kCpu, k12}}, false, 0},           // 3 > 2
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(VkRenderer::pick_device(cases[i].devices, cases[i].prefer_cpu), cases[i].winner) << "case " << i;
  EXPECT_EQ(VkRenderer::device_score(kDiscrete, k13, false), 7);
  EXPECT_EQ(VkRenderer::device_score(kCpu, k13, true), 21);
  // 1.0 with the highest patch number is still 1.0, so the device is refused whatever its type.
  EXPECT_EQ(VkRenderer::device_score(kIntegrated, 0x400FFF, false), -1);
}

TEST(VkRules, Samples) {
  const VkSampleCountFlags all = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_2_BIT | VK_SAMPLE_COUNT_4_BIT |
                                 VK_SAMPLE_COUNT_8_BIT | VK_SAMPLE_COUNT_16_BIT;
  const VkSampleCountFlags lavapipe = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
  struct Case {
    // A wish that is not offered falls to the next lower count, never a higher one: 3 gives 2, and
    // 2 on lavapipe gives 1. 16 gives 8 even where 16 is offered.
    int wish;
    VkSampleCountFlags colour, depth;
    int samples;
  } cases[] = {
      {3, all, all, 2},       {0, all, all, 1},         {16, all, all, 8},        {-1, all, all, 1},
      {4, lavapipe, lavapipe, 4}, {8, lavapipe, lavapipe, 4}, {2, lavapipe, lavapipe, 1},
      {8, all, lavapipe, 4},  // both colour and depth must offer the count
  };
  for (const Case& c : cases)
    EXPECT_EQ(VkRenderer::pick_samples(c.wish, c.colour, c.depth), c.samples) << "wish " << c.wish;
}

TEST(VkRules, BackdropSize) {
  struct Case {
    // Height is capped at 1440 and width shrinks by the same ratio, then both are held to at least
    // 16: 20x4000 scales to a width of 7.2, which becomes 16.
    int w, h, bw, bh;
  } cases[] = {
      {3840, 2160, int(3840 * (1440.0 / 2160)), 1440},
      {1280, 720, 1280, 720},
      {10, 10, 16, 16},
      {992, 768, 992, 768},
      {20, 4000, 16, 1440},
  };
  for (const Case& c : cases) {
    int bw = 0, bh = 0;
    VkRenderer::backdrop_size(c.w, c.h, bw, bh);
    EXPECT_EQ(bw, c.bw) << c.w << "x" << c.h;
    EXPECT_EQ(bh, c.bh) << c.w << "x" << c.h;
  }
}

TEST(VkRules, PassModeSwitch) {
  EXPECT_FALSE(VkRenderer::vk11_asked(nullptr));
  EXPECT_FALSE(VkRenderer::vk11_asked(""));
  EXPECT_FALSE(VkRenderer::vk11_asked("0"));
  // The whole string is compared with "0", not its numeric value.
  EXPECT_TRUE(VkRenderer::vk11_asked("00"));
  EXPECT_TRUE(VkRenderer::vk11_asked("1"));
}

TEST(VkRules, Letterbox) {
  struct Case {
    uint32_t sw, sh;
    int w, h;
    // The scale is the smaller of sw / w and sh / h, and the offsets centre the result, rounded
    // down: (1920 - 1395) / 2 = 262.
    int32_t x, y, dw, dh;
  } cases[] = {
      {1920, 1080, 992, 768, 262, 0, 1395, 1080},  // s = 1.40625
      {640, 480, 248, 192, 10, 0, 620, 480},
      {800, 800, 400, 200, 0, 200, 800, 400},      // wider than the window: bands above and below
      {248, 192, 248, 192, 0, 0, 248, 192},
  };
  for (const Case& c : cases) {
    int32_t x, y, dw, dh;
    VkRenderer::letterbox(c.sw, c.sh, c.w, c.h, x, y, dw, dh);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(dw, c.dw);
    EXPECT_EQ(dh, c.dh);
  }
}

TEST(VkRules, BloomChainSizes) {
  struct Case {
    int w, h;
    // The first level is a quarter of the picture and later ones halve it, with halves rounded up
    // and a minimum of 1: 992 gives 248, and 31 gives 16.
    int32_t ws[5], hs[5];
  } cases[] = {
      {992, 768, {248, 124, 62, 31, 16}, {192, 96, 48, 24, 12}},
      {4, 6, {1, 1, 1, 1, 1}, {2, 1, 1, 1, 1}},
      {248, 192, {62, 31, 16, 8, 4}, {48, 24, 12, 6, 3}},
  };
  for (const Case& c : cases) {
    int32_t ws[5], hs[5];
    VkRenderer::bloom_sizes(c.w, c.h, ws, hs);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(ws[k], c.ws[k]) << c.w << " level " << k;
      EXPECT_EQ(hs[k], c.hs[k]) << c.h << " level " << k;
    }
  }
}

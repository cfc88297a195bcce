// Renderer on lavapipe without a window: bring-up, bare pictures, read-back, settings, and
// emulated render passes against dynamic rendering.
#include <cstring>
#include <fstream>

#include "vk_fixture.h"

namespace {

using m3::VkRenderer;

constexpr int kW = 248, kH = 192;

struct Headless {
  std::string log;
  VkRenderer r;
  std::string error;
  bool ok = false;

  explicit Headless(int msaa = 4) : log(vktest::use_lavapipe()) {
    VkRenderer::Settings s;
    s.width = kW;
    s.height = kH;
    s.msaa = msaa;
    r.apply_settings(s);
    ok = r.init({}, error);
  }
  ~Headless() {
    r.destroy();
    EXPECT_EQ(vktest::validation_errors(log), "");
  }
};

void expect_all(const std::vector<uint32_t>& px, uint32_t value) {
  ASSERT_EQ(px.size(), size_t(kW) * kH);
  size_t wrong = 0;
  for (uint32_t p : px) wrong += p != value;
  EXPECT_EQ(wrong, 0u) << std::hex << "first " << px[0] << " wanted " << value;
}

TEST(VkHeadless, ValidationLogCatchesErrors) {
  // The log file really receives the layers' errors: a deliberate misuse shows up.
  std::string log = vktest::use_lavapipe();
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo ici{};
  ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  ici.pApplicationInfo = &app;
  VkInstance inst;
  ASSERT_EQ(vkCreateInstance(&ici, nullptr, &inst), VK_SUCCESS);
  uint32_t n = 1;
  VkPhysicalDevice pd;
  vkEnumeratePhysicalDevices(inst, &n, &pd);
  float prio = 1.0f;
  VkDeviceQueueCreateInfo q{};
  q.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  q.queueCount = 1;
  q.pQueuePriorities = &prio;
  VkDeviceCreateInfo dci{};
  dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &q;
  VkDevice dev;
  ASSERT_EQ(vkCreateDevice(pd, &dci, nullptr, &dev), VK_SUCCESS);
  VkBufferCreateInfo bc{};
  bc.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  bc.size = 0;  // invalid: size must be above 0
  bc.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  VkBuffer b = VK_NULL_HANDLE;
  vkCreateBuffer(dev, &bc, nullptr, &b);
  if (b) vkDestroyBuffer(dev, b, nullptr);
  vkDestroyDevice(dev, nullptr);
  vkDestroyInstance(inst, nullptr);
  EXPECT_NE(vktest::validation_errors(log), "");
}

TEST(VkHeadless, InitAndClearColour) {
  Headless h;
  ASSERT_TRUE(h.ok) << h.error;
  EXPECT_NE(h.r.gpu_name().find("llvmpipe"), std::string::npos) << h.r.gpu_name();
  EXPECT_FALSE(h.r.emulate_passes());
  EXPECT_EQ(h.r.samples(), 4);
  EXPECT_FALSE(h.r.has_swapchain());
  std::vector<uint32_t> px;
  // Before any picture the target reads as opaque black.
  ASSERT_TRUE(h.r.read_back(px));
  expect_all(px, vktest::rgba(0, 0, 0));
  h.r.render(nullptr, nullptr, nullptr, false, nullptr);
  ASSERT_TRUE(h.r.read_back(px));
  expect_all(px, vktest::rgba(0, 0, 0));
  // Twice in a row: the shared fence and command buffer are reused.
  h.r.render(nullptr, nullptr, nullptr, false, nullptr);
  h.r.render(nullptr, nullptr, nullptr, false, nullptr);
  ASSERT_TRUE(h.r.read_back(px));
  expect_all(px, vktest::rgba(0, 0, 0));
}

TEST(VkHeadless, MagentaClear) {
  setenv("M3_CLEAR_MAGENTA", "1", 1);
  for (int msaa : {1, 4}) {
    Headless h(msaa);
    ASSERT_TRUE(h.ok) << h.error;
    EXPECT_EQ(h.r.samples(), msaa);
    h.r.render(nullptr, nullptr, nullptr, false, nullptr);
    std::vector<uint32_t> px;
    ASSERT_TRUE(h.r.read_back(px));
    expect_all(px, vktest::rgba(255, 0, 255));
  }
}

TEST(VkHeadless, ApplySettingsRemakesOnlyWhatChanged) {
  Headless h(4);
  ASSERT_TRUE(h.ok) << h.error;
  const uint64_t t0 = h.r.targets_made(), p0 = h.r.pipelines_made();
  VkRenderer::Settings s = h.r.settings();

  // Same size and samples, another filter, bloom and lighting: nothing is remade here; the
  // next picture rebuilds the pipelines for the new filter.
  s.texture_filter = 2;
  s.bloom = 0;
  s.lighting = 0;
  ASSERT_TRUE(h.r.apply_settings(s));
  EXPECT_EQ(h.r.targets_made(), t0);
  EXPECT_EQ(h.r.pipelines_made(), p0);
  EXPECT_EQ(h.r.settings().texture_filter, 2);
  h.r.render(nullptr, nullptr, nullptr, false, nullptr);
  EXPECT_EQ(h.r.pipelines_made(), p0 + 1);
  h.r.render(nullptr, nullptr, nullptr, false, nullptr);
  EXPECT_EQ(h.r.pipelines_made(), p0 + 1);

  // A wish of 8 still gives lavapipe's 4: only the settings change.
  s.msaa = 8;
  ASSERT_TRUE(h.r.apply_settings(s));
  EXPECT_EQ(h.r.targets_made(), t0);
  EXPECT_EQ(h.r.samples(), 4);

  // New size: targets only.
  s.width = 320;
  s.height = 240;
  ASSERT_TRUE(h.r.apply_settings(s));
  EXPECT_EQ(h.r.targets_made(), t0 + 1);
  EXPECT_EQ(h.r.pipelines_made(), p0 + 1);
  std::vector<uint32_t> px;
  h.r.render(nullptr, nullptr, nullptr, false, nullptr);
  ASSERT_TRUE(h.r.read_back(px));
  EXPECT_EQ(px.size(), size_t(320) * 240);

  // New sample count (2 gives 1 on lavapipe): targets and pipelines.
  s.msaa = 2;
  ASSERT_TRUE(h.r.apply_settings(s));
  EXPECT_EQ(h.r.samples(), 1);
  EXPECT_EQ(h.r.targets_made(), t0 + 2);
  EXPECT_EQ(h.r.pipelines_made(), p0 + 2);
  h.r.render(nullptr, nullptr, nullptr, false, nullptr);
  ASSERT_TRUE(h.r.read_back(px));
  EXPECT_EQ(px.size(), size_t(320) * 240);
}

TEST(VkHeadless, AllocationFailuresFailCleanly) {
  setenv("M3_CLEAR_MAGENTA", "1", 1);
  Headless h(4);
  ASSERT_TRUE(h.ok) << h.error;
  h.r.render(nullptr, nullptr, nullptr, false, nullptr);
  // No memory type may be used: the new targets cannot be made, and nothing draws into or
  // reads from null handles.
  h.r.memory_type_mask = 0;
  VkRenderer::Settings s = h.r.settings();
  s.width = 320;
  std::string err;
  EXPECT_FALSE(h.r.apply_settings(s, &err));
  EXPECT_EQ(err, "Vulkan render targets could not be created");
  std::vector<uint32_t> px;
  EXPECT_EQ(h.r.render(nullptr, nullptr, nullptr, false, nullptr), 0.0);
  EXPECT_FALSE(h.r.read_back(px));
  EXPECT_TRUE(px.empty());
  // The same size again is not taken for "nothing changed": the targets are retried.
  h.r.memory_type_mask = ~0u;
  ASSERT_TRUE(h.r.apply_settings(s, &err)) << err;
  // The read-back buffer cannot be made: read_back fails instead of copying into nothing.
  h.r.render(nullptr, nullptr, nullptr, false, nullptr);
  h.r.memory_type_mask = 0;
  EXPECT_FALSE(h.r.read_back(px));
  h.r.memory_type_mask = ~0u;
  ASSERT_TRUE(h.r.read_back(px));
  ASSERT_EQ(px.size(), size_t(320) * kH);
  EXPECT_EQ(px[0], vktest::rgba(255, 0, 255));
  EXPECT_EQ(px.back(), vktest::rgba(255, 0, 255));
}

TEST(VkHeadless, InitFailsCleanlyWithoutMemory) {
  std::string log = vktest::use_lavapipe();
  VkRenderer r;
  r.memory_type_mask = 0;
  std::string err;
  EXPECT_FALSE(r.init({}, err));
  EXPECT_FALSE(err.empty());
  r.destroy();
  EXPECT_EQ(vktest::validation_errors(log), "");
}

// Child mode: renders the sample picture with the pass mode and samples of its environment
// and writes the raw pixels to VK_TEST_OUT.
TEST(VkHeadless, ChildPicture) {
  const char* out = getenv("VK_TEST_OUT");
  if (!out) GTEST_SKIP() << "run by EmulatedMatchesDynamic";
  Headless h(int(std::atoi(getenv("VK_TEST_MSAA"))));
  ASSERT_TRUE(h.ok) << h.error;
  EXPECT_EQ(h.r.emulate_passes(), getenv("M3_VK11") && std::strcmp(getenv("M3_VK11"), "1") == 0);
  std::vector<uint32_t> atlas = vktest::sample_atlas();
  h.r.set_picture(atlas.data(), 64, 16);
  std::vector<uint32_t> px;
  std::string all;
  for (int blur = 0; blur < 2; ++blur) {
    ui::Overlay::DrawList dl = vktest::sample_draw_list(kW, kH, 12.5f, blur != 0);
    h.r.render(nullptr, nullptr, nullptr, false, &dl);
    ASSERT_TRUE(h.r.read_back(px));
    all.append(reinterpret_cast<const char*>(px.data()), px.size() * 4);
  }
  std::ofstream(out, std::ios::binary).write(all.data(), std::streamsize(all.size()));
  if (h.r.emulate_passes()) {
    // Every pass of a picture is a cache hit after the first picture; a new render size makes
    // new framebuffers and reuses the render passes.
    const size_t passes = h.r.cached_render_passes(), fbs = h.r.cached_framebuffers();
    EXPECT_GT(passes, 0u);
    EXPECT_GT(fbs, 0u);
    ui::Overlay::DrawList dl = vktest::sample_draw_list(kW, kH, 1.0f, true);
    h.r.render(nullptr, nullptr, nullptr, false, &dl);
    EXPECT_EQ(h.r.cached_framebuffers(), fbs);
    VkRenderer::Settings s = h.r.settings();
    s.width = 200;
    ASSERT_TRUE(h.r.apply_settings(s));
    EXPECT_EQ(h.r.cached_framebuffers(), 0u);
    h.r.render(nullptr, nullptr, nullptr, false, &dl);
    EXPECT_EQ(h.r.cached_render_passes(), passes);
    EXPECT_EQ(h.r.cached_framebuffers(), fbs);
  } else {
    EXPECT_EQ(h.r.cached_render_passes(), 0u);
    EXPECT_EQ(h.r.cached_framebuffers(), 0u);
  }
}

TEST(VkHeadless, GpuTimingStaysValid) {
  setenv("M3_LOG_GPU_TIME", "1", 1);
  Headless h(4);
  ASSERT_TRUE(h.ok) << h.error;
  std::vector<uint32_t> px;
  for (int i = 0; i < 3; ++i) {
    ui::Overlay::DrawList dl = vktest::sample_draw_list(kW, kH, float(i), false);
    EXPECT_GE(h.r.render(nullptr, nullptr, nullptr, false, &dl), 0.0);
    ASSERT_TRUE(h.r.read_back(px));
  }
}

vktest::ChildPixels run_child(const test_support::TempDir& dir, bool emulate, int msaa) {
  return vktest::child_pixels(
      "VkHeadless.ChildPicture",
      dir / (std::string("vk_picture_") + (emulate ? "rp" : "dyn") + std::to_string(msaa) + ".raw"),
      {"VK_TEST_MSAA=" + std::to_string(msaa), std::string("M3_VK11=") + (emulate ? "1" : "0")});
}

TEST(VkHeadless, EmulatedMatchesDynamic) {
  test_support::TempDir dir;  // the children's pictures
  for (int msaa : {1, 4}) {
    vktest::ChildPixels d = run_child(dir, false, msaa), r = run_child(dir, true, msaa);
    const std::string &dyn = d.pixels, &rp = r.pixels;
    ASSERT_EQ(dyn.size(), size_t(kW) * kH * 4 * 2) << "dynamic child failed, msaa " << msaa << "\n" << d.why;
    ASSERT_EQ(rp.size(), dyn.size()) << "render-pass child failed, msaa " << msaa << "\n" << r.why;
    EXPECT_TRUE(dyn == rp) << "pictures differ at msaa " << msaa;
    // The picture is not trivially uniform, and the blurred one differs from the sharp one.
    const size_t half = dyn.size() / 2;
    EXPECT_NE(dyn.substr(0, half), dyn.substr(half));
    std::vector<uint32_t> px(size_t(kW) * kH);
    std::memcpy(px.data(), dyn.data(), half);
    size_t distinct = 0;
    for (size_t i = 1; i < px.size(); ++i) distinct += px[i] != px[i - 1];
    EXPECT_GT(distinct, px.size() / 4);
    vktest::write_png("vk_picture_msaa" + std::to_string(msaa) + ".png", px, kW, kH);
    std::memcpy(px.data(), dyn.data() + half, half);
    vktest::write_png("vk_picture_blur_msaa" + std::to_string(msaa) + ".png", px, kW, kH);
  }
}

}  // namespace

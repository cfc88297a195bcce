// The synthetic set's picture from the synthetic_picture tool against its committed golden
// picture. VK_GOLDEN_UPDATE=1 writes the golden picture anew instead of comparing.
#include "support/png_rgba.h"

#include <cstdlib>
#include <filesystem>

#include "vk_fixture.h"

namespace {

using png_rgba::load_png;
using png_rgba::Rgba;

// Pixels with any channel more than `tolerance` away; -1 when the sizes differ.
int64_t pixels_over(const Rgba& a, const Rgba& b, int tolerance) {
  if (a.width != b.width || a.height != b.height || a.bytes.size() != b.bytes.size()) return -1;
  int64_t over = 0;
  for (size_t i = 0; i < a.bytes.size(); i += 4) {
    bool bad = false;
    for (size_t c = 0; c < 4; ++c) bad |= std::abs(int(a.bytes[i + c]) - int(b.bytes[i + c])) > tolerance;
    over += bad;
  }
  return over;
}

// The golden rule: every channel within 2, or at most 0.1 % of the pixels beyond that.
bool matches(const Rgba& got, const Rgba& golden, std::string& why) {
  const int64_t over = pixels_over(got, golden, 2);
  if (over < 0) {
    why = "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", golden " +
          std::to_string(golden.width) + "x" + std::to_string(golden.height);
    return false;
  }
  const int64_t allowed = int64_t(golden.width) * golden.height / 1000;
  why = std::to_string(over) + " pixels over the tolerance, " + std::to_string(allowed) + " allowed";
  return over <= allowed;
}

TEST(VkGolden, ToleranceRule) {
  Rgba a;
  a.width = 100;
  a.height = 100;
  a.bytes.assign(100 * 100 * 4, 100);
  Rgba b = a;
  std::string why;
  for (size_t i = 0; i < b.bytes.size(); i += 4) b.bytes[i + 1] = 102;  // every pixel off by 2
  EXPECT_TRUE(matches(b, a, why)) << why;
  b = a;
  for (int p = 0; p < 10; ++p) b.bytes[size_t(p) * 4 * 37] = 255;  // 10 of 10000 far off
  EXPECT_TRUE(matches(b, a, why)) << why;
  b.bytes[size_t(11) * 4 * 37 + 2] = 97;  // the 11th
  EXPECT_FALSE(matches(b, a, why)) << why;
  b = a;
  b.width = 50;
  b.height = 200;
  EXPECT_FALSE(matches(b, a, why));
}

TEST(VkGolden, SyntheticSetFrame) {
  const std::string log = vktest::use_lavapipe();  // the tool inherits the driver and layers
  const std::string golden = std::string(OSTREL_SOURCE_DIR) + "/tests/render/golden/synthetic_frame_120.png";
  test_support::TempDir dir;
  const std::string out = dir / "synthetic_frame_120.png";
  test_support::ProgramResult r =
      test_support::run_program({SYNTHETIC_PICTURE, out, "--frames", "120", "--size", "496x384", "--msaa", "4"});
  ASSERT_TRUE(r.ok()) << r.describe();
  Rgba got, want;
  ASSERT_TRUE(load_png(out, got)) << out;
  EXPECT_EQ(vktest::validation_errors(log), "");
  const char* update = getenv("VK_GOLDEN_UPDATE");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
    std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
    GTEST_SKIP() << "golden picture written: " << golden;
  }
  ASSERT_TRUE(load_png(golden, want)) << golden << " missing: run with VK_GOLDEN_UPDATE=1 to make it";
  std::string why;
  if (!matches(got, want, why)) {
    // Kept for a look beside the golden one.
    const std::string kept = std::string(OSTREL_TEST_BIN) + "/vk_golden_synthetic_frame_120.png";
    std::filesystem::copy_file(out, kept, std::filesystem::copy_options::overwrite_existing);
    ADD_FAILURE() << why << "; picture " << kept;
  }
}

}  // namespace

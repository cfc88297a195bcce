// Finished logo jobs on the picture thread, with the renderer on lavapipe: the title personas run
// whole by the preparer's own bodies and their logos stored, a Daytona logo render that finds
// nothing, and a Scud logo without pixels; the renderer's settings come back every time.
#include "prep/finished_logo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "prep/logo.h"
#include "prep/preparer.h"
#include "prep/title_scene.h"
#include "synthetic_set/synthetic_set.h"
#include "support/persona_logo.h"
#include "support/temp_dir.h"
#include "render/vk_fixture.h"

namespace {

namespace fs = std::filesystem;
using m3::VkRenderer;
using ui::Preparer;

// Reads the file byte for byte, so a version file's newline is part of the comparison. A file that
// cannot be opened gives an empty string.
std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Compares field by field so that a failure names the setting. The floats are compared exactly,
// since settings that are put back should be the very same values.
void expect_same(const VkRenderer::Settings& a, const VkRenderer::Settings& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.widescreen, b.widescreen);
  EXPECT_EQ(a.max_aspect, b.max_aspect);
  EXPECT_EQ(a.spread, b.spread);
  EXPECT_EQ(a.lighting, b.lighting);
  EXPECT_EQ(a.texture_filter, b.texture_filter);
  EXPECT_EQ(a.msaa, b.msaa);
  EXPECT_EQ(a.bloom, b.bloom);
  EXPECT_EQ(a.bloom_strength, b.bloom_strength);
  EXPECT_EQ(a.picture_scale, b.picture_scale);
}

// A renderer with settings of its own, which every finished job has to leave as it found them. A
// test must check ok before using r, because a constructor cannot return the failure.
struct Lavapipe {
  std::string log;
  VkRenderer r;
  VkRenderer::Settings own;
  bool ok = false;
  std::string error;
  // log is declared before r, so use_lavapipe has run by the time the renderer is constructed and
  // initialised.
  Lavapipe() : log(vktest::use_lavapipe()) {
    own.width = 640;
    own.height = 480;
    own.widescreen = 1;
    own.max_aspect = 16.0f / 9.0f;
    own.msaa = 1;
    own.bloom = 0;
    own.lighting = 2;
    r.apply_settings(own);
    ok = r.init({}, error);
  }
  ~Lavapipe() {
    // Destroyed before the log is read, so validation errors from the teardown are counted too.
    r.destroy();
    EXPECT_EQ(vktest::validation_errors(log), "");
  }
};

// One logo job whose title run is a double handing over source as it is.
Preparer::Bodies handing_over(const ui::LogoSource& given) {
  Preparer::Bodies b;
  // The source is captured by value because the job may run after the caller's reference has gone.
  // Like a real run, the double fills source and passes it to on_source before it reports success.
  b.run_to_title = [given](const std::string&, ui::LogoSource& source, std::string&,
                           const std::function<void(ui::LogoSource&)>& on_source,
                           const std::function<void(uint64_t, uint64_t)>&, const std::atomic<bool>*) {
    source = given;
    on_source(source);
    return true;
  };
  return b;
}

std::string wait_and_handle(Preparer& p, VkRenderer& r, const std::string& root) {
  // Polls on the calling thread, which is also the one that uses the renderer. 60,000 waits of 10
  // ms allow about ten minutes, and after that the empty name makes the caller's comparison fail.
  for (int i = 0; i < 60000; ++i) {
    std::string set = ui::handle_finished_logo(p, r, root);
    if (!set.empty()) return set;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

TEST(FinishedLogo, ThePersonasRunWholeAndTheirLogosAreStored) {
  Lavapipe vk;
  ASSERT_TRUE(vk.ok) << vk.error;
  test_support::TempDir dir;
  const std::string root = dir / "data";
  for (const char* set : {"dayto2pe", "scudplus"}) {
    synth::Variant v;
    ASSERT_TRUE(synth::persona_variant(set, v));
    std::string error;
    ASSERT_TRUE(synth::write_data_folder(root + "/" + set, v, error)) << error;
  }
  Preparer p(root, nullptr);
  p.priority_set = "dayto2pe";
  p.add({"dayto2pe", "scudplus"}, false);
  std::vector<std::string> handled;
  for (int n = 0; n < 2; ++n) {
    handled.push_back(wait_and_handle(p, vk.r, root));
    // Checked after each job and not just at the end, so a change left by the first job cannot be
    // hidden by the second.
    expect_same(vk.r.settings(), vk.own);
  }
  // The order in which the two jobs finish is not part of the test, so the names are sorted before
  // comparing.
  std::sort(handled.begin(), handled.end());
  ASSERT_EQ(handled, (std::vector<std::string>{"dayto2pe", "scudplus"}));
  for (const Preparer::Row& row : p.jobs()) EXPECT_EQ(row.status, "Done") << row.title;
  for (const char* set : {"dayto2pe", "scudplus"}) {
    SCOPED_TRACE(set);
    const std::string folder = root + "/" + set;
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ui::load_png(folder + "/logo.png", px, w, h));
    // The logo the persona draws, cut out.
    EXPECT_EQ(std::string(set) == "scudplus" ? test_support::scud_logo_problem(px, w, h)
                                             : test_support::daytona_logo_problem(px, w, h),
              "");
    EXPECT_TRUE(ui::logo_is_current(folder, set));
    EXPECT_TRUE(ui::load_png(folder + "/font.png", px, w, h));
    EXPECT_EQ(w, 128);
    EXPECT_TRUE(ui::title_scene_header_ok(folder + "/title.scene"));
    EXPECT_FALSE(fs::exists(folder + "/font.failed"));
    EXPECT_FALSE(fs::exists(folder + "/title.failed"));
    // needs_logo is called with the preparer's mutex held, and the lock lasts to the end of this
    // pass.
    std::lock_guard<std::mutex> lock(p.mutex);
    EXPECT_FALSE(p.needs_logo(set)) << "prepared";
  }
  // The version belongs to the set: the two logos carry different numbers, so one shared value
  // would fail here.
  EXPECT_EQ(read_text(root + "/dayto2pe/logo.version"), "1\n");
  EXPECT_EQ(read_text(root + "/scudplus/logo.version"), "2\n");
}

TEST(FinishedLogo, NoLogoInTheRendersOrNoScudPixelsFailTheJob) {
  Lavapipe vk;
  ASSERT_TRUE(vk.ok) << vk.error;
  test_support::TempDir dir;
  const std::string root = dir / "data";
  struct Case {
    const char* set;
    bool scene;
  };
  // The Daytona case has a scene and two blank sheets, so it gets as far as rendering and finds no
  // logo. The Scud case hands over an empty source, so there are no pixels to store. Both must end
  // in the same message and status.
  for (const Case& c : {Case{"dayto2pe", true}, Case{"scudplus", false}}) {
    SCOPED_TRACE(c.set);
    fs::create_directories(root + "/" + c.set);
    ui::LogoSource given;
    if (c.scene) {
      given.logo_scene = std::make_shared<m3::Scene>();  // nothing drawn over either background
      given.logo_sheet0.assign(size_t(2048) * 1024, 0);
      given.logo_sheet1.assign(size_t(2048) * 1024, 0);
    }
    // A new preparer for each case, so the only job is row 0.
    Preparer p(root, nullptr, handing_over(given));
    p.add({c.set}, false);
    // Capturing starts before the job is handled, as the message is printed during the wait. It is
    // ended before the checks, so their own output is not swallowed.
    testing::internal::CaptureStderr();
    const std::string set = wait_and_handle(p, vk.r, root);
    const std::string err = testing::internal::GetCapturedStderr();
    // The name comes back for a failed job as well: it says that the job was handled, not that a
    // logo was stored.
    EXPECT_EQ(set, c.set);
    EXPECT_NE(err.find(std::string("logo: not found on ") + c.set + "'s title screen\n"), std::string::npos) << err;
    EXPECT_EQ(p.jobs()[0].status, "Failed");
    EXPECT_FALSE(fs::exists(root + "/" + c.set + "/logo.png"));
    EXPECT_FALSE(fs::exists(root + "/" + c.set + "/logo.version"));
    // The settings must also be put back on the failing paths, with and without a render.
    expect_same(vk.r.settings(), vk.own);
  }
}

}  // namespace

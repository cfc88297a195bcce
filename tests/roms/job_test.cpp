// The import job: one run on its own thread, refused while running, result taken once.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "plat/stop_signal.h"
#include "roms/job.h"
#include "support/forged_zips.h"
#include "support/temp_dir.h"

using test_support::make_dirs;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Waits for the run to end, collecting the status lines seen on the way.
std::set<std::string> wait_for(m3::roms::Job& job) {
  std::set<std::string> seen;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (job.running.load() && std::chrono::steady_clock::now() < until) {
    seen.insert(job.status_line());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(job.running.load());
  return seen;
}

}  // namespace

TEST(RomsJob, RunMakesCompleteSetsAndReportsOnce) {
  TempDir t;
  make_dirs(t / "zips");
  std::string error;
  ASSERT_TRUE(forge::write_set_zips("dayto2pe", t / "zips", {}, error)) << error;
  forge::Options partial;
  partial.with_parent = false;  // scudplus incomplete: not imported
  ASSERT_TRUE(forge::write_set_zips("scudplus", t / "zips", partial, error)) << error;

  m3::roms::Job job;
  m3::roms::JobResult r;
  EXPECT_FALSE(job.take_result(r));
  ASSERT_TRUE(job.start({}, t / "data", {t / "zips"}));
  std::string status = job.status_line();
  EXPECT_FALSE(job.start({"elsewhere"}, t / "other", {}));  // refused, nothing changed
  EXPECT_EQ(job.status_line().empty(), status.empty());
  auto seen = wait_for(job);

  EXPECT_EQ(job.status_line(), "");
  ASSERT_TRUE(job.take_result(r));
  EXPECT_EQ(r.made, std::vector<std::string>{"dayto2pe"});
  EXPECT_EQ(r.error, "");
  EXPECT_FALSE(job.take_result(r));
  EXPECT_TRUE(m3::roms::set_ready(t / "data", "dayto2pe"));
  EXPECT_FALSE(fs::exists(t / "data/scudplus"));
  EXPECT_FALSE(fs::exists(t / "other"));

  auto cat = job.sets();
  ASSERT_EQ(cat.size(), 3u);
  EXPECT_EQ(cat[0].found, 47);
  EXPECT_EQ(cat[2].found, 10);

  const std::string making = "Making Daytona USA 2: Power Edition\xE2\x80\xA6 ";
  for (const std::string& s : seen) {
    if (s.empty() || s == "Looking in the zips\xE2\x80\xA6") continue;
    ASSERT_GT(s.size(), making.size() + 1) << s;
    EXPECT_EQ(s.substr(0, making.size()), making);
    std::string number = s.substr(making.size(), s.size() - making.size() - 1);
    EXPECT_EQ(s.back(), '%') << s;
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << s;
    EXPECT_LE(std::stoi(number), 100) << s;
  }
  EXPECT_EQ(std::string("Looking in the zips\xE2\x80\xA6").size(), 22u);

  // A second run: the complete set is made already.
  ASSERT_TRUE(job.start({}, t / "data", {t / "zips"}));
  wait_for(job);
  ASSERT_TRUE(job.take_result(r));
  EXPECT_TRUE(r.made.empty());
  EXPECT_EQ(r.error, "");
}

TEST(RomsJob, FirstFailureStopsTheRun) {
  TempDir t;
  make_dirs(t / "zips");
  std::string error;
  forge::Options broken;
  broken.unreadable = {"epr-21178.17"};
  ASSERT_TRUE(forge::write_set_zips("dayto2pe", t / "zips", broken, error)) << error;
  forge::Options listed;
  listed.listed_only = true;  // complete by the directory; never read, as it is not tried
  ASSERT_TRUE(forge::write_set_zips("scudplus", t / "zips", listed, error)) << error;

  m3::roms::Job job;
  ASSERT_TRUE(job.start({t / "zips"}, t / "data", {}));
  wait_for(job);
  m3::roms::JobResult r;
  ASSERT_TRUE(job.take_result(r));
  EXPECT_TRUE(r.made.empty());
  EXPECT_EQ(r.error, t / "zips/dayto2pe.zip: epr-21178.17: damaged (could not be read)");
  EXPECT_FALSE(fs::exists(t / "data/scudplus"));
  EXPECT_FALSE(fs::exists(t / "data/scudplus.part"));
}

TEST(RomsJob, SetReadyNeedsTheManifest) {
  TempDir t;
  make_dirs(t / "dayto2pe");
  std::ofstream(t / "dayto2pe/crom.bin") << "x";
  EXPECT_FALSE(m3::roms::set_ready(t.path, "dayto2pe"));
  std::ofstream(t / "dayto2pe/romset.json") << "";
  EXPECT_TRUE(m3::roms::set_ready(t.path, "dayto2pe"));
  EXPECT_FALSE(m3::roms::set_ready(t.path, "scudplus"));
}

TEST(RomsJob, MakingLine) {
  const std::string d = "Daytona USA 2: Power Edition";
  const std::string dots = "\xE2\x80\xA6";
  struct Case {
    float p;
    const char* tail;
  };
  const Case cases[] = {{0.0f, " 0%"},  {1 * 0.6f / 47, " 1%"}, {47 * 0.6f / 47, " 60%"},
                        {0.7f, " 70%"}, {0.9f, " 90%"},         {1.0f, " 100%"}};
  for (const Case& c : cases) EXPECT_EQ(m3::roms::making_line(d, c.p), "Making " + d + dots + c.tail) << c.p;
}

// A run stops between reads: on its destructor (the program's exit) and on a new request,
// which starts afresh. A stopped import leaves neither its set nor its scratch folder.
TEST(RomsJob, StopsOnExitAndOnANewRequest) {
  TempDir t;
  make_dirs(t / "zips");
  std::string error;
  ASSERT_TRUE(forge::write_set_zips("dayto2pe", t / "zips", {}, error)) << error;
  {
    m3::roms::Job job;
    ASSERT_TRUE(job.start({t / "zips"}, t / "data", {}));
  }
  EXPECT_FALSE(m3::roms::set_ready(t / "data", "dayto2pe"));
  EXPECT_FALSE(fs::exists(t / "data/dayto2pe.part"));

  m3::roms::Job job;
  ASSERT_TRUE(job.start({t / "elsewhere"}, t / "data", {}));
  job.restart({t / "zips"}, t / "data", {});
  wait_for(job);
  m3::roms::JobResult r;
  ASSERT_TRUE(job.take_result(r));
  EXPECT_EQ(r.made, std::vector<std::string>{"dayto2pe"});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.zips_read, 1);
  EXPECT_FALSE(job.take_result(r)) << "the stopped run is not reported";
  EXPECT_TRUE(m3::roms::set_ready(t / "data", "dayto2pe"));

  // A finished run whose result was not taken: its sets made come with the next result.
  ASSERT_TRUE(job.start({t / "zips"}, t / "data2", {}));
  wait_for(job);
  job.restart({t / "elsewhere"}, t / "data2", {});
  wait_for(job);
  ASSERT_TRUE(job.take_result(r));
  EXPECT_EQ(r.made, std::vector<std::string>{"dayto2pe"});
  EXPECT_EQ(r.zips_read, 0);
}

// After a stop signal no run reads or writes anything, and none reports a failure.
TEST(RomsJob, StopSignalEndsARun) {
  TempDir t;
  make_dirs(t / "zips");
  std::string error;
  ASSERT_TRUE(forge::write_set_zips("dayto2pe", t / "zips", {}, error)) << error;
  plat::install_stop_signals();
  std::raise(SIGTERM);
  ASSERT_TRUE(plat::stop_flag().load());
  m3::roms::Job job;
  ASSERT_TRUE(job.start({t / "zips"}, t / "data", {}));
  wait_for(job);
  m3::roms::JobResult r;
  ASSERT_TRUE(job.take_result(r));
  EXPECT_TRUE(r.made.empty());
  EXPECT_EQ(r.error, "");
  EXPECT_FALSE(fs::exists(t / "data/dayto2pe"));
  EXPECT_FALSE(fs::exists(t / "data/dayto2pe.part"));
}

// The damaged zips a run met come with its result.
TEST(RomsJob, ResultNamesUnreadableZips) {
  TempDir t;
  make_dirs(t / "zips");
  std::ofstream(t / "zips/dayto2pe.zip") << "not a zip";
  m3::roms::Job job;
  ASSERT_TRUE(job.start({t / "zips"}, t / "data", {}));
  wait_for(job);
  m3::roms::JobResult r;
  ASSERT_TRUE(job.take_result(r));
  EXPECT_EQ(r.zips_read, 0);
  ASSERT_EQ(r.unreadable.size(), 1u);
  EXPECT_EQ(r.unreadable[0].path, t / "zips/dayto2pe.zip");
  EXPECT_EQ(r.unreadable[0].reason, "not a zip file, or cut short");
}

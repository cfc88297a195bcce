// scenery_pack info: a loaded pack's figures, or the load error and status 1.
#include <gtest/gtest.h>

#include "support/dome_pack_fixture.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

// Runs the built scenery_pack program as a child process and checks its exit status and exact
// output. Status 1 goes with a pack, ROM or data folder that can't be used, and status 2 with a
// command line it refuses. Each test keeps its files in its own temporary folder, and a time limit
// is set on the runs.
TEST(SceneryPackTool, InfoPrintsThePacksFiguresOrTheLoadError) {
  test_support::TempDir d;
  const std::string pack = d / "scenery0.bin", vrom = d / "vrom.bin";
  ASSERT_TRUE(dome_test::write_vrom(vrom));
  m3::DomePack p;
  dome_test::full_pack(p, {.sections = 5, .samples = 30, .objects = 4, .sky = false, .hit_art = false});
  ASSERT_TRUE(p.save(pack));

  test_support::RunOptions o;
  o.timeout_seconds = 60;
  test_support::ProgramResult r = test_support::run_program({SCENERY_PACK_TOOL, "info", pack, vrom}, o);
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_EQ(r.out, "samples 30, sections 5, objects 4, probes 150, light records 9, toy parts 4, track nodes 7\n");

  // The pack is the one that has just loaded, so only the ROM path can cause this failure.
  r = test_support::run_program({SCENERY_PACK_TOOL, "info", pack, d / "missing.bin"}, o);
  EXPECT_EQ(r.status, 1) << r.describe();
  // The / binds tighter than the +, so the message text is joined on as the tail of the path.
  EXPECT_EQ(r.err, "scenery_pack: " + d / "missing.bin: missing or the wrong size\n");
  EXPECT_TRUE(r.out.empty());

  r = test_support::run_program({SCENERY_PACK_TOOL, "info", vrom, vrom}, o);
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_EQ(r.err, "scenery_pack: " + vrom + ": not a dome pack of this version\n");

  r = test_support::run_program({SCENERY_PACK_TOOL, "look", pack, vrom}, o);
  EXPECT_EQ(r.status, 2) << r.describe();
}

TEST(SceneryPackTool, RecordRefusesBadArgumentsAndReportsFailures) {
  test_support::TempDir d;
  test_support::RunOptions o;
  o.timeout_seconds = 120;
  test_support::ProgramResult r =
      test_support::run_program({SCENERY_PACK_TOOL, "record", d.path, "course", "5", d / "p.bin"}, o);
  // The data folder is empty here, yet the status is 2 and not 1: the course number is refused
  // before the folder's contents matter.
  EXPECT_EQ(r.status, 2) << r.describe();
  EXPECT_EQ(r.err, "scenery_pack: course 5: not 0 to 4\n");
  r = test_support::run_program({SCENERY_PACK_TOOL, "record", d.path, "track", d / "p.bin"}, o);
  EXPECT_EQ(r.status, 2) << r.describe();
  // No data folder: the board's message with this tool's own hint (it has no --data), no pack.
  r = test_support::run_program({SCENERY_PACK_TOOL, "record", d / "none", "dome", d / "p.bin"}, o);
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_EQ(r.err.rfind("scenery_pack: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err, "scenery_pack: " + d / "none/daytona2/romset.json missing (DATA_DIR holds one folder per set, laid "
                                          "out as the ROM import writes it)\n");
  // A failed recording must not leave a file that a later run could take for a pack.
  EXPECT_FALSE(std::filesystem::exists(d / "p.bin"));
}

}  // namespace

// The program runner (exit, signal, time-out, environment, folder, output) and the test's own
// X server (a display of its own that answers, gone with the object).
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

using test_support::ProgramResult;
using test_support::run_program;
using test_support::RunOptions;

TEST(ProgramRun, EndsAndOutputs) {
  test_support::TempDir d;
  RunOptions o;
  o.dir = d.path;
  o.env = {"M3_PROBE=one two", "HOME=/nowhere"};
  ProgramResult r = run_program({"/bin/sh", "-c", "pwd; echo \"$M3_PROBE $HOME\"; echo oops >&2; exit 3"}, o);
  ASSERT_TRUE(r.started) << r.describe();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, d.path + "\none two /nowhere\n");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_NE(r.describe().find("program: exit status 3"), std::string::npos) << r.describe();

  ProgramResult k = run_program({"/bin/sh", "-c", "echo before; kill -SEGV $$"});
  EXPECT_EQ(k.signal, SIGSEGV);
  EXPECT_EQ(k.status, -1);
  EXPECT_NE(k.describe().find("ended by signal 11 (SIGSEGV)"), std::string::npos) << k.describe();
  EXPECT_NE(k.describe().find("before\n"), std::string::npos);

  ProgramResult n = run_program({"/no/such/program"});
  EXPECT_FALSE(n.started);
  EXPECT_NE(n.describe().find("/no/such/program: "), std::string::npos) << n.describe();

  ProgramResult ok = run_program({"true"});  // found in PATH
  EXPECT_TRUE(ok.ok()) << ok.describe();
}

TEST(ProgramRun, TimeOutEndsTheProgramAndSaysSo) {
  RunOptions o;
  o.timeout_seconds = 2;  // time enough for the shell's first line on a loaded machine
  ProgramResult t = run_program({"/bin/sh", "-c", "echo started; exec sleep 30"}, o);
  EXPECT_TRUE(t.timed_out);
  EXPECT_EQ(t.signal, SIGTERM);
  EXPECT_GE(t.seconds, 2.0);
  EXPECT_LT(t.seconds, 30.0);
  EXPECT_EQ(t.out, "started\n");  // what it wrote before it was ended
  EXPECT_NE(t.describe().find("program: timed out after "), std::string::npos) << t.describe();
  EXPECT_NE(t.describe().find(" s; then ended by signal 15 (SIGTERM)\n"), std::string::npos) << t.describe();
  // One that ignores SIGTERM is killed.
  o.timeout_seconds = 0.3;
  ProgramResult k = run_program({"/bin/sh", "-c", "trap '' TERM; while :; do sleep 0.05; done"}, o);
  EXPECT_TRUE(k.timed_out);
  EXPECT_EQ(k.signal, SIGKILL) << k.describe();
}

TEST(ProgramRun, DescribeKeepsTheLast50Lines) {
  ProgramResult r = run_program({"/bin/sh", "-c", "i=1; while [ $i -le 120 ]; do echo line$i; i=$((i+1)); done"});
  ASSERT_TRUE(r.ok()) << r.describe();
  std::string d = r.describe();
  EXPECT_EQ(d.find("line70\n"), std::string::npos);
  EXPECT_NE(d.find("\nline71\n"), std::string::npos);
  EXPECT_NE(d.find("\nline120\n"), std::string::npos);
  EXPECT_EQ(ProgramResult::last_lines("a\nb\nc", 2), "b\nc\n");
  EXPECT_EQ(ProgramResult::last_lines("a\nb\n", 5), "a\nb\n");
  EXPECT_EQ(ProgramResult::last_lines("", 5), "");
}

TEST(XServer, OwnDisplaysThatAnswerAndEnd) {
  pid_t pid = -1;
  {
    test_support::XServer a, b("640x480x24");
    std::string err;
    ASSERT_TRUE(a.start(err)) << err;
    ASSERT_TRUE(b.start(err)) << err;
    EXPECT_NE(a.display(), b.display());
    EXPECT_EQ(a.display_env(), "DISPLAY=" + a.display());
    Display* x = XOpenDisplay(b.display().c_str());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(DisplayWidth(x, 0), 640);
    EXPECT_EQ(DisplayHeight(x, 0), 480);
    XCloseDisplay(x);
    // A program started with it reaches the server.
    RunOptions o;
    o.env = {a.display_env()};
    ProgramResult r = run_program({"/bin/sh", "-c", "echo $DISPLAY"}, o);
    EXPECT_EQ(r.out, a.display() + "\n");
    pid = a.pid();
  }
  // Ended with the object, and reaped. (Its display number may already serve another test.)
  EXPECT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

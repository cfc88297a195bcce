// Linked play between two whole programs on one X server, each with its own synthetic set,
// save folder and arcade settings, driven by M3_UI_SCRIPT: one hosts from its Link play
// screen, the other finds the race by its beacon and joins, the host starts the race; both
// run linked until the host is stopped past the link's limit, both see the link lost and go
// back to the menu, and both quit from it. The synthetic set's linked mode draws a marker per
// cabinet on tile row 24 + 2 x its cabinet byte, at a column set by its steering.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/stb_image_static.h"
#include "support/prepared_set.h"
#include "support/program_run.h"
#include "support/raw_peer.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

using test_support::ProgramResult;
using test_support::read_bytes;

namespace {

// EEPROM byte n (0-127) of an eeprom.bin: the words are stored low byte first.
uint8_t eeprom_file_byte(const std::vector<uint8_t>& f, int n) { return f[size_t(n % 2 ? n - 1 : n + 1)]; }

// The share of the picture's width where the markers' green lies in the band of a cabinet's
// tile row (the arcade's 384 lines fill the picture's height): -1 when there is none.
double marker_x(const std::string& png, int cabinet) {
  int w = 0, h = 0, channels = 0;
  unsigned char* p = stbi_load(png.c_str(), &w, &h, &channels, 3);
  if (!p) return -2;
  const double centre = (8.0 * (24 + 2 * cabinet) + 4) / 384.0;
  double sum = 0;
  int n = 0;
  for (int y = int((centre - 2 / 384.0) * h); y <= int((centre + 2 / 384.0) * h); ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* q = p + (size_t(y) * size_t(w) + size_t(x)) * 3;
      if (q[1] > 200 && q[0] < 100 && q[2] < 100) sum += x, ++n;
    }
  stbi_image_free(p);
  return n >= 4 ? sum / n / w : -1;
}

// The last game picture a program wrote after it ran linked and before its frame `before`.
std::string linked_picture(const ProgramResult& r, const std::string& linked_line, unsigned long long before) {
  std::string found;
  size_t at = r.out.find(linked_line);
  while (at != std::string::npos && (at = r.out.find("picture: shots/f", at)) != std::string::npos) {
    const size_t end = r.out.find('\n', at);
    const std::string name = r.out.substr(at + 9, end - at - 9);
    if (std::stoull(name.substr(7)) < before) found = name;
    at = end;
  }
  return found;
}

unsigned long long lost_frame(const ProgramResult& r) {
  const size_t at = r.err.find("comm link lost at frame ");
  return at == std::string::npos ? 0 : std::stoull(r.err.substr(at + 24));
}

struct Pc {
  std::string dir, script, press;  // press: the steering held, from the menu on
  int difficulty = 0;
  ProgramResult r;
};

// Every 100th frame from 100 on: a picture each, once the game shows.
std::string shot_frames() {
  std::string s;
  for (int f = 100; f <= 30000; f += 100) {
    if (!s.empty()) s += ',';
    s += std::to_string(f);
  }
  return s;
}

TEST(AppLinkProgram, TwoProgramsRaceLinkedAndBothSeeTheLinkLost) {
  test_support::TempDir d;
  test_support::XServer x;
  std::string err;
  ASSERT_TRUE(x.start(err)) << err;
  const int port = test_support::free_race_port();

  // Host: the title, Link play, Host a race; Start the race once another PC joined.
  // Joiner: the title, Link play; the race, once heard, is the row under Host a race.
  // Both, once back in the menu from the linked game: Link play left, Quit.
  Pc host{
      d / "host", "@title:Return,@main:Down,@main:Return,@link-play:Return,@pc-joined:Return", "1-1000000:left", 0, {}};
  Pc joiner{d / "joiner",
            "@title:Return,@main:Down,@main:Return,@race-heard:Down,@race-heard:Return",
            "1-1000000:right",
            3,
            {}};
  const std::string quit = ",@game:Wait,@link-play:Escape,@main:Escape,@main:Return";
  for (Pc* pc : {&host, &joiner}) {
    pc->script += quit;
    ProgramResult r = test_support::run_program({SYNTHETIC_SET_TOOL, pc->dir + "/data/dayto2pe", "--quiet"});
    ASSERT_TRUE(r.ok()) << r.describe();
    ASSERT_TRUE(test_support::seed_prepared_set(pc->dir + "/data/dayto2pe"));
    std::filesystem::create_directories(pc->dir + "/save");
    ASSERT_TRUE(test_support::write_text(
        pc->dir + "/save/settings.ini", "link_port = " + std::to_string(port) +
                                            "\nfullscreen = 0\ndifficulty = " + std::to_string(pc->difficulty) + "\n"));
  }

  // Once both run linked: ten seconds more, then the host stands still for eight (past the
  // link's five-second limit) and goes on.
  std::atomic<bool> joiner_linked{false};
  using clock = std::chrono::steady_clock;
  clock::time_point both_linked{}, stopped{};
  int stage = 0;  // 1 both linked, 2 host stopped, 3 host continued
  auto run = [&](Pc& pc, bool is_host) {
    test_support::RunOptions o;
    o.dir = pc.dir;
    o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy", "M3_UI_SCRIPT=" + pc.script, "M3_LOG_COMM=1"};
    o.timeout_seconds = 400;
    if (is_host) {
      o.watch = [&](pid_t pid, const std::string& out, const std::string&) {
        if (stage == 0 && joiner_linked.load() && out.find("link: cabinet 1 of 2") != std::string::npos) {
          stage = 1;
          both_linked = clock::now();
        } else if (stage == 1 && clock::now() - both_linked > std::chrono::seconds(10)) {
          kill(pid, SIGSTOP);
          stopped = clock::now();
          stage = 2;
        } else if (stage == 2 && clock::now() - stopped > std::chrono::seconds(8)) {
          kill(pid, SIGCONT);
          stage = 3;
        }
      };
    } else {
      o.watch = [&](pid_t, const std::string& out, const std::string&) {
        if (out.find("link: cabinet 2 of 2") != std::string::npos) joiner_linked.store(true);
      };
    }
    pc.r = test_support::run_program({OSTREL_EXE, "--data", "data/dayto2pe", "--save", "save", "--press-menu", pc.press,
                                      "--shot-at", shot_frames(), "--shot-dir", "shots"},
                                     o);
  };
  std::thread th([&] { run(host, true); });
  std::thread tj([&] { run(joiner, false); });
  th.join();
  tj.join();
  const std::string both = "--- host ---\n" + host.r.describe() + "--- joiner ---\n" + joiner.r.describe();
  ASSERT_TRUE(host.r.ok()) << both;
  ASSERT_TRUE(joiner.r.ok()) << both;
  EXPECT_NE(host.r.out.find("link: cabinet 1 of 2\n"), std::string::npos) << both;
  EXPECT_NE(joiner.r.out.find("link: cabinet 2 of 2\n"), std::string::npos) << both;
  EXPECT_EQ(stage, 3) << both;
  EXPECT_NE(host.r.err.find("comm link lost at frame"), std::string::npos) << both;
  EXPECT_NE(joiner.r.err.find("comm link lost at frame"), std::string::npos) << both;

  // While linked each picture shows the host's marker (cabinet byte 0, steered left) on the
  // left and the joiner's (1, steered right) on the right.
  for (const Pc* pc : {&host, &joiner}) {
    const std::string name =
        linked_picture(pc->r, pc == &host ? "link: cabinet 1 of 2" : "link: cabinet 2 of 2", lost_frame(pc->r));
    ASSERT_FALSE(name.empty()) << both;
    const std::string png = pc->dir + "/" + name;
    EXPECT_GT(marker_x(png, 0), 0.0) << png;
    EXPECT_LT(marker_x(png, 0), 0.3) << png;
    EXPECT_GT(marker_x(png, 1), 0.7) << png;
  }

  // Each PC's saved memory is its own again: its own settings, LINK ID 0.
  for (const Pc* pc : {&host, &joiner}) {
    const std::vector<uint8_t> e = read_bytes(pc->dir + "/save/dayto2pe/eeprom.bin");
    ASSERT_EQ(e.size(), 128u) << pc->dir;
    EXPECT_EQ(eeprom_file_byte(e, 12 + 18), 0) << pc->dir;
    EXPECT_EQ(eeprom_file_byte(e, 12 + 21), pc->difficulty) << pc->dir;
  }
}

}  // namespace

// The first-run screen's pass once a game is made: the title assets of the game to play reach
// the screen as the background work writes them, a finished logo clicks, and the screen says
// the game is still being made until then.
#include "app/first_run/rom_screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "prep/preparer.h"
#include "support/temp_dir.h"
#include "ui/png.h"

namespace {

using test_support::TempDir;

TEST(AppRomScreen, TheGameToPlaysTitleAssetsAndLogoReachTheFirstRunScreen) {
  std::string error;
  ASSERT_TRUE(ui::load_builtin_fonts(error)) << error;
  TempDir dir;
  test_support::make_dirs(dir / "dayto2pe");
  std::atomic<bool> go{false};
  ui::Preparer::Bodies bodies;
  // The title run: a font once the test lets it go, and no logo of its own.
  bodies.run_to_title = [&go](const std::string&, ui::LogoSource& source, std::string& error,
                              const std::function<void(ui::LogoSource&)>& on_source,
                              const std::function<void(uint64_t, uint64_t)>&, const std::atomic<bool>* stop) {
    while (!go.load() && !(stop && stop->load())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    source.font_pixels.assign(128 * 96, 0xFFFFFFFFu);
    on_source(source);
    error = "no logo here";
    return false;
  };
  ui::Preparer preparer(dir.path, nullptr, bodies);
  ui::Settings settings;
  ui::Menu menu;
  menu.settings = &settings;
  menu.game = "dayto2pe";
  menu.open_roms(true);
  RomImportState state(&menu, dir.path);
  state.preparer = &preparer;
  FrontPictures f;
  f.data_root = dir.path;
  Display d;
  d.pixel_w = 640;
  d.pixel_h = 480;
  int clicks = 0, given_back = 0;
  std::string logo_done;
  PreparerResultSteps steps;
  steps.finished_logo = [&] { return std::exchange(logo_done, ""); };
  steps.give_layers_back = [&] { ++given_back; };
  steps.click = [&] { ++clicks; };

  preparer.add({"dayto2pe"}, false);
  first_run_made_pass(state, menu, f, d, "dayto2pe", 0, steps);
  EXPECT_EQ(menu.roms.making, "Daytona USA 2") << "its menus are still to come";
  EXPECT_EQ(menu.nav.screen, ui::Menu::Screen::Roms);

  go.store(true);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // bounds a hang only
  while (preparer.logo_state("dayto2pe") < 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(preparer.logo_state("dayto2pe"), 1.0f) << "the title assets were never written";
  first_run_made_pass(state, menu, f, d, "dayto2pe", 0, steps);
  EXPECT_FALSE(d.overlay.arcade_font_image.empty()) << "the written font did not reach the screen";
  EXPECT_TRUE(menu.roms.making.empty());
  EXPECT_EQ(menu.nav.screen, ui::Menu::Screen::Preparing);

  ASSERT_TRUE(ui::write_png(dir / "dayto2pe/logo.png", std::vector<uint32_t>(30 * 10, 0xFF336699u), 30, 10, true));
  logo_done = "dayto2pe";
  first_run_made_pass(state, menu, f, d, "dayto2pe", 0, steps);
  EXPECT_EQ(given_back, 1);
  EXPECT_EQ(clicks, 1) << "the game's logo now made clicks";
  EXPECT_EQ(d.overlay.logo_input_width, 30);
}

// The screen's keys go through the menus' mapping: while the typed zip path is being edited, W
// and S are letters of the path; otherwise they move the cursor as Up and Down do.
TEST(AppRomScreen, WAndSAreTypedIntoTheZipPathAndMoveOtherwise) {
  ui::Settings settings;
  ui::Menu menu;
  menu.settings = &settings;
  menu.zip.zip_path_typed = true;
  menu.open_roms(true);
  auto key = [](const std::string& name) {
    plat::sdl::Event e;
    e.type = plat::sdl::EventType::KeyDown;
    e.key = name;
    return e;
  };
  auto typed = [](const std::string& text) {
    plat::sdl::Event e;
    e.type = plat::sdl::EventType::TextInput;
    e.text = text;
    return e;
  };
  auto pass = [&](const std::vector<plat::sdl::Event>& events) {
    MenuInputBuilder b;
    b.begin();
    bool stick_armed = true;
    for (const plat::sdl::Event& e : events) EXPECT_TRUE(rom_screen_event(b, e, menu.edit.editing, 1.0f, stick_armed));
    menu.handle_input(0.016f, b.in);
  };

  pass({});
  const int32_t first = menu.nav.cursor;
  pass({key("S")});
  EXPECT_NE(menu.nav.cursor, first) << "S moves down outside a text field";
  pass({key("W")});
  EXPECT_EQ(menu.nav.cursor, first) << "W moves back up";

  menu.edit.editing = true;
  menu.zip.zip_path.clear();
  pass({key("W"), typed("w"), key("S"), typed("s")});
  EXPECT_EQ(menu.zip.zip_path, "ws");
  EXPECT_TRUE(menu.edit.editing);
  EXPECT_EQ(menu.nav.cursor, first) << "typing W and S moved the cursor";
  EXPECT_EQ(menu.nav.screen, ui::Menu::Screen::Roms);
}

}  // namespace

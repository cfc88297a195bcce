// Presentation under a private Xvfb: many presents, a resize and a settings change, with the
// validation layers clean, and a screenshot of the letterboxed picture.
#include "vk_fixture.h"
#include "vk_window.h"

namespace {

using m3::VkRenderer;

bool non_black(uint32_t p) { return (p & 0xFFFFFFu) != 0; }

TEST(VkWindow, PresentResizeAndSettings) {
  std::string log = vktest::use_lavapipe();
  test_support::XServer x("1024x768x24");
  std::string err;
  ASSERT_TRUE(x.start(err)) << err;
  vktest::TestWindow win;
  ASSERT_TRUE(win.open(x, 640, 480, err)) << err;

  VkRenderer r;
  VkRenderer::Settings s;
  s.width = 248;
  s.height = 192;
  s.msaa = 4;
  r.apply_settings(s);
  ASSERT_TRUE(r.init(win.instance_extensions(), err)) << err;
  r.surface_maker = [&] { return win.make_surface(r.instance()); };
  VkSurfaceKHR surface = win.make_surface(r.instance());
  ASSERT_NE(surface, VK_NULL_HANDLE);
  int dw = 0, dh = 0;
  win.drawable_size(dw, dh);
  ASSERT_TRUE(r.attach_surface(surface, dw, dh, err)) << err;
  EXPECT_EQ(r.swapchain_width(), uint32_t(dw));
  EXPECT_EQ(r.swapchain_height(), uint32_t(dh));

  std::vector<uint32_t> atlas = vktest::sample_atlas();
  r.set_picture(atlas.data(), 64, 16);
  auto frames = [&](int n, int w, int h, int first) {
    for (int i = 0; i < n; ++i) {
      ui::Overlay::DrawList dl = vktest::sample_draw_list(w, h, float(first + i) / 60.0f, false);
      r.render(nullptr, nullptr, nullptr, false, &dl);
      r.present();
      win.pump();
    }
  };
  frames(100, 248, 192, 0);
  EXPECT_TRUE(r.has_swapchain());

  // Resize: the next present remakes the swapchain at the new size.
  win.resize(600, 300);
  win.pump();
  win.drawable_size(dw, dh);
  ASSERT_EQ(dw, 600);
  r.request_size(dw, dh);
  frames(10, 248, 192, 100);
  EXPECT_EQ(r.swapchain_width(), 600u);
  EXPECT_EQ(r.swapchain_height(), 300u);

  // New render size and sample count.
  s.width = 320;
  s.height = 240;
  s.msaa = 1;
  ASSERT_TRUE(r.apply_settings(s, &err)) << err;
  EXPECT_EQ(r.samples(), 1);
  frames(10, 320, 240, 110);

  // The window shows the picture scaled by min(300 / 240, 600 / 320) = 1.25 to 400 x 300,
  // centred at x = 100, with black bands on both sides.
  std::vector<uint32_t> picture;
  ASSERT_TRUE(r.read_back(picture));  // also waits for the last blit
  std::vector<uint32_t> shot;
  int sw = 0, sh = 0;
  size_t band_lit = 0, picture_dark = 0;
  // The X server may show the last picture a moment after the present.
  for (int attempt = 0; attempt < 20; ++attempt) {
    SDL_Delay(50);
    ASSERT_TRUE(win.screenshot(shot, sw, sh));
    ASSERT_EQ(sw, 600);
    ASSERT_EQ(sh, 300);
    band_lit = picture_dark = 0;
    for (int y = 0; y < sh; ++y) {
      for (int xx : {0, 50, 98, 501, 550, 599}) band_lit += non_black(shot[size_t(y) * sw + size_t(xx)]);
      for (int xx : {102, 200, 300, 400, 497}) picture_dark += !non_black(shot[size_t(y) * sw + size_t(xx)]);
    }
    if (band_lit == 0 && picture_dark == 0) break;
  }
  vktest::write_png("vk_window_shot.png", shot, sw, sh);
  EXPECT_EQ(band_lit, 0u);
  EXPECT_EQ(picture_dark, 0u);
  // The middle of the window is the middle of the picture (a pixel of the blue box, scaled).
  const uint32_t centre = shot[size_t(150) * sw + 300];
  const uint32_t src = picture[size_t(120) * 320 + 160];
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(int((centre >> (8 * c)) & 255), int((src >> (8 * c)) & 255), 24) << "channel " << c;

  // A request of 0 x 0 falls back to the render size, and the surface's own extent wins.
  win.resize(500, 400);
  win.pump();
  r.request_size(0, 0);
  frames(5, 320, 240, 130);
  EXPECT_TRUE(r.has_swapchain());
  EXPECT_EQ(r.swapchain_width(), 500u);
  EXPECT_EQ(r.swapchain_height(), 400u);

  r.destroy();
  EXPECT_EQ(vktest::validation_errors(log), "");
}

}  // namespace

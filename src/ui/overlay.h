#pragma once
// The UI drawing object: one frame's draw list of textured or shaded quads, the primitives that
// fill it, the typefaces and text styles, and the atlas that the textured modes sample.
// The renderer reads only the draw list (draw_list/draw_list.h); it never links the UI library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "draw_list/draw_list.h"

namespace ui {

struct Overlay {
  // Straight (not premultiplied) alpha, each channel 0..1.
  struct Colour {
    float r = 0, g = 0, b = 0, a = 0;
  };

  // A picture's rectangle in the atlas (u = x / 2048, v = y / 4096).
  struct AtlasPicture {
    float u_min = 0, v_min = 0, u_max = 0, v_max = 0;
    int32_t width = 0, height = 0;  // atlas pixels
    bool present = false;
  };

  struct Glyph {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // quad from the pen on the baseline, y down
    float u_min = 0, v_min = 0, u_max = 0, v_max = 0;
    float advance = 0;
    bool visible = false;  // has a bitmap
  };

  struct TextStyle {
    std::vector<Glyph> glyphs;  // kGlyphCount once built
    float ascent = 0, descent = 0;  // pixels; descent negative
    float pixel_size = 0;           // pixels per em
    int32_t face = 0;
  };

  struct CoursePicture {
    std::vector<uint32_t> pixels;  // RGBA, R in the low byte
    int32_t width = 0, height = 0;
    bool doubled = false;  // enlarged with Scale2x before it is placed
  };

  // The draw list the renderer reads (draw_list/draw_list.h).
  using Vertex = DrawVertex;
  using DrawList = ui::DrawList;

  static constexpr int kAtlasWidth = 2048;
  static constexpr int kAtlasHeight = 4096;
  static constexpr int kStyleCount = 7;
  static constexpr int kGlyphCount = 206;
  static constexpr int kQuestionMark = 31;  // glyph index drawn for code points outside the set

  std::vector<AtlasPicture> course_cards;
  AtlasPicture title;
  float screen_origin_x = 0, screen_origin_y = 0;  // window position of the arcade picture
  float screen_scale = 1;                          // window pixels per arcade-screen pixel
  AtlasPicture logo;
  std::vector<uint32_t> atlas;  // 2048 a row, atlas_rows rows
  int32_t atlas_rows = 0;
  int32_t window_width = 0, window_height = 0;  // of the last build
  float scale = 0;                              // Q of the last build
  bool inputs_changed = true;
  std::array<TextStyle, kStyleCount> styles;
  std::vector<uint32_t> logo_input;
  int32_t logo_input_width = 0, logo_input_height = 0;
  std::vector<CoursePicture> course_inputs;
  std::vector<uint32_t> title_input;
  int32_t title_input_width = 0, title_input_height = 0;
  std::vector<uint32_t> arcade_font_image;  // 128 x 112 or empty
  std::array<AtlasPicture, 3> arcade_font;  // at the cell scales of arcade_scales
  std::array<int32_t, 3> arcade_scales{1, 1, 1};  // for the nominal scales 2, 3 and 5
  DrawList draw_list;

  // Kept for tests when record_text is set: every text, arcade text and screen text drawn since
  // begin_frame, with its style (0..6; -1 arcade text, -2 screen text), its nominal arcade scale
  // or screen scale, its place before alignment, its colour and its drawn width; and every
  // panel that text is laid out in, so a test can tell that no text leaves its panel.
  struct TextRun {
    std::string text;
    int style = -1;
    float scale = 0;
    float x = 0, y = 0;
    int align = 0;
    Colour colour;
    float width = 0;
  };
  // first_text: the number of text runs before it, so the texts drawn over it come after.
  struct Panel {
    float x = 0, y = 0, width = 0, height = 0;
    size_t first_text = 0;
  };
  bool record_text = false;
  std::vector<TextRun> text_runs;
  std::vector<Panel> panels;
  void note_panel(float x, float y, float width, float height) {
    if (record_text) panels.push_back({x, y, width, height, text_runs.size()});
  }

  // Draw list and primitives (overlay.cpp). Lengths are window pixels.
  void begin_frame(float time);
  static uint32_t pack_colour(const Colour& c);
  // Corners 0 top left, 1 top right, 2 bottom left, 3 bottom right; cut to the clip band.
  void emit_quad(const float pos[4][2], const float uv[4][2], const Colour colours[4], uint32_t mode, float shape0,
                 float shape1, float shape2, float shape3, float outline);
  void quad(float left, float top, float right, float bottom, float u_min, float v_min, float u_max, float v_max,
            const Colour& colour, uint32_t mode, float shape0 = 0, float shape1 = 0, float shape2 = 0,
            float shape3 = 0, float outline = 0);
  void rounded_rect(float x, float y, float w, float h, const Colour& colour, float radius, float outline = 0);
  void vertical_gradient(float x, float y, float w, float h, const Colour& top, const Colour& bottom, float radius);
  void horizontal_gradient(float x, float y, float w, float h, const Colour& left, const Colour& right,
                           float radius);
  void shadow(float x, float y, float w, float h, float radius, float softness, const Colour& colour);
  void picture(const AtlasPicture& pic, float x, float y, float w, float h, const Colour& tint);
  void backdrop(float alpha);
  // In arcade-screen pixels (496 x 384), placed by screen_origin and screen_scale.
  void screen_rect(float x, float y, float w, float h, const Colour& colour);
  void screen_picture_part(const AtlasPicture& pic, float x, float y, float w, float h, float f_left, float f_top,
                           float f_right, float f_bottom, const Colour& tint);

  // Picture inputs (atlas.cpp): each marks the overlay; the next build_atlas places them. A
  // picture whose pixel count is not exactly width x height, both above 0, is left absent.
  void set_logo_picture(const std::vector<uint32_t>& pixels, int32_t width, int32_t height);
  void set_course_pictures(std::vector<CoursePicture> list);
  void set_title_picture(std::vector<uint32_t> pixels, int32_t width, int32_t height);
  void set_arcade_font(const std::vector<uint32_t>& capture);  // a 128 x 96 capture, else none
  // The UI scale Q for a window: its 16:9 height over 1080, clamped to 0.4..2.2.
  static float ui_scale(int32_t width, int32_t height);
  // Rebuilds the atlas for a window size when Q moved or an input changed; true when it did.
  bool build_atlas(int32_t width, int32_t height);

  // Text (text.cpp). align 0 left at x, 1 centred on x, 2 right at x; tracking in pixels at
  // 1080 lines, between characters only.
  const Glyph& glyph(int style, int32_t code_point) const;
  float line_height(int style) const;
  float text_width(int style, const std::string& text, float tracking) const;
  float text(int style, float x, float y, const std::string& text, const Colour& colour, int align, float tracking);
  // The lines of text no wider than width in the style, broken at spaces (the spaces at a break
  // dropped) and at line feeds; a word wider than width on its own is cut, after a '/' when one
  // fits. Empty text gives no line.
  std::vector<std::string> wrap_lines(int style, const std::string& text, float tracking, float width) const;
  float badge(float x, float y, const std::string& text, const Colour& colour, float height);
  // The game's bitmap font at nominal scale n (2, 3 or 5), falling back to a style without it.
  int32_t arcade_scale(int n) const;
  float arcade_text_width(int n, const std::string& text) const;
  float arcade_text(int n, float x, float y, const std::string& text, const Colour& colour, int align);
  float screen_arcade_text(float x, float y, float k, const std::string& text, const Colour& colour, int align);

  // A black panel at ui::arcade_panel_alpha x alpha, ruled in amber along its top and bottom
  // edges (menu_draw_arcade.cpp).
  void arcade_panel(float x, float y, float w, float h, float alpha);
};

// Opens the four embedded faces once per process; false with "the built-in fonts could not be
// read" when one cannot be read.
bool load_builtin_fonts(std::string& error);
// The typeface's licence, embedded with it.
std::string builtin_fonts_licence();

// current + (target - current) * (1 - exp(-rate * dt)).
float approach(float current, float target, float rate, float dt);
// One UTF-8 decoding step from byte pos, which it advances; lenient (see overlay.cpp).
int32_t next_codepoint(const std::string& text, size_t& pos);

// U+25B6 and U+25C0 become '>' and '<'.
std::string arrows_to_ascii(const std::string& text);
std::vector<uint32_t> scale2x(const std::vector<uint32_t>& pixels, int32_t width, int32_t height);
// Premultiplied box average when shrinking both ways, bilinear otherwise.
std::vector<uint32_t> area_resample(const std::vector<uint32_t>& pixels, int32_t width, int32_t height,
                                    int32_t new_width, int32_t new_height);

// What the program calls. At start and on every window pixel-size change: rebuild the atlas
// and, when it was rebuilt, hand it to upload (pixels, 2048, rows). Returns whether it rebuilt.
bool refresh_ui_atlas(Overlay& overlay, int32_t width, int32_t height,
                      const std::function<void(const uint32_t* pixels, int width, int rows)>& upload);
// One top-right label (style 4 on a dark pill) at label y; returns the y of the next one. The
// picture loop starts each picture at y = 20 x overlay.scale.
float draw_overlay_label(Overlay& overlay, float y, const std::string& text);
// "%.0f fps".
std::string fps_label_text(double fps);

}  // namespace ui

// Scene drawing: picture geometry, the layer pictures and the HUD spread, vertex assembly,
// viewport placement and the viewport groups with their six sub-passes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plat/env.h"
#include "real3d/real3d.h"
#include "real3d/scene.h"
#include "tiles/spread.h"
#include "render/vk_renderer.h"

namespace m3 {

namespace {

// Height of each layer picture in lines, and so also the length of the line record, which holds
// one byte per line. Every pixel count here is width times this.
constexpr int kLayerLines = 384;

bool trans_layers_on() { return plat::env_int("M3_TRANS_LAYERS", 1) != 0; }

}  // namespace

// The result is never below 496 and the width follows the drawn aspect, so one layer pixel keeps
// the size of one arcade pixel. A height of zero or less also gives 496, which avoids the
// division.
int VkRenderer::layer_width_for(const Settings& s) {
  if (!s.widescreen || s.height <= 0) return 496;
  double a = double(s.width) / double(s.height);
  if (s.max_aspect > 0) a = std::min(double(s.max_aspect), a);
  // Truncates, then rounds an odd result up to even. At 1920 x 1080 the aspect 1.7778 gives
  // 661.33, cut to 661 and rounded to 662, which is 83 extra pixels on each side of the 496.
  int w = (int(a * 496.0 / 1.3333333333333333) + 1) & ~1;
  return std::max(w, 496);
}

// Works out the rectangle that the 496 x 384 arcade picture covers, centred in the render size. At
// 1920 x 1080 in widescreen that is 1440 x 1080 at x 240, y 0.
void VkRenderer::picture_rect_for(const Settings& s, float& x, float& y, float& width, float& height) {
  const float W = float(s.width), H = float(s.height);
  if (!s.widescreen) {
    height = std::min(H, 0.75f * W);
    width = height * 4.0f / 3.0f;
  } else {
    // In a window narrower than 4:3 the width is cut to W while the height stays H, so here the
    // picture is squeezed instead of letterboxed.
    height = H;
    width = std::min(H * 4.0f / 3.0f, W);
  }
  // Replaces either result above and fits the picture inside both dimensions. A scale of 0.9 at
  // 1920 x 1080 gives 1296 x 972 at x 312, y 54.
  if (s.picture_scale < 0.999f) {
    height = s.picture_scale * std::min(0.75f * W, H);
    width = height * 4.0f / 3.0f;
  }
  x = (W - width) / 2;
  y = (H - height) / 2;
}

VkRenderer::Geometry VkRenderer::geometry_for(const Settings& s) {
  Geometry g;
  g.W = float(s.width);
  g.H = float(s.height);
  g.wide = g.W;
  // The drawn band is the whole width unless the aspect limit cuts it, and a limit below 4:3
  // cannot cut it narrower than the 4:3 width. At 2560 x 1080 with a limit of 2 the band is 2160
  // wide and starts at x 200.
  if (s.widescreen && s.max_aspect > 0 && g.W > s.max_aspect * g.H)
    g.wide = std::max(s.max_aspect * g.H, g.H * 4.0f / 3.0f);
  g.wide_offset = (g.W - g.wide) / 2;
  picture_rect_for(s, g.px, g.py, g.pw, g.ph);
  g.sx = g.pw / 496.0f;
  g.sy = g.ph / 384.0f;
  g.scaled = s.picture_scale < 0.999f;
  return g;
}

// Maps the viewport from arcade pixels to render pixels, then widens, shifts and mirrors it in
// that order. Each step reuses the width and scale left by the one before, so the order matters.
// The parameter o is the HUD shift in arcade pixels and c is the clip-space centre used by one
// kind of mirroring.
VkRenderer::Placement VkRenderer::place_viewport(const Geometry& g, bool widescreen, const SceneViewport& v,
                                                 float o, bool scene_mirrored, float c) {
  Placement p;
  const float x = v.x, y = v.y, w = v.width, h = v.height, xs = v.scale_x, ys = v.scale_y;
  float X = x * g.sx + g.px, Wd = w * g.sx, Y = y * g.sy + g.py, Hd = h * g.sy;
  float k = xs;
  // One pixel of slack on each side still counts as full width. draw_viewports makes the opposite
  // test on its own for its narrow flag, so the two limits must change together.
  const bool full_width = x <= 1 && x + w >= 495;
  if (full_width && widescreen && g.wide > g.pw + 1) {
    X = g.wide_offset;
    // Scale times width stays constant, so objects keep their pixel size and the wider viewport
    // shows more at the sides. Going from 1440 to 1920 pixels multiplies the scale by 0.75.
    k = xs * Wd / g.wide;
    Wd = g.wide;
  }
  float shift = 0;
  // A viewport that already fills the band cannot move without uncovering an edge, so its contents
  // are shifted in clip space instead; a smaller one moves as a rectangle. With o = 62 and 1440
  // picture pixels the shift is 180 pixels, or 360 / 1920 = 0.1875 in clip space.
  if (o != 0) {
    if (Wd >= g.wide - 0.5f)
      shift = g.sx * o * 2 / Wd;
    else
      X += g.sx * o;
  }
  float q = ys;
  // With a reduced picture scale, a viewport covering the full arcade screen is stretched to the
  // whole render size. Both projection scales shrink by the same ratios, so the contents keep
  // their reduced size and the scene runs on past the picture's edges.
  if (g.scaled && full_width && y <= 1 && y + h >= 383) {
    if (Wd < g.W) {
      X = 0;
      k = k * Wd / g.W;
      Wd = g.W;
    }
    Y = 0;
    Hd = g.H;
    q = ys * (h * g.sy) / g.H;
  }
  // The viewport's own offset gets the same factor as the x scale, so it stays the same number of
  // pixels after widening. A zero scale has no ratio, so the offset is dropped.
  const float d = xs != 0 ? v.offset_x * k / xs : 0.0f;
  const bool M = scene_mirrored && (v.priority <= 2 || v.has_course_root);
  p.push_x_scale = k;
  p.push_y_scale = q;
  p.push_x_shift = shift + d;
  // Mirroring negates the x scale. Up to priority 2 the image flips about the viewport's middle,
  // so the offset changes sign but the HUD shift does not. Above that it flips about c: a point at
  // c lands at 2c - c = c, and the object stays in its place on screen.
  if (M) {
    p.push_x_scale = -k;
    p.push_x_shift = v.priority <= 2 ? shift - d : 2 * c + shift + d;
  }
  // The spot is carried as a pixel distance from the viewport's centre, because the centre and
  // width may have changed above. Mirroring reverses the horizontal distance.
  float e = (v.spot_x - (x + w / 2)) * g.sx;
  if (M) e = -e;
  p.spot_x = X + Wd * 0.5f * (shift + 1) + e;
  p.spot_y = (v.spot_y - (y + h / 2)) * g.sy + (Y + Hd / 2);
  constexpr float kFar = 1048576.0f;
  // Written as a negated test so that NaN, which fails every comparison, is refused too. It must
  // come before the conversions to int below, which are undefined for values out of range. The
  // empty placement has a zero-size scissor, which draw_viewports skips.
  if (!(std::fabs(X) <= kFar && std::fabs(Y) <= kFar && std::fabs(Wd) <= kFar && std::fabs(Hd) <= kFar))
    return Placement{};
  p.x = X;
  p.y = Y;
  p.w = Wd;
  p.h = Hd;
  p.k = k;
  p.q = q;
  p.g = shift;
  p.mirrored = M;
  // The scissor is held to the drawn band and the render height, since the viewport itself may
  // reach beyond them. Left and top are cut to whole pixels, right and bottom rounded to the
  // nearest.
  p.left = std::max(int(g.wide_offset), int(X));
  p.right = std::min(int(g.wide_offset + g.wide + 0.5f), int(X + Wd + 0.5f));
  p.top = std::max(0, int(Y));
  p.bottom = std::min(int(g.H), int(Y + Hd + 0.5f));
  return p;
}

// Vulkan requires the size to be within the device's largest viewport and both edges of each axis
// to be within the bounds range, so the far edges are tested as well as the origin.
bool VkRenderer::viewport_fits(const Placement& p, const float max_size[2], const float bounds[2]) {
  return p.w <= max_size[0] && p.h <= max_size[1] && p.x >= bounds[0] && p.x + p.w <= bounds[1] && p.y >= bounds[0] &&
         p.y + p.h <= bounds[1];
}

// Rewrites both vertex lists into one buffer, opaque first and see-through from n_opaque on. Each
// viewport's vertices stay within its own range, so the first and count values in the scene still
// hold; what moves inside a range is recorded in a.first, a.k0 and a.k1.
void VkRenderer::assemble_vertices(const Scene& s, SceneVertex* out, bool trans_layers, Assembly& a) {
  const size_t nv = s.viewports.size(), ni = s.instances.size();
  const size_t n_opaque = s.opaque.size(), n_see = s.see_through.size();
  a.first.resize(ni);
  a.k0.assign(nv, 0);
  a.k1.assign(nv, 0);
  a.instances.resize(nv);
  for (auto& l : a.instances) l.clear();
  for (size_t i = 0; i < ni; ++i) {
    const SceneInstance& in = s.instances[i];
    // The unmoved position, kept for an instance that does not become a run below.
    a.first[i] = in.opaque_first;
    if (in.viewport < nv && in.opaque_count != 0) a.instances[in.viewport].push_back(uint32_t(i));
  }
  for (size_t m = 0; m < nv; ++m) {
    const SceneViewport& v = s.viewports[m];
    // Opaque: runs of instances and the vertices between them, written in reverse.
    const uint64_t first = v.opaque_first;
    if (first < n_opaque) {
      const uint64_t end = std::min<uint64_t>(first + v.opaque_count, n_opaque);
      a.runs.clear();
      uint64_t cursor = first;
      for (uint32_t i : a.instances[m]) {
        const SceneInstance& in = s.instances[i];
        const uint64_t f = in.opaque_first, e = f + in.opaque_count;
        // Instances are expected in rising order. One that overlaps an earlier run or passes the
        // end gets no run of its own, but its vertices are still copied as part of a neighbouring
        // run, so the runs cover the range exactly once.
        if (f < cursor || e > end) continue;
        if (f > cursor) a.runs.push_back({uint32_t(cursor), uint32_t(f - cursor), -1});
        a.runs.push_back({uint32_t(f), uint32_t(in.opaque_count), int64_t(i)});
        cursor = e;
      }
      if (cursor < end) a.runs.push_back({uint32_t(cursor), uint32_t(end - cursor), -1});
      // The last run is written first, while the vertices inside a run keep their order. With A at
      // 0 to 5, B at 6 to 8 and loose vertices at 9 to 11, the output is loose at 0, B at 3 and A
      // at 6, and a.first becomes 6 for A and 3 for B.
      uint64_t at = first;
      for (size_t r = a.runs.size(); r-- > 0;) {
        const Assembly::Run& run = a.runs[r];
        std::memcpy(out + at, s.opaque.data() + run.first, size_t(run.count) * sizeof(SceneVertex));
        if (run.instance >= 0) a.first[size_t(run.instance)] = uint32_t(at);
        at += run.count;
      }
    }
    // See-through: three classes, each from its last triangle to its first.
    if (v.see_count <= 2 || v.see_first >= n_see) continue;
    const uint64_t sf = v.see_first;
    const uint64_t count = std::min<uint64_t>(v.see_count, n_see - sf);
    const uint64_t triangles = count / 3;
    SceneVertex* dst = out + n_opaque + sf;
    int32_t counts[3] = {0, 0, 0};
    // One backward walk per class groups the classes and reverses the triangles within each.
    // Triangles of classes 1, 0, 2, 1 come out as the second, fourth, first and third, with counts
    // of 3, 6 and 3 vertices.
    for (int cls = 0; cls < 3; ++cls) {
      for (uint64_t t = triangles; t-- > 0;) {
        const SceneVertex* tri = s.see_through.data() + sf + 3 * t;
        const uint32_t mode = tri[0].mode;
        // The first vertex's mode decides for the whole triangle. The first-class bit wins when
        // both are set, and without trans_layers the last class is folded into the middle one.
        const int c = (mode & scene_mode::kFirstSeeClass) ? 0
                      : (trans_layers && (mode & scene_mode::kLastSeeClass)) ? 2
                                                                              : 1;
        if (c != cls) continue;
        std::memcpy(dst, tri, 3 * sizeof(SceneVertex));
        dst += 3;
        counts[cls] += 3;
      }
    }
    // A count that is not a whole number of triangles keeps its last vertices in place.
    for (uint64_t k = triangles * 3; k < count; ++k) *dst++ = s.see_through[sf + k];
    // Kept as running ends, not sizes: class 0 ends at k0, the middle class at k1, and the last
    // takes the rest. draw_viewports cuts its sub-passes at these two points.
    a.k0[m] = counts[0];
    a.k1[m] = counts[0] + counts[1];
  }
}

void VkRenderer::set_layers(const uint32_t* back, const uint32_t* front, int width, const uint8_t* line_record,
                            const uint32_t* extra) {
  // A width of zero or less leaves the earlier pictures in force.
  if (width <= 0) return;
  const size_t n = size_t(width) * kLayerLines;
  if (back)
    back_pixels_.assign(back, back + n);
  else
    back_pixels_.assign(n, 0);
  if (front)
    front_pixels_.assign(front, front + n);
  else
    front_pixels_.assign(n, 0);
  if (extra)
    extra_pixels_.assign(extra, extra + n);
  else
    extra_pixels_.clear();
  // An empty record stands for "none given"; prepare_spread turns it back into a null pointer. The
  // extra picture works alike, its size being checked there before use.
  if (line_record)
    line_record_.assign(line_record, line_record + kLayerLines);
  else
    line_record_.clear();
  layer_width_wanted_ = width;
  layers_fresh_ = true;
}

double VkRenderer::render_frame(Real3D* real3d, const Scene* scene, const ui::DrawList* draw_list) {
  if (!real3d) return render(scene, nullptr, nullptr, false, draw_list);
  bool changed = false;
  for (uint8_t b : real3d->dirty)
    if (b) {
      changed = true;
      break;
    }
  // The map is cleared before the call, so from here on the changed flag alone tells render that
  // the sheets differ.
  std::fill(real3d->dirty.begin(), real3d->dirty.end(), uint8_t(0));
  const size_t sheet = size_t(Real3D::kSheetWidth) * Real3D::kSheetHeight;
  // A sheet shorter than the full size is passed as null, so nothing reads past its end.
  const uint16_t* s0 = real3d->sheets[0].size() >= sheet ? real3d->sheets[0].data() : nullptr;
  const uint16_t* s1 = real3d->sheets[1].size() >= sheet ? real3d->sheets[1].data() : nullptr;
  return render(scene, s0, s1, changed, draw_list);
}

bool VkRenderer::make_layer_images(int width) {
  // An earlier submit may still be using the images and the descriptor set, and neither may be
  // destroyed or rewritten while in use.
  vkDeviceWaitIdle(dev_);
  destroy_image(back_layer_);
  destroy_image(front_layer_);
  // Stays zero if either image fails, which also keeps the spread off, as that needs more than
  // 496.
  layer_width_made_ = 0;
  const VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  if (!make_image(back_layer_, width, kLayerLines, 1, VK_FORMAT_R8G8B8A8_UNORM, usage, VK_IMAGE_ASPECT_COLOR_BIT,
                  VK_SAMPLE_COUNT_1_BIT) ||
      !make_image(front_layer_, width, kLayerLines, 1, VK_FORMAT_R8G8B8A8_UNORM, usage, VK_IMAGE_ASPECT_COLOR_BIT,
                  VK_SAMPLE_COUNT_1_BIT)) {
    destroy_image(back_layer_);
    destroy_image(front_layer_);
    std::fprintf(stderr, "vulkan: no layer images of width %d\n", width);
    return false;
  }
  layer_width_made_ = width;
  // The contents of new images are undefined until something is uploaded.
  layers_defined_ = false;
  VkDescriptorImageInfo sheet{nearest_, sheets_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  // The back picture is element 0 and the front element 1, the same numbering as the which
  // argument of draw_layer.
  VkDescriptorImageInfo layers[2] = {{nearest_, back_layer_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                                     {nearest_, front_layer_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
  VkWriteDescriptorSet w[2] = {};
  for (int i = 0; i < 2; ++i) {
    w[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w[i].dstSet = scene_set_;
    w[i].dstBinding = uint32_t(i);
    w[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  }
  w[0].descriptorCount = 1;
  w[0].pImageInfo = &sheet;
  w[1].descriptorCount = 2;
  w[1].pImageInfo = layers;
  vkUpdateDescriptorSets(dev_, 2, w, 0, nullptr);
  // New images: the sheets go up again with them.
  sheets_uploaded_ = false;
  return true;
}

// Decides whether this picture spreads its HUD, and edits the front layer's pixels to match. The
// decision is made for each picture, the edit once for each set of layers.
void VkRenderer::prepare_spread(const Scene& scene) {
  const int lw = layer_width_made_;
  // Pieces can move outwards only if the layer has columns beyond the arcade's 496.
  spread_on_ = settings_.widescreen && settings_.spread && lw > 496;
  bool corner = false;
  bool spread = false;
  float select = 0;
  if (spread_on_ && spread::corner_viewport_shown(scene)) {
    spread = true;
    corner = true;
  } else if (spread_on_ && spread::tall_viewports_shown(scene)) {
    // The argument is the room on one side, 83 pixels for a layer 662 wide. A factor of zero means
    // no spread.
    select = spread::select_factor(float(lw - 496) * 0.5f);
    spread = select > 0;
  }
  spread_select_ = select;
  spread_now_ = spread;
  // The pixels are changed in place, so a second pass over the same layers would move the pieces
  // twice. spread_active_ likewise keeps the value that belongs to the pixels last edited.
  if (!layers_fresh_) return;
  spread_active_ = spread;
  static const bool print = plat::env_set("M3_PRINT_SPREAD");
  if (print)
    std::fprintf(stderr, "spread %d, select %.2f, layer_w %d, moving %zu\n", int(spread), double(select), lw,
                 line_record_.size());
  const size_t n = size_t(lw) * kLayerLines;
  if (front_pixels_.size() < n) return;
  // Three exclusive cases: pieces moved by the tall-view factor, pieces moved with the line
  // record, or, in widescreen without a spread, edge filling. In the last case its result decides
  // whether draw_layer shows the full layer width.
  uint32_t* front = front_pixels_.data();
  if (select > 0)
    spread::move_selected_pieces(front, lw, scene, select, pieces_);
  else if (spread)
    spread::move_layer_pieces(front, lw, line_record_.empty() ? nullptr : line_record_.data());
  else if (settings_.widescreen)
    spread_active_ = spread::fill_layer_edges(front, lw);
  // Laid over the front picture after the moves, so those do not disturb it. A zero word lets the
  // front pixel show; any other replaces it outright.
  if (extra_pixels_.size() >= n) {
    if (corner) spread::move_extra_layer(extra_pixels_.data(), lw);
    for (size_t i = 0; i < n; ++i)
      if (extra_pixels_[i]) front[i] = extra_pixels_[i];
  }
}

// Draws one layer as a four-vertex quad without a vertex buffer, its corners and texture range
// coming from the push constants. It uses geometry_ and the layer images, so both must be set up
// first.
void VkRenderer::draw_layer(VkCommandBuffer cb, int which, const Scene& scene, const ui::DrawList* dl,
                            VkPipeline pipe) {
  if (!pipe) return;  // pipelines could not be remade: nothing to draw with
  const Geometry& g = geometry_;
  const float lw = float(layer_width_made_);
  struct {
    float rect[4];
    float tex[4];
    uint32_t picture;
    float dim;
  } push{};
  // The size is also written out in the push call below, so a changed block must change both.
  static_assert(sizeof(push) == 40, "layer push block");
  const float cx = g.px + g.pw * 0.5f;
  const float half = g.sx * lw * 0.5f;
  float x0 = cx - half, x1 = cx + half;
  float u0 = 0, u1 = 1;
  if (which == 0) {
    // Swapping the texture ends flips the back picture while its rectangle stays put.
    if (scene.mirrored) std::swap(u0, u1);
  } else if (layer_width_made_ > 496 && !spread_active_) {
    // Wide front layer without spread pieces: just its middle 496 columns are shown, on the 4:3
    // picture. For 662 columns, u runs from 83 / 662 = 0.125 to 0.875.
    u0 = (lw - 496) * 0.5f / lw;
    u1 = 1 - u0;
    x0 = g.px;
    x1 = g.px + g.pw;
  }
  push.rect[0] = x0 / g.W * 2 - 1;
  push.rect[1] = g.py / g.H * 2 - 1;
  push.rect[2] = x1 / g.W * 2 - 1;
  push.rect[3] = (g.py + g.ph) / g.H * 2 - 1;
  // With a reduced picture scale the back picture is stretched over the whole render size, leaving
  // no bare border.
  if (which == 0 && g.scaled) {
    push.rect[0] = push.rect[1] = -1;
    push.rect[2] = push.rect[3] = 1;
  }
  push.tex[0] = u0;
  push.tex[1] = 0;
  push.tex[2] = u1;
  push.tex[3] = 1;
  push.picture = uint32_t(which);
  push.dim = dl ? std::clamp(dl->dim, 0.0f, 1.0f) : 0.0f;
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layer_layout_, 0, 1, &scene_set_, 0, nullptr);
  vkCmdPushConstants(cb, layer_layout_, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 40, &push);
  vkCmdDraw(cb, 4, 1, 0, 0);
}

// Places all viewports first, then draws them in groups of equal priority. It relies on assembly_
// having been filled from this same scene and must be called inside a begun rendering, because it
// clears depth with an attachment clear.
void VkRenderer::draw_viewports(VkCommandBuffer cb, const Scene& scene, const ui::DrawList* dl, bool bloom) {
  static const float near_value = float(plat::env_double("M3_NEAR", 0.001));
  static const bool no_fog = plat::env_set("M3_NO_FOG");
  static const int64_t lighting_env = plat::env_int("M3_LIGHTING", -1);
  static const float bloom_self = float(plat::env_double("M3_BLOOM_SELF", 0.75));
  static const float bloom_lit = float(plat::env_double("M3_BLOOM_LIT", 0.05));
  static const bool trans_layers = trans_layers_on();
  static const bool layer0_all = plat::env_set("M3_LAYER0_ALL");
  const Geometry& g = geometry_;
  const bool widescreen = settings_.widescreen != 0;
  const float lighting = float(lighting_env >= 0 ? lighting_env : settings_.lighting);
  const float dim = dl ? std::clamp(dl->dim, 0.0f, 1.0f) : 0.0f;
  // Pipelines of this picture: opaque, see-through, see-through depth, depth only, layer-0 depth.
  const VkPipeline opaque = pipes_[bloom ? 4 : 0], see = pipes_[bloom ? 5 : 1], see_depth = pipes_[bloom ? 6 : 2];
  const VkPipeline depth_only = pipes_[bloom ? 10 : 9], layer0_depth = pipes_[bloom ? 12 : 11];
  const uint32_t n_opaque = uint32_t(scene.opaque.size());
  const uint64_t total = uint64_t(n_opaque) + scene.see_through.size();
  const SceneVertex* verts = scene.opaque.data();
  const size_t nv = scene.viewports.size();

  struct Prepared {
    Placement p;
    float push[32];
  };
  std::vector<Prepared> prepared(nv);
  for (size_t m = 0; m < nv; ++m) {
    const SceneViewport& v = scene.viewports[m];
    const float o = m < hud_offsets_.size() ? hud_offsets_[m] : 0.0f;
    float c = 0;
    // These viewports mirror about the middle of their own geometry, so its extent is measured
    // first, using an unmirrored placement for the x scale.
    if (scene.mirrored && v.priority > 2 && v.has_course_root) {
      // Middle of the viewport's geometry in clip space, with the x scale it will be drawn with.
      const Placement unmirrored = place_viewport(g, widescreen, v, o, false, 0);
      float lo = 1e30f, hi = -1e30f;
      auto walk = [&](const std::vector<SceneVertex>& list, uint64_t first, uint64_t count) {
        const uint64_t end = std::min<uint64_t>(first + count, list.size());
        for (uint64_t i = first; i < end; ++i)
          if (list[i].z < -1e-6f) {
            // Perspective projection to clip space. Vertices at or behind the eye were left out
            // above, as they would divide by zero or flip sign. If none remain, lo stays above hi
            // and the centre is 0.
            const float x = -list[i].x * unmirrored.k * 0.5f / list[i].z;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
          }
      };
      walk(scene.opaque, v.opaque_first, v.opaque_count);
      walk(scene.see_through, v.see_first, v.see_count);
      if (lo <= hi) c = (lo + hi) * 0.5f;
    }
    Prepared& pr = prepared[m];
    pr.p = place_viewport(g, widescreen, v, o, scene.mirrored != 0, c);
    float* p = pr.push;
    p[0] = pr.p.push_x_scale;
    p[1] = pr.p.push_y_scale;
    p[2] = near_value;
    p[3] = pr.p.push_x_shift;
    p[4] = v.fog_r;
    p[5] = v.fog_g;
    p[6] = v.fog_b;
    p[7] = v.fog_a;
    p[8] = no_fog ? 0.0f : v.fog_d;
    p[9] = no_fog ? 0.0f : v.fog_s;
    p[10] = v.ambient;
    p[11] = lighting;
    p[12] = v.sun_x;
    p[13] = v.sun_y;
    p[14] = v.sun_z;
    p[15] = v.sun;
    p[16] = dim;
    p[17] = samples_ > 1 ? 1.0f : 0.0f;
    p[18] = v.spot_range_scale;
    p[19] = v.spot_range_start;
    p[20] = pr.p.spot_x;
    p[21] = pr.p.spot_y;
    const float rx = g.sx * v.spot_size_x, ry = g.sy * v.spot_size_y;
    // Inverse radius in render pixels; a radius of one pixel or less gives 1, which avoids
    // dividing by zero.
    p[22] = rx > 1 ? 1 / rx : 1.0f;
    p[23] = ry > 1 ? 1 / ry : 1.0f;
    p[24] = v.spot_on_a;
    p[25] = v.spot_on_b;
    p[26] = v.spot_on_c;
    p[27] = v.spot_on_a + v.spot_on_b + v.spot_on_c > 0 ? 1.0f : 0.0f;
    // First and count are both clamped so that the range ends at 256 at the latest: first 250 with
    // count 20 leaves 6 lights.
    const uint32_t first_light = std::min<uint32_t>(v.light_first, 256);
    p[28] = float(first_light);
    p[29] = float(std::min<uint32_t>(v.light_count, 256 - first_light));
    const bool narrow = v.x > 1 || v.x + v.width < 495;
    p[30] = narrow ? 100.0f : bloom_self;
    p[31] = narrow ? 100.0f : bloom_lit;
  }

  const VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
  size_t group_start = 0;
  bool have_priority = false;
  int32_t last_priority = 0;
  while (group_start < nv) {
    size_t group_end = group_start + 1;
    const int32_t priority = scene.viewports[group_start].priority;
    while (group_end < nv && scene.viewports[group_end].priority == priority) ++group_end;
    if (!have_priority || priority != last_priority) {
      // Clearing depth between groups means a later group is not hidden by the depth of an earlier
      // one.
      VkClearAttachment clear{};
      clear.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
      clear.clearValue.depthStencil = {0.0f, 0};
      VkClearRect rect{{{0, 0}, {uint32_t(g.W), uint32_t(g.H)}}, 0, 1};
      vkCmdClearAttachments(cb, 1, &clear, 1, &rect);
    }
    have_priority = true;
    last_priority = priority;
    // The sub-pass is the outer loop, so every viewport of the group finishes its opaque part
    // before any see-through part begins. With k0 = 3, k1 = 9 and 12 see-through vertices,
    // sub-pass 1 draws the first 3, 2 and 3 the next 6, and 4 and 5 the last 3, depth before
    // colour.
    for (int sub = 0; sub < 6; ++sub) {
      for (size_t m = group_start; m < group_end; ++m) {
        const SceneViewport& v = scene.viewports[m];
        const int32_t k0 = assembly_.k0[m], k1 = assembly_.k1[m];
        const int64_t see_count = v.see_count;
        uint64_t first = 0;
        int64_t count = 0;
        VkPipeline pipe = VK_NULL_HANDLE;
        switch (sub) {
          case 0:
            first = v.opaque_first;
            count = v.opaque_count;
            pipe = opaque;
            break;
          case 1:
            first = uint64_t(n_opaque) + v.see_first;
            count = k0;
            pipe = see_depth;
            break;
          case 2:
            if (!trans_layers || layer0_all) continue;
            first = uint64_t(n_opaque) + v.see_first + uint64_t(k0);
            count = k1 - k0;
            pipe = layer0_depth;
            break;
          case 3:
            first = uint64_t(n_opaque) + v.see_first + uint64_t(k0);
            count = k1 - k0;
            pipe = see;
            break;
          case 4:
          case 5:
            first = uint64_t(n_opaque) + v.see_first + uint64_t(k1);
            count = see_count - k1;
            pipe = sub == 4 ? depth_only : see;
            break;
        }
        if (count <= 0 || first >= total || !pipe) continue;
        // Keeps a damaged count from drawing past the assembled vertices.
        count = std::min<int64_t>(count, int64_t(total - first));
        const Prepared& pr = prepared[m];
        if (pr.p.scissor_empty() || pr.p.w <= 0 || pr.p.h <= 0) continue;
        if (!viewport_fits(pr.p, viewport_max_, viewport_bounds_)) continue;
        VkViewport vp{pr.p.x, pr.p.y, pr.p.w, pr.p.h, 0.0f, 1.0f};
        VkRect2D sc{{pr.p.left, pr.p.top}, {uint32_t(pr.p.right - pr.p.left), uint32_t(pr.p.bottom - pr.p.top)}};
        vkCmdSetViewport(cb, 0, 1, &vp);
        vkCmdSetScissor(cb, 0, 1, &sc);
        vkCmdPushConstants(cb, scene_layout_, stages, 0, 128, pr.push);
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, scene_layout_, 0, 1, &scene_set_, 0, nullptr);
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        vkCmdDraw(cb, uint32_t(count), 1, uint32_t(first), 0);

        // Widescreen copies of full-width backdrop cards.
        if (sub != 0 || !(pr.p.w >= g.wide - 0.5f) || !(g.wide > g.pw + 1) || pr.p.g != 0 || g.scaled) continue;
        bool copied = false;
        for (uint32_t i : assembly_.instances[m]) {
          const SceneInstance& in = scene.instances[i];
          // A card needs at least two triangles, so six vertices, and must lie wholly inside the
          // opaque list because its vertices are read next.
          if (in.opaque_count <= 5 || uint64_t(in.opaque_first) + in.opaque_count > n_opaque) continue;
          const SceneVertex* cv = verts + in.opaque_first;
          const float z = cv[0].z;
          if (!(z < -0.01f)) continue;
          const float tol = std::fabs(z) * 1e-4f;
          bool flat = true;
          float lo_x = 1e30f, hi_x = -1e30f, lo_y = 1e30f, hi_y = -1e30f;
          for (uint32_t k = 0; k < in.opaque_count && flat; ++k) {
            flat = std::fabs(cv[k].z - z) <= tol;
            lo_x = std::min(lo_x, cv[k].x);
            hi_x = std::max(hi_x, cv[k].x);
            lo_y = std::min(lo_y, cv[k].y);
            hi_y = std::max(hi_y, cv[k].y);
          }
          if (!flat) continue;
          // Factor from view x to clip x at the card's depth. Below, n is the half width of the
          // 4:3 picture in clip space, 0.75 for 1440 of 1920 pixels; the card must span that width
          // and nearly the full height to count as a backdrop.
          const float f = -(pr.p.k * 0.5f) / z;
          const float n = g.pw / g.wide;
          if (lo_x * f > 0.002f - n || n - 0.002f > hi_x * f) continue;
          const float vq = -(std::fabs(pr.p.q) * 0.5f) / z;
          if (lo_y * vq > -0.99f || hi_y * vq < 0.99f) continue;
          const float D = (hi_x - lo_x) * f;
          if (!(hi_x * f < 1 || lo_x * f > -1) || !(n + 1 > D - D / 2)) continue;
          // Copies go out on both sides in steps of the card's width D, at most 15 per side. For a
          // card just filling the 4:3 picture, n = 0.75 and D = 1.5: r = 1 passes as 1.75 > 0.75,
          // r = 2 stops as 1.75 < 2.25, so one copy lands on each side.
          for (int r = 1; n + 1 > float(r) * D - D / 2 && r < 16; ++r) {
            for (float sign : {-1.0f, 1.0f}) {
              const float shift = sign * float(r) * D;
              // Byte 12 is the fourth float, the x shift; the rest of the block pushed above stays
              // in force.
              vkCmdPushConstants(cb, scene_layout_, stages, 12, 4, &shift);
              // The card was measured in the scene's own list but is drawn from its place in the
              // reversed buffer.
              vkCmdDraw(cb, in.opaque_count, 1, assembly_.first[i], 0);
              copied = true;
            }
          }
        }
        if (copied) {
          const float zero = 0.0f;
          vkCmdPushConstants(cb, scene_layout_, stages, 12, 4, &zero);
        }
      }
    }
    group_start = group_end;
  }
}

}  // namespace m3

// Recording one picture: uploads, the backdrop pass, the scene pass and the UI draw list.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "plat/env.h"
#include "real3d/scene.h"
#include "tiles/tile_layers.h"
#include "render/vk_renderer.h"

namespace m3 {

// Records and submits one picture. set_picture() stores atlas pixels for a later upload; render()
// waits for the previous submission, gathers changed sheets, layer pictures and the atlas in one
// staging buffer, fills the vertex buffers, then records the uploads, an optional blurred
// backdrop, the scene with optional bloom, and the UI. Flags such as sheets_uploaded_,
// layers_defined_ and atlas_pending_ last from picture to picture and decide what is uploaded and
// which layout an image is in. The colour image ends in the transfer source layout that present()
// and read_back() need. Times come from a steady clock, so just their differences mean something.
double VkRenderer::now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Copies the pixels, so the caller's array is needed only during the call. Null or empty input
// keeps the atlas as it is.
void VkRenderer::set_picture(const uint32_t* pixels, int width, int rows) {
  if (!pixels || width <= 0 || rows <= 0) return;
  width = std::min(width, 2048);
  rows = std::min(rows, 4096);
  atlas_pixels_.assign(pixels, pixels + size_t(width) * size_t(rows));
  atlas_width_ = width;
  atlas_height_ = rows;
  // The upload happens in the next render(); of several calls before it, the last one counts.
  atlas_pending_ = true;
}

// Returns the milliseconds spent preparing, recording and submitting, without the wait for the
// previous picture, or 0.0 when nothing was recorded. Null scene, sheets or draw list are allowed
// and leave out their part.
double VkRenderer::render(const Scene* scene, const uint16_t* sheet0, const uint16_t* sheet1, bool sheets_changed,
                          const ui::DrawList* dl) {
  if (!dev_) return 0.0;
  const double t_start = now_ms();
  // The staging and vertex buffers are overwritten below, so the GPU must have finished reading
  // them for the previous picture.
  wait_submit();

  // A changed texture filter needs new pipelines, and the old ones may not be destroyed while the
  // GPU could still be using them.
  if (texture_filter() != filter_in_use_) {
    vkDeviceWaitIdle(dev_);
    destroy_pipelines();
    std::string err;
    if (!make_scene_pipelines(err) || !make_ui_pipelines(err)) std::fprintf(stderr, "%s\n", err.c_str());
    ++pipelines_made_;
  }
  if (timing_) {
    sum_draw_wait_ += now_ms() - t_start;
    ++n_recorded_;
  }
  const double t_record = now_ms();
  if (!targets_ok_) return 0.0;

  const int W = settings_.width, H = settings_.height;
  // The layer images are made on demand, once a width is wanted and whenever that differs from the
  // width they have.
  if (scene && layer_width_wanted_ > 0 && layer_width_wanted_ != layer_width_made_) make_layer_images(layer_width_wanted_);
  // Scene, sheets and layer images make a full picture; anything else is a bare one (the
  // clear colour and the draw list).
  const bool full = scene && sheet0 && sheet1 && back_layer_.ok() && front_layer_.ok();
  // A bare picture uses an empty scene, so the code below can read sc without testing for null.
  const Scene& sc = full ? *scene : empty_scene();
  geometry_ = geometry_for(settings_);
  if (full) prepare_spread(sc);

  // Sheet layers to upload.
  bool up[4] = {false, false, false, false};
  // Layers 0 and 1 take the sheets passed in, 2 and 3 the scenery sheets. With scenery present, a
  // scenery change or the first upload sends all four, while sheets_changed alone sends the first
  // two.
  if (full) {
    const bool scenery = scenery_sheet0 && scenery_sheet1;
    if (scenery) {
      if (scenery_sheets_changed || !sheets_uploaded_) {
        up[0] = up[1] = up[2] = up[3] = true;
      } else if (sheets_changed) {
        up[0] = up[1] = true;
      }
    } else if (sheets_changed || !sheets_uploaded_) {
      up[0] = up[1] = true;
    }
  }
  // 2048 by 1024 texels of 16 bits: 4194304 bytes for each layer.
  const uint64_t kSheetBytes = 2048ull * 1024ull * 2ull;
  const bool any_sheet = up[0] || up[1] || up[2] || up[3];
  // Each layer has a fixed slot at its index times kSheetBytes, so using layers 2 and 3 reserves
  // all four slots, and otherwise two are enough.
  const uint64_t sheet_region = (up[2] || up[3]) ? 4 * kSheetBytes : any_sheet ? 2 * kSheetBytes : 0;
  // The pixel vectors must cover the full width of the layer images, or the copy would read past
  // their ends; a shorter one postpones the upload.
  const bool upload_layers = full && layers_fresh_ && back_pixels_.size() >= size_t(layer_width_made_) * kTileLines &&
                             front_pixels_.size() >= size_t(layer_width_made_) * kTileLines;
  const uint64_t layer_bytes = upload_layers ? uint64_t(layer_width_made_) * 1536 : 0;
  const uint64_t atlas_bytes = atlas_pending_ ? uint64_t(atlas_width_) * uint64_t(atlas_height_) * 4 : 0;
  // The staging buffer holds sheets, back layer, front layer, then atlas. With two sheets and a
  // layer width of 512, the layers start at 8388608, take 786432 bytes each, and the atlas starts
  // at 9961472.
  const uint64_t layer_at = sheet_region, atlas_at = sheet_region + 2 * layer_bytes;
  const uint64_t staged = atlas_at + atlas_bytes;
  bool staging_ok = true;
  if (staged > 0) {
    // When this fails the uploads are skipped but the picture is still drawn. atlas_pending_,
    // layers_fresh_ and scenery_sheets_changed stay set, so those uploads are tried again.
    staging_ok = grow_buffer(staging_, staged + 16, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    if (!staging_ok) std::fprintf(stderr, "vulkan: no staging buffer of %llu bytes\n", (unsigned long long)staged);
  }
  last_staged_bytes_ = staging_ok ? staged : 0;
  if (staging_ok && staged > 0) {
    uint8_t* base = static_cast<uint8_t*>(staging_.map);
    const uint16_t* src[4] = {sheet0, sheet1, scenery_sheet0, scenery_sheet1};
    for (int l = 0; l < 4; ++l)
      if (up[l]) std::memcpy(base + uint64_t(l) * kSheetBytes, src[l], kSheetBytes);
    // Taken back only after the scenery sheets have been copied, so a change is not lost when
    // there is no staging buffer.
    if (up[2]) scenery_sheets_changed = 0;
    if (layer_bytes) {
      std::memcpy(base + layer_at, back_pixels_.data(), layer_bytes);
      std::memcpy(base + layer_at + layer_bytes, front_pixels_.data(), layer_bytes);
    }
    if (atlas_bytes) std::memcpy(base + atlas_at, atlas_pixels_.data(), atlas_bytes);
  }

  // Vertex assembly and point lights.
  const size_t n_vertices = sc.opaque.size() + sc.see_through.size();
  // Governs the viewports alone; the two layers of a full picture are drawn even when this is
  // false.
  bool draw_scene = full && !sc.viewports.empty();
  if (full) {
    // Room for at least three vertices, so that a scene without any still has a buffer of non-zero
    // size to bind.
    if (!grow_buffer(scene_vertices_, std::max<size_t>(3, n_vertices) * sizeof(SceneVertex),
                     VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) {
      std::fprintf(stderr, "vulkan: no buffer for the scene vertices\n");
      draw_scene = false;
    } else {
      // Read once and kept, so changing the variable later in the run has no effect.
      static const bool trans_layers = plat::env_int("M3_TRANS_LAYERS", 1) != 0;
      assemble_vertices(sc, static_cast<SceneVertex*>(scene_vertices_.map), trans_layers, assembly_);
    }
    // At most 8192 bytes, which is 2048 floats, are copied; lights beyond that are left out.
    const size_t light_bytes = std::min<size_t>(sc.point_lights.size() * sizeof(float), 8192);
    if (light_bytes && uniform_.ok()) std::memcpy(uniform_.map, sc.point_lights.data(), light_bytes);
    // HUD offsets.
    if (spread_select_ > 0) {
      spread::select_pieces(sc, spread_select_, pieces_, hud_offsets_, nullptr);
    } else if (spread_now_) {
      const Geometry& g = geometry_;
      // The shift is half the extra width, divided by the scale: wide 1920, pw 1440 and sx 3 give
      // 240 / 3 = 80.
      spread::shift_hud_viewports(sc, (g.wide - g.pw) * 0.5f / g.sx, hud_offsets_);
    } else {
      // One zero for each viewport clears the offsets of an earlier picture and keeps the list as
      // long as the viewports.
      hud_offsets_.assign(sc.viewports.size(), 0.0f);
    }
  }

  const size_t n_ui = dl ? dl->vertices.size() : 0;
  bool draw_ui = n_ui > 0;
  if (draw_ui) {
    if (grow_buffer(ui_vertices_, n_ui * sizeof(ui::DrawVertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) {
      std::memcpy(ui_vertices_.map, dl->vertices.data(), n_ui * sizeof(ui::DrawVertex));
    } else {
      // Without a buffer the UI is left out and the scene is still drawn.
      std::fprintf(stderr, "vulkan: no buffer for the UI vertices\n");
      draw_ui = false;
    }
  }

  VkCommandBuffer cb = begin_commands();
  if (timing_) {
    // Queries must be reset before they are written again, and that is not allowed inside a
    // rendering pass. Queries 2 and 3 belong to present().
    vkCmdResetQueryPool(cb, query_pool_, 0, 2);
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, query_pool_, 0);
  }
  const VkImageAspectFlags colour_aspect = VK_IMAGE_ASPECT_COLOR_BIT;

  // Sheets.
  if (any_sheet && staging_ok) {
    // Once sheets have been uploaded their real layout is named, because "undefined" would let the
    // driver discard the layers that are not copied this time. All four layers change layout
    // together, even if two are copied.
    image_barrier(cb, sheets_.img,
                  sheets_uploaded_ ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, colour_aspect, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, 4);
    VkBufferImageCopy regions[4]{};
    uint32_t n = 0;
    // Packs the chosen layers into the front of regions while each keeps its own slot in the
    // buffer: layers 0 and 1 give n = 2 with offsets 0 and 4194304.
    for (uint32_t l = 0; l < 4; ++l) {
      if (!up[l]) continue;
      VkBufferImageCopy& r = regions[n++];
      r.bufferOffset = l * kSheetBytes;
      r.imageSubresource = {colour_aspect, 0, l, 1};
      r.imageExtent = {2048, 1024, 1};
    }
    vkCmdCopyBufferToImage(cb, staging_.buf, sheets_.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, n, regions);
    image_barrier(cb, sheets_.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  colour_aspect, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT, 4);
    sheets_uploaded_ = true;
    ++sheet_upload_pictures_;
    ++n_sheet_uploads_;
    sheet_layers_uploaded_ += n;
  } else if (!sheets_uploaded_) {
    // Nothing has been uploaded yet, but an image that shaders may sample must be in the layout
    // its descriptor promises. sheets_uploaded_ stays false, so the first real upload still sends
    // everything it has.
    image_barrier(cb, sheets_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  colour_aspect, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_SHADER_READ_BIT, 4);
  }

  // Fresh layer pictures.
  if (layer_bytes && staging_ok) {
    const Image* layers[2] = {&back_layer_, &front_layer_};
    for (int i = 0; i < 2; ++i) {
      // Each layer picture is replaced as a whole, so its old contents may be discarded whatever
      // its layout was.
      image_barrier(cb, layers[i]->img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    colour_aspect, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                    VK_ACCESS_TRANSFER_WRITE_BIT);
      VkBufferImageCopy r{};
      r.bufferOffset = layer_at + uint64_t(i) * layer_bytes;
      r.imageSubresource = {colour_aspect, 0, 0, 1};
      r.imageExtent = {uint32_t(layer_width_made_), uint32_t(kTileLines), 1};
      vkCmdCopyBufferToImage(cb, staging_.buf, layers[i]->img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
      image_barrier(cb, layers[i]->img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                    colour_aspect, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
    }
    // Cleared here rather than when copying to staging, once the upload has been recorded.
    layers_fresh_ = false;
  } else if (full && !layers_defined_) {
    // The first full picture without layer pixels still needs both images in a readable layout;
    // layers_defined_ keeps this from being repeated.
    for (const Image* im : {&back_layer_, &front_layer_})
      image_barrier(cb, im->img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, colour_aspect,
                    VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                    VK_ACCESS_SHADER_READ_BIT);
  }
  if (full) layers_defined_ = true;

  // Atlas.
  if (atlas_bytes && staging_ok) {
    // Naming the real layout after the first upload keeps texels that lie outside the new region
    // when a smaller atlas follows a larger one.
    image_barrier(cb, atlas_.img,
                  atlas_uploaded_ ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, colour_aspect, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    VkBufferImageCopy region{};
    region.bufferOffset = atlas_at;
    region.imageSubresource = {colour_aspect, 0, 0, 1};
    region.imageExtent = {uint32_t(atlas_width_), uint32_t(atlas_height_), 1};
    vkCmdCopyBufferToImage(cb, staging_.buf, atlas_.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    image_barrier(cb, atlas_.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  colour_aspect, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
    atlas_pending_ = false;
    atlas_uploaded_ = true;
  } else if (!atlas_uploaded_) {
    image_barrier(cb, atlas_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  colour_aspect, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_SHADER_READ_BIT);
  }

  // The UI may be laid out in units of its own; without a viewport size in the draw list, one unit
  // is one pixel of the picture.
  const float ui_w = dl && dl->viewport_width > 0 ? dl->viewport_width : float(W);
  const float ui_h = dl && dl->viewport_height > 0 ? dl->viewport_height : float(H);
  const float ui_push[4] = {ui_w, ui_h, dl ? dl->time : 0.0f, 0.0f};
  // Blurring relies on the order of the draw list: vertices 0 to 5 draw the reduced copy, 6 to 11
  // draw it back over the picture, and the rest is ordinary UI. With fewer than 12 vertices the
  // list is drawn plainly.
  const bool blurred = draw_ui && dl->blur > 0.0f && n_ui >= 12 && ui_copy_pipe_;
  VkDeviceSize zero = 0;

  // Backdrop: the reduced copy the UI draws back blurred.
  if (blurred) {
    image_barrier(cb, backdrop_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  colour_aspect, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    VkRenderingAttachmentInfo ca{};
    ca.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    ca.imageView = backdrop_.view;
    ca.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    ca.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo ri{};
    ri.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    ri.renderArea = {{0, 0}, {uint32_t(backdrop_w_), uint32_t(backdrop_h_)}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &ca;
    if (begin_rendering(cb, ri)) {
      VkViewport vp{0, 0, float(backdrop_w_), float(backdrop_h_), 0, 1};
      VkRect2D sr{{0, 0}, {uint32_t(backdrop_w_), uint32_t(backdrop_h_)}};
      vkCmdSetViewport(cb, 0, 1, &vp);
      vkCmdSetScissor(cb, 0, 1, &sr);
      vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_copy_pipe_);
      vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_layout_, 0, 1, &atlas_set_, 0, nullptr);
      // The copy is given the picture's size, where the main UI draw is given ui_w and ui_h.
      const float push[4] = {float(W), float(H), ui_push[2], 0.0f};
      vkCmdPushConstants(cb, ui_layout_, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, push);
      vkCmdBindVertexBuffers(cb, 0, 1, &ui_vertices_.buf, &zero);
      vkCmdDraw(cb, 6, 1, 0, 0);
      end_rendering(cb);
    }
    // Recorded even when the pass could not begin, so that the image reaches the layout in which
    // it is sampled later.
    image_barrier(cb, backdrop_.img, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, colour_aspect,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
  }

  // Targets.
  const bool msaa = samples_ > 1;
  // The environment value is read once and wins when it is 0 or more, so 0 switches bloom off
  // whatever the settings say.
  static const double strength_env = plat::env_double("M3_BLOOM_STRENGTH", -1.0);
  const float strength = strength_env >= 0 ? float(strength_env) : settings_.bloom_strength;
  // Decides the whole shape of the picture: the number of attachments, which pipelines are bound,
  // and whether the UI is drawn in the scene pass or in a second one.
  const bool bloom_on = full && settings_.bloom && strength > 0 && bloom_mask_.ok() && bloom_down_ &&
                        bloom_up_ && bloom_compose_;
  const VkPipelineStageFlags cout = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  const VkAccessFlags crw = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  // The old picture can be discarded because the pass clears it. The transfer source stage makes
  // the new writes wait for an earlier blit or read-back of this image.
  image_barrier(cb, colour_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, colour_aspect,
                VK_PIPELINE_STAGE_TRANSFER_BIT, 0, cout, crw);
  if (msaa)
    image_barrier(cb, msaa_colour_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  colour_aspect, cout, 0, cout, crw);
  if (bloom_on) {
    image_barrier(cb, bloom_mask_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  colour_aspect, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, cout, crw);
    if (msaa)
      image_barrier(cb, msaa_bloom_mask_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                    colour_aspect, cout, 0, cout, crw);
  }
  // Depth is not kept between pictures; the fragment test stages on both sides keep this picture's
  // clear behind the previous one's depth work.
  image_barrier(cb, depth_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                VK_IMAGE_ASPECT_DEPTH_BIT,
                VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0,
                VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);

  // Scene pass.
  const float m = plat::env_set("M3_CLEAR_MAGENTA") ? 1.0f : 0.0f;
  VkRenderingAttachmentInfo ca[2]{};
  // Attachment 0 is the colour, 1 the bloom mask. Both are filled in, but the second is used only
  // if colorAttachmentCount below is 2.
  for (int i = 0; i < 2; ++i) {
    ca[i].sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    ca[i].imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    ca[i].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    const Image& single = i == 0 ? colour_ : bloom_mask_;
    const Image& multi = i == 0 ? msaa_colour_ : msaa_bloom_mask_;
    if (msaa) {
      // Drawing goes to the multisampled image, and the end of the pass averages it into the
      // single-sample one. The samples themselves are not needed afterwards, so they are not
      // stored.
      ca[i].imageView = multi.view;
      ca[i].resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
      ca[i].resolveImageView = single.view;
      ca[i].resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      ca[i].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    } else {
      ca[i].imageView = single.view;
      ca[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    }
  }
  // With M3_CLEAR_MAGENTA set, m is 1 and areas that nothing covers show up in magenta instead of
  // black.
  ca[0].clearValue.color = {{m, 0.0f, m, 1.0f}};
  ca[1].clearValue.color = {{0.0f, 0.0f, 0.0f, 0.0f}};
  VkRenderingAttachmentInfo da{};
  da.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  da.imageView = depth_.view;
  da.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  da.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  da.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Depth starts at 0, not 1, so the pipelines must let larger values win; a less-than test would
  // reject everything.
  da.clearValue.depthStencil = {0.0f, 0};
  VkRenderingInfo ri{};
  ri.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  ri.renderArea = {{0, 0}, {uint32_t(W), uint32_t(H)}};
  ri.layerCount = 1;
  // The pipelines bound in this pass must be made for the same number of colour attachments, hence
  // the choices by bloom_on below.
  ri.colorAttachmentCount = bloom_on ? 2 : 1;
  ri.pColorAttachments = ca;
  ri.pDepthAttachment = &da;
  const VkViewport whole{0, 0, float(W), float(H), 0, 1};
  const VkRect2D whole_rect{{0, 0}, {uint32_t(W), uint32_t(H)}};
  bool in_pass = begin_rendering(cb, ri);
  if (in_pass) {
    vkCmdSetViewport(cb, 0, 1, &whole);
    vkCmdSetScissor(cb, 0, 1, &whole_rect);
    if (full) {
      vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, scene_layout_, 0, 1, &scene_set_, 0, nullptr);
      // Layer 0 is drawn before the viewports and so lies behind them; layer 1 follows after the
      // bloom and covers them.
      draw_layer(cb, 0, sc, dl, pipes_[bloom_on ? 7 : 3]);
      if (draw_scene) {
        vkCmdBindVertexBuffers(cb, 0, 1, &scene_vertices_.buf, &zero);
        draw_viewports(cb, sc, dl, bloom_on);
      }
    }
    if (bloom_on) {
      // Bloom samples the colour and the mask, which cannot happen while they are being rendered
      // to. Ending the pass also completes the multisample resolve.
      end_rendering(cb);
      in_pass = false;
      for (const Image* im : {&colour_, &bloom_mask_})
        image_barrier(cb, im->img, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      colour_aspect, cout, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
      bloom(cb);
      // The colour image goes back from being sampled to being drawn on, for the second pass.
      image_barrier(cb, colour_.img, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                    colour_aspect, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT, cout, crw);
      VkRenderingAttachmentInfo cc{};
      cc.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
      cc.imageView = colour_.view;
      cc.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      // Loads rather than clears, because the scene is already in the image.
      cc.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
      cc.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
      VkRenderingInfo ci{};
      ci.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
      ci.renderArea = whole_rect;
      ci.layerCount = 1;
      ci.colorAttachmentCount = 1;
      ci.pColorAttachments = &cc;
      in_pass = begin_rendering(cb, ci);
      if (in_pass) {
        vkCmdSetViewport(cb, 0, 1, &whole);
        vkCmdSetScissor(cb, 0, 1, &whole_rect);
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, bloom_compose_);
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, bloom_layout_, 0, 1, &bloom_sets_[1], 0,
                                nullptr);
        // The fields add up to the 16 bytes pushed below: two floats for the size of one texel,
        // the factor, and the mode. A strength of 2.5 gives a factor of 0.5.
        struct {
          float texel[2];
          float factor;
          uint32_t mode;
        } push{{1.0f / float(bloom_w_[0]), 1.0f / float(bloom_h_[0])}, strength / 5.0f, 3u};
        vkCmdPushConstants(cb, bloom_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, &push);
        vkCmdDraw(cb, 3, 1, 0, 0);
      }
    }
  }
  // Either the scene pass is still open or the bloom branch has begun its own; if beginning
  // failed, nothing more is drawn.
  if (in_pass) {
    // Set again because drawing the viewports may have left a smaller area behind.
    vkCmdSetViewport(cb, 0, 1, &whole);
    vkCmdSetScissor(cb, 0, 1, &whole_rect);
    // After bloom the open pass has a single colour attachment, one sample and no depth, so it
    // needs pipeline 8 instead of 3.
    if (full) draw_layer(cb, 1, sc, dl, pipes_[bloom_on ? 8 : 3]);
    // The UI comes after the bloom is composed, so it does not glow itself. It is left out if the
    // pipeline for the current kind of pass is missing.
    if (draw_ui && (bloom_on ? ui_single_pipe_ : ui_scene_pipe_)) {
      vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, bloom_on ? ui_single_pipe_ : ui_scene_pipe_);
      vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_layout_, 0, 1, &atlas_set_, 0, nullptr);
      vkCmdPushConstants(cb, ui_layout_, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16,
                         ui_push);
      vkCmdBindVertexBuffers(cb, 0, 1, &ui_vertices_.buf, &zero);
      if (blurred) {
        // Switches the texture to the backdrop for the second group of six vertices, then back to
        // the atlas for the rest.
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_layout_, 0, 1, &backdrop_set_, 0,
                                nullptr);
        vkCmdDraw(cb, 6, 1, 6, 0);
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_layout_, 0, 1, &atlas_set_, 0, nullptr);
        // A list of 30 vertices leaves 18 to draw from index 12; one of exactly 12 leaves none.
        if (n_ui > 12) vkCmdDraw(cb, uint32_t(n_ui - 12), 1, 12, 0);
      } else {
        vkCmdDraw(cb, uint32_t(n_ui), 1, 0, 0);
      }
    }
    end_rendering(cb);
  }
  // Recorded whether or not a pass ran, since present() and read_back() name this layout when they
  // read the image.
  image_barrier(cb, colour_.img, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                colour_aspect, cout, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_ACCESS_TRANSFER_READ_BIT);
  if (timing_) {
    // Written after all drawing; together with query 0 it gives the GPU time that read_gpu_times()
    // adds up.
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, query_pool_, 1);
    draw_times_pending_ = true;
  }
  if (submit_commands()) {
    submit_pending_ = true;
  } else {
    // The fence is never signalled by a failed submit: waiting for it would never end.
    draw_times_pending_ = false;
  }
  // Counts from t_record, so neither the wait for the previous picture nor a pipeline rebuild is
  // included.
  const double ms = now_ms() - t_record;
  if (timing_) sum_record_ += ms;
  return ms;
}

}  // namespace m3

// Recording one picture: uploads, the backdrop pass, the scene pass and the UI draw list.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "plat/env.h"
#include "video/scene.h"
#include "video/vk_renderer.h"

namespace m3 {

// Turns a UI draw list into a submitted frame. set_picture only stores atlas pixels in memory; the
// next render copies them through the staging buffer. render waits for the previous submit,
// rebuilds pipelines if the texture filter changed, fills the buffers, records an optional
// backdrop pass and the main pass, and submits with fence_. All frames share one command buffer,
// fence and set of buffers, so nothing may be written before that first wait. The colour image
// ends in the transfer-source layout, as make_targets left it.
double VkRenderer::now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Takes a copy, so the caller may free the pixels on return. Null or empty input is ignored and
// the earlier picture stays. If it is called several times before a render, the last picture wins.
void VkRenderer::set_picture(const uint32_t* pixels, int width, int rows) {
  if (!pixels || width <= 0 || rows <= 0) return;
  width = std::min(width, 2048);
  // Keeps the picture within the height of the atlas image: 1024 by 5000 is stored as its first
  // 4096 rows, 4,194,304 pixels.
  rows = std::min(rows, 4096);
  atlas_pixels_.assign(pixels, pixels + size_t(width) * size_t(rows));
  atlas_width_ = width;
  atlas_height_ = rows;
  atlas_pending_ = true;
}

// Returns the milliseconds the CPU spent preparing, recording and submitting, without the wait for
// the previous frame. The result is 0 when there is no device or no valid targets.
double VkRenderer::render(const Scene* scene, const uint16_t* sheet0, const uint16_t* sheet1, bool sheets_changed,
                          const ui::DrawList* dl) {
  (void)sheets_changed;
  if (!dev_) return 0.0;
  const double t_start = now_ms();
  // The previous frame may still be reading the command buffer, the staging buffer and the vertex
  // buffer, all of which are reused below.
  wait_submit();

  // The filter is a constant inside the pipelines, so a new value takes effect only through a
  // rebuild. The device must be idle before the old ones are destroyed, and the UI pipelines have
  // to be remade too because destroy_pipelines removes both kinds.
  if (texture_filter() != filter_in_use_) {
    vkDeviceWaitIdle(dev_);
    destroy_pipelines();
    std::string err;
    if (!make_scene_pipelines(err) || !make_ui_pipelines(err)) std::fprintf(stderr, "%s\n", err.c_str());
    ++pipelines_made_;
  }
  if (timing_) {
    // This sum covers the wait and any pipeline rebuild; recording time is counted separately from
    // t_record.
    sum_draw_wait_ += now_ms() - t_start;
    ++n_recorded_;
  }
  const double t_record = now_ms();
  if (!targets_ok_) return 0.0;

  const int W = settings_.width, H = settings_.height;
  // Scene, sheets and layer pictures make a full picture; anything else is a bare one (the
  // clear colour and the draw list).
  const bool full = scene && sheet0 && sheet1 && back_layer_.ok() && front_layer_.ok();
  (void)full;

  // Uploads through the staging buffer.
  const size_t n_ui = dl ? dl->vertices.size() : 0;
  // Zero means there is nothing to upload. Widening before the multiplication keeps the size in 64
  // bits; a full 2048 by 4096 atlas takes 33,554,432 bytes.
  const uint64_t atlas_bytes = atlas_pending_ ? uint64_t(atlas_width_) * uint64_t(atlas_height_) * 4 : 0;
  if (atlas_bytes) {
    if (!grow_buffer(staging_, atlas_bytes + 16, VK_BUFFER_USAGE_TRANSFER_SRC_BIT)) {
      std::fprintf(stderr, "vulkan: no staging buffer for the UI atlas\n");
    } else {
      std::memcpy(staging_.map, atlas_pixels_.data(), atlas_bytes);
    }
  }
  bool draw_ui = n_ui > 0;
  if (draw_ui) {
    if (grow_buffer(ui_vertices_, n_ui * sizeof(ui::DrawVertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) {
      std::memcpy(ui_vertices_.map, dl->vertices.data(), n_ui * sizeof(ui::DrawVertex));
    } else {
      std::fprintf(stderr, "vulkan: no buffer for the UI vertices\n");
      // Without a vertex buffer the frame goes on with just the clear colour, and blurred below
      // becomes false as well.
      draw_ui = false;
    }
  }

  vkResetFences(dev_, 1, &fence_);
  vkResetCommandBuffer(cmd_, 0);
  VkCommandBufferBeginInfo bi{};
  bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd_, &bi);
  VkCommandBuffer cb = cmd_;
  if (timing_) {
    // Queries must be reset before they are written, and outside a render pass. Query 0 marks the
    // start of the frame on the GPU and query 1 its end.
    vkCmdResetQueryPool(cb, query_pool_, 0, 2);
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, query_pool_, 0);
  }

  // Atlas.
  if (atlas_bytes && staging_.ok()) {
    // The first upload has no contents to keep, so the old layout is undefined. Later ones name
    // the real layout, which preserves the atlas areas that a smaller picture does not cover. The
    // source stage holds the copy back until earlier fragment shaders have finished reading.
    image_barrier(cb, atlas_.img,
                  atlas_uploaded_ ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT,
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_ACCESS_TRANSFER_WRITE_BIT);
    // Row length and image height stay 0, which tells Vulkan that the rows are tightly packed, as
    // they are in atlas_pixels_.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {uint32_t(atlas_width_), uint32_t(atlas_height_), 1};
    vkCmdCopyBufferToImage(cb, staging_.buf, atlas_.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    image_barrier(cb, atlas_.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
    atlas_pending_ = false;
    atlas_uploaded_ = true;
  } else if (!atlas_uploaded_) {
    // The UI set is bound even if no picture was ever given, and its descriptor demands this
    // layout. The contents are undefined until the first upload, so the transition can simply
    // repeat each frame.
    image_barrier(cb, atlas_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
  }
  if (!sheets_uploaded_)
    image_barrier(cb, sheets_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT, 4);

  const float ui_w = dl && dl->viewport_width > 0 ? dl->viewport_width : float(W);
  const float ui_h = dl && dl->viewport_height > 0 ? dl->viewport_height : float(H);
  const float ui_push[4] = {ui_w, ui_h, dl ? dl->time : 0.0f, 0.0f};
  // Blur needs two whole quads: vertices 0-5 to draw the backdrop and 6-11 to draw it back. A list
  // of 6 vertices with blur set is drawn directly instead. draw_ui being true also guarantees that
  // dl is not null.
  const bool blurred = draw_ui && dl->blur > 0.0f && n_ui >= 12;
  VkDeviceSize zero = 0;

  // Backdrop: the reduced copy the UI draws back blurred.
  if (blurred) {
    image_barrier(cb, backdrop_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    VkRenderingAttachmentInfo ca{};
    ca.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    ca.imageView = backdrop_.view;
    ca.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Old contents are not loaded, so the quad in vertices 0-5 has to cover the whole backdrop.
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
      VkRect2D sc{{0, 0}, {uint32_t(backdrop_w_), uint32_t(backdrop_h_)}};
      vkCmdSetViewport(cb, 0, 1, &vp);
      vkCmdSetScissor(cb, 0, 1, &sc);
      vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_copy_pipe_);
      vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_layout_, 0, 1, &atlas_set_, 0, nullptr);
      // The backdrop quad is measured in render-size pixels even when the draw list has its own
      // viewport, so W and H go here instead of ui_w and ui_h.
      const float push[4] = {float(W), float(H), ui_push[2], 0.0f};
      vkCmdPushConstants(cb, ui_layout_, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, push);
      vkCmdBindVertexBuffers(cb, 0, 1, &ui_vertices_.buf, &zero);
      vkCmdDraw(cb, 6, 1, 0, 0);
      end_rendering(cb);
    }
    // Makes the finished backdrop visible to the fragment shader of the main pass. It also runs if
    // the pass could not begin, so the image still ends in the layout its descriptor names.
    image_barrier(cb, backdrop_.img, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
  }

  // Targets.
  const bool msaa = samples_ > 1;
  // The undefined old layout discards last frame's picture, which the clear would replace anyway.
  // The transfer source stage waits for earlier copies out of this image.
  image_barrier(cb, colour_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
  if (msaa)
    image_barrier(cb, msaa_colour_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
  image_barrier(cb, depth_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                VK_IMAGE_ASPECT_DEPTH_BIT,
                VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0,
                VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);

  // Scene pass.
  const float m = plat::env_set("M3_CLEAR_MAGENTA") ? 1.0f : 0.0f;
  VkRenderingAttachmentInfo ca{};
  ca.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  ca.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  ca.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  ca.clearValue.color = {{m, 0.0f, m, 1.0f}};
  // With multisampling, the samples are averaged into the colour image at the end of the pass and
  // then dropped. Either way the picture ends up in colour_, so later steps need not know which
  // mode ran.
  if (msaa) {
    ca.imageView = msaa_colour_.view;
    ca.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
    ca.resolveImageView = colour_.view;
    ca.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    ca.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  } else {
    ca.imageView = colour_.view;
    ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  }
  VkRenderingAttachmentInfo da{};
  da.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  da.imageView = depth_.view;
  da.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  da.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  da.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Zero is the farthest value under the greater-or-equal compare used by the scene pipelines.
  // Clearing to 1 would reject nearly everything.
  da.clearValue.depthStencil = {0.0f, 0};
  VkRenderingInfo ri{};
  ri.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  ri.renderArea = {{0, 0}, {uint32_t(W), uint32_t(H)}};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &ca;
  ri.pDepthAttachment = &da;
  if (begin_rendering(cb, ri)) {
    VkViewport vp{0, 0, float(W), float(H), 0, 1};
    VkRect2D sc{{0, 0}, {uint32_t(W), uint32_t(H)}};
    vkCmdSetViewport(cb, 0, 1, &vp);
    vkCmdSetScissor(cb, 0, 1, &sc);
    if (draw_ui) {
      vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_scene_pipe_);
      vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_layout_, 0, 1, &atlas_set_, 0, nullptr);
      vkCmdPushConstants(cb, ui_layout_, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16,
                         ui_push);
      vkCmdBindVertexBuffers(cb, 0, 1, &ui_vertices_.buf, &zero);
      // Vertices 0-5 were used up by the backdrop pass and are skipped here. With 30 vertices,
      // 6-11 are drawn with the backdrop bound, then the atlas is bound again for the remaining 18
      // from vertex 12. With exactly 12 there is nothing left to draw.
      if (blurred) {
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_layout_, 0, 1, &backdrop_set_, 0,
                                nullptr);
        vkCmdDraw(cb, 6, 1, 6, 0);
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_layout_, 0, 1, &atlas_set_, 0, nullptr);
        if (n_ui > 12) vkCmdDraw(cb, uint32_t(n_ui - 12), 1, 12, 0);
      } else {
        vkCmdDraw(cb, uint32_t(n_ui), 1, 0, 0);
      }
    }
    end_rendering(cb);
  }
  // Readers of the picture expect the transfer-source layout, the same one make_targets sets up
  // before the first frame.
  image_barrier(cb, colour_.img, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
  if (timing_) {
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, query_pool_, 1);
    draw_times_pending_ = true;
  }
  vkEndCommandBuffer(cb);
  VkSubmitInfo si{};
  si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb;
  VkResult r = vkQueueSubmit(queue_, 1, &si, fence_);
  if (r == VK_SUCCESS) {
    // Set only after a successful submit, since only then will the fence be signalled.
    submit_pending_ = true;
  } else {
    // The fence is never signalled by a failed submit: waiting for it would never end.
    std::fprintf(stderr, "vulkan: %s = %d\n", "vkQueueSubmit(queue, 1, &si, fence)", int(r));
    // The timestamps were recorded but will not be written, so nobody may wait for them.
    draw_times_pending_ = false;
  }
  const double ms = now_ms() - t_record;
  if (timing_) sum_record_ += ms;
  last_render_ms_ = ms;
  return ms;
}

}  // namespace m3

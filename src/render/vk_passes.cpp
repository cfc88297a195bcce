// Dynamic-rendering descriptions turned into classic render passes and framebuffers, made on
// first use and cached, for devices below Vulkan 1.3 (or with M3_VK11).
//
// Pass key words: 0 colour count, 1-2 colour formats, 3 depth format (0 none), 4 samples,
// 5 resolve, 6-7 colour load ops, 8 depth load op, 9-10 colour store ops, 11 depth store op,
// 12-13 colour layouts, 14 depth layout, 15-16 resolve layouts. Unused words are 0.
#include <cstdio>
#include <cstring>

#include "render/vk_renderer.h"

namespace m3 {

namespace {

// The key is the raw bytes of k.w, built with an explicit length so that zero bytes do not end the
// string. Unused words take part in the comparison, so they must hold 0 or equal passes would not
// match.
std::string key_text(const VkRenderer::PassKey& k) {
  return std::string(reinterpret_cast<const char*>(k.w), sizeof(k.w));
}

}  // namespace

VkFormat VkRenderer::view_format(VkImageView view) const {
  // begin_rendering needs the formats for its pass key, and VkRenderingInfo carries views without
  // them. A view not named here is taken as half-float, so a target in another format needs its
  // own line.
  if (view == colour_.view || view == msaa_colour_.view || view == backdrop_.view) return VK_FORMAT_R8G8B8A8_UNORM;
  if (view == bloom_mask_.view || view == msaa_bloom_mask_.view) return VK_FORMAT_R8_UNORM;
  return VK_FORMAT_R16G16B16A16_SFLOAT;
}

void VkRenderer::pass_message(const char* text) {
  // A pass that cannot be made is retried each picture; keep the console readable.
  if (pass_messages_ >= 20) return;
  // Render pass and framebuffer failures share this count. After twenty messages only the text
  // stops; the callers still return their failure.
  ++pass_messages_;
  std::fprintf(stderr, "%s", text);
}

// Scans the cache for the key and makes the pass on a miss. w[0] may be at most 2, because the
// arrays hold two colours, two resolves and one depth: begin_rendering clamps its count and
// make_graphics_pipeline refuses more. The pass stays owned by pass_cache_.
VkRenderPass VkRenderer::render_pass_for(const PassKey& key) {
  std::string k = key_text(key);
  for (const PassEntry& e : pass_cache_)
    if (e.key == k) return e.pass;
  const uint32_t* w = key.w;
  const uint32_t count = w[0];
  const bool resolve = w[5] != 0;
  VkAttachmentDescription atts[5]{};
  VkAttachmentReference colour_refs[2]{}, resolve_refs[2]{}, depth_ref{};
  // n numbers the attachments as colours, then resolves, then depth, and begin_rendering has to
  // list its views in the same order. With two colours, resolve and depth they are 0-1, 2-3 and 4;
  // without resolve the depth is 2.
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i, ++n) {
    VkAttachmentDescription& a = atts[n];
    a.format = VkFormat(w[1 + i]);
    a.samples = VkSampleCountFlagBits(w[4]);
    a.loadOp = VkAttachmentLoadOp(w[6 + i]);
    a.storeOp = VkAttachmentStoreOp(w[9 + i]);
    a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Equal initial and final layouts mean the pass itself changes no layout, so the image must
    // already be in this one when the pass begins.
    a.initialLayout = a.finalLayout = VkImageLayout(w[12 + i]);
    colour_refs[i] = {n, VkImageLayout(w[12 + i])};
  }
  if (resolve) {
    for (uint32_t i = 0; i < count; ++i, ++n) {
      VkAttachmentDescription& a = atts[n];
      a.format = VkFormat(w[1 + i]);
      a.samples = VK_SAMPLE_COUNT_1_BIT;
      a.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
      a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
      a.initialLayout = a.finalLayout = VkImageLayout(w[15 + i]);
      resolve_refs[i] = {n, VkImageLayout(w[15 + i])};
    }
  }
  if (w[3]) {
    VkAttachmentDescription& a = atts[n];
    a.format = VkFormat(w[3]);
    a.samples = VkSampleCountFlagBits(w[4]);
    a.loadOp = VkAttachmentLoadOp(w[8]);
    a.storeOp = VkAttachmentStoreOp(w[11]);
    a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    a.initialLayout = a.finalLayout = VkImageLayout(w[14]);
    depth_ref = {n, VkImageLayout(w[14])};
    ++n;
  }
  VkSubpassDescription sub{};
  sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  sub.colorAttachmentCount = count;
  sub.pColorAttachments = colour_refs;
  sub.pResolveAttachments = resolve ? resolve_refs : nullptr;
  sub.pDepthStencilAttachment = w[3] ? &depth_ref : nullptr;
  VkRenderPassCreateInfo rpi{};
  rpi.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  rpi.attachmentCount = n;
  rpi.pAttachments = atts;
  rpi.subpassCount = 1;
  rpi.pSubpasses = &sub;
  VkRenderPass pass = VK_NULL_HANDLE;
  if (vkCreateRenderPass(dev_, &rpi, nullptr, &pass) != VK_SUCCESS) {
    // Not cached: the next use tries again.
    pass_message("vulkan: a render pass could not be created\n");
    return VK_NULL_HANDLE;
  }
  pass_cache_.push_back({std::move(k), pass});
  return pass;
}

// Ties a pipeline to its attachments, either by chaining rci in front of pci.pNext or by choosing
// a render pass. In the chained case pci points at rci, so rci must live until the pipeline has
// been created.
void VkRenderer::pipeline_target(VkGraphicsPipelineCreateInfo& pci, VkPipelineRenderingCreateInfo& rci,
                                 int samples) {
  if (!emulate_passes_) {
    rci.pNext = pci.pNext;
    pci.pNext = &rci;
    pci.renderPass = VK_NULL_HANDLE;
    return;
  }
  // Load and store ops and layouts do not count towards Vulkan's render pass compatibility, so
  // plain placeholders do here. Formats and sample count do count, and must equal those
  // begin_rendering puts in its key for the pass the pipeline is drawn in.
  PassKey key;
  uint32_t* w = key.w;
  w[0] = rci.colorAttachmentCount;
  w[4] = uint32_t(samples);
  w[5] = samples != 1 ? 1 : 0;
  for (uint32_t i = 0; i < rci.colorAttachmentCount && i < 2; ++i) {
    w[1 + i] = uint32_t(rci.pColorAttachmentFormats[i]);
    w[6 + i] = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    w[9 + i] = VK_ATTACHMENT_STORE_OP_STORE;
    w[12 + i] = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    if (w[5]) w[15 + i] = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  }
  if (rci.depthAttachmentFormat != VK_FORMAT_UNDEFINED) {
    w[3] = uint32_t(rci.depthAttachmentFormat);
    w[8] = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    w[11] = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    w[14] = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  }
  pci.renderPass = render_pass_for(key);
  pci.subpass = 0;
}

// Returns false when the pass or framebuffer could not be made. Nothing has been recorded then, so
// the caller must skip its draws and end_rendering.
bool VkRenderer::begin_rendering(VkCommandBuffer cb, const VkRenderingInfo& info) {
  if (!emulate_passes_) {
    begin_rendering_fn_(cb, &info);
    return true;
  }
  PassKey key;
  uint32_t* w = key.w;
  const uint32_t count = info.colorAttachmentCount < 2 ? info.colorAttachmentCount : 2;
  // The first colour attachment decides for both: if it has a resolve view, the second must have
  // one too. Resolving also implies that the colours have samples_ samples.
  const bool resolve = count > 0 && info.pColorAttachments[0].resolveImageView != VK_NULL_HANDLE;
  w[0] = count;
  w[4] = 1;
  w[5] = resolve ? 1 : 0;
  VkImageView views[5] = {};
  VkClearValue clears[5] = {};
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const VkRenderingAttachmentInfo& a = info.pColorAttachments[i];
    w[1 + i] = uint32_t(view_format(a.imageView));
    w[6 + i] = uint32_t(a.loadOp);
    w[9 + i] = uint32_t(a.storeOp);
    w[12 + i] = uint32_t(a.imageLayout);
    if (resolve) {
      w[15 + i] = uint32_t(a.resolveImageLayout);
      w[4] = uint32_t(samples_);
    }
    views[n] = a.imageView;
    // clears runs parallel to views. Resolve slots keep zero values, which are ignored because
    // those attachments are not loaded with a clear.
    clears[n] = a.clearValue;
    ++n;
  }
  if (resolve)
    for (uint32_t i = 0; i < count; ++i) views[n++] = info.pColorAttachments[i].resolveImageView;
  const VkRenderingAttachmentInfo* d = info.pDepthAttachment;
  if (d && d->imageView) {
    w[3] = VK_FORMAT_D32_SFLOAT;
    w[8] = uint32_t(d->loadOp);
    w[11] = uint32_t(d->storeOp);
    w[14] = uint32_t(d->imageLayout);
    // The renderer's own depth image is made with samples_ samples, which matters when no colour
    // is resolved. Another depth view leaves the count as the colours set it, 1 without resolve.
    if (d->imageView == depth_.view) w[4] = uint32_t(samples_);
    views[n] = d->imageView;
    clears[n] = d->clearValue;
    ++n;
  }
  VkRenderPass pass = render_pass_for(key);
  if (!pass) return false;

  // The framebuffer takes the extent alone as its size, so the render area fits it only at offset
  // 0,0.
  const uint32_t width = info.renderArea.extent.width, height = info.renderArea.extent.height;
  VkFramebuffer fb = VK_NULL_HANDLE;
  // Views are compared by handle, and only the first n, since an entry with another count has
  // already been ruled out.
  for (const FramebufferEntry& e : fb_cache_)
    if (e.fb && e.pass == pass && e.count == n && e.width == width && e.height == height &&
        std::memcmp(e.views, views, n * sizeof(VkImageView)) == 0) {
      fb = e.fb;
      break;
    }
  if (!fb) {
    VkFramebufferCreateInfo fci{};
    fci.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fci.renderPass = pass;
    fci.attachmentCount = n;
    fci.pAttachments = views;
    fci.width = width;
    fci.height = height;
    fci.layers = 1;
    if (vkCreateFramebuffer(dev_, &fci, nullptr, &fb) != VK_SUCCESS) {
      pass_message("vulkan: a framebuffer could not be created\n");
      return false;
    }
    FramebufferEntry e;
    e.fb = fb;
    e.pass = pass;
    e.count = n;
    e.width = width;
    e.height = height;
    std::memcpy(e.views, views, n * sizeof(VkImageView));
    fb_cache_.push_back(e);
  }
  VkRenderPassBeginInfo rbi{};
  rbi.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  rbi.renderPass = pass;
  rbi.framebuffer = fb;
  rbi.renderArea = info.renderArea;
  rbi.clearValueCount = n;
  rbi.pClearValues = clears;
  vkCmdBeginRenderPass(cb, &rbi, VK_SUBPASS_CONTENTS_INLINE);
  return true;
}

void VkRenderer::end_rendering(VkCommandBuffer cb) {
  if (emulate_passes_)
    vkCmdEndRenderPass(cb);
  else
    end_rendering_fn_(cb);
}

// Must run before views held in the cache are destroyed, and when no submitted work still uses the
// framebuffers. begin_rendering makes them again on demand.
void VkRenderer::release_framebuffers() {
  for (FramebufferEntry& e : fb_cache_)
    if (e.fb) vkDestroyFramebuffer(dev_, e.fb, nullptr);
  fb_cache_.clear();
}

void VkRenderer::release_render_passes() {
  // Framebuffer entries are matched by pass handle, so they go first; a stale one could otherwise
  // match a new pass that was given the same handle value.
  release_framebuffers();
  for (PassEntry& e : pass_cache_)
    if (e.pass) vkDestroyRenderPass(dev_, e.pass, nullptr);
  pass_cache_.clear();
}

}  // namespace m3

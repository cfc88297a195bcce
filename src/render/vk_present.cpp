// Swapchain and presentation with letterboxing, read-back, settings and GPU timings.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plat/env.h"
#include "render/vk_renderer.h"

namespace m3 {

// Shows the finished colour target in a window and keeps the swapchain that takes it there.
// attach_surface() and make_swapchain() set up the images, present() blits the picture into one of
// them, and read_back() copies the same target to host memory. When the surface changes or fails,
// sc_remake_ and surface_lost_ are set, and the next present() repairs things before it acquires
// an image. apply_settings() rebuilds targets and pipelines when the size or sample count changes.
// Timestamp queries 2 and 3 time the blit, 0 and 1 time render(), and the sums are printed about
// every five seconds.
void VkRenderer::letterbox(uint32_t sw, uint32_t sh, int w, int h, int32_t& x, int32_t& y, int32_t& dw,
                           int32_t& dh) {
  // The smaller ratio makes the whole picture fit: 640x480 in 1920x1080 gives min(2.25, 3.0) =
  // 2.25, so 1440x1080 at x 240, y 0.
  double s = std::min(double(sh) / h, double(sw) / w);
  dw = int32_t(w * s);
  dh = int32_t(h * s);
  x = (int32_t(sw) - dw) / 2;
  y = (int32_t(sh) - dh) / 2;
}

// Takes over the surface: it is kept in surface_ even when the call fails, and a different earlier
// one is destroyed here. The result is true when a swapchain exists at the end.
bool VkRenderer::attach_surface(VkSurfaceKHR surface, int window_width, int window_height, std::string& error) {
  if (surface_ && surface_ != surface) {
    // A swapchain has to be destroyed before the surface it was made for.
    drop_swapchain();
    vkDestroySurfaceKHR(instance_, surface_, nullptr);
  }
  surface_ = surface;
  VkBool32 ok = VK_FALSE;
  if (!dev_ || !surface ||
      vkGetPhysicalDeviceSurfaceSupportKHR(phys_, queue_family_, surface, &ok) != VK_SUCCESS || !ok) {
    error = "the GPU cannot present to this window";
    return false;
  }
  req_width_ = window_width;
  req_height_ = window_height;
  make_swapchain(window_width, window_height);
  return swapchain_ != VK_NULL_HANDLE;
}

// Touches no Vulkan object; the size is picked up by the next present(), so a burst of resizes
// costs one rebuild.
void VkRenderer::request_size(int width, int height) {
  req_width_ = width;
  req_height_ = height;
  sc_remake_ = true;
}

// Builds the new swapchain while the old one still exists. Each early return leaves sc_remake_
// set, so present() tries again with the next picture.
void VkRenderer::make_swapchain(int window_width, int window_height) {
  VkSurfaceCapabilitiesKHR caps;
  VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(phys_, surface_, &caps);
  if (r != VK_SUCCESS) {
    sc_remake_ = true;
    // A new swapchain cannot repair a lost surface; this flag makes present() ask surface_maker
    // for another one.
    if (r == VK_ERROR_SURFACE_LOST_KHR) surface_lost_ = true;
    return;
  }
  uint32_t nf = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(phys_, surface_, &nf, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(nf);
  if (nf) vkGetPhysicalDeviceSurfaceFormatsKHR(phys_, surface_, &nf, formats.data());
  // The second query may write fewer entries than the first one counted, so the list is cut to
  // what was filled in.
  formats.resize(nf);
  if (formats.empty()) {
    sc_remake_ = true;
    return;
  }
  // The first format is the fallback. An 8-bit UNORM one is preferred because a blit into it
  // stores the values without sRGB encoding.
  sc_format_ = formats[0];
  for (const VkSurfaceFormatKHR& f : formats)
    if ((f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) &&
        f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
      sc_format_ = f;
      break;
    }
  VkExtent2D ext = caps.currentExtent;
  // This width means that the surface takes its size from the swapchain. Negative window sizes
  // become 0 before the cast, as -1 would otherwise turn into 4294967295.
  if (ext.width == 0xFFFFFFFFu) ext = {uint32_t(std::max(window_width, 0)), uint32_t(std::max(window_height, 0))};
  ext.width = std::clamp(ext.width, caps.minImageExtent.width, caps.maxImageExtent.width);
  ext.height = std::clamp(ext.height, caps.minImageExtent.height, caps.maxImageExtent.height);
  // A minimised window can report a zero extent, and no swapchain can be made with one.
  if (ext.width == 0 || ext.height == 0) {
    sc_remake_ = true;
    return;
  }
  std::printf("swapchain %ux%u (surface %ux%u, transform %u, window %dx%d)\n", ext.width, ext.height,
              caps.currentExtent.width, caps.currentExtent.height, unsigned(caps.currentTransform), window_width,
              window_height);
  const bool identity = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) != 0;
  // True when the display is turned by a quarter and the images are presented unturned all the
  // same. Presenting may then report "suboptimal" time after time, which present() has to ignore.
  rotated_ = (caps.currentTransform & (VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR |
                                        VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR)) != 0 && identity;
  // Asks for at least two images. A maxImageCount of 0 means no limit: a minimum of 1 and a
  // maximum of 0 give 2, a minimum of 3 gives 3.
  uint32_t count = std::max(caps.minImageCount, 2u);
  if (caps.maxImageCount != 0) count = std::min(count, caps.maxImageCount);

  VkSwapchainCreateInfoKHR ci{};

  ci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  ci.surface = surface_;
  ci.minImageCount = count;
  ci.imageFormat = sc_format_.format;
  ci.imageColorSpace = sc_format_.colorSpace;
  ci.imageExtent = ext;
  ci.imageArrayLayers = 1;
  // The images are cleared and blitted into, not rendered to, so transfer use is enough.
  ci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.preTransform = identity ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR : caps.currentTransform;
  ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  // FIFO is the one mode that Vulkan requires to be supported; it paces pictures to the display's
  // refresh.
  ci.presentMode = VK_PRESENT_MODE_FIFO_KHR;
  ci.clipped = VK_TRUE;
  ci.oldSwapchain = swapchain_;
  VkSwapchainKHR sc = VK_NULL_HANDLE;
  if (vkCreateSwapchainKHR(dev_, &ci, nullptr, &sc) != VK_SUCCESS) {
    sc_remake_ = true;
    return;
  }
  // Passing the old swapchain to the create call retires it but does not destroy it. The new
  // handle is stored after this call because drop_swapchain() clears swapchain_.
  drop_swapchain();
  swapchain_ = sc;
  sc_width_ = ext.width;
  sc_height_ = ext.height;
  // The count requested was a minimum, so the real number of images is asked for.
  uint32_t n = 0;
  vkGetSwapchainImagesKHR(dev_, swapchain_, &n, nullptr);
  sc_images_.resize(n);
  vkGetSwapchainImagesKHR(dev_, swapchain_, &n, sc_images_.data());
  VkSemaphoreCreateInfo si{};
  si.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  // One semaphore per image: no fence tells when a presentation has finished with its semaphore,
  // but acquiring the same image again shows that it has.
  blit_sems_.assign(n, VK_NULL_HANDLE);
  for (VkSemaphore& s : blit_sems_) vkCreateSemaphore(dev_, &si, nullptr, &s);
  sc_remake_ = false;
}

// The images belong to the swapchain, so their handles are just forgotten, while the semaphores
// are destroyed one by one. The GPU must be done with all of them.
void VkRenderer::drop_swapchain() {
  if (!dev_) return;
  if (swapchain_) vkDestroySwapchainKHR(dev_, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
  sc_images_.clear();
  for (VkSemaphore s : blit_sems_)
    if (s) vkDestroySemaphore(dev_, s, nullptr);
  blit_sems_.clear();
}

void VkRenderer::present() {
  if (!surface_ || !dev_) return;
  const double t0 = now_ms();
  // The previous submission has to finish before commands are recorded again.
  wait_submit();
  if (timing_) sum_present_wait_ += now_ms() - t0;

  if (sc_remake_ || !swapchain_) {
    // Rebuilding destroys images and semaphores that the queue may still be using.
    vkDeviceWaitIdle(dev_);
    if (surface_lost_) {
      // Without a way to make a surface, the flags stay set and later calls end here too.
      if (!surface_maker) return;
      VkSurfaceKHR s = surface_maker();
      if (!s) return;
      drop_swapchain();
      vkDestroySurfaceKHR(instance_, surface_, nullptr);
      surface_ = s;
      surface_lost_ = false;
      VkBool32 ok = VK_FALSE;
      // The replacement surface may not suit this queue family. Setting the flag again makes the
      // next call ask for another, and this one is destroyed then.
      if (vkGetPhysicalDeviceSurfaceSupportKHR(phys_, queue_family_, surface_, &ok) != VK_SUCCESS || !ok) {
        surface_lost_ = true;
        return;
      }
    }
    // The last requested window size wins; the picture size stands in while none is known.
    make_swapchain(req_width_ > 0 ? req_width_ : settings_.width, req_height_ > 0 ? req_height_ : settings_.height);
    if (sc_remake_ || !swapchain_) return;
  }

  const double t_acq = now_ms();
  uint32_t index = 0;
  VkResult r = vkAcquireNextImageKHR(dev_, swapchain_, UINT64_MAX, acquire_sem_, VK_NULL_HANDLE, &index);
  if (timing_) sum_acquire_ += now_ms() - t_acq;
  if (r == VK_ERROR_SURFACE_LOST_KHR) {
    surface_lost_ = sc_remake_ = true;
    return;
  }
  if (r == VK_ERROR_OUT_OF_DATE_KHR) {
    sc_remake_ = true;
    return;
  }
  // A suboptimal result still delivers an image and signals acquire_sem_, so the picture goes on
  // and the rebuild is left until after presenting.
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) return;

  VkCommandBuffer cb = begin_commands();
  if (timing_) {
    vkCmdResetQueryPool(cb, query_pool_, 2, 2);
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, query_pool_, 2);
  }
  VkImage img = sc_images_[index];
  // The old contents may be discarded because the whole image is cleared next. The transfer source
  // stage matches wait_stage below, which keeps this transition behind the acquire semaphore.
  image_barrier(cb, img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
  VkClearColorValue black{};
  black.float32[3] = 1.0f;
  VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // Paints the bars around the picture, or the whole window when there are no targets.
  vkCmdClearColorImage(cb, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
  // The layout stays the same; the barrier orders the two writes, so the clear cannot land on top
  // of the blit.
  image_barrier(cb, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
  if (targets_ok_) {
    int32_t x, y, w, h;
    letterbox(sc_width_, sc_height_, settings_.width, settings_.height, x, y, w, h);
    if (w > 0 && h > 0) {
      VkImageBlit blit{};
      blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      blit.srcOffsets[1] = {settings_.width, settings_.height, 1};
      blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      blit.dstOffsets[0] = {x, y, 0};
      blit.dstOffsets[1] = {x + w, y + h, 1};
      // Relies on render() having left colour_ in the transfer source layout. The linear filter
      // smooths the scaling.
      vkCmdBlitImage(cb, colour_.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     1, &blit, VK_FILTER_LINEAR);
    }
  }
  image_barrier(cb, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0);
  if (timing_) {
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, query_pool_, 3);
    blit_times_pending_ = true;
  }
  VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
  VkSubmitInfo si{};
  si.waitSemaphoreCount = 1;
  si.pWaitSemaphores = &acquire_sem_;
  si.pWaitDstStageMask = &wait_stage;
  si.signalSemaphoreCount = 1;
  si.pSignalSemaphores = &blit_sems_[index];
  if (!submit_commands(si)) {
    // Nothing will signal the fence or the semaphore; remake the swapchain to recover the
    // acquired image.
    blit_times_pending_ = false;
    sc_remake_ = true;
    return;
  }
  submit_pending_ = true;

  const double t_call = now_ms();
  VkPresentInfoKHR pi{};
  pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  pi.waitSemaphoreCount = 1;
  // Holds the presentation back until the blit into this image has finished.
  pi.pWaitSemaphores = &blit_sems_[index];
  pi.swapchainCount = 1;
  pi.pSwapchains = &swapchain_;
  pi.pImageIndices = &index;
  r = vkQueuePresentKHR(queue_, &pi);
  if (timing_) {
    ++n_presented_;
    sum_present_call_ += now_ms() - t_call;
    report_gpu_times();
  }
  // The picture has been handed over by now, so these results affect the next call. A suboptimal
  // result is ignored while rotated_ is set, or the swapchain would be rebuilt for each picture.
  if (r == VK_ERROR_SURFACE_LOST_KHR)
    surface_lost_ = sc_remake_ = true;
  else if (r == VK_ERROR_OUT_OF_DATE_KHR)
    sc_remake_ = true;
  else if (r == VK_SUBOPTIMAL_KHR && !rotated_)
    sc_remake_ = true;
}

// On success pixels holds width times height 32-bit values, row after row without padding; on
// failure it is empty.
bool VkRenderer::read_back(std::vector<uint32_t>& pixels) {
  pixels.clear();
  if (!dev_ || !targets_ok_) return false;
  wait_submit();
  const int W = settings_.width, H = settings_.height;
  const uint64_t bytes = uint64_t(W) * uint64_t(H) * 4;
  if (!grow_buffer(readback_, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT)) {
    std::fprintf(stderr, "vulkan: no read-back buffer\n");
    return false;
  }
  const bool copied = submit_and_wait([&](VkCommandBuffer cb) {
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {uint32_t(W), uint32_t(H), 1};
    vkCmdCopyImageToBuffer(cb, colour_.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_.buf, 1, &region);
    // Waiting for the GPU does not by itself make the copied bytes visible to the CPU; this
    // barrier does.
    VkBufferMemoryBarrier mb{};
    mb.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    mb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    mb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    mb.srcQueueFamilyIndex = mb.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    mb.buffer = readback_.buf;
    mb.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &mb, 0,
                         nullptr);
  });
  if (!copied) return false;
  pixels.resize(size_t(W) * size_t(H));
  std::memcpy(pixels.data(), readback_.map, bytes);
  return true;
}

bool VkRenderer::apply_settings(const Settings& s, std::string* error) {
  int wish = s.msaa;
  // An M3_MSAA value of 0 or more replaces the wish from the settings; a negative one leaves it
  // alone.
  if (plat::env_set("M3_MSAA") && plat::env_int("M3_MSAA", -1) >= 0) wish = int(plat::env_int("M3_MSAA", s.msaa));
  int samples = 1;
  if (phys_) {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(phys_, &props);
    // Colour and depth are attached to the same pass, so the sample count must suit the limits of
    // both.
    samples = pick_samples(wish, props.limits.framebufferColorSampleCounts, props.limits.framebufferDepthSampleCounts);
  }
  if (!dev_) {
    settings_ = s;
    return true;
  }
  // Size and sample count are unchanged, so the targets can stay; values such as the bloom
  // strength are read afresh by render().
  if (targets_ok_ && s.width == settings_.width && s.height == settings_.height && samples == samples_) {
    settings_ = s;
    return true;
  }
  wait_submit();
  vkDeviceWaitIdle(dev_);
  destroy_targets();
  // make_targets() is given no size, so the new settings have to be in place before it runs.
  settings_ = s;
  std::string err;
  // A pipeline is built for a fixed sample count, so a change of size alone does not need new
  // ones.
  if (samples != samples_) {
    samples_ = samples;
    destroy_pipelines();
    if (!make_scene_pipelines(err) || !make_ui_pipelines(err)) std::fprintf(stderr, "%s\n", err.c_str());
    ++pipelines_made_;
  }
  if (!make_targets(err)) {
    if (error) *error = err;
    return false;
  }
  return true;
}

// Reads without waiting: a result that is not ready is dropped. Ticks times ts_period_ are
// nanoseconds, so 2000000 ticks at a period of 1 add 2 ms.
void VkRenderer::read_gpu_times() {
  uint64_t q[2];
  if (draw_times_pending_ &&
      vkGetQueryPoolResults(dev_, query_pool_, 0, 2, sizeof(q), q, 8, VK_QUERY_RESULT_64_BIT) == VK_SUCCESS) {
    sum_gpu_draw_ += double(q[1] - q[0]) * ts_period_ * 1e-6;
    ++n_gpu_draw_;
  }
  if (blit_times_pending_ &&
      vkGetQueryPoolResults(dev_, query_pool_, 2, 2, sizeof(q), q, 8, VK_QUERY_RESULT_64_BIT) == VK_SUCCESS) {
    sum_gpu_blit_ += double(q[1] - q[0]) * ts_period_ * 1e-6;
    ++n_gpu_blit_;
  }
  // Cleared on failure as well, so that no result is counted twice.
  draw_times_pending_ = blit_times_pending_ = false;
}

void VkRenderer::report_gpu_times() {
  const double now = now_ms();
  auto clear = [&] {
    sum_draw_wait_ = sum_record_ = sum_present_wait_ = sum_acquire_ = sum_present_call_ = 0;
    sum_gpu_draw_ = sum_gpu_blit_ = 0;
    n_recorded_ = n_presented_ = n_sheet_uploads_ = n_gpu_draw_ = n_gpu_blit_ = 0;
    period_start_ = now;
  };
  // A negative start marks that no period has begun; the first call just opens one.
  if (period_start_ < 0) {
    clear();
    return;
  }
  const double elapsed = now - period_start_;
  if (elapsed < 5000.0) return;
  // At least 1, so that a period without pictures does not divide by zero.
  const double rec = double(std::max<uint64_t>(1, n_recorded_));
  const double pres = double(std::max<uint64_t>(1, n_presented_));
  // 300 presentations in 5000 ms print as 60.0 pictures a second. A GPU average is shown as 0.0
  // until it has two samples.
  std::fprintf(stderr,
               "gpu time %dx%d msaa %d: %.1f pictures a second; draw: wait %.1f record %.1f ms, GPU %.1f ms; "
               "present: wait %.1f acquire %.1f call %.1f ms, GPU blit %.1f ms; sheets uploaded %llu times\n",
               settings_.width, settings_.height, samples_, double(n_presented_) * 1000.0 / elapsed,
               sum_draw_wait_ / rec, sum_record_ / rec, n_gpu_draw_ > 1 ? sum_gpu_draw_ / double(n_gpu_draw_) : 0.0,
               sum_present_wait_ / pres, sum_acquire_ / pres, sum_present_call_ / pres,
               n_gpu_blit_ > 1 ? sum_gpu_blit_ / double(n_gpu_blit_) : 0.0,
               static_cast<unsigned long long>(n_sheet_uploads_));
  clear();
}

}  // namespace m3

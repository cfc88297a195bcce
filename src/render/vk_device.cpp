// Renderer bring-up and teardown: instance, device choice, command objects, samplers, images
// and buffers.
#include <cstdio>
#include <cstring>

#include "plat/env.h"
#include "render/vk_renderer.h"

namespace m3 {

namespace {

void print_fail(const char* call, VkResult r) { std::fprintf(stderr, "vulkan: %s = %d\n", call, int(r)); }

// Gives the result back as a bool so that calls can be chained with && while the failing one is
// still named on stderr.
bool succeeded(const char* call, VkResult r) {
  if (r != VK_SUCCESS) print_fail(call, r);
  return r == VK_SUCCESS;
}

// Allocates req.size bytes of memory type `type`; mem stays null on failure.
bool allocate_memory(VkDevice dev, const VkMemoryRequirements& req, int type, VkDeviceMemory& mem) {
  VkMemoryAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = uint32_t(type);
  if (succeeded("vkAllocateMemory", vkAllocateMemory(dev, &ai, nullptr, &mem))) return true;
  mem = VK_NULL_HANDLE;
  return false;
}

}  // namespace

VkRenderer::VkRenderer() = default;

// Works after a failed or missing init as well, because destroy tests the handles it releases.
VkRenderer::~VkRenderer() { destroy(); }

// Ranks a device, or returns -1 for one below Vulkan 1.1. Versions are packed with the minor
// number from bit 12, so 0x400FFF is the highest 1.0 and 0x402FFF the highest 1.2. The point for
// 1.3 only breaks ties within a kind: a discrete GPU on 1.1 (6) still beats an integrated one on
// 1.3 (5), and a preferred CPU device (20) beats both.
int VkRenderer::device_score(VkPhysicalDeviceType type, uint32_t api_version, bool prefer_cpu) {
  if (api_version <= 0x400FFF) return -1;
  int score;
  if (type == VK_PHYSICAL_DEVICE_TYPE_CPU && prefer_cpu)
    score = 20;
  else if (type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU)
    score = 6;
  else if (type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU)
    score = 4;
  else
    score = 2;
  if (api_version > 0x402FFF) score += 1;
  return score;
}

// Returns the index of the best device, or -1 for an empty list or when every device is rejected,
// as a score of -1 never exceeds the starting value. The strict comparison keeps the first of
// equal devices.
int VkRenderer::pick_device(const std::vector<std::pair<VkPhysicalDeviceType, uint32_t>>& devices,
                            bool prefer_cpu) {
  int best = -1, best_score = -1;
  for (size_t i = 0; i < devices.size(); ++i) {
    int s = device_score(devices[i].first, devices[i].second, prefer_cpu);
    if (s > best_score) {
      best_score = s;
      best = int(i);
    }
  }
  return best;
}

// Each sample count flag has the value of its count, so n serves as its own mask. Colour and depth
// must both support it, as they are used together: a wish of 6 gives 4 if both have it, 16 gives
// at most 8, and anything below 2 gives 1.
int VkRenderer::pick_samples(int wish, VkSampleCountFlags colour_counts, VkSampleCountFlags depth_counts) {
  for (int n : {8, 4, 2})
    if (n <= wish && (colour_counts & depth_counts & VkSampleCountFlags(n))) return n;
  return 1;
}

// Scales the size down to a height of 1440 with its proportions kept, and never up: 5120x2880
// gives 2560x1440, while 1920x1080 stays as it is. Neither side goes below 16, and a height of 0
// or less skips the division.
void VkRenderer::backdrop_size(int width, int height, int& out_width, int& out_height) {
  double s = height > 0 ? 1440.0 / height : 1.0;
  if (s > 1.0) s = 1.0;
  out_width = int(width * s);
  out_height = s < 1.0 ? int(height * s) : height;
  if (out_width < 16) out_width = 16;
  if (out_height < 16) out_height = 16;
}

// Null, an empty text and exactly "0" mean no; any other text means yes, even "00" or "no".
bool VkRenderer::vk11_asked(const char* value) {
  return value && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// The switch replaces the setting before the device's limits are applied, so it too can only get a
// count the device supports. Without a chosen device the answer is 1.
int VkRenderer::choose_samples(int settings_msaa) const {
  int wish = settings_msaa;
  if (plat::env_set("M3_MSAA")) wish = int(plat::env_int("M3_MSAA", settings_msaa));
  if (!phys_) return 1;
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(phys_, &props);
  return pick_samples(wish, props.limits.framebufferColorSampleCounts, props.limits.framebufferDepthSampleCounts);
}

// The clamp applies to the switch and the setting alike: -3 becomes 0 and 5 becomes 2.
int VkRenderer::texture_filter() const {
  int64_t f = plat::env_set("M3_TEX_FILTER") ? plat::env_int("M3_TEX_FILTER", settings_.texture_filter)
                                              : settings_.texture_filter;
  return f < 0 ? 0 : f > 2 ? 2 : int(f);
}

// Runs its steps in order, since each needs handles from those before. On failure it sets error in
// the steps shown here and returns false without undoing anything; what was made stays in the
// members for destroy to release.
bool VkRenderer::init(const std::vector<const char*>& instance_extensions, std::string& error) {
  // 1. Instance.
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Ostrel";
  app.pEngineName = "Ostrel";
  app.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
  VkInstanceCreateInfo ici{};
  ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  ici.pApplicationInfo = &app;
  ici.enabledExtensionCount = uint32_t(instance_extensions.size());
  ici.ppEnabledExtensionNames = instance_extensions.data();
  // A failed create call may leave its output undefined, so the handle is set back to null;
  // destroy relies on null to know what exists.
  if (vkCreateInstance(&ici, nullptr, &instance_) != VK_SUCCESS) {
    instance_ = VK_NULL_HANDLE;
    error = "Vulkan instance could not be created";
    return false;
  }
  // Remembers whether the caller wants to show pictures in a window; only then is the swapchain
  // extension looked for on the device below.
  for (const char* e : instance_extensions)
    if (e && std::strcmp(e, VK_KHR_SURFACE_EXTENSION_NAME) == 0) has_surface_ext_ = true;

  // 2. Device choice.
  uint32_t n = 0;
  vkEnumeratePhysicalDevices(instance_, &n, nullptr);
  std::vector<VkPhysicalDevice> devs(n);
  if (n) vkEnumeratePhysicalDevices(instance_, &n, devs.data());
  // The second call writes back how many devices it really filled in, which can be fewer than the
  // first call announced.
  devs.resize(n);
  std::vector<std::pair<VkPhysicalDeviceType, uint32_t>> kinds;
  for (VkPhysicalDevice d : devs) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(d, &p);
    kinds.emplace_back(p.deviceType, p.apiVersion);
  }
  int pick = pick_device(kinds, plat::env_set("M3_GPU_CPU"));
  if (pick < 0) {
    error = "no Vulkan 1.1 GPU found";
    return false;
  }
  phys_ = devs[size_t(pick)];
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(phys_, &props);
  gpu_name_ = props.deviceName;
  viewport_max_[0] = float(props.limits.maxViewportDimensions[0]);
  viewport_max_[1] = float(props.limits.maxViewportDimensions[1]);
  viewport_bounds_[0] = props.limits.viewportBoundsRange[0];
  viewport_bounds_[1] = props.limits.viewportBoundsRange[1];
  vkGetPhysicalDeviceMemoryProperties(phys_, &mem_props_);

  // 3. Pass mode.
  emulate_passes_ = props.apiVersion <= 0x402FFF || vk11_asked(plat::env("M3_VK11"));

  // 4. Queue family.
  uint32_t nf = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(phys_, &nf, nullptr);
  std::vector<VkQueueFamilyProperties> fams(nf);
  vkGetPhysicalDeviceQueueFamilyProperties(phys_, &nf, fams.data());
  bool found = false;
  // Takes the first family with graphics support; a single queue from it carries all the work
  // submitted here.
  for (uint32_t i = 0; i < nf && !found; ++i)
    if (fams[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      queue_family_ = i;
      found = true;
    }
  if (!found) {
    error = "no graphics queue";
    return false;
  }

  // 5. Device.
  float priority = 1.0f;
  VkDeviceQueueCreateInfo qci{};
  qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  qci.queueFamilyIndex = queue_family_;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  VkPhysicalDeviceFeatures supported;
  vkGetPhysicalDeviceFeatures(phys_, &supported);
  VkPhysicalDeviceFeatures2 f2{};
  f2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  // The layer program picks one of its two pictures with a push-constant index.
  f2.features.shaderSampledImageArrayDynamicIndexing = supported.shaderSampledImageArrayDynamicIndexing;
  VkPhysicalDeviceVulkan13Features f13{};
  f13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  f13.synchronization2 = VK_TRUE;
  f13.dynamicRendering = VK_TRUE;
  // The 1.3 feature structure is chained only when real dynamic rendering is used, since an older
  // device does not know it. Both features in it are mandatory in Vulkan 1.3, so they need no
  // support check.
  if (!emulate_passes_) f2.pNext = &f13;
  std::vector<const char*> dev_exts;
  if (has_surface_ext_) {
    uint32_t ne = 0;
    vkEnumerateDeviceExtensionProperties(phys_, nullptr, &ne, nullptr);
    std::vector<VkExtensionProperties> exts(ne);
    vkEnumerateDeviceExtensionProperties(phys_, nullptr, &ne, exts.data());
    // The extension is requested only if the device lists it, because asking for an unknown one
    // makes vkCreateDevice fail. Its absence is not an error at this point.
    for (auto& e : exts)
      if (std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0)
        dev_exts.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  }
  VkDeviceCreateInfo dci{};
  dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  dci.pNext = &f2;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.enabledExtensionCount = uint32_t(dev_exts.size());
  dci.ppEnabledExtensionNames = dev_exts.data();
  if (vkCreateDevice(phys_, &dci, nullptr, &dev_) != VK_SUCCESS) {
    dev_ = VK_NULL_HANDLE;
    error = "Vulkan device could not be created";
    return false;
  }
  vkGetDeviceQueue(dev_, queue_family_, 0, &queue_);
  if (!emulate_passes_) {
    // Fetched from the device, so the program does not have to link against a loader that exports
    // the 1.3 entry points.
    begin_rendering_fn_ = PFN_vkCmdBeginRendering(vkGetDeviceProcAddr(dev_, "vkCmdBeginRendering"));
    end_rendering_fn_ = PFN_vkCmdEndRendering(vkGetDeviceProcAddr(dev_, "vkCmdEndRendering"));
    if (!begin_rendering_fn_ || !end_rendering_fn_) {
      error = "vkCmdBeginRendering not found";
      return false;
    }
  }

  // 6. Command pool, command buffer, fence.
  VkCommandPoolCreateInfo pci{};
  pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // begin_commands resets the command buffer by itself, which Vulkan allows only for pools made
  // with this flag.
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = queue_family_;
  VkCommandBufferAllocateInfo cai{};
  cai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cai.commandBufferCount = 1;
  VkFenceCreateInfo fci{};
  fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  // The order matters: the comma expression hands the new pool to the allocation, and a failure
  // skips the calls after it.
  if (vkCreateCommandPool(dev_, &pci, nullptr, &cmd_pool_) != VK_SUCCESS ||
      (cai.commandPool = cmd_pool_, vkAllocateCommandBuffers(dev_, &cai, &cmd_) != VK_SUCCESS) ||
      vkCreateFence(dev_, &fci, nullptr, &fence_) != VK_SUCCESS) {
    error = "Vulkan command objects could not be created";
    return false;
  }

  // 7. GPU timing.
  if (plat::env_set("M3_LOG_GPU_TIME")) {
    VkQueryPoolCreateInfo qpi{};
    qpi.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    qpi.queryType = VK_QUERY_TYPE_TIMESTAMP;
    qpi.queryCount = 4;
    // Missing timestamps are not fatal: a message is printed, timing_ keeps its value and init
    // goes on.
    if (props.limits.timestampComputeAndGraphics &&
        vkCreateQueryPool(dev_, &qpi, nullptr, &query_pool_) == VK_SUCCESS) {
      timing_ = true;
      ts_period_ = props.limits.timestampPeriod;
    } else {
      query_pool_ = VK_NULL_HANDLE;
      std::fprintf(stderr, "gpu time: no timestamps on this GPU\n");
    }
  }

  // 8. Semaphore and samplers.
  VkSemaphoreCreateInfo sci{};
  sci.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  VkSamplerCreateInfo smi{};
  smi.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  smi.addressModeU = smi.addressModeV = smi.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  smi.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  smi.magFilter = smi.minFilter = VK_FILTER_NEAREST;
  VkResult r1 = vkCreateSemaphore(dev_, &sci, nullptr, &acquire_sem_);
  VkResult r2 = vkCreateSampler(dev_, &smi, nullptr, &nearest_);
  // The same description is used again with only the filter changed, so both samplers clamp to the
  // edge and differ in nothing else.
  smi.magFilter = smi.minFilter = VK_FILTER_LINEAR;
  VkResult r3 = vkCreateSampler(dev_, &smi, nullptr, &linear_);
  if (r1 != VK_SUCCESS || r2 != VK_SUCCESS || r3 != VK_SUCCESS) {
    error = "Vulkan samplers could not be created";
    return false;
  }

  // 9. Sample count.
  samples_ = choose_samples(settings_.msaa);

  // 10. Pipelines, sheet array, targets.
  if (!make_scene_pipelines(error) || !make_ui_pipelines(error)) return false;
  ++pipelines_made_;
  // Four layers of 2048x1024 unsigned 16-bit texels. Integer texels cannot be filtered linearly,
  // so shaders have to read them unfiltered.
  if (!make_image(sheets_, 2048, 1024, 4, VK_FORMAT_R16_UINT,
                  VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                  VK_SAMPLE_COUNT_1_BIT)) {
    error = "Vulkan texture sheets could not be created";
    return false;
  }
  return make_targets(error);
}

// Returns the lowest memory type that is set in allowed, passes memory_type_mask and has all the
// wanted properties, or -1. Allowed bits of binary 1010 leave types 1 and 3 to try. With wanted 0,
// every allowed type qualifies.
int VkRenderer::memory_type(uint32_t allowed, VkMemoryPropertyFlags wanted) const {
  allowed &= memory_type_mask;
  for (uint32_t i = 0; i < mem_props_.memoryTypeCount; ++i)
    if ((allowed & (1u << i)) && (mem_props_.memoryTypes[i].propertyFlags & wanted) == wanted) return int(i);
  return -1;
}

// Overwrites im without releasing it, so the caller must pass an empty or destroyed image, or the
// old handles are lost. After a failure nothing is left allocated and im is empty again.
bool VkRenderer::make_image(Image& im, int width, int height, int layers, VkFormat format, VkImageUsageFlags usage,
                            VkImageAspectFlags aspect, VkSampleCountFlagBits samples) {
  im = Image{};
  VkImageCreateInfo ic{};
  ic.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  ic.imageType = VK_IMAGE_TYPE_2D;
  ic.format = format;
  ic.extent = {uint32_t(width), uint32_t(height), 1};
  ic.mipLevels = 1;
  ic.arrayLayers = uint32_t(layers);
  ic.samples = samples;
  ic.tiling = VK_IMAGE_TILING_OPTIMAL;
  ic.usage = usage;
  ic.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ic.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkResult r = vkCreateImage(dev_, &ic, nullptr, &im.img);
  if (r != VK_SUCCESS) {
    print_fail("vkCreateImage(dev, &ic, nullptr, &im.img)", r);
    im.img = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(dev_, im.img, &req);
  int type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // Device-local memory is preferred, but an image is never mapped here, so any type the image
  // allows will do.
  if (type < 0) type = memory_type(req.memoryTypeBits, 0);
  if (type < 0) {
    std::fprintf(stderr, "vulkan: no memory type for a %dx%d image\n", width, height);
    destroy_image(im);
    return false;
  }
  if (!allocate_memory(dev_, req, type, im.mem) ||
      !succeeded("vkBindImageMemory", vkBindImageMemory(dev_, im.img, im.mem, 0))) {
    destroy_image(im);
    return false;
  }
  VkImageViewCreateInfo vc{};
  vc.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  vc.image = im.img;
  // A single layer gets a plain 2D view and more layers an array view; the shader's sampler type
  // has to agree with that choice.
  vc.viewType = layers < 2 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  vc.format = format;
  vc.subresourceRange = {aspect, 0, 1, 0, uint32_t(layers)};
  r = vkCreateImageView(dev_, &vc, nullptr, &im.view);
  if (r != VK_SUCCESS) {
    print_fail("vkCreateImageView(dev, &vc, nullptr, &im.view)", r);
    im.view = VK_NULL_HANDLE;
    destroy_image(im);
    return false;
  }
  return true;
}

// Makes a buffer that stays mapped for its whole life. The memory is host-coherent, so CPU writes
// need no flush and CPU reads no invalidation. As in make_image, b is overwritten without being
// released and is empty after a failure.
bool VkRenderer::make_buffer(Buffer& b, uint64_t size, VkBufferUsageFlags usage) {
  b = Buffer{};
  VkBufferCreateInfo bc{};
  bc.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  bc.size = size;
  bc.usage = usage;
  bc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult r = vkCreateBuffer(dev_, &bc, nullptr, &b.buf);
  if (r != VK_SUCCESS) {
    print_fail("vkCreateBuffer(dev, &bc, nullptr, &b.buf)", r);
    b.buf = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(dev_, b.buf, &req);
  // Every buffer is written or read by the CPU through its mapping: no fallback to memory that
  // cannot be mapped.
  int type = memory_type(req.memoryTypeBits,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (type < 0) {
    std::fprintf(stderr, "vulkan: no host-visible memory for a buffer of %llu bytes\n",
                 static_cast<unsigned long long>(size));
    destroy_buffer(b);
    return false;
  }
  if (!allocate_memory(dev_, req, type, b.mem) ||
      !succeeded("vkBindBufferMemory", vkBindBufferMemory(dev_, b.buf, b.mem, 0))) {
    destroy_buffer(b);
    return false;
  }
  r = vkMapMemory(dev_, b.mem, 0, VK_WHOLE_SIZE, 0, &b.map);
  if (r != VK_SUCCESS) {
    print_fail("vkMapMemory(dev, b.mem, 0, VK_WHOLE_SIZE, 0, &b.map)", r);
    b.map = nullptr;
    destroy_buffer(b);
    return false;
  }
  b.size = size;
  return true;
}

// Growth at least doubles the size, so that slowly rising needs do not reallocate each time: from
// 1000 bytes, a need of 1500 gives 2000 and a need of 5000 gives 5000. The old contents are lost
// and the handle and mapping change, so the GPU must be done with the old buffer, and descriptors
// naming it must be written again. If the new buffer cannot be made, b is left empty.
bool VkRenderer::grow_buffer(Buffer& b, uint64_t needed, VkBufferUsageFlags usage) {
  if (b.ok() && b.size >= needed) return true;
  uint64_t size = needed > 2 * b.size ? needed : 2 * b.size;
  destroy_buffer(b);
  return make_buffer(b, size, usage);
}

// The view goes before its image and the image before its memory. Clearing the struct makes a
// second call harmless, and the null tests let it clean up a half-made image. The GPU must no
// longer be using it.
void VkRenderer::destroy_image(Image& im) {
  if (im.view) vkDestroyImageView(dev_, im.view, nullptr);
  if (im.img) vkDestroyImage(dev_, im.img, nullptr);
  if (im.mem) vkFreeMemory(dev_, im.mem, nullptr);
  im = Image{};
}

void VkRenderer::destroy_buffer(Buffer& b) {
  if (b.map) vkUnmapMemory(dev_, b.mem);
  if (b.buf) vkDestroyBuffer(dev_, b.buf, nullptr);
  if (b.mem) vkFreeMemory(dev_, b.mem, nullptr);
  b = Buffer{};
}

// Covers mip level 0 and the given number of layers, counted from layer 0. Queue ownership does
// not change, as a single queue family is used.
void VkRenderer::image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout,
                               VkImageAspectFlags aspect, VkPipelineStageFlags src_stage, VkAccessFlags src_access,
                               VkPipelineStageFlags dst_stage, VkAccessFlags dst_access, uint32_t layers) {
  VkImageMemoryBarrier b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  b.srcAccessMask = src_access;
  b.dstAccessMask = dst_access;
  b.oldLayout = old_layout;
  b.newLayout = new_layout;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {aspect, 0, 1, 0, layers};
  vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Returns at once when nothing is outstanding, because waiting on a fence that was never submitted
// would block for ever.
void VkRenderer::wait_submit() {
  if (!submit_pending_) return;
  const VkResult r = vkWaitForFences(dev_, 1, &fence_, VK_TRUE, UINT64_MAX);
  // Cleared before the result is looked at, so a failed wait is not repeated by the next call.
  submit_pending_ = false;
  if (r != VK_SUCCESS) {
    print_fail("vkWaitForFences(dev, 1, &fence, VK_TRUE, UINT64_MAX)", r);
    // After a failed wait the timestamps may never have been written, so the pending reads are
    // dropped.
    draw_times_pending_ = blit_times_pending_ = false;
    return;
  }
  if (timing_) read_gpu_times();
}

// There is one command buffer and one fence, so the previous submission must have finished before
// this call: resetting either while the GPU still uses it is not allowed.
VkCommandBuffer VkRenderer::begin_commands() {
  vkResetFences(dev_, 1, &fence_);
  vkResetCommandBuffer(cmd_, 0);
  VkCommandBufferBeginInfo bi{};
  bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd_, &bi);
  return cmd_;
}

// si is a copy in which the caller may have set semaphores; the type and the command buffer are
// filled in here. submit_pending_ is not touched, so a caller that wants wait_submit to wait for
// this work must set it.
bool VkRenderer::submit_commands(VkSubmitInfo si) {
  vkEndCommandBuffer(cmd_);
  si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cmd_;
  return succeeded("vkQueueSubmit(queue, 1, &si, fence)", vkQueueSubmit(queue_, 1, &si, fence_));
}

// Blocks until the GPU has finished the recorded work, so resources used by it may be changed or
// freed once this returns true. It waits on the fence directly and leaves submit_pending_ alone.
bool VkRenderer::submit_and_wait(const std::function<void(VkCommandBuffer)>& record) {
  record(begin_commands());
  return submit_commands() &&
         succeeded("vkWaitForFences(dev, 1, &fence, VK_TRUE, UINT64_MAX)",
                   vkWaitForFences(dev_, 1, &fence_, VK_TRUE, UINT64_MAX));
}

// Releases everything and sets the handles back to null, so it may be called again or before any
// init. Without a device, only the surface and the instance can exist.
void VkRenderer::destroy() {
  if (!dev_) {
    if (surface_ && instance_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
    surface_ = VK_NULL_HANDLE;
    if (instance_) vkDestroyInstance(instance_, nullptr);
    instance_ = VK_NULL_HANDLE;
    return;
  }
  // Nothing may be destroyed while the GPU still uses it, so all submitted work is waited for
  // first.
  vkDeviceWaitIdle(dev_);
  submit_pending_ = false;
  // The swapchain must go before the device that made it and before the surface it presents to.
  drop_swapchain();
  destroy_targets();
  destroy_image(sheets_);
  destroy_image(back_layer_);
  destroy_image(front_layer_);
  destroy_buffer(staging_);
  destroy_buffer(scene_vertices_);
  destroy_buffer(uniform_);
  destroy_buffer(readback_);
  destroy_buffer(ui_vertices_);
  destroy_image(atlas_);
  destroy_pipelines();
  for (VkPipeline* p : {&bloom_down_, &bloom_up_, &bloom_compose_}) {
    if (*p) vkDestroyPipeline(dev_, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
  if (bloom_layout_) vkDestroyPipelineLayout(dev_, bloom_layout_, nullptr);
  if (bloom_pool_) vkDestroyDescriptorPool(dev_, bloom_pool_, nullptr);
  if (bloom_set_layout_) vkDestroyDescriptorSetLayout(dev_, bloom_set_layout_, nullptr);
  bloom_layout_ = VK_NULL_HANDLE;
  bloom_pool_ = VK_NULL_HANDLE;
  bloom_set_layout_ = VK_NULL_HANDLE;
  // Destroying the pool has already freed its sets, so they are only forgotten here; the same
  // holds for the other sets below and for cmd_, which goes with its command pool.
  for (VkDescriptorSet& s : bloom_sets_) s = VK_NULL_HANDLE;
  release_render_passes();
  if (ui_layout_) vkDestroyPipelineLayout(dev_, ui_layout_, nullptr);
  if (ui_pool_) vkDestroyDescriptorPool(dev_, ui_pool_, nullptr);
  if (ui_set_layout_) vkDestroyDescriptorSetLayout(dev_, ui_set_layout_, nullptr);
  if (linear_) vkDestroySampler(dev_, linear_, nullptr);
  if (scene_layout_) vkDestroyPipelineLayout(dev_, scene_layout_, nullptr);
  if (query_pool_) vkDestroyQueryPool(dev_, query_pool_, nullptr);
  if (layer_layout_) vkDestroyPipelineLayout(dev_, layer_layout_, nullptr);
  if (scene_pool_) vkDestroyDescriptorPool(dev_, scene_pool_, nullptr);
  if (scene_set_layout_) vkDestroyDescriptorSetLayout(dev_, scene_set_layout_, nullptr);
  if (nearest_) vkDestroySampler(dev_, nearest_, nullptr);
  if (acquire_sem_) vkDestroySemaphore(dev_, acquire_sem_, nullptr);
  if (fence_) vkDestroyFence(dev_, fence_, nullptr);
  if (cmd_pool_) vkDestroyCommandPool(dev_, cmd_pool_, nullptr);
  vkDestroyDevice(dev_, nullptr);
  ui_layout_ = scene_layout_ = layer_layout_ = VK_NULL_HANDLE;
  ui_pool_ = scene_pool_ = VK_NULL_HANDLE;
  ui_set_layout_ = scene_set_layout_ = VK_NULL_HANDLE;
  atlas_set_ = backdrop_set_ = scene_set_ = VK_NULL_HANDLE;
  linear_ = nearest_ = VK_NULL_HANDLE;
  query_pool_ = VK_NULL_HANDLE;
  acquire_sem_ = VK_NULL_HANDLE;
  fence_ = VK_NULL_HANDLE;
  cmd_pool_ = VK_NULL_HANDLE;
  cmd_ = VK_NULL_HANDLE;
  queue_ = VK_NULL_HANDLE;
  dev_ = VK_NULL_HANDLE;
  timing_ = false;
  // These flags describe images that are now gone; left set, they would claim that the sheets and
  // the atlas are already filled after another init.
  sheets_uploaded_ = atlas_uploaded_ = false;
  layer_width_made_ = 0;
  layers_defined_ = false;
  // The surface belongs to the instance, not to the device, so it outlives the device but must go
  // before the instance.
  if (surface_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
  surface_ = VK_NULL_HANDLE;
  vkDestroyInstance(instance_, nullptr);
  instance_ = VK_NULL_HANDLE;
  phys_ = VK_NULL_HANDLE;
}

}  // namespace m3

#pragma once
// The program's Vulkan renderer: draws the Real3D scene, the tile-layer pictures and the
// menus' draw list into a scene colour image at the render size, then scales that onto the
// window or copies it back to memory. Vulkan 1.3 dynamic rendering, or classic render passes
// made and cached on first use on 1.1/1.2 devices (or with M3_VK11).
//
// Picture thread only: no internal threads, no locks. Every wait is on the renderer's own
// fence or on device idle.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "draw_list/draw_list.h"  // the UI draw list (header only; the renderer does not link the UI)
#include "tiles/spread.h"

namespace m3 {

struct Scene;
struct SceneVertex;
struct SceneViewport;
class Real3D;

class VkRenderer {
 public:
  struct Settings {
    int32_t width = 992;          // render size, pixels
    int32_t height = 768;
    uint8_t widescreen = 0;       // draw beyond 4:3
    float max_aspect = 0.0f;      // widest aspect drawn; 0 = no limit
    uint8_t spread = 1;           // move HUD pieces outwards in widescreen
    int32_t lighting = 1;         // lighting mode of the scene program
    int32_t texture_filter = 1;   // 0..2
    int32_t msaa = 4;             // wished sample count
    uint8_t bloom = 1;
    float bloom_strength = 1.0f;
    float picture_scale = 1.0f;   // below 0.999 the 4:3 picture is drawn smaller
  };

  struct Image {
    VkImage img = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    bool ok() const { return img != VK_NULL_HANDLE && view != VK_NULL_HANDLE; }
  };
  struct Buffer {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void* map = nullptr;
    uint64_t size = 0;
    bool ok() const { return buf != VK_NULL_HANDLE && map != nullptr; }
  };

  // Render-pass key: 17 words compared as raw bytes (see vk_passes.cpp for the word meanings).
  struct PassKey {
    uint32_t w[17] = {};
  };

  VkRenderer();
  ~VkRenderer();
  VkRenderer(const VkRenderer&) = delete;
  VkRenderer& operator=(const VkRenderer&) = delete;

  // Bring-up: instance (with the window system's extensions), device, command objects,
  // samplers, pipelines, sheet array and render targets at the Settings' size.
  bool init(const std::vector<const char*>& instance_extensions, std::string& error);
  // Presentation on a window surface (the renderer owns it from here on).
  bool attach_surface(VkSurfaceKHR surface, int window_width, int window_height, std::string& error);
  void request_size(int width, int height);
  void present();
  // The scene colour image as W x H pixels, bytes R, G, B, A in memory order. False (pixels
  // emptied) when there is nothing to read.
  bool read_back(std::vector<uint32_t>& pixels);
  // New settings; targets and pipelines are remade only when the size or sample count changes.
  // False with a message when the new targets could not be made (nothing is drawn until a
  // later call succeeds).
  bool apply_settings(const Settings& s, std::string* error = nullptr);
  void destroy();

  // One picture into the scene colour image. Returns the milliseconds from the start of
  // recording to the submit.
  double render(const Scene* scene, const uint16_t* sheet0, const uint16_t* sheet1, bool sheets_changed,
                const ui::DrawList* draw_list);
  // The UI atlas (RGBA8 words), uploaded at the next picture.
  void set_picture(const uint32_t* pixels, int width, int rows);
  // The tile generator's back and front pictures (width x 384 RGBA8 words each), the optional
  // 384-byte line record and the optional extra picture (width x 384), all copied; uploaded
  // with the next full picture.
  void set_layers(const uint32_t* back, const uint32_t* front, int width, const uint8_t* line_record,
                  const uint32_t* extra);
  // Width the layer pictures should have for the current settings.
  int layer_width() const { return layer_width_for(settings_); }
  // render with the sheets of a Real3D image (uploaded when its dirty map shows a change; the
  // map is cleared), or without sheets.
  double render_frame(Real3D* real3d, const Scene* scene, const ui::DrawList* draw_list);

  // Picture geometry shared by the viewport and layer drawing.
  struct Geometry {
    float W = 0, H = 0;      // render size
    float wide = 0, wide_offset = 0;
    float px = 0, py = 0, pw = 0, ph = 0;  // the 4:3 picture
    float sx = 1, sy = 1;    // picture pixels per arcade pixel
    bool scaled = false;     // picture scale below 0.999
  };
  // Where one viewport lands: the Vulkan viewport, scissor, projection terms and spot centre.
  struct Placement {
    float x = 0, y = 0, w = 0, h = 0;  // Vulkan viewport
    float k = 0, q = 0;                // x and y projection scales before mirroring
    float g = 0;                       // clip-space HUD shift
    float push_x_scale = 0, push_y_scale = 0, push_x_shift = 0;
    float spot_x = 0, spot_y = 0;
    int32_t left = 0, right = 0, top = 0, bottom = 0;  // scissor, right/bottom exclusive
    bool mirrored = false;
    bool scissor_empty() const { return right <= left || bottom <= top; }
  };
  // Per-picture results of the vertex assembly.
  struct Assembly {
    std::vector<uint32_t> first;             // per instance: first vertex in the vertex buffer
    std::vector<int32_t> k0, k1;             // per viewport: see-through class counts
    std::vector<std::vector<uint32_t>> instances;  // per viewport: its instances in order
    struct Run {
      uint32_t first, count;
      int64_t instance;  // -1 for vertices between instances
    };
    std::vector<Run> runs;  // scratch
  };

  // Pure rules, public for tests.
  static int layer_width_for(const Settings& s);
  static void picture_rect_for(const Settings& s, float& x, float& y, float& width, float& height);
  static Geometry geometry_for(const Settings& s);
  // mirror_centre: the c of a mirrored viewport of priority above 2 (clip-space middle of its
  // geometry).
  // A viewport whose window rectangle is not finite or lies past 2^20 pixels (a damaged scene)
  // gets an empty placement: nothing is drawn for it.
  static Placement place_viewport(const Geometry& g, bool widescreen, const SceneViewport& v, float hud_offset,
                                  bool scene_mirrored, float mirror_centre);
  // The placement's Vulkan viewport within the device's largest size and bounds range.
  static bool viewport_fits(const Placement& p, const float max_size[2], const float bounds[2]);
  // Writes the opaque and see-through vertices of scene in drawing order into out (at least
  // opaque + see-through entries) and fills a.
  static void assemble_vertices(const Scene& scene, SceneVertex* out, bool trans_layers, Assembly& a);

  // Pure rules, public for tests.
  static int device_score(VkPhysicalDeviceType type, uint32_t api_version, bool prefer_cpu);
  // Index of the winning device of (type, api version) pairs, -1 when none is 1.1 or later.
  static int pick_device(const std::vector<std::pair<VkPhysicalDeviceType, uint32_t>>& devices, bool prefer_cpu);
  static int pick_samples(int wish, VkSampleCountFlags colour_counts, VkSampleCountFlags depth_counts);
  static void backdrop_size(int width, int height, int& out_width, int& out_height);
  static bool vk11_asked(const char* value);  // the M3_VK11 rule
  // Sizes of the five bloom chain levels for a W x H render.
  static void bloom_sizes(int width, int height, int32_t widths[5], int32_t heights[5]);
  // Letterboxed destination of a W x H picture inside a swapchain image.
  static void letterbox(uint32_t sw, uint32_t sh, int w, int h, int32_t& x, int32_t& y, int32_t& dw, int32_t& dh);

  // State that callers and tests read.
  const Settings& settings() const { return settings_; }
  const std::string& gpu_name() const { return gpu_name_; }
  VkInstance instance() const { return instance_; }  // for the window system's surface maker
  bool emulate_passes() const { return emulate_passes_; }
  int samples() const { return samples_; }
  bool has_swapchain() const { return swapchain_ != VK_NULL_HANDLE; }
  uint32_t swapchain_width() const { return sc_width_; }
  uint32_t swapchain_height() const { return sc_height_; }
  // Upload counters, for tests and benchmarks: pictures that uploaded sheets, sheet layers
  // uploaded, bytes through the staging buffer at the last picture.
  uint64_t sheet_uploads() const { return sheet_upload_pictures_; }
  uint64_t sheet_layers_uploaded() const { return sheet_layers_uploaded_; }
  uint64_t last_staged_bytes() const { return last_staged_bytes_; }
  bool spread_active() const { return spread_active_; }
  const std::vector<float>& hud_offsets() const { return hud_offsets_; }
  // Counters of what apply_settings remade (targets, pipelines), for tests.
  uint64_t targets_made() const { return targets_made_; }
  uint64_t pipelines_made() const { return pipelines_made_; }
  size_t cached_render_passes() const { return pass_cache_.size(); }
  size_t cached_framebuffers() const { return fb_cache_.size(); }

  // Set by the picture thread: makes a new surface when the old one is lost.
  std::function<VkSurfaceKHR()> surface_maker;
  // Scenery pack sheets (array layers 2 and 3), written by the picture thread before a render.
  const uint16_t* scenery_sheet0 = nullptr;
  const uint16_t* scenery_sheet1 = nullptr;
  uint8_t scenery_sheets_changed = 0;
  // Memory types the renderer may allocate from (bit per type); narrowed by tests to check
  // the failure paths.
  uint32_t memory_type_mask = ~0u;

 private:
  struct FramebufferEntry {
    VkFramebuffer fb = VK_NULL_HANDLE;
    VkRenderPass pass = VK_NULL_HANDLE;
    uint32_t count = 0;
    uint32_t width = 0, height = 0;
    VkImageView views[5] = {};
  };
  struct PassEntry {
    std::string key;
    VkRenderPass pass = VK_NULL_HANDLE;
  };

  // Device objects.
  bool make_image(Image& im, int width, int height, int layers, VkFormat format, VkImageUsageFlags usage,
                  VkImageAspectFlags aspect, VkSampleCountFlagBits samples);
  bool make_buffer(Buffer& b, uint64_t size, VkBufferUsageFlags usage);
  bool grow_buffer(Buffer& b, uint64_t needed, VkBufferUsageFlags usage);
  void destroy_image(Image& im);
  void destroy_buffer(Buffer& b);
  int memory_type(uint32_t allowed, VkMemoryPropertyFlags wanted) const;
  void image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout,
                     VkImageAspectFlags aspect, VkPipelineStageFlags src_stage, VkAccessFlags src_access,
                     VkPipelineStageFlags dst_stage, VkAccessFlags dst_access, uint32_t layers = 1);
  int choose_samples(int settings_msaa) const;
  int texture_filter() const;
  void wait_submit();
  // The command buffer, reset together with the fence and begun for one submit.
  VkCommandBuffer begin_commands();
  // Ends the command buffer and submits it with the waits and signals of si, signalling the
  // fence. False with a message when the submit fails: the fence then never signals.
  bool submit_commands(VkSubmitInfo si = {});
  // One submit of what record writes, waited for.
  bool submit_and_wait(const std::function<void(VkCommandBuffer)>& record);

  // Scene drawing.
  bool make_layer_images(int width);
  void prepare_spread(const Scene& scene);
  void draw_viewports(VkCommandBuffer cb, const Scene& scene, const ui::DrawList* dl, bool bloom);
  void draw_layer(VkCommandBuffer cb, int which, const Scene& scene, const ui::DrawList* dl, VkPipeline pipe);
  void bloom(VkCommandBuffer cb);
  void bloom_pass(VkCommandBuffer cb, int level, VkPipeline pipe, VkDescriptorSet set, float src_w, float src_h,
                  uint32_t mode, bool load);

  // Pipelines. Every graphics pipeline has one dynamic viewport and scissor and draws filled,
  // unculled polygons; the rest is described here.
  struct PipelineDesc {
    VkShaderModule vs = VK_NULL_HANDLE, fs = VK_NULL_HANDLE;
    const VkSpecializationInfo* fragment_constants = nullptr;
    uint32_t vertex_stride = 0;  // 0: no vertex buffer
    const VkVertexInputAttributeDescription* attributes = nullptr;
    uint32_t attribute_count = 0;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    int samples = 1;
    bool alpha_to_coverage = false;
    bool depth_test = false, depth_write = false;
    VkCompareOp depth_compare = VK_COMPARE_OP_NEVER;
    VkPipelineColorBlendAttachmentState blend{};  // the same for every colour output
    uint32_t colour_outputs = 1;                  // at most 2
    VkFormat colour_formats[2] = {};
    VkFormat depth_format = VK_FORMAT_UNDEFINED;
    VkPipelineLayout layout = VK_NULL_HANDLE;
  };
  VkShaderModule make_module(const uint32_t* words, size_t count);
  // The pipeline for the dynamic rendering formats of d, or for the emulated render pass they
  // stand for; out is null on failure.
  bool make_graphics_pipeline(const PipelineDesc& d, VkPipeline& out);
  bool make_scene_pipelines(std::string& error);
  bool make_ui_pipelines(std::string& error);
  void destroy_pipelines();
  bool make_targets(std::string& error);
  void destroy_targets();
  bool make_bloom_pipelines(std::string& error);
  bool make_bloom_targets();
  void destroy_bloom_targets();

  // Passes (dynamic rendering or emulated render passes).
  bool begin_rendering(VkCommandBuffer cb, const VkRenderingInfo& info);
  void end_rendering(VkCommandBuffer cb);
  void pipeline_target(VkGraphicsPipelineCreateInfo& pci, VkPipelineRenderingCreateInfo& rci, int samples);
  VkRenderPass render_pass_for(const PassKey& key);
  VkFormat view_format(VkImageView view) const;
  void release_framebuffers();
  void release_render_passes();
  void pass_message(const char* text);

  // Presentation.
  void make_swapchain(int window_width, int window_height);
  void drop_swapchain();
  void read_gpu_times();
  void report_gpu_times();
  static double now_ms();

  std::string gpu_name_;
  int32_t filter_in_use_ = -1;
  bool emulate_passes_ = false;
  bool has_surface_ext_ = false;

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice phys_ = VK_NULL_HANDLE;
  VkDevice dev_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  uint32_t queue_family_ = 0;
  VkCommandPool cmd_pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cmd_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  bool submit_pending_ = false;
  VkPhysicalDeviceMemoryProperties mem_props_{};
  PFN_vkCmdBeginRendering begin_rendering_fn_ = nullptr;
  PFN_vkCmdEndRendering end_rendering_fn_ = nullptr;

  // GPU timing (M3_LOG_GPU_TIME).
  bool timing_ = false;
  VkQueryPool query_pool_ = VK_NULL_HANDLE;
  double ts_period_ = 1.0;
  bool draw_times_pending_ = false, blit_times_pending_ = false;
  double period_start_ = -1.0;
  double sum_draw_wait_ = 0, sum_record_ = 0, sum_present_wait_ = 0, sum_acquire_ = 0, sum_present_call_ = 0,
         sum_gpu_draw_ = 0, sum_gpu_blit_ = 0;
  uint64_t n_recorded_ = 0, n_presented_ = 0, n_sheet_uploads_ = 0, n_gpu_draw_ = 0, n_gpu_blit_ = 0;

  Settings settings_;

  // Render targets.
  Image colour_, depth_, msaa_colour_;
  int32_t samples_ = 1;
  bool targets_ok_ = false;
  Image bloom_mask_, msaa_bloom_mask_;
  Image bloom_chain_[5];
  int32_t bloom_w_[5] = {}, bloom_h_[5] = {};
  VkDescriptorSetLayout bloom_set_layout_ = VK_NULL_HANDLE;
  VkDescriptorPool bloom_pool_ = VK_NULL_HANDLE;
  VkDescriptorSet bloom_sets_[6] = {};  // 0: scene colour and mask; k: chain level k - 1
  VkPipelineLayout bloom_layout_ = VK_NULL_HANDLE;
  VkPipeline bloom_down_ = VK_NULL_HANDLE, bloom_up_ = VK_NULL_HANDLE, bloom_compose_ = VK_NULL_HANDLE;

  // Scene and layer pipelines: 0 opaque, 1 see-through, 2 see-through depth, 3 layer, 4-7 the
  // same with the bloom mask, 8 layer single sample, 9 depth only, 10 depth only with mask,
  // 11 layer-0 depth, 12 layer-0 depth with mask.
  VkPipeline pipes_[13] = {};

  Image sheets_, back_layer_, front_layer_;
  int32_t layer_width_wanted_ = 0, layer_width_made_ = 0;
  // The device's largest viewport and its bounds range (the least every device gives until read).
  float viewport_max_[2] = {4096, 4096};
  float viewport_bounds_[2] = {-8192, 8191};
  bool sheets_uploaded_ = false;
  std::vector<uint32_t> back_pixels_, front_pixels_, extra_pixels_;
  std::vector<uint8_t> line_record_;
  bool layers_fresh_ = false, spread_active_ = false, layers_defined_ = false;
  float spread_select_ = 0;  // this picture's tall-view factor (0: none)
  bool spread_on_ = false, spread_now_ = false;  // spread allowed; this picture spreads
  std::vector<spread::Piece> pieces_;
  std::vector<float> hud_offsets_;
  Assembly assembly_;
  Geometry geometry_;
  uint64_t sheet_upload_pictures_ = 0, sheet_layers_uploaded_ = 0, last_staged_bytes_ = 0;

  VkSampler nearest_ = VK_NULL_HANDLE, linear_ = VK_NULL_HANDLE;

  Image atlas_;
  std::vector<uint32_t> atlas_pixels_;
  int32_t atlas_width_ = 0, atlas_height_ = 0;
  bool atlas_pending_ = false, atlas_uploaded_ = false;
  Buffer ui_vertices_;
  VkDescriptorSetLayout ui_set_layout_ = VK_NULL_HANDLE;
  VkDescriptorPool ui_pool_ = VK_NULL_HANDLE;
  VkDescriptorSet atlas_set_ = VK_NULL_HANDLE, backdrop_set_ = VK_NULL_HANDLE;
  VkPipelineLayout ui_layout_ = VK_NULL_HANDLE;
  VkPipeline ui_scene_pipe_ = VK_NULL_HANDLE, ui_single_pipe_ = VK_NULL_HANDLE, ui_copy_pipe_ = VK_NULL_HANDLE;
  Image backdrop_;
  int32_t backdrop_w_ = 0, backdrop_h_ = 0;

  Buffer staging_, scene_vertices_, readback_, uniform_;

  VkDescriptorSetLayout scene_set_layout_ = VK_NULL_HANDLE;
  VkDescriptorPool scene_pool_ = VK_NULL_HANDLE;
  VkDescriptorSet scene_set_ = VK_NULL_HANDLE;
  VkPipelineLayout scene_layout_ = VK_NULL_HANDLE, layer_layout_ = VK_NULL_HANDLE;

  // Presentation.
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  bool surface_lost_ = false;
  bool rotated_ = false;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  std::vector<VkImage> sc_images_;
  VkSurfaceFormatKHR sc_format_{};
  uint32_t sc_width_ = 0, sc_height_ = 0;
  VkSemaphore acquire_sem_ = VK_NULL_HANDLE;
  std::vector<VkSemaphore> blit_sems_;
  bool sc_remake_ = false;
  int32_t req_width_ = 0, req_height_ = 0;

  // Pass emulation caches.
  std::vector<PassEntry> pass_cache_;
  std::vector<FramebufferEntry> fb_cache_;
  int pass_messages_ = 0;

  uint64_t targets_made_ = 0, pipelines_made_ = 0;
};

}  // namespace m3

// Descriptor layouts, the scene, layer and UI pipelines, and the render targets.
#include <cstring>

#include "plat/env.h"
#include "real3d/scene.h"
#include "render/vk_renderer.h"
#include "render/vk_shaders.h"

namespace m3 {

namespace {

// These must agree with view_format and with the D32 format in begin_rendering, or emulated
// pipelines would not be compatible with the passes they are drawn in.
constexpr VkFormat kColourFormat = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkFormat kMaskFormat = VK_FORMAT_R8_UNORM;
constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;
// This is 1/32. For an 8-bit alpha, 7 (about 0.0275) falls below the cut and 8 (about 0.0314)
// stays.
constexpr float kAlphaCut = 0.03125f;

// Source-over blending (alpha: source + destination x (1 - source alpha)) or plain writes; no
// write masks every channel.
VkPipelineColorBlendAttachmentState over_blend(bool blend, bool write) {
  VkPipelineColorBlendAttachmentState a{};
  a.blendEnable = blend ? VK_TRUE : VK_FALSE;
  // Colour is multiplied by source alpha here, so shaders must output it unmultiplied. Alpha uses
  // factor one instead: source alpha 0.25 over 0.5 gives 0.25 + 0.5 x 0.75 = 0.625.
  a.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  a.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  a.colorBlendOp = VK_BLEND_OP_ADD;
  a.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  a.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  a.alphaBlendOp = VK_BLEND_OP_ADD;
  a.colorWriteMask = write ? VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                 VK_COLOR_COMPONENT_A_BIT
                           : 0;
  return a;
}

// Only the pointer to the specialization data is kept, so that data must live until the pipeline
// has been created.
VkPipelineShaderStageCreateInfo stage(VkShaderStageFlagBits s, VkShaderModule m,
                                      const VkSpecializationInfo* specialization = nullptr) {
  VkPipelineShaderStageCreateInfo st{};
  st.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  st.stage = s;
  st.module = m;
  st.pName = "main";
  st.pSpecializationInfo = specialization;
  return st;
}

}  // namespace

// count is in 32-bit words while Vulkan wants bytes, hence the factor 4. Failure gives a null
// handle, which the pipeline makers test before building. The caller owns the module.
VkShaderModule VkRenderer::make_module(const uint32_t* words, size_t count) {
  VkShaderModuleCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  ci.codeSize = count * 4;
  ci.pCode = words;
  VkShaderModule m = VK_NULL_HANDLE;
  if (vkCreateShaderModule(dev_, &ci, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
  return m;
}

// Fills the fixed-function state from the description, lets pipeline_target attach the formats or
// render pass, then creates the pipeline. The old handle in out is overwritten without being
// destroyed, so destroy_pipelines has to run before a rebuild.
bool VkRenderer::make_graphics_pipeline(const PipelineDesc& d, VkPipeline& out) {
  out = VK_NULL_HANDLE;
  // The blend array below and the arrays behind pipeline_target have two colour entries.
  if (d.colour_outputs > 2) return false;
  const VkPipelineShaderStageCreateInfo stages[2] = {stage(VK_SHADER_STAGE_VERTEX_BIT, d.vs),
                                                     stage(VK_SHADER_STAGE_FRAGMENT_BIT, d.fs, d.fragment_constants)};

  const VkVertexInputBindingDescription binding{0, d.vertex_stride, VK_VERTEX_INPUT_RATE_VERTEX};
  VkPipelineVertexInputStateCreateInfo vi{};
  vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  // A stride of 0 means no vertex buffer: the vertex shader gets no attributes and must work from
  // the vertex index. The layer pipelines are made this way.
  if (d.vertex_stride) {
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &binding;
    vi.vertexAttributeDescriptionCount = d.attribute_count;
    vi.pVertexAttributeDescriptions = d.attributes;
  }
  VkPipelineInputAssemblyStateCreateInfo ia{};
  ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  ia.topology = d.topology;
  // Only the counts are given, because viewport and scissor are dynamic; both must be set in the
  // command buffer before a draw.
  VkPipelineViewportStateCreateInfo vp{};
  vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo rs{};
  rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  rs.cullMode = VK_CULL_MODE_NONE;
  rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  rs.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo ms{};
  ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  ms.rasterizationSamples = VkSampleCountFlagBits(d.samples);
  ms.alphaToCoverageEnable = d.alpha_to_coverage ? VK_TRUE : VK_FALSE;
  VkPipelineDepthStencilStateCreateInfo ds{};
  ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  // Vulkan ignores depth writes while the test is off, so a description that wants to write depth
  // must enable the test as well.
  ds.depthTestEnable = d.depth_test ? VK_TRUE : VK_FALSE;
  ds.depthWriteEnable = d.depth_write ? VK_TRUE : VK_FALSE;
  ds.depthCompareOp = d.depth_compare;
  // Both outputs get the same state, which Vulkan demands unless the independentBlend feature is
  // enabled.
  const VkPipelineColorBlendAttachmentState att[2] = {d.blend, d.blend};
  VkPipelineColorBlendStateCreateInfo cb{};
  cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  cb.attachmentCount = d.colour_outputs;
  cb.pAttachments = att;
  const VkDynamicState dyn_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dyn{};
  dyn.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dyn.dynamicStateCount = 2;
  dyn.pDynamicStates = dyn_states;

  VkPipelineRenderingCreateInfo rci{};
  rci.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rci.colorAttachmentCount = d.colour_outputs;
  rci.pColorAttachmentFormats = d.colour_formats;
  rci.depthAttachmentFormat = d.depth_format;

  VkGraphicsPipelineCreateInfo pci{};
  pci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  pci.stageCount = 2;
  pci.pStages = stages;
  pci.pVertexInputState = &vi;
  pci.pInputAssemblyState = &ia;
  pci.pViewportState = &vp;
  pci.pRasterizationState = &rs;
  pci.pMultisampleState = &ms;
  pci.pDepthStencilState = &ds;
  pci.pColorBlendState = &cb;
  pci.pDynamicState = &dyn;
  pci.layout = d.layout;
  // Has to come after rci is filled, since the emulated path reads its formats at once to build
  // the pass key.
  pipeline_target(pci, rci, d.samples);
  // With dynamic rendering a null render pass is normal. With emulation it means the pass could
  // not be made, and the pipeline has nothing to be built against.
  if (emulate_passes_ && !pci.renderPass) return false;
  return vkCreateGraphicsPipelines(dev_, VK_NULL_HANDLE, 1, &pci, nullptr, &out) == VK_SUCCESS;
}

// The set layout, pool, uniform buffer and pipeline layouts are made once, behind the
// scene_set_layout_ test, and outlive destroy_pipelines. Modules and pipelines are made on each
// call, so a changed sample count, texture filter or environment setting takes effect by
// destroying the pipelines and calling this again.
bool VkRenderer::make_scene_pipelines(std::string& error) {
  if (!scene_set_layout_) {
    VkDescriptorSetLayoutBinding b[3] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    VkDescriptorSetLayoutCreateInfo lci{};
    lci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    lci.bindingCount = 3;
    lci.pBindings = b;
    // Binding 0 has one image and binding 1 an array of two, which makes the three samplers for
    // the single set.
    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3},
                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}};
    VkDescriptorPoolCreateInfo dpi{};
    dpi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    dpi.maxSets = 1;
    dpi.poolSizeCount = 2;
    dpi.pPoolSizes = sizes;
    if (vkCreateDescriptorSetLayout(dev_, &lci, nullptr, &scene_set_layout_) != VK_SUCCESS) {
      scene_set_layout_ = VK_NULL_HANDLE;
      error = "Vulkan pipelines could not be created";
      return false;
    }
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &scene_set_layout_;
    // The comma expression stores the new pool in ai after it has been created and before the set
    // is allocated, while the chain still stops at the first failure.
    if (vkCreateDescriptorPool(dev_, &dpi, nullptr, &scene_pool_) != VK_SUCCESS ||
        (ai.descriptorPool = scene_pool_, vkAllocateDescriptorSets(dev_, &ai, &scene_set_) != VK_SUCCESS) ||
        !make_buffer(uniform_, 8192, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)) {
      error = "Vulkan pipelines could not be created";
      return false;
    }
    // Zeroed so that a draw before the first update reads defined values. The size must stay equal
    // to the buffer's and to the range in bi; 8192 is within the 16384 bytes every Vulkan device
    // allows for a uniform range.
    std::memset(uniform_.map, 0, 8192);
    VkDescriptorBufferInfo bi{uniform_.buf, 0, 8192};
    // Only the uniform buffer is written here. The image bindings 0 and 1 also need valid contents
    // before a draw that samples them.
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = scene_set_;
    w.dstBinding = 2;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    w.pBufferInfo = &bi;
    vkUpdateDescriptorSets(dev_, 1, &w, 0, nullptr);

    // 128 bytes is the smallest push constant limit Vulkan guarantees, so this range cannot grow
    // without checking the device.
    VkPushConstantRange scene_push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 128};
    VkPushConstantRange layer_push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 40};
    VkPipelineLayoutCreateInfo pli{};
    pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pli.setLayoutCount = 1;
    pli.pSetLayouts = &scene_set_layout_;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &scene_push;
    VkResult r1 = vkCreatePipelineLayout(dev_, &pli, nullptr, &scene_layout_);
    // Same set layout but another push range. By Vulkan's rules that makes the two layouts
    // incompatible, so a set bound through one must be bound again when switching to the other.
    pli.pPushConstantRanges = &layer_push;
    VkResult r2 = vkCreatePipelineLayout(dev_, &pli, nullptr, &layer_layout_);
    if (r1 != VK_SUCCESS || r2 != VK_SUCCESS) {
      error = "Vulkan pipelines could not be created";
      return false;
    }
  }

  // The filter is compiled into the pipelines as a constant, so this records what they were built
  // with; a new choice needs a rebuild.
  filter_in_use_ = texture_filter();
  float layer0_alpha = float(plat::env_double("M3_LAYER0_ALPHA", 0.75));
  VkShaderModule svs = make_module(shaders::scene_vert.words, shaders::scene_vert.count);
  VkShaderModule sfs = make_module(shaders::scene_frag.words, shaders::scene_frag.count);
  VkShaderModule lvs = make_module(shaders::layer_vert.words, shaders::layer_vert.count);
  VkShaderModule lfs = make_module(shaders::layer_frag.words, shaders::layer_frag.count);
  // One row describes one pipeline: scene or layer shaders, blending, depth writes, colour
  // outputs, single-sampled or not, colour writes, and the alpha cut. The cut reaches only scene
  // rows, since layer rows get no constants.
  struct Row {
    bool scene, blend, depth_write;
    int outputs;
    bool single, write;
    float cut;
  };
  // A row's position is its index in pipes_, so reordering changes what each index draws. Rows 0-2
  // are scene opaque, blended, and blended with depth writes; 3 is the blended layer; 4-7 repeat
  // them with the mask output. Row 8 is a single-sampled layer without depth. Rows 9-12 write
  // depth only, for one or two outputs, the last two with the layer0_alpha cut.
  const Row rows[13] = {
      {true, false, true, 1, false, true, kAlphaCut},   {true, true, false, 1, false, true, kAlphaCut},
      {true, true, true, 1, false, true, kAlphaCut},    {false, true, false, 1, false, true, 0},
      {true, false, true, 2, false, true, kAlphaCut},   {true, true, false, 2, false, true, kAlphaCut},
      {true, true, true, 2, false, true, kAlphaCut},    {false, true, false, 2, false, true, 0},
      {false, true, false, 1, true, true, 0},           {true, false, true, 1, false, false, kAlphaCut},
      {true, false, true, 2, false, false, kAlphaCut},  {true, false, true, 1, false, false, layer0_alpha},
      {true, false, true, 2, false, false, layer0_alpha}};
  // Offsets must follow SceneVertex exactly. The fields are packed without gaps: three floats end
  // at 12, two more at 20, and so on to the last word at 56, which ends at byte 60.
  const VkVertexInputAttributeDescription attrs[9] = {
      {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
      {2, 0, VK_FORMAT_R32_SFLOAT, 20},      {3, 0, VK_FORMAT_R32_UINT, 24},
      {4, 0, VK_FORMAT_R32_UINT, 28},        {5, 0, VK_FORMAT_R32_UINT, 32},
      {6, 0, VK_FORMAT_R32G32B32_SFLOAT, 36}, {7, 0, VK_FORMAT_R32G32_SFLOAT, 48},
      {8, 0, VK_FORMAT_R32_UINT, 56}};
  // Constant 0 is read at byte 0 and constant 1 at byte 4, matching the two members of the
  // constants struct in the loop.
  const VkSpecializationMapEntry entries[2] = {{0, 0, 4}, {1, 4, 4}};
  // The larger depth wins, so depth must be cleared to a low value. Accepting equal depth lets
  // geometry be drawn again over its own depth, for example after a depth-only row;
  // M3_DEPTH_STRICT rejects such fragments.
  const VkCompareOp depth_compare =
      plat::env_set("M3_DEPTH_STRICT") ? VK_COMPARE_OP_GREATER : VK_COMPARE_OP_GREATER_OR_EQUAL;
  bool ok = svs && sfs && lvs && lfs;
  // The loop stops at the first failure. Pipelines already made stay in pipes_, where
  // destroy_pipelines finds them.
  for (int i = 0; i < 13 && ok; ++i) {
    const Row& r = rows[i];
    // Scene constants: the texture filter and the alpha below which a fragment is dropped.
    const struct {
      // A negative filter_in_use_ reaches the shader as 0, while the member keeps the negative
      // value.
      int32_t filter;
      float alpha_cut;
    } constants{filter_in_use_ < 0 ? 0 : filter_in_use_, r.cut};
    const VkSpecializationInfo specialization{2, entries, sizeof(constants), &constants};
    PipelineDesc d;
    d.vs = r.scene ? svs : lvs;
    d.fs = r.scene ? sfs : lfs;
    d.samples = r.single ? 1 : samples_;
    if (r.scene) {
      d.fragment_constants = &specialization;
      d.vertex_stride = uint32_t(sizeof(SceneVertex));
      d.attributes = attrs;
      d.attribute_count = 9;
    }
    d.topology = r.scene ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    // Coverage from alpha softens cut-out edges, so it is kept to opaque scene rows that write
    // colour. Blended rows already use alpha in the blend, and with one sample there is no partial
    // coverage to give.
    d.alpha_to_coverage = d.samples > 1 && r.scene && r.write && !r.blend;
    d.depth_test = r.scene;
    d.depth_write = r.depth_write;
    d.depth_compare = depth_compare;
    d.blend = over_blend(r.blend, r.write);
    d.colour_outputs = uint32_t(r.outputs);
    // Both formats are always set, but only the first colour_outputs of them are read. Depth-only
    // rows still name their outputs, because a pipeline must match the attachments of the pass it
    // is drawn in.
    d.colour_formats[0] = kColourFormat;
    d.colour_formats[1] = kMaskFormat;
    d.depth_format = r.single ? VK_FORMAT_UNDEFINED : kDepthFormat;
    d.layout = r.scene ? scene_layout_ : layer_layout_;
    ok = make_graphics_pipeline(d, pipes_[i]);
  }
  // Modules are needed only while pipelines are being created, so they go on success and failure
  // alike; some may be null if one could not be made.
  for (VkShaderModule m : {svs, sfs, lvs, lfs})
    if (m) vkDestroyShaderModule(dev_, m, nullptr);
  if (!ok) {
    error = "Vulkan pipelines could not be created";
    return false;
  }
  return make_bloom_pipelines(error);
}

// Same scheme as the scene: atlas, layouts and sets are made once, and the three pipelines on each
// call. Run it before make_targets, which fills the backdrop set only if that set already exists.
bool VkRenderer::make_ui_pipelines(std::string& error) {
  error.clear();
  if (!ui_set_layout_) {
    // The atlas comes before ui_set_layout_, so if it fails the test above still holds and the
    // next call starts over. At four bytes a texel it takes 32 MiB.
    if (!make_image(atlas_, 2048, 4096, 1, kColourFormat,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    VK_SAMPLE_COUNT_1_BIT)) {
      error = "Vulkan UI pipeline could not be created";
      return false;
    }
    VkDescriptorSetLayoutBinding b{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                   nullptr};
    VkDescriptorSetLayoutCreateInfo lci{};
    lci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    lci.bindingCount = 1;
    lci.pBindings = &b;
    // Two sets of one image each, for the atlas and the backdrop. They share a layout, so one
    // pipeline can draw with either just by binding another set.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2};
    VkDescriptorPoolCreateInfo dpi{};
    dpi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    dpi.maxSets = 2;
    dpi.poolSizeCount = 1;
    dpi.pPoolSizes = &size;
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
    VkPipelineLayoutCreateInfo pli{};
    pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pli.setLayoutCount = 1;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &push;
    if (vkCreateDescriptorSetLayout(dev_, &lci, nullptr, &ui_set_layout_) != VK_SUCCESS) {
      ui_set_layout_ = VK_NULL_HANDLE;
      error = "Vulkan UI pipeline could not be created";
      return false;
    }
    VkDescriptorSetLayout layouts[2] = {ui_set_layout_, ui_set_layout_};
    VkDescriptorSet sets[2] = {};
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorSetCount = 2;
    ai.pSetLayouts = layouts;
    pli.pSetLayouts = &ui_set_layout_;
    if (vkCreateDescriptorPool(dev_, &dpi, nullptr, &ui_pool_) != VK_SUCCESS ||
        (ai.descriptorPool = ui_pool_, vkAllocateDescriptorSets(dev_, &ai, sets) != VK_SUCCESS) ||
        vkCreatePipelineLayout(dev_, &pli, nullptr, &ui_layout_) != VK_SUCCESS) {
      error = "Vulkan UI pipeline could not be created";
      return false;
    }
    atlas_set_ = sets[0];
    backdrop_set_ = sets[1];
    // Names the layout the atlas must be in when it is sampled; writing the descriptor does not
    // move the image there.
    VkDescriptorImageInfo ii{linear_, atlas_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = atlas_set_;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &ii;
    vkUpdateDescriptorSets(dev_, 1, &w, 0, nullptr);
  }
  VkShaderModule vs = make_module(shaders::ui_vert.words, shaders::ui_vert.count);
  VkShaderModule fs = make_module(shaders::ui_frag.words, shaders::ui_frag.count);
  // Offsets must follow ui::DrawVertex. The third field is four bytes read as values from 0 to 1,
  // which is why the next one starts at 20; the last word ends at byte 44.
  const VkVertexInputAttributeDescription attrs[6] = {
      {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},       {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
      {2, 0, VK_FORMAT_R8G8B8A8_UNORM, 16},     {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 20},
      {4, 0, VK_FORMAT_R32_SFLOAT, 36},         {5, 0, VK_FORMAT_R32_UINT, 40}};
  // Into the scene's samples over its depth (no test), or single-sampled blended or copied.
  auto ui_pipeline = [&](int samples, bool depth, bool blend, VkPipeline& out) {
    // Fields not set here, among them colour_outputs, topology and the depth test, keep the
    // defaults of PipelineDesc.
    PipelineDesc d;
    d.vs = vs;
    d.fs = fs;
    d.vertex_stride = uint32_t(sizeof(ui::DrawVertex));
    d.attributes = attrs;
    d.attribute_count = 6;
    d.samples = samples;
    d.blend = over_blend(blend, true);
    d.colour_formats[0] = kColourFormat;
    // The depth format is named although no depth test is asked for, since the pipeline must match
    // a pass that has a depth attachment.
    d.depth_format = depth ? kDepthFormat : VK_FORMAT_UNDEFINED;
    d.layout = ui_layout_;
    return make_graphics_pipeline(d, out);
  };
  bool ok = vs && fs && ui_pipeline(samples_, true, true, ui_scene_pipe_) &&
            ui_pipeline(1, false, true, ui_single_pipe_) && ui_pipeline(1, false, false, ui_copy_pipe_);
  if (vs) vkDestroyShaderModule(dev_, vs, nullptr);
  if (fs) vkDestroyShaderModule(dev_, fs, nullptr);
  if (!ok) {
    error = "Vulkan UI pipeline could not be created";
    return false;
  }
  return true;
}

// The device must have finished with these pipelines. Handles are set to null, so a second call
// does nothing. Layouts, pools and sets are kept for the next build.
void VkRenderer::destroy_pipelines() {
  for (VkPipeline& p : pipes_) {
    if (p) vkDestroyPipeline(dev_, p, nullptr);
    p = VK_NULL_HANDLE;
  }
  for (VkPipeline* p : {&ui_scene_pipe_, &ui_single_pipe_, &ui_copy_pipe_}) {
    if (*p) vkDestroyPipeline(dev_, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
}

// Makes the size-dependent images, clears the colour image, then points the backdrop set at its
// new view. targets_ok_ is false from the start and becomes true only after the last step.
bool VkRenderer::make_targets(std::string& error) {
  const int w = settings_.width, h = settings_.height;
  const auto samples = VkSampleCountFlagBits(samples_);
  targets_ok_ = false;
  bool ok =
      make_image(colour_, w, h, 1, kColourFormat,
                 VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                 VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT) &&
      make_image(bloom_mask_, w, h, 1, kMaskFormat,
                 VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                 VK_SAMPLE_COUNT_1_BIT) &&
      make_image(depth_, w, h, 1, kDepthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                 VK_IMAGE_ASPECT_DEPTH_BIT, samples);
  // With one sample there is nothing to resolve, so these are not made. Transient images can serve
  // only as attachments; what must outlive the pass has to be resolved into colour_ and
  // bloom_mask_, which are single-sampled for that reason. depth_ has the same sample count as
  // these two.
  if (ok && samples_ > 1)
    ok = make_image(msaa_colour_, w, h, 1, kColourFormat,
                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, samples) &&
         make_image(msaa_bloom_mask_, w, h, 1, kMaskFormat,
                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, samples);
  if (ok) ok = make_bloom_targets();
  if (ok) {
    // Sets backdrop_w_ and backdrop_h_, which the next call uses as the image size.
    backdrop_size(w, h, backdrop_w_, backdrop_h_);
    ok = make_image(backdrop_, backdrop_w_, backdrop_h_, 1, kColourFormat,
                    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    VK_SAMPLE_COUNT_1_BIT);
  }
  // The scene colour image waits in the transfer-source layout, cleared to black, so a
  // present or read-back before the first picture reads something defined.
  if (ok) {
    ok = submit_and_wait([&](VkCommandBuffer cb) {
      // Starting from the undefined layout discards the old contents, which is fine because the
      // clear overwrites the whole image.
      image_barrier(cb, colour_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                    VK_ACCESS_TRANSFER_WRITE_BIT);
      VkClearColorValue black{};
      // The other channels are zero from the initialiser; alpha is set to 1 so the black is
      // opaque.
      black.float32[3] = 1.0f;
      VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkCmdClearColorImage(cb, colour_.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
      image_barrier(cb, colour_.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                    VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    });
  }
  // A failure in any step, the clear included, ends here, and destroy_targets also handles a
  // partly built set.
  if (!ok) {
    destroy_targets();
    error = "Vulkan render targets could not be created";
    return false;
  }
  // The view is new on each call, so the descriptor has to be written again. No pending command
  // buffer may be using the set at this point.
  if (backdrop_set_) {
    VkDescriptorImageInfo ii{linear_, backdrop_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = backdrop_set_;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &ii;
    vkUpdateDescriptorSets(dev_, 1, &w, 0, nullptr);
  }
  targets_ok_ = true;
  // Counts complete sets only; a failed attempt returns before this.
  ++targets_made_;
  return true;
}

void VkRenderer::destroy_targets() {
  // The cached framebuffers refer to the views destroyed below, and a later view could get the
  // same handle value and match a dead entry. Render passes stay, as they depend on formats and
  // not on images.
  release_framebuffers();
  destroy_image(colour_);
  destroy_image(depth_);
  destroy_image(backdrop_);
  destroy_image(msaa_colour_);
  destroy_bloom_targets();
  targets_ok_ = false;
}

}  // namespace m3

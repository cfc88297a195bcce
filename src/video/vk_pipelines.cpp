// Descriptor layouts, the scene, layer and UI pipelines, and the render targets.
#include <cstdio>
#include <cstring>

#include "plat/env.h"
#include "video/scene.h"
#include "video/vk_renderer.h"
#include "video/vk_shaders.h"

namespace m3 {

namespace {

// Builds the Vulkan objects that the renderer draws with: descriptor sets, pipeline layouts,
// pipelines for the scene, the layers and the UI, and the render target images. Layouts, pools and
// sets are made on the first call of make_scene_pipelines and make_ui_pipelines and outlive
// destroy_pipelines, so a later call rebuilds just the pipelines. Shader modules live only as long
// as the pipelines are being created. make_targets uses the shared command buffer and fence, and
// it fills the backdrop descriptor only if make_ui_pipelines has already allocated that set.
constexpr VkFormat kColourFormat = VK_FORMAT_R8G8B8A8_UNORM;
// Format of the second colour output. A pipeline with two outputs must be used in a pass whose
// attachments have these two formats in this order.
constexpr VkFormat kMaskFormat = VK_FORMAT_R8_UNORM;
// Depth runs in reverse here: the scene pass clears it to 0 and the compare operation keeps
// greater values, so a larger depth is nearer.
constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;
// This is 1/32, or about 8 on a 0 to 255 alpha scale. It reaches the scene fragment shader as
// specialization constant 1.
constexpr float kAlphaCut = 0.03125f;

// Keeps the fixed-function state of one pipeline together, because the create info holds pointers
// to these structs and not copies. The object has to live until vkCreateGraphicsPipelines returns.
// It must not be copied or moved after construction either, since cb and dyn point at its own att
// and dyn_states arrays.
struct PipelineParts {
  VkPipelineInputAssemblyStateCreateInfo ia{};
  VkPipelineViewportStateCreateInfo vp{};
  VkPipelineRasterizationStateCreateInfo rs{};
  VkPipelineMultisampleStateCreateInfo ms{};
  VkPipelineDepthStencilStateCreateInfo ds{};
  VkPipelineColorBlendAttachmentState att[2]{};
  VkPipelineColorBlendStateCreateInfo cb{};
  VkDynamicState dyn_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dyn{};

  // Structs start zeroed, so whatever is not set here is off, including depth test and depth
  // write; make_pipeline switches those on afterwards. The outputs argument may be at most 2, the
  // size of att.
  PipelineParts(VkPrimitiveTopology topology, int samples, int outputs, bool blend, bool write) {
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    dyn.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    ia.topology = topology;
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // With culling off, both sides of a triangle are drawn and the winding order has no effect on
    // visibility.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    // The cast works because Vulkan's sample count flags have the value of the count itself: 4
    // samples is VK_SAMPLE_COUNT_4_BIT, which is 4.
    ms.rasterizationSamples = VkSampleCountFlagBits(samples);
    // Both entries are filled with identical state even for one output; attachmentCount below
    // decides how many are read. Identical entries also avoid needing the independentBlend device
    // feature.
    for (int i = 0; i < 2; ++i) {
      VkPipelineColorBlendAttachmentState& a = att[i];
      a.blendEnable = blend ? VK_TRUE : VK_FALSE;
      // Colour is source times alpha plus target times one minus alpha. Alpha uses a source factor
      // of one, so a 0.25 alpha fragment over an opaque target gives 0.25 + 1 * 0.75 = 1 and the
      // target stays opaque.
      a.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
      a.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      a.colorBlendOp = VK_BLEND_OP_ADD;
      a.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      a.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      a.alphaBlendOp = VK_BLEND_OP_ADD;
      // An empty mask turns the pipeline into a depth-only one: fragments still run and can be
      // discarded by the alpha cut, but no colour is changed.
      a.colorWriteMask = write ? VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                     VK_COLOR_COMPONENT_A_BIT
                               : 0;
    }
    cb.attachmentCount = uint32_t(outputs);
    cb.pAttachments = att;
    // Viewport and scissor are set while recording, so a change of render size needs no new
    // pipelines. In return, each pass has to set both before its first draw.
    dyn.dynamicStateCount = 2;
    dyn.pDynamicStates = dyn_states;
  }

  // Stores addresses of this object's members in pci, so pci is usable only while this object
  // exists.
  void fill(VkGraphicsPipelineCreateInfo& pci) {
    pci.pInputAssemblyState = &ia;
    pci.pViewportState = &vp;
    pci.pRasterizationState = &rs;
    pci.pMultisampleState = &ms;
    pci.pDepthStencilState = &ds;
    pci.pColorBlendState = &cb;
    pci.pDynamicState = &dyn;
  }
};

// The module and the specialization data are referenced, not copied, and must stay valid until the
// pipeline is created. A null specialization leaves the shader's own default constants in force.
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

// Takes the size in 32-bit words, while Vulkan wants bytes, hence the factor of 4. The caller owns
// the module and destroys it; a failure gives a null handle, which the callers test before
// building anything.
VkShaderModule VkRenderer::make_module(const uint32_t* words, size_t count) {
  VkShaderModuleCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  ci.codeSize = count * 4;
  ci.pCode = words;
  VkShaderModule m = VK_NULL_HANDLE;
  if (vkCreateShaderModule(dev_, &ci, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
  return m;
}

// Builds one scene or layer pipeline into out. The scene flag selects the vertex input, topology,
// depth test, pipeline layout and specialization together. Any pipeline already held in out is
// overwritten without being destroyed, so destroy_pipelines has to come first on a rebuild.
bool VkRenderer::make_pipeline(bool scene, bool blend, bool depth_write, int colour_outputs, bool single_sample,
                               bool colour_write, float alpha_cut, VkPipeline& out, VkShaderModule vs,
                               VkShaderModule fs) {
  out = VK_NULL_HANDLE;
  int samples = single_sample ? 1 : samples_;
  // Values baked into the scene fragment shader. A negative filter_in_use_ is passed as 0. Since
  // the filter is a constant of the pipeline, changing it means building the pipelines again.
  struct {
    int32_t filter;
    float alpha_cut;
  } spec_data{filter_in_use_ < 0 ? 0 : filter_in_use_, alpha_cut};
  // Each entry is constant id, byte offset and size, so constant 0 reads the filter at offset 0
  // and constant 1 reads the alpha cut at offset 4. The entries must follow any change to the
  // struct above.
  VkSpecializationMapEntry entries[2] = {{0, 0, 4}, {1, 4, 4}};
  VkSpecializationInfo specialization{2, entries, sizeof(spec_data), &spec_data};
  VkPipelineShaderStageCreateInfo stages[2] = {
      stage(VK_SHADER_STAGE_VERTEX_BIT, vs),
      stage(VK_SHADER_STAGE_FRAGMENT_BIT, fs, scene ? &specialization : nullptr)};

  VkVertexInputBindingDescription binding{0, uint32_t(sizeof(SceneVertex)), VK_VERTEX_INPUT_RATE_VERTEX};
  // Each row is location, binding, format and byte offset. The offsets are written by hand and
  // cover bytes 0 to 59, the last being a 4-byte integer at 56, so they have to be changed
  // together with SceneVertex and the shader's inputs.
  const VkVertexInputAttributeDescription attrs[9] = {
      {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
      {2, 0, VK_FORMAT_R32_SFLOAT, 20},      {3, 0, VK_FORMAT_R32_UINT, 24},
      {4, 0, VK_FORMAT_R32_UINT, 28},        {5, 0, VK_FORMAT_R32_UINT, 32},
      {6, 0, VK_FORMAT_R32G32B32_SFLOAT, 36}, {7, 0, VK_FORMAT_R32G32_SFLOAT, 48},
      {8, 0, VK_FORMAT_R32_UINT, 56}};
  VkPipelineVertexInputStateCreateInfo vi{};
  vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  // Layer pipelines have no vertex input at all. Their vertex shader has to produce the corners of
  // the triangle strip without a vertex buffer.
  if (scene) {
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &binding;
    vi.vertexAttributeDescriptionCount = 9;
    vi.pVertexAttributeDescriptions = attrs;
  }

  PipelineParts p(scene ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, samples,
                  colour_outputs, blend, colour_write);
  // Alpha to coverage softens cut-out edges and makes sense only with several samples and opaque
  // colour output. Blended pipelines already use alpha for mixing, and depth-only ones are left
  // out too. At 4 samples, row 0 of the table below gets it while rows 1 and 9 do not.
  p.ms.alphaToCoverageEnable = (samples > 1 && scene && colour_write && !blend) ? VK_TRUE : VK_FALSE;
  p.ds.depthTestEnable = scene ? VK_TRUE : VK_FALSE;
  p.ds.depthWriteEnable = depth_write ? VK_TRUE : VK_FALSE;
  // Accepting equal depth lets a later draw at the same depth replace an earlier one, for instance
  // colour drawn over depth that a depth-only pipeline laid down. With M3_DEPTH_STRICT set, the
  // first draw at a given depth wins instead.
  p.ds.depthCompareOp = plat::env_set("M3_DEPTH_STRICT") ? VK_COMPARE_OP_GREATER : VK_COMPARE_OP_GREATER_OR_EQUAL;

  VkFormat formats[2] = {kColourFormat, kMaskFormat};
  VkPipelineRenderingCreateInfo rci{};
  rci.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rci.colorAttachmentCount = uint32_t(colour_outputs);
  rci.pColorAttachmentFormats = formats;
  // The depth image has samples_ samples, so it cannot be attached to a single-sample pass when
  // multisampling is on. Such pipelines declare no depth attachment.
  rci.depthAttachmentFormat = single_sample ? VK_FORMAT_UNDEFINED : kDepthFormat;

  VkGraphicsPipelineCreateInfo pci{};

  pci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  pci.stageCount = 2;
  pci.pStages = stages;
  pci.pVertexInputState = &vi;
  p.fill(pci);
  pci.layout = scene ? scene_layout_ : layer_layout_;
  pipeline_target(pci, rci, samples);
  // With emulated passes the pipeline needs a render pass object in place of the dynamic rendering
  // formats. If pipeline_target has set none, stop before Vulkan is given an unusable description;
  // out is still null.
  if (emulate_passes_ && !pci.renderPass) return false;
  return vkCreateGraphicsPipelines(dev_, VK_NULL_HANDLE, 1, &pci, nullptr, &out) == VK_SUCCESS;
}

// Creates the shared scene objects if they do not exist yet, then all the scene and layer
// pipelines, then the bloom ones. On a rebuild, render calls destroy_pipelines first, with the
// device idle.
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
    // The pool holds exactly one set: three image samplers, which are binding 0 plus the array of
    // two at binding 1, and one uniform buffer. Adding a binding means raising these numbers as
    // well.
    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3},
                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}};
    VkDescriptorPoolCreateInfo dpi{};
    dpi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    dpi.maxSets = 1;
    dpi.poolSizeCount = 2;
    dpi.pPoolSizes = sizes;
    if (vkCreateDescriptorSetLayout(dev_, &lci, nullptr, &scene_set_layout_) != VK_SUCCESS) {
      // Nulled so that the test at the top of the function sees no layout and tries again on the
      // next call.
      scene_set_layout_ = VK_NULL_HANDLE;
      error = "Vulkan pipelines could not be created";
      return false;
    }
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &scene_set_layout_;
    // The steps depend on one another: the comma expression copies the pool handle into ai only
    // after the pool has been created and before the allocation reads it. The || chain stops at
    // the first failure.
    if (vkCreateDescriptorPool(dev_, &dpi, nullptr, &scene_pool_) != VK_SUCCESS ||
        (ai.descriptorPool = scene_pool_, vkAllocateDescriptorSets(dev_, &ai, &scene_set_) != VK_SUCCESS) ||
        !make_buffer(uniform_, 8192, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)) {
      error = "Vulkan pipelines could not be created";
      return false;
    }
    // The buffer starts zeroed so the shader reads defined values before any real ones are
    // written. The size of 8192 is repeated in the descriptor range below, and the two must agree.
    std::memset(uniform_.map, 0, 8192);
    VkDescriptorBufferInfo bi{uniform_.buf, 0, 8192};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = scene_set_;
    // Only the uniform buffer is written here. The image bindings 0 and 1 have to be written
    // before a draw uses the set.
    w.dstBinding = 2;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    w.pBufferInfo = &bi;
    vkUpdateDescriptorSets(dev_, 1, &w, 0, nullptr);

    // 128 bytes is the push constant size that every Vulkan device must support, so the scene
    // block cannot grow without checking the device limit. The layer block takes 40 bytes.
    VkPushConstantRange scene_push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 128};
    VkPushConstantRange layer_push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 40};
    VkPipelineLayoutCreateInfo pli{};
    pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pli.setLayoutCount = 1;
    pli.pSetLayouts = &scene_set_layout_;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &scene_push;
    VkResult r1 = vkCreatePipelineLayout(dev_, &pli, nullptr, &scene_layout_);
    // The same create info is reused with another push range. Because the ranges differ, the two
    // layouts are not compatible in Vulkan's sense: a set bound through one has to be bound again
    // after switching to the other.
    pli.pPushConstantRanges = &layer_push;
    VkResult r2 = vkCreatePipelineLayout(dev_, &pli, nullptr, &layer_layout_);
    if (r1 != VK_SUCCESS || r2 != VK_SUCCESS) {
      error = "Vulkan pipelines could not be created";
      return false;
    }
  }

  // Has to be set before the loop, as make_pipeline bakes it into each scene pipeline. render
  // compares it with texture_filter() to notice a change.
  filter_in_use_ = texture_filter();
  // Alpha cut for the last two rows, 0.75 unless the environment overrides it. It is read again on
  // each rebuild.
  float layer0_alpha = float(plat::env_double("M3_LAYER0_ALPHA", 0.75));
  VkShaderModule svs = make_module(shaders::scene_vert.words, shaders::scene_vert.count);
  VkShaderModule sfs = make_module(shaders::scene_frag.words, shaders::scene_frag.count);
  VkShaderModule lvs = make_module(shaders::layer_vert.words, shaders::layer_vert.count);
  VkShaderModule lfs = make_module(shaders::layer_frag.words, shaders::layer_frag.count);
  struct Row {
    bool scene, blend, depth_write;
    int outputs;
    bool single, write;
    float cut;
  };
  // The position in this table is the index in pipes_, so rows must not be reordered. Rows 0 to 3
  // have one output and rows 4 to 7 repeat them with the mask as a second: row 1 is blended scene
  // without depth writes, and row 5 is the same with two outputs. Row 8 is the single-sample
  // layer. Rows 9 to 12 write depth only, yet still declare their outputs because a pipeline must
  // match the attachments of its pass.
  const Row rows[13] = {
      {true, false, true, 1, false, true, kAlphaCut},   {true, true, false, 1, false, true, kAlphaCut},
      {true, true, true, 1, false, true, kAlphaCut},    {false, true, false, 1, false, true, 0},
      {true, false, true, 2, false, true, kAlphaCut},   {true, true, false, 2, false, true, kAlphaCut},
      {true, true, true, 2, false, true, kAlphaCut},    {false, true, false, 2, false, true, 0},
      {false, true, false, 1, true, true, 0},           {true, false, true, 1, false, false, kAlphaCut},
      {true, false, true, 2, false, false, kAlphaCut},  {true, false, true, 1, false, false, layer0_alpha},
      {true, false, true, 2, false, false, layer0_alpha}};
  bool ok = svs && sfs && lvs && lfs;
  // Stops at the first failure. Pipelines made up to then stay in pipes_, where destroy_pipelines
  // can find them.
  for (int i = 0; i < 13 && ok; ++i) {
    const Row& r = rows[i];
    ok = make_pipeline(r.scene, r.blend, r.depth_write, r.outputs, r.single, r.write, r.cut, pipes_[i],
                       r.scene ? svs : lvs, r.scene ? sfs : lfs);
  }
  // Finished pipelines no longer need their modules. This runs on failure as well, and the null
  // test covers modules that were never created.
  for (VkShaderModule m : {svs, sfs, lvs, lfs})
    if (m) vkDestroyShaderModule(dev_, m, nullptr);
  if (!ok) {
    error = "Vulkan pipelines could not be created";
    return false;
  }
  return make_bloom_pipelines(error);
}

// Builds one UI pipeline for triangle lists, six vertices a quad. Depth testing stays off, so the
// order in the draw list decides what lies on top. The depth flag says only whether the pass has a
// depth attachment.
bool VkRenderer::make_ui_pipeline(int samples, bool depth, bool blend, VkPipeline& out, VkShaderModule vs,
                                  VkShaderModule fs) {
  out = VK_NULL_HANDLE;
  VkPipelineShaderStageCreateInfo stages[2] = {stage(VK_SHADER_STAGE_VERTEX_BIT, vs),
                                               stage(VK_SHADER_STAGE_FRAGMENT_BIT, fs)};
  VkVertexInputBindingDescription binding{0, uint32_t(sizeof(ui::DrawVertex)), VK_VERTEX_INPUT_RATE_VERTEX};
  // The offsets match those asserted next to ui::DrawVertex: 0, 8, 16, 20, 36 and 40, in a 44-byte
  // stride. The colour bytes arrive in the shader as 0 to 1, so 128 becomes about 0.502.
  const VkVertexInputAttributeDescription attrs[6] = {
      {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},       {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
      {2, 0, VK_FORMAT_R8G8B8A8_UNORM, 16},     {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 20},
      {4, 0, VK_FORMAT_R32_SFLOAT, 36},         {5, 0, VK_FORMAT_R32_UINT, 40}};
  VkPipelineVertexInputStateCreateInfo vi{};
  vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vi.vertexBindingDescriptionCount = 1;
  vi.pVertexBindingDescriptions = &binding;
  vi.vertexAttributeDescriptionCount = 6;
  vi.pVertexAttributeDescriptions = attrs;
  PipelineParts p(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, samples, 1, blend, true);
  VkFormat format = kColourFormat;
  VkPipelineRenderingCreateInfo rci{};
  rci.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rci.colorAttachmentCount = 1;
  rci.pColorAttachmentFormats = &format;
  // The declared format has to match the pass even though the UI neither tests nor writes depth.
  rci.depthAttachmentFormat = depth ? kDepthFormat : VK_FORMAT_UNDEFINED;
  VkGraphicsPipelineCreateInfo pci{};
  pci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  pci.stageCount = 2;
  pci.pStages = stages;
  pci.pVertexInputState = &vi;
  p.fill(pci);
  pci.layout = ui_layout_;
  pipeline_target(pci, rci, samples);
  if (emulate_passes_ && !pci.renderPass) return false;
  return vkCreateGraphicsPipelines(dev_, VK_NULL_HANDLE, 1, &pci, nullptr, &out) == VK_SUCCESS;
}

// The first successful call creates the atlas image, both descriptor sets and the layout; later
// calls only rebuild the three pipelines. As with the scene, existing pipelines must be destroyed
// beforehand.
bool VkRenderer::make_ui_pipelines(std::string& error) {
  error.clear();
  if (!ui_set_layout_) {
    // set_picture limits its input to this same size, 2048 by 4096, so an upload cannot run past
    // the image. Change both places together.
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
    // One sampler for each of the two sets, the atlas and the backdrop.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2};
    VkDescriptorPoolCreateInfo dpi{};
    dpi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    dpi.maxSets = 2;
    dpi.poolSizeCount = 1;
    dpi.pPoolSizes = &size;
    // Sixteen bytes, the four floats that render pushes: viewport width, viewport height, time and
    // a zero.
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
    // Vulkan wants one layout per set to allocate, so the same layout is listed twice.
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
    // Left unwritten here because its image belongs to the render targets. make_targets points it
    // at the new backdrop each time it runs, and a non-null handle is its sign that the set
    // exists.
    backdrop_set_ = sets[1];
    // The descriptor promises that the atlas will be in the shader-read layout whenever it is
    // sampled. render keeps that promise with its barriers, even before the first upload.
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
  // Three variants for three kinds of pass: the main pass with samples_ and depth, a single-sample
  // pass with blending, and a single-sample pass without blending that overwrites its target. The
  // last one draws the backdrop.
  bool ok = vs && fs && make_ui_pipeline(samples_, true, true, ui_scene_pipe_, vs, fs) &&
            make_ui_pipeline(1, false, true, ui_single_pipe_, vs, fs) &&
            make_ui_pipeline(1, false, false, ui_copy_pipe_, vs, fs);
  if (vs) vkDestroyShaderModule(dev_, vs, nullptr);
  if (fs) vkDestroyShaderModule(dev_, fs, nullptr);
  if (!ok) {
    error = "Vulkan UI pipeline could not be created";
    return false;
  }
  return true;
}

// The device must have finished with these pipelines, which is why render waits for idle first.
// Handles are nulled, so a second call does nothing. Layouts, pools and descriptor sets are left
// alone for the rebuild.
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

// Creates the images at the size in settings_ and brings the colour image into a readable state.
// The command buffer and the fence are the ones render uses, so no frame may be in flight when
// this is called.
bool VkRenderer::make_targets(std::string& error) {
  const int w = settings_.width, h = settings_.height;
  const auto samples = VkSampleCountFlagBits(samples_);
  // Stays false until everything below has succeeded, and render returns early while it is false.
  targets_ok_ = false;
  // The colour image has one sample in every mode: multisampled rendering resolves into it, and
  // transfers read from it. Depth uses the full sample count because it is attached next to the
  // multisampled colour.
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
  // These exist only to be resolved within a pass. Transient usage lets the driver avoid backing
  // them with real memory, so their contents cannot be relied on after the pass ends.
  if (ok && samples_ > 1)
    ok = make_image(msaa_colour_, w, h, 1, kColourFormat,
                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, samples) &&
         make_image(msaa_bloom_mask_, w, h, 1, kMaskFormat,
                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, samples);
  if (ok) ok = make_bloom_targets();
  if (ok) {
    backdrop_size(w, h, backdrop_w_, backdrop_h_);
    ok = make_image(backdrop_, backdrop_w_, backdrop_h_, 1, kColourFormat,
                    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    VK_SAMPLE_COUNT_1_BIT);
  }
  // The scene colour image waits in the transfer-source layout, cleared to black, so a
  // present or read-back before the first picture reads something defined.
  if (ok) {
    // A fence must be unsignalled when it is submitted, and it is left signalled by the previous
    // completed wait.
    vkResetFences(dev_, 1, &fence_);
    vkResetCommandBuffer(cmd_, 0);
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd_, &bi);
    image_barrier(cmd_, colour_.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_ACCESS_TRANSFER_WRITE_BIT);
    VkClearColorValue black{};
    // The other components are zero from the initialisation; alpha is set to 1 so the black is
    // opaque.
    black.float32[3] = 1.0f;
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd_, colour_.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    image_barrier(cmd_, colour_.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                  VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    vkEndCommandBuffer(cmd_);
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd_;
    VkResult r = vkQueueSubmit(queue_, 1, &si, fence_);
    if (r == VK_SUCCESS) {
      // Waiting here means the command buffer and fence are free again for render as soon as this
      // function returns.
      vkWaitForFences(dev_, 1, &fence_, VK_TRUE, UINT64_MAX);
    } else {
      std::fprintf(stderr, "vulkan: %s = %d\n", "vkQueueSubmit(queue, 1, &si, fence)", int(r));
      ok = false;
    }
  }
  // Covers a failure at any step, including the submit, and releases whatever images had been made
  // before it.
  if (!ok) {
    destroy_targets();
    error = "Vulkan render targets could not be created";
    return false;
  }
  // Each rebuild makes a new image view, so the set has to be pointed at it again, or the UI would
  // sample a destroyed view.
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
  ++targets_made_;
  return true;
}

// Framebuffers refer to the image views and therefore go first. The device must no longer be using
// the images.
void VkRenderer::destroy_targets() {
  release_framebuffers();
  destroy_image(colour_);
  destroy_image(depth_);
  destroy_image(backdrop_);
  destroy_image(msaa_colour_);
  destroy_bloom_targets();
  targets_ok_ = false;
}

}  // namespace m3

// Bloom objects: the five-level chain of half-size images, its descriptor sets and the
// down-sample, up-sample and compose pipelines.
#include "render/vk_renderer.h"
#include "render/vk_shaders.h"

namespace m3 {

// The first level is a quarter of the picture and each later one half of the level before, rounded
// up and at least 1. 1920x1080 gives 480x270, 240x135, 120x68, 60x34 and 30x17. The small-size
// tests also turn a width or height of 0 into 1, since an image may not have an empty side.
void VkRenderer::bloom_sizes(int width, int height, int32_t widths[5], int32_t heights[5]) {
  widths[0] = width < 5 ? 1 : (width + 3) / 4;
  heights[0] = height < 5 ? 1 : (height + 3) / 4;
  for (int k = 1; k < 5; ++k) {
    widths[k] = widths[k - 1] > 2 ? (widths[k - 1] + 1) / 2 : 1;
    heights[k] = heights[k - 1] > 2 ? (heights[k - 1] + 1) / 2 : 1;
  }
}

// Does nothing once all three pipelines exist. The descriptor sets are only allocated here;
// make_bloom_targets points them at images, and it skips that while the set layout is still null,
// so the layout must exist before the targets are made for the sets to be usable.
bool VkRenderer::make_bloom_pipelines(std::string& error) {
  if (bloom_down_ && bloom_up_ && bloom_compose_) return true;
  if (!bloom_set_layout_) {
    VkDescriptorSetLayoutBinding b[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    VkDescriptorSetLayoutCreateInfo lci{};
    lci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    lci.bindingCount = 2;
    lci.pBindings = b;
    // Six sets with two pictures each need twelve descriptors.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 12};
    VkDescriptorPoolCreateInfo dpi{};
    dpi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    dpi.maxSets = 6;
    dpi.poolSizeCount = 1;
    dpi.pPoolSizes = &size;
    VkDescriptorSetLayout layouts[6];
    for (auto& l : layouts) l = VK_NULL_HANDLE;
    if (vkCreateDescriptorSetLayout(dev_, &lci, nullptr, &bloom_set_layout_) != VK_SUCCESS) {
      bloom_set_layout_ = VK_NULL_HANDLE;
      error = "Vulkan: bloom's descriptor sets";
      return false;
    }
    for (auto& l : layouts) l = bloom_set_layout_;
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorSetCount = 6;
    ai.pSetLayouts = layouts;
    // The comma expression stores the new pool in ai only after its creation succeeded and before
    // the allocation reads it.
    if (vkCreateDescriptorPool(dev_, &dpi, nullptr, &bloom_pool_) != VK_SUCCESS ||
        (ai.descriptorPool = bloom_pool_, vkAllocateDescriptorSets(dev_, &ai, bloom_sets_) != VK_SUCCESS)) {
      error = "Vulkan: bloom's descriptor sets";
      return false;
    }
    // The 16 bytes must match the push structure in bloom_pass: two floats of texel size, one
    // float factor and one 32-bit mode.
    VkPushConstantRange push{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
    VkPipelineLayoutCreateInfo pli{};
    pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pli.setLayoutCount = 1;
    pli.pSetLayouts = &bloom_set_layout_;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &push;
    if (vkCreatePipelineLayout(dev_, &pli, nullptr, &bloom_layout_) != VK_SUCCESS) {
      bloom_layout_ = VK_NULL_HANDLE;
      error = "Vulkan: bloom's pipelines could not be created";
      return false;
    }
  }
  VkShaderModule vs = make_module(shaders::bloom_vert.words, shaders::bloom_vert.count);
  VkShaderModule fs = make_module(shaders::bloom_frag.words, shaders::bloom_frag.count);
  // A full-screen triangle written over its target, or added to it.
  auto bloom_pipeline = [&](VkFormat format, bool add, VkPipeline& out) {
    PipelineDesc d;
    d.vs = vs;
    d.fs = fs;
    d.blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    if (add) {
      // Colour: source + destination; alpha: the destination's kept.
      d.blend.blendEnable = VK_TRUE;
      d.blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
      d.blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
      d.blend.colorBlendOp = VK_BLEND_OP_ADD;
      d.blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
      d.blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      d.blend.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    d.colour_formats[0] = format;
    d.layout = bloom_layout_;
    return make_graphics_pipeline(d, out);
  };
  // The chain stops at the first failure. Down-sampling overwrites its level, while up-sampling
  // and composing add to what is there; the first two draw into the 16-bit float levels, composing
  // into an 8-bit RGBA target.
  bool ok = vs && fs && bloom_pipeline(VK_FORMAT_R16G16B16A16_SFLOAT, false, bloom_down_) &&
            bloom_pipeline(VK_FORMAT_R16G16B16A16_SFLOAT, true, bloom_up_) &&
            bloom_pipeline(VK_FORMAT_R8G8B8A8_UNORM, true, bloom_compose_);
  // Pipelines keep no need of their shader modules after creation, so both go here whether or not
  // the pipelines were made.
  if (vs) vkDestroyShaderModule(dev_, vs, nullptr);
  if (fs) vkDestroyShaderModule(dev_, fs, nullptr);
  if (!ok) {
    error = "Vulkan: bloom's pipelines could not be created";
    return false;
  }
  return true;
}

// Makes the levels for the current picture size and points the six sets at them. The sets hold
// image views, so they must be written again whenever the images are remade. A failure leaves the
// levels already made in bloom_chain_, where destroy_bloom_targets finds them.
bool VkRenderer::make_bloom_targets() {
  bloom_sizes(settings_.width, settings_.height, bloom_w_, bloom_h_);
  for (int k = 0; k < 5; ++k)
    if (!make_image(bloom_chain_[k], bloom_w_[k], bloom_h_[k], 1, VK_FORMAT_R16G16B16A16_SFLOAT,
                    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    VK_SAMPLE_COUNT_1_BIT))
      return false;
  if (!bloom_set_layout_) return true;
  VkDescriptorImageInfo ii[12];
  VkWriteDescriptorSet w[12];
  for (int s = 0; s < 6; ++s)
    for (int b = 0; b < 2; ++b) {
      // Set 0 reads the scene's colour and the bloom mask; set s from 1 to 5 reads level s - 1.
      // Those five name the same view at both bindings, so that neither is left unwritten. So
      // level k is read through set k + 1.
      VkImageView view = s == 0 ? (b == 0 ? colour_.view : bloom_mask_.view) : bloom_chain_[s - 1].view;
      ii[2 * s + b] = {linear_, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      VkWriteDescriptorSet& x = w[2 * s + b];
      x = {};
      x.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      x.dstSet = bloom_sets_[s];
      x.dstBinding = uint32_t(b);
      x.descriptorCount = 1;
      x.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
      // The write keeps only a pointer, so ii must live until vkUpdateDescriptorSets has run.
      x.pImageInfo = &ii[2 * s + b];
    }
  vkUpdateDescriptorSets(dev_, 12, w, 0, nullptr);
  return true;
}

// Records one full-screen triangle into a level, which the caller must already have put in the
// colour attachment layout. src_w and src_h are the size of the picture being read, not of the
// level drawn.
void VkRenderer::bloom_pass(VkCommandBuffer cb, int level, VkPipeline pipe, VkDescriptorSet set, float src_w,
                            float src_h, uint32_t mode, bool load) {
  const uint32_t w = uint32_t(bloom_w_[level]), h = uint32_t(bloom_h_[level]);
  VkRenderingAttachmentInfo ca{};
  ca.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  ca.imageView = bloom_chain_[level].view;
  ca.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  // Old contents may be dropped when the pipeline overwrites every pixel; an adding pass must load
  // them, or it would add to undefined values.
  ca.loadOp = load ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfo ri{};
  ri.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  ri.renderArea = {{0, 0}, {w, h}};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &ca;
  if (!begin_rendering(cb, ri)) return;
  VkViewport vp{0, 0, float(w), float(h), 0, 1};
  VkRect2D sc{{0, 0}, {w, h}};
  vkCmdSetViewport(cb, 0, 1, &vp);
  vkCmdSetScissor(cb, 0, 1, &sc);
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, bloom_layout_, 0, 1, &set, 0, nullptr);
  struct {
    float texel[2];
    float factor;
    uint32_t mode;
  } push{{1.0f / src_w, 1.0f / src_h}, 1.0f, mode};
  // The texel size is one step in the source's 0 to 1 coordinates: reading a 480x270 level gives
  // 1/480 and 1/270.
  vkCmdPushConstants(cb, bloom_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, &push);
  vkCmdDraw(cb, 3, 1, 0, 0);
  end_rendering(cb);
}

// Goes down the chain from the scene to the smallest level, then back up, adding each level to the
// next larger one. Level 0 ends up with the sum of all five, and every level ends in the shader
// read layout. The scene's colour and the mask must be in that layout before the call, as set 0
// declares it.
void VkRenderer::bloom(VkCommandBuffer cb) {
  const VkImageAspectFlags colour = VK_IMAGE_ASPECT_COLOR_BIT;
  for (int k = 0; k < 5; ++k) {
    // The undefined old layout discards the last contents, which the down pass overwrites anyway.
    // The barrier still waits for earlier fragment shader reads of the level; reads leave nothing
    // to flush, so the source access is 0.
    image_barrier(cb, bloom_chain_[k].img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, colour,
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    const float sw = k == 0 ? float(settings_.width) : float(bloom_w_[k - 1]);
    const float sh = k == 0 ? float(settings_.height) : float(bloom_h_[k - 1]);
    bloom_pass(cb, k, bloom_down_, bloom_sets_[k], sw, sh, k == 0 ? 0u : 1u, false);
    image_barrier(cb, bloom_chain_[k].img, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, colour, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_SHADER_READ_BIT);
  }
  // Starts at 3 because level 4 has no smaller level to take from. Level 3 reads level 4 through
  // set 5, and the last turn adds level 1 to level 0 through set 2.
  for (int k = 3; k >= 0; --k) {
    // Unlike on the way down, the old layout is named so that the level's contents survive, and
    // attachment reads are allowed too because blending reads the destination.
    image_barrier(cb, bloom_chain_[k].img, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, colour, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    bloom_pass(cb, k, bloom_up_, bloom_sets_[k + 2], float(bloom_w_[k + 1]), float(bloom_h_[k + 1]), 2u, true);
    image_barrier(cb, bloom_chain_[k].img, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, colour, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_SHADER_READ_BIT);
  }
}

// Also drops the two mask images, which make_bloom_targets reads or leaves alone but does not
// create.
void VkRenderer::destroy_bloom_targets() {
  destroy_image(bloom_mask_);
  destroy_image(msaa_bloom_mask_);
  for (Image& im : bloom_chain_) destroy_image(im);
}

}  // namespace m3

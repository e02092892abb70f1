#include "view/waveform/vulkan_renderer.h"

#include "view/waveform/vulkan_window.h"

#include <QFile>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QtDebug>

#include <cstring>

namespace dj::view {

namespace {

// The geometry buffer: the quad's corners (x, y, u, v) with the top of the
// picture at the top of the window, its one instance record (identity
// matrix, picture index 0), then its indices.
const float kCorners[] = {-1, -1, 0, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
const float kInstance[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
const uint16_t kIndices[] = {0, 1, 2, 1, 2, 3};
const VkDeviceSize kInstanceOffset = sizeof kCorners;
const VkDeviceSize kIndexOffset = 136;
const VkDeviceSize kGeometrySize = kIndexOffset + sizeof kIndices;
const uint32_t kInstanceStride = sizeof kInstance;

// The fragment block of the marker layers: the cell is the whole image
// (size 1) sampled at full height (mode 2).
struct PictureUniforms
{
    float size = 1.0f;
    int32_t type = 2;
};

} // namespace

VulkanRenderer::VulkanRenderer(VulkanWindow *window) : m_window(window) {}

bool VulkanRenderer::createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer *buffer,
                                  VkDeviceMemory *memory)
{
    VkDevice device = m_window->device();
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    if (m_functions->vkCreateBuffer(device, &info, nullptr, buffer) != VK_SUCCESS) {
        qWarning("Failed to create buffer");
        return false;
    }
    VkMemoryRequirements needs;
    m_functions->vkGetBufferMemoryRequirements(device, *buffer, &needs);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = m_window->hostVisibleMemoryIndex();
    if (m_functions->vkAllocateMemory(device, &allocation, nullptr, memory) != VK_SUCCESS
        || m_functions->vkBindBufferMemory(device, *buffer, *memory, 0) != VK_SUCCESS) {
        qWarning("Failed to allocate buffer memory");
        return false;
    }
    return true;
}

VkShaderModule VulkanRenderer::shaderModule(const QString &name)
{
    QFile file(QStringLiteral(":/shaders/res/shaders/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Failed to read shader %s", qPrintable(name));
        return VK_NULL_HANDLE;
    }
    const QByteArray code = file.readAll();
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = size_t(code.size());
    info.pCode = reinterpret_cast<const uint32_t *>(code.constData());
    VkShaderModule module = VK_NULL_HANDLE;
    if (m_functions->vkCreateShaderModule(m_window->device(), &info, nullptr, &module) != VK_SUCCESS)
        qWarning("Failed to create shader module %s", qPrintable(name));
    return module;
}

void VulkanRenderer::initResources()
{
    VkDevice device = m_window->device();
    m_functions = m_window->vulkanInstance()->deviceFunctions(device);

    if (createBuffer(kGeometrySize, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT, &m_geometry,
                     &m_geometryMemory)) {
        void *mapped = nullptr;
        if (m_functions->vkMapMemory(device, m_geometryMemory, 0, kGeometrySize, 0, &mapped) == VK_SUCCESS) {
            auto *bytes = static_cast<char *>(mapped);
            memcpy(bytes, kCorners, sizeof kCorners);
            memcpy(bytes + kInstanceOffset, kInstance, sizeof kInstance);
            memcpy(bytes + kIndexOffset, kIndices, sizeof kIndices);
            m_functions->vkUnmapMemory(device, m_geometryMemory);
        }
    }
    if (createBuffer(sizeof(PictureUniforms), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &m_uniforms, &m_uniformMemory)) {
        void *mapped = nullptr;
        if (m_functions->vkMapMemory(device, m_uniformMemory, 0, sizeof(PictureUniforms), 0, &mapped) == VK_SUCCESS) {
            const PictureUniforms uniforms;
            memcpy(mapped, &uniforms, sizeof uniforms);
            m_functions->vkUnmapMemory(device, m_uniformMemory);
        }
    }

    VkSamplerCreateInfo sampler{};

    sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sampler.magFilter = VK_FILTER_NEAREST;
    sampler.minFilter = VK_FILTER_NEAREST;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.maxAnisotropy = 1.0f;
    m_functions->vkCreateSampler(device, &sampler, nullptr, &m_sampler);

    const VkDescriptorSetLayoutBinding bindings[] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    VkDescriptorSetLayoutCreateInfo layout{};
    layout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    layout.bindingCount = 2;
    layout.pBindings = bindings;
    VkResult result = m_functions->vkCreateDescriptorSetLayout(device, &layout, nullptr, &m_setLayout);
    if (result != VK_SUCCESS)
        qWarning("Failed to create descriptor set layout: %d", result);

    const uint32_t frames = uint32_t(m_window->concurrentFrameCount());
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, frames},
                                          {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, frames}};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = frames;
    pool.poolSizeCount = 2;
    pool.pPoolSizes = sizes;
    result = m_functions->vkCreateDescriptorPool(device, &pool, nullptr, &m_pool);
    if (result != VK_SUCCESS)
        qWarning("Failed to create descriptor pool: %d", result);

    VkPipelineLayoutCreateInfo pipelineLayout{};

    pipelineLayout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pipelineLayout.setLayoutCount = 1;
    pipelineLayout.pSetLayouts = &m_setLayout;
    result = m_functions->vkCreatePipelineLayout(device, &pipelineLayout, nullptr, &m_pipelineLayout);
    if (result != VK_SUCCESS)
        qWarning("Failed to create pipeline layout: %d", result);
    createPipeline();
}

bool VulkanRenderer::createPipeline()
{
    VkShaderModule vertex = shaderModule(QStringLiteral("cuevert.spv"));
    VkShaderModule fragment = shaderModule(QStringLiteral("cuefrag.spv"));
    if (vertex != VK_NULL_HANDLE && fragment != VK_NULL_HANDLE) {
        VkPipelineShaderStageCreateInfo stages[2]{};
        stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vertex;
        stages[0].pName = "main";
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = fragment;
        stages[1].pName = "main";

        const VkVertexInputBindingDescription inputs[] = {{0, 16, VK_VERTEX_INPUT_RATE_VERTEX},
                                                          {1, kInstanceStride, VK_VERTEX_INPUT_RATE_INSTANCE}};
        const VkVertexInputAttributeDescription attributes[] = {
            {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},          {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
            {2, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 0},    {3, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 16},
            {4, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 32},   {5, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 48},
            {6, 1, VK_FORMAT_R32_SFLOAT, 64}};
        VkPipelineVertexInputStateCreateInfo input{};
        input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        input.vertexBindingDescriptionCount = 2;
        input.pVertexBindingDescriptions = inputs;
        input.vertexAttributeDescriptionCount = 7;
        input.pVertexAttributeDescriptions = attributes;
        VkPipelineInputAssemblyStateCreateInfo assembly{};
        assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        VkPipelineViewportStateCreateInfo viewport{};
        viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;
        VkPipelineRasterizationStateCreateInfo raster{};
        raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo multisample{};
        multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        multisample.rasterizationSamples = m_window->sampleCountFlagBits();
        VkPipelineDepthStencilStateCreateInfo depth{};
        depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
        // Premultiplied alpha, as the marker layers blend.
        VkPipelineColorBlendAttachmentState blend{};
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.colorBlendOp = VK_BLEND_OP_ADD;
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.alphaBlendOp = VK_BLEND_OP_ADD;
        blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT
                               | VK_COLOR_COMPONENT_A_BIT;
        VkPipelineColorBlendStateCreateInfo colours{};
        colours.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        colours.attachmentCount = 1;
        colours.pAttachments = &blend;
        const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamic{};
        dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
        dynamic.dynamicStateCount = 2;
        dynamic.pDynamicStates = dynamics;

        VkGraphicsPipelineCreateInfo info{};

        info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pDepthStencilState = &depth;
        info.pColorBlendState = &colours;
        info.pDynamicState = &dynamic;
        info.layout = m_pipelineLayout;
        // Made for the render pass it draws in: the window's own.
        info.renderPass = m_window->defaultRenderPass();
        const VkResult result =
            m_functions->vkCreateGraphicsPipelines(m_window->device(), VK_NULL_HANDLE, 1, &info, nullptr, &m_pipeline);
        if (result != VK_SUCCESS)
            qWarning("Failed to create graphics pipeline: %d", result);
    }
    for (VkShaderModule module : {vertex, fragment}) {
        if (module != VK_NULL_HANDLE)
            m_functions->vkDestroyShaderModule(m_window->device(), module, nullptr);
    }
    return m_pipeline != VK_NULL_HANDLE;
}

bool VulkanRenderer::createTexture(Texture &texture, const QSize &size)
{
    VkDevice device = m_window->device();
    VkImageCreateInfo image{};
    image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    image.imageType = VK_IMAGE_TYPE_2D;
    image.format = VK_FORMAT_R8G8B8A8_UNORM;
    image.extent = {uint32_t(size.width()), uint32_t(size.height()), 1};
    image.mipLevels = 1;
    image.arrayLayers = 1;
    image.samples = VK_SAMPLE_COUNT_1_BIT;
    image.tiling = VK_IMAGE_TILING_OPTIMAL;
    image.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (m_functions->vkCreateImage(device, &image, nullptr, &texture.image) != VK_SUCCESS) {
        qWarning("Failed to create texture");
        return false;
    }
    VkMemoryRequirements needs;
    m_functions->vkGetImageMemoryRequirements(device, texture.image, &needs);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = m_window->deviceLocalMemoryIndex();
    if (m_functions->vkAllocateMemory(device, &allocation, nullptr, &texture.memory) != VK_SUCCESS
        || m_functions->vkBindImageMemory(device, texture.image, texture.memory, 0) != VK_SUCCESS) {
        qWarning("Failed to create texture");
        return false;
    }
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = texture.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = image.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (m_functions->vkCreateImageView(device, &view, nullptr, &texture.view) != VK_SUCCESS) {
        qWarning("Failed to create texture");
        return false;
    }
    // Tightly packed rows of four bytes a pixel, as the picture holds them.
    texture.stagingSize = VkDeviceSize(size.width()) * 4 * VkDeviceSize(size.height());
    if (!createBuffer(texture.stagingSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &texture.staging, &texture.stagingMemory))
        return false;

    VkDescriptorSetAllocateInfo sets{};

    sets.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    sets.descriptorPool = m_pool;
    sets.descriptorSetCount = 1;
    sets.pSetLayouts = &m_setLayout;
    const VkResult result = m_functions->vkAllocateDescriptorSets(device, &sets, &texture.descriptors);
    if (result != VK_SUCCESS) {
        qWarning("Failed to allocate descriptor set: %d", result);
        return false;
    }
    const VkDescriptorBufferInfo uniforms{m_uniforms, 0, sizeof(PictureUniforms)};
    const VkDescriptorImageInfo picture{m_sampler, texture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet writes[2]{};
    for (VkWriteDescriptorSet &write : writes) {
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = texture.descriptors;
        write.descriptorCount = 1;
    }
    writes[0].dstBinding = 0;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[0].pBufferInfo = &uniforms;
    writes[1].dstBinding = 1;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    writes[1].pImageInfo = &picture;
    m_functions->vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
    return true;
}

void VulkanRenderer::destroyTexture(Texture &texture)
{
    VkDevice device = m_window->device();
    m_functions->vkDestroyImageView(device, texture.view, nullptr);
    m_functions->vkDestroyImage(device, texture.image, nullptr);
    m_functions->vkFreeMemory(device, texture.memory, nullptr);
    m_functions->vkDestroyBuffer(device, texture.staging, nullptr);
    m_functions->vkFreeMemory(device, texture.stagingMemory, nullptr);
    texture = Texture();
}

void VulkanRenderer::initSwapChainResources()
{
    m_textureSize = m_window->swapChainImageSize();
    bool made = !m_textureSize.isEmpty();
    for (int frame = 0; made && frame < m_window->concurrentFrameCount(); ++frame)
        made = createTexture(m_textures[size_t(frame)], m_textureSize);
    if (!made)
        m_textureSize = QSize();
}

void VulkanRenderer::releaseSwapChainResources()
{
    for (Texture &texture : m_textures)
        destroyTexture(texture);
    if (m_pool != VK_NULL_HANDLE)
        m_functions->vkResetDescriptorPool(m_window->device(), m_pool, 0);
    m_textureSize = QSize();
}

void VulkanRenderer::releaseResources()
{
    VkDevice device = m_window->device();
    m_functions->vkDestroyPipeline(device, m_pipeline, nullptr);
    m_functions->vkDestroyPipelineLayout(device, m_pipelineLayout, nullptr);
    m_functions->vkDestroyDescriptorPool(device, m_pool, nullptr);
    m_functions->vkDestroyDescriptorSetLayout(device, m_setLayout, nullptr);
    m_functions->vkDestroySampler(device, m_sampler, nullptr);
    for (VkBuffer buffer : {m_geometry, m_uniforms})
        m_functions->vkDestroyBuffer(device, buffer, nullptr);
    for (VkDeviceMemory memory : {m_geometryMemory, m_uniformMemory})
        m_functions->vkFreeMemory(device, memory, nullptr);
    m_pipeline = VK_NULL_HANDLE;
    m_pipelineLayout = VK_NULL_HANDLE;
    m_pool = VK_NULL_HANDLE;
    m_setLayout = VK_NULL_HANDLE;
    m_sampler = VK_NULL_HANDLE;
    m_geometry = m_uniforms = VK_NULL_HANDLE;
    m_geometryMemory = m_uniformMemory = VK_NULL_HANDLE;
}

void VulkanRenderer::recordUpload(VkCommandBuffer commands, Texture &texture, const QSize &size)
{
    const QImage &picture = m_window->paintFrame(size);
    void *mapped = nullptr;
    if (m_functions->vkMapMemory(m_window->device(), texture.stagingMemory, 0, texture.stagingSize, 0, &mapped)
        != VK_SUCCESS)
        return;
    const int rowBytes = size.width() * 4;
    for (int y = 0; y < size.height(); ++y)
        memcpy(static_cast<char *>(mapped) + qsizetype(y) * rowBytes, picture.constScanLine(y), size_t(rowBytes));
    m_functions->vkUnmapMemory(m_window->device(), texture.stagingMemory);

    VkImageMemoryBarrier barrier{};

    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = texture.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The whole picture is written again: what the texture held is dropped.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    m_functions->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                      0, 0, nullptr, 0, nullptr, 1, &barrier);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {uint32_t(size.width()), uint32_t(size.height()), 1};
    m_functions->vkCmdCopyBufferToImage(commands, texture.staging, texture.image,
                                        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    m_functions->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                                      0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void VulkanRenderer::startNextFrame()
{
    VkCommandBuffer commands = m_window->currentCommandBuffer();
    const QSize size = m_window->swapChainImageSize();
    Texture &texture = m_textures[size_t(m_window->currentFrame())];
    const bool drawable = m_pipeline != VK_NULL_HANDLE && texture.image != VK_NULL_HANDLE && size == m_textureSize;
    if (drawable)
        recordUpload(commands, texture, size);

    VkClearValue clear[2]{};
    clear[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    clear[1].depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = m_window->defaultRenderPass();
    pass.framebuffer = m_window->currentFramebuffer();
    pass.renderArea.extent = {uint32_t(size.width()), uint32_t(size.height())};
    pass.clearValueCount = m_window->sampleCountFlagBits() > VK_SAMPLE_COUNT_1_BIT ? 3 : 2;
    VkClearValue clearWithResolve[3] = {clear[0], clear[1], clear[0]};
    pass.pClearValues = clearWithResolve;
    m_functions->vkCmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
    if (drawable) {
        const VkViewport viewport{0, 0, float(size.width()), float(size.height()), 0, 1};
        const VkRect2D scissor{{0, 0}, {uint32_t(size.width()), uint32_t(size.height())}};
        m_functions->vkCmdSetViewport(commands, 0, 1, &viewport);
        m_functions->vkCmdSetScissor(commands, 0, 1, &scissor);
        m_functions->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline);
        m_functions->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipelineLayout, 0, 1,
                                             &texture.descriptors, 0, nullptr);
        const VkBuffer buffers[] = {m_geometry, m_geometry};
        const VkDeviceSize offsets[] = {0, kInstanceOffset};
        m_functions->vkCmdBindVertexBuffers(commands, 0, 2, buffers, offsets);
        m_functions->vkCmdBindIndexBuffer(commands, m_geometry, kIndexOffset, VK_INDEX_TYPE_UINT16);
        m_functions->vkCmdDrawIndexed(commands, 6, 1, 0, 0, 0);
    }
    m_functions->vkCmdEndRenderPass(commands);
    m_window->frameReady();
    m_window->frameDrawn();
}

} // namespace dj::view

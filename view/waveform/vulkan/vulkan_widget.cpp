/*
 * Gives the Vulkan drawing layers their shared device work: buffers, textures, pipelines,
 * offscreen tiles and the recording of draws. Pixels go from writeTexture into a record's staging
 * buffer, and flushPendingUploads later copies the changed rectangle into the image and leaves it
 * ready for sampling. selectTile picks which of three tiles to draw for a position, and
 * recordTileDraw draws it in an offscreen render pass that widgets on the same device share. The
 * mutex guards the texture records, and the methods that take it must be told apart from the
 * helpers that rely on their caller holding it. Failures are logged and leave null handles, which
 * the drawing methods check and answer by drawing nothing.
 */
#include "view/waveform/vulkan/vulkan_widget.h"

#include <QFile>
#include <QHash>
#include <QMatrix4x4>
#include <QMutexLocker>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>

#include <algorithm>
#include <cstring>

namespace dj::view {

namespace {

// The offscreen render pass of each device.
QHash<VkDevice, VkRenderPass> &offscreenPasses()
{
    // One map for the whole process, so widgets on the same device find the same pass. Pipelines
    // and framebuffers made against it therefore fit each other across widgets.
    static QHash<VkDevice, VkRenderPass> passes;
    return passes;
}

// The memory type to allocate: the one asked for when the resource allows it, else the highest it allows.
uint32_t allowedMemoryIndex(uint32_t requested, uint32_t allowedBits)
{
    // With type 2 requested and allowed bits 1011 in binary, bit 2 is not set, so the search from
    // the top returns 3. The requested index must be below 32 for the shift to be defined.
    if (allowedBits & (1u << requested))
        return requested;
    for (int i = 31; i >= 0; --i) {
        if (allowedBits & (1u << i))
            return uint32_t(i);
    }
    // Reached only when no bit is set at all. The allocation then goes ahead with the requested
    // type and reports its own failure.
    return requested;
}

// Describes a layout change of the one mip level and one layer that the textures here have. The
// caller supplies the pipeline stages when it records the barrier.
VkImageMemoryBarrier colourBarrier(VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags fromAccess,
                                   VkAccessFlags toAccess)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcAccessMask = fromAccess;
    barrier.dstAccessMask = toAccess;
    // No ownership moves between queue families: the image stays with the family that uses it, and
    // the barrier only orders access and changes the layout.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return barrier;
}

} // namespace

// Makes a buffer with its own memory in a type the CPU can map. It returns the size of the
// allocation, which can be larger than asked, or 0 on failure with the buffer handle null. The two
// failure texts are printf formats and must each take exactly one int, the Vulkan result.
VkDeviceSize VulkanWidget::createHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer *buffer,
                                            VkDeviceMemory *memory, const char *createFailure,
                                            const char *bindFailure)
{
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    // Vulkan does not accept a buffer of size 0, so an empty request becomes one byte.
    info.size = std::max<VkDeviceSize>(size, 1);
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult result = deviceFunctions->vkCreateBuffer(device(), &info, nullptr, buffer);
    if (result != VK_SUCCESS) {
        qWarning(createFailure, result);
        *buffer = VK_NULL_HANDLE;
        return 0;
    }
    VkMemoryRequirements requirements;
    deviceFunctions->vkGetBufferMemoryRequirements(device(), *buffer, &requirements);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    // The window's host visible type is coherent as well, which is why the writes through mapped
    // pointers in these methods need no explicit flush before the device reads them.
    allocation.memoryTypeIndex = window->hostVisibleMemoryIndex();
    result = deviceFunctions->vkAllocateMemory(device(), &allocation, nullptr, memory);
    if (result != VK_SUCCESS) {
        qWarning("Failed to allocate memory: %d", result);
        deviceFunctions->vkDestroyBuffer(device(), *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
        *memory = VK_NULL_HANDLE;
        return 0;
    }
    result = deviceFunctions->vkBindBufferMemory(device(), *buffer, *memory, 0);
    if (result != VK_SUCCESS) {
        qWarning(bindFailure, result);
        // A buffer that is not bound to memory is of no use, so both objects go and both handles
        // become null. Callers can then test the handle alone.
        deviceFunctions->vkDestroyBuffer(device(), *buffer, nullptr);
        deviceFunctions->vkFreeMemory(device(), *memory, nullptr);
        *buffer = VK_NULL_HANDLE;
        *memory = VK_NULL_HANDLE;
        return 0;
    }
    return requirements.size;
}

VkDeviceSize VulkanWidget::createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer *buffer,
                                        VkDeviceMemory *memory)
{
    return createHostBuffer(size, usage, buffer, memory, "Failed to create buffer: %d",
                            "Failed to bind buffer memory: %d");
}

// Rounds up to the device's alignment for uniform offsets. With an alignment of 64, 68 bytes
// become (68 + 63) / 64 * 64 = 128, and 64 stay 64. Zero stays zero, so a layer without fragment
// uniforms takes no room for them.
VkDeviceSize VulkanWidget::alignedUniform(VkDeviceSize bytes) const
{
    const VkDeviceSize alignment =
        std::max<VkDeviceSize>(window->physicalDeviceProperties()->limits.minUniformBufferOffsetAlignment, 1);
    return (bytes + alignment - 1) / alignment * alignment;
}

// Lays vertices and uniforms out in one buffer: the vertices, then a vertex uniform slot per
// concurrent frame, then a fragment uniform slot per concurrent frame. With alignment 256, two
// frames, 64 bytes of vertices, 64 of vertex uniforms and 24 of fragment uniforms, the vertex
// slots start at 256 and 512, the fragment slots at 768 and 1024, and the buffer has 1280 bytes.
void VulkanWidget::createVertexUniformBuffer(VkDeviceSize vertexBytes, VkDeviceSize vertexUniformBytes,
                                             VkDeviceSize fragmentUniformBytes, const void *vertices)
{
    const int frames = window->concurrentFrameCount();
    const VkDeviceSize vertexSpan = alignedUniform(vertexBytes);
    const VkDeviceSize vertexSlot = alignedUniform(vertexUniformBytes);
    const VkDeviceSize fragmentSlot = alignedUniform(fragmentUniformBytes);
    const VkDeviceSize fragmentStart = vertexSpan + frames * vertexSlot;
    if (!createBuffer(fragmentStart + frames * fragmentSlot, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT
                      | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &buffer, &bufferMemory))
        return;
    quint8 *bytes = nullptr;
    const VkResult result =
        deviceFunctions->vkMapMemory(device(), bufferMemory, 0, VK_WHOLE_SIZE, 0, reinterpret_cast<void **>(&bytes));
    // The slots are filled in only after a successful mapping. Until then their buffer is null,
    // and writeUniform refuses to write through them.
    if (result != VK_SUCCESS) {
        qWarning("Failed to map memory: %d", result);
        return;
    }
    // The vertices must lie at offset 0, because recordDraw binds the buffer from its start.
    memcpy(bytes, vertices, vertexBytes);
    const QMatrix4x4 identity;
    for (int f = 0; f < frames; ++f) {
        const VkDeviceSize offset = vertexSpan + f * vertexSlot;
        // Each frame's matrix starts as the identity, so a draw before the first uniform update
        // leaves the vertices where the mesh puts them. The copy is cut to the smaller of the
        // block and one 4 by 4 matrix of 64 bytes.
        memcpy(bytes + offset, identity.constData(), std::min<VkDeviceSize>(vertexUniformBytes, 16 * sizeof(float)));
        // One slot per concurrent frame lets the CPU write the current frame's values while the
        // device still reads those of an earlier frame. The range is the rounded slot size, not
        // the size of the block.
        vertexUniforms[f] = {buffer, offset, vertexSlot};
        if (fragmentUniformBytes != 0)
            fragmentUniforms[f] = {buffer, fragmentStart + f * fragmentSlot, fragmentSlot};
    }
    deviceFunctions->vkUnmapMemory(device(), bufferMemory);
}

// The indices must be 16 bits wide, since recordDraw binds this buffer with that type. Only the
// given bytes are written; the rounding at the end of the buffer is left as it is.
void VulkanWidget::createIndexBuffer(VkDeviceSize bytes, const void *indices)
{
    if (!createBuffer(alignedUniform(bytes), VK_BUFFER_USAGE_INDEX_BUFFER_BIT, &indexBuffer, &indexMemory))
        return;
    void *mapped = nullptr;
    const VkResult result = deviceFunctions->vkMapMemory(device(), indexMemory, 0, VK_WHOLE_SIZE, 0, &mapped);
    if (result != VK_SUCCESS) {
        qWarning("Failed to map memory: %d", result);
        return;
    }
    memcpy(mapped, indices, bytes);
    deviceFunctions->vkUnmapMemory(device(), indexMemory);
}

// Makes room for count instance records. The buffer grows but does not shrink, and a new one does
// not take over the old records, so the caller has to write them again.
void VulkanWidget::ensureInstanceBuffer(VkDeviceSize bytesPerInstance, uint32_t count)
{
    // The handle is tested together with the capacity, because the capacity is set below even when
    // the creation failed. A failed attempt is therefore repeated at the next call.
    if (instanceBuffer && instanceCapacity >= count)
        return;
    if (instanceBuffer)
        deviceFunctions->vkDestroyBuffer(device(), instanceBuffer, nullptr);
    if (instanceMemory)
        deviceFunctions->vkFreeMemory(device(), instanceMemory, nullptr);
    instanceBuffer = VK_NULL_HANDLE;
    instanceMemory = VK_NULL_HANDLE;
    const VkDeviceSize bytes = bytesPerInstance * count;
    createHostBuffer(bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &instanceBuffer, &instanceMemory,
                     "Failed to create instance buffer: %d", "Failed to bind instance buffer memory: %d");
    // The CPU side copy gets the same size as the buffer, so one byte offset addresses a record in
    // both.
    instanceData.resize(int(bytes));
    instanceCapacity = count;
}

// A failure here is not fatal: Vulkan accepts a null cache when pipelines are created, which then
// are just compiled without one.
void VulkanWidget::createPipelineCache()
{
    VkPipelineCacheCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    const VkResult result = deviceFunctions->vkCreatePipelineCache(device(), &info, nullptr, &pipelineCache);
    if (result != VK_SUCCESS) {
        qWarning("Failed to create pipeline cache: %d", result);
        pipelineCache = VK_NULL_HANDLE;
    }
}

// Null until createOffscreenRenderPass has succeeded for the device, and again after
// destroyOffscreenRenderPass.
VkRenderPass VulkanWidget::offscreenRenderPass(VkDevice device)
{
    return offscreenPasses().value(device, VK_NULL_HANDLE);
}

// Taking the entry out of the map together with destroying the pass keeps later lookups from
// returning a dead handle. releaseAll leaves the pass alone, since other widgets on the device may
// still use it.
void VulkanWidget::destroyOffscreenRenderPass(QVulkanDeviceFunctions *functions, VkDevice device)
{
    const VkRenderPass pass = offscreenPasses().take(device);
    if (pass)
        functions->vkDestroyRenderPass(device, pass, nullptr);
}

// Makes the device's tile pass once; later calls, also from other widgets, find it and return. It
// has to come before the framebuffers and the pipelines for tiles, which are built against it.
void VulkanWidget::createOffscreenRenderPass()
{
    if (offscreenRenderPass(device()))
        return;
    VkAttachmentDescription colour{};
    // The format comes from the first texture, so the textures should exist by now. Framebuffers
    // on this pass need views of the same format.
    colour.format = textures.isEmpty() ? VK_FORMAT_R8G8B8A8_UNORM : textures.first().format;
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Every pass clears the tile first, so its former pixels may be thrown away and the layout it
    // was in does not matter. At the end it is in the layout for sampling, the same one
    // recordUploads expects of an image that is marked readable.
    colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    colour.finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    // Drawing waits for the tile's last sampling; sampling waits for the drawing.
    // Not by region: the passes after it sample the tile at other pixels than they draw.
    const VkSubpassDependency dependencies[2] = {
        {VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
         VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0},
        {0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, 0},
    };
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &colour;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 2;
    info.pDependencies = dependencies;
    VkRenderPass pass = VK_NULL_HANDLE;
    const VkResult result = deviceFunctions->vkCreateRenderPass(device(), &info, nullptr, &pass);
    if (result != VK_SUCCESS) {
        qWarning("Failed to create render pass: %d", result);
        return;
    }
    offscreenPasses().insert(device(), pass);
}

namespace {

// Holds the folder for the whole process in a function's static, so it is constructed at its first
// use. The start value points into the Qt resources.
QString &shaderFolder()
{
    static QString folder = QStringLiteral(":/shaders/res/shaders/");
    return folder;
}

} // namespace

// The two parts are joined without a separator, so the folder must end in a slash.
QString VulkanWidget::shaderPath(const QString &name)
{
    return shaderFolder() + name;
}

// Affects only the paths built afterwards; pipelines that exist keep their shaders.
void VulkanWidget::setShaderFolder(const QString &folder)
{
    shaderFolder() = folder;
}

// Returns null for a file that is missing, empty or malformed as well as for a refusal by the
// device. The caller owns the module and destroys it, as makePipeline does.
VkShaderModule VulkanWidget::createShaderModule(const QString &path)
{
    QFile file(path);
    const QByteArray code = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // SPIR-V is a sequence of 32-bit words: anything else is no shader.
    if (code.isEmpty() || code.size() % 4 != 0) {
        qWarning("Failed to read shader %s", path.toLocal8Bit().constData());
        return VK_NULL_HANDLE;
    }
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan takes the code size in bytes although the code pointer is to 32-bit words.
    info.codeSize = size_t(code.size());
    info.pCode = reinterpret_cast<const uint32_t *>(code.constData());
    VkShaderModule module = VK_NULL_HANDLE;
    const VkResult result = deviceFunctions->vkCreateShaderModule(device(), &info, nullptr, &module);
    if (result != VK_SUCCESS) {
        qWarning("Failed to create shader module: %d", result);
        return VK_NULL_HANDLE;
    }
    return module;
}

// Nearest filtering hands the shader texels as they are, without mixing neighbours, and clamping
// repeats the edge texel for coordinates outside 0 to 1. An earlier sampler in the record is
// overwritten, so it must have been destroyed first.
void VulkanWidget::createSampler(TextureRecord *record)
{
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_NEAREST;
    info.minFilter = VK_FILTER_NEAREST;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.maxAnisotropy = 1.0f;
    info.minLod = 0.0f;
    info.maxLod = 1.0f;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    const VkResult result = deviceFunctions->vkCreateSampler(device(), &info, nullptr, &record->sampler);
    if (result != VK_SUCCESS) {
        qWarning("Failed to create sampler: %d", result);
        record->sampler = VK_NULL_HANDLE;
    }
}

// Asks the physical device whether a format can be sampled with linear or with optimal tiling; the
// two can differ for the same format.
bool VulkanWidget::canSample(VkFormat format, bool linear) const
{
    VkFormatProperties properties;
    window->vulkanInstance()->functions()->vkGetPhysicalDeviceFormatProperties(window->physicalDevice(), format,
                                                                                &properties);
    const VkFormatFeatureFlags features = linear ? properties.linearTilingFeatures : properties.optimalTilingFeatures;
    return features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
}

// Creates the image only; the sampler, the view and the staging buffer are separate steps. Optimal
// tiling is preferred, with linear tiling as the fallback. On false the record can hold an image
// without usable memory, which destroyRecord frees.
bool VulkanWidget::createTexture(TextureRecord *record, bool renderTarget)
{
    const VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    const bool optimal = canSample(format, false);
    if (!optimal && !canSample(format, true)) {
        qWarning("Neither linear nor optimal image sampling is supported for RGBA8");
        return false;
    }
    // An image needs at least one pixel each way, so an empty or invalid size becomes 1 by 1.
    // createTextureImage stores the size used back into the record.
    const QSize size = record->size.isValid() && !record->size.isEmpty() ? record->size : QSize(1, 1);
    // Uploads copy into every image, which can be copied out as well (to look at it); tiles are drawn into.
    VkImageUsageFlags usage =
        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (renderTarget)
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (!createTextureImage(record, size, format, !optimal, usage, window->hostVisibleMemoryIndex()))
        return false;
    // Until its first upload a new image is cleared before it is used.
    record->uploadPending = true;
    // While this is false pendingRect gives the whole image whatever the pending bounds say, so
    // the first upload defines every pixel.
    record->readable = false;
    record->pendingFirstRow = 0;
    record->pendingLastRow = size.height() - 1;
    return true;
}

// Creates the image, then allocates its memory, then binds the two, and stops at the first
// failure. What was made up to there stays in the record, so that destroyRecord can free it.
bool VulkanWidget::createTextureImage(TextureRecord *record, const QSize &size, VkFormat format, bool linear,
                                      VkImageUsageFlags usage, uint32_t memoryIndex)
{
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {uint32_t(size.width()), uint32_t(size.height()), 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = linear ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // This is the layout at creation only. recordUploads names the undefined layout for an image
    // that is not yet readable, which Vulkan allows from any layout and which drops the contents.
    info.initialLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
    VkResult result = deviceFunctions->vkCreateImage(device(), &info, nullptr, &record->image);
    if (result != VK_SUCCESS) {
        qWarning("Failed to create linear image for texture: %d", result);
        record->image = VK_NULL_HANDLE;
        return false;
    }
    record->size = size;
    record->format = format;
    VkMemoryRequirements requirements;
    deviceFunctions->vkGetImageMemoryRequirements(device(), record->image, &requirements);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    // The image may not allow the type asked for, and the one used instead need not be mappable.
    // Pixels therefore reach the image by copies from a buffer, not by mapping its memory.
    allocation.memoryTypeIndex = allowedMemoryIndex(memoryIndex, requirements.memoryTypeBits);
    result = deviceFunctions->vkAllocateMemory(device(), &allocation, nullptr, &record->memory);
    if (result != VK_SUCCESS) {
        qWarning("Failed to allocate memory for linear image: %d", result);
        record->memory = VK_NULL_HANDLE;
        return false;
    }
    result = deviceFunctions->vkBindImageMemory(device(), record->image, record->memory, 0);
    if (result != VK_SUCCESS) {
        qWarning("Failed to bind linear image memory: %d", result);
        return false;
    }
    return true;
}

// Without an image the view stays as it was. The view must have the image's format, which
// createTextureImage put in the record.
void VulkanWidget::createImageView(TextureRecord *record)
{
    if (!record->image)
        return;
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = record->image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = record->format;
    info.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B,
                       VK_COMPONENT_SWIZZLE_A};
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    const VkResult result = deviceFunctions->vkCreateImageView(device(), &info, nullptr, &record->view);
    if (result != VK_SUCCESS) {
        qWarning("Failed to create image view for texture: %d", result);
        record->view = VK_NULL_HANDLE;
    }
}

// Makes framebuffer i around texture i, replacing an earlier one. When the pass or the view is
// missing the entry stays null, and recordTileDraw then skips that tile. The index must not be
// negative.
void VulkanWidget::createFramebuffer(int i)
{
    if (framebuffers.size() <= i)
        framebuffers.resize(i + 1);
    // The old framebuffer goes first, because it refers to the view the texture had when it was
    // made and would be wrong after the texture was replaced.
    if (framebuffers[i]) {
        deviceFunctions->vkDestroyFramebuffer(device(), framebuffers[i], nullptr);
        framebuffers[i] = VK_NULL_HANDLE;
    }
    const VkRenderPass pass = offscreenRenderPass(device());
    if (!pass || i >= textures.size() || !textures[i].view)
        return;
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = pass;
    info.attachmentCount = 1;
    info.pAttachments = &textures[i].view;
    info.width = uint32_t(textures[i].size.width());
    info.height = uint32_t(textures[i].size.height());
    info.layers = 1;
    const VkResult result = deviceFunctions->vkCreateFramebuffer(device(), &info, nullptr, &framebuffers[i]);
    if (result != VK_SUCCESS) {
        qWarning("Failed to create render pass: %d", result);
        framebuffers[i] = VK_NULL_HANDLE;
    }
}

// Makes the layout and the main pipeline. The descriptor set layout has to exist before, as a
// layer without one gets a pipeline layout without sets. The pipeline layout stays in the widget,
// where createVariantPipeline uses it too, so this call comes before the variants.
void VulkanWidget::createPipeline(const QString &vertexPath, const QString &fragmentPath,
                                  const QVector<VkVertexInputBindingDescription> &bindings,
                                  const QVector<VkVertexInputAttributeDescription> &attributes, bool blend,
                                  VkRenderPass renderPass)
{
    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = descriptorSetLayout ? 1 : 0;
    layoutInfo.pSetLayouts = &descriptorSetLayout;
    const VkResult result = deviceFunctions->vkCreatePipelineLayout(device(), &layoutInfo, nullptr, &pipelineLayout);
    if (result != VK_SUCCESS) {
        qWarning("Failed to create pipeline layout: %d", result);
        pipelineLayout = VK_NULL_HANDLE;
    }
    pipeline = makePipeline(vertexPath, fragmentPath, bindings, attributes, blend, renderPass);
}

// Makes a pipeline like the main one but with an integer fixed in the fragment shader at creation,
// so that the driver can drop the branches it rules out. Returns null on failure.
VkPipeline VulkanWidget::createVariantPipeline(const QString &vertexPath, const QString &fragmentPath,
                                               const QVector<VkVertexInputBindingDescription> &bindings,
                                               const QVector<VkVertexInputAttributeDescription> &attributes,
                                               bool blend, VkRenderPass renderPass, int constant)
{
    // The constant with id 0 is read from offset 0 of the data. The pointers are to locals, which
    // is enough since the pipeline is created before this method returns.
    const VkSpecializationMapEntry entry{0, 0, sizeof(int)};
    const VkSpecializationInfo specialization{1, &entry, sizeof(int), &constant};
    const VkPipeline variant =
        makePipeline(vertexPath, fragmentPath, bindings, attributes, blend, renderPass, &specialization);
    // The list is what releaseAll destroys, so the widget owns the variant; the handle returned to
    // the caller is only for drawing.
    if (variant)
        variantPipelines.append(variant);
    return variant;
}

// Builds a pipeline from two shader files for the given pass and returns null when something
// fails. The modules are needed only during creation, so both are destroyed at the end on every
// path, also when just one of them could be loaded.
VkPipeline VulkanWidget::makePipeline(const QString &vertexPath, const QString &fragmentPath,
                                      const QVector<VkVertexInputBindingDescription> &bindings,
                                      const QVector<VkVertexInputAttributeDescription> &attributes, bool blend,
                                      VkRenderPass renderPass, const VkSpecializationInfo *specialization)
{
    VkPipeline made = VK_NULL_HANDLE;
    const VkShaderModule vertexModule = createShaderModule(vertexPath);
    const VkShaderModule fragmentModule = createShaderModule(fragmentPath);
    if (!vertexModule || !fragmentModule || !pipelineLayout || !renderPass) {
        // Without its shaders, layout or pass a pipeline cannot be made: Vulkan is not asked.
        qWarning("Failed to create graphics pipeline: %d", VK_ERROR_INITIALIZATION_FAILED);
    } else {
        VkPipelineShaderStageCreateInfo stages[2] = {};
        stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vertexModule;
        stages[0].pName = "main";
        stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = fragmentModule;
        stages[1].pName = "main";
        // When null the fragment shader keeps the default values of its constants, which is the
        // case for the main pipeline.
        stages[1].pSpecializationInfo = specialization;

        VkPipelineVertexInputStateCreateInfo vertexInput{};
        vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        vertexInput.vertexBindingDescriptionCount = uint32_t(bindings.size());
        vertexInput.pVertexBindingDescriptions = bindings.constData();
        vertexInput.vertexAttributeDescriptionCount = uint32_t(attributes.size());
        vertexInput.pVertexAttributeDescriptions = attributes.constData();

        VkPipelineInputAssemblyStateCreateInfo assembly{};
        assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

        // Only the number of viewports and scissors is fixed here. Their values are dynamic and
        // must be set in the command buffer before a draw, but in return a resize needs no new
        // pipeline.
        VkPipelineViewportStateCreateInfo viewport{};
        viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;

        VkPipelineRasterizationStateCreateInfo rasterization{};
        rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        rasterization.polygonMode = VK_POLYGON_MODE_FILL;
        // Both windings are drawn, so a matrix that mirrors the mesh does not make it vanish.
        rasterization.cullMode = VK_CULL_MODE_NONE;
        rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        rasterization.lineWidth = 1.0f;

        // The offscreen tile pass has one colour attachment of one sample and
        // no depth buffer: its pipelines draw one sample without a depth test
        // (a tile holds one mesh, nothing to order). The window's pass has the
        // window's samples and a depth buffer, by which markers nearer the
        // viewer are drawn over the ones behind.
        const bool offscreen = renderPass == offscreenRenderPass(device());
        VkPipelineMultisampleStateCreateInfo multisample{};
        multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        multisample.rasterizationSamples = offscreen ? VK_SAMPLE_COUNT_1_BIT : window->sampleCountFlagBits();

        VkPipelineDepthStencilStateCreateInfo depth{};
        depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
        depth.depthTestEnable = offscreen ? VK_FALSE : VK_TRUE;
        depth.depthWriteEnable = offscreen ? VK_FALSE : VK_TRUE;
        // Equal depth passes, so of two shapes at the same depth the one recorded later is drawn
        // on top. It also lets geometry at the far plane through, where the window pass clears the
        // depth to 1.
        depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;

        VkPipelineColorBlendAttachmentState attachment{};
        attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT
                                    | VK_COLOR_COMPONENT_A_BIT;
        if (blend) {
            // Premultiplied alpha.
            attachment.blendEnable = VK_TRUE;
            // The source colour is added as it is and the target is weighted by 1 minus the
            // source's alpha. For example (0.25, 0, 0, 0.5) over opaque grey (0.5, 0.5, 0.5, 1)
            // gives (0.5, 0.25, 0.25, 1). A colour not multiplied by its alpha would come out too
            // bright.
            attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
            attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            attachment.colorBlendOp = VK_BLEND_OP_ADD;
            attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
            attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            attachment.alphaBlendOp = VK_BLEND_OP_ADD;
        }
        VkPipelineColorBlendStateCreateInfo colourBlend{};
        colourBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        colourBlend.attachmentCount = 1;
        colourBlend.pAttachments = &attachment;

        const VkDynamicState dynamicStates[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamic{};
        dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
        dynamic.dynamicStateCount = 2;
        dynamic.pDynamicStates = dynamicStates;

        VkGraphicsPipelineCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &vertexInput;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &rasterization;
        info.pMultisampleState = &multisample;
        info.pDepthStencilState = &depth;
        info.pColorBlendState = &colourBlend;
        info.pDynamicState = &dynamic;
        info.layout = pipelineLayout;
        info.renderPass = renderPass;
        info.subpass = 0;
        const VkResult result =
            deviceFunctions->vkCreateGraphicsPipelines(device(), pipelineCache, 1, &info, nullptr, &made);
        if (result != VK_SUCCESS) {
            qWarning("Failed to create graphics pipeline: %d", result);
            made = VK_NULL_HANDLE;
        }
    }
    if (vertexModule)
        deviceFunctions->vkDestroyShaderModule(device(), vertexModule, nullptr);
    if (fragmentModule)
        deviceFunctions->vkDestroyShaderModule(device(), fragmentModule, nullptr);
    return made;
}

// Replaces the three tiles with empty ones of the given size, and does nothing for a widget with
// fewer textures. The steps depend on each other: the views need the images, the render pass takes
// its format from the first texture, and the framebuffers need the pass and the views. The mutex
// is held throughout, and the helpers called here do not take it.
void VulkanWidget::createRenderTargets(const QSize &size)
{
    QMutexLocker locker(&mutex);
    if (textures.size() <= 2)
        return;
    for (int i = 0; i < kTiles; ++i) {
        TextureRecord &tile = textures[i];
        destroyRecord(&tile);
        tile.size = size;
        createSampler(&tile);
        if (!createTexture(&tile, true))
            qWarning("Failed to create texture");
        createImageView(&tile);
    }
    createOffscreenRenderPass();
    if (framebuffers.size() < kTiles)
        framebuffers.resize(kTiles);
    for (int i = 0; i < kTiles; ++i)
        createFramebuffer(i);
    // New tiles hold nothing yet.
    needsRender = true;
}

// The lock covers only the lookup. The pointer leads into the widget's own list, so it must not be
// used after releaseTextures has cleared that list. An index out of range gives null.
TextureRecord *VulkanWidget::textureAt(int i)
{
    QMutexLocker locker(&mutex);
    return i >= 0 && i < textures.size() ? &textures[i] : nullptr;
}

// Gives the distance between rows and the total size of a record's staging buffer, at four bytes a
// pixel. An image 100 pixels wide and 50 high has packed rows of 400 bytes and 20000 in all; a
// linear image whose rows are 512 bytes apart needs 25600.
VulkanWidget::StagingLayout VulkanWidget::stagingLayout(const TextureRecord &record) const
{
    VkDeviceSize rowPitch = VkDeviceSize(record.size.width()) * 4;
    // A linear image's rows are as far apart in its staging buffer as in the
    // image; an optimal image has no row layout, its rows are packed.
    if (isLinear(record)) {
        const VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
        VkSubresourceLayout layout;
        deviceFunctions->vkGetImageSubresourceLayout(device(), record.image, &subresource, &layout);
        rowPitch = std::max(rowPitch, layout.rowPitch);
    }
    return {rowPitch, rowPitch * VkDeviceSize(record.size.height())};
}

// Makes a buffer for the whole image, which then lives as long as the record's image. It keeps the
// pixels written so far, so later uploads can take any rectangle out of it.
bool VulkanWidget::createStagingBuffer(TextureRecord *record)
{
    const StagingLayout layout = stagingLayout(*record);
    if (!createBuffer(layout.size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &record->stagingBuffer, &record->stagingMemory))
        return false;
    // Rows never written upload as zeros.
    void *mapped = nullptr;
    const VkResult result =
        deviceFunctions->vkMapMemory(device(), record->stagingMemory, 0, layout.size, 0, &mapped);
    if (result != VK_SUCCESS) {
        qWarning("Failed to map memory for linear image: %d", result);
        return false;
    }
    memset(mapped, 0, layout.size);
    deviceFunctions->vkUnmapMemory(device(), record->stagingMemory);
    return true;
}

// Copies pixels into the staging buffer and notes the rectangle for the next flush; the image
// itself does not change here. The data is always a whole picture with packed rows, even for a
// partial write, so source and target share row and column numbers. Pass lock as false when the
// mutex is already held.
bool VulkanWidget::writeTexture(const uchar *data, TextureRecord *record, bool lock, int firstRow, int lastRow,
                                std::pair<int, int> columns)
{
    QMutexLocker locker(lock ? &mutex : nullptr);
    if (!record || !canSample(record->format, true))
        return false;
    if (!record->stagingBuffer && record->image && !createStagingBuffer(record))
        return false;
    if (!record->image || !record->stagingBuffer) {
        qWarning("Failed to map memory for linear image");
        return false;
    }
    const int height = record->size.height();
    const int first = std::max(firstRow, 0);
    // A negative last row means down to the bottom, and a negative last column means to the right
    // edge. Other values are cut to the image, so a rectangle reaching past it copies only the
    // part inside.
    const int last = lastRow < 0 ? height - 1 : std::min(lastRow, height - 1);
    const int width = record->size.width();
    const int left = std::clamp(columns.first, 0, width);
    const int right = columns.second < 0 ? width - 1 : std::min(columns.second, width - 1);
    // Nothing of the rectangle lies in the image: that counts as success and leaves the pending
    // state untouched.
    if (first > last || left > right)
        return true;
    const StagingLayout layout = stagingLayout(*record);
    quint8 *mapped = nullptr;
    const VkResult result = deviceFunctions->vkMapMemory(device(), record->stagingMemory, 0, layout.size, 0,
                                                         reinterpret_cast<void **>(&mapped));
    if (result != VK_SUCCESS) {
        qWarning("Failed to map memory for linear image: %d", result);
        return false;
    }
    const size_t rowBytes = size_t(width) * 4;
    const size_t offset = size_t(left) * 4;
    for (int row = first; row <= last; ++row)
        memcpy(mapped + row * layout.rowPitch + offset, data + row * rowBytes + offset, size_t(right - left + 1) * 4);
    deviceFunctions->vkUnmapMemory(device(), record->stagingMemory);
    // Several writes before a flush are merged into one rectangle around them. Rows 10 to 20
    // followed by rows 40 to 45 make 10 to 45; the rows between are copied as well, which is
    // harmless because the staging buffer still holds their current pixels.
    if (record->uploadPending) {
        record->pendingFirstRow = std::min(record->pendingFirstRow, first);
        record->pendingLastRow = std::max(record->pendingLastRow, last);
        record->pendingFirstColumn = std::min(record->pendingFirstColumn, left);
        record->pendingLastColumn = std::max(record->pendingLastColumn, right);
    } else {
        record->pendingFirstRow = first;
        record->pendingLastRow = last;
        record->pendingFirstColumn = left;
        record->pendingLastColumn = right;
    }
    record->uploadPending = true;
    return true;
}

// The bounds are inclusive at both ends: columns 1 to 3 are 3 pixels wide. fillFrameUpload and
// recordUploads both rely on this rectangle and must see the same one for a record.
QRect VulkanWidget::pendingRect(const TextureRecord &record)
{
    if (!record.readable)
        return QRect(QPoint(0, 0), record.size);
    return QRect(QPoint(record.pendingFirstColumn, record.pendingFirstRow),
                 QPoint(record.pendingLastColumn, record.pendingLastRow));
}

// Brings what was written since the last flush into the images and returns the bytes copied;
// images that are only cleared count as 0. Given the frame's command buffer it records the copies
// there, which must happen outside a render pass. Without one it submits its own commands and
// waits for them.
qint64 VulkanWidget::flushPendingUploads(VkCommandBuffer frameCommands)
{
    QMutexLocker locker(&mutex);
    QVector<TextureRecord *> pending;
    for (TextureRecord &record : textures) {
        if (record.uploadPending && record.image)
            pending.append(&record);
    }
    if (pending.isEmpty())
        return 0;

    // The frame runs on the device later, when writeTexture may already have changed the staging
    // buffers again. The bytes are therefore copied first into a buffer that belongs to this
    // frame.
    if (frameCommands) {
        const VkBuffer upload = fillFrameUpload(pending);
        if (!upload)
            return 0; // The records stay pending for the next frame.
        const qint64 copied = recordUploads(frameCommands, pending, upload);
        copiedBytes += copied;
        return copied;
    }

    VkCommandBufferAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocation.commandPool = window->graphicsCommandPool();
    allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocation.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkResult result = deviceFunctions->vkAllocateCommandBuffers(device(), &allocation, &commands);
    if (result != VK_SUCCESS) {
        qWarning("Failed to allocate command buffer: %d", result);
        return 0;
    }
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    deviceFunctions->vkBeginCommandBuffer(commands, &begin);
    // No upload buffer is given, so the copies read the staging buffers directly. That works
    // because this path waits for the queue before it lets go of the mutex.
    const qint64 copied = recordUploads(commands, pending, VK_NULL_HANDLE);
    deviceFunctions->vkEndCommandBuffer(commands);

    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    result = deviceFunctions->vkQueueSubmit(window->graphicsQueue(), 1, &submit, VK_NULL_HANDLE);
    if (result == VK_SUCCESS)
        copiedBytes += copied;
    else
        qWarning("Failed to submit the texture uploads: %d", result);
    // The command buffer may be freed only after the device has finished with it, and the staging
    // buffers may be written again only after they were read.
    deviceFunctions->vkQueueWaitIdle(window->graphicsQueue());
    deviceFunctions->vkFreeCommandBuffers(device(), window->graphicsCommandPool(), 1, &commands);
    return copied;
}

// Packs the pending rectangles one after another into the upload buffer of the current swap chain
// image. Rectangles of 512 by 3 and 10 by 10 pixels take 6144 and 400 bytes, so the second starts
// at 6144. recordUploads finds them by walking the same list in the same order. Null means that
// nothing may be recorded this frame.
VkBuffer VulkanWidget::fillFrameUpload(const QVector<TextureRecord *> &pending)
{
    VkDeviceSize needed = 0;
    for (const TextureRecord *record : pending) {
        if (record->stagingBuffer) {
            const QRect rect = pendingRect(*record);
            needed += VkDeviceSize(rect.width()) * 4 * VkDeviceSize(rect.height());
        }
    }
    const int image = window->currentSwapChainImageIndex();
    // There is one buffer per swap chain image, added when its index first turns up, so a frame in
    // flight keeps its bytes while the next one is filled.
    if (frameUploads.size() <= image)
        frameUploads.resize(image + 1);
    FrameUpload &upload = frameUploads[image];
    // Only clears: no bytes to copy from, but a buffer to name.
    needed = std::max<VkDeviceSize>(needed, 4);
    if (upload.size < needed) {
        // The image's previous frame, the last to read this buffer, has finished.
        if (upload.buffer)
            deviceFunctions->vkDestroyBuffer(device(), upload.buffer, nullptr);
        if (upload.memory)
            deviceFunctions->vkFreeMemory(device(), upload.memory, nullptr);
        // Resetting the entry first leaves its size at 0 when the creation below fails, so the
        // next frame tries again instead of using a destroyed buffer.
        upload = {};
        if (!createBuffer(needed, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &upload.buffer, &upload.memory))
            return VK_NULL_HANDLE;
        upload.size = needed;
    }
    quint8 *target = nullptr;
    VkResult result =
        deviceFunctions->vkMapMemory(device(), upload.memory, 0, needed, 0, reinterpret_cast<void **>(&target));
    if (result != VK_SUCCESS) {
        qWarning("Failed to map memory for the uploads: %d", result);
        return VK_NULL_HANDLE;
    }
    bool complete = true;
    for (const TextureRecord *record : pending) {
        // Records without a staging buffer are only cleared and take no bytes. recordUploads
        // passes over them in the same way, which keeps the offsets in step.
        if (!record->stagingBuffer)
            continue;
        const QRect rect = pendingRect(*record);
        const StagingLayout layout = stagingLayout(*record);
        void *mapped = nullptr;
        result = deviceFunctions->vkMapMemory(device(), record->stagingMemory, 0, layout.size, 0, &mapped);
        if (result != VK_SUCCESS) {
            qWarning("Failed to map memory for linear image: %d", result);
            complete = false;
            // With a rectangle missing the buffer cannot be used. The result is null, and all the
            // records stay pending because their state is changed only in recordUploads.
            break;
        }
        const quint8 *source = static_cast<const quint8 *>(mapped);
        const size_t rowBytes = size_t(rect.width()) * 4;
        for (int row = rect.top(); row <= rect.bottom(); ++row) {
            memcpy(target, source + VkDeviceSize(row) * layout.rowPitch + VkDeviceSize(rect.left()) * 4, rowBytes);
            target += rowBytes;
        }
        deviceFunctions->vkUnmapMemory(device(), record->stagingMemory);
    }
    deviceFunctions->vkUnmapMemory(device(), upload.memory);
    return complete ? upload.buffer : VK_NULL_HANDLE;
}

// Records three steps for all pending images together: a change to the layout for copying, a clear
// or a copy for each image, and a change to the layout for sampling. It then marks the records as
// done, so the commands must really be submitted. With an upload buffer the bytes come packed from
// there, otherwise from each record's staging buffer.
qint64 VulkanWidget::recordUploads(VkCommandBuffer commands, const QVector<TextureRecord *> &pending, VkBuffer upload)
{
    // An image with pixels keeps those outside the rows copied; a new one has none to keep.
    QVector<VkImageMemoryBarrier> barriers;
    for (const TextureRecord *record : pending) {
        // The source access is 0 because the earlier use was reading: a write after a read only
        // has to wait for the stage and has no written data to make visible.
        barriers.append(colourBarrier(record->image,
                                      record->readable ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                                       : VK_IMAGE_LAYOUT_UNDEFINED,
                                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT));
    }
    // The copies wait for the frames still sampling the images.
    deviceFunctions->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                                          VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                                          uint32_t(barriers.size()), barriers.constData());
    qint64 copied = 0;
    VkDeviceSize uploadOffset = 0;
    for (TextureRecord *record : pending) {
        record->uploadPending = false;
        if (!record->stagingBuffer) {
            // Nothing written yet: the image starts transparent black.
            const VkClearColorValue clear{};
            const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            deviceFunctions->vkCmdClearColorImage(commands, record->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                                  &clear, 1, &range);
        } else {
            const QRect rect = pendingRect(*record);
            const qint64 bytes = qint64(rect.width()) * 4 * rect.height();
            VkBufferImageCopy region{};
            if (upload) {
                // Packed: rows as wide as the rectangle.
                region.bufferOffset = uploadOffset;
                // Each rectangle is a multiple of four bytes long, so the next offset keeps the
                // four byte alignment that a copy of this format requires.
                uploadOffset += VkDeviceSize(bytes);
            } else {
                const StagingLayout layout = stagingLayout(*record);
                // The offset leads to the rectangle's first pixel inside the full picture. With
                // rows 512 bytes apart, row 10 and column 5 give 5120 + 20 = 5140. The row length
                // below is counted in pixels, here 128, so that the copy steps over the rest of
                // each row.
                region.bufferOffset = VkDeviceSize(rect.top()) * layout.rowPitch + VkDeviceSize(rect.left()) * 4;
                region.bufferRowLength = uint32_t(layout.rowPitch / 4);
            }
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageOffset = {rect.left(), rect.top(), 0};
            region.imageExtent = {uint32_t(rect.width()), uint32_t(rect.height()), 1};
            deviceFunctions->vkCmdCopyBufferToImage(commands, upload ? upload : record->stagingBuffer, record->image,
                                                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            copied += bytes;
        }
        record->readable = true;
        // An empty range, from 0 to -1, marks that nothing is pending. It is reset only after the
        // rectangle was used for the copy above.
        record->pendingFirstRow = 0;
        record->pendingLastRow = -1;
        record->pendingFirstColumn = 0;
        record->pendingLastColumn = -1;
    }
    // The same barriers are turned around for the way back. The sampling in fragment shaders waits
    // for the copies and sees what they wrote.
    for (VkImageMemoryBarrier &barrier : barriers) {
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    }
    deviceFunctions->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr,
                                          uint32_t(barriers.size()), barriers.constData());
    return copied;
}

// The device must be done with the frames that copy from these buffers, since nothing here waits
// for it.
void VulkanWidget::destroyFrameUploads()
{
    for (FrameUpload &upload : frameUploads) {
        if (upload.buffer)
            deviceFunctions->vkDestroyBuffer(device(), upload.buffer, nullptr);
        if (upload.memory)
            deviceFunctions->vkFreeMemory(device(), upload.memory, nullptr);
    }
    frameUploads.clear();
}

// Picks the tile to draw for a position and moves its anchor, or returns -1 when the tiles in
// place will do. With all anchors at 0.5 and a half span of 0.1, position 0.52 moves tile 2 to
// 0.6. Then 0.55 needs nothing, 0.62 moves tile 1 to 0.7, and 0.72 moves tile 0 to 0.8.
int VulkanWidget::selectTile(std::array<double, kTiles> &anchors, bool *needsRender, double position,
                             double halfSpan)
{
    if (!*needsRender) {
        for (int i = 0; i < kTiles; ++i) {
            // The exact comparison works because anchors are stored values, set from a position
            // without arithmetic after a reset. A position that rests on an anchor gets that tile
            // drawn again.
            if (anchors[i] == position)
                return i;
        }
    }
    const double min = *std::min_element(anchors.begin(), anchors.end());
    const double max = *std::max_element(anchors.begin(), anchors.end());
    // A jump of more than half a span past the outer anchors, or a requested redraw, makes the old
    // tiles useless. With anchors from 0.5 to 0.7 and a half span of 0.1, position 0.9 is past
    // 0.8, so all anchors go to 0.9 and tile 0 is drawn.
    if (position < min - halfSpan || position > max + halfSpan || *needsRender) {
        anchors.fill(position);
        *needsRender = false;
        return 0;
    }
    // The tile furthest behind the movement moves ahead of the others.
    for (int i = kTiles - 1; i >= 0; --i) {
        // Moving back, the tile with the highest anchor is reused half a span below the lowest.
        // Where several share that anchor, as after a reset, the one with the highest index goes
        // first.
        if (position < min && anchors[i] == max) {
            anchors[i] = min - halfSpan;
            return i;
        }
        if (position > max && anchors[i] == min) {
            anchors[i] = max + halfSpan;
            return i;
        }
    }
    return -1;
}

// Runs the choice on the anchors in the texture records and stores them back. The chosen record
// carries its new anchor before the tile is drawn, so the caller has to draw the tile returned.
// With fewer than three textures the answer is -1.
int VulkanWidget::selectTile(double position, double halfSpan)
{
    QMutexLocker locker(&mutex);
    if (textures.size() < kTiles)
        return -1;
    std::array<double, kTiles> anchors;
    for (int i = 0; i < kTiles; ++i)
        anchors[i] = textures[i].anchor;
    const int tile = selectTile(anchors, &needsRender, position, halfSpan);
    for (int i = 0; i < kTiles; ++i)
        textures[i].anchor = anchors[i];
    return tile;
}

// Takes effect at the next selectTile, which then gathers all tiles at its position and returns
// tile 0.
void VulkanWidget::update()
{
    needsRender = true;
}

// Frees all the device objects of a record, each object before the memory bound to it. The record
// itself stays usable: its size, format and anchor are kept, and null handles make a second call
// harmless. The device must have finished using the objects, and the caller must hold the mutex
// where others can reach the record.
void VulkanWidget::destroyRecord(TextureRecord *record)
{
    if (record->sampler)
        deviceFunctions->vkDestroySampler(device(), record->sampler, nullptr);
    if (record->view)
        deviceFunctions->vkDestroyImageView(device(), record->view, nullptr);
    if (record->image)
        deviceFunctions->vkDestroyImage(device(), record->image, nullptr);
    if (record->memory)
        deviceFunctions->vkFreeMemory(device(), record->memory, nullptr);
    if (record->stagingBuffer)
        deviceFunctions->vkDestroyBuffer(device(), record->stagingBuffer, nullptr);
    if (record->stagingMemory)
        deviceFunctions->vkFreeMemory(device(), record->stagingMemory, nullptr);
    record->sampler = VK_NULL_HANDLE;
    record->view = VK_NULL_HANDLE;
    record->image = VK_NULL_HANDLE;
    record->memory = VK_NULL_HANDLE;
    record->stagingBuffer = VK_NULL_HANDLE;
    record->stagingMemory = VK_NULL_HANDLE;
    // Without an image there is nothing to upload.
    record->uploadPending = false;
    record->readable = false;
}

void VulkanWidget::destroyTexture(int i)
{
    if (i >= 0 && i < textures.size())
        destroyRecord(&textures[i]);
}

// Null entries are normal here, since createFramebuffer leaves them where a tile could not be
// made.
void VulkanWidget::destroyFramebuffers()
{
    for (VkFramebuffer framebuffer : qAsConst(framebuffers)) {
        if (framebuffer)
            deviceFunctions->vkDestroyFramebuffer(device(), framebuffer, nullptr);
    }
    framebuffers.clear();
}

// Frees either the tiles alone or all textures. In the first case the records stay in the list, so
// createRenderTargets can fill them again; in the second the list becomes empty. The framebuffers
// go in both cases because they refer to the tiles' views.
void VulkanWidget::releaseTextures(bool renderTargetsOnly)
{
    QMutexLocker locker(&mutex);
    needsRender = true;
    if (!deviceFunctions)
        return;
    // Tiles are the first three records. A widget with three textures or fewer has all of them
    // freed even when only the render targets were asked for.
    const int count = renderTargetsOnly && textures.size() > kTiles ? kTiles : textures.size();
    for (int i = 0; i < count; ++i)
        destroyTexture(i);
    if (!renderTargetsOnly)
        textures.clear();
    destroyFramebuffers();
}

// Returns the widget to the state before its resources were made, so they can be created again.
// Handles are nulled as they are destroyed, which lets it run twice. The shared offscreen pass is
// not touched.
void VulkanWidget::releaseAll()
{
    // This takes the mutex itself, so it has to run before the lock below.
    releaseTextures(false);
    QMutexLocker locker(&mutex);
    if (!deviceFunctions)
        return;
    const VkDevice dev = device();
    auto destroy = [](auto &handle, auto destroyer) {
        if (handle)
            destroyer(handle);
        handle = VK_NULL_HANDLE;
    };
    QVulkanDeviceFunctions *f = deviceFunctions;
    destroy(pipeline, [&](VkPipeline h) { f->vkDestroyPipeline(dev, h, nullptr); });
    for (VkPipeline &variant : variantPipelines)
        destroy(variant, [&](VkPipeline h) { f->vkDestroyPipeline(dev, h, nullptr); });
    variantPipelines.clear();
    destroy(pipelineLayout, [&](VkPipelineLayout h) { f->vkDestroyPipelineLayout(dev, h, nullptr); });
    destroy(pipelineCache, [&](VkPipelineCache h) { f->vkDestroyPipelineCache(dev, h, nullptr); });
    destroy(descriptorSetLayout, [&](VkDescriptorSetLayout h) { f->vkDestroyDescriptorSetLayout(dev, h, nullptr); });
    // Destroying the pool also frees the descriptor sets allocated from it, so sets kept by a
    // layer are invalid from here on.
    destroy(descriptorPool, [&](VkDescriptorPool h) { f->vkDestroyDescriptorPool(dev, h, nullptr); });
    destroy(buffer, [&](VkBuffer h) { f->vkDestroyBuffer(dev, h, nullptr); });
    destroy(bufferMemory, [&](VkDeviceMemory h) { f->vkFreeMemory(dev, h, nullptr); });
    destroy(indexBuffer, [&](VkBuffer h) { f->vkDestroyBuffer(dev, h, nullptr); });
    destroy(indexMemory, [&](VkDeviceMemory h) { f->vkFreeMemory(dev, h, nullptr); });
    destroy(instanceBuffer, [&](VkBuffer h) { f->vkDestroyBuffer(dev, h, nullptr); });
    destroy(instanceMemory, [&](VkDeviceMemory h) { f->vkFreeMemory(dev, h, nullptr); });
    destroyFrameUploads();
    // The slots name the buffer just destroyed. Emptied, they make writeUniform return false until
    // createVertexUniformBuffer fills them again.
    for (int frame = 0; frame < kFrames; ++frame) {
        vertexUniforms[frame] = {};
        fragmentUniforms[frame] = {};
    }
    instanceCapacity = 0;
    instanceData.clear();
}

// Writes into one frame's slot of the shared buffer. The slot must come from vertexUniforms or
// fragmentUniforms, since its offset is applied to that buffer's memory, and the bytes must fit
// its range. The memory is unmapped again each time, because Vulkan does not allow it to be mapped
// twice at once.
bool VulkanWidget::writeUniform(const VkDescriptorBufferInfo &slot, const void *data, VkDeviceSize bytes)
{
    if (!slot.buffer)
        return false;
    void *mapped = nullptr;
    const VkResult result = deviceFunctions->vkMapMemory(device(), bufferMemory, slot.offset, bytes, 0, &mapped);
    if (result != VK_SUCCESS) {
        qWarning("Failed to map memory: %d", result);
        return false;
    }
    memcpy(mapped, data, bytes);
    deviceFunctions->vkUnmapMemory(device(), bufferMemory);
    return true;
}

// Records one indexed draw of one instance into the current command buffer, inside a render pass
// that is already begun and with viewport and scissor set. Without a pipeline, vertices or indices
// it records nothing. A variant can use the same descriptor set as the main pipeline because both
// have the same layout.
void VulkanWidget::recordDraw(VkDescriptorSet descriptorSet, uint32_t indexCount, uint32_t firstInstance,
                              VkPipeline variant)
{
    const VkPipeline drawing = variant ? variant : pipeline;
    if (!drawing || !buffer || !indexBuffer)
        return;
    const VkCommandBuffer commands = window->currentCommandBuffer();
    deviceFunctions->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, drawing);
    if (descriptorSet) {
        deviceFunctions->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, 0, 1,
                                                 &descriptorSet, 0, nullptr);
    }
    const VkDeviceSize offset = 0;
    deviceFunctions->vkCmdBindVertexBuffers(commands, 0, 1, &buffer, &offset);
    // Binding 1 starts at the beginning of the instance buffer. The record to use is chosen by
    // firstInstance in the draw: for slot 3 and records of 64 bytes the device reads from byte
    // 192.
    if (instanceBuffer)
        deviceFunctions->vkCmdBindVertexBuffers(commands, 1, 1, &instanceBuffer, &offset);
    deviceFunctions->vkCmdBindIndexBuffer(commands, indexBuffer, 0, VK_INDEX_TYPE_UINT16);
    deviceFunctions->vkCmdDrawIndexed(commands, indexCount, 1, 0, 0, firstInstance);
}

// Draws the layer's mesh into one of its tiles in a render pass of its own, so it must be called
// while no other pass is open. A tile without a framebuffer is skipped before anything is
// recorded. The mutex must not be held, since the flush takes it.
void VulkanWidget::recordTileDraw(int targetIndex, VkDescriptorSet descriptorSet, uint32_t indexCount)
{
    const VkRenderPass pass = offscreenRenderPass(device());
    if (!pass || targetIndex < 0 || targetIndex >= framebuffers.size() || !framebuffers[targetIndex])
        return;
    // The renderer records the frame's uploads before its passes; what is
    // still pending (written since) is a submission of its own, finished first.
    flushPendingUploads();
    // The layer's own override writes its values for this frame here, ahead of the draw that reads
    // them.
    updateUniforms();
    const QSize size = textures[targetIndex].size;
    VkClearValue clear{};
    // A layer without its pipeline leaves its tile see-through: it hides nothing composed under it.
    clear.color = {{0.0f, 0.0f, 0.0f, pipeline ? 1.0f : 0.0f}};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = pass;
    begin.framebuffer = framebuffers[targetIndex];
    begin.renderArea.extent = {uint32_t(size.width()), uint32_t(size.height())};
    // The tile pass has its colour attachment only.
    begin.clearValueCount = 1;
    begin.pClearValues = &clear;
    const VkCommandBuffer commands = window->currentCommandBuffer();
    deviceFunctions->vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    // Viewport and scissor cover exactly the tile. They are dynamic state, so later passes in the
    // same command buffer have to set their own.
    const VkViewport viewport{0.0f, 0.0f, float(size.width()), float(size.height()), 0.0f, 1.0f};
    deviceFunctions->vkCmdSetViewport(commands, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, begin.renderArea.extent};
    deviceFunctions->vkCmdSetScissor(commands, 0, 1, &scissor);
    recordDraw(descriptorSet, indexCount);
    deviceFunctions->vkCmdEndRenderPass(commands);
}

// Begins the pass on the window's current framebuffer and leaves it open: the caller records the
// draws and ends it. The tiles must be drawn before, as passes cannot be nested. Viewport and
// scissor are not set here.
void beginWindowPass(QVulkanWindow *window, QVulkanDeviceFunctions *functions, VkCommandBuffer commands)
{
    const QSize size = window->swapChainImageSize();
    VkClearValue clear[3]{};
    clear[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    // Clear values are matched to attachments by index, so the depth has to be the second. 1 is
    // the farthest depth, which lets the first shape drawn at a pixel pass the depth test.
    clear[1].depthStencil = {1.0f, 0};
    clear[2].color = clear[0].color;
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = window->defaultRenderPass();
    pass.framebuffer = window->currentFramebuffer();
    pass.renderArea.extent = {uint32_t(size.width()), uint32_t(size.height())};
    // A multisampled window has a resolve attachment to clear as well.
    pass.clearValueCount = window->sampleCountFlagBits() > VK_SAMPLE_COUNT_1_BIT ? 3 : 2;
    pass.pClearValues = clear;
    functions->vkCmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
}

} // namespace dj::view

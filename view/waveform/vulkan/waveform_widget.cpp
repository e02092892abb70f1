/*
 * Draws the waveform as a textured quad into one of three cached tiles, its fragment shader
 * sampling an amplitude, a band and an overview texture. initResources() builds textures first,
 * then descriptor sets that refer to them, then the pipeline and the tiles' framebuffers. Each
 * frame, render() checks that the sampled textures exist and hands over to the base class, which
 * uploads pending pixels, has the uniforms written and records the draw. All per-frame input is
 * read through the shared frame state, so that must be up to date before render(). When the
 * overview data changes, rebuildOverviewTexture() replaces that texture and rewrites the sets in
 * place.
 */
#include "view/waveform/vulkan/waveform_widget.h"

#include "view/waveform/waveform_overview_image.h"
#include "view/waveform/waveform_texture.h"

#include <QMutexLocker>
#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dj::view {

namespace {

// x, y, u, v of the quad over the whole texture window, as two triangles.
const float kVertices[] = {-1, -1, 0, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
// Both triangles share the edge between vertices 1 and 2 but wind in opposite directions, so a
// pipeline that culled either face would lose half of the quad.
const quint16 kIndices[] = {0, 1, 2, 1, 2, 3};
// One 4 x 4 float matrix, 64 bytes, the layout QMatrix4x4::constData() gives.
constexpr VkDeviceSize kVertexUniformBytes = 16 * sizeof(float);


} // namespace

WaveformWidget::WaveformWidget(QVulkanWindow *window, const VulkanFrameState *state, bool slip)
    : VulkanWidget(window), state(state), slip(slip)
{
}

// Only the pointers are kept, so the records must outlive their use here and must not move, as
// they would if the vector holding them reallocated. The descriptor sets take their handles when
// written: records shared after initResources() reach the shader only once the sets are written
// again.
void WaveformWidget::shareDataTextures(TextureRecord *amplitude, TextureRecord *band)
{
    sharedAmplitude = amplitude;
    sharedBand = band;
}

QImage WaveformWidget::overviewImage() const
{
    if (!state->overviewData)
        return QImage();
    // One picture row per tile row, as the OpenGL view's layer has, so that
    // a row of the tile shows a row of the picture. The colours come later,
    // from the shader; the picture's first row is t = 0, the bottom, as the
    // OpenGL view samples it.
    const int height = std::max(int(std::lround(state->frameSize.height())), 1);
    // RGBA8888 has four bytes a pixel and so no row padding, which is the tight packing
    // writeTexture() expects.
    return render_waveform_overview(*state->overviewData, height, QMatrix4x4(), 1)
        .convertToFormat(QImage::Format_RGBA8888);
}

// Needs the record at kOverview to be in the list already and the mutex to be held by the caller:
// writeTexture() is told not to lock, since locking a QMutex twice in one thread would deadlock.
// The pixels only go to the staging buffer here and reach the image at the next upload.
void WaveformWidget::createOverviewTexture()
{
    const QImage overview = overviewImage();
    TextureRecord &record = textures[kOverview];
    // A null picture has size 0 x 0, for which createTexture() makes a 1 x 1 image, so the
    // shader's binding still has something to sample.
    record.size = overview.size();
    createSampler(&record);
    if (!createTexture(&record, false))
        qWarning("Failed to create texture");
    // A missing overview stays a cleared 1 x 1 texture.
    else if (overview.size().isValid() && !overview.size().isEmpty())
        writeTexture(overview.constBits(), &record, false);
    createImageView(&record);
}

// Expects an empty texture list: records are appended here but found by fixed index everywhere
// else, so leftovers would shift them.
void WaveformWidget::initResources(QVulkanDeviceFunctions *functions)
{
    QMutexLocker locker(&mutex);
    deviceFunctions = functions;
    createVertexUniformBuffer(sizeof kVertices, kVertexUniformBytes, sizeof(FragmentParameters), kVertices);
    createIndexBuffer(sizeof kIndices, kIndices);

    // A slip layer stops after the overview texture and samples the amplitude and band records
    // given to shareDataTextures().
    const int count = slip ? kOverview + 1 : kBand + 1;
    const QSize tileSize = state->frameSize.toSize();
    for (int i = 0; i < count; ++i) {
        textures.append(TextureRecord());
        if (i == kOverview) {
            createOverviewTexture();
            continue;
        }
        TextureRecord &record = textures.last();
        // The tiles are as large as the frame and are drawn into; the data textures are fixed
        // squares that are only filled by uploads.
        record.size = i < kTiles ? tileSize : QSize(waveform::kTextureSide, waveform::kTextureSide);
        createSampler(&record);
        if (!createTexture(&record, i < kTiles))
            qWarning("Failed to create texture");
        createImageView(&record);
    }

    // The sets need both the pool and the layout, and they take the views and samplers made above,
    // so this must follow the texture loop.
    createDescriptorPool();
    createDescriptorSetLayout();
    createDescriptorSets(true);
    // The tiles' pipeline is made for the pass it draws in: the offscreen one.
    createPipelineCache();
    createOffscreenRenderPass();
    // A vertex is 16 bytes: position at offset 0, texture coordinates at offset 8, matching
    // kVertices.
    const QVector<VkVertexInputBindingDescription> bindings = {{0, 4 * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX}};
    const QVector<VkVertexInputAttributeDescription> attributes = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, 2 * sizeof(float)},
    };
    createPipeline(shaderPath(QStringLiteral("defaultvert.spv")), shaderPath(QStringLiteral("waveform.spv")), bindings, attributes, false, offscreenRenderPass(device()));
    // createFramebuffer(i) belongs to tile i, so the list needs a place for each tile first. It
    // also needs the tile's view and the offscreen pass, both made above.
    if (framebuffers.size() < kTiles)
        framebuffers.resize(kTiles);
    for (int i = 0; i < kTiles; ++i)
        createFramebuffer(i);
}

// Room for exactly one set per concurrent frame, each with two uniform buffers and three textures:
// with 2 frames, 2 sets, 4 buffers and 6 textures. Allocating a second time without a new pool
// would exceed it.
void WaveformWidget::createDescriptorPool()
{
    const uint32_t frames = uint32_t(window->concurrentFrameCount());
    const VkDescriptorPoolSize sizes[2] = {
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * frames},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3 * frames},
    };
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.maxSets = frames;
    info.poolSizeCount = 2;
    info.pPoolSizes = sizes;
    const VkResult result = deviceFunctions->vkCreateDescriptorPool(device(), &info, nullptr, &descriptorPool);
    if (result != VK_SUCCESS) {
        qWarning("Failed to create descriptor pool: %d", result);
        descriptorPool = VK_NULL_HANDLE;
    }
}

void WaveformWidget::createDescriptorSetLayout()
{
    // The binding numbers are a contract with the shaders and with createDescriptorSets(): 0 and 1
    // are the vertex and fragment uniforms, 2 amplitude, 3 band, 4 overview.
    const VkDescriptorSetLayoutBinding bindings[5] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    };
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = 5;
    info.pBindings = bindings;
    const VkResult result = deviceFunctions->vkCreateDescriptorSetLayout(device(), &info, nullptr,
                                                                         &descriptorSetLayout);
    if (result != VK_SUCCESS) {
        qWarning("Failed to create descriptor set layout: %d", result);
        descriptorSetLayout = VK_NULL_HANDLE;
    }
}

// With allocate false the existing sets are rewritten in place, so no submitted frame may still be
// using them. A frame whose allocation failed keeps a null set and is skipped, while the others
// are still written.
void WaveformWidget::createDescriptorSets(bool allocate)
{
    if (!descriptorPool || !descriptorSetLayout)
        return;
    const TextureRecord *amplitude = sampledAmplitude();
    const TextureRecord *band = sampledBand();
    const TextureRecord *overview = ownTexture(kOverview);
    for (int f = 0; f < window->concurrentFrameCount(); ++f) {
        if (allocate) {
            VkDescriptorSetAllocateInfo info{};
            info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
            info.descriptorPool = descriptorPool;
            info.descriptorSetCount = 1;
            info.pSetLayouts = &descriptorSetLayout;
            const VkResult result = deviceFunctions->vkAllocateDescriptorSets(device(), &info, &descriptorSets[f]);
            if (result != VK_SUCCESS) {
                qWarning("Failed to allocate descriptor set: %d", result);
                descriptorSets[f] = VK_NULL_HANDLE;
            }
        }
        if (!descriptorSets[f])
            continue;
        QVector<VkWriteDescriptorSet> writes;
        const auto write = [&](uint32_t binding, const VkDescriptorBufferInfo *buffer, const VkDescriptorImageInfo *image) {
            VkWriteDescriptorSet w{};
            w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            w.dstSet = descriptorSets[f];
            w.dstBinding = binding;
            w.descriptorCount = 1;
            w.descriptorType = buffer ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            w.pBufferInfo = buffer;
            w.pImageInfo = image;
            writes.append(w);
        };
        const auto imageOf = [](const TextureRecord *record) {
            return VkDescriptorImageInfo{record ? record->sampler : VK_NULL_HANDLE,
                                         record ? record->view : VK_NULL_HANDLE,
                                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        };
        // The order decides the binding, entry i going to 2 + i. The writes hold pointers into
        // this array, so it has to live until vkUpdateDescriptorSets() below.
        const VkDescriptorImageInfo images[3] = {imageOf(amplitude), imageOf(band), imageOf(overview)};
        if (vertexUniforms[f].buffer)
            write(0, &vertexUniforms[f], nullptr);
        if (fragmentUniforms[f].buffer)
            write(1, &fragmentUniforms[f], nullptr);
        // A texture that could not be made is left out; the layer then draws nothing.
        for (uint32_t i = 0; i < 3; ++i) {
            // On a rewrite, a binding skipped here still names the old texture's view; canDraw()
            // tests the same handles and so keeps such a set from being drawn with.
            if (images[i].sampler && images[i].imageView)
                write(2 + i, nullptr, &images[i]);
        }
        deviceFunctions->vkUpdateDescriptorSets(device(), uint32_t(writes.size()), writes.constData(), 0, nullptr);
    }
}

WaveformWidget::FragmentParameters WaveformWidget::fragmentParameters(const VulkanFrameState &state,
                                                                      int tileHeight)
{
    FragmentParameters parameters{};
    memcpy(parameters.colorMatrix, state.colorMatrix.constData(), sizeof parameters.colorMatrix);
    parameters.resolution = float(tileHeight);
    parameters.textureSize = float(waveform::kTextureSide);
    parameters.chunkStart = float(state.rangeStart);
    parameters.chunkLength = float(state.rangeEnd - state.rangeStart);
    // Shrinks as inverseZoom grows: at 2 it is half of 1 / kColumns. inverseZoom must not be zero.
    // Starting from 1.0 keeps the division in floating point.
    parameters.pixelSize = float(1.0 / waveform::kColumns / state.inverseZoom);
    return parameters;
}

// Writes only the current frame's slots, because the GPU may still be reading those of earlier
// frames.
void WaveformWidget::updateUniforms()
{
    const int frame = window->currentFrame();
    writeUniform(vertexUniforms[frame], state->tileMatrix.constData(), kVertexUniformBytes);
    // One pixel is one row of the tile drawn.
    const int tile = std::clamp(state->targetIndex, 0, kTiles - 1);
    const FragmentParameters parameters =
        fragmentParameters(*state, textures.size() > tile ? textures[tile].size.height() : 1);
    writeUniform(fragmentUniforms[frame], &parameters, sizeof parameters);
}

// Checks the handles that createDescriptorSets() requires before it writes a texture binding, so a
// true result means no texture was left out for want of a view or sampler.
bool WaveformWidget::canDraw()
{
    for (const TextureRecord *record : {sampledAmplitude(), sampledBand(), ownTexture(kOverview)}) {
        if (!record || !record->view || !record->sampler)
            return false;
    }
    return true;
}

void WaveformWidget::render()
{
    // Without its textures (a slip layer not given the main layer's) there is nothing to draw.
    if (!canDraw())
        return;
    // 6 is the number of entries in kIndices.
    recordTileDraw(state->targetIndex, descriptorSets[window->currentFrame()], 6);
}

// Call it before the current frame's draw is recorded: destroying the texture or rewriting a set
// invalidates a command buffer that already uses it. It stalls until the whole device is idle, so
// it suits changes of the overview, not every frame.
void WaveformWidget::rebuildOverviewTexture()
{
    QMutexLocker locker(&mutex);
    // Before initResources() the list is empty and deviceFunctions still null, so this return also
    // protects the call below; initResources() will make the texture then.
    if (textures.size() <= kOverview)
        return;
    // Frames still in flight sample the old texture through these sets.
    deviceFunctions->vkDeviceWaitIdle(device());
    destroyTexture(kOverview);
    createOverviewTexture();
    // The sets still name the destroyed view until this rewrite. They are reused, since the pool
    // has no room for more.
    createDescriptorSets(false);
}

} // namespace dj::view

/*
 * Draws the layers of a scrolling waveform with Vulkan. The blur and beat grid layers record into
 * offscreen tiles of their own, the composite lays three waveform tiles and three grid tiles over
 * each other in the window, and the marker and quad layers add instanced pictures. The layers read
 * one shared frame state through a pointer, so its fields must be set before updateUniforms or
 * render runs. initResources comes first and builds in order of need: buffers, textures, pool,
 * layout, sets, then the pipeline. The functions in the overlay namespace hold the arithmetic and
 * touch no Vulkan object.
 */
#include "view/waveform/vulkan/overlay_layers.h"

#include <QFile>
#include <QFontMetricsF>
#include <QMutexLocker>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QVulkanDeviceFunctions>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dj::view {

namespace overlay {

namespace {

// The slicer's window is eight slices long, and gridUniforms moves it on by whole windows.
constexpr int kSlicesPerCycle = 8;
const char *const kMarkerFolder = ":/ResSkin/res/res_skin/vectorial/waveform/";
// The order counts: markerFiles puts these after the other pictures in just this order, and
// cueFlagTexture falls back on the fifth, red.
const char *const kFlagColours[] = {"blue", "cyan", "green", "lime", "red", "fuchsia", "white", "orange", "yellow"};

} // namespace

// Six triangles over the eight vertices of markerShape, which come in left and right pairs. The
// first two cover one half of the picture, the next two the stretch between the halves, the last
// two the other half.
const std::array<quint16, 18> kMarkerIndices = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7};

// Beat 0 has a picture of its own, other multiples of four take the bar mark and the rest the
// plain mark: 8 gives 1 and 9 gives 2. Beats before the first work too, since -4 % 4 is also 0.
int beatMarkerTexture(qint64 beat)
{
    if (beat == 0)
        return 0;
    return beat % 4 == 0 ? 1 : 2;
}

// A number below or past the flags' range gives the red flag, so the result is a flag's index
// whatever comes in.
int cueFlagTexture(int texture)
{
    constexpr int kRedFlag = kFirstCueFlag + 4;
    return texture >= kFirstCueFlag && texture < kFirstCueFlag + kCueFlags ? texture : kRedFlag;
}

// Converts the state's positions to the tile's own scale, where rangeStart is 0 and rangeEnd is 1.
// On a tile from 0.2 to 0.6, a loop that starts at 0.3 and is 0.1 long gets a start of 0.25 and a
// length of 0.25.
GridUniforms gridUniforms(const VulkanFrameState &state, double fontAscent, double blink)
{
    GridUniforms u;
    u.blink = float(blink);
    const double start = state.rangeStart;
    const double d = state.rangeEnd - start;
    // Written as a negation so that a NaN span is turned away together with an empty or backward
    // one, before anything is divided by it.
    if (!(d > 0))
        return u;
    const auto at = [&](double fraction) { return float((fraction - start) / d); };
    double offset = 0.0;
    if (state.sliceLength > 0) {
        const double cycle = kSlicesPerCycle * state.sliceLength;
        // Counts the whole cycles between the slicer's start and the position. Slices of 0.01 make
        // a cycle of 0.08; a position 0.2 past the start is 2.5 cycles on, so the window moves by
        // two, 0.16. Truncation goes towards zero, so a position less than a cycle before the
        // start leaves the window where it is.
        offset = std::trunc((state.displayPosition - state.slicerStart) / cycle) * cycle;
        // The numbers' strip, as the OpenGL view has it: at most half the band.
        u.sliceNumberSize = float(std::min(0.5, fontAscent / state.frameSize.height() * 0.6
                                                    * state.devicePixelRatio));
        // The share of a single slice, not of the whole cycle.
        u.slicerLength = float(state.sliceLength / d);
        u.slicerStart = at(offset + state.slicerStart);
    }
    if (state.loopLength > 0) {
        u.loopLength = float(state.loopLength / d);
        // The loop takes the slicer's offset too, so both step on together; while there are no
        // slices the offset is 0 and the loop stays at its own start.
        u.loopStart = at(offset + state.loopStart);
    }
    // The two ends may lie off the tile: on one from 0.5 to 0.75 they come out as -2 and 2.
    u.introPos = at(0.0);
    u.outroPos = at(1.0);
    return u;
}

// The part of the window, measured across the scroll direction, that the band fills: 150 of 200
// pixels give 0.75, and a band larger than the window gives 1. If either size is zero or negative
// there is nothing to divide, and the fixed share is used.
float bandShare(double bandHeight, int across)
{
    return bandHeight > 0 && across > 0 ? float(std::min(1.0, bandHeight / across)) : kBandShare;
}

int compositeTile(const CompositeUniforms &uniforms, float s)
{
    const float pos = uniforms.delta0 + uniforms.width * s;
    const float deltas[] = {uniforms.delta1, uniforms.delta2, uniforms.delta3};
    for (int i = 0; i < 3; ++i) {
        if (deltas[i] <= pos && pos <= deltas[i] + uniforms.width)
            return i;
    }
    return -1;
}

// Splits the view into runs of pixels that one tile can draw alone, and runs marked -1 where the
// choice must be made for each pixel. The runs are in order, without gaps or overlaps, so drawing
// them one after another covers the view exactly once. With ten pixels and a change of tile
// between 4 and 5, they are 0..2, 3..6 marked -1, and 7..9.
QVector<CompositeRun> compositeRuns(const CompositeUniforms &uniforms)
{
    // At least one pixel, or the clamp below would get an upper bound under its lower one.
    const int pixels = std::max(1, int(uniforms.pixels));
    QVector<int> tiles(pixels);
    // Half a pixel on is the pixel's centre, the place the rasterizer evaluates it at.
    for (int x = 0; x < pixels; ++x)
        tiles[x] = compositeTile(uniforms, (float(x) + 0.5f) / uniforms.pixels);
    // A pixel keeps its tile only if two neighbours on either side have the same one. Closer to a
    // border, a tap beside the centre or a small rounding difference could already belong to the
    // next tile.
    constexpr int kMargin = 2;
    QVector<CompositeRun> runs;
    for (int x = 0; x < pixels; ++x) {
        int tile = tiles[x];
        for (int k = -kMargin; k <= kMargin && tile >= 0; ++k) {
            // Past the ends of the view the edge pixel stands in for the neighbours that do not
            // exist, so the edge by itself never marks a run as mixed.
            if (tiles[std::clamp(x + k, 0, pixels - 1)] != tile)
                tile = -1;
        }
        if (!runs.isEmpty() && runs.back().tile == tile)
            runs.back().last = x;
        else
            runs.append({x, x, tile});
    }
    return runs;
}

// Builds a marker of four rows with two vertices each, as x, y, u, v. The picture's halves keep
// their height at the two ends of the band, and only the stretch between them grows with the view,
// so the marker's ends are not distorted.
QVector<float> markerShape(double bandHeight, double size, double ratio, double pictureHeight)
{
    // The view's half height and the picture's half in the shape's units.
    const float c = float(bandHeight / size / kBandShare / ratio);
    // Half the picture over half the size equals the whole over the whole, so no factor of two
    // appears: a picture 26 high at size 13 gives 2.
    const float e = float(pictureHeight / size);
    // The comparison also fails when either value is NaN, as after dividing zero by zero, and such
    // a shape ends up here as well.
    if (!(c > e)) {
        // No room for the two halves: the picture over the whole height.
        const float h = std::isfinite(c) ? std::max(c, 0.0f) : 1.0f;
        // There are still four rows, so that kMarkerIndices fits. The middle two coincide at y =
        // 0, which leaves the stretch between them without area.
        return {-1, -h, 0, 0, 1, -h, 1, 0, -1, 0, 0, 0.5f, 1, 0, 1, 0.5f,
                -1, 0, 0, 0.5f, 1, 0, 1, 0.5f, -1, h, 0, 1, 1, h, 1, 1};
    }
    // With c = 5 and e = 2 the rows lie at -5, -3, 3 and 5. The middle two share v = 0.5, so it is
    // the picture's central line that gets stretched.
    return {-1, -c, 0, 0, 1, -c, 1, 0, -1, e - c, 0, 0.5f, 1, e - c, 1, 0.5f,
            -1, c - e, 0, 0.5f, 1, c - e, 1, 0.5f, -1, c, 0, 1, 1, c, 1, 1};
}

// A picture's place in this list is its marker number: 0 to 2 are what beatMarkerTexture returns,
// 3 is the arrow, and the flags follow. A picture put in between would shift the numbers after it.
QStringList markerFiles()
{
    QStringList files;
    for (const char *name : {"bit_first", "bit_measure", "bit_other", "cue_arrow_orange"})
        files << QLatin1String(kMarkerFolder) + QLatin1String(name) + QStringLiteral(".svg");
    for (const char *colour : kFlagColours)
        files << QLatin1String(kMarkerFolder) + QStringLiteral("cue_flag_%1.svg").arg(QLatin1String(colour));
    return files;
}

// QImage starts with the top row while the quads' t grows upwards, so the picture is turned upside
// down. Code that uploads a part of it, as CueWidget::updateTexture does, must count its rows from
// the other end.
QImage quadPicture(const QImage &image)
{
    return image.mirrored(false, true).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Renders the SVG at the screen's pixel density instead of scaling a finished picture. A missing
// file gives a null image, which TextureWidget takes as a marker to leave out.
QImage markerPicture(const QString &path, qreal ratio)
{
    if (!QFile::exists(path)) {
        // Once for each picture: the layers are made again with every swap chain.
        static QSet<QString> told;
        if (!told.contains(path)) {
            told.insert(path);
            qWarning("Marker picture %s is missing: that marker is not drawn", qPrintable(path));
        }
        return QImage();
    }
    QSvgRenderer renderer(path);
    // The size is rounded to whole pixels: 13 by 20 at a ratio of 1.5 becomes 20 by 30.
    const QSize size = (QSizeF(renderer.defaultSize()) * ratio).toSize();
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the drawing need not cover them all.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is flipped and converted.
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return quadPicture(image);
}

} // namespace overlay

namespace {

// Four vertices of four floats each: a position and a texture coordinate.
constexpr VkDeviceSize kQuadVertexBytes = 16 * sizeof(float);
constexpr VkDeviceSize kQuadIndexBytes = 6 * sizeof(quint16);
constexpr VkDeviceSize kMatrixBytes = 16 * sizeof(float);
// The cue layer's instance record: its matrix, then its quad index.
constexpr VkDeviceSize kCueInstanceBytes = kMatrixBytes + sizeof(float);
// The slots of a marker layer's instance buffer for one frame: never fewer.
constexpr uint32_t kMinimumInstances = 16;

// x, y, u, v of the quad over -1..1, t upwards, and the other way for the overlay.
const float kQuad[] = {-1, -1, 0, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
const float kGridQuad[] = {-1, -1, 0, 1, -1, 1, 0, 0, 1, -1, 1, 1, 1, 1, 1, 0};
// Both texture axes run against those of kQuad, to go with the quarter turn that
// DefaultWidget::updateUniforms gives a vertical view.
const float kVerticalQuad[] = {-1, -1, 1, 1, -1, 1, 1, 0, 1, -1, 0, 1, 1, 1, 0, 0};
const quint16 kQuadIndices[] = {0, 1, 2, 1, 2, 3};

// The tile layers' matrix: the quad fills the tile.
QMatrix4x4 fillMatrix()
{
    QMatrix4x4 m;
    // Bottom and top are swapped because y points down in Vulkan's clip space: the quad's y = 1
    // comes out at the upper edge.
    m.ortho(-1, 1, 1, -1, 4, 15);
    // The quad has to lie between the planes at 4 and 15. At a distance of 10 its depth becomes
    // 1/11, within the 0 to 1 that Vulkan keeps.
    m.translate(0, 0, -10);
    return m;
}

// A matrix as the shaders read it: sixteen floats, column after column.
void copyMatrix(const QMatrix4x4 &matrix, void *to)
{
    memcpy(to, matrix.constData(), kMatrixBytes);
}

QVector<VkVertexInputBindingDescription> quadBinding()
{
    return {{0, 16, VK_VERTEX_INPUT_RATE_VERTEX}};
}

// Position at location 0 and texture coordinate at location 1, eight bytes on. Instance data
// therefore starts at location 2.
QVector<VkVertexInputAttributeDescription> quadAttributes()
{
    return {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32_SFLOAT, 8}};
}

// The instance matrix's four columns at locations 2 to 5 of binding 1.
void addMatrixAttributes(QVector<VkVertexInputAttributeDescription> &attributes)
{
    // An attribute holds at most four components, so the matrix takes four locations, 16 bytes
    // apart.
    for (uint32_t column = 0; column < 4; ++column)
        attributes.append({2 + column, 1, VK_FORMAT_R32G32B32A32_SFLOAT, column * 16});
}

// One descriptor for each binding and no immutable samplers, so an image write has to bring its
// sampler along.
VkDescriptorSetLayoutBinding layoutBinding(uint32_t binding, VkDescriptorType type, VkShaderStageFlags stages)
{
    return {binding, type, 1, stages, nullptr};
}

// The write keeps the pointer, not the contents: info must stay where it is until writeSets has
// run.
VkWriteDescriptorSet bufferWrite(VkDescriptorSet set, uint32_t binding, const VkDescriptorBufferInfo *info)
{
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    write.pBufferInfo = info;
    return write;
}

// The same holds here for info, which is why the callers finish or reserve their image lists
// before they take addresses from them.
VkWriteDescriptorSet imageWrite(VkDescriptorSet set, uint32_t binding, const VkDescriptorImageInfo *info)
{
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = info;
    return write;
}

// A missing record gives null handles, and the callers test for those before they write a set. The
// layout named here is the one the picture must be in when the shader samples it.
VkDescriptorImageInfo sampled(const TextureRecord *record)
{
    return {record ? record->sampler : VK_NULL_HANDLE, record ? record->view : VK_NULL_HANDLE,
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
}

bool usable(const TextureRecord *record)
{
    return record && record->sampler != VK_NULL_HANDLE && record->view != VK_NULL_HANDLE;
}

// A failure is only logged. allocateSets refuses a null layout, so the layer then gets no
// descriptor sets.
VkDescriptorSetLayout createSetLayout(QVulkanDeviceFunctions *functions, VkDevice device,
                                      const QVector<VkDescriptorSetLayoutBinding> &bindings)
{
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = uint32_t(bindings.size());
    info.pBindings = bindings.constData();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    const VkResult result = functions->vkCreateDescriptorSetLayout(device, &info, nullptr, &layout);
    if (result != VK_SUCCESS)
        qWarning("Failed to create descriptor set layout: %d", result);
    return layout;
}

// The sizes are totals for the whole pool, not for each set. Sets cannot be freed one by one,
// since the pool is created without the flag for that.
VkDescriptorPool createPool(QVulkanDeviceFunctions *functions, VkDevice device, uint32_t sets,
                            const QVector<VkDescriptorPoolSize> &sizes)
{
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.maxSets = sets;
    info.poolSizeCount = uint32_t(sizes.size());
    info.pPoolSizes = sizes.constData();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult result = functions->vkCreateDescriptorPool(device, &info, nullptr, &pool);
    if (result != VK_SUCCESS)
        qWarning("Failed to create descriptor pool: %d", result);
    return pool;
}

// Allocates count sets of one layout; false (logged) when the pool cannot give them.
bool allocateSets(QVulkanDeviceFunctions *functions, VkDevice device, VkDescriptorPool pool,
                  VkDescriptorSetLayout layout, VkDescriptorSet *sets, int count)
{
    if (pool == VK_NULL_HANDLE || layout == VK_NULL_HANDLE || count <= 0)
        return false;
    // Vulkan wants a layout for each set, even where they are all the same.
    const QVector<VkDescriptorSetLayout> layouts(count, layout);
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool;
    info.descriptorSetCount = uint32_t(count);
    info.pSetLayouts = layouts.constData();
    const VkResult result = functions->vkAllocateDescriptorSets(device, &info, sets);
    if (result != VK_SUCCESS) {
        qWarning("Failed to allocate descriptor set: %d", result);
        // Nulls the handles so that later writes and draws can tell that there is no set.
        std::fill(sets, sets + count, VK_NULL_HANDLE);
        return false;
    }
    return true;
}

// The infos the writes point to must still be alive here, and the sets must not be in use by a
// command buffer that is still pending.
void writeSets(QVulkanDeviceFunctions *functions, VkDevice device, const QVector<VkWriteDescriptorSet> &writes)
{
    if (!writes.isEmpty())
        functions->vkUpdateDescriptorSets(device, uint32_t(writes.size()), writes.constData(), 0, nullptr);
}

} // namespace

// ---------------------------------------------------------------- blur

BlurWidget::BlurWidget(QVulkanWindow *window, const VulkanFrameState *state) : VulkanWidget(window), m_state(state)
{
}

void BlurWidget::initResources(QVulkanDeviceFunctions *functions)
{
    deviceFunctions = functions;
    createVertexUniformBuffer(kQuadVertexBytes, kMatrixBytes, 2 * sizeof(float), kQuad);
    createIndexBuffer(kQuadIndexBytes, kQuadIndices);
    {
        // Resizing can move the records, so it happens under the mutex that guards them.
        QMutexLocker lock(&mutex);
        textures.resize(kTiles);
    }
    // The targets are as large as the frame was at this moment; the resolution in updateUniforms
    // is read from the state again with each call.
    createRenderTargets(m_state->frameSize.toSize());
    createDescriptorPool();
    createDescriptorSetLayout();
    createDescriptorSets(true);
    createOffscreenRenderPass();
    createPipelineCache();
    createPipeline(shaderPath(QStringLiteral("defaultvert.spv")), shaderPath(QStringLiteral("blur.spv")), quadBinding(),
                   quadAttributes(), false, offscreenRenderPass(device()));
}

// Must agree with createDescriptorSets: 0 is the matrix, 1 the resolution and 2 the source
// picture.
void BlurWidget::createDescriptorSetLayout()
{
    descriptorSetLayout = createSetLayout(
        deviceFunctions, device(),
        {layoutBinding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT),
         layoutBinding(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT),
         layoutBinding(2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT)});
}

// Each tile samples a source of its own, so it needs its own set for each concurrent frame. Three
// tiles and two frames make 6 sets with 12 uniform buffers and 6 pictures.
void BlurWidget::createDescriptorPool()
{
    const uint32_t sets = uint32_t(kTiles * window->concurrentFrameCount());
    descriptorPool = createPool(deviceFunctions, device(), sets,
                                {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * sets},
                                 {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sets}});
}

// With allocate false the sets stay and are only written again, which is how a changed source
// reaches them. A source that is not usable yet leaves binding 2 unwritten, and render passes that
// tile over.
void BlurWidget::createDescriptorSets(bool allocate)
{
    const int frames = window->concurrentFrameCount();
    QVector<VkDescriptorImageInfo> images;
    // The writes point into this list. Room for the largest number of entries keeps append from
    // moving them.
    images.reserve(kTiles * frames);
    QVector<VkWriteDescriptorSet> writes;
    for (int tile = 0; tile < kTiles; ++tile) {
        if (allocate && !allocateSets(deviceFunctions, device(), descriptorPool, descriptorSetLayout, m_sets[tile],
                                      frames))
            return;
        for (int f = 0; f < frames; ++f) {
            VkDescriptorSet set = m_sets[tile][f];
            if (set == VK_NULL_HANDLE)
                continue;
            writes << bufferWrite(set, 0, &vertexUniforms[f]) << bufferWrite(set, 1, &fragmentUniforms[f]);
            if (usable(m_sources[size_t(tile)])) {
                images.append(sampled(m_sources[size_t(tile)]));
                writes << imageWrite(set, 2, &images.last());
            }
        }
    }
    writeSets(deviceFunctions, device(), writes);
}

void BlurWidget::updateUniforms()
{
    // Only this frame's buffers are written, as the others may still be read by frames in flight.
    const int frame = window->currentFrame();
    const QMatrix4x4 matrix = fillMatrix();
    writeUniform(vertexUniforms[frame], matrix.constData(), kMatrixBytes);
    const float resolution[2] = {float(m_state->frameSize.width()), float(m_state->frameSize.height())};
    writeUniform(fragmentUniforms[frame], resolution, sizeof resolution);
    // Every tile takes its source's anchor, not only the one drawn: a source
    // made to start again at one place gives all three tiles that anchor, and
    // a blurred tile left at its old one would show its old picture there.
    for (int tile = 0; tile < kTiles && tile < textures.size(); ++tile) {
        if (const TextureRecord *source = m_sources[size_t(tile)])
            textures[tile].anchor = source->anchor;
    }
}

// Draws the one tile that the state names. A target outside the tiles, such as a negative one, or
// a source without a picture records nothing.
void BlurWidget::render()
{
    const int target = m_state->targetIndex;
    if (target < 0 || target >= kTiles || !usable(m_sources[size_t(target)]))
        return;
    recordTileDraw(target, m_sets[target][window->currentFrame()], 6);
}

// ---------------------------------------------------------------- beat grid

BeatgridWidget::BeatgridWidget(QVulkanWindow *window, const VulkanFrameState *state)
    : VulkanWidget(window), m_state(state)
{
}

// The tiles are outputs only: this layer samples no picture, and its shader gets all it needs from
// the two uniform buffers.
void BeatgridWidget::initResources(QVulkanDeviceFunctions *functions)
{
    deviceFunctions = functions;
    createVertexUniformBuffer(kQuadVertexBytes, kMatrixBytes, sizeof(overlay::GridUniforms), kGridQuad);
    createIndexBuffer(kQuadIndexBytes, kQuadIndices);
    {
        QMutexLocker lock(&mutex);
        textures.resize(kTiles);
    }
    createRenderTargets(m_state->frameSize.toSize());
    createDescriptorPool();
    createDescriptorSetLayout();
    createDescriptorSets(true);
    createOffscreenRenderPass();
    createPipelineCache();
    createPipeline(shaderPath(QStringLiteral("defaultvert.spv")), shaderPath(QStringLiteral("beatgrid.spv")),
                   quadBinding(), quadAttributes(), false, offscreenRenderPass(device()));
}

void BeatgridWidget::createDescriptorSetLayout()
{
    descriptorSetLayout =
        createSetLayout(deviceFunctions, device(),
                        {layoutBinding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT),
                         layoutBinding(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT)});
}

// One set for each concurrent frame serves all tiles, because no tile has a source of its own as
// in the blur layer.
void BeatgridWidget::createDescriptorPool()
{
    const uint32_t sets = uint32_t(window->concurrentFrameCount());
    descriptorPool = createPool(deviceFunctions, device(), sets, {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * sets}});
}

// Writing again without allocating keeps the handles. A null handle is passed over, so a failed
// allocation does not reach Vulkan.
void BeatgridWidget::createDescriptorSets(bool allocate)
{
    const int frames = window->concurrentFrameCount();
    if (allocate && !allocateSets(deviceFunctions, device(), descriptorPool, descriptorSetLayout, m_sets, frames))
        return;
    QVector<VkWriteDescriptorSet> writes;
    for (int f = 0; f < frames; ++f) {
        if (m_sets[f] != VK_NULL_HANDLE)
            writes << bufferWrite(m_sets[f], 0, &vertexUniforms[f]) << bufferWrite(m_sets[f], 1, &fragmentUniforms[f]);
    }
    writeSets(deviceFunctions, device(), writes);
}

void BeatgridWidget::updateUniforms()
{
    const int frame = window->currentFrame();
    writeUniform(vertexUniforms[frame], m_state->tileMatrix.constData(), kMatrixBytes);
    // The font is measured with each call, so a changed font alters the size of the slice numbers
    // without new resources.
    const overlay::GridUniforms uniforms =
        overlay::gridUniforms(*m_state, QFontMetricsF(m_state->font).ascent(), m_state->blink);
    writeUniform(fragmentUniforms[frame], &uniforms, sizeof uniforms);
}

void BeatgridWidget::render()
{
    recordTileDraw(m_state->targetIndex, m_sets[window->currentFrame()], 6);
}

// ---------------------------------------------------------------- composite

DefaultWidget::DefaultWidget(QVulkanWindow *window, const VulkanFrameState *state, const double *position)
    : VulkanWidget(window), m_state(state), m_position(position)
{
}

void DefaultWidget::initResources(QVulkanDeviceFunctions *functions)
{
    deviceFunctions = functions;
    // The direction is fixed in the vertex buffer here, while updateUniforms reads it again for
    // the matrix. The two must agree, so turning the view needs initResources again.
    createVertexUniformBuffer(kQuadVertexBytes, kMatrixBytes, sizeof(overlay::CompositeUniforms),
                              m_state->vertical ? kVerticalQuad : kQuad);
    createIndexBuffer(kQuadIndexBytes, kQuadIndices);
    createDescriptorPool();
    createDescriptorSetLayout();
    createDescriptorSets(true);
    createPipelineCache();
    const QString vertex = shaderPath(QStringLiteral("defaultvert.spv"));
    const QString fragment = shaderPath(QStringLiteral("defaultfrag.spv"));
    createPipeline(vertex, fragment, quadBinding(), quadAttributes(), false, window->defaultRenderPass());
    // Cleared first, so that a variant not made in this pass stays null; render uses the variants
    // only if all of them are there.
    m_tilePipelines = {};
    for (int tile = 0; tile < kTiles && pipeline; ++tile)
        m_tilePipelines[size_t(tile)] = createVariantPipeline(vertex, fragment, quadBinding(), quadAttributes(), false,
                                                              window->defaultRenderPass(), tile);
}

void DefaultWidget::createDescriptorSetLayout()
{
    QVector<VkDescriptorSetLayoutBinding> bindings = {
        layoutBinding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT),
        layoutBinding(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT)};
    // Bindings 2 to 4 are the waveform tiles and 5 to 7 the grid tiles, the order in which
    // createDescriptorSets lists them.
    for (uint32_t binding = 2; binding < 8; ++binding)
        bindings << layoutBinding(binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT);
    descriptorSetLayout = createSetLayout(deviceFunctions, device(), bindings);
}

void DefaultWidget::createDescriptorPool()
{
    const uint32_t sets = uint32_t(window->concurrentFrameCount());
    // Six pictures for each set: a waveform tile and a grid tile for each of the three tiles.
    descriptorPool = createPool(deviceFunctions, device(), sets,
                                {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * sets},
                                 {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2 * kTiles * sets}});
}

void DefaultWidget::createDescriptorSets(bool allocate)
{
    const int frames = window->concurrentFrameCount();
    if (allocate && !allocateSets(deviceFunctions, device(), descriptorPool, descriptorSetLayout, m_sets, frames))
        return;
    QVector<VkDescriptorImageInfo> images;
    images.reserve(2 * kTiles);
    for (int tile = 0; tile < kTiles; ++tile)
        images << sampled(m_waveformTiles[size_t(tile)]);
    for (int tile = 0; tile < kTiles; ++tile)
        images << sampled(m_gridTiles[size_t(tile)]);
    QVector<VkWriteDescriptorSet> writes;
    for (int f = 0; f < frames; ++f) {
        if (m_sets[f] == VK_NULL_HANDLE)
            continue;
        writes << bufferWrite(m_sets[f], 0, &vertexUniforms[f]) << bufferWrite(m_sets[f], 1, &fragmentUniforms[f]);
        for (int i = 0; i < 2 * kTiles; ++i) {
            // A tile without a view is left unwritten. That does no harm to the draw, since render
            // waits until all six are usable.
            if (images[i].imageView != VK_NULL_HANDLE)
                writes << imageWrite(m_sets[f], uint32_t(2 + i), &images[i]);
        }
    }
    writeSets(deviceFunctions, device(), writes);
}

// render needs these numbers twice, for the shader and for the runs. Both must come from the same
// position, or the scissor rectangles would not match what the shader draws.
overlay::CompositeUniforms DefaultWidget::compositeUniforms() const
{
    // Relative to the view, taken at the whole pixel the tiles start at: the
    // tiles' texels fall on the view's pixels, and single precision keeps
    // the small differences exact where it would round the positions.
    const double position = m_state->pixelAligned(*m_position);
    overlay::CompositeUniforms u;
    // The fields count from 1 and the tiles from 0: delta1 belongs to tile 0.
    float *deltas[] = {&u.delta1, &u.delta2, &u.delta3};
    for (int tile = 0; tile < kTiles; ++tile) {
        // An anchor of 0.30 seen from 0.28 gives 0.02. Without a record the value is a mere
        // filler, as render draws nothing while a tile is missing.
        const TextureRecord *record = m_waveformTiles[size_t(tile)];
        *deltas[tile] = record ? float(record->anchor - position) : 0.0f;
    }
    // compositeTile takes this one width for the view and for a tile alike.
    u.width = float(m_state->halfSpan);
    u.pixels = float(std::trunc(m_state->frameSize.width()));
    return u;
}

void DefaultWidget::updateUniforms()
{
    const QSize swapChain = window->swapChainImageSize();
    // The frame's width runs along the scroll direction even in a vertical view, so the band's
    // height is compared with the window's width there.
    const int across = m_state->vertical ? swapChain.width() : swapChain.height();
    const float share = overlay::bandShare(m_state->frameSize.height(), across);
    QMatrix4x4 matrix = fillMatrix();
    // The band starts at a whole pixel, as the OpenGL view's does: off the
    // middle by half a pixel (upwards, or to the right when vertical) where
    // the view and the band differ by an odd number of pixels.
    const double band = std::min(m_state->frameSize.height(), double(across));
    // A band of 151 in 200 pixels starts at floor(24.5) = 24, so its middle is at 99.5, half a
    // pixel before the window's. Clip space is 2 across, which makes the shift 2 * 0.5 / 200 =
    // 0.005.
    const double offMiddle = std::floor((across - band) / 2) + band / 2 - across / 2.0;
    const float shift = across > 0 ? float(-2 * offMiddle / across) : 0.0f;
    if (m_state->vertical) {
        // The calls act on the quad in reverse order: it is turned first, then narrowed to the
        // band, then shifted. Scaling before the turn would shrink it along the scroll direction
        // instead.
        matrix.translate(shift, 0);
        matrix.scale(share, 1);
        matrix.rotate(90, 0, 0, 1);
    } else {
        matrix.translate(0, shift);
        matrix.scale(1, share);
    }
    const int frame = window->currentFrame();
    writeUniform(vertexUniforms[frame], matrix.constData(), kMatrixBytes);
    const overlay::CompositeUniforms uniforms = compositeUniforms();
    writeUniform(fragmentUniforms[frame], &uniforms, sizeof uniforms);
}

// Nothing is drawn until all six tiles are usable. The uniforms are written from here, so the
// caller needs no updateUniforms of its own.
void DefaultWidget::render()
{
    for (const auto *tiles : {&m_waveformTiles, &m_gridTiles}) {
        if (!std::all_of(tiles->begin(), tiles->end(), usable))
            return;
    }
    updateUniforms();
    const VkDescriptorSet set = m_sets[window->currentFrame()];
    const overlay::CompositeUniforms uniforms = compositeUniforms();
    const QSize swapChain = window->swapChainImageSize();
    const bool variants = std::all_of(m_tilePipelines.begin(), m_tilePipelines.end(),
                                      [](VkPipeline variant) { return variant != VK_NULL_HANDLE; });
    // The view's pixels are the swap chain's along the view, so runs of them
    // are scissor rectangles: where one tile gives every tap, its own shader
    // draws without choosing, which costs a software renderer much less.
    const QRect area = m_state->scissor;
    // The runs count the view's pixels and serve as scissors only if the view is exactly as long
    // as the swap chain. Otherwise, or without the variants or a scissor area, a single draw with
    // the choosing shader does it all.
    if (!variants || int(uniforms.pixels) != (m_state->vertical ? swapChain.height() : swapChain.width())
        || area.isEmpty()) {
        recordDraw(set, 6);
        return;
    }
    const VkCommandBuffer commands = window->currentCommandBuffer();
    for (const overlay::CompositeRun &run : overlay::compositeRuns(uniforms)) {
        const int length = run.last - run.first + 1;
        // A run limits the rows of a vertical view and the columns of a horizontal one. Cut with
        // the area, so that no run draws outside the scissor the state asks for.
        const QRect part = area
                           & (m_state->vertical ? QRect(area.left(), run.first, area.width(), length)
                                                : QRect(run.first, area.top(), length, area.height()));
        if (part.isEmpty())
            continue;
        const VkRect2D scissor{{part.x(), part.y()}, {uint32_t(part.width()), uint32_t(part.height())}};
        deviceFunctions->vkCmdSetScissor(commands, 0, 1, &scissor);
        // A run marked -1 names no variant, which leaves it to the shader that chooses.
        recordDraw(set, 6, 0, run.tile >= 0 ? m_tilePipelines[size_t(run.tile)] : VK_NULL_HANDLE);
    }
    // The scissor stays set in the command buffer. Without this, whatever is recorded next would
    // be cut to the last run.
    const VkRect2D whole{{area.x(), area.y()}, {uint32_t(area.width()), uint32_t(area.height())}};
    deviceFunctions->vkCmdSetScissor(commands, 0, 1, &whole);
}

// ---------------------------------------------------------------- instances

InstancedWidget::InstancedWidget(QVulkanWindow *window, const VulkanFrameState *state,
                                 VkDeviceSize bytesPerInstance)
    : VulkanWidget(window), m_state(state), m_bytesPerInstance(bytesPerInstance)
{
}

// Provides a buffer for the frame's instances and tells whether the current one has a slot in it.
// instanceCapacity must hold the frame's total before its first instance is drawn, as the buffer
// may be replaced here.
bool InstancedWidget::ensureInstances()
{
    const uint32_t wanted = uint32_t(std::max(0, m_state->instanceCapacity));
    if (instanceBuffer == VK_NULL_HANDLE || wanted > m_slotsPerFrame) {
        // Doubling: a frame with a few more markers does not make the buffer again.
        uint32_t perFrame = std::max(kMinimumInstances, m_slotsPerFrame);
        // 40 wanted with 16 slots goes over 32 to 64. The start is never 0, so the doubling gets
        // there.
        while (perFrame < wanted)
            perFrame *= 2;
        // The frames in flight still read the buffer that goes.
        if (instanceBuffer != VK_NULL_HANDLE)
            deviceFunctions->vkDeviceWaitIdle(device());
        // One buffer holds a part for each concurrent frame: 64 slots and two frames make 128.
        ensureInstanceBuffer(m_bytesPerInstance, perFrame * uint32_t(window->concurrentFrameCount()));
        // After a failure no slots are left, so writeInstance turns every index away.
        m_slotsPerFrame = instanceBuffer != VK_NULL_HANDLE ? perFrame : 0;
    }
    // A slot past the capacity asked for is not drawn: growing the buffer now
    // would take it from the draws this frame has already recorded.
    return instanceBuffer != VK_NULL_HANDLE && m_state->instanceIndex >= 0
           && uint32_t(m_state->instanceIndex) < m_slotsPerFrame;
}

// Each frame in flight has its own part of the buffer: with 64 slots for each, instance 5 of frame
// 1 is slot 69. Valid only after ensureInstances has returned true, since that can change the slot
// count and rejects a negative index.
uint32_t InstancedWidget::instanceSlot() const
{
    return uint32_t(window->currentFrame()) * m_slotsPerFrame + uint32_t(m_state->instanceIndex);
}

void InstancedWidget::writeInstance(const void *record)
{
    if (m_state->instanceIndex < 0 || uint32_t(m_state->instanceIndex) >= m_slotsPerFrame)
        return;
    const VkDeviceSize offset = instanceSlot() * m_bytesPerInstance;
    // The second test keeps both copies below inside the buffer: instanceData's size is the limit
    // for the record's last byte.
    if (instanceMemory == VK_NULL_HANDLE || offset + m_bytesPerInstance > VkDeviceSize(instanceData.size()))
        return;
    // The record goes into the copy in main memory and into the device memory, at the same offset.
    memcpy(instanceData.data() + offset, record, m_bytesPerInstance);
    void *mapped = nullptr;
    const VkResult result =
        deviceFunctions->vkMapMemory(device(), instanceMemory, offset, m_bytesPerInstance, 0, &mapped);
    if (result != VK_SUCCESS) {
        qWarning("Failed to map memory: %d", result);
        return;
    }
    // The mapping already starts at the record, so no offset is added here.
    memcpy(mapped, record, m_bytesPerInstance);
    // The range is not flushed, so the write relies on host-coherent memory.
    deviceFunctions->vkUnmapMemory(device(), instanceMemory);
}

// ---------------------------------------------------------------- markers

TextureWidget::TextureWidget(QVulkanWindow *window, const VulkanFrameState *state, float size,
                             const QStringList &files)
    : InstancedWidget(window, state, kMatrixBytes), m_size(size), m_files(files.mid(0, overlay::kMarkerTextures))
{
    // -1 stands for a marker number without a picture.
    m_records.fill(-1);
}

void TextureWidget::initResources(QVulkanDeviceFunctions *functions)
{
    deviceFunctions = functions;
    // The pictures there are get a texture each, in marker order.
    QVector<QImage> pictures;
    m_records.fill(-1);
    // Pictures that are missing leave no gap in the textures, so the marker number and the texture
    // index can differ. With files 0 and 2 there and 1 missing, m_records begins 0, -1, 1.
    for (int i = 0; i < m_files.size(); ++i) {
        QImage picture = overlay::markerPicture(m_files[i], m_state->devicePixelRatio);
        if (picture.isNull())
            continue;
        m_records[size_t(i)] = pictures.size();
        pictures << picture;
    }
    // The halves at the ends are those of the pictures as they are: the bar
    // mark's for beat marks, the first flag's for the others.
    const int shapePicture = m_records[size_t(m_size == 13.0f ? 1 : overlay::kFirstCueFlag)];
    const double ratio = m_state->devicePixelRatio;
    // Takes back the ratio that markerPicture multiplied in. Without a picture the size stands in
    // for the height, which makes e in markerShape 1.
    const double pictureHeight = shapePicture >= 0 ? pictures[shapePicture].height() / ratio : m_size;
    const QVector<float> shape =
        arrow() ? QVector<float>(std::begin(kQuad), std::end(kQuad))
                : overlay::markerShape(m_state->frameSize.height(), m_size, ratio, pictureHeight);
    // The two zeros leave out the uniform buffers: the matrix arrives with each instance.
    createVertexUniformBuffer(VkDeviceSize(shape.size()) * sizeof(float), 0, 0, shape.constData());
    // The arrow shares this list. Its first six indices cover the four vertices of the plain quad,
    // and render draws no more than those for it.
    createIndexBuffer(sizeof overlay::kMarkerIndices, overlay::kMarkerIndices.data());
    {
        QMutexLocker lock(&mutex);
        textures.resize(pictures.size());
        for (int t = 0; t < pictures.size(); ++t) {
            TextureRecord *record = &textures[t];
            record->size = pictures[t].size();
            createSampler(record);
            if (!createTexture(record, false) || !writeTexture(pictures[t].constBits(), record, false))
                qWarning("Failed to create texture");
            createImageView(record);
        }
    }
    // The pool and the sets are sized by the number of textures, so they can only follow them.
    createDescriptorPool();
    createDescriptorSetLayout();
    createDescriptorSets(true);
    createPipelineCache();
    QVector<VkVertexInputBindingDescription> bindings = quadBinding();
    // Binding 1 advances once for each instance instead of each vertex, so all vertices of a
    // marker see the same matrix.
    bindings.append({1, uint32_t(kMatrixBytes), VK_VERTEX_INPUT_RATE_INSTANCE});
    QVector<VkVertexInputAttributeDescription> attributes = quadAttributes();
    addMatrixAttributes(attributes);
    createPipeline(shaderPath(QStringLiteral("texturevert.spv")), shaderPath(QStringLiteral("texturefrag.spv")),
                   bindings, attributes, true, window->defaultRenderPass());
}

void TextureWidget::createDescriptorSetLayout()
{
    descriptorSetLayout = createSetLayout(
        deviceFunctions, device(),
        {layoutBinding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT)});
}

// Counts at least one picture even if none was found, because a pool for zero sets is not allowed.
void TextureWidget::createDescriptorPool()
{
    // One set for each picture there is and each concurrent frame.
    const uint32_t sets = uint32_t(std::max(1, int(textures.size())) * window->concurrentFrameCount());
    descriptorPool = createPool(deviceFunctions, device(), sets, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sets}});
}

// The sets lie picture by picture: that of picture t in frame f is t * frames + f, so with two
// frames picture 3 has sets 6 and 7. render computes the same index. Without pictures the count is
// 0, allocateSets refuses, and nothing is drawn.
void TextureWidget::createDescriptorSets(bool allocate)
{
    const int frames = window->concurrentFrameCount();
    const int count = int(textures.size()) * frames;
    if (allocate) {
        m_sets = QVector<VkDescriptorSet>(count, VK_NULL_HANDLE);
        if (!allocateSets(deviceFunctions, device(), descriptorPool, descriptorSetLayout, m_sets.data(), count))
            return;
    }
    QVector<VkDescriptorImageInfo> images;
    // Reserved for the same reason as in the blur layer: the writes keep addresses of the entries.
    images.reserve(textures.size());
    QVector<VkWriteDescriptorSet> writes;
    for (int t = 0; t < textures.size() && t * frames < m_sets.size(); ++t) {
        if (!usable(&textures[t]))
            continue;
        images.append(sampled(&textures[t]));
        for (int f = 0; f < frames; ++f)
            writes << imageWrite(m_sets[t * frames + f], 0, &images.last());
    }
    writeSets(deviceFunctions, device(), writes);
}

// The size tells the layers apart. At 13 the state's number is a beat, at 43 a flag that may be
// out of range, and otherwise the marker number itself. Both sizes are exact as floats, so
// comparing with == is sound.
int TextureWidget::markerIndex() const
{
    if (m_size == 13.0f)
        return overlay::beatMarkerTexture(m_state->markerTexture);
    return m_size == 43.0f ? overlay::cueFlagTexture(m_state->markerTexture) : m_state->markerTexture;
}

// In the pixels the picture was rendered at, with the device ratio included. An unknown number or
// a missing picture gives an invalid QSize.
QSize TextureWidget::markerSize(int i) const
{
    const int record = i >= 0 && i < overlay::kMarkerTextures ? m_records[size_t(i)] : -1;
    return record >= 0 ? textures[record].size : QSize();
}

void TextureWidget::updateUniforms()
{
    writeInstance(m_state->markerMatrix.constData());
}

void TextureWidget::render()
{
    // A marker whose picture is missing is left out.
    const int marker = markerIndex();
    const int record = marker >= 0 && marker < overlay::kMarkerTextures ? m_records[size_t(marker)] : -1;
    // For a record of -1 this is no valid index, so the test below looks at the record before it
    // uses the set.
    const int set = record * window->concurrentFrameCount() + window->currentFrame();
    if (record < 0 || set >= m_sets.size() || m_sets[set] == VK_NULL_HANDLE || m_state->instanceIndex < 0)
        return;
    flushPendingUploads();
    // Must come before updateUniforms and instanceSlot, because both depend on the slot count that
    // may change here.
    if (!ensureInstances())
        return;
    updateUniforms();
    recordDraw(m_sets[set], arrow() ? 6 : uint32_t(overlay::kMarkerIndices.size()), instanceSlot());
}

// ---------------------------------------------------------------- quads

CueWidget::CueWidget(QVulkanWindow *window, const VulkanFrameState *state, const float *size, const QImage *image,
                     int mode)
    : InstancedWidget(window, state, kCueInstanceBytes), m_sizePtr(size), m_image(image), m_mode(mode)
{
}

// Reads the picture through m_image at this moment, so the owner must keep it alive, and later
// changes to it do not show by themselves. Expects one record in textures and takes no lock; the
// callers see to that.
void CueWidget::buildTexture()
{
    TextureRecord *record = &textures[0];
    const QImage picture = m_image ? overlay::quadPicture(*m_image) : QImage();
    record->size = picture.size();
    createSampler(record);
    if (!createTexture(record, false)) {
        qWarning("Failed to create texture");
        return;
    }
    // An empty picture has nothing to upload, which is not reported as a failed upload.
    if (!picture.isNull() && !picture.size().isEmpty() && !writeTexture(picture.constBits(), record, false))
        qWarning("Failed to create texture");
    createImageView(record);
}

// Pass false only when the mutex is already held: a locker on a null mutex does nothing. The sets
// are not written then, so that caller must run createDescriptorSets(false) itself before the new
// picture can be drawn.
void CueWidget::rebuildTexture(bool lock)
{
    {
        QMutexLocker locker(lock ? &mutex : nullptr);
        // Before initResources there is no record to build; that call makes the texture from the
        // same picture later.
        if (textures.size() != 1)
            return;
        buildTexture();
    }
    if (lock)
        createDescriptorSets(false);
}

// Uploads the changed part into the texture that is there, so the view and the sets stay valid.
// False means that nothing was written because the texture is missing or of another size, or that
// the upload failed; a new size needs rebuildTexture.
bool CueWidget::updateTexture(const QRect &changed)
{
    QMutexLocker locker(&mutex);
    if (textures.size() != 1 || !usable(&textures[0]) || !m_image || textures[0].size != m_image->size())
        return false;
    const QImage picture = overlay::quadPicture(*m_image);
    // The picture lies upside down in the texture.
    const int last = picture.height() - 1;
    // In a picture 100 rows high, the changed rows 10 to 19 are rows 80 to 89 of the texture. The
    // bottom edge comes first, which keeps the range ascending after the flip.
    return writeTexture(picture.constBits(), &textures[0], false, last - changed.bottom(), last - changed.top(),
                        {changed.left(), changed.right()});
}

void CueWidget::releaseTexture()
{
    // The frames in flight may still sample the picture.
    if (deviceFunctions)
        deviceFunctions->vkDeviceWaitIdle(device());
    // Taken after the wait, so that others who need the mutex are not held up by it.
    QMutexLocker lock(&mutex);
    destroyTexture(0);
}

void CueWidget::initResources(QVulkanDeviceFunctions *functions)
{
    deviceFunctions = functions;
    {
        QMutexLocker lock(&mutex);
        // No matrix buffer, since the matrix comes with the instance. The eight bytes are the size
        // and the mode that updateUniforms writes.
        createVertexUniformBuffer(kQuadVertexBytes, 0, 2 * sizeof(float), kQuad);
        createIndexBuffer(kQuadIndexBytes, kQuadIndices);
        textures.resize(1);
        buildTexture();
    }
    createDescriptorPool();
    createDescriptorSetLayout();
    createDescriptorSets(true);
    createPipelineCache();
    QVector<VkVertexInputBindingDescription> bindings = quadBinding();
    bindings.append({1, uint32_t(kCueInstanceBytes), VK_VERTEX_INPUT_RATE_INSTANCE});
    QVector<VkVertexInputAttributeDescription> attributes = quadAttributes();
    addMatrixAttributes(attributes);
    // Location 6 follows the matrix's 2 to 5, and the quad index sits behind the matrix at byte 64
    // of the 68-byte record.
    attributes.append({6, 1, VK_FORMAT_R32_SFLOAT, uint32_t(kMatrixBytes)});
    createPipeline(shaderPath(QStringLiteral("cuevert.spv")), shaderPath(QStringLiteral("cuefrag.spv")), bindings,
                   attributes, true, window->defaultRenderPass());
}

void CueWidget::createDescriptorSetLayout()
{
    descriptorSetLayout = createSetLayout(
        deviceFunctions, device(),
        {layoutBinding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT),
         layoutBinding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT)});
}

void CueWidget::createDescriptorPool()
{
    const uint32_t sets = uint32_t(window->concurrentFrameCount());
    descriptorPool = createPool(deviceFunctions, device(), sets,
                                {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, sets},
                                 {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sets}});
}

// One picture serves all frames, so a single image info is shared by the writes. With allocate
// false this points the existing sets to a rebuilt texture.
void CueWidget::createDescriptorSets(bool allocate)
{
    const int frames = window->concurrentFrameCount();
    if (allocate && !allocateSets(deviceFunctions, device(), descriptorPool, descriptorSetLayout, m_sets, frames))
        return;
    const TextureRecord *picture = textures.isEmpty() ? nullptr : &textures[0];
    const VkDescriptorImageInfo image = sampled(picture);
    QVector<VkWriteDescriptorSet> writes;
    for (int f = 0; f < frames; ++f) {
        if (m_sets[f] == VK_NULL_HANDLE)
            continue;
        writes << bufferWrite(m_sets[f], 0, &fragmentUniforms[f]);
        if (usable(picture))
            writes << imageWrite(m_sets[f], 1, &image);
    }
    writeSets(deviceFunctions, device(), writes);
}

void CueWidget::updateUniforms()
{
    // Sixteen floats of matrix and the index make 68 bytes. The length must match
    // kCueInstanceBytes, as writeInstance copies that many.
    float record[17];
    copyMatrix(m_state->quadMatrix, record);
    record[16] = m_state->quadIndex;
    writeInstance(record);
    // Unlike the matrix, these two exist once for each frame, so quads drawn by this layer in one
    // frame share the values written last. Without a size pointer the size is 1.
    struct
    {
        float size;
        int32_t type;
    } parameters{m_sizePtr ? *m_sizePtr : 1.0f, m_mode};
    writeUniform(fragmentUniforms[window->currentFrame()], &parameters, sizeof parameters);
}

// Draws one quad for each call. Within a frame the caller must give each quad its own
// instanceIndex: two with the same one share a slot and would both show the later matrix.
void CueWidget::render()
{
    const VkDescriptorSet set = m_sets[window->currentFrame()];
    if (textures.isEmpty() || !usable(&textures[0]) || set == VK_NULL_HANDLE || m_state->instanceIndex < 0)
        return;
    flushPendingUploads();
    if (!ensureInstances())
        return;
    updateUniforms();
    recordDraw(set, 6, instanceSlot());
}

} // namespace dj::view

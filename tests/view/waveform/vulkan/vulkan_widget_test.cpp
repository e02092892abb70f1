/*
 * Tests the base class of the Vulkan waveform layers through a layer that draws nothing itself.
 * The first tests are pure arithmetic and need no device: which of three tiles is redrawn as the
 * play position moves, and how a position is aligned to whole pixels. The others make a LayerRig,
 * check that it is ready, put a ProbeLayer on it and hand it the device functions before any other
 * call. They then check buffer layout, uploads, release and pipelines, partly by reading memory
 * and textures back. The rig adds its own check at the end, as any validation report fails the
 * test.
 */
#include "tests/view/waveform/vulkan/vulkan_layer_rig.h"
#include "view/waveform/vulkan/vulkan_frame_state.h"
#include "view/waveform/vulkan/vulkan_widget.h"
#include "view/waveform/waveform_raster.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace dj::view {
namespace {

// A layer that draws nothing of its own: the base's operations, open to the tests.
class ProbeLayer : public VulkanWidget
{
public:
    // The window may be null as long as a test uses nothing that needs the device.
    explicit ProbeLayer(QVulkanWindow *window) : VulkanWidget(window) {}
    // Only stores the functions and creates nothing, so each test builds just the parts it checks.
    // It has to come before the first create call.
    void initResources(QVulkanDeviceFunctions *functions) override { deviceFunctions = functions; }
    void render() override {}
    // The waveform shaders' bindings: two uniform blocks and three samplers.
    void createDescriptorSetLayout() override
    {
        VkDescriptorSetLayoutBinding bindings[5] = {};
        // Binding 0 is the vertex stage's uniform block, 1 the fragment stage's, and 2 to 4 are
        // the samplers, also for the fragment stage.
        for (uint32_t i = 0; i < 5; ++i) {
            bindings[i] = {i, i < 2 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                           i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        }
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = 5;
        info.pBindings = bindings;
        // A failed ASSERT leaves only this method, not the test that called it.
        ASSERT_EQ(deviceFunctions->vkCreateDescriptorSetLayout(window->device(), &info, nullptr, &descriptorSetLayout),
                  VK_SUCCESS);
    }
    // Pipelines need just the set layout. As the tests never draw with one, no pool, sets or
    // uniform values are needed.
    void createDescriptorPool() override {}
    void createDescriptorSets(bool) override {}
    void updateUniforms() override {}

    // Appends a texture of size (a tile for the first three) with its sampler and view.
    TextureRecord &addTexture(const QSize &size)
    {
        // Appending may move the records, so a reference returned earlier holds only until the
        // next call.
        textures.append(TextureRecord());
        TextureRecord &record = textures.last();
        record.size = size;
        createSampler(&record);
        // The new record is already counted here, so the first three calls see sizes 1 to 3 and
        // make tiles, and the fourth makes a plain texture. The call may also change record.size,
        // as it does for an empty size.
        EXPECT_TRUE(createTexture(&record, textures.size() <= kTiles));
        createImageView(&record);
        return record;
    }

    using VulkanWidget::bufferMemory;
    using VulkanWidget::framebuffers;
    using VulkanWidget::fragmentUniforms;
    using VulkanWidget::indexBuffer;
    using VulkanWidget::instanceBuffer;
    using VulkanWidget::instanceCapacity;
    using VulkanWidget::instanceData;
    using VulkanWidget::pipeline;
    using VulkanWidget::textures;
    using VulkanWidget::vertexUniforms;
};

// One call of selectTile() and what it should leave behind. The steps build on each other, so
// moving or removing one changes what the later ones start from.
struct TileStep
{
    // Names the step in a failure's trace.
    const char *what;
    // Asks for a full redraw before this step.
    bool update;
    double position;
    // The tile expected to be drawn, or -1 when the tiles already cover the position.
    int tile;
    // The positions of the three tiles after the step.
    std::array<double, 3> anchors;
};

// The anchors always lie whole spans apart. Going forward, a tile moves to the largest anchor plus
// the span: at 0.515625 that is 0.5 + 0.125 = 0.625. Going back, it moves to the smallest anchor
// minus the span: at 0.5625 that is 0.625 - 0.125 = 0.5. When even the moved tile would not reach
// the position, all three start again there: at 1.0 the next anchor would be just 0.75 + 0.125 =
// 0.875.
TEST(VulkanTileSelection, DrawsOnlyWhenThePositionLeavesWhatTheTilesCover)
{
    // Positions and spans in 64ths: exact in binary, so anchors compare equal.
    const double span = 0.125;
    const TileStep steps[] = {
        {"first frame: all three tiles at the position", true, 0.5, 0, {0.5, 0.5, 0.5}},
        {"standing still: tile 0 again, in place", false, 0.5, 0, {0.5, 0.5, 0.5}},
        {"a step forward: tile 2 goes ahead", false, 0.515625, 2, {0.5, 0.5, 0.625}},
        {"inside the tiles: nothing drawn", false, 0.5625, -1, {0.5, 0.5, 0.625}},
        {"on the largest anchor: that tile in place", false, 0.625, 2, {0.5, 0.5, 0.625}},
        {"past the largest anchor: the last behind goes ahead", false, 0.640625, 1, {0.5, 0.75, 0.625}},
        {"inside again", false, 0.6875, -1, {0.5, 0.75, 0.625}},
        {"past it again: tile 0 goes ahead", false, 0.765625, 0, {0.875, 0.75, 0.625}},
        {"back behind the smallest: the one ahead goes behind", false, 0.5625, 0, {0.5, 0.75, 0.625}},
        {"after an update: reset, although a tile has the position", true, 0.75, 0, {0.75, 0.75, 0.75}},
        {"a jump beyond the span: reset", false, 1.0, 0, {1.0, 1.0, 1.0}},
        {"a jump back beyond the span: reset", false, 0.5, 0, {0.5, 0.5, 0.5}},
    };
    // Both values carry over from step to step. The zeros don't matter, as the first step asks for
    // an update and so resets every anchor.
    std::array<double, 3> anchors = {0.0, 0.0, 0.0};
    bool needsRender = false;
    for (const TileStep &step : steps) {
        SCOPED_TRACE(step.what);
        needsRender = needsRender || step.update;
        EXPECT_EQ(VulkanWidget::selectTile(anchors, &needsRender, step.position, span), step.tile);
        EXPECT_EQ(anchors, step.anchors);
        // The request is used up by the call, so that the next step again draws only when it has
        // to.
        EXPECT_FALSE(needsRender);
    }
}

// The same view is described twice, as the Vulkan layer's state and as the OpenGL view's frame,
// and both have to begin at the same whole pixel. Otherwise the picture would shift by a pixel
// between the two renderers.
TEST(VulkanTileSelection, TilesStartAtTheWholePixelTheOpenGLViewShowsFirst)
{
    // Widths odd and even, zooms of a part of a pixel to many pixels a column.
    const struct
    {
        int width;
        double zoom;
        double position;
    } cases[] = {
        {600, 1.0, 0.3}, {601, 1.0, 0.3}, {600, 0.5, 0.0054474}, {100, 2.0, 0.61}, {600, 10.0, 0.9999},
        {1920, 1.0, 1e-7},
    };
    for (const auto &c : cases) {
        VulkanFrameState state;
        state.frameSize = QSizeF(c.width, 100);
        state.inverseZoom = c.zoom;
        WaveformFrame frame;
        frame.layerWidth = c.width;
        frame.zoom = c.zoom;
        // The texture window is the whole track, so positions need no conversion between the two
        // descriptions.
        frame.chunkStart = 0;
        frame.chunkLength = 1;
        const double aligned = state.pixelAligned(c.position);
        const double pixel = state.pixelSpan();
        // The OpenGL view's left pixel k = floor(first + 0.5) is where the aligned view starts.
        const double first = std::floor(LayerSampling(frame, c.position).firstPixel + 0.5);
        // The aligned position is the middle of the view, so half the width is taken off to get
        // the left edge. With an odd width such as 601 the middle falls on half a pixel, and the
        // left edge is still whole.
        EXPECT_NEAR(aligned / pixel - c.width / 2.0, first, 1e-6) << c.width << " " << c.zoom;
        // Alignment goes to the nearest pixel and so moves the view by half a pixel at most.
        EXPECT_LE(std::abs(aligned - c.position), pixel / 2 + 1e-12);
        // Aligning twice changes nothing, so an aligned position can be passed through again.
        EXPECT_NEAR(state.pixelAligned(aligned), aligned, 1e-12);
        EXPECT_DOUBLE_EQ(state.viewSpan(), c.width * pixel);
    }
}

// No window is given: both calls have to answer from the empty texture list without touching a
// device.
TEST(VulkanTileSelection, ALayerWithoutTilesDrawsNone)
{
    ProbeLayer layer(nullptr);
    EXPECT_EQ(layer.selectTile(0.5, 0.1), -1);
    EXPECT_EQ(layer.textureAt(0), nullptr);
}

// One buffer holds the vertices, then a vertex-stage slot for each frame in flight, then a
// fragment-stage slot for each. With an alignment of 64 and two frames, the 40 vertex bytes take
// up 64, the vertex slots start at 64 and 128, and the fragment slots, 96 bytes rounded up to 128,
// start at 192 and 320.
TEST(VulkanLayerBase, BuffersKeepTheirPartsAtTheUniformAlignment)
{
    test::LayerRig rig;
    ASSERT_TRUE(rig.ready());
    ProbeLayer *layer = rig.make<ProbeLayer>();
    layer->initResources(rig.functions);
    const float vertices[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    layer->createVertexUniformBuffer(sizeof vertices, 64, 96, vertices);
    const quint16 indices[3] = {0, 1, 2};
    layer->createIndexBuffer(sizeof indices, indices);
    EXPECT_NE(layer->indexBuffer, VK_NULL_HANDLE);

    const VkDeviceSize a = rig.window->physicalDeviceProperties()->limits.minUniformBufferOffsetAlignment;
    // Rounds up to the next multiple of a: for 40 and 64, (40 + 63) / 64 * 64 = 64.
    const auto align = [a](VkDeviceSize n) { return (n + a - 1) / a * a; };
    // Each frame in flight has slots of its own, so that writing one frame's values can't disturb
    // a frame still being drawn.
    const int frames = rig.window->concurrentFrameCount();
    void *mapped = nullptr;
    // Vulkan doesn't allow memory to be mapped twice, so this also needs the layer to have left it
    // unmapped.
    ASSERT_EQ(rig.functions->vkMapMemory(rig.window->device(), layer->bufferMemory, 0, VK_WHOLE_SIZE, 0, &mapped),
              VK_SUCCESS);
    const uchar *bytes = static_cast<const uchar *>(mapped);
    EXPECT_EQ(memcmp(bytes, vertices, sizeof vertices), 0);
    // Sixteen floats, the 64 bytes of a vertex slot before rounding.
    const QMatrix4x4 identity;
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(layer->vertexUniforms[f].offset, align(sizeof vertices) + f * align(64));
        EXPECT_EQ(layer->vertexUniforms[f].range, align(64));
        EXPECT_EQ(layer->fragmentUniforms[f].offset, align(sizeof vertices) + frames * align(64) + f * align(96));
        EXPECT_EQ(layer->fragmentUniforms[f].range, align(96));
        EXPECT_EQ(layer->fragmentUniforms[f].offset % a, 0u);
        // The vertex-stage slots start as the identity matrix.
        EXPECT_EQ(memcmp(bytes + layer->vertexUniforms[f].offset, identity.constData(), 64), 0);
    }
    // Unmapped again so that the layer may map the memory itself later.
    rig.functions->vkUnmapMemory(rig.window->device(), layer->bufferMemory);
}

// The arguments are the bytes per instance and the number of instances: 80 x 4 = 320 bytes at
// first. Asking for 2 keeps the buffer, and asking for 9 grows it to exactly 9, which is 720
// bytes.
TEST(VulkanLayerBase, TheInstanceBufferGrowsOnlyWhenItHoldsTooFew)
{
    test::LayerRig rig;
    ASSERT_TRUE(rig.ready());
    ProbeLayer *layer = rig.make<ProbeLayer>();
    layer->initResources(rig.functions);
    layer->ensureInstanceBuffer(80, 4);
    const VkBuffer first = layer->instanceBuffer;
    EXPECT_NE(first, VK_NULL_HANDLE);
    EXPECT_EQ(layer->instanceCapacity, 4u);
    EXPECT_EQ(layer->instanceData.size(), 320);
    layer->ensureInstanceBuffer(80, 2);
    // The same handle shows that the buffer was kept and not made anew. After the growth handles
    // aren't compared, because a driver may reuse a freed value.
    EXPECT_EQ(layer->instanceBuffer, first);
    EXPECT_EQ(layer->instanceCapacity, 4u);
    layer->ensureInstanceBuffer(80, 9);
    EXPECT_EQ(layer->instanceCapacity, 9u);
    EXPECT_EQ(layer->instanceData.size(), 720);
}

TEST(VulkanLayerBase, AnEmptyTextureSizeBecomesOnePixel)
{
    test::LayerRig rig;
    ASSERT_TRUE(rig.ready());
    ProbeLayer *layer = rig.make<ProbeLayer>();
    layer->initResources(rig.functions);
    // QSize() is -1 x -1, and 5 x 0 has just one empty side: it too becomes 1 x 1 and not 5 x 1.
    // Vulkan allows no image with a side of zero.
    for (const QSize &size : {QSize(0, 0), QSize(), QSize(5, 0)}) {
        SCOPED_TRACE(size.width());
        TextureRecord &record = layer->addTexture(size);
        EXPECT_EQ(record.size, QSize(1, 1));
        EXPECT_NE(record.image, VK_NULL_HANDLE);
        EXPECT_NE(record.view, VK_NULL_HANDLE);
    }
    // Never written: they start transparent black.
    layer->flushPendingUploads();
    // The flush above has to come first, as read() expects the shader-read layout. Zero means that
    // alpha is 0 too.
    EXPECT_EQ(rig.read(layer->textures[0]).pixel(0, 0), 0u);
}

// The bytes of a side x side RGBA texture whose texel (x, y) is (x, y, seed, 255).
QByteArray pattern(int side, int seed)
{
    // Left uninitialised because the loops write all four bytes of every texel.
    QByteArray bytes(side * side * 4, Qt::Uninitialized);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uchar *texel = reinterpret_cast<uchar *>(bytes.data()) + (y * side + x) * 4;
            // A byte wraps at 256, so column 299 holds 43. The tests therefore compare with 299 %
            // 256.
            texel[0] = uchar(x);
            texel[1] = uchar(y);
            texel[2] = uchar(seed);
            texel[3] = 255;
        }
    }
    return bytes;
}

// Takes the bytes as R, G, B, A, so it fits only images in the format that the rig's read()
// returns.
QRgb texel(const QImage &image, int x, int y)
{
    const uchar *p = image.constScanLine(y) + x * 4;
    return qRgba(p[0], p[1], p[2], p[3]);
}

// A layer on rig with its three tiles and a 300 x 200 texture after them.
ProbeLayer *tilesAndTexture(test::LayerRig &rig)
{
    // The rig owns the layer. Index 3 is the first texture after the tiles, the one that the
    // upload tests write.
    ProbeLayer *layer = rig.make<ProbeLayer>();
    layer->initResources(rig.functions);
    for (int i = 0; i < 4; ++i)
        layer->addTexture(QSize(300, 200));
    return layer;
}

// Writing only collects changes, and a flush copies them in one go. Its result counts the bytes
// copied from written data: 300 x 200 x 4 = 240,000 for the whole texture, with the cleared tiles
// adding nothing.
TEST(VulkanLayerBase, AnUploadWrittenTwiceIsCopiedOnceAndOnlyTheRowsChangedAfter)
{
    test::LayerRig rig;
    ASSERT_TRUE(rig.ready());
    ProbeLayer *layer = tilesAndTexture(rig);
    TextureRecord *record = layer->textureAt(3);
    const int side = 300;
    // The pattern has 300 rows and the texture 200, so the rows past 199 are never used. Both are
    // 300 wide, so the rows line up.
    const QByteArray first = pattern(side, 1);
    const QByteArray second = pattern(side, 2);
    ASSERT_TRUE(layer->writeTexture(reinterpret_cast<const uchar *>(first.constData()), record, true));
    ASSERT_TRUE(layer->writeTexture(reinterpret_cast<const uchar *>(second.constData()), record, true));
    // The three tiles are cleared, the texture copied once, whole.
    EXPECT_EQ(layer->flushPendingUploads(), qint64(side) * 200 * 4);
    // A flush uses up what was pending, so a second one has nothing to copy.
    EXPECT_EQ(layer->flushPendingUploads(), 0);
    QImage image = rig.read(*record);
    EXPECT_EQ(texel(image, 299, 199), qRgba(299 % 256, 199, 2, 255));
    EXPECT_EQ(texel(image, 7, 0), qRgba(7, 0, 2, 255));

    // Rows 10 to 12 written, then row 50: one copy of rows 10 to 50.
    const QByteArray third = pattern(side, 3);
    // The pointer is to the whole picture even for a few rows: row 10 is taken from row 10 of the
    // source. The last row is included.
    ASSERT_TRUE(layer->writeTexture(reinterpret_cast<const uchar *>(third.constData()), record, true, 10, 12));
    ASSERT_TRUE(layer->writeTexture(reinterpret_cast<const uchar *>(third.constData()), record, true, 50, 50));
    // The two ranges merge into one of 50 - 10 + 1 = 41 rows, 49,200 bytes. Rows 13 to 49 are
    // copied as well without having been written.
    EXPECT_EQ(layer->flushPendingUploads(), qint64(side) * 41 * 4);
    image = rig.read(*record);
    // Texels on both sides of each edge. Row 13 lies inside the copied range but was not written,
    // so it must still carry the second pattern.
    EXPECT_EQ(texel(image, 3, 9), qRgba(3, 9, 2, 255));
    EXPECT_EQ(texel(image, 3, 10), qRgba(3, 10, 3, 255));
    EXPECT_EQ(texel(image, 298, 12), qRgba(298 % 256, 12, 3, 255));
    EXPECT_EQ(texel(image, 3, 13), qRgba(3, 13, 2, 255));
    EXPECT_EQ(texel(image, 3, 50), qRgba(3, 50, 3, 255));
    EXPECT_EQ(texel(image, 3, 51), qRgba(3, 51, 2, 255));
}

// Recorded into the frames' own command buffers, the uploads take the same
// rows and land the same as the ones submitted alone, a bigger one after a small one too.
TEST(VulkanLayerBase, UploadsRecordedIntoTheFramesLandLikeTheSubmittedOnes)
{
    test::LayerRig rig;
    ASSERT_TRUE(rig.ready());
    ProbeLayer *layer = tilesAndTexture(rig);
    TextureRecord *record = layer->textureAt(3);
    const int side = 300;
    const QByteArray patterns[] = {pattern(side, 1), pattern(side, 2), pattern(side, 3)};
    // Seeds count from 1 and the array from 0.
    const auto bytes = [&](int seed) { return reinterpret_cast<const uchar *>(patterns[seed - 1].constData()); };
    const auto flushInFrame = [&] {
        // No flush returns -1, so this value surviving means that the frame never ran the
        // recording.
        qint64 copied = -1;
        // The window has a current command buffer only during a frame, so the flush has to run
        // inside inFrame().
        rig.inFrame([&] { copied = layer->flushPendingUploads(rig.window->currentCommandBuffer()); });
        return copied;
    };

    ASSERT_TRUE(layer->writeTexture(bytes(1), record, true));
    // The tiles are cleared, the texture copied whole.
    EXPECT_EQ(flushInFrame(), qint64(side) * 200 * 4);
    QImage image = rig.read(*record);
    EXPECT_EQ(texel(image, 299, 199), qRgba(299 % 256, 199, 1, 255));
    EXPECT_EQ(rig.read(*layer->textureAt(0)).pixel(5, 5), 0u);

    // Rows 10 to 12, columns 20 to 29 of them.
    ASSERT_TRUE(layer->writeTexture(bytes(2), record, true, 10, 12, {20, 29}));
    // Columns 20 to 29 and rows 10 to 12, ends included: 10 x 3 x 4 = 120 bytes.
    EXPECT_EQ(flushInFrame(), qint64(10) * 3 * 4);
    EXPECT_EQ(flushInFrame(), 0);
    image = rig.read(*record);
    // Two opposite corners of the rectangle, then a neighbour on its left, its right and below,
    // which must keep the first pattern.
    EXPECT_EQ(texel(image, 20, 10), qRgba(20, 10, 2, 255));
    EXPECT_EQ(texel(image, 29, 12), qRgba(29, 12, 2, 255));
    EXPECT_EQ(texel(image, 19, 10), qRgba(19, 10, 1, 255));
    EXPECT_EQ(texel(image, 30, 12), qRgba(30, 12, 1, 255));
    EXPECT_EQ(texel(image, 20, 13), qRgba(20, 13, 1, 255));

    // A full write after the narrow one: the earlier column range must not limit this copy.
    ASSERT_TRUE(layer->writeTexture(bytes(3), record, true));
    EXPECT_EQ(flushInFrame(), qint64(side) * 200 * 4);
    image = rig.read(*record);
    EXPECT_EQ(texel(image, 25, 11), qRgba(25, 11, 3, 255));
    EXPECT_EQ(texel(image, 299, 199), qRgba(299 % 256, 199, 3, 255));
    // The total runs over all flushes: 240,000 twice and 120 once, 480,120 bytes.
    EXPECT_EQ(layer->uploadedBytes(), qint64(side) * 200 * 4 * 2 + 10 * 3 * 4);
}

// The tiles depend on the size of the view and are remade when it changes, while the textures
// after them hold uploaded data and have to survive that.
TEST(VulkanLayerBase, ReleasingTheRenderTargetsKeepsTheSampledTextures)
{
    test::LayerRig rig;
    ASSERT_TRUE(rig.ready());
    ProbeLayer *layer = rig.make<ProbeLayer>();
    layer->initResources(rig.functions);
    for (int i = 0; i < 5; ++i)
        layer->addTexture(QSize(16, 8));
    // Replaces the three 16 x 8 tiles with 32 x 16 ones and gives each a framebuffer.
    layer->createRenderTargets(QSize(32, 16));
    ASSERT_EQ(layer->framebuffers.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layer->textures[i].size, QSize(32, 16));
        EXPECT_NE(layer->framebuffers[i], VK_NULL_HANDLE);
    }

    layer->releaseTextures(true);
    // The released tiles keep their empty records in the list, so the sampled textures stay at
    // indices 3 and 4.
    ASSERT_EQ(layer->textures.size(), 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layer->textures[i].image, VK_NULL_HANDLE) << i;
        EXPECT_EQ(layer->textures[i].view, VK_NULL_HANDLE) << i;
        EXPECT_EQ(layer->textures[i].sampler, VK_NULL_HANDLE) << i;
    }
    for (int i = 3; i < 5; ++i) {
        EXPECT_NE(layer->textures[i].image, VK_NULL_HANDLE) << i;
        EXPECT_NE(layer->textures[i].view, VK_NULL_HANDLE) << i;
    }
    EXPECT_TRUE(layer->framebuffers.isEmpty());
    // New tiles are drawn again from the current position.
    EXPECT_EQ(layer->selectTile(0.25, 0.1), 0);
    // Tile 1 has the position too, although tile 0 was returned: all three anchors were reset, not
    // just the one to draw.
    EXPECT_EQ(layer->textures[1].anchor, 0.25);

    // With false the sampled textures go as well, and the list ends up empty.
    layer->releaseTextures(false);
    EXPECT_TRUE(layer->textures.isEmpty());
}

// A vertex is 16 bytes, two pairs of floats: the first pair at offset 0 for location 0, the second
// at offset 8 for location 1.
const QVector<VkVertexInputBindingDescription> kBindings = {{0, 16, VK_VERTEX_INPUT_RATE_VERTEX}};
const QVector<VkVertexInputAttributeDescription> kAttributes = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                                 {1, 0, VK_FORMAT_R32G32_SFLOAT, 8}};

// A pipeline can be used only with passes compatible with the one it was made for, so both kinds
// of target are tried.
TEST(VulkanLayerBase, PipelinesAreMadeForTheOffscreenPassAndForTheWindowsPass)
{
    test::LayerRig rig;
    ASSERT_TRUE(rig.ready());
    for (bool offscreen : {true, false}) {
        SCOPED_TRACE(offscreen);
        ProbeLayer *layer = rig.make<ProbeLayer>();
        layer->initResources(rig.functions);
        // The pipeline's layout is built from the set layout, so this comes before
        // createPipeline().
        layer->createDescriptorSetLayout();
        layer->createPipelineCache();
        // The pass is looked up by device, not by layer, so the second round calls this while the
        // first round's pass still exists.
        layer->createOffscreenRenderPass();
        const VkRenderPass pass = offscreen ? VulkanWidget::offscreenRenderPass(rig.window->device())
                                            : rig.window->defaultRenderPass();
        ASSERT_NE(pass, VK_NULL_HANDLE);
        layer->createPipeline(QStringLiteral(":/shaders/res/shaders/defaultvert.spv"),
                              QStringLiteral(":/shaders/res/shaders/waveform.spv"), kBindings, kAttributes, true,
                              pass);
        EXPECT_NE(layer->pipeline, VK_NULL_HANDLE);
    }
    // Validation reports arrive as warnings too, so an empty list also means that the layer found
    // nothing wrong with either pipeline.
    EXPECT_TRUE(rig.log.lines(QtWarningMsg).isEmpty()) << qPrintable(rig.log.lines().join('\n'));
}

TEST(VulkanLayerBase, AMissingShaderIsLoggedAndThePipelineIsNotMade)
{
    test::LayerRig rig;
    ASSERT_TRUE(rig.ready());
    ProbeLayer *layer = rig.make<ProbeLayer>();
    layer->initResources(rig.functions);
    layer->createOffscreenRenderPass();
    const QString missing = QStringLiteral(":/shaders/res/shaders/missing.spv");
    // Tried alone first: a file that can't be read gives a null handle and a log line, not a
    // crash.
    EXPECT_EQ(layer->createShaderModule(missing), VK_NULL_HANDLE);
    EXPECT_TRUE(rig.log.lines().contains(QStringLiteral("Failed to read shader :/shaders/res/shaders/missing.spv")))
        << qPrintable(rig.log.lines().join('\n'));
    // Cleared so that the comparison at the end sees only what createPipeline() logs.
    rig.log.clear();
    layer->createPipeline(QStringLiteral(":/shaders/res/shaders/defaultvert.spv"), missing, kBindings, kAttributes,
                          false, VulkanWidget::offscreenRenderPass(rig.window->device()));
    EXPECT_EQ(layer->pipeline, VK_NULL_HANDLE);
    // The whole list is compared, so the order counts and no validation report may come between.
    // -3 is Vulkan's VK_ERROR_INITIALIZATION_FAILED.
    EXPECT_EQ(rig.log.lines(QtWarningMsg),
              QStringList({QStringLiteral("Failed to read shader :/shaders/res/shaders/missing.spv"),
                           QStringLiteral("Failed to create graphics pipeline: -3")}));
}

} // namespace
} // namespace dj::view

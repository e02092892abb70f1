#pragma once

#include <QByteArray>
#include <QMutex>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>
#include <QVulkanWindow>

#include <array>
#include <utility>

class QVulkanDeviceFunctions;

namespace dj::view {

// One image a layer draws into or samples, with what uploads its pixels.
// Begins the window's default render pass on its current framebuffer and
// swap chain image, cleared to opaque black (depth 1, stencil 0).
void beginWindowPass(QVulkanWindow *window, QVulkanDeviceFunctions *functions, VkCommandBuffer commands);

struct TextureRecord
{
    VkSampler sampler = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // The staging buffer (or, without one, the cleared start) is not in the image yet.
    bool uploadPending = false;
    QSize size;
    VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    // Tiles: the position, as a fraction of the texture window, the tile was drawn for.
    double anchor = 0.0;
    VkBuffer stagingBuffer = VK_NULL_HANDLE;
    VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
    // The rows written since the last upload (all of them until the image has had its first),
    // and their columns (-1: to the last).
    int pendingFirstRow = 0;
    int pendingLastRow = -1;
    int pendingFirstColumn = 0;
    int pendingLastColumn = -1;
    // The image holds its pixels in the shader-read layout (after its first upload).
    bool readable = false;
};

// The base of the Vulkan renderer's drawing layers. A layer draws one indexed
// mesh with one pipeline, either into its three cached tiles (textures 0 to 2,
// through the offscreen render pass all layers on a device share) or into the
// window's own pass; it owns its buffers, textures and descriptors, and the
// texture pixels reach the images through staging buffers uploaded just
// before the layer draws. Everything runs in the window's thread (the
// reader's rows are handed over there); the mutex guards the texture list
// between uploads, texture writes and a layer's own texture rebuilds.
class VulkanWidget
{
public:
    static constexpr int kFrames = QVulkanWindow::MAX_CONCURRENT_FRAME_COUNT;
    static constexpr int kTiles = 3;

    explicit VulkanWidget(QVulkanWindow *window) : window(window) {}
    // Releases only memory of the processor: the renderer releases the Vulkan objects before.
    virtual ~VulkanWidget() = default;
    VulkanWidget(const VulkanWidget &) = delete;
    VulkanWidget &operator=(const VulkanWidget &) = delete;

    // Creates everything the layer needs and keeps the device functions.
    virtual void initResources(QVulkanDeviceFunctions *functions) = 0;
    // Records the layer's draw into the window's current command buffer.
    virtual void render() = 0;
    virtual void createDescriptorSetLayout() = 0;
    virtual void createDescriptorPool() = 0;
    // Allocates (when allocate) and writes the descriptor sets of the concurrent frames.
    virtual void createDescriptorSets(bool allocate) = 0;
    // Writes this frame's uniform (or instance) data.
    virtual void updateUniforms() = 0;

    // Creation. Each failed Vulkan call is logged as a warning with its result
    // and the layer goes on with a null handle.

    // An exclusive buffer in host-visible memory bound at 0; the bytes allocated (0 on failure).
    VkDeviceSize createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer *buffer, VkDeviceMemory *memory);
    // The vertices at 0, then each concurrent frame's vertex-stage uniform slot
    // (starting as the identity matrix), then each frame's fragment-stage slot,
    // each part rounded up to the device's uniform offset alignment.
    void createVertexUniformBuffer(VkDeviceSize vertexBytes, VkDeviceSize vertexUniformBytes,
                                   VkDeviceSize fragmentUniformBytes, const void *vertices);
    void createIndexBuffer(VkDeviceSize bytes, const void *indices);
    // Makes the instance buffer hold at least count instances (bytesPerInstance each).
    void ensureInstanceBuffer(VkDeviceSize bytesPerInstance, uint32_t count);
    void createPipelineCache();
    // Creates the offscreen render pass of this layer's device when it has none.
    void createOffscreenRenderPass();
    // A module of the SPIR-V file at path (a resource path), or null.
    VkShaderModule createShaderModule(const QString &path);
    // The path of the shader file name; the folder is the program's resources
    // unless a test points it elsewhere.
    static QString shaderPath(const QString &name);
    static void setShaderFolder(const QString &folder);
    void createSampler(TextureRecord *record);
    // An RGBA8 image of the record's size (1 x 1 for an empty size): sampled,
    // written by uploads and, for a render target, drawn into. False when
    // RGBA8 cannot be sampled or the image cannot be made.
    bool createTexture(TextureRecord *record, bool renderTarget);
    bool createTextureImage(TextureRecord *record, const QSize &size, VkFormat format, bool linear,
                            VkImageUsageFlags usage, uint32_t memoryIndex);
    void createImageView(TextureRecord *record);
    // Framebuffer i of the offscreen render pass on tile i.
    void createFramebuffer(int i);
    // The layer's pipeline, for renderPass: the offscreen pass (tiles) or the
    // window's default render pass.
    void createPipeline(const QString &vertexPath, const QString &fragmentPath,
                        const QVector<VkVertexInputBindingDescription> &bindings,
                        const QVector<VkVertexInputAttributeDescription> &attributes, bool blend,
                        VkRenderPass renderPass);
    // Another pipeline of the layer's layout, its fragment shader's constant 0
    // set to constant; the layer destroys it with its own (null on failure).
    VkPipeline createVariantPipeline(const QString &vertexPath, const QString &fragmentPath,
                                     const QVector<VkVertexInputBindingDescription> &bindings,
                                     const QVector<VkVertexInputAttributeDescription> &attributes, bool blend,
                                     VkRenderPass renderPass, int constant);

    // Runtime.

    // Recreates tiles 0 to 2 at size, with their framebuffers (layers with more than two textures).
    void createRenderTargets(const QSize &size);
    // Texture i, or null.
    TextureRecord *textureAt(int i);
    // Copies rows firstRow..lastRow (lastRow -1: the last) of data, the whole
    // image's pixels tightly packed (width x 4 bytes a row), into the record's
    // staging buffer; they reach the image at the next upload. The window's
    // thread only (the staging memory belongs to its device); lock holds the
    // texture mutex for the call. columns: of those rows only these
    // (x to x + width - 1), when given.
    bool writeTexture(const uchar *data, TextureRecord *record, bool lock, int firstRow = 0, int lastRow = -1,
                      std::pair<int, int> columns = {0, -1});
    // Copies every pending staging buffer into its image (and clears new images);
    // returns the bytes of pixels copied. Without frameCommands the copies are a
    // submission of their own, waited for (outside a frame, or inside a render
    // pass). With them (the frame's command buffer, outside any render pass)
    // they are recorded there, their rows taken first into the frame's upload
    // buffer, which lives until the swap chain image's next frame: at most once
    // a frame per layer, so the staging buffers are free for the next writes.
    qint64 flushPendingUploads(VkCommandBuffer frameCommands = VK_NULL_HANDLE);
    // Bytes of pixels copied from the staging buffers into the images since the layer was made.
    qint64 uploadedBytes() const { return copiedBytes; }
    // The tile to draw for position (fractions of the texture window), or -1 when the tiles cover it.
    int selectTile(double position, double halfSpan);
    // The tile choice over three anchors: the anchors it moves and needsRender it clears.
    static int selectTile(std::array<double, kTiles> &anchors, bool *needsRender, double position,
                          double halfSpan);
    // The next tile selection redraws.
    void update();
    void destroyTexture(int i);
    // Destroys the tiles only (renderTargetsOnly, when the layer has more) or every texture, and all framebuffers.
    void releaseTextures(bool renderTargetsOnly);
    void releaseAll();

    // The offscreen render pass of the device (null until a layer made it).
    // Vulkan objects belong to one device and every window has a device of its
    // own, so each device has its pass; the window destroys its device's pass
    // before the device goes.
    static VkRenderPass offscreenRenderPass(VkDevice device);
    static void destroyOffscreenRenderPass(QVulkanDeviceFunctions *functions, VkDevice device);

protected:
    VkDevice device() const { return window->device(); }
    // Writes bytes into a uniform slot of the buffer; false (logged) when it cannot be mapped.
    bool writeUniform(const VkDescriptorBufferInfo &slot, const void *data, VkDeviceSize bytes);
    // Binds the pipeline, the descriptor set, the vertex buffer (and the
    // instance buffer at binding 1 when there is one) and the index buffer,
    // and draws indexCount 16-bit indices once, into the current command buffer;
    // with variant (one of the layer's variant pipelines) in its place.
    void recordDraw(VkDescriptorSet descriptorSet, uint32_t indexCount, uint32_t firstInstance = 0,
                    VkPipeline variant = VK_NULL_HANDLE);
    // A tile layer's render: uploads, uniforms, then the draw into tile
    // targetIndex through the offscreen pass. Nothing without the pass or the tile.
    void recordTileDraw(int targetIndex, VkDescriptorSet descriptorSet, uint32_t indexCount);
    VkDeviceSize alignedUniform(VkDeviceSize bytes) const;

    QVulkanWindow *window;
    QVulkanDeviceFunctions *deviceFunctions = nullptr;
    VkDeviceMemory bufferMemory = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDescriptorBufferInfo vertexUniforms[kFrames] = {};
    VkDescriptorBufferInfo fragmentUniforms[kFrames] = {};
    VkDeviceMemory indexMemory = VK_NULL_HANDLE;
    VkBuffer indexBuffer = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VkDescriptorSetLayout descriptorSetLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkBuffer instanceBuffer = VK_NULL_HANDLE;
    VkDeviceMemory instanceMemory = VK_NULL_HANDLE;
    QVector<VkPipeline> variantPipelines;
    QVector<VkFramebuffer> framebuffers;
    QVector<TextureRecord> textures;
    QMutex mutex;
    bool needsRender = true;
    uint32_t instanceCapacity = 0;
    QByteArray instanceData;

private:
    // How a record's pixels sit in its staging buffer: rows rowPitch bytes apart from 0.
    struct StagingLayout
    {
        VkDeviceSize rowPitch;
        VkDeviceSize size;
    };
    StagingLayout stagingLayout(const TextureRecord &record) const;
    bool canSample(VkFormat format, bool linear) const;
    bool isLinear(const TextureRecord &record) const { return !canSample(record.format, false); }
    VkDeviceSize createHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer *buffer,
                                  VkDeviceMemory *memory, const char *createFailure, const char *bindFailure);
    bool createStagingBuffer(TextureRecord *record);
    VkPipeline makePipeline(const QString &vertexPath, const QString &fragmentPath,
                            const QVector<VkVertexInputBindingDescription> &bindings,
                            const QVector<VkVertexInputAttributeDescription> &attributes, bool blend,
                            VkRenderPass renderPass, const VkSpecializationInfo *specialization = nullptr);
    // The rows (and columns) of a pending record its upload copies: all of an image without pixels yet.
    static QRect pendingRect(const TextureRecord &record);
    // Records the barriers, clears and copies of pending into commands; the
    // copies come from each record's staging buffer, or from upload (at offset
    // 0, each record's rectangle packed after the one before) when given.
    qint64 recordUploads(VkCommandBuffer commands, const QVector<TextureRecord *> &pending, VkBuffer upload);
    // Copies the pending rectangles into the current swap chain image's upload buffer, grown to fit; null on failure.
    VkBuffer fillFrameUpload(const QVector<TextureRecord *> &pending);
    void destroyFrameUploads();
    void destroyRecord(TextureRecord *record);
    void destroyFramebuffers();

    qint64 copiedBytes = 0;
    // Per swap chain image: the buffer its frame's uploads copy from. A frame
    // starts once the image's previous frame has finished, so it reuses it.
    struct FrameUpload
    {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkDeviceSize size = 0;
    };
    QVector<FrameUpload> frameUploads;
};

} // namespace dj::view

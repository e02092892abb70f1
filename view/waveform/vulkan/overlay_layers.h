#pragma once

#include "view/waveform/vulkan/vulkan_frame_state.h"
#include "view/waveform/vulkan/vulkan_widget.h"

#include <QImage>
#include <QMatrix4x4>
#include <QStringList>
#include <QVector>

#include <array>

namespace dj::view {

// The choices of the overlay layers that need no device, apart so that they
// can be checked on their own.
namespace overlay {

// The share of the view's height the waveform band fills.
constexpr float kBandShare = 0.7878788f;
// Marker textures: the three beat marks, the main cue's arrow, the nine cue flags.
constexpr int kMarkerTextures = 13;
constexpr int kFirstCueFlag = 4;
constexpr int kCueFlags = 9;

// The texture of beat number beat: 0 for the first beat, 1 for every fourth
// (also before the first beat, the remainder taken towards zero), else 2.
int beatMarkerTexture(qint64 beat);
// The texture of a cue flag given as its colour index + 4: a colour index
// outside the nine colours takes the red flag, as in the OpenGL view.
int cueFlagTexture(int texture);

// The overlay's uniform block, as the beat-grid shader reads it (std140).
struct GridUniforms
{
    float loopColor[4] = {20 / 255.0f, 96 / 255.0f, 1.0f, 127 / 255.0f};
    float textureSize = 512.0f;
    float sliceNumberSize = 0.0f;
    float loopStart = 0.0f;
    float loopLength = 0.0f;
    float slicerStart = 0.0f;
    float slicerLength = 0.0f;
    float blink = 1.0f;
    // The track's start and end: the overlay tints what lies outside.
    float introPos = 0.0f;
    float outroPos = 1.0f;
};

// The overlay's values for a frame: positions as fractions of the texture
// window; the loop and the slicer follow the play position in cycles of eight
// slices. fontAscent: the window font's ascent in logical pixels.
GridUniforms gridUniforms(const VulkanFrameState &state, double fontAscent, double blink);

// The share of the view across its direction the composed band fills: that
// of the tiles' height (bandHeight, device pixels) in the view's across
// pixels, so that the band's rows are the tiles' rows one to one (and the
// OpenGL view's, whose band is a whole number of pixels); kBandShare while
// either is not known.
float bandShare(double bandHeight, int across);

// The compositing layer's uniform block (std140).
struct CompositeUniforms
{
    float delta0 = 0.0f;
    float delta1 = 0.0f;
    float delta2 = 0.0f;
    float delta3 = 0.0f;
    float width = 0.0f;
    // The view's width in pixels, across which the composite blurs.
    float pixels = 1.0f;
};

// The tile (0 to 2) the compositing shader shows at s (0..1 across the view),
// as the shader picks it: the first whose range holds the position, so a
// position on the boundary of two takes the lower-numbered tile; -1 where
// none does (the waveform's background, opaque black, shows there).
int compositeTile(const CompositeUniforms &uniforms, float s);

// View pixels first to last the composite draws with one shader: tile's own
// (0 to 2), for pixels whose taps all lie in that tile, or the choosing one
// (-1) for the rest. Runs follow each other across the whole view; a pixel
// within two of a tile boundary or beside no tile is the choosing shader's.
struct CompositeRun
{
    int first;
    int last;
    int tile;
};
QVector<CompositeRun> compositeRuns(const CompositeUniforms &uniforms);

// The marker mesh (x, y, u, v a vertex) for a marker of size logical pixels
// whose picture is pictureHeight logical pixels high: the lower and the upper
// half of the picture at the two ends, each half the picture's height, the
// picture's middle row stretched between, so that scaled by size / view
// height (times the pixel ratio) it spans the whole view, as the OpenGL view
// draws its markers; where the view is lower than the picture, the picture
// stretched over it whole. bandHeight: the waveform band in device pixels.
QVector<float> markerShape(double bandHeight, double size, double ratio, double pictureHeight);
extern const std::array<quint16, 18> kMarkerIndices;

// The skin's marker pictures, in texture order.
QStringList markerFiles();
// An SVG file rendered at its default size times ratio (rounded) onto a
// transparent picture, mirrored vertically (Vulkan's first row is the
// bottom of the quad) and premultiplied RGBA; null when the file is missing.
QImage markerPicture(const QString &path, qreal ratio);
// Mirrored vertically and premultiplied RGBA, as the quad layers sample it.
QImage quadPicture(const QImage &image);

} // namespace overlay

// Draws a smoothed copy of the waveform layer's tile into its own tile of the
// same index: the Gaussian along the tile's columns, opaque (the composite
// takes the across half over the view, where the tiles' seams and the view's
// edges are known). The tiles then lie where their source tiles lie.
class BlurWidget : public VulkanWidget
{
public:
    BlurWidget(QVulkanWindow *window, const VulkanFrameState *state);

    // The tiles 0 to 2 of the layer it smooths.
    void setSourceTiles(const std::array<TextureRecord *, kTiles> &tiles) { m_sources = tiles; }

    void initResources(QVulkanDeviceFunctions *functions) override;
    void render() override;
    void createDescriptorSetLayout() override;
    void createDescriptorPool() override;
    void createDescriptorSets(bool allocate) override;
    void updateUniforms() override;

private:
    const VulkanFrameState *m_state;
    std::array<TextureRecord *, kTiles> m_sources{};
    // Per tile, per concurrent frame.
    VkDescriptorSet m_sets[kTiles][kFrames] = {};
};

// Draws the loop, the slicer and the song-end alert's red pulse into its
// tiles, over the texture window the tile covers.
class BeatgridWidget : public VulkanWidget
{
public:
    BeatgridWidget(QVulkanWindow *window, const VulkanFrameState *state);

    void initResources(QVulkanDeviceFunctions *functions) override;
    void render() override;
    void createDescriptorSetLayout() override;
    void createDescriptorPool() override;
    void createDescriptorSets(bool allocate) override;
    void updateUniforms() override;

private:
    const VulkanFrameState *m_state;
    VkDescriptorSet m_sets[kFrames] = {};
};

// Composes the visible part of one view in the window's pass from the three
// blurred waveform tiles, blurred across the view's pixels, with the overlay
// tiles laid over them; the band fills 0.7878788 of the view across its
// direction, centred.
class DefaultWidget : public VulkanWidget
{
public:
    // position: the view's position (the play or the slip position) in the texture window.
    DefaultWidget(QVulkanWindow *window, const VulkanFrameState *state, const double *position);

    void setWaveformTiles(const std::array<TextureRecord *, kTiles> &tiles) { m_waveformTiles = tiles; }
    void setGridTiles(const std::array<TextureRecord *, kTiles> &tiles) { m_gridTiles = tiles; }

    void initResources(QVulkanDeviceFunctions *functions) override;
    void render() override;
    void createDescriptorSetLayout() override;
    void createDescriptorPool() override;
    void createDescriptorSets(bool allocate) override;
    void updateUniforms() override;

    // The values the shader gets for the current tiles.
    overlay::CompositeUniforms compositeUniforms() const;

private:
    const VulkanFrameState *m_state;
    const double *m_position;
    std::array<TextureRecord *, kTiles> m_waveformTiles{};
    std::array<TextureRecord *, kTiles> m_gridTiles{};
    VkDescriptorSet m_sets[kFrames] = {};
    // The shader specialised for tiles 0 to 2.
    std::array<VkPipeline, kTiles> m_tilePipelines{};
};

// A layer that draws one instance per draw in the window's pass, each with
// its own record in the instance buffer. Every concurrent frame has its own
// run of slots, so that a frame never rewrites what one still in flight reads.
class InstancedWidget : public VulkanWidget
{
public:
    InstancedWidget(QVulkanWindow *window, const VulkanFrameState *state, VkDeviceSize bytesPerInstance);

protected:
    // Makes the buffer hold the frame's instanceCapacity slots for every frame
    // in flight; false when there is no buffer or instanceIndex lies outside them.
    bool ensureInstances();
    // The buffer slot of the frame's instanceIndex in the current frame's run.
    uint32_t instanceSlot() const;
    // Writes the record of the current slot (into instanceData and the buffer).
    void writeInstance(const void *record);

    const VulkanFrameState *m_state;

private:
    VkDeviceSize m_bytesPerInstance;
    uint32_t m_slotsPerFrame = 0;
};

// Draws one marker picture per draw in the window's pass: beat marks (the
// texture by beat number), cue flags or the main cue's arrow, placed by the
// frame's marker matrix.
class TextureWidget : public InstancedWidget
{
public:
    // size: the marker's size in device pixels; the main cue's arrow (7) is a
    // plain quad. files: the marker pictures, in texture order.
    TextureWidget(QVulkanWindow *window, const VulkanFrameState *state, float size,
                  const QStringList &files = overlay::markerFiles());

    void initResources(QVulkanDeviceFunctions *functions) override;
    void render() override;
    void createDescriptorSetLayout() override;
    void createDescriptorPool() override;
    void createDescriptorSets(bool allocate) override;
    void updateUniforms() override;

    // The marker texture a draw uses now: for beat marks (size 13) by the beat
    // number in markerTexture, for cue flags (size 43) the flag of the colour
    // in markerTexture, else markerTexture itself.
    int markerIndex() const;
    // The picture of marker texture i in device pixels (empty when it is missing).
    QSize markerSize(int i) const;

private:
    bool arrow() const { return m_size == 7.0f; }

    float m_size;
    QStringList m_files;
    // The texture record of each marker texture, -1 for a missing picture.
    std::array<int, overlay::kMarkerTextures> m_records{};
    QVector<VkDescriptorSet> m_sets;
};

// Draws one quad per draw in the window's pass from one picture: cue labels
// (mode 0, a label band), slice numbers (mode 1, the top tenth of a glyph
// cell) or glyphs and veils (mode 2, a whole glyph cell), placed by the
// frame's quad matrix and offset by its quad index.
class CueWidget : public InstancedWidget
{
public:
    // size: the band or cell as a fraction of the picture; image: the picture.
    CueWidget(QVulkanWindow *window, const VulkanFrameState *state, const float *size, const QImage *image,
              int mode);

    // Makes the texture again from the picture; lock: hold the texture mutex and rewrite the descriptor sets.
    void rebuildTexture(bool lock);
    // The picture changed within changed (its pixels) and kept its size: that
    // part goes into the texture it has. False when it has none of that size.
    bool updateTexture(const QRect &changed);
    void releaseTexture();

    void initResources(QVulkanDeviceFunctions *functions) override;
    void render() override;
    void createDescriptorSetLayout() override;
    void createDescriptorPool() override;
    void createDescriptorSets(bool allocate) override;
    void updateUniforms() override;

private:
    void buildTexture();

    const float *m_sizePtr;
    const QImage *m_image;
    int m_mode;
    VkDescriptorSet m_sets[kFrames] = {};
};

} // namespace dj::view

#pragma once

#include "view/waveform/vulkan/vulkan_frame_state.h"
#include "view/waveform/vulkan/vulkan_widget.h"

#include <QImage>

namespace dj::view {

// The scrolling waveform of one view drawn into the renderer's cached tiles:
// each column of the reader's window between its minimum and maximum in its
// band colour with a one-pixel white outline, the track's overview picture
// where the column is not computed yet. The main layer owns the reader's two
// data textures; the slip layer samples the main layer's.
class WaveformWidget : public VulkanWidget
{
public:
    // Texture indices after the tiles.
    static constexpr int kOverview = 3;
    static constexpr int kAmplitude = 4;
    static constexpr int kBand = 5;

    // The fragment shader's parameter block (std140: the floats follow the matrix).
    struct FragmentParameters
    {
        float colorMatrix[16];
        float resolution;
        float textureSize;
        float chunkStart;
        float chunkLength;
        float pixelSize;
        float unused[3];
    };
    static_assert(sizeof(FragmentParameters) == 96, "the shader's block is 96 bytes");

    WaveformWidget(QVulkanWindow *window, const VulkanFrameState *state, bool slip);

    void initResources(QVulkanDeviceFunctions *functions) override;
    void render() override;
    void createDescriptorSetLayout() override;
    void createDescriptorPool() override;
    void createDescriptorSets(bool allocate) override;
    void updateUniforms() override;

    TextureRecord *amplitudeTexture() { return textureAt(kAmplitude); }
    TextureRecord *bandTexture() { return textureAt(kBand); }
    // The main layer's data textures, for the slip layer (before its initResources).
    void shareDataTextures(TextureRecord *amplitude, TextureRecord *band);
    // Texture 3 again from the frame's overview data.
    void rebuildOverviewTexture();

    // The parameters of the frame: colours, tile height in pixels, the texture window and the zoom.
    static FragmentParameters fragmentParameters(const VulkanFrameState &state, int tileHeight);

private:
    QImage overviewImage() const;
    // Sampler, image, pixels and view of texture 3 from the overview picture.
    void createOverviewTexture();
    TextureRecord *ownTexture(int i) { return i < textures.size() ? &textures[i] : nullptr; }
    TextureRecord *sampledAmplitude() { return slip ? sharedAmplitude : ownTexture(kAmplitude); }
    TextureRecord *sampledBand() { return slip ? sharedBand : ownTexture(kBand); }
    // The three textures the shader samples exist.
    bool canDraw();

    const VulkanFrameState *state;
    const bool slip;
    TextureRecord *sharedAmplitude = nullptr;
    TextureRecord *sharedBand = nullptr;
    VkDescriptorSet descriptorSets[kFrames] = {};
};

} // namespace dj::view

#pragma once

#include <QVulkanWindowRenderer>

#include <array>

class QVulkanDeviceFunctions;

namespace dj::view {

class VulkanWindow;

// Draws a VulkanWindow's frames: the window's picture of the frame goes
// through a staging buffer into the texture of the frame in flight, which one
// textured quad (the marker layers' pipeline, whole-image mode) puts on the
// swap chain image.
class VulkanRenderer : public QVulkanWindowRenderer
{
public:
    explicit VulkanRenderer(VulkanWindow *window);

    void initResources() override;
    void initSwapChainResources() override;
    void releaseSwapChainResources() override;
    void releaseResources() override;
    void startNextFrame() override;

private:
    struct Texture
    {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkBuffer staging = VK_NULL_HANDLE;
        VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
        VkDeviceSize stagingSize = 0;
        VkDescriptorSet descriptors = VK_NULL_HANDLE;
    };

    bool createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer *buffer, VkDeviceMemory *memory);
    VkShaderModule shaderModule(const QString &name);
    bool createPipeline();
    bool createTexture(Texture &texture, const QSize &size);
    void destroyTexture(Texture &texture);
    void recordUpload(VkCommandBuffer commands, Texture &texture, const QSize &size);

    VulkanWindow *m_window;
    QVulkanDeviceFunctions *m_functions = nullptr;
    VkBuffer m_geometry = VK_NULL_HANDLE;
    VkDeviceMemory m_geometryMemory = VK_NULL_HANDLE;
    VkBuffer m_uniforms = VK_NULL_HANDLE;
    VkDeviceMemory m_uniformMemory = VK_NULL_HANDLE;
    VkSampler m_sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;
    VkDescriptorPool m_pool = VK_NULL_HANDLE;
    VkPipelineLayout m_pipelineLayout = VK_NULL_HANDLE;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
    std::array<Texture, QVulkanWindow::MAX_CONCURRENT_FRAME_COUNT> m_textures{};
    QSize m_textureSize;
};

} // namespace dj::view

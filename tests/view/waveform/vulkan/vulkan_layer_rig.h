/*
 * Gives a test a live Vulkan device to run widget layers on, and fails the test if the validation
 * layer reports anything. The rig switches validation on, makes the instance, shows a small window
 * and draws one frame, after which the device and its functions can be used. A test then makes
 * layers on the window, records their work inside a frame or submits it alone, and reads textures
 * back as images to compare. Teardown runs the other way: the window's release callback frees the
 * layers' Vulkan objects while the device still exists, and the collected log is judged last.
 */
#pragma once

#include "tests/support/log_capture.h"
#include "view/waveform/vulkan/vulkan_widget.h"
#include "view/waveform/vulkan_instance.h"

#include <QImage>
#include <QTest>
#include <QVulkanDeviceFunctions>
#include <QVulkanInstance>
#include <QVulkanWindow>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace dj::test {

// A Vulkan window whose frames run a test's recording: the window pass is
// begun and ended around nothing, so that the swap chain image is presentable.
class LayerWindow : public QVulkanWindow
{
public:
    // Runs in each frame before the window pass begins, with the frame's command buffer already
    // recording. When empty, the frame is just the cleared pass.
    std::function<void()> onFrame;
    // Runs while the device still exists, which is the last chance to destroy objects made on it.
    std::function<void()> onRelease;

    QVulkanWindowRenderer *createRenderer() override { return new Renderer(this); }

private:
    class Renderer : public QVulkanWindowRenderer
    {
    public:
        explicit Renderer(LayerWindow *window) : m_window(window) {}
        void releaseResources() override
        {
            if (m_window->onRelease)
                m_window->onRelease();
        }
        void startNextFrame() override
        {
            // The recording comes before the render pass because Vulkan forbids copies from buffer
            // to image inside one.
            if (m_window->onFrame)
                m_window->onFrame();
            QVulkanDeviceFunctions *f = m_window->vulkanInstance()->deviceFunctions(m_window->device());
            VkClearValue clear[3] = {};
            VkRenderPassBeginInfo begin{};
            begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
            begin.renderPass = m_window->defaultRenderPass();
            begin.framebuffer = m_window->currentFramebuffer();
            const QSize size = m_window->swapChainImageSize();
            begin.renderArea.extent = {uint32_t(size.width()), uint32_t(size.height())};
            // The window's default pass has a colour and a depth-stencil attachment, and with
            // multisampling a third for the multisampled colour. The count has to reach the last
            // attachment that the pass clears.
            begin.clearValueCount = m_window->sampleCountFlagBits() > VK_SAMPLE_COUNT_1_BIT ? 3 : 2;
            begin.pClearValues = clear;
            f->vkCmdBeginRenderPass(m_window->currentCommandBuffer(), &begin, VK_SUBPASS_CONTENTS_INLINE);
            f->vkCmdEndRenderPass(m_window->currentCommandBuffer());
            // Hands the frame back to the window, which submits it only after this call. Without
            // it no further frame would start.
            m_window->frameReady();
        }

    private:
        LayerWindow *m_window;
    };
};

// A shown Vulkan window on an instance with Khronos' validation layer: any
// report of the layer fails the test. Layers made on it are released before it goes.
class LayerRig
{
public:
    // The initialisers run in the order of the fields below: the environment variable is set
    // before the loader makes the instance, the log already listens by then, and reason exists
    // when its address is passed on.
    LayerRig() : validation(enableValidation()), log(true), instance(view::createVulkanInstance(&reason))
    {
        // An expectation in a constructor can't stop the test, so a failure leaves window null and
        // ready() answers false.
        EXPECT_TRUE(instance) << qPrintable(reason);
        if (!instance)
            return;
        window = std::make_unique<LayerWindow>();
        window->setVulkanInstance(instance.get());
        // Set before the window is shown, so that it is in place as soon as there are resources to
        // release. The layers go first, then the offscreen pass, which is kept per device and not
        // per layer.
        window->onRelease = [this] {
            for (const auto &layer : layers)
                layer->releaseAll();
            view::VulkanWidget::destroyOffscreenRenderPass(functions, window->device());
        };
        window->resize(64, 64);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The device exists once the first frame has been drawn.
        window->grab();
        // Needed by inFrame(), read() and the release callback, so no layer can be made before
        // this point.
        functions = instance->deviceFunctions(window->device());
    }
    ~LayerRig()
    {
        // The window lets its device go with its surface (and the layers with it).
        if (window)
            window->destroy();
        window.reset();
        layers.clear();
        // Read only after the device has gone, because the validation layer reports objects that
        // were never destroyed when their device is destroyed.
        const QStringList reports = log.linesStartingWith(QStringLiteral("vkDebug"));
        EXPECT_TRUE(reports.isEmpty()) << qPrintable(reports.join('\n'));
        qunsetenv("VK_INSTANCE_LAYERS");
    }

    // Tests assert this before they call make(), since functions stays null when the setup failed.
    bool ready() const { return window && window->device(); }

    // A layer on the window, released with the window's resources.
    template<class Layer, class... Arguments>
    Layer *make(Arguments &&...arguments)
    {
        // The window goes in as the first constructor argument. The rig keeps ownership, so the
        // returned pointer is valid until the rig is destroyed.
        layers.push_back(std::make_unique<Layer>(window.get(), std::forward<Arguments>(arguments)...));
        return static_cast<Layer *>(layers.back().get());
    }

    // Runs record inside one frame of the window, and waits until the frame is drawn.
    void inFrame(const std::function<void()> &record)
    {
        // grab() draws a frame and blocks until it is read back, so record has run when it
        // returns. The callback is dropped at once because it may refer to the caller's locals,
        // and the idle wait lets read() follow directly.
        window->onFrame = record;
        window->grab();
        window->onFrame = nullptr;
        functions->vkDeviceWaitIdle(window->device());
    }

    // The pixels of a texture (sampled, in the shader-read layout, copyable), as RGBA bytes.
    QImage read(const view::TextureRecord &record)
    {
        const VkDevice device = window->device();
        const QSize size = record.size;
        // Four bytes a texel without padding: 300 x 200 gives 240,000. The cast comes first so
        // that the product is computed in 64 bits.
        const VkDeviceSize bytes = VkDeviceSize(size.width()) * size.height() * 4;
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = bytes;
        info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        VkBuffer buffer = VK_NULL_HANDLE;
        functions->vkCreateBuffer(device, &info, nullptr, &buffer);
        VkMemoryRequirements requirements;
        functions->vkGetBufferMemoryRequirements(device, buffer, &requirements);
        VkMemoryAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        // The driver may ask for more than the buffer's own size, so its figure is used and not
        // bytes.
        allocation.allocationSize = requirements.size;
        // Qt picks a type that is host visible and coherent, so the mapped bytes need no
        // invalidating before they are read.
        allocation.memoryTypeIndex = window->hostVisibleMemoryIndex();
        VkDeviceMemory memory = VK_NULL_HANDLE;
        functions->vkAllocateMemory(device, &allocation, nullptr, &memory);
        functions->vkBindBufferMemory(device, buffer, memory, 0);

        VkCommandBufferAllocateInfo commandInfo{};
        commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        commandInfo.commandPool = window->graphicsCommandPool();
        commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        commandInfo.commandBufferCount = 1;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        functions->vkAllocateCommandBuffers(device, &commandInfo, &commands);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        functions->vkBeginCommandBuffer(commands, &begin);
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        // The old layout has to be the texture's real one, or the contents may be lost and the
        // validation layer objects. A texture must therefore have been flushed or drawn before it
        // is read.
        barrier.oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.srcAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT
                                | VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = record.image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        functions->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                        0, 0, nullptr, 0, nullptr, 1, &barrier);
        VkBufferImageCopy region{};
        // The region's row length stays zero, which means tightly packed rows of width x 4 bytes.
        // The copy loop below counts on that.
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {uint32_t(size.width()), uint32_t(size.height()), 1};
        functions->vkCmdCopyImageToBuffer(commands, record.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1,
                                          &region);
        // The same barrier, turned round, puts the layout back, so that the layer can go on
        // sampling the texture and a test can read it again.
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        functions->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                                        &barrier);
        functions->vkEndCommandBuffer(commands);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        functions->vkQueueSubmit(window->graphicsQueue(), 1, &submit, VK_NULL_HANDLE);
        // No fence is used: the idle wait ensures that the command buffer can be freed and the
        // bytes are there to be mapped.
        functions->vkQueueWaitIdle(window->graphicsQueue());
        functions->vkFreeCommandBuffers(device, window->graphicsCommandPool(), 1, &commands);

        QImage image(size, QImage::Format_RGBA8888);
        void *mapped = nullptr;
        functions->vkMapMemory(device, memory, 0, bytes, 0, &mapped);
        for (int y = 0; y < size.height(); ++y)
            memcpy(image.scanLine(y), static_cast<const uchar *>(mapped) + y * size.width() * 4, size.width() * 4);
        functions->vkUnmapMemory(device, memory);
        functions->vkDestroyBuffer(device, buffer, nullptr);
        functions->vkFreeMemory(device, memory, nullptr);
        return image;
    }

    // Returns a value only so that it can run as a member's initialiser, ahead of the instance.
    static bool enableValidation()
    {
        qputenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
        return true;
    }

    // The order of these fields matters: validation, log and reason have to be ready before
    // instance is made, and instance has to outlive window.
    bool validation;
    LogCapture log;
    QString reason;
    std::unique_ptr<QVulkanInstance> instance;
    std::unique_ptr<LayerWindow> window;
    QVulkanDeviceFunctions *functions = nullptr;
    std::vector<std::unique_ptr<view::VulkanWidget>> layers;
};

} // namespace dj::test

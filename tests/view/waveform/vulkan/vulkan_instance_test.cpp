#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/view/library_shutdown.h"
#include "tests/view/skin_harness.h"
#include "view/waveform/gl_waveform_widget.h"
#include "view/waveform/painted_waveform_widget.h"
#include "view/waveform/rhythm_view.h"
#include "view/waveform/vulkan_instance.h"
#include "view/waveform/vulkan_window.h"
#include "view/window/dj_main_window.h"

#include <QFile>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanInstance>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace dj::view {
namespace {

// Lets the Vulkan loader find no driver at all (it reads the variable when an
// instance is made).
struct NoVulkanDriver
{
    NoVulkanDriver() { qputenv("VK_ICD_FILENAMES", "/nonexistent/no_icd.json"); }
    ~NoVulkanDriver() { qunsetenv("VK_ICD_FILENAMES"); }
};

TEST(VulkanShaders, EveryShaderIsBuiltIntoSpirV)
{
    for (const char *name : {"defaultvert", "waveform", "cuevert", "cuefrag"}) {
        QFile file(QStringLiteral(":/shaders/res/shaders/%1.spv").arg(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray code = file.readAll();
        ASSERT_GE(code.size(), 20) << name;
        EXPECT_EQ(code.size() % 4, 0) << name;
        quint32 magic = 0;
        memcpy(&magic, code.constData(), sizeof magic);
        EXPECT_EQ(magic, 0x07230203u) << name;
    }
}

TEST(VulkanInstance, IsMadeWhereADeviceCanBeCreated)
{
    // Mesa's lavapipe draws on the processor: present wherever the tests run.
    QString reason;
    std::unique_ptr<QVulkanInstance> instance = createVulkanInstance(&reason);
    ASSERT_TRUE(instance) << qPrintable(reason);
    EXPECT_TRUE(instance->isValid());
    EXPECT_TRUE(reason.isEmpty());
}

// The Vulkan loader adds Khronos' validation layer to every instance made while
// it lives; Qt hands the layer's reports on as warnings starting "vkDebug".
struct ValidationOn
{
    ValidationOn() { qputenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"); }
    ~ValidationOn() { qunsetenv("VK_INSTANCE_LAYERS"); }
    static QStringList reports(const test::LogCapture &log)
    {
        return log.linesStartingWith(QStringLiteral("vkDebug"));
    }
};

TEST(VulkanInstance, TheDeviceProbeIsValidAndTheValidationLayerReportsMisuse)
{
    ValidationOn validation;
    test::LogCapture log;
    QString reason;
    std::unique_ptr<QVulkanInstance> instance = createVulkanInstance(&reason);
    ASSERT_TRUE(instance) << qPrintable(reason);
    EXPECT_TRUE(ValidationOn::reports(log).isEmpty()) << qPrintable(log.lines().join('\n'));

    // A buffer of no bytes is invalid: the layer says so, and the tests hear it.
    QVulkanFunctions *functions = instance->functions();
    uint32_t count = 1;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    functions->vkEnumeratePhysicalDevices(instance->vkInstance(), &count, &physicalDevice);
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    VkDevice device = VK_NULL_HANDLE;
    ASSERT_EQ(functions->vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device), VK_SUCCESS);
    QVulkanDeviceFunctions *deviceFunctions = instance->deviceFunctions(device);
    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    deviceFunctions->vkCreateBuffer(device, &bufferInfo, nullptr, &buffer);
    if (buffer != VK_NULL_HANDLE)
        deviceFunctions->vkDestroyBuffer(device, buffer, nullptr);
    deviceFunctions->vkDestroyDevice(device, nullptr);
    instance->resetDeviceFunctions(device);
    EXPECT_FALSE(ValidationOn::reports(log).isEmpty());
}

TEST(VulkanInstance, WithoutADriverThereIsNoneAndTheReasonIsGiven)
{
    NoVulkanDriver noDriver;
    QString reason;
    EXPECT_FALSE(createVulkanInstance(&reason));
    EXPECT_FALSE(reason.isEmpty());
}

// A main window of a program started with the Vulkan renderer, and what it said.
struct VulkanMainWindow
{
    test::TempHome home;
    test::LibraryShutdown library;
    test::FakeEngine engine;
    bool vulkan = true;
    test::LogCapture log;
    std::unique_ptr<DJMainWindow> window = std::make_unique<DJMainWindow>(&vulkan);

    // Whether every deck's view draws with the renderer test says yes to.
    bool allViewsDrawWith(const std::function<bool(QWidget *)> &test) const
    {
        for (int deck = 1; deck <= 4; ++deck) {
            rhythm_view *view = window->waveform_view(deck);
            if (!view || !test(view->renderer()))
                return false;
        }
        return true;
    }
    QStringList saidAboutVulkan() const { return log.lines().filter(QStringLiteral("Vulkan")); }
};

TEST(VulkanInstance, WithoutADriverTheMainWindowDrawsWithOpenGLAndSaysSoOnce)
{
    NoVulkanDriver noDriver;
    VulkanMainWindow main;
    // The OpenGL path: drawn on the processor until OpenGL takes over.
    EXPECT_TRUE(main.allViewsDrawWith([](QWidget *renderer) {
        return qobject_cast<PaintedWaveformWidget *>(renderer) || qobject_cast<GLWaveformWidget *>(renderer);
    }));
    EXPECT_FALSE(main.vulkan);
    // One line about Vulkan, ours: nothing from Qt or the loader besides.
    const QStringList said = main.saidAboutVulkan();
    ASSERT_EQ(said.size(), 1) << qPrintable(main.log.lines().join('\n'));
    EXPECT_TRUE(said.front().startsWith(QStringLiteral("Vulkan waveforms are off (")));
    EXPECT_TRUE(said.front().endsWith(QStringLiteral("); the waveforms draw with OpenGL")));

    // A later main window of the same run does not try again.
    main.window.reset();
    main.log.clear();
    DJMainWindow later(&main.vulkan);
    EXPECT_TRUE(main.saidAboutVulkan().isEmpty());
}

TEST(VulkanInstance, WithADriverTheMainWindowsViewsDrawWithVulkan)
{
    VulkanMainWindow main;
    EXPECT_TRUE(main.allViewsDrawWith(
        [](QWidget *renderer) { return qobject_cast<VulkanWaveformWidget *>(renderer) != nullptr; }));
    EXPECT_TRUE(main.vulkan);
    EXPECT_TRUE(main.saidAboutVulkan().isEmpty()) << qPrintable(main.log.lines().join('\n'));
}

} // namespace
} // namespace dj::view

#include "view/waveform/vulkan_instance.h"

#include <QThread>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanInstance>

#include <vector>

namespace dj::view {

namespace {

// While it lives, the lines this thread logs are dropped: Qt says in lines of
// its own why it could not make an instance, and the caller says it once.
// Other threads' lines go on to the handler that was installed before.
class QuietThread
{
public:
    QuietThread()
    {
        s_thread = QThread::currentThread();
        s_previous = qInstallMessageHandler(&QuietThread::handle);
    }
    ~QuietThread() { qInstallMessageHandler(s_previous); }
    QuietThread(const QuietThread &) = delete;
    QuietThread &operator=(const QuietThread &) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (QThread::currentThread() != s_thread)
            s_previous(type, context, text);
    }

    static inline QThread *s_thread = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

// The first queue family of the device that draws, or -1.
int graphicsQueueFamily(QVulkanFunctions *functions, VkPhysicalDevice device)
{
    uint32_t count = 0;
    functions->vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    functions->vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    for (uint32_t family = 0; family < count; ++family) {
        if (families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT)
            return int(family);
    }
    return -1;
}

// Whether a device with one graphics queue can be made on the physical device
// (made and destroyed at once).
bool deviceCanBeMade(QVulkanInstance *instance, VkPhysicalDevice physicalDevice)
{
    QVulkanFunctions *functions = instance->functions();
    const int family = graphicsQueueFamily(functions, physicalDevice);
    if (family < 0)
        return false;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = uint32_t(family);
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    VkDevice device = VK_NULL_HANDLE;
    if (functions->vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device) != VK_SUCCESS)
        return false;
    instance->deviceFunctions(device)->vkDestroyDevice(device, nullptr);
    instance->resetDeviceFunctions(device);
    return true;
}

} // namespace

std::unique_ptr<QVulkanInstance> createVulkanInstance(QString *reason)
{
    auto instance = std::make_unique<QVulkanInstance>();
    bool created = false;
    {
        QuietThread quiet;
        created = instance->create();
    }
    if (!created) {
        *reason = QStringLiteral("no Vulkan instance (error %1)").arg(int(instance->errorCode()));
        return nullptr;
    }
    QVulkanFunctions *functions = instance->functions();
    uint32_t count = 0;
    functions->vkEnumeratePhysicalDevices(instance->vkInstance(), &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count > 0)
        functions->vkEnumeratePhysicalDevices(instance->vkInstance(), &count, devices.data());
    if (devices.empty()) {
        *reason = QStringLiteral("no Vulkan device");
        return nullptr;
    }
    for (VkPhysicalDevice device : devices) {
        if (deviceCanBeMade(instance.get(), device))
            return instance;
    }
    *reason = QStringLiteral("no Vulkan device could be made");
    return nullptr;
}

} // namespace dj::view

#pragma once

#include <QString>

#include <memory>

class QVulkanInstance;

namespace dj::view {

// The Vulkan instance the waveform views draw with: made only when it has a
// physical device on which a device with a graphics queue can be created.
// Null otherwise, with the reason in *reason.
std::unique_ptr<QVulkanInstance> createVulkanInstance(QString *reason);

} // namespace dj::view

#include "view/waveform/vulkan/vulkan_widget.h"
#include "view/waveform/vulkan/vulkan_frame_state.h"

// Linked into the programs of the sanitizer build only (the program and every
// test program): no graphics driver is ever unloaded there.
//
// Mesa unloads its DRI driver when Qt closes the X display, and the Vulkan
// loader its driver with the last instance, both before the leak check at exit:
// the drivers' own leaks would then lose the module name the leak checker's
// suppression list gives them.
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace {

// Mesa's OpenGL (DRI) drivers and the Vulkan drivers the Vulkan loader opens.
bool isGraphicsDriver(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    return std::strstr(path, "/dri/") || std::strncmp(name, "libvulkan_", std::strlen("libvulkan_")) == 0;
}

} // namespace

extern "C" int dlclose(void *handle)
{
    link_map *module = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &module) == 0 && module && module->l_name
        && isGraphicsDriver(module->l_name))
        return 0;
    static const auto unload = reinterpret_cast<int (*)(void *)>(dlsym(RTLD_NEXT, "dlclose"));
    return unload(handle);
}

#include "common/lib_loader.h"
#include "platform/audio/bass.h"
#include "platform/audio/bind/module_resolver.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The audio libraries carried in the resources, in load order.
constexpr std::array<const char *, 6> audioLibraries = {
    ":/Bass/bass.dll",     ":/Bass/bass_fx.dll", ":/Bass/bassasio.dll",
    ":/Bass/bassenc.dll", ":/Bass/bassmix.dll", ":/Bass/basswasapi.dll",
};

using Loaders = std::array<std::unique_ptr<dj::common::LibLoader>, audioLibraries.size()>;

const char *fileName(const char *resourcePath)
{
    return std::strrchr(resourcePath, '/') + 1;
}

void bindAudioLayer(Loaders &loaders)
{
    dj::audiolayer::setModuleResolver([&loaders](const char *module, const char *symbol) -> QFunctionPointer {
        for (size_t i = 0; i < audioLibraries.size(); ++i) {
            if (std::strcmp(module, fileName(audioLibraries[i])) == 0)
                return loaders[i]->resolve(symbol);
        }
        return nullptr;
    });
}

} // namespace

int main(int argc, char *argv[])
{
    Loaders loaders;
    for (size_t i = 0; i < audioLibraries.size(); ++i)
        loaders[i] = std::make_unique<dj::common::LibLoader>(audioLibraries[i]);
    for (const auto &loader : loaders) {
        if (!loader->isLoaded()) {
            std::fputs("Some libraries could not be loaded. \nNot enough space?\n"
                       "Not enough permissions for Temp folder?\n\nExiting now\n",
                       stderr);
            std::exit(-1);
        }
    }
    bindAudioLayer(loaders);

    std::printf("QUAVEX %s\n", QUAVEX_VERSION);
    int result = 0;
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr) || !BASS_Free()) {
        std::fprintf(stderr, "The audio layer could not be started: error %d\n", BASS_ErrorGetCode());
        result = 1;
    }

    dj::audiolayer::setModuleResolver({});
    for (const auto &loader : loaders)
        loader->unload();
    // The array destroys the loaders in reverse order, deleting the copies.
    return result;
}

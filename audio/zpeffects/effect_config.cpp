#include "audio/zpeffects/effect_config.h"

#include <mutex>

namespace dj::audio {

EffectConfig::EffectConfig()
{
    registerMetaTypes();
}

EffectConfig::~EffectConfig() = default;

void EffectConfig::registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<DeckEffectConfig>("dj::DeckEffectConfig");
        qRegisterMetaType<DeckEffectConfigList>("DeckEffectConfigList");
        qRegisterMetaType<DeckEffectConfigList>("dj::DeckEffectConfigList");
    });
}

} // namespace dj::audio

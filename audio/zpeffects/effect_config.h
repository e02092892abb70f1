#pragma once

#include "audio/zpeffects/deck_effect_config.h"
#include "audio/zpeffects/iaudio_effect.h"

#include <QObject>

namespace dj::audio {

// The effect configuration every deck and the effect settings page share: the
// effects, deck effects and custom effects of fx.xml.
class EffectConfig : public QObject
{
    Q_OBJECT
public:
    EffectConfig();
    ~EffectConfig() override;

    // Registers DeckEffectConfigList under the name the signal signatures use.
    static void registerMetaTypes();

signals:
    void customEffectListElementAdded(IAudioEffect *effect);
    void customEffectListElementAboutToBeRemoved(IAudioEffect *effect);
    void customEffectEdit(IAudioEffect *effect);
};

} // namespace dj::audio

#pragma once

#include "audio/zpeffects/iaudio_effect.h"

#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QVector>

namespace dj::audio {

// One command of a deck effect: the action it drives and the action's value
// over the position of the deck effect's control (both 0..1).
struct DeckEffectCommand
{
    qint32 action = 0;        // a dj::UIActionEnum
    QVector<QPointF> curve;
    qint32 offBehaviour = 0;  // 0 "Snap to center", anything else "Do nothing"
};

using DeckEffectConfigList = QVector<DeckEffectCommand>;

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

Q_DECLARE_METATYPE(dj::audio::DeckEffectCommand)
Q_DECLARE_METATYPE(dj::audio::DeckEffectConfigList)

#pragma once

#include <QMetaType>
#include <QPointF>
#include <QVector>

namespace dj {

// One deck binding of a double effect: a deck action whose value follows the
// effect's knob through a curve (knob 0..1 to action value 0..1).
struct DeckEffectConfig
{
    qint32 action = 0; // a dj::UIActionEnum
    QVector<QPointF> curve;
    // 0: the action goes back to the curve's value at the knob centre when the
    // deck's filter-knob effect ends; anything else leaves it.
    qint32 option = 0;
};

using DeckEffectConfigList = QVector<DeckEffectConfig>;

} // namespace dj

Q_DECLARE_METATYPE(dj::DeckEffectConfig)
Q_DECLARE_METATYPE(dj::DeckEffectConfigList)

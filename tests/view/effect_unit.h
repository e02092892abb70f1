#pragma once

#include "common/engine_types.h"

#include <QStringList>
#include <QVector>

namespace dj::test {

// An effect unit's report as the engine sends it: its effects by name, each
// with its index as id, the effect in each slot and the current one.
inline AUDIOEffects effectUnit(const QStringList &names, const QVector<int> &slotEffects, int current = 0)
{
    AUDIOEffects effects;
    for (int i = 0; i < names.size(); ++i) {
        AUDIOEffectInfo info;
        info.id = i;
        info.name = names.at(i);
        effects.effects.append(info);
    }
    effects.slotEffects = slotEffects;
    effects.current = current;
    return effects;
}

} // namespace dj::test

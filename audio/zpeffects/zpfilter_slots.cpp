/*
 * Routes blocks, saved settings and numbered pane slots for filters that keep either a locked unit
 * or inline DSP. Pane slots count from 1 and parameters from 0; paramOfSlot translates, and a
 * filter may override it to rearrange its slots. Value edits and mapping edits each pass through
 * one shared function that drops slots serving no parameter.
 */
#include "audio/zpeffects/zpfilter_slots.h"

#include "audio/zpeffects/filter_pane.h"
#include "common/time_profile.h"

#include <QLabel>

namespace dj::audio {

int ZPFilterSlots::Process(float **in, float **out, int frames)
{
    if (m_processing == Processing::Unit)
        return ZPFilterBase::Process(in, out, frames);
    // Profiling slots are offset by type id; a filter whose slot lies past the last effect kind
    // runs unprofiled, and the same test guards start and stop.
    const int slot = common::ProfileFirstEffectKind + GetTypeId();
    common::ProfileSlot profile;
    if (slot <= common::ProfileLastEffectKind)
        profile.start(slot);
    // The DSP works in place on out and never reads in. With no buffer or no frames it is skipped,
    // yet the next filter is still called.
    if (out != nullptr && frames > 0)
        inlineProcess(out, frames, !inlineBypassed());
    if (slot <= common::ProfileLastEffectKind)
        profile.stop();
    if (nextFilter()) {
        const int status = nextFilter()->Process(in, out, frames);
        setLastResult(status);
    }
    return lastResult();
}

void ZPFilterSlots::SaveXml(QDomElement &element)
{
    saveEnabled(element);
    saveOwnAttributes(element);
    // Element names count from 1, so parameter 0 is stored as param1. LoadXml must build the same
    // names.
    for (int i = 0; i < paramCount(); ++i)
        saveParamElement(element, QStringLiteral("param%1").arg(i + 1), i);
    saveOwnChildren(element);
}

void ZPFilterSlots::LoadXml(QDomElement &element)
{
    loadEnabled(element);
    loadOwnAttributes(element);
    for (int i = 0; i < paramCount(); ++i)
        loadParamElement(element, QStringLiteral("param%1").arg(i + 1), i, defaultRow(i).min);
    loadOwnChildren(element);
}

int ZPFilterSlots::unitSetBypass(bool bypassed)
{
    // The flag is an atomic word, so inline processing can read it without the lock.
    setInlineBypassed(bypassed);
    return lastResult();
}

int ZPFilterSlots::paramOfSlot(int slot) const
{
    // With five parameters, slot 5 gives index 4 and slot 6 gives -1.
    return slot >= 1 && slot <= paramCount() ? slot - 1 : -1;
}

QLabel *ZPFilterSlots::reachableValueLabel(int) const
{
    return nullptr;
}

void ZPFilterSlots::paramFromSlot(int slot, float value, float min, float max, const QVector<QPointF> &points)
{
    const int index = paramOfSlot(slot);
    // The upper bound is checked again because an override of paramOfSlot may return any index.
    if (index < 0 || index >= paramCount())
        return;
    changeParamFromPane(index, value, min, max, points, storesPaneValue());
    // The label shows the value read back after the change, not the one the slider sent.
    if (QLabel *label = reachableValueLabel(index))
        label->setText(paneValueText(GetParam(index)));
}

void ZPFilterSlots::mappingFromSlot(int slot, int effectParam)
{
    const int index = paramOfSlot(slot);
    // setParamMapping counts parameters from 1, hence the 1 added back to the index.
    if (index >= 0 && index < paramCount())
        setParamMapping(effectParam, index + 1);
}

void ZPFilterSlots::receiveEnableFilter(bool enabled)
{
    enableFromPane(enabled);
}

void ZPFilterSlots::receiveResetFilter(bool)
{
    ResetUnit();
}

// One forwarding body per numbered slot pair: string connections need a slot of each name.
#define QUAVEX_SLOT_PAIR(n)                                                                                  \
    void ZPFilterSlots::receiveParam##n##Changed(float newValue, float newMin, float newMax, int,          \
                                                 QVector<QPointF> intermediatePoints)                      \
    {                                                                                                      \
        paramFromSlot(n, newValue, newMin, newMax, intermediatePoints);                                    \
    }                                                                                                      \
    void ZPFilterSlots::receiveParam##n##MappingChanged(int newValue)                                      \
    {                                                                                                      \
        mappingFromSlot(n, newValue);                                                                      \
    }

// The pairs must cover 1 to kMaxSlotParams, matching the slots declared in the class.
QUAVEX_SLOT_PAIR(1)
QUAVEX_SLOT_PAIR(2)
QUAVEX_SLOT_PAIR(3)
QUAVEX_SLOT_PAIR(4)
QUAVEX_SLOT_PAIR(5)
QUAVEX_SLOT_PAIR(6)
QUAVEX_SLOT_PAIR(7)
QUAVEX_SLOT_PAIR(8)
QUAVEX_SLOT_PAIR(9)
QUAVEX_SLOT_PAIR(10)
QUAVEX_SLOT_PAIR(11)
QUAVEX_SLOT_PAIR(12)

#undef QUAVEX_SLOT_PAIR

} // namespace dj::audio

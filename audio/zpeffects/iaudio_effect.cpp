/*
 * Keeps the state effects have in common: a parameter table of targets and ranges, an id, a name
 * with its profile slot, two priorities and the deck configurations. Numbers are relaxed atomics,
 * so each is read whole but several read together may come from different updates. The
 * configuration list is guarded by a mutex instead.
 */
#include "audio/zpeffects/iaudio_effect.h"

#include "common/time_profile.h"

#include <QPointer>
#include <QWidget>

namespace dj::audio {

namespace {

// Every constructed effect takes the next id; a copy then takes its template's.
std::atomic<int> nextUniqueId{0};

} // namespace

// The three values are kept as the reset state for the whole table; targets are not touched here.
EffectParams::EffectParams(double min, double max, double defaultValue)
    : m_resetMin(min), m_resetMax(max), m_resetDefault(defaultValue)
{
    resetRanges();
}

double EffectParams::target(int index) const
{
    return isIndex(index) ? m_params[index].target.load(std::memory_order_relaxed) : 0.0;
}

void EffectParams::setTarget(int index, double value)
{
    if (isIndex(index))
        m_params[index].target.store(value, std::memory_order_relaxed);
}

// Stored as double and narrowed to float on reading; a bad index gives kOutsideRange, whereas
// target and defaultValue give 0.
float EffectParams::min(int index) const
{
    return isIndex(index) ? float(m_params[index].min.load(std::memory_order_relaxed)) : kOutsideRange;
}

float EffectParams::max(int index) const
{
    return isIndex(index) ? float(m_params[index].max.load(std::memory_order_relaxed)) : kOutsideRange;
}

float EffectParams::defaultValue(int index) const
{
    return isIndex(index) ? float(m_params[index].defaultValue.load(std::memory_order_relaxed)) : 0.0f;
}

// Row 0 is the minimum, 1 the maximum and 2 the default; another row or a bad index changes
// nothing. The order of min and max is not checked, nor is the target clamped to them.
void EffectParams::setRange(int row, int index, double value)
{
    if (!isIndex(index))
        return;
    Param &param = m_params[index];
    switch (row) {
    case 0:
        param.min.store(value, std::memory_order_relaxed);
        break;
    case 1:
        param.max.store(value, std::memory_order_relaxed);
        break;
    case 2:
        param.defaultValue.store(value, std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

// Targets keep their values, even where they fall outside the restored range.
void EffectParams::resetRanges()
{
    for (Param &param : m_params) {
        param.min.store(m_resetMin, std::memory_order_relaxed);
        param.max.store(m_resetMax, std::memory_order_relaxed);
        param.defaultValue.store(m_resetDefault, std::memory_order_relaxed);
    }
}

// The reset values are not copied, so a later resetRanges returns to this object's own constructor
// arguments, not to those of `other`.
void EffectParams::copyFrom(const EffectParams &other)
{
    for (int i = 0; i < kCount; ++i) {
        const Param &from = other.m_params[i];
        Param &to = m_params[i];
        to.target.store(from.target.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.min.store(from.min.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.max.store(from.max.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.defaultValue.store(from.defaultValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
}

IAudioEffect::IAudioEffect(int priorityValue0, int priorityValue1)
    : m_uniqueId(nextUniqueId.fetch_add(1, std::memory_order_relaxed))
{
    registerMetaTypes();
    m_priorityValues[0].store(priorityValue0, std::memory_order_relaxed);
    m_priorityValues[1].store(priorityValue1, std::memory_order_relaxed);
}

IAudioEffect::~IAudioEffect() = default;

// Lets queued connections carry these types by name. It runs for each constructed effect;
// registering the same type again is harmless.
void IAudioEffect::registerMetaTypes()
{
    qRegisterMetaType<EffectText>("EffectText");
    qRegisterMetaType<QPointer<QWidget>>("QPointer<QWidget>");
}

QString IAudioEffect::getName() const
{
    return m_name;
}

void IAudioEffect::setName(const QString &name)
{
    m_name = name;
    // -1 marks an effect without a profile name.
    m_profileSlot.store(name.isEmpty() ? -1 : common::registerProfileName(name), std::memory_order_relaxed);
}

void IAudioEffect::setPriorityValue(int level, int value)
{
    if (level == 0 || level == 1)
        m_priorityValues[level].store(value, std::memory_order_relaxed);
}

int IAudioEffect::priorityValue(int level) const
{
    // Any level but 0 reads the second priority, while the setter ignores levels outside 0 and 1:
    // setting level 2 changes nothing, yet reading it gives level 1's value.
    return m_priorityValues[level == 0 ? 0 : 1].load(std::memory_order_relaxed);
}

DeckEffectConfigList IAudioEffect::getDeckEffectConfigs() const
{
    // Held until the returned list has been constructed, so a concurrent setter cannot change it
    // midway.
    QMutexLocker locker(&m_configLock);
    return m_deckEffectConfigs;
}

void IAudioEffect::setDeckEffectConfigs(const DeckEffectConfigList &configs)
{
    QMutexLocker locker(&m_configLock);
    m_deckEffectConfigs = configs;
}

QString IAudioEffect::paramName(int index)
{
    // Indexes start at 0 and labels at 1: index 0 gives "Param 1".
    return QStringLiteral("Param %1").arg(index + 1);
}

} // namespace dj::audio

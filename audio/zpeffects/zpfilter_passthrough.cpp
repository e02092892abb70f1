/*
 * Passes audio through unchanged while keeping parameter values, integer attributes and a hold
 * value that survive a save and load. A static kind descriptor supplies the rows, attribute names
 * and flags; the shared filter body works from it, and the concrete classes at the end pick a kind
 * and a type id. Blocks run from unitProcess into the unit, which copies input to output. The unit
 * pointer, the attributes and the hold value are shared state under m_lock, and a sample rate
 * change swaps in a new unit under that lock.
 */
#include "audio/zpeffects/zpfilter_passthrough.h"

#include "platform/fxpack/fx_status.h"
#include "platform/runtime_assert.h"

#include <QDomDocument>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace dj::audio {

namespace {

// The filters whose ranges come with their signal work: every row 0..1 until then.
constexpr FilterParamRow kPlainRows[PassThroughUnit::kMaxParams] = {
    {0, 0, 0, 1, false, false}, {1, 0, 0, 1, false, false},  {2, 0, 0, 1, false, false},
    {3, 0, 0, 1, false, false}, {4, 0, 0, 1, false, false},  {5, 0, 0, 1, false, false},
    {6, 0, 0, 1, false, false}, {7, 0, 0, 1, false, false},  {8, 0, 0, 1, false, false},
    {9, 0, 0, 1, false, false}, {10, 0, 0, 1, false, false}, {11, 0, 0, 1, false, false},
};
// Runs parallel to kPlainRows, entry for entry. A kind with fewer than twelve parameters uses the
// first paramCount entries of both tables.
constexpr FilterParamInfo kPlainInfo[PassThroughUnit::kMaxParams] = {
    {0, UnitNumber, "", ""}, {1, UnitNumber, "", ""}, {2, UnitNumber, "", ""},  {3, UnitNumber, "", ""},
    {4, UnitNumber, "", ""}, {5, UnitNumber, "", ""}, {6, UnitNumber, "", ""},  {7, UnitNumber, "", ""},
    {8, UnitNumber, "", ""}, {9, UnitNumber, "", ""}, {10, UnitNumber, "", ""}, {11, UnitNumber, "", ""},
};


constexpr PassThroughAttribute kLoopRollAttributes[] = {{"crossfader-type", 0}};

// The descriptor is a function-local static because filters keep a reference to it, so it has to
// outlive them.
const PassThroughKind &reverbKind()
{
    static const PassThroughKind k{kPlainRows, kPlainInfo, 12, nullptr, 0, true, true};
    return k;
}

const PassThroughKind &loopRollKind()
{
    // Three rows, one own attribute, no hold element, and a unit reset along with the chain.
    static const PassThroughKind k{kPlainRows, kPlainInfo, 3, kLoopRollAttributes, 1, false, true};
    return k;
}

const PassThroughKind &threeParamKind()
{
    // The two flags left out default to false: no hold element is written and a chain reset leaves
    // the unit alone.
    static const PassThroughKind k{kPlainRows, kPlainInfo, 3, nullptr, 0};
    return k;
}

const QString kHold = QStringLiteral("hold");
const QString kValue = QStringLiteral("value");

} // namespace

PassThroughUnit::PassThroughUnit(int channels, const float *initial, int count)
    : m_channels(channels)
    , m_count(std::min(count, kMaxParams))
{
    // Copies m_count values, not count, so a count above kMaxParams cannot run past the array.
    // Slots beyond m_count stay 0.
    std::copy(initial, initial + m_count, m_values.begin());
}

int PassThroughUnit::process(float **in, float **out, int frames) const
{
    if (in == nullptr || out == nullptr || frames <= 0)
        return kFxInvalidArgument;
    for (int channel = 0; channel < m_channels; ++channel) {
        // Equal pointers mean in-place processing: the block is already where it belongs, and
        // memcpy must not be given overlapping buffers.
        if (in[channel] != out[channel])
            std::memcpy(out[channel], in[channel], sizeof(float) * size_t(frames));
    }
    return kFxNoError;
}

// The row's minimum and maximum are not applied here: 5.0 on a 0..1 row is stored as 5.0.
int PassThroughUnit::setParam(int index, float value)
{
    if (index < 0 || index >= m_count || !std::isfinite(value))
        return kFxInvalidArgument;
    m_values[size_t(index)] = value;
    return kFxNoError;
}

float PassThroughUnit::getParam(int index) const
{
    // An unknown index reads as 0, which a caller cannot tell from a stored 0.
    return index >= 0 && index < m_count ? m_values[size_t(index)] : 0.0f;
}

int PassThroughUnit::setBypass(bool bypassed)
{
    m_bypassed = bypassed;
    return kFxNoError;
}

ZPFilterPassThrough::ZPFilterPassThrough(const PassThroughKind &kind, float rate, int channels)
    : m_kind(kind)
{
    QUAVEX_ASSERT(kind.attributeCount <= int(m_attributes.size()));
    // The format comes before createUnit, which checks sampleRate() and yields no unit without a
    // positive rate.
    setFormat(rate, channels);
    initParams(kind.rows, kind.info, kind.paramCount);
    for (int i = 0; i < kind.attributeCount; ++i)
        m_attributes[size_t(i)] = kind.attributes[i].initial;
    // The filter owns the raw pointer from here on; SampleRateChanged and the destructor delete
    // it.
    m_unit = createUnit(channels).release();
    setLastResult(m_unit ? kFxNoError : kFxInvalidArgument);
}

// Delegating first gives the copy a unit of its own, into which the source's settings are then
// loaded.
ZPFilterPassThrough::ZPFilterPassThrough(const PassThroughKind &kind, ZPFilterPassThrough &source)
    : ZPFilterPassThrough(kind, source.sampleRate(), source.channels())
{
    copyFrom(source);
    loadSettingsOf(source);
}

ZPFilterPassThrough::~ZPFilterPassThrough()
{
    // Waits for a call that still holds the lock before the unit is deleted.
    const std::lock_guard<std::mutex> locker(m_lock);
    delete m_unit;
}

std::unique_ptr<PassThroughUnit> ZPFilterPassThrough::createUnit(int channels) const
{
    // Written as a negated comparison so that a NaN rate is refused too: NaN > 0 is false, hence
    // the result is null.
    if (channels <= 0 || !(sampleRate() > 0.0f))
        return nullptr;
    float initial[PassThroughUnit::kMaxParams] = {};
    for (int i = 0; i < m_kind.paramCount; ++i)
        initial[i] = m_kind.rows[i].value;
    return std::make_unique<PassThroughUnit>(channels, initial, m_kind.paramCount);
}

QString ZPFilterPassThrough::GetName() const
{
    return filterNames().value(GetTypeId());
}

int ZPFilterPassThrough::attributeIndex(const QString &name) const
{
    for (int i = 0; i < m_kind.attributeCount; ++i) {
        if (name == QLatin1String(m_kind.attributes[i].name))
            return i;
    }
    return -1;
}

int ZPFilterPassThrough::attribute(const QString &name) const
{
    // The name lookup reads constant descriptor data, so the lock is needed just for the value.
    const int at = attributeIndex(name);
    const std::lock_guard<std::mutex> locker(m_lock);
    return at < 0 ? 0 : m_attributes[size_t(at)];
}

void ZPFilterPassThrough::setAttribute(const QString &name, int value)
{
    const int at = attributeIndex(name);
    const std::lock_guard<std::mutex> locker(m_lock);
    if (at >= 0)
        m_attributes[size_t(at)] = value;
}

float ZPFilterPassThrough::holdValue() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_hold;
}

// Must run without m_lock held: attribute() and holdValue() each take it, and a std::mutex cannot
// be locked twice by one thread.
void ZPFilterPassThrough::SaveXml(QDomElement &element)
{
    saveEnabled(element);
    for (int i = 0; i < m_kind.attributeCount; ++i)
        element.setAttribute(QLatin1String(m_kind.attributes[i].name), attribute(QLatin1String(m_kind.attributes[i].name)));
    // Element names count from 1: row 0 is saved as "param1", row 11 as "param12".
    for (int i = 0; i < paramCount(); ++i)
        saveParamElement(element, QStringLiteral("param%1").arg(i + 1), i);
    if (m_kind.hasHold) {
        QDomElement hold = element.ownerDocument().createElement(kHold);
        hold.setAttribute(kValue, QString::number(double(holdValue()), 'g', 6));
        element.appendChild(hold);
    }
}

void ZPFilterPassThrough::LoadXml(QDomElement &element)
{
    loadEnabled(element);
    for (int i = 0; i < m_kind.attributeCount; ++i) {
        int value = 0;
        // When the attribute cannot be read, the filter keeps its current value instead of falling
        // back to 0.
        if (readIntAttribute(element, QLatin1String(m_kind.attributes[i].name), &value)) {
            const std::lock_guard<std::mutex> locker(m_lock);
            m_attributes[size_t(i)] = value;
        }
    }
    for (int i = 0; i < paramCount(); ++i)
        loadParamElement(element, QStringLiteral("param%1").arg(i + 1), i, m_kind.rows[i].min);
    float hold = 0.0f;
    if (m_kind.hasHold && readFloatAttribute(element.firstChildElement(kHold), kValue, &hold)) {
        const std::lock_guard<std::mutex> locker(m_lock);
        m_hold = hold;
    }
}

bool ZPFilterPassThrough::SampleRateChanged(int rate)
{
    if (float(rate) == sampleRate())
        return true;
    // Format and unit change under one lock, so a block being processed does not meet a
    // half-finished swap.
    const std::lock_guard<std::mutex> locker(m_lock);
    setFormat(float(rate), channels());
    std::unique_ptr<PassThroughUnit> unit = createUnit(channels());
    if (unit && m_unit) {
        // A new unit starts at the rows' initial values, so the current ones are carried over
        // before the old unit is deleted.
        for (int i = 0; i < m_kind.paramCount; ++i)
            unit->setParam(i, m_unit->getParam(i));
    }
    delete m_unit;
    m_unit = unit.release();
    setLastResult(m_unit ? kFxNoError : kFxInvalidArgument);
    // If no unit can be made, for example at rate 0, the old one is still gone and the filter
    // reports failure.
    return m_unit != nullptr;
}

void ZPFilterPassThrough::receiveEnableFilter(bool enabled)
{
    enableFromPane(enabled);
}

void ZPFilterPassThrough::receiveResetFilter(bool)
{
    ResetUnit();
}

int ZPFilterPassThrough::unitProcess(float **in, float **out, int frames)
{
    // Takes no lock itself and needs m_unit to be set; the caller provides both.
    return m_unit->process(in, out, frames);
}

void ZPFilterPassThrough::clearChainState()
{
    if (m_kind.resetsOnChain && m_unit)
        setLastResult(m_unit->reset());
}

ZPFilterReverb::ZPFilterReverb(float rate, int channels, int reverbType)
    : ZPFilterPassThrough(reverbKind(), rate, channels)
    , m_reverbType(std::clamp(reverbType, 0, 3))
{
}
ZPFilterReverb::ZPFilterReverb(ZPFilterReverb &source)
    : ZPFilterPassThrough(reverbKind(), source)
    , m_reverbType(source.m_reverbType)
{
}

ZPFilterLoopRoll::ZPFilterLoopRoll(float rate, int channels) : ZPFilterPassThrough(loopRollKind(), rate, channels)
{
}
ZPFilterLoopRoll::ZPFilterLoopRoll(ZPFilterLoopRoll &source) : ZPFilterPassThrough(loopRollKind(), source) {}

MFilterNoise::MFilterNoise(float rate, int channels) : ZPFilterPassThrough(threeParamKind(), rate, channels) {}
MFilterNoise::MFilterNoise(MFilterNoise &source) : ZPFilterPassThrough(threeParamKind(), source) {}

} // namespace dj::audio

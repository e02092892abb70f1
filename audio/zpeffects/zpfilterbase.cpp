/*
 * Runs a linked chain of audio effects and keeps each one's parameter ranges, curves, mappings and
 * saved settings. Process, applyEffectParamToChain and ResetChain work on one filter and then hand
 * on to m_next. m_lock guards the unit, the working rows and the mappings; publishRows copies rows
 * and curves into a second set under m_publishedLock, so readers such as paramRow and GetParamText
 * need not wait for the unit. Where both locks are held, m_lock is taken first. Neither may be
 * taken twice by one thread, which is why loadParamElement releases m_lock before it calls
 * SetParam.
 */
#include "audio/zpeffects/zpfilterbase.h"

#include "audio/zpeffects/beat_progress_source.h"
#include "common/time_profile.h"
#include "common/utilities.h"
#include "platform/runtime_assert.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDomDocument>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dj::audio {

namespace {

// The audio thread's tries of a unit lock: control threads hold it for a few
// stores, so a short spin nearly always gets it; a unit swap does not.
constexpr int kAudioLockTries = 256;

QString numberText(double value)
{
    return QString::number(value, 'g', 6);
}

// The tempo-synchronised LFO rows' divisions, in bars of four beats.
constexpr const char *kBeatDivisionLabels[] = {"16 bars", "8 bars", "4 bars", "2 bars", "4/4", "2/4",
                                               "3/8",     "1/4",    "3/16",   "1/8",    "1/16"};
// Matches the labels index for index: entry 6 is "3/8", 0.375 of a bar or one and a half beats.
constexpr float kBeatDivisionBars[] = {16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.375f, 0.25f, 0.1875f, 0.125f, 0.0625f};
static_assert(std::size(kBeatDivisionBars) == std::size(kBeatDivisionLabels));
// The tempo of a synced row without a beat source.
constexpr float kDefaultBpm = 90.0f;

// The innermost settings reuse open on this thread, if any.
thread_local ZPFilterBase::SettingsReuse *t_settingsReuse = nullptr;

// Truncates, so callers wanting the nearest division add 0.5 first: 2.6 becomes 3.1 and then 3.
// The negated test also sends NaN to 0 instead of letting it reach the cast. With 11 divisions,
// 12.0 gives 10.
int clampDivision(float division, int count)
{
    if (!(division > 0.0f))
        return 0;
    return std::min(int(division), count - 1);
}

} // namespace

ZPFilterBase::ZPFilterBase()
{
    // Lets Qt carry point vectors as arguments of queued signals, which look the type up by this
    // name.
    qRegisterMetaType<QVector<QPointF>>("QVector<QPointF>");
}

ZPFilterBase::~ZPFilterBase() = default;

// The two tables are kept by pointer, not copied, and are read later for factory bounds and texts,
// so they must outlive the filter and hold at least count entries.
void ZPFilterBase::initParams(const FilterParamRow *defaults, const FilterParamInfo *info, int count)
{
    m_defaults = defaults;
    m_info = info;
    m_rows = QVector<FilterParamRow>(defaults, defaults + count);
    m_curves = QVector<QVector<QPointF>>(count);
    publishRows();
}

// Reads the source's published rows and curves, so the source's m_lock is not needed. Mappings,
// bypass and the unit's own values are not copied here; loadSettingsOf brings them over.
void ZPFilterBase::copyFrom(const ZPFilterBase &source)
{
    m_isCopy = true;
    m_sampleRate = source.m_sampleRate;
    m_channels = source.m_channels;
    m_rows = source.paramRows();
    m_curves = source.curves();
    publishRows();
}

void ZPFilterBase::publishRows()
{
    // Copies of their own: the audio thread's reads of m_rows never share
    // (and so never detach) a vector with the published ones.
    QVector<FilterParamRow> rows(m_rows.cbegin(), m_rows.cend());
    QVector<QVector<QPointF>> curves;
    curves.reserve(m_curves.size());
    for (const QVector<QPointF> &points : qAsConst(m_curves))
        curves.append(QVector<QPointF>(points.cbegin(), points.cend()));
    // Declared after the two vectors, so it is released before they are destroyed: the old
    // contents are freed outside the lock, and readers wait just for two swaps.
    const std::lock_guard<std::mutex> locker(m_publishedLock);
    m_publishedRows.swap(rows);
    m_publishedCurves.swap(curves);
}

QVector<FilterParamRow> ZPFilterBase::paramRows() const
{
    const std::lock_guard<std::mutex> locker(m_publishedLock);
    // The returned copy is made before the guard lets go; a later publishRows swaps the member and
    // leaves that copy as it was.
    return m_publishedRows;
}

QVector<QVector<QPointF>> ZPFilterBase::curves() const
{
    const std::lock_guard<std::mutex> locker(m_publishedLock);
    return m_publishedCurves;
}

void ZPFilterBase::setFormat(float rate, int channels)
{
    m_sampleRate = rate;
    m_channels = channels;
}

bool ZPFilterBase::tryLockForAudio()
{
    for (int attempt = 0; attempt < kAudioLockTries; ++attempt) {
        // A plain lock could put the audio thread to sleep. try_lock may also fail now and then on
        // a free mutex, which the repeated tries absorb.
        if (m_lock.try_lock())
            return true;
    }
    return false;
}

int ZPFilterBase::Process(float **in, float **out, int frames)
{
    // The chain goes on by this block's own status, not by a control thread's
    // refused setting stored meanwhile. A unit swap holding the lock lets the
    // block pass on unprocessed.
    int status = 0;
    if (tryLockForAudio()) {
        // Without a unit the block ends here with the stored result, and the filters after this
        // one do not run for it.
        if (!hasUnit()) {
            m_lock.unlock();
            return lastResult();
        }
        // Kinds past the profiling table's effect range (the unnamed dynamics) are not timed.
        const int slot = common::ProfileFirstEffectKind + GetTypeId();
        common::ProfileSlot profile;
        if (slot <= common::ProfileLastEffectKind)
            profile.start(slot);
        status = unitProcess(in, out, frames);
        if (slot <= common::ProfileLastEffectKind)
            profile.stop();
        setLastResult(status);
        m_lock.unlock();
    }
    // A non-zero status stops the chain. Otherwise the status of the rest of the chain replaces
    // this filter's own, so a failure further down shows in the first filter's result too.
    if (m_next && status == 0) {
        status = m_next->Process(in, out, frames);
        setLastResult(status);
    }
    return status;
}

float ZPFilterBase::GetParam(int index)
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return unitGetParam(index);
}

int ZPFilterBase::SetParam(int index, float value)
{
    {
        const std::lock_guard<std::mutex> locker(m_lock);
        setLastResult(unitSetParam(index, value));
    }
    // Called with m_lock released, so the hook may itself use methods that take the lock.
    paramChanged(index);
    return lastResult();
}

FilterParamText ZPFilterBase::GetParamText(int index, int position)
{
    FilterParamText text;
    FilterParamRow row;
    QVector<QPointF> points;
    {
        const std::lock_guard<std::mutex> locker(m_publishedLock);
        // Rows and curves are published together with equal sizes, so one bounds check covers
        // both. A bad index gets the default-constructed text.
        if (index < 0 || index >= m_publishedRows.size())
            return text;
        row = m_publishedRows.at(index);
        points = m_publishedCurves.at(index);
    }
    const FilterParamInfo &info = m_info[index];
    // Passes false for rounding and rounds below instead, so the text and the number returned come
    // from the same value.
    float value = mapPosition(position, row.min, row.max, false, points);
    if (row.integer)
        value = float(int(value + 0.5f));
    text.valueUnit = info.unit;
    // Adding 0.5 picks the nearest division: 2.6 becomes index 3, "2 bars".
    text.valueText = row.beatDivision ? beatDivisionLabel(clampDivision(value + 0.5f, beatDivisionCount()))
                                      : formatValue(info.unit, value);
    text.identifier = QString::fromLatin1(info.identifier);
    text.description = QCoreApplication::translate("EffectsString", info.description);
    const FilterParamRow &factory = m_defaults[index];
    // Measured against the factory range, not the row's current one: with a row narrowed to 5...15
    // and factory bounds 0...20, the top position gives 15 and so 75 percent. An empty factory
    // range gives 0 instead of a division by zero.
    text.percent = factory.max == factory.min ? 0.0f : (value - factory.min) / (factory.max - factory.min) * 100.0f;
    text.value = value;
    return text;
}

void ZPFilterBase::SaveXml(QDomElement &element)
{
    saveEnabled(element);
    // Element names count from 1 while indices count from 0: index 0 is "param1".
    for (int i = 0; i < m_rows.size(); ++i)
        saveParamElement(element, QStringLiteral("param%1").arg(i + 1), i);
}

void ZPFilterBase::LoadXml(QDomElement &element)
{
    loadEnabled(element);
    for (int i = 0; i < m_rows.size(); ++i)
        loadParamElement(element, QStringLiteral("param%1").arg(i + 1), i, m_defaults[i].min);
}

void ZPFilterBase::saveEnabled(QDomElement &filter)
{
    // QueryUnit reports bypass, the opposite of the attribute: a bypassed unit is saved as 0.
    filter.setAttribute(QStringLiteral("enabled"), QueryUnit() ? 0 : 1);
}

void ZPFilterBase::loadEnabled(const QDomElement &filter)
{
    int enabled = 0;
    // The argument means bypassed, so "enabled" 0 passes true. A missing or unreadable attribute
    // leaves the bypass state alone.
    if (readIntAttribute(filter, QStringLiteral("enabled"), &enabled))
        SetUnitEnabled(enabled == 0);
}

// On failure the target is left untouched, so a caller's preset value survives a missing
// attribute.
bool ZPFilterBase::readIntAttribute(const QDomElement &element, const QString &name, int *value)
{
    bool ok = false;
    const int number = element.attribute(name).toInt(&ok, 10);
    if (ok)
        *value = number;
    return ok;
}

bool ZPFilterBase::readFloatAttribute(const QDomElement &element, const QString &name, float *value)
{
    bool ok = false;
    const float number = element.attribute(name).toFloat(&ok);
    // The text "nan" or "inf" converts successfully, so it has to be refused separately before it
    // can reach a range or the unit.
    if (!ok || !std::isfinite(number))
        return false;
    *value = number;
    return true;
}

// Reuses nest like a stack: each remembers the one open before it and puts it back when it ends,
// so they must end in reverse order on the thread that opened them.
ZPFilterBase::SettingsReuse::SettingsReuse() : m_outer(t_settingsReuse)
{
    t_settingsReuse = this;
}

ZPFilterBase::SettingsReuse::~SettingsReuse()
{
    t_settingsReuse = m_outer;
}

QDomDocument ZPFilterBase::settingsDocument(ZPFilterBase &source)
{
    QDomDocument document;
    QDomElement filter = document.createElement(QStringLiteral("filter"));
    document.appendChild(filter);
    source.SaveXml(filter);
    return document;
}

void ZPFilterBase::loadSettingsOf(ZPFilterBase &source)
{
    QDomDocument document;
    if (SettingsReuse *reuse = t_settingsReuse) {
        // While a reuse is open, a source is written once and later copies load the same document.
        // Changes made to the source in between are not seen, and since QDomDocument copies share
        // one tree, a load must not alter the element.
        auto written = reuse->m_settings.find(&source);
        if (written == reuse->m_settings.end())
            written = reuse->m_settings.insert(&source, settingsDocument(source));
        document = written.value();
    } else {
        document = settingsDocument(source);
    }
    QDomElement filter = document.documentElement();
    LoadXml(filter);
}

void ZPFilterBase::enableFromPane(bool enabled)
{
    // Equal flags mean disagreement, since QueryUnit reports bypass: enabled true with bypass true
    // calls SetUnitEnabled(false), which lifts the bypass. Otherwise the unit is already in the
    // wanted state and is not touched.
    if (enabled == QueryUnit())
        SetUnitEnabled(!enabled);
}

void ZPFilterBase::changeParamFromPane(int index, float value, float min, float max, const QVector<QPointF> &points,
                                       bool storeValue)
{
    if (!QUAVEX_ASSERT(index >= 0 && index < m_rows.size()))
        return;
    // Comes before the guard because SetParam takes m_lock itself.
    SetParam(index, value);
    const std::lock_guard<std::mutex> locker(m_lock);
    FilterParamRow &row = m_rows[index];
    // The unit has the new value either way; this decides whether the row remembers it as well.
    if (storeValue)
        row.value = value;
    row.min = min;
    row.max = max;
    m_curves[index] = points;
    publishRows();
}

void ZPFilterBase::setBeatDivisionMode(int index, bool on)
{
    if (!QUAVEX_ASSERT(index >= 0 && index < m_rows.size()))
        return;
    const std::lock_guard<std::mutex> locker(m_lock);
    m_rows[index].beatDivision = on;
    // Runs while m_lock is held, so two writers cannot publish their rows in the wrong order.
    publishRows();
}

int ZPFilterBase::beatDivisionCount() const
{
    return int(std::size(kBeatDivisionLabels));
}

QString ZPFilterBase::beatDivisionLabel(int division) const
{
    // Out-of-range divisions get the nearest end of the list, here and in beatDivisionBars.
    return QString::fromLatin1(kBeatDivisionLabels[std::clamp(division, 0, beatDivisionCount() - 1)]);
}

float ZPFilterBase::beatDivisionBars(int division) const
{
    return kBeatDivisionBars[std::clamp(division, 0, int(std::size(kBeatDivisionBars)) - 1)];
}

float ZPFilterBase::currentBpm() const
{
    IBeatProgressSource *source = beatSource();
    return source ? float(source->currentBPM()) : kDefaultBpm;
}

float ZPFilterBase::syncedPeriod(float bpm, float bars)
{
    // Seconds per beat, times four beats per bar, times bars: at 120 BPM a quarter bar lasts 0.5 *
    // 4 * 0.25 = 0.5 seconds. The tempo must be above zero.
    return 60.0f / bpm * 4.0f * bars;
}

void ZPFilterBase::saveUseBpm(QDomElement &filter, int index)
{
    // Written just for an unsynced row. A missing attribute leaves the row's mode as it was when
    // loading.
    if (!paramRow(index).beatDivision)
        filter.setAttribute(QStringLiteral("use-bpm"), 0);
}

void ZPFilterBase::loadUseBpm(const QDomElement &filter, int index)
{
    int useBpm = 1;
    // Has to run before the row's loadParamElement, which reads the mode to tell a division index
    // from a unit value.
    if (readIntAttribute(filter, QStringLiteral("use-bpm"), &useBpm))
        setBeatDivisionMode(index, useBpm != 0);
}

void ZPFilterBase::saveParamElement(QDomElement &filter, const QString &tag, int index)
{
    QDomElement param = filter.ownerDocument().createElement(tag);
    const FilterParamRow row = paramRow(index);
    // A synced row saves its division index; another saves what the unit holds now, which may
    // differ from row.value. GetParam takes m_lock, so it must not be held here.
    const float value = row.beatDivision ? float(beatDivisionIndex()) : GetParam(index);
    param.setAttribute(QStringLiteral("value"), numberText(value));
    param.setAttribute(QStringLiteral("min"), numberText(row.min));
    param.setAttribute(QStringLiteral("max"), numberText(row.max));
    const QVector<QPointF> points = curve(index);
    // Shorter curves are left out, and loading then stores an empty curve.
    if (points.size() > 2)
        param.setAttribute(QStringLiteral("intermediate-points"), pointsToString(points));
    const QVector<int> mappings = getEffectParamsOf(index);
    if (!mappings.isEmpty())
        param.setAttribute(QStringLiteral("mappings"), mappingsToString(mappings));
    filter.appendChild(param);
}

void ZPFilterBase::loadParamElement(const QDomElement &filter, const QString &tag, int index, float missingValue)
{
    // A missing element comes back null and its attributes read as empty, so every field below
    // falls back as if it had been left out on its own.
    const QDomElement param = filter.firstChildElement(tag);
    float min = 0.0f;
    float max = 0.0f;
    float value = 0.0f;
    const bool minOk = readFloatAttribute(param, QStringLiteral("min"), &min);
    const bool maxOk = readFloatAttribute(param, QStringLiteral("max"), &max);
    const bool valueOk = readFloatAttribute(param, QStringLiteral("value"), &value);
    const QVector<QPointF> points = pointsFromString(param.attribute(QStringLiteral("intermediate-points")));
    const QVector<int> mappings = parseMappings(param.attribute(QStringLiteral("mappings")));
    bool beatDivision = false;
    {
        const std::lock_guard<std::mutex> locker(m_lock);
        FilterParamRow &row = m_rows[index];
        // Each bound falls back on its own to the factory table, not to the row's present range.
        row.min = minOk ? min : m_defaults[index].min;
        row.max = maxOk ? max : m_defaults[index].max;
        if (valueOk)
            row.value = value;
        m_curves[index] = points;
        // The attribute lists effect parameters, while m_mapping is indexed by them and holds
        // filter parameters counted from 1: "2,5" on index 0 puts 1 into slots 2 and 5. Numbers
        // outside 1...kMaxEffectParam are ignored.
        for (int effectParam : mappings) {
            if (effectParam >= 1 && effectParam <= kMaxEffectParam)
                m_mapping[effectParam].append(index + 1);
        }
        beatDivision = row.beatDivision;
        // No rounding is needed, as saveParamElement writes whole indices. A missing value selects
        // division 0.
        if (beatDivision)
            m_beatDivisionIndex.store(valueOk ? clampDivision(value, beatDivisionCount()) : 0,
                                      std::memory_order_relaxed);
        publishRows();
    }
    // Done after the lock is released, because SetParam takes it. A synced row is skipped, since
    // its value is a division and not a unit parameter.
    if (!beatDivision)
        SetParam(index, valueOk ? value : missingValue);
}

int ZPFilterBase::SetUnitEnabled(bool bypassed)
{
    const std::lock_guard<std::mutex> locker(m_lock);
    setLastResult(unitSetBypass(bypassed));
    return lastResult();
}

bool ZPFilterBase::QueryUnit()
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return unitGetBypass();
}

int ZPFilterBase::ResetUnit()
{
    const std::lock_guard<std::mutex> locker(m_lock);
    setLastResult(unitReset());
    return lastResult();
}

QWidget *ZPFilterBase::CreateSettingsPane(QWidget *)
{
    return nullptr;
}

// Expects m_lock to be held, as applyEffectParamToChain does; locking again here would hang the
// thread.
int ZPFilterBase::ApplyEffectParam(int index, int position)
{
    if (!QUAVEX_ASSERT(index >= 0 && index < m_rows.size()))
        return 0;
    const FilterParamRow &row = lockedRow(index);
    int result = 0;
    if (row.beatDivision) {
        // Ignores the curve and picks the nearest division: position 420 on a 0...10 row gives
        // 4.2, then 4.7, then index 4, "4/4".
        m_beatDivisionIndex.store(
            clampDivision(mapPositionLinear(position, row.min, row.max, row.integer) + 0.5f, beatDivisionCount()),
            std::memory_order_relaxed);
    } else {
        result = applyPosition(index, position, row.integer);
    }
    return result;
}

int ZPFilterBase::applyPosition(int index, int position, bool integer)
{
    const FilterParamRow &row = lockedRow(index);
    const float value = mapPosition(position, row.min, row.max, integer, lockedCurve(index));
    // An unchanged value is not sent to the unit again, and the result is then 0.
    if (value == unitGetParam(index))
        return 0;
    setLastResult(unitSetParam(index, value));
    // Reads the value back, so the result reflects what the unit took, in thousandths of the row's
    // range: 10 on a 0...20 row gives 500. Equal bounds give 0 to avoid dividing by zero.
    return row.max == row.min ? 0 : int((unitGetParam(index) - row.min) / (row.max - row.min) * 1000.0f);
}

void ZPFilterBase::TempoChanged() {}

void ZPFilterBase::PrepareToRun() {}

void ZPFilterBase::ResetChain()
{
    // If the lock stays busy, this filter's state is not cleared, but the rest of the chain is
    // still asked to reset.
    if (tryLockForAudio()) {
        clearChainState();
        m_lock.unlock();
    }
    if (m_next)
        m_next->ResetChain();
}

FilterParamRow ZPFilterBase::paramRow(int index) const
{
    const std::lock_guard<std::mutex> locker(m_publishedLock);
    // QVector::value returns a default row for an index out of range, so no check is needed; curve
    // does likewise with an empty vector.
    return m_publishedRows.value(index);
}

QVector<QPointF> ZPFilterBase::curve(int index) const
{
    const std::lock_guard<std::mutex> locker(m_publishedLock);
    return m_publishedCurves.value(index);
}

void ZPFilterBase::setParamMapping(int effectParam, int filterParam)
{
    if (!QUAVEX_ASSERT(filterParam >= 1 && filterParam <= m_rows.size()))
        return;
    const std::lock_guard<std::mutex> locker(m_lock);
    // Moves a mapping by removing it from the other slots first: parameter 2 mapped to effect
    // parameter 1 and now to 3 leaves slot 1 and joins slot 3.
    for (int k = 1; k <= kMaxEffectParam; ++k) {
        const int at = m_mapping[k].indexOf(filterParam);
        if (at >= 0)
            m_mapping[k].remove(at);
    }
    // An effect parameter of 0 or out of range adds nothing, which makes the call a plain
    // unmapping.
    if (effectParam > 0 && effectParam <= kMaxEffectParam && !m_mapping[effectParam].contains(filterParam))
        m_mapping[effectParam].append(filterParam);
}

QVector<int> ZPFilterBase::getMappedParams(int i) const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    // The argument counts from 0, but the numbers in the returned list count from 1.
    return i + 1 >= 1 && i + 1 <= kMaxEffectParam ? m_mapping[i + 1] : QVector<int>();
}

QVector<int> ZPFilterBase::getEffectParamsOf(int i) const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    QVector<int> effectParams;
    for (int k = 1; k <= kMaxEffectParam; ++k) {
        // Searches the slots the other way round, from filter parameter to effect parameters; the
        // result ascends because the slots are visited in order.
        if (m_mapping[k].contains(i + 1))
            effectParams.append(k);
    }
    return effectParams;
}

int ZPFilterBase::applyEffectParamToChain(int i, float position)
{
    int count = 0;
    // The index is checked before the lock is tried. If the lock stays busy, this filter skips the
    // movement and adds nothing to the count.
    if (i >= 0 && i + 1 <= kMaxEffectParam && tryLockForAudio()) {
        // A reference avoids copying the list on the audio thread and is valid as long as the lock
        // is held.
        const QVector<int> &mapped = m_mapping[i + 1];
        for (int filterParam : mapped)
            ApplyEffectParam(filterParam - 1, int(position));
        count = mapped.size();
        m_lock.unlock();
    }
    if (m_next)
        count += m_next->applyEffectParamToChain(i, position);
    return count;
}

void ZPFilterBase::setBeatSource(IBeatProgressSource *source)
{
    // The release store makes the source's earlier setup visible to a thread that loads the
    // pointer with acquire. Null is allowed: currentBpm then uses kDefaultBpm.
    m_beatSource.store(source, std::memory_order_release);
}

// A name's place in the list is the filter's type id, for example 13 for "WahWah", so entries must
// not be reordered or inserted in the middle.
QStringList ZPFilterBase::filterNames()
{
    return {QStringLiteral("BitCrush"),
            QStringLiteral("ChorusFlanger"),
            QStringLiteral("Delay"),
            QStringLiteral("Dynamics"),
            QStringLiteral("ParamEQ"),
            QStringLiteral("Phaser"),
            QStringLiteral("Resonance Low Pass"),
            QStringLiteral("Resonance High Pass"),
            QStringLiteral("Reverb High Quality"),
            QStringLiteral("Reverb Quality"),
            QStringLiteral("Reverb Fast"),
            QStringLiteral("Reverb Fastest"),
            QStringLiteral("AGC"),
            QStringLiteral("WahWah"),
            QStringLiteral("LoopRoll"),
            QStringLiteral("Gater"),
            QStringLiteral("Noise")};
}

ZPFilterBase *ZPFilterBase::CreateFilterInstanceFromName(const QString &name, float rate, int channels)
{
    // The match is exact and case-sensitive; an unknown name gives null.
    const int id = filterNames().indexOf(name);
    return id < 0 ? nullptr : CreateFilterInstance(id, rate, channels);
}

QString ZPFilterBase::formatValue(int unit, float value)
{
    const auto format = [](const char *text) { return QCoreApplication::translate("EffectsString", text); };
    // Cuts off the fraction instead of rounding: 0.49995 as a percentage is 49.995 and shows as
    // "49%".
    const auto whole = [](float v) { return QString::number(int(v)); };
    const auto twoDecimals = [](float v) { return QString::number(double(v), 'f', 2); };
    switch (unit) {
    case UnitNumber:
        return format("%1").arg(twoDecimals(value));
    case UnitPercent:
        return format("%1%").arg(whole(value * 100.0f));
    case UnitHertz:
        return format("%1Hz").arg(whole(value));
    case UnitDecibel:
        return format("%1dB").arg(twoDecimals(value));
    case UnitSeconds:
        return format("%1 Sec").arg(twoDecimals(value));
    case UnitMilliseconds:
        return format("%1 ms").arg(whole(value));
    case UnitBits:
        return format("%1 Bits").arg(whole(value));
    case UnitOnOff:
        return value != 0.0f ? QCoreApplication::translate("dj::audio::ZPFilterBase", "enabled")
                             : QCoreApplication::translate("dj::audio::ZPFilterBase", "disabled");
    default:
        return QString();
    }
}

float ZPFilterBase::mapPosition(int position, float min, float max, bool integer, const QVector<QPointF> &curve)
{
    // Positions run from 0 to 1000. The curve bends the fraction before it is scaled into the
    // range, so min and max keep their meaning whatever the curve's shape.
    const float t = float(common::interpolateCurve(position / 1000.0, curve));
    float value = (max - min) * t + min;
    if (integer)
        value = float(int(value + 0.5f));
    return value;
}

float ZPFilterBase::mapPositionLinear(int position, float min, float max, bool integer)
{
    // Scales directly, without a curve: position 250 on a 0...20 range gives 5.
    float value = float(position / 1000.0 * (max - min) + min);
    if (integer)
        value = float(int(value + 0.5f));
    return value;
}

QVector<QPointF> ZPFilterBase::pointsFromString(const QString &text)
{
    QVector<QPointF> points;
    // Reads the form written by pointsToString, such as "0=0:0.5=0.8:1=1". A malformed point is
    // dropped and the others are kept.
    for (const QString &part : text.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        QPointF point;
        if (parsePoint(part.split(QLatin1Char('='), Qt::SkipEmptyParts), &point))
            points.append(point);
    }
    return points;
}

bool ZPFilterBase::parsePoint(const QStringList &fields, QPointF *point)
{
    if (fields.size() != 2)
        return false;
    bool xOk = false;
    bool yOk = false;
    const double x = fields[0].toDouble(&xOk);
    const double y = fields[1].toDouble(&yOk);
    // Stores the point when both numbers are readable, so a half-read one cannot leak out.
    if (xOk && yOk)
        *point = QPointF(x, y);
    return xOk && yOk;
}

QString ZPFilterBase::pointsToString(const QVector<QPointF> &points)
{
    QStringList parts;
    for (const QPointF &point : points)
        parts.append(numberText(point.x()) + QLatin1Char('=') + numberText(point.y()));
    return parts.join(QLatin1Char(':'));
}

QVector<int> ZPFilterBase::parseMappings(const QString &text)
{
    QVector<int> mappings;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = part.toInt(&ok, 10);
        // Skips entries that are not whole numbers. The range is not checked here;
        // loadParamElement does that before using them as slots.
        if (ok)
            mappings.append(number);
    }
    return mappings;
}

QString ZPFilterBase::mappingsToString(const QVector<int> &mappings)
{
    QStringList parts;
    for (int number : mappings)
        parts.append(QString::number(number));
    return parts.join(QLatin1Char(','));
}

} // namespace dj::audio

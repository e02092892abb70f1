/*
 * Runs a chain of filters over the audio of one BASS channel and blends the result with the dry
 * signal, ramping between the two when switched on or off. Control threads set knob targets, flags
 * and ramp steps, which dspProc, processBlock and mixChunk pick up on the audio thread. Links
 * between filters change under m_chainLock, the DSP handle under m_dspLock; the callback only
 * tries the first lock and lets the block pass dry if that fails. Copies own their filters and
 * follow the template through its notify signals, which a copy does not send on.
 */
#include "audio/zpeffects/caudio_effect_zp_effect.h"

#include "audio/zpeffects/zpfilterbase.h"
#include "common/app_settings.h"
#include "common/time_profile.h"
#include "common/xml_document.h"
#include "platform/audio/kernels/sample_kernels.h"
#include "platform/runtime_assert.h"

#include <QDebug>
#include <QDomDocument>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <climits>
#include <cmath>

namespace dj::audio {

namespace {

// The DSP's tries of the chain lock: control threads hold it only to relink
// the chain or move the DSP, so a short spin nearly always gets it.
constexpr int kChainLockTries = 256;
// Filters of an effect are made for stereo.
constexpr int kFilterChannels = 2;
// The bits of 1e-6f: below this magnitude a sample is silence (-120 dB).
constexpr std::uint32_t kQuietBits = 0x358637bdu;
// Longer than any tail a chain holds (a delay of up to 8 s): after this much
// silence in and out, the chain has nothing left to ring out.
constexpr double kRestAfterSeconds = 10.0;
// Past the off ramp before a switched-off effect lets go of its DSP.
constexpr int kReleaseMarginMs = 100;
// The longest on or off ramp the effect settings offer.
constexpr int kLongestTransitionMs = 30000;

bool isQuiet(const float *samples, int count)
{
    return kernels::allQuiet(samples, size_t(std::max(count, 0)), kQuietBits);
}

// Transition ramps and the scratch buffer are sized for at least this rate.
double rampRate(double rate)
{
    return std::max(rate, 44100.0);
}

// The level change per step: 100 ms at 44,100 Hz gives 4,410 steps of 1/4410 each. A time of 0 or
// less gives a step of 1, which completes the change at the first sample, and rampRate keeps a
// rate of 0 from causing a division by zero.
float transitionStep(int ms, double rate)
{
    return ms <= 0 ? 1.0f : float(1.0 / (ms * rampRate(rate) / 1000.0));
}

// An element "filter" named after the filter, filled by the filter.
QDomElement filterElement(QDomDocument &document, ZPFilterBase *filter)
{
    QDomElement element = document.createElement(QStringLiteral("filter"));
    element.setAttribute(QStringLiteral("name"), filter->GetName());
    filter->SaveXml(element);
    return element;
}

// An unsigned attribute that parses, capped to an int.
bool unsignedAttribute(const QDomElement &element, const QString &name, int *value)
{
    bool ok = false;
    const uint number = element.attribute(name).toUInt(&ok, 10);
    // Missing text or text such as -5 does not parse and leaves value untouched, so the caller
    // keeps its setting; 4000000000 parses and is capped to 2147483647.
    if (ok)
        *value = int(std::min(number, uint(INT_MAX)));
    return ok;
}

} // namespace

CAudioEffectZPEffect::CAudioEffectZPEffect(int priorityValue0, int priorityValue1)
    : IAudioEffect(priorityValue0, priorityValue1, 0.0, kParamMax)
{
    readOutputRate();
    setOnTransitionTime(kDefaultTransitionMs);
    setOffTransitionTime(kDefaultTransitionMs);
    setSmoothFactor(0.0f);
}

CAudioEffectZPEffect::CAudioEffectZPEffect(const CAudioEffectZPEffect &source)
    : IAudioEffect(source.priorityValue(0), source.priorityValue(1), 0.0, kParamMax)
{
    // Set before the setters are called, as they check it to decide whether to send the notify
    // signals.
    m_isCopy = true;
    copyTemplate(source);
    m_allwayEnabled.store(source.isAllwayEnabled(), std::memory_order_relaxed);
    m_hidden.store(source.isHidden(), std::memory_order_relaxed);
    readOutputRate();
    setOnTransitionTime(source.getOnTransitionTime());
    setOffTransitionTime(source.getOffTransitionTime());
    for (int i = 0; i < EffectParams::kCount; ++i)
        m_current[i].value.store(source.currentParamValue(i), std::memory_order_relaxed);
    // A copy gets filters of its own: a filter holds the link to the next one and is deleted by
    // its effect, so two effects cannot share one.
    for (ZPFilterBase *filter : source.m_filters) {
        if (ZPFilterBase *duplicate = ZPFilterBase::DuplicateFilterInstance(filter))
            appendFilter(duplicate);
    }
    m_texts = source.m_texts;
    // A copy that is off (as the decks' copies start) makes its buffer when
    // it is first switched on.
    if (sounds())
        allocateScratch();

    // From here on the template's edits reach the copy through the slots that also edit the
    // template. A copy living in another thread gets them queued, in its own thread.
    connect(&source, &CAudioEffectZPEffect::notifyAddFilter, this, &CAudioEffectZPEffect::addFilterFromTemplate);
    connect(&source, &CAudioEffectZPEffect::notifyRemoveFilter, this, &CAudioEffectZPEffect::removeFilter);
    connect(&source, &CAudioEffectZPEffect::notifySwapFilters, this, &CAudioEffectZPEffect::swapFilters);
    connect(&source, &CAudioEffectZPEffect::notifySetAllwayEnabled, this, &CAudioEffectZPEffect::setAllwayEnabled);
    connect(&source, &CAudioEffectZPEffect::notifySetHidden, this, &CAudioEffectZPEffect::setHidden);
    connect(&source, &CAudioEffectZPEffect::notifySetPriority, this, &CAudioEffectZPEffect::setPriorityLevel);
    connect(&source, &CAudioEffectZPEffect::notifySetOnTransitionTime, this,
            &CAudioEffectZPEffect::setOnTransitionTime);
    connect(&source, &CAudioEffectZPEffect::notifySetOffTransitionTime, this,
            &CAudioEffectZPEffect::setOffTransitionTime);
    connect(&source, &CAudioEffectZPEffect::notifySetSmoothingEnabled, this,
            &CAudioEffectZPEffect::setSmoothingEnabled);
    connect(&source, &CAudioEffectZPEffect::notifySetSmoothFactor, this, &CAudioEffectZPEffect::setSmoothFactor);
    connect(&source, &CAudioEffectZPEffect::notifyTextParamChanged, this,
            &CAudioEffectZPEffect::setCurrentEffectText);

    m_smoothingEnabled.store(source.isSmoothingEnabled(), std::memory_order_relaxed);
    m_storedSmoothFactor.store(source.m_storedSmoothFactor.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_usedSmoothFactor.store(source.m_usedSmoothFactor.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

CAudioEffectZPEffect::~CAudioEffectZPEffect()
{
    {
        // The callback walks the filters, so it is taken off the channel before they are deleted.
        const std::lock_guard<std::mutex> locker(m_dspLock);
        removeDsp();
    }
    qDeleteAll(m_filters);
}

IAudioEffect *CAudioEffectZPEffect::Clone()
{
    return new CAudioEffectZPEffect(*this);
}

void CAudioEffectZPEffect::readOutputRate()
{
    // The rate comes from the application setting, not from the SampleRateChanged argument, so the
    // setting has to be updated before that call.
    m_rate.store(app_settings::instance().outputSampleRate.load(), std::memory_order_relaxed);
}

void CAudioEffectZPEffect::allocateScratch()
{
    // Once made, the buffer keeps its size and address: processBlock cuts blocks to m_scratchSize,
    // so a later rate change only alters how much time a piece covers. At 44,100 Hz it holds 8,820
    // floats, which is 4,410 stereo frames.
    if (m_scratch)
        return;
    // 100 ms of stereo; a larger block is processed in pieces of this size.
    m_scratchSize = int(rampRate(sampleRate()) * 2.0) / 10;
    // Made when the effect is first switched on, on a control thread, and
    // cleared there, so that the audio thread never touches a new page.
    m_scratch = std::make_unique<float[]>(size_t(m_scratchSize));
}

// Returns true with m_chainLock held, and the caller has to unlock it. It does not wait on the
// mutex, so a control thread that holds it cannot stall the audio thread.
bool CAudioEffectZPEffect::tryLockChain()
{
    for (int attempt = 0; attempt < kChainLockTries; ++attempt) {
        if (m_chainLock.try_lock())
            return true;
    }
    return false;
}

void CAudioEffectZPEffect::SetChannel(HCHANNEL channel)
{
    if (sounds())
        allocateScratch();
    const std::lock_guard<std::mutex> locker(m_dspLock);
    // Removal uses m_channel, so it has to come before the new channel is stored.
    removeDsp();
    m_channel = channel;
    BASS_CHANNELINFO info{};
    // 0 stands for no channel or a failed query; processBlock then takes the frames to be as wide
    // as the chain.
    m_streamChannels.store(channel && BASS_ChannelGetInfo(channel, &info) ? int(info.chans) : 0,
                           std::memory_order_relaxed);
    if (channel && sounds())
        installDsp();
}

// Call with m_dspLock held and m_dsp 0, or the previous handle would be lost. On failure m_dsp
// stays 0 and a later updateDsp or SetChannel tries again. The callback receives this object's
// address, so the DSP must not outlive it.
void CAudioEffectZPEffect::installDsp()
{
    m_dsp = BASS_ChannelSetDSP(m_channel, &CAudioEffectZPEffect::dspProc, this, priority());
    if (!m_dsp)
        qDebug() << "dsp could not be installed";
}

// Call with m_dspLock held. The handle is forgotten even when BASS refuses the removal, so the
// next installDsp starts afresh; an ended channel is not logged as an error.
void CAudioEffectZPEffect::removeDsp()
{
    if (!m_dsp)
        return;
    if (!BASS_ChannelRemoveDSP(m_channel, m_dsp)) {
        const int code = BASS_ErrorGetCode();
        if (code != BASS_OK && code != BASS_ERROR_ENDED)
            qDebug().noquote().nospace() << "dj::audio::CAudioEffectZPEffect::SetChannel Bass Error "
                                         << __FILE__ << "(" << __LINE__ << "):" << code;
    }
    m_dsp = 0;
}

bool CAudioEffectZPEffect::sounds() const
{
    return isAllwayEnabled() || isEnabled() || level() > 0.0f;
}

// Installs the DSP at once when the effect is on, but removes it late: with an off time of 500 ms
// the check comes after 600 ms. If the level is still above 0 by then, the lambda calls updateDsp
// again, which starts another timer. The timer needs a running event loop in the calling thread.
void CAudioEffectZPEffect::updateDsp()
{
    {
        const std::lock_guard<std::mutex> locker(m_dspLock);
        const bool on = isAllwayEnabled() || isEnabled();
        // Switched on, the effect's DSP may run: its buffer is ready first.
        if (on)
            allocateScratch();
        if ((on || level() > 0.0f) && !m_dsp && m_channel)
            installDsp();
        if (on || !m_dsp)
            return;
    }
    // Switched off: the DSP goes once the off ramp has brought the level to 0.
    QPointer<CAudioEffectZPEffect> self(this);
    // A negative time switches off at once.
    const int rampMs = std::clamp(getOffTransitionTime(), 0, kLongestTransitionMs);
    QTimer::singleShot(rampMs + kReleaseMarginMs, [self] {
        if (!self)
            return;
        {
            const std::lock_guard<std::mutex> locker(self->m_dspLock);
            if (!self->sounds()) {
                self->removeDsp();
                return;
            }
        }
        // Called after the inner scope has released m_dspLock, since updateDsp takes it itself and
        // one thread must not lock a std::mutex twice.
        self->updateDsp(); // still ramping down (or not pulled), or on again
    });
}

bool CAudioEffectZPEffect::SetEnabled(bool enabled)
{
    if (enabled) {
        // The filters are made ready before the flag is set, as an installed DSP acts on the flag
        // from its next block.
        for (ZPFilterBase *filter : qAsConst(m_filters)) {
            filter->PrepareToRun();
            filter->TempoChanged();
        }
    }
    setEnabledFlag(enabled);
    updateDsp();
    return true;
}

QString CAudioEffectZPEffect::GetParamText(int index)
{
    if (!EffectParams::isIndex(index))
        return QString();
    // The binding names a filter and one of its parameters by index. removeFilter does not adjust
    // it, so both indexes are checked on each call and one out of range gives an empty text.
    const EffectText text = m_texts[index];
    if (text.filterIndex < 0 || text.filterIndex >= m_filters.size())
        return QString();
    ZPFilterBase *filter = m_filters[text.filterIndex];
    if (text.paramIndex < 0 || text.paramIndex >= filter->paramCount())
        return QString();
    return filter->GetParamText(text.paramIndex, int(params().target(index))).valueText;
}

double CAudioEffectZPEffect::currentParamValue(int index) const
{
    return EffectParams::isIndex(index) ? m_current[index].value.load(std::memory_order_relaxed) : 0.0;
}

EffectText CAudioEffectZPEffect::effectText(int index) const
{
    return EffectParams::isIndex(index) ? m_texts[index] : EffectText();
}

bool CAudioEffectZPEffect::SampleRateChanged(int rate)
{
    readOutputRate();
    // Setting the same times again recomputes the steps for the new rate and, from a template, has
    // its copies recompute theirs.
    setOnTransitionTime(getOnTransitionTime());
    setOffTransitionTime(getOffTransitionTime());
    for (ZPFilterBase *filter : qAsConst(m_filters)) {
        if (!filter->SampleRateChanged(rate))
            return false;
    }
    return true;
}

void CAudioEffectZPEffect::SetBeatSource(IBeatProgressSource *source)
{
    setBeatSourceValue(source);
    for (ZPFilterBase *filter : qAsConst(m_filters))
        filter->setBeatSource(source);
}

QDomElement CAudioEffectZPEffect::SaveXml(QDomNode &parent)
{
    QDomDocument document = parent.isDocument() ? parent.toDocument() : parent.ownerDocument();
    QDomElement element = document.createElement(QStringLiteral("effect"));
    element.setAttribute(QStringLiteral("name"), getName());
    element.setAttribute(QStringLiteral("priority"), priorityLevel());
    element.setAttribute(QStringLiteral("always"), isAllwayEnabled() ? 1 : 0);
    element.setAttribute(QStringLiteral("hidden"), isHidden() ? 1 : 0);
    element.setAttribute(QStringLiteral("on-transition-time"), getOnTransitionTime());
    element.setAttribute(QStringLiteral("off-transition-time"), getOffTransitionTime());
    for (int i = 0; i < EffectParams::kCount; ++i) {
        const EffectText &text = m_texts[i];
        if (text.isSet())
            element.setAttribute(QStringLiteral("effect-param-text%1").arg(i + 1),
                                 QStringLiteral("%1;%2").arg(text.filterIndex).arg(text.paramIndex));
    }
    // The attribute's presence is what LoadXml takes as smoothing switched on, so it is left out
    // when smoothing is off.
    if (isSmoothingEnabled())
        element.setAttribute(QStringLiteral("smooth-factor"), QString::number(double(getSmoothFactor()), 'g', 6));
    for (ZPFilterBase *filter : qAsConst(m_filters))
        element.appendChild(filterElement(document, filter));
    return element;
}

// Fills an effect that has no filters yet; with filters in place the call changes nothing. Numeric
// attributes that are missing or do not parse keep the present values, apart from smoothing, which
// is off without a readable smooth-factor.
void CAudioEffectZPEffect::LoadXml(QDomElement &element, bool createsPanes)
{
    if (!m_filters.isEmpty())
        return;
    setCreatesPanes(createsPanes);
    setName(element.attribute(QStringLiteral("name")));
    int number = 0;
    if (unsignedAttribute(element, QStringLiteral("priority"), &number) && number <= 1)
        setPriorityLevelValue(number);
    if (unsignedAttribute(element, QStringLiteral("always"), &number))
        m_allwayEnabled.store(number != 0, std::memory_order_relaxed);
    if (unsignedAttribute(element, QStringLiteral("hidden"), &number))
        m_hidden.store(number != 0, std::memory_order_relaxed);
    if (unsignedAttribute(element, QStringLiteral("on-transition-time"), &number))
        setOnTransitionTime(std::min(number, kLongestTransitionMs));
    if (unsignedAttribute(element, QStringLiteral("off-transition-time"), &number))
        setOffTransitionTime(std::min(number, kLongestTransitionMs));
    for (int n = 1; n <= EffectParams::kCount; ++n) {
        const QString value = element.attribute(QStringLiteral("effect-param-text%1").arg(n));
        if (value.isEmpty())
            continue;
        const QStringList parts = value.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        EffectText text;
        if (parts.size() == 2)
            text = EffectText{parts[0].toInt(), parts[1].toInt()};
        if (!m_isCopy)
            emit notifyTextParamChanged(n - 1, text);
        m_texts[n - 1] = text;
    }
    bool factorOk = false;
    const float factor = element.attribute(QStringLiteral("smooth-factor")).toFloat(&factorOk);
    m_smoothingEnabled.store(factorOk, std::memory_order_relaxed);
    setSmoothFactor(factorOk ? factor : 0.0f);
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        QDomElement child = node.toElement();
        if (child.isNull())
            continue;
        ZPFilterBase *filter = ZPFilterBase::CreateFilterInstanceFromName(child.attribute(QStringLiteral("name")),
                                                                          float(sampleRate()), kFilterChannels);
        if (!filter)
            continue;
        // Loaded before it is adopted, since adoptFilter saves the filter's settings for the
        // copies and then links it into a chain that may be running.
        filter->LoadXml(child);
        adoptFilter(filter);
    }
}

// On true a template takes ownership of the filter, while a copy appends a duplicate and the
// passed filter stays with the caller. A template refuses a pointer it already holds, as it would
// be linked and deleted twice.
bool CAudioEffectZPEffect::addFilter(ZPFilterBase *fiter)
{
    if (!QUAVEX_ASSERT(fiter))
        return false;
    if (m_isCopy) {
        ZPFilterBase *duplicate = ZPFilterBase::DuplicateFilterInstance(fiter);
        if (!duplicate)
            return false;
        appendFilter(duplicate);
        return true;
    }
    if (m_filters.contains(fiter))
        return false;
    adoptFilter(fiter);
    return true;
}

void CAudioEffectZPEffect::adoptFilter(ZPFilterBase *filter)
{
    // The XML is made only when a copy listens. Copies get the type id and the text rather than
    // the pointer, and each builds its own filter from them.
    if (!m_isCopy && isSignalConnected(QMetaMethod::fromSignal(&CAudioEffectZPEffect::notifyAddFilter))) {
        // The settings pane waits until the settings page first asks for it;
        // the copies' filters join it then.
        QDomDocument document;
        document.appendChild(filterElement(document, filter));
        emit notifyAddFilter(filter->GetTypeId(), document.toString(-1), QPointer<QWidget>());
    }
    appendFilter(filter);
}

// The copy's side of adoptFilter. The new filter gets its settings before appendFilter makes it
// reachable from the audio thread; text that does not parse as XML adds nothing.
void CAudioEffectZPEffect::addFilterFromTemplate(int typeId, const QString &filterXml, QPointer<QWidget> pane)
{
    // The shared settings panes come with the filters' panes; until then a
    // copy's filter has none.
    Q_UNUSED(pane)
    QDomDocument document;
    if (!QUAVEX_ASSERT(common::setXmlContent(document, filterXml.toUtf8())))
        return;
    ZPFilterBase *filter = ZPFilterBase::CreateFilterInstance(typeId, float(sampleRate()), kFilterChannels);
    if (!filter)
        return;
    QDomElement element = document.documentElement();
    filter->LoadXml(element);
    appendFilter(filter);
}

// QObject takes no parent from another thread, so such a filter stays without one; the destructor
// deletes it through m_filters either way.
void CAudioEffectZPEffect::appendFilter(ZPFilterBase *filter)
{
    // The filters travel with the effect when it moves to another thread.
    if (filter->thread() == thread())
        filter->setParent(this);
    filter->setBeatSource(beatSource());
    // The audio thread goes by m_chainHead and the links, not by this list, so the list changes
    // without the lock and relinkChain alone takes it.
    m_filters.append(filter);
    relinkChain();
}

void CAudioEffectZPEffect::relinkChain()
{
    const std::lock_guard<std::mutex> locker(m_chainLock);
    // The links are all rewritten, so after a removal or swap none points at an old neighbour; the
    // last filter's link is null.
    for (int i = 0; i < m_filters.size(); ++i)
        m_filters[i]->setNextFilter(i + 1 < m_filters.size() ? m_filters[i + 1] : nullptr);
    m_chainHead = m_filters.isEmpty() ? nullptr : m_filters.first();
}

bool CAudioEffectZPEffect::removeFilter(int index)
{
    if (index == -1)
        return false;
    if (!QUAVEX_ASSERT(index >= 0 && index < m_filters.size()))
        return false;
    if (!m_isCopy)
        emit notifyRemoveFilter(index);
    // The order matters: out of the list, then out of the links under the lock, then deleted. Once
    // relinkChain returns, no running block can still be inside the filter.
    ZPFilterBase *filter = m_filters.takeAt(index);
    relinkChain();
    delete filter;
    return true;
}

bool CAudioEffectZPEffect::swapFilters(int from, int to)
{
    if (!QUAVEX_ASSERT(from >= 0 && from < m_filters.size() && to >= 0 && to < m_filters.size()))
        return false;
    if (!m_isCopy)
        emit notifySwapFilters(from, to);
    m_filters.swapItemsAt(from, to);
    relinkChain();
    return true;
}

void CAudioEffectZPEffect::setAllwayEnabled(bool enabled)
{
    if (!m_isCopy)
        emit notifySetAllwayEnabled(enabled);
    m_allwayEnabled.store(enabled, std::memory_order_relaxed);
    updateDsp();
}

void CAudioEffectZPEffect::setHidden(bool enabled)
{
    if (!m_isCopy)
        emit notifySetHidden(enabled);
    m_hidden.store(enabled, std::memory_order_relaxed);
}

void CAudioEffectZPEffect::setSmoothingEnabled(bool enabled)
{
    if (!m_isCopy)
        emit notifySetSmoothingEnabled(enabled);
    m_smoothingEnabled.store(enabled, std::memory_order_relaxed);
}

void CAudioEffectZPEffect::setPriorityLevel(int priorityLevel)
{
    if (priorityLevel < 0 || priorityLevel > 1)
        return;
    if (!m_isCopy)
        emit notifySetPriority(priorityLevel);
    if (priorityLevel == this->priorityLevel())
        return;
    // m_chainLock is taken before m_dspLock; other code that needs both has to keep this order, or
    // the two can deadlock. With no DSP installed, the new level takes effect in the next
    // installDsp.
    const std::lock_guard<std::mutex> locker(m_chainLock);
    setPriorityLevelValue(priorityLevel);
    const std::lock_guard<std::mutex> dspLocker(m_dspLock);
    if (m_dsp)
        BASS_FXSetPriority(m_dsp, priority());
}

void CAudioEffectZPEffect::setOnTransitionTime(int ms)
{
    if (!m_isCopy)
        emit notifySetOnTransitionTime(ms);
    m_onTime.store(ms, std::memory_order_relaxed);
    m_onStep.store(transitionStep(ms, sampleRate()), std::memory_order_relaxed);
}

void CAudioEffectZPEffect::setOffTransitionTime(int ms)
{
    if (!m_isCopy)
        emit notifySetOffTransitionTime(ms);
    m_offTime.store(ms, std::memory_order_relaxed);
    m_offStep.store(transitionStep(ms, sampleRate()), std::memory_order_relaxed);
}

void CAudioEffectZPEffect::setSmoothFactor(float factor)
{
    // A NaN or infinite step would never compare as reached: kept as 0.
    if (!std::isfinite(factor))
        factor = 0.0f;
    if (!m_isCopy)
        emit notifySetSmoothFactor(factor);
    m_storedSmoothFactor.store(factor, std::memory_order_relaxed);
    // A step past the knobs' whole travel would never move them.
    const bool usable = factor > 0.0f && double(factor) <= kParamMax;
    // A factor of 0 or below, or one above kParamMax, is kept as stored, but stepping uses
    // kDefaultSmoothFactor. A step of 0 would count as moving for ever in paramsMoving.
    m_usedSmoothFactor.store(usable ? double(factor) : kDefaultSmoothFactor, std::memory_order_relaxed);
}

void CAudioEffectZPEffect::setCurrentEffectText(int nParam, const EffectText &newTextEfect)
{
    if (!QUAVEX_ASSERT(EffectParams::isIndex(nParam)))
        return;
    if (!m_isCopy)
        emit notifyTextParamChanged(nParam, newTextEfect);
    m_texts[nParam] = newTextEfect;
}

void CAudioEffectZPEffect::dspProc(HDSP, DWORD, void *buffer, DWORD length, void *user)
{
    auto *effect = static_cast<CAudioEffectZPEffect *>(user);
    if (!QUAVEX_ASSERT(effect && buffer))
        return;
    const bool active = effect->isAllwayEnabled() || effect->isEnabled();
    if (!active && effect->level() <= 0.0f)
        return;
    auto *samples = static_cast<float *>(buffer);
    // length is in bytes and the samples are taken as 32-bit floats, so 4,096 bytes are 1,024
    // samples, or 512 stereo frames.
    const int count = int(length / sizeof(float));
    const bool quietIn = isQuiet(samples, count);
    // At rest: nothing comes in and nothing is left to ring out of the chain.
    if (quietIn && effect->m_quietSeconds >= kRestAfterSeconds)
        return;
    // Held by a chain edit for longer than the spin: the block passes dry.
    if (!effect->tryLockChain())
        return;
    common::ProfileSlot total;
    total.start(common::ProfileEffectChain);
    common::ProfileSlot own;
    own.start(effect->profileSlot());
    effect->m_processedBlocks.fetch_add(1, std::memory_order_relaxed);
    effect->processBlock(samples, count, active);
    own.stop();
    total.stop();
    effect->m_chainLock.unlock();
    // Silence adds up only while both input and output are quiet, so a ringing tail keeps the
    // chain running; one louder sample in a processed block sets the count back to 0. At rest,
    // moved knobs wait for sound to come in.
    const bool quietOut = quietIn && isQuiet(samples, count);
    effect->m_quietSeconds = quietOut ? effect->m_quietSeconds + effect->blockSeconds(count) : 0.0;
}

// sampleCount covers all channels: 1,024 samples in stereo at 44,100 Hz are about 0.0116 s. An
// unknown channel count or rate falls back to 2 or 44,100, which avoids dividing by zero.
double CAudioEffectZPEffect::blockSeconds(int sampleCount) const
{
    const int channels = m_streamChannels.load(std::memory_order_relaxed);
    const double rate = sampleRate() > 0.0 ? sampleRate() : 44100.0;
    return double(sampleCount) / double(channels > 0 ? channels : kFilterChannels) / rate;
}

// A difference below the factor does not count as movement.
bool CAudioEffectZPEffect::paramsMoving(double factor) const
{
    for (int i = 0; i < EffectParams::kCount; ++i) {
        if (std::fabs(params().target(i) - m_current[i].value.load(std::memory_order_relaxed)) >= factor)
            return true;
    }
    return false;
}

// Moves each knob one step and passes on only those that changed. With factor 2, a knob at 500
// with target 505 goes to 502 and 504 with a true result, then straight to 505 with false, as the
// last gap is below the factor. Without smoothing it jumps to the target and the result is false.
bool CAudioEffectZPEffect::applyParams(ZPFilterBase *head, bool smoothing, double factor)
{
    bool stepped = false;
    for (int i = 0; i < EffectParams::kCount; ++i) {
        const double target = params().target(i);
        double current = m_current[i].value.load(std::memory_order_relaxed);
        if (smoothing && std::fabs(target - current) >= factor) {
            current += target > current ? factor : -factor;
            stepped = true;
        } else if (target != current) {
            current = target;
        } else {
            continue;
        }
        m_current[i].value.store(current, std::memory_order_relaxed);
        head->applyEffectParamToChain(i, float(current));
    }
    return stepped;
}

void CAudioEffectZPEffect::processBlock(float *samples, int sampleCount, bool active)
{
    ZPFilterBase *head = m_chainHead;
    if (!head)
        return;
    const int channels = head->channels();
    if (!QUAVEX_ASSERT(channels >= 1 && channels <= kFilterChannels && m_scratch))
        return;
    float *scratch = m_scratch.get();
    // The channel's frames may hold more channels than the chain (an output
    // of four or more): the chain runs on those from the first chain channel
    // on and the others pass dry. A mono channel feeds both of the chain's channels.
    const int streamChannels = m_streamChannels.load(std::memory_order_relaxed);
    const int stride = streamChannels > 0 ? streamChannels : channels;
    const int first = std::clamp(m_firstChannel.load(std::memory_order_relaxed), 0, stride - 1);
    const Layout layout{channels, stride, first};
    const int pieceFrames = m_scratchSize / channels;
    const int totalFrames = sampleCount / layout.stride;
    for (int done = 0; done < totalFrames;) {
        const int frames = std::min(pieceFrames, totalFrames - done);
        float *chunk = samples + size_t(done) * size_t(layout.stride);
        // Interleaved frames become one run per channel: with 4 stereo frames, the left samples go
        // to scratch 0 to 3 and the right ones to 4 to 7.
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < channels; ++c)
                scratch[c * frames + f] = chunk[f * layout.stride + std::min(first + c, layout.stride - 1)];
        }
        float *pointers[kFilterChannels] = {scratch, scratch + (channels - 1) * frames};

        const double factor = m_usedSmoothFactor.load(std::memory_order_relaxed);
        const bool moving = paramsMoving(factor);
        if (moving && isSmoothingEnabled()) {
            // One frame per chain call while a knob steps toward its target.
            int left = frames;
            while (left > 0) {
                // Knobs move before each frame is processed. For a move from 500 to 505 by 2, two
                // frames run singly and the third call processes all that is left. The chain
                // writes in place and only these local pointers advance, so mixChunk still finds
                // the piece at the start of m_scratch.
                if (!applyParams(head, true, factor)) {
                    head->Process(pointers, pointers, left);
                    break;
                }
                head->Process(pointers, pointers, 1);
                ++pointers[0];
                ++pointers[1];
                --left;
            }
        } else {
            if (moving)
                applyParams(head, false, factor);
            head->Process(pointers, pointers, frames);
        }

        done += frames;
        if (mixChunk(chunk, frames, layout, active)) {
            // The off ramp ended: the rest of the block stays dry.
            head->ResetChain();
            return;
        }
    }
}

bool CAudioEffectZPEffect::mixChunk(float *chunk, int frames, const Layout &layout, bool active)
{
    // Stops at the end of the frame: a mono stream takes only the chain's first channel, and a
    // six-channel stream with layout.first at 5 takes one as well.
    const int channels = std::min(layout.chainChannels, layout.stride - layout.first);
    const float *wet = m_scratch.get();
    const float onStep = m_onStep.load(std::memory_order_relaxed);
    const float offStep = m_offStep.load(std::memory_order_relaxed);
    float level = m_level.load(std::memory_order_relaxed);
    // Frame by frame, so that both channels of a frame ramp together; the
    // level moves once per sample.
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            float &out = chunk[f * layout.stride + layout.first + c];
            const float processed = wet[c * frames + f];
            if (active) {
                if (level < 1.0f) {
                    // Clamped to exactly 1, after which samples are plain wet copies. At level
                    // 0.25 the output is a quarter wet and three quarters dry.
                    level = std::min(level + onStep, 1.0f);
                    out = level * processed + (1.0f - level) * out;
                } else {
                    out = processed;
                }
            } else if (level > 0.0f) {
                level = std::max(level - offStep, 0.0f);
                out = level * processed + (1.0f - level) * out;
            }
        }
    }
    m_level.store(level, std::memory_order_relaxed);
    return !active && level <= 0.0f;
}

} // namespace dj::audio

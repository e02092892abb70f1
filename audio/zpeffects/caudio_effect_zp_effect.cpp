#include "audio/zpeffects/caudio_effect_zp_effect.h"

#include "common/app_settings.h"
#include "common/time_profile.h"

#include <QDebug>

namespace dj::audio {

CAudioEffectZPEffect::CAudioEffectZPEffect(int priorityLevel0, int priorityLevel1, QObject *parent)
    : IAudioEffect(parent), m_priorities{priorityLevel0, priorityLevel1}
{
}

CAudioEffectZPEffect::~CAudioEffectZPEffect()
{
    SetChannel(0);
}

int CAudioEffectZPEffect::priority() const
{
    return m_priorities[m_priorityLevel];
}

void CAudioEffectZPEffect::setPriorityLevel(int level)
{
    const int clamped = level == 0 ? 0 : 1;
    if (clamped == m_priorityLevel)
        return;
    m_priorityLevel = clamped;
    if (m_dsp)
        BASS_FXSetPriority(m_dsp, priority());
}

void CAudioEffectZPEffect::LoadXml(const QDomElement &effect, bool withPanes)
{
    Q_UNUSED(withPanes)
    if (filterCount() > 0)
        return;
    m_name = effect.attribute(QStringLiteral("name"));
    m_missingFilters.clear();
    m_unloadedFilters.clear();
    for (QDomElement filter = effect.firstChildElement(); !filter.isNull(); filter = filter.nextSiblingElement()) {
        const QString filterName = filter.attribute(QStringLiteral("name"));
        m_missingFilters.append(filterName);
        m_unloadedFilters.append(filter.cloneNode(true).toElement());
        qDebug() << "dj::audio::CAudioEffectZPEffect::LoadXml" << m_name << "filter not available:" << filterName;
    }
}

void CAudioEffectZPEffect::SaveXml(QDomElement &effect) const
{
    if (!m_name.isEmpty())
        effect.setAttribute(QStringLiteral("name"), m_name);
    QDomDocument document = effect.ownerDocument();
    for (const QDomElement &filter : m_unloadedFilters)
        effect.appendChild(document.importNode(filter, true));
}

void CAudioEffectZPEffect::SetChannel(HCHANNEL channel)
{
    if (m_dsp) {
        if (!BASS_ChannelRemoveDSP(m_channel, m_dsp))
            qDebug() << "dj::audio::CAudioEffectZPEffect::SetChannel" << "dsp could not be removed"
                     << BASS_ErrorGetCode();
        m_dsp = 0;
    }
    m_channel = channel;
    if (!channel)
        return;
    BASS_CHANNELINFO info{};
    if (BASS_ChannelGetInfo(channel, &info))
        m_sampleRate.store(int(info.freq), std::memory_order_relaxed);
    m_dsp = BASS_ChannelSetDSP(channel, &CAudioEffectZPEffect::effectDSP, this, priority());
    if (!m_dsp)
        qDebug() << "dsp could not be installed";
}

bool CAudioEffectZPEffect::SampleRateChanged(int rate)
{
    Q_UNUSED(rate)
    m_sampleRate.store(app_settings::instance().outputSampleRate.load(), std::memory_order_relaxed);
    return true;
}

// With no filter in the chain a block passes through unchanged.
void CAudioEffectZPEffect::effectDSP(HDSP, DWORD, void *, DWORD, void *user)
{
    auto *effect = static_cast<CAudioEffectZPEffect *>(user);
    if (!effect || !effect->m_mutex.tryLock())
        return;
    // The effect chain's share of the audio load.
    common::ProfileSlot profile;
    profile.start(common::ProfileEffectChain);
    effect->m_processedBlocks.fetch_add(1, std::memory_order_relaxed);
    profile.stop();
    effect->m_mutex.unlock();
}

} // namespace dj::audio

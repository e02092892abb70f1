#pragma once

#include "audio/zpeffects/iaudio_effect.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

namespace dj::audio {

// An effect made of a chain of filters, run as one DSP on its channel at the
// priority of its current priority level. The filter chain comes with the
// effect chain's filters; until then an effect passes blocks through and
// remembers the filter names its XML asked for.
class CAudioEffectZPEffect : public IAudioEffect
{
    Q_OBJECT

public:
    CAudioEffectZPEffect(int priorityLevel0, int priorityLevel1, QObject *parent = nullptr);
    ~CAudioEffectZPEffect() override;

    void LoadXml(const QDomElement &effect, bool withPanes) override;
    void SaveXml(QDomElement &effect) const override;
    void SetChannel(HCHANNEL channel) override;
    bool SampleRateChanged(int rate) override;

    HCHANNEL channel() const { return m_channel; }
    HDSP dsp() const { return m_dsp; }
    // 0 or 1; the DSP priority is that level's value.
    int priorityLevel() const { return m_priorityLevel; }
    void setPriorityLevel(int level);
    int priority() const;
    int sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    int filterCount() const { return 0; }
    // The effect element's "name".
    QString name() const { return m_name; }
    // The filter names of the last loaded element whose filter this build lacks.
    QStringList missingFilters() const { return m_missingFilters; }
    // Blocks the DSP has run on.
    long long processedBlocks() const { return m_processedBlocks.load(std::memory_order_relaxed); }

private:
    static void effectDSP(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);
    void process(float *buffer, int frames, int channels);

    const int m_priorities[2];
    int m_priorityLevel = 0;
    HCHANNEL m_channel = 0;
    HDSP m_dsp = 0;
    std::atomic<int> m_sampleRate{0};
    QString m_name;
    QStringList m_missingFilters;
    // Copies of the filter elements this build could not load, written back unchanged.
    QList<QDomElement> m_unloadedFilters;
    // Taken by the DSP with a try-lock: a block that finds it held passes unprocessed.
    QMutex m_mutex;
    std::atomic<long long> m_processedBlocks{0};
};

} // namespace dj::audio

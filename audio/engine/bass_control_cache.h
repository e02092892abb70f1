#pragma once

#include "common/audio_enum.h"

#include <QHash>
#include <QVariant>
#include <QVector>

namespace dj::audio {

struct CachedProperty
{
    AUDIOEnum code;
    qint32 channel;
    QVariant value;
};

// The engine's property cache between two monitor ticks. Cue, play-state,
// media-information, BPM-result, track-change (opening, opened, closed) and
// recording (state, save question) reports are kept every time, in arrival order; any other report replaces the value of the first entry with the same
// code and channel (analysis messages per track path, effect limits per bank,
// limit kind and slot), which keeps its place in the list.
class PropertyCache
{
public:
    void add(AUDIOEnum code, int channel, const QVariant &value);
    // The entries in order; the cache is empty afterwards.
    QVector<CachedProperty> take();
    int size() const { return m_entries.size(); }

    static bool isQueuedEveryTime(AUDIOEnum code);

private:
    static bool sameSubject(AUDIOEnum code, const QVariant &a, const QVariant &b);

    QVector<CachedProperty> m_entries;
    // First entry of each (code, channel) whose code has no further condition.
    QHash<quint64, int> m_firstEntry;
};

} // namespace dj::audio

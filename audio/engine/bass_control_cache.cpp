#include "audio/engine/bass_control_cache.h"

#include "common/engine_types.h"

namespace dj::audio {

namespace {

quint64 subjectKey(AUDIOEnum code, int channel)
{
    return (quint64(quint32(code)) << 32) | quint32(channel);
}

} // namespace

bool PropertyCache::isQueuedEveryTime(AUDIOEnum code)
{
    // A track change's opening, opened and closed reports keep their order: a
    // load that fails within one tick closes the deck after its opening report.
    // So do a recording's: the record button follows the last of them, and
    // the library lists every file that one of them reports.
    return code == AUDIO_CUE || code == AUDIO_PLAY_STATE || code == AUDIO_MEDIA_INFO || code == AUDIO_BPM_RESULTS
           || code == AUDIO_TRACK_OPENING || code == AUDIO_TRACK_OPENED || code == AUDIO_DECK_CLOSED
           || code == AUDIO_RECORD || code == AUDIO_RECORD_CONFIRM;
}

bool PropertyCache::sameSubject(AUDIOEnum code, const QVariant &a, const QVariant &b)
{
    if (code == AUDIO_ANALYZE) {
        const int type = qMetaTypeId<AudioAnalyzeData>();
        if (a.userType() == type && b.userType() == type)
            return a.value<AudioAnalyzeData>().path == b.value<AudioAnalyzeData>().path;
    } else if (code == AUDIO_EFFECT_LIMIT) {
        const int type = qMetaTypeId<AUDIOEffectLimitInfo>();
        if (a.userType() == type && b.userType() == type) {
            const auto x = a.value<AUDIOEffectLimitInfo>();
            const auto y = b.value<AUDIOEffectLimitInfo>();
            return x.bank == y.bank && x.lower == y.lower && x.slot == y.slot;
        }
    }
    return true;
}

void PropertyCache::add(AUDIOEnum code, int channel, const QVariant &value)
{
    if (isQueuedEveryTime(code)) {
        m_entries.append({code, channel, value});
        return;
    }
    if (code == AUDIO_ANALYZE || code == AUDIO_EFFECT_LIMIT) {
        for (CachedProperty &entry : m_entries) {
            if (entry.code == code && entry.channel == channel && sameSubject(code, entry.value, value)) {
                entry.value = value;
                return;
            }
        }
        m_entries.append({code, channel, value});
        return;
    }
    const quint64 key = subjectKey(code, channel);
    const auto found = m_firstEntry.constFind(key);
    if (found != m_firstEntry.constEnd()) {
        m_entries[found.value()].value = value;
        return;
    }
    m_firstEntry.insert(key, m_entries.size());
    m_entries.append({code, channel, value});
}

QVector<CachedProperty> PropertyCache::take()
{
    m_firstEntry.clear();
    QVector<CachedProperty> entries;
    entries.swap(m_entries);
    return entries;
}

} // namespace dj::audio

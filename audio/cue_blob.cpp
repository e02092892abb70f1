/*
 * Answers false to each decode, encode and comparison of cue maps, leaving the output arguments
 * untouched.
 */
#include "audio/cue_blob.h"

namespace dj::audio {

bool decodeCueBlob(const QByteArray &, QMap<int, AudioCue> &)
{
    return false;
}

bool encodeCueBlob(const QMap<int, AudioCue> &, QByteArray &)
{
    return false;
}

bool sameStoredCues(const QMap<int, AudioCue> &, const QMap<int, AudioCue> &)
{
    return false;
}

} // namespace dj::audio

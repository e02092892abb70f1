/*
 * Reads no tags: readTags records the path and reports success; the tempo is 0.
 */
#include "audio/tags_management.h"

namespace dj::audio {

bool TagsManagement::readTags(const QString &path, AudioMediaInfo &info, bool)
{
    info.path = path;
    return true;
}

float TagsManagement::readWavAcidTempo(const QString &)
{
    return 0.0f;
}

} // namespace dj::audio

/*
 * Answers tag writes without touching a file or a tag: the write methods report false whatever
 * they are given, and the two setters for extra fields leave their tag as it is. writeTrackTags is
 * the static-style entry, which hands its arguments in the same order to writeTagsEx on the shared
 * instance and returns that result, so its callers are told that no tag was written.
 */
#include "audio/tags_management.h"

namespace dj::audio {

bool TagsManagement::writeTagsEx(const QString &, const QVector<QString> &, const QByteArray &, float, int,
                                 const QMap<int, AudioCue> &, double, float, float)
{
    return false;
}

bool TagsManagement::writeTrackTags(const QString &path, const QVector<QString> &fields, const QByteArray &waveform,
                                    float bpm, int key, const QMap<int, AudioCue> &cues, double firstBeat, float gain,
                                    float danceability)
{
    return instance()->writeTagsEx(path, fields, waveform, bpm, key, cues, firstBeat, gain, danceability);
}

bool TagsManagement::writeStandardFields(const QString &, int, const QVector<QString> &)
{
    return false;
}

bool TagsManagement::applyStandardFields(const QString &, int, const QVector<QString> &)
{
    return false;
}

void TagsManagement::setId3ExtraTextFrames(TagLib::ID3v2::Tag *, const QString &, const QString &, const QString &) {}

void TagsManagement::setXiphExtraFields(TagLib::Ogg::XiphComment *, const QString &, const QString &,
                                        const QString &)
{
}

} // namespace dj::audio

#pragma once

#include <QString>
#include <QStringList>

namespace dj::audio {

// What a program that was killed while it recorded or converted a mix left
// in the recording folder, finished at the next start: a file still under
// its working name ("... to #") gets the sizes of its WAV header brought up
// to the whole frames on disk, its final name (the end time being when it was
// last written) and its events file beside it under that name. A recording
// that holds no audio, and an Ogg file of a conversion that holds none, are
// removed with their events files, so that nothing empty is listed.
class InterruptedRecordings
{
public:
    // The files finished, by their final names.
    static QStringList finish(const QString &folder);

    // Brings the RIFF, "fact" and "data" sizes of a WAV file up to the whole
    // frames it holds, cutting off a part frame; the number of audio bytes,
    // or -1 when the file is no WAV file this program writes.
    static qint64 repairWavHeader(const QString &path);
    // Whether the audio layer decodes any audio from the file.
    static bool holdsAudio(const QString &path);
};

} // namespace dj::audio

#pragma once

// Short untagged audio files of every container the tag code handles, made
// once per test program (WAV and AIFF by our own writers, MP3 by lame, the
// rest by ffmpeg) and copied into each test's folder.

#include <QString>
#include <QVector>

namespace dj::test {

enum class TagContainer { Mp3, Wav, Aiff, Flac, Ogg, M4a, Wma };

// Every container, in declaration order.
const QVector<TagContainer> &allTagContainers();
// The file suffix ("mp3", "aiff", ...), also usable in test names.
QString tagContainerSuffix(TagContainer container);

// A fresh copy of the container's fixture (half a second of a test signal,
// mono or stereo) as folder/baseName.<suffix>; empty when it could not be made.
QString copyTagFixture(TagContainer container, int channels, const QString &folder, const QString &baseName);

} // namespace dj::test

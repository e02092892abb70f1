#pragma once

#include <QString>
#include <QStringList>

namespace dj::dbase {

// The file suffixes the library accepts, in this order: mp3, ogg, aac, wav,
// aiff, aif, aifc, m4a, wma, djs (sample-pack description), djz (sample-pack
// archive), flac.
const QStringList &supportedSuffixes();

// True when the suffix (without the dot), lower-cased, is one of them.
bool isSupportedSuffix(const QString &suffix);

} // namespace dj::dbase

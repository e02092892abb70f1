#include "dbase/supported_suffixes.h"

namespace dj::dbase {

const QStringList &supportedSuffixes()
{
    static const QStringList suffixes = {
        QStringLiteral("mp3"),  QStringLiteral("ogg"), QStringLiteral("aac"), QStringLiteral("wav"),
        QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("aifc"), QStringLiteral("m4a"),
        QStringLiteral("wma"),  QStringLiteral("djs"), QStringLiteral("djz"), QStringLiteral("flac"),
    };
    return suffixes;
}

bool isSupportedSuffix(const QString &suffix)
{
    return supportedSuffixes().contains(suffix.toLower());
}

} // namespace dj::dbase

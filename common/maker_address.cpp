/*
 * Supplies the addresses behind the program's about links and opens them. Web addresses are read
 * from the settings on each call, with a fixed address standing in for an empty value. Links
 * travel as plain strings: openAboutLink() hands one to the desktop, and linkTarget() turns it
 * into readable text.
 */
#include "common/maker_address.h"

#include "common/settings_manager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace dj::maker_address {

namespace {

QString stored(const char *key, const char *placeholder)
{
    const QString address = settings_manager::instance()->get_value(SETTINGS_ABOUT, QLatin1String(key));
    return address.isEmpty() ? QLatin1String(placeholder) : address;
}

} // namespace

QString site()
{
    // A configured address without a closing slash gets one, so a page path can be appended
    // directly.
    QString address = stored("maker-site", "https://www.example.invalid/");
    if (!address.endsWith(QLatin1Char('/')))
        address += QLatin1Char('/');
    return address;
}

QString facebook()
{
    return stored("maker-facebook", "https://social.example.invalid/quavex");
}

QString twitter()
{
    return stored("maker-twitter", "https://posts.example.invalid/quavex");
}

QString youtubeChannel()
{
    return stored("maker-youtube", "https://video.example.invalid/quavex");
}

QString manual()
{
    const QString address = settings_manager::instance()->get_value(SETTINGS_ABOUT, QStringLiteral("manual"));
    if (!address.isEmpty())
        return address;
    // Built as a file URL, not a bare path, because openAboutLink() needs one of its known
    // schemes.
    return QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/help/manual.html")).toString();
}

QString abletonLink()
{
    return stored("ableton-link", "https://link.example.invalid/");
}

QString openKey()
{
    return stored("open-key", "https://keys.example.invalid/open-key");
}

} // namespace dj::maker_address

bool dj::openAboutLink(const QString &link)
{
    const QUrl url(link);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")
                           && scheme != QLatin1String("file")))
        return false;
    return QDesktopServices::openUrl(url);
}

QString dj::linkTarget(const QString &link)
{
    const QUrl url(link);
    return url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : link;
}

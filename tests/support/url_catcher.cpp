/*
 * Registers itself with QDesktopServices for each scheme while it lives, so a link opened there
 * reaches open() by its slot name and ends up in the list.
 */
#include "tests/support/url_catcher.h"

#include <QDesktopServices>

namespace dj::test {

UrlCatcher::UrlCatcher(std::initializer_list<const char *> schemes)
{
    for (const char *scheme : schemes) {
        m_schemes.append(QLatin1String(scheme));
        QDesktopServices::setUrlHandler(m_schemes.last(), this, "open");
    }
}

UrlCatcher::~UrlCatcher()
{
    for (const QString &scheme : qAsConst(m_schemes))
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlCatcher::open(const QUrl &url)
{
    opened.append(url.toString());
}

} // namespace dj::test

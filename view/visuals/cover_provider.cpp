/*
 * Keeps one program-wide cover provider and falls back to a base object that answers nothing, so
 * callers need no null check.
 */
#include "view/visuals/cover_provider.h"

#include <QPointer>

namespace dj::view {

namespace {

// The QPointer turns null when the installed provider is destroyed, and coverProvider() then
// returns the fallback. Ownership stays with the installer.
QPointer<CoverProvider> &installed()
{
    static QPointer<CoverProvider> provider;
    return provider;
}

} // namespace

CoverProvider::CoverProvider(QObject *parent)
    : QObject(parent)
{
}

bool CoverProvider::holdsTrack(const QString &) const
{
    return false;
}

QImage CoverProvider::cachedCover(const QString &, QSize) const
{
    return QImage();
}

void CoverProvider::requestCover(const QString &, QSize, const QVariant &)
{
}

CoverProvider *coverProvider()
{
    if (CoverProvider *provider = installed().data())
        return provider;
    static CoverProvider none;
    return &none;
}

void setCoverProvider(CoverProvider *provider)
{
    installed() = provider;
}

} // namespace dj::view

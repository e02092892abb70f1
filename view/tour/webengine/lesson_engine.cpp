#include "view/tour/webengine/lesson_engine.h"

#include <QPointer>
#include <QQuickWindow>
#include <QUrlQuery>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <unistd.h>

namespace dj::view {

namespace {

// The watch address of a YouTube watch or embed address, else an empty one.
QUrl youtubeWatchUrl(const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host != QLatin1String("youtube.com") && !host.endsWith(QLatin1String(".youtube.com")))
        return {};
    const QString path = url.path();
    if (path == QLatin1String("/watch") && QUrlQuery(url).hasQueryItem(QStringLiteral("v")))
        return url;
    static const QString embed = QStringLiteral("/embed/");
    if (!path.startsWith(embed) || path.size() == embed.size())
        return {};
    QUrl watch(QStringLiteral("https://www.youtube.com/watch"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), path.mid(embed.size()).section(QLatin1Char('/'), 0, 0));
    watch.setQuery(query);
    return watch;
}

// Takes the address a new-window request opens, then goes.
class WindowRequest : public QWebEnginePage
{
public:
    WindowRequest(QWebEngineProfile *profile, LessonEnginePage *opener)
        : QWebEnginePage(profile, opener)
        , m_opener(opener)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        emit m_opener->windowLinkClicked(url);
        deleteLater();
        return false;
    }

private:
    LessonEnginePage *m_opener;
};

} // namespace

LessonEnginePage::LessonEnginePage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
}

bool LessonEnginePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Our own loads go through; a link the DJ follows is the panel's to judge.
    if (type != NavigationTypeLinkClicked || !isMainFrame)
        return true;
    emit linkClicked(url);
    return false;
}

QWebEnginePage *LessonEnginePage::createWindow(WebWindowType)
{
    return new WindowRequest(profile(), this);
}

void LessonEnginePage::javaScriptAlert(const QUrl &securityOrigin, const QString &text)
{
    if (text == QLatin1String("Resize"))
        emit resizeView();
    else
        QWebEnginePage::javaScriptAlert(securityOrigin, text);
}

LessonEngineView::LessonEngineView(QWidget *parent, int mode)
    : QWebEngineView(parent)
    , m_mode(mode)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    QWebEngineProfile *standard = QWebEngineProfile::defaultProfile();
    if (mode == 2) {
        m_ownProfile = new QWebEngineProfile(this);
        m_ownProfile->setPersistentStoragePath(standard->persistentStoragePath());
        m_ownProfile->setCachePath(standard->cachePath());
        m_ownProfile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    } else {
        standard->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    }
    resetPage();
}

QWebEngineProfile *LessonEngineView::profile() const
{
    return m_ownProfile ? m_ownProfile : QWebEngineProfile::defaultProfile();
}

void LessonEngineView::load(const QUrl &url)
{
    setUrl(url);
}

void LessonEngineView::loadHtml(const QString &html, const QUrl &baseUrl)
{
    setHtml(html, baseUrl);
}

void LessonEngineView::resetPage()
{
    auto *fresh = new LessonEnginePage(profile(), this);
    if (m_mode == 1)
        fresh->setBackgroundColor(Qt::black);
    connect(fresh, &LessonEnginePage::resizeView, this, [this] {
        if (isVisible())
            emit resizeView();
    });
    connect(fresh, &LessonEnginePage::linkClicked, this, &LessonEngineView::linkClicked);
    connect(fresh, &LessonEnginePage::windowLinkClicked, this, [this](const QUrl &url) {
        const QUrl watch = youtubeWatchUrl(url);
        if (m_mode == 1 && watch.isValid())
            emit playYoutube(watch);
        else
            emit linkClicked(url);
    });
    // setPage() deletes the old page, a child of this view, and what it played
    // with it.
    setPage(fresh);
}

void LessonEngineView::runScript(const QString &script)
{
    page()->runJavaScript(script);
}

QString LessonEngineView::agent() const
{
    return profile()->httpUserAgent();
}

void LessonEngineView::setAgent(const QString &agent)
{
    profile()->setHttpUserAgent(agent);
}

void LessonEngineView::clearCookiesAndCache()
{
    profile()->cookieStore()->deleteAllCookies();
    profile()->clearHttpCache();
}

void LessonEngineView::takeTeaser()
{
    // The teaser's video frame; the teaser is closed once it is read.
    static const QString script = QStringLiteral(
        "(function(){var t=document.querySelector('div[class=\"teaser\"]');if(!t)return '';"
        "var f=t.querySelector('iframe');var s=f?f.src:'';"
        "var c=document.querySelector('div[class=\"close-teaser\"]');if(c)c.click();return s;})();");
    // A page that goes before it answers answers empty: then nobody is told.
    page()->runJavaScript(script, [view = QPointer<LessonEngineView>(this),
                                   asked = QPointer<QWebEnginePage>(page())](const QVariant &result) {
        if (!view || !asked || view->page() != asked)
            return;
        const QUrl watch = youtubeWatchUrl(QUrl(result.toString()));
        if (watch.isValid())
            emit view->playYoutube(watch);
        else
            emit view->stopYoutube();
    });
}

} // namespace dj::view

namespace {

void prepareEngine()
{
    // Drawn in software into the panel's raster surface: the program's
    // windows are no OpenGL surfaces, on which the view would stay black.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    // Chromium's sandbox refuses to start for root; as root the pages run without it.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace

// The program's only way in: a new view in mode 1 (lessons) or 2 (videos).
extern "C" Q_DECL_EXPORT QWidget *quavex_lessons_engine_view(QWidget *parent, int mode)
{
    static const bool prepared = (prepareEngine(), true);
    (void)prepared;
    return new dj::view::LessonEngineView(parent, mode);
}

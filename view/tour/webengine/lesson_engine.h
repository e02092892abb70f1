#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineProfile;

namespace dj::view {

// A page of the lessons panel: the page's own alert "Resize" asks for the
// panel's other size, and the links the DJ follows go to the panel's rules.
class LessonEnginePage : public QWebEnginePage
{
    Q_OBJECT
public:
    LessonEnginePage(QWebEngineProfile *profile, QObject *parent);

signals:
    void resizeView();
    void linkClicked(QUrl url);
    // A link that asked for a window of its own.
    void windowLinkClicked(QUrl url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &text) override;
};

// The embedded web view; mode 1 shows lesson pages on the default profile,
// mode 2 plays videos on a profile of its own.
class LessonEngineView : public QWebEngineView
{
    Q_OBJECT
public:
    LessonEngineView(QWidget *parent, int mode);

    Q_INVOKABLE void load(const QUrl &url);
    Q_INVOKABLE void loadHtml(const QString &html, const QUrl &baseUrl);
    Q_INVOKABLE void resetPage();
    Q_INVOKABLE void runScript(const QString &script);
    Q_INVOKABLE QString agent() const;
    // An empty agent gives the profile's own back.
    Q_INVOKABLE void setAgent(const QString &agent);
    Q_INVOKABLE void clearCookiesAndCache();
    // A lesson page loaded behind the video: plays its teaser video, if it has one.
    Q_INVOKABLE void takeTeaser();

signals:
    void playYoutube(QUrl url);
    void stopYoutube();
    void resizeView();
    void linkClicked(QUrl url);

private:
    QWebEngineProfile *profile() const;

    int m_mode;
    QWebEngineProfile *m_ownProfile = nullptr;
};

} // namespace dj::view

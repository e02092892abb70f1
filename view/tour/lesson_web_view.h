#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

namespace dj::view {

// The web view the lessons panel shows its pages and videos in. The program
// registers the web engine module at start-up; without it, a plain text
// browser stands in, which shows the panel's own pages.
class LessonWebView : public QWidget
{
    Q_OBJECT
public:
    enum Mode { LessonMode = 1, PlayerMode = 2 };
    // Answers whether a link may open in the view itself.
    using LinkFilter = std::function<bool(const QUrl &)>;
    using Factory = std::function<LessonWebView *(QWidget *parent, Mode mode)>;

    using QWidget::QWidget;

    static void setFactory(Factory factory);
    static LessonWebView *create(QWidget *parent, Mode mode);
    // Registers views over the web engine module at path (a file name of
    // the program's folder), loaded when a view first shows a page; when it
    // cannot be loaded, the text browser stands in.
    static void useEngineModule(const QString &path);

    virtual void setUrl(const QUrl &url) = 0;
    virtual void setHtml(const QString &html, const QUrl &baseUrl) = 0;
    // A fresh page, which stops whatever the old one played.
    virtual void resetPage() = 0;
    virtual void runJavaScript(const QString &script) = 0;
    virtual QString userAgent() const = 0;
    virtual void setUserAgent(const QString &agent) = 0;
    virtual void clearCookiesAndCache() = 0;
    virtual void setLinkFilter(LinkFilter filter) = 0;

signals:
    void loadFinished(bool ok);
    void playYoutube(const QUrl &url);
    void stopYoutube();
    // The page's resize control was used.
    void resizeView();
};

} // namespace dj::view

#include "view/tour/lesson_web_view.h"

#include <QGridLayout>
#include <QTextBrowser>

namespace dj::view {

namespace {

LessonWebView::Factory &registeredFactory()
{
    static LessonWebView::Factory factory;
    return factory;
}

// Shows local pages as rich text; it has no teasers, so a lesson page that
// has loaded always asks for the lesson view.
class PlainLessonView : public LessonWebView
{
public:
    PlainLessonView(QWidget *parent, Mode mode)
        : LessonWebView(parent)
        , m_mode(mode)
        , m_browser(new QTextBrowser(this))
    {
        auto *layout = new QGridLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_browser);
        m_browser->setOpenLinks(false);
        m_browser->setFrameShape(QFrame::NoFrame);
        m_browser->setStyleSheet(QStringLiteral("background-color: #000000; color: #dcdcdc;"));
        connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
            if (!m_filter || m_filter(url))
                setUrl(url);
        });
    }

    void setUrl(const QUrl &url) override
    {
        m_browser->setSource(url);
        loaded();
    }
    void setHtml(const QString &html, const QUrl &) override
    {
        m_browser->setHtml(html);
        loaded();
    }
    void resetPage() override { m_browser->clear(); }
    void runJavaScript(const QString &) override {}
    QString userAgent() const override { return m_agent; }
    void setUserAgent(const QString &agent) override { m_agent = agent; }
    void clearCookiesAndCache() override {}
    void setLinkFilter(LinkFilter filter) override { m_filter = std::move(filter); }

private:
    void loaded()
    {
        emit loadFinished(true);
        if (m_mode == LessonMode && isHidden())
            emit stopYoutube();
    }

    Mode m_mode;
    QTextBrowser *m_browser;
    QString m_agent;
    LinkFilter m_filter;
};

} // namespace

void LessonWebView::setFactory(Factory factory)
{
    registeredFactory() = std::move(factory);
}

LessonWebView *LessonWebView::create(QWidget *parent, Mode mode)
{
    if (registeredFactory())
        return registeredFactory()(parent, mode);
    return new PlainLessonView(parent, mode);
}

} // namespace dj::view

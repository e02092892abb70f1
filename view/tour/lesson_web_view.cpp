#include "view/tour/lesson_web_view.h"

#include <QDebug>
#include <QGridLayout>
#include <QHash>
#include <QLibrary>
#include <QPointer>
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

using EngineViewMaker = QWidget *(*)(QWidget *parent, int mode);

// The module's view maker, looked up once per module; null when the module
// cannot load.
EngineViewMaker engineViewMaker(const QString &path)
{
    static QHash<QString, EngineViewMaker> makers;
    const auto known = makers.constFind(path);
    if (known != makers.cend())
        return *known;
    QLibrary module(path);
    // Never unloaded: its views and WebEngine's threads live until the end.
    const auto maker = reinterpret_cast<EngineViewMaker>(module.resolve("quavex_lessons_engine_view"));
    if (!maker)
        qWarning().noquote() << "lessons: no web engine (" + module.errorString() + "), the text view stands in";
    makers.insert(path, maker);
    return maker;
}

// Stands for the web engine's view until it shows its first page: only then
// is the module, and WebEngine with it, loaded.
class ModuleLessonView : public LessonWebView
{
    Q_OBJECT
public:
    ModuleLessonView(QWidget *parent, Mode mode, QString path)
        : LessonWebView(parent)
        , m_mode(mode)
        , m_path(std::move(path))
        , m_layout(new QGridLayout(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        // A lesson page loaded behind the video plays its teaser, if it has one.
        connect(this, &LessonWebView::loadFinished, this, [this] {
            if (m_mode != LessonMode || !isHidden())
                return;
            if (m_engine)
                QMetaObject::invokeMethod(m_engine, "takeTeaser");
            else
                emit stopYoutube();
        });
    }

    void setUrl(const QUrl &url) override
    {
        if (LessonWebView *plain = backend())
            plain->setUrl(url);
        else
            QMetaObject::invokeMethod(m_engine, "load", Q_ARG(QUrl, url));
    }
    void setHtml(const QString &html, const QUrl &baseUrl) override
    {
        if (LessonWebView *plain = backend())
            plain->setHtml(html, baseUrl);
        else
            QMetaObject::invokeMethod(m_engine, "loadHtml", Q_ARG(QString, html), Q_ARG(QUrl, baseUrl));
    }
    // Before the first page there is nothing to reset or to run a script on.
    void resetPage() override
    {
        if (m_plain)
            m_plain->resetPage();
        else if (m_engine)
            QMetaObject::invokeMethod(m_engine, "resetPage");
    }
    void runJavaScript(const QString &script) override
    {
        if (m_engine)
            QMetaObject::invokeMethod(m_engine, "runScript", Q_ARG(QString, script));
    }
    QString userAgent() const override
    {
        QString agent = m_agent;
        if (m_engine)
            QMetaObject::invokeMethod(m_engine, "agent", Q_RETURN_ARG(QString, agent));
        return agent;
    }
    void setUserAgent(const QString &agent) override
    {
        m_agent = agent;
        if (m_engine)
            QMetaObject::invokeMethod(m_engine, "setAgent", Q_ARG(QString, agent));
    }
    // The cookies and cache of earlier runs are the module's to clear.
    void clearCookiesAndCache() override
    {
        if (!backend())
            QMetaObject::invokeMethod(m_engine, "clearCookiesAndCache");
    }
    void setLinkFilter(LinkFilter filter) override
    {
        m_filter = std::move(filter);
        if (m_plain)
            m_plain->setLinkFilter(m_filter);
    }

private slots:
    // A link the DJ followed in the engine's page.
    void followLink(const QUrl &url)
    {
        if (!m_filter || m_filter(url))
            setUrl(url);
    }

private:
    // Loads the module at the first call; the text view when it cannot. The
    // text view is returned, null when the engine's view answers.
    LessonWebView *backend()
    {
        if (!m_engine && !m_plain) {
            const EngineViewMaker maker = engineViewMaker(m_path);
            m_engine = maker ? maker(this, m_mode) : nullptr;
            if (m_engine) {
                connect(m_engine, SIGNAL(loadFinished(bool)), this, SIGNAL(loadFinished(bool)));
                connect(m_engine, SIGNAL(playYoutube(QUrl)), this, SIGNAL(playYoutube(QUrl)));
                connect(m_engine, SIGNAL(stopYoutube()), this, SIGNAL(stopYoutube()));
                connect(m_engine, SIGNAL(resizeView()), this, SIGNAL(resizeView()));
                connect(m_engine, SIGNAL(linkClicked(QUrl)), this, SLOT(followLink(QUrl)));
                if (!m_agent.isEmpty())
                    setUserAgent(m_agent);
                m_layout->addWidget(m_engine);
            } else {
                m_plain = new PlainLessonView(this, m_mode);
                m_plain->setLinkFilter(m_filter);
                connect(m_plain, &LessonWebView::loadFinished, this, &LessonWebView::loadFinished);
                m_layout->addWidget(m_plain);
            }
        }
        return m_plain;
    }

    Mode m_mode;
    QString m_path;
    QGridLayout *m_layout;
    QPointer<QWidget> m_engine;
    LessonWebView *m_plain = nullptr;
    QString m_agent;
    LinkFilter m_filter;
};

} // namespace

void LessonWebView::useEngineModule(const QString &path)
{
    setFactory([path](QWidget *parent, Mode mode) { return new ModuleLessonView(parent, mode, path); });
}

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

#include "lesson_web_view.moc"

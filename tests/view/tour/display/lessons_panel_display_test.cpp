// The lessons panel over the main window at 1920 x 1080, full and reduced,
// saved as build/lessons-panel.png and build/lessons-panel-reduced.png, and
// a page the web engine draws, as build/lessons-panel-web-engine.png.

#include "tests/support/screen_shot.h"
#include "tests/view/window/window_rig.h"
#include "view/browser/browser_view.h"
#include "view/buttons/svg_button.h"
#include "view/tour/easy_learning.h"
#include "view/tour/lesson_web_view.h"
#include "view/window/dj_main_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The X server of the tests has no compositor, which would show the panel's
// translucent window black: the picture lays the panel over the window as a
// compositing desktop does.
QImage composed(const QImage &window, dj::view::EasyLearning &panel)
{
    QImage shot = window.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&shot);
    painter.drawImage(0, 0, panel.grab().toImage());
    return shot;
}

int brightness(QRgb pixel)
{
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel);
}

void writePage(const QString &path, const QByteArray &html)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile page(path);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(html);
}

// The warnings that name a text, while it lives.
class WarningsNaming
{
public:
    explicit WarningsNaming(const char *text)
    {
        needle() = QLatin1String(text);
        count() = 0;
        previous = qInstallMessageHandler(&WarningsNaming::handle);
    }
    ~WarningsNaming() { qInstallMessageHandler(previous); }
    int warnings() const { return count(); }

private:
    static QString &needle()
    {
        static QString text;
        return text;
    }
    static int &count()
    {
        static int n = 0;
        return n;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg && message.contains(needle()))
            ++count();
    }
    QtMessageHandler previous = nullptr;
};

} // namespace

TEST(LessonsPanelDisplay, DimsAllButTheLessonsButtonAndShrinksToTheCorner)
{
    dj::test::WindowRig rig;
    rig.show();
    dj::view::DJMainWindow &window = *rig.window;
    ASSERT_EQ(window.size(), QSize(1920, 1080));
    // The button shows where the browser settings let it.
    QWidget *button = window.findChild<QWidget *>(QStringLiteral("hEasyLearning"));
    ASSERT_NE(button, nullptr);
    button->show();
    rig.settle();
    ASSERT_TRUE(button->isVisible());
    const QImage plain = dj::test::screenShot(window);
    dj::view::EasyLearning *panel = window.lessons_panel();
    panel->setLessonsFolder(QStringLiteral(QUAVEX_LESSONS_FOLDER));
    window.browser()->sideButton(0)->setChecked(true, true);
    ASSERT_TRUE(panel->isVisible());
    QCoreApplication::processEvents();

    const QImage full = composed(plain, *panel);
    EXPECT_TRUE(full.save(QStringLiteral(QUAVEX_LESSONS_PNG_DIR "/lessons-panel.png")));
    const QRect hole(button->mapTo(&window, QPoint(0, 0)), button->size());
    // The button shows as it is, the rest of the window at half its light.
    for (const QPoint &p : {hole.center(), hole.topLeft(), hole.bottomRight()})
        EXPECT_EQ(full.pixel(p), plain.pixel(p)) << p.x() << "," << p.y();
    int dimmed = 0;
    int lit = 0;
    for (int y = 0; y < 1080; y += 37)
        for (int x = 0; x < 1920; x += 41) {
            const QPoint p(x, y);
            if (hole.contains(p) || panel->lessonFrame()->geometry().contains(p))
                continue;
            if (brightness(plain.pixel(p)) > 60) {
                ++lit;
                dimmed += brightness(full.pixel(p)) <= brightness(plain.pixel(p)) / 2 + 6;
            }
        }
    ASSERT_GT(lit, 0);
    EXPECT_EQ(dimmed, lit);
    // The frame in the middle shows our own page on black, the close button at its top right.
    const QRect frame = panel->lessonFrame()->geometry();
    EXPECT_EQ(frame, QRect(560, 240, 800, 600));
    EXPECT_EQ(panel->closeButton()->mapTo(panel, QPoint(24, 0)), QPoint(frame.right() + 1 - 18, frame.top() + 3));
    EXPECT_EQ(brightness(full.pixel(frame.center().x(), frame.bottom() - 20)), 0);

    QSignalSpy finished(panel->geometryAnimation(), &QPropertyAnimation::finished);
    panel->startAnimation();
    ASSERT_TRUE(finished.wait(10000));
    const QImage reduced = composed(plain, *panel);
    EXPECT_TRUE(reduced.save(QStringLiteral(QUAVEX_LESSONS_PNG_DIR "/lessons-panel-reduced.png")));
    EXPECT_EQ(panel->lessonFrame()->geometry().size(), QSize(450, 338));
    EXPECT_EQ(panel->lessonFrame()->geometry().center(), QPoint(1609, 857));
    // Reduced, the window shows undimmed around the small frame.
    EXPECT_EQ(reduced.pixel(100, 100), plain.pixel(100, 100));
    panel->hide();
}

// The program's web engine module, loaded when the panel first shows a page:
// the page's script colours it, which only the web engine can show.
TEST(LessonsPanelDisplay, TheWebEngineModuleDrawsThePageOnceThePanelShows)
{
    QTemporaryDir folder;
    writePage(folder.filePath(QStringLiteral("en/index.html")),
              "<!DOCTYPE html><html><body style=\"margin:0\"><h1 style=\"color:white\">Lesson 1</h1>"
              "<script>document.body.style.background = 'rgb(224, 112, 26)';</script></body></html>\n");
    const QString module = QStringLiteral(QUAVEX_LESSONS_ENGINE);
    dj::view::LessonWebView::useEngineModule(module);
    {
        dj::test::WindowRig rig;
        rig.show();
        dj::view::EasyLearning *panel = rig.window->lessons_panel();
        panel->setLessonsFolder(folder.path());
        EXPECT_FALSE(QLibrary(module).isLoaded());
        const QImage plain = dj::test::screenShot(*rig.window);
        QSignalSpy loaded(panel->lessonPageView(), &dj::view::LessonWebView::loadFinished);
        rig.window->browser()->sideButton(0)->setChecked(true, true);
        ASSERT_TRUE(panel->isVisible());
        EXPECT_TRUE(QLibrary(module).isLoaded());
        ASSERT_TRUE(loaded.count() > 0 || loaded.wait(60000));
        EXPECT_TRUE(loaded.first().first().toBool());
        // The engine draws a moment after the load.
        QWidget *view = panel->lessonPageView();
        const auto orange = [view] {
            const QImage shot = view->grab().toImage();
            const QRgb p = shot.pixel(shot.width() / 2, shot.height() - 20);
            return qAbs(qRed(p) - 224) < 8 && qAbs(qGreen(p) - 112) < 8 && qAbs(qBlue(p) - 26) < 8;
        };
        EXPECT_TRUE(QTest::qWaitFor(orange, 30000));
        EXPECT_TRUE(view->isVisible());
        EXPECT_TRUE(composed(plain, *panel).save(QStringLiteral(QUAVEX_LESSONS_PNG_DIR "/lessons-panel-web-engine.png")));
        panel->hide();
    }
    dj::view::LessonWebView::setFactory({});
}

// In the web engine's page the panel's rules hold: a link inside the lessons
// folder opens in the panel (also one asking for a window of its own), one
// outside it gives the panel's clear page, and the page's "Resize" alert
// shrinks the panel.
TEST(LessonsPanelDisplay, TheWebEnginePageFollowsThePanelsLinkRulesAndResizes)
{
    QTemporaryDir folder;
    writePage(folder.filePath(QStringLiteral("en/index.html")),
              "<!DOCTYPE html><html><head><title>Start</title></head><body>"
              "<a id=\"in\" href=\"second.html\">next</a></body></html>\n");
    writePage(folder.filePath(QStringLiteral("en/second.html")),
              "<!DOCTYPE html><html><head><title>Second</title></head><body>"
              "<a id=\"window\" target=\"_blank\" href=\"third.html\">third</a></body></html>\n");
    writePage(folder.filePath(QStringLiteral("en/third.html")),
              "<!DOCTYPE html><html><head><title>Third</title></head><body>"
              "<a id=\"out\" href=\"../../outside.html\">out</a>"
              "<button id=\"small\" onclick=\"alert('Resize')\">small</button></body></html>\n");
    writePage(folder.filePath(QStringLiteral("../outside.html")), "<html><head><title>Outside</title></head></html>\n");
    dj::view::LessonWebView::useEngineModule(QStringLiteral(QUAVEX_LESSONS_ENGINE));
    {
        dj::test::WindowRig rig;
        rig.show();
        dj::view::EasyLearning *panel = rig.window->lessons_panel();
        panel->setLessonsFolder(folder.path());
        rig.window->browser()->sideButton(0)->setChecked(true, true);
        dj::view::LessonWebView *lesson = panel->lessonPageView();
        QWidget *engine = lesson->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(engine, nullptr);
        const auto titled = [engine](const char *title) {
            return QTest::qWaitFor([&] { return engine->property("title").toString() == QLatin1String(title); },
                                   60000);
        };
        ASSERT_TRUE(titled("Start"));
        lesson->runJavaScript(QStringLiteral("document.getElementById('in').click();"));
        ASSERT_TRUE(titled("Second"));
        // A link asking for a window of its own stays in the panel too.
        lesson->runJavaScript(QStringLiteral("document.getElementById('window').click();"));
        ASSERT_TRUE(titled("Third"));

        lesson->runJavaScript(QStringLiteral("document.getElementById('small').click();"));
        EXPECT_TRUE(QTest::qWaitFor([panel] { return panel->isCollapsed(); }, 30000));

        WarningsNaming outside("leads outside the lessons");
        lesson->runJavaScript(QStringLiteral("document.getElementById('out').click();"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return outside.warnings() == 1; }, 30000));
        // The clear page stands as a page of text, the outside file never loads.
        EXPECT_TRUE(QTest::qWaitFor([engine] { return engine->property("url").toUrl().scheme() == QLatin1String("data"); },
                                    30000));
        EXPECT_NE(engine->property("title").toString(), QStringLiteral("Outside"));
        panel->hide();
    }
    dj::view::LessonWebView::setFactory({});
}

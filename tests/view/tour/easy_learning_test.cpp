/*
 * Checks the lessons panel at two levels: first the plain functions that pick a start page and
 * sort links, then the whole panel with its web views swapped for recording fakes. The fixture
 * registers a factory before it builds the panel, so the tests reach the lesson and video views as
 * fakes, emit their signals as a page would, and read back the addresses, texts and scripts the
 * panel sent. The last tests run without the fixture and use the view's own fallbacks. The factory
 * and the settings are shared by the process, so tests put the factory back when they end.
 */
#include "view/tour/easy_learning.h"

#include "common/settings_manager.h"
#include "view/buttons/svg_button.h"
#include "view/tour/lesson_pages.h"
#include "view/tour/lesson_web_view.h"
#include "view/tour/tour_widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <vector>

using namespace dj;
using namespace dj::view;

namespace {

// Records what the panel asks of its web views; the test plays the pages.
class FakeWebView : public LessonWebView
{
public:
    using LessonWebView::LessonWebView;
    void setUrl(const QUrl &url) override { urls.push_back(url); }
    // The base address is dropped; tests look only at the text the view was last given.
    void setHtml(const QString &text, const QUrl &) override { html = text; }
    void resetPage() override { ++resets; }
    void runJavaScript(const QString &script) override { scripts.push_back(script); }
    QString userAgent() const override { return agent; }
    void setUserAgent(const QString &value) override { agent = value; }
    void clearCookiesAndCache() override { ++clears; }
    // Kept so that a test can call the panel's link decision directly, with no page to click in.
    void setLinkFilter(LinkFilter f) override { filter = std::move(f); }

    std::vector<QUrl> urls;
    QString html;
    int resets = 0;
    std::vector<QString> scripts;
    // A starting value of the fake's own, so a test can tell that the panel read the agent before
    // replacing it and later put it back.
    QString agent = QStringLiteral("Default Agent");
    int clears = 0;
    LinkFilter filter;
};

// Makes the parent folders too, and replaces a file that is already there. A failed ASSERT leaves
// only this helper; the calling test runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Tests cut this page to make broken ones: the first 30 bytes end in "Les" inside the body, the
// first 20 end in "<html" before its ">".
const QByteArray kGoodPage = "<!DOCTYPE html><html><body>Lessons</body></html>\n";

// Counts the warnings logged while it lives, but the offscreen platform's own.
class WarningCount
{
public:
    // The count is static and starts again at 0 here, so two counters must not live at once: the
    // second would reset the first and take over its messages.
    WarningCount() { previous = qInstallMessageHandler(&WarningCount::handle); count() = 0; }
    ~WarningCount() { qInstallMessageHandler(previous); }
    int warnings() const { return count(); }

private:
    // Static because Qt takes a plain function as message handler, which cannot carry an object.
    static int &count()
    {
        static int n = 0;
        return n;
    }
    // Messages are not passed on to the previous handler, so nothing logged during a counter's
    // life reaches the test's output. Criticals and debug lines are not counted.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg && !message.contains(QLatin1String("This plugin does not support")))
            ++count();
    }
    QtMessageHandler previous = nullptr;
};

// A main window of 1920 x 1080 with the lessons button, and the panel over it
// with fake web views and a lessons folder of its own.
class EasyLearningTest : public ::testing::Test
{
protected:
    // The order matters: the factory has to stand before the panel is built, because the panel's
    // views are made through it, and the window and button are in place before the panel is laid
    // over them.
    void SetUp() override
    {
        LessonWebView::setFactory([this](QWidget *parent, LessonWebView::Mode mode) {
            // Each view built replaces the pointer for its mode; every mode but LessonMode lands
            // in video.
            auto *view = new FakeWebView(parent);
            (mode == LessonWebView::LessonMode ? lesson : video) = view;
            return view;
        });
        // An address set here would win over the folder, so it is emptied to make the panel read
        // the test's own pages.
        settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("lessons-site"), QString());
        writeFile(folder.filePath(QStringLiteral("en/index.html")), kGoodPage);
        window.resize(1920, 1080);
        button = new QWidget(&window);
        button->setObjectName(QStringLiteral("hEasyLearning"));
        button->setGeometry(1880, 300, 28, 28);
        // Away from the screen's origin, so global and window coordinates differ and a mix-up of
        // the two shows in the position checks.
        window.move(10, 20);
        window.show();
        panel = std::make_unique<EasyLearning>(&window, QStringLiteral("en"));
        panel->setLessonsFolder(folder.path());
    }
    // The factory's lambda holds this fixture, which dies after the test, so it must be cleared
    // before another test builds a panel. The panel goes first, while the window and folder still
    // live.
    void TearDown() override
    {
        panel.reset();
        LessonWebView::setFactory(nullptr);
    }

    QRect frameRect() const { return panel->lessonFrame()->geometry(); }
    // Jumps to the end instead of waiting. The animation must already be running, since finished
    // comes only when a running one stops at its end; call startAnimation first.
    void finishAnimation() const
    {
        QSignalSpy finished(panel->geometryAnimation(), &QPropertyAnimation::finished);
        panel->geometryAnimation()->setCurrentTime(panel->geometryAnimation()->duration());
        ASSERT_EQ(finished.size(), 1);
    }
    // Takes the first of the four dimming regions as a sample for all.
    QColor dimColour() const { return panel->findChildren<EasyBackground *>().first()->color(); }

    QTemporaryDir folder;
    QWidget window;
    QWidget *button = nullptr;
    // Both point at the views built last. A test that builds a second panel finds that panel's
    // views here, no longer those of the fixture's panel.
    FakeWebView *lesson = nullptr;
    FakeWebView *video = nullptr;
    std::unique_ptr<EasyLearning> panel;
};

} // namespace

TEST(LessonPages, LanguageFoldersWithEnglishAsFallback)
{
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("en/index.html")), kGoodPage);
    writeFile(folder.filePath(QStringLiteral("fr/index.html")), kGoodPage);
    writeFile(folder.filePath(QStringLiteral("outside/index.html")), kGoodPage);
    // The page column names the folder expected to be used. A language without a folder, an empty
    // one and ones with path steps in them all end at "en".
    const struct
    {
        const char *language;
        const char *page;
    } cases[] = {{"fr", "fr"}, {"en", "en"}, {"de", "en"}, {"", "en"}, {"../outside", "en"}, {"fr/..", "en"}};
    for (const auto &c : cases) {
        const LessonStart start = lessonStartPage(folder.path(), QLatin1String(c.language), QString());
        EXPECT_TRUE(start.problem.isEmpty()) << c.language << start.problem.toStdString();
        // The expected address is built from the canonical path, since the temporary folder may be
        // reached through a symbolic link. That path is empty for a missing file, so the page has
        // to exist.
        EXPECT_EQ(start.url, QUrl::fromLocalFile(QFileInfo(folder.filePath(QLatin1String(c.page) +
                                                                            QStringLiteral("/index.html")))
                                                     .canonicalFilePath()))
            << c.language;
    }
    // A service address set wins, ending in "/"; one that is no web address is a problem.
    EXPECT_EQ(lessonStartPage(folder.path(), QStringLiteral("fr"), QStringLiteral("https://lessons.example.invalid/start")).url,
              QUrl(QStringLiteral("https://lessons.example.invalid/start/")));
    // A bad service address is reported, not passed over in favour of the "fr" page that is there.
    EXPECT_FALSE(lessonStartPage(folder.path(), QStringLiteral("fr"), QStringLiteral("javascript:alert(1)")).problem.isEmpty());
}

TEST(LessonPages, BadFoldersAndPagesGiveAProblem)
{
    // In the invalid case C3 opens a two-byte character but 28 cannot continue it, and FF occurs
    // nowhere in UTF-8; E2 82 are two bytes of a three-byte character. The binary case gives its
    // length because the text would otherwise end at its first zero byte, as "<html>". The first
    // two cases do not use enPage.
    const struct
    {
        const char *name;
        const char *language;
        QByteArray enPage;
    } cases[] = {
        {"missing folder", "en", QByteArray()},
        {"no language and no English", "de", QByteArray()},
        {"empty", "en", QByteArray("")},
        {"blank", "en", QByteArray(" \n\t ")},
        {"truncated", "en", kGoodPage.left(30)},
        {"invalid UTF-8", "en", QByteArray("<html><body>\xC3\x28 \xFF</body></html>")},
        {"cut in a character", "en", QByteArray("<html><body></body></html>\xE2\x82")},
        {"binary", "en", QByteArray("<html>\0\x01\x02</html>", 17)},
    };
    for (const auto &c : cases) {
        QTemporaryDir root;
        QString folder = root.filePath(QStringLiteral("lessons"));
        // Wrapped in QByteArray to compare the letters; two bare char pointers would compare
        // addresses.
        if (QByteArray(c.name) == "missing folder")
            folder = root.filePath(QStringLiteral("nowhere"));
        else if (QByteArray(c.name) == "no language and no English")
            writeFile(root.filePath(QStringLiteral("lessons/fr/index.html")), kGoodPage);
        else
            writeFile(root.filePath(QStringLiteral("lessons/en/index.html")), c.enPage);
        const LessonStart start = lessonStartPage(folder, QLatin1String(c.language), QString());
        EXPECT_FALSE(start.problem.isEmpty()) << c.name;
        // A problem and an address exclude each other: a caller finding a problem has no page to
        // load.
        EXPECT_TRUE(start.url.isEmpty()) << c.name;
    }
}

TEST(LessonPages, LinksOpenInThePanelOnlyInsideTheFolder)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("lessons"));
    writeFile(folder + QStringLiteral("/en/index.html"), kGoodPage);
    writeFile(folder + QStringLiteral("/en/two.html"), kGoodPage);
    // This file exists, so its refusal comes from where it lies and not from a failed lookup.
    writeFile(root.filePath(QStringLiteral("secret.html")), kGoodPage);
    const QString service = QStringLiteral("https://lessons.example.invalid/");
    // The same file is tried both directly and through "/en/../../", which climbs out of the
    // folder. A missing page inside the folder is refused as well. Web pages go to the desktop
    // unless their host is the service's, and even on that host ftp is refused.
    const struct
    {
        QUrl url;
        QString service;
        LessonLink kind;
    } cases[] = {
        {QUrl::fromLocalFile(folder + QStringLiteral("/en/two.html")), QString(), LessonLink::InPanel},
        {QUrl::fromLocalFile(folder + QStringLiteral("/en/../../secret.html")), QString(), LessonLink::Refused},
        {QUrl::fromLocalFile(root.filePath(QStringLiteral("secret.html"))), QString(), LessonLink::Refused},
        {QUrl::fromLocalFile(folder + QStringLiteral("/en/missing.html")), QString(), LessonLink::Refused},
        {QUrl(QStringLiteral("https://www.example.invalid/page")), QString(), LessonLink::Desktop},
        {QUrl(QStringLiteral("http://www.example.invalid/page")), service, LessonLink::Desktop},
        {QUrl(QStringLiteral("https://lessons.example.invalid/fr/")), service, LessonLink::InPanel},
        {QUrl(QStringLiteral("ftp://lessons.example.invalid/")), service, LessonLink::Refused},
        {QUrl(QStringLiteral("javascript:alert(1)")), QString(), LessonLink::Refused},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lessonLinkKind(c.url, folder, c.service), c.kind) << c.url.toString().toStdString();
}

TEST_F(EasyLearningTest, ShowLoadsTheLanguagePageAndHideBlanksIt)
{
    writeFile(folder.filePath(QStringLiteral("fr/index.html")), kGoodPage);
    EasyLearning french(&window, QStringLiteral("fr"));
    french.setLessonsFolder(folder.path());
    // The factory has just pointed lesson at the new panel's view; the fixture's own panel stays
    // hidden throughout.
    FakeWebView *frenchLesson = lesson;
    french.show();
    // Exactly one load, made by show: setting the folder loads nothing by itself.
    ASSERT_EQ(frenchLesson->urls.size(), 1u);
    EXPECT_EQ(frenchLesson->urls.back().fileName(), QStringLiteral("index.html"));
    EXPECT_TRUE(frenchLesson->urls.back().path().endsWith(QStringLiteral("/fr/index.html")));
    EXPECT_EQ(frenchLesson->agent, QStringLiteral("QUAVEX Web Engine"));
    EXPECT_TRUE(french.lessonFrame()->isVisible());
    QSignalSpy deactivated(&french, &EasyLearning::deactivateButton);
    french.hide();
    EXPECT_EQ(deactivated.size(), 1);
    EXPECT_EQ(frenchLesson->agent, QStringLiteral("Default Agent"));
    EXPECT_TRUE(frenchLesson->html.contains(QStringLiteral("background-color:#000000;")));
    // Asked relative to the panel, because isVisible would be false for any child of a hidden
    // panel. This shows that the frame itself was hidden.
    EXPECT_FALSE(french.lessonFrame()->isVisibleTo(&french));
}

TEST_F(EasyLearningTest, CloseLeavesAVideoFirstThenHides)
{
    panel->show();
    emit lesson->playYoutube(QUrl(QStringLiteral("https://video.example.invalid/watch?v=1")));
    EXPECT_TRUE(video->isVisible());
    EXPECT_FALSE(lesson->isVisible());
    EXPECT_EQ(video->urls.back(), QUrl(QStringLiteral("https://video.example.invalid/watch?v=1")));
    QSignalSpy deactivated(panel.get(), &EasyLearning::deactivateButton);
    // Resets made before the close are set aside, so only the one caused by leaving the video
    // counts.
    const int resets = video->resets;
    emit panel->closeButton()->clicked();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(video->isVisible());
    EXPECT_TRUE(lesson->isVisible());
    EXPECT_EQ(video->resets, resets + 1);
    ASSERT_FALSE(lesson->scripts.empty());
    EXPECT_TRUE(lesson->scripts.back().contains(QStringLiteral("close-teaser")));
    // The first close only returns to the lesson, so the button must not be told to switch off
    // until the second one hides the panel.
    EXPECT_EQ(deactivated.size(), 0);
    emit panel->closeButton()->clicked();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(deactivated.size(), 1);
}

TEST_F(EasyLearningTest, ReducedFrameAt1920x1080AndFullAgainAfterHide)
{
    panel->show();
    EXPECT_EQ(frameRect().size(), QSize(800, 600));
    EXPECT_EQ(frameRect().center(), window.rect().center());
    panel->startAnimation();
    finishAnimation();
    EXPECT_TRUE(panel->isCollapsed());
    // 800 x 600 scaled to a width of 450 gives a height of 337.5, rounded up to 338.
    EXPECT_EQ(frameRect().size(), QSize(450, 338));
    // With this centre the frame starts at (1385, 689), which leaves 85 pixels to the window's
    // right edge and 53 to its bottom.
    EXPECT_EQ(frameRect().center(), QPoint(1609, 857));
    // Reduced, the panel still covers the whole window, so it has to let clicks through to the
    // controls below.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(dimColour().alpha(), 0);
    // Hidden while reduced, it shows the full frame at once.
    panel->hide();
    panel->show();
    EXPECT_FALSE(panel->isCollapsed());
    EXPECT_EQ(frameRect().size(), QSize(800, 600));
    EXPECT_EQ(frameRect().center(), window.rect().center());
    EXPECT_FALSE(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
    // 128 of 255 is about half, the dimming of the full view.
    EXPECT_EQ(dimColour().alpha(), 128);
    // The lesson page's resize control shrinks it too.
    emit lesson->resizeView();
    // True as soon as the signal returns, with no call to finishAnimation: the state changes when
    // shrinking starts, not when it ends.
    EXPECT_TRUE(panel->isCollapsed());
}

TEST_F(EasyLearningTest, FollowsTheWindowsMoveAndResize)
{
    panel->show();
    // The panel is placed in screen coordinates, so the window's corner is mapped to the screen
    // before comparing.
    EXPECT_EQ(panel->pos(), window.mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(panel->size(), QSize(1920, 1080));
    window.move(110, 70);
    // Called by hand after each change, so the check does not depend on when move and resize
    // events arrive.
    panel->syncWithParent();
    EXPECT_EQ(panel->pos(), window.mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(panel->size(), QSize(1920, 1080));
    window.resize(1280, 800);
    button->move(1240, 200);
    panel->syncWithParent();
    EXPECT_EQ(panel->size(), QSize(1280, 800));
    EXPECT_EQ(frameRect().size(), QSize(800, 600));
    EXPECT_EQ(frameRect().center(), QRect(0, 0, 1280, 800).center());
    // The dimming leaves exactly the button's rectangle open.
    const QList<EasyBackground *> regions = panel->findChildren<EasyBackground *>();
    // The regions come in the order above, right, below, left. The button covers x 1240 to 1268
    // and y 200 to 228, so the side strips are 12 and 1240 wide and 28 high, and the lower one is
    // 800 - 228 = 572 high.
    ASSERT_EQ(regions.size(), 4);
    EXPECT_EQ(regions[0]->size(), QSize(1280, 200));
    EXPECT_EQ(regions[1]->size(), QSize(1280 - 1268, 28));
    EXPECT_EQ(regions[2]->size(), QSize(1280, 800 - 228));
    EXPECT_EQ(regions[3]->size(), QSize(1240, 28));
    // Reduced, it stays at the bottom-right corner.
    panel->startAnimation();
    finishAnimation();
    window.resize(1920, 1080);
    panel->syncWithParent();
    // The same centre as when shrunk at this size from the start: the reduced place is worked out
    // anew from the window, not carried over from 1280 x 800.
    EXPECT_EQ(frameRect().center(), QPoint(1609, 857));
}

TEST_F(EasyLearningTest, AReleaseOnTheLessonsButtonHides)
{
    panel->show();
    // Sent straight to the panel, in its own coordinates. They equal the window's because the
    // panel covers it exactly, so the button's place can be used as it is.
    const auto release = [this](QPoint at) {
        QMouseEvent event(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(panel.get(), &event);
    };
    release(QPoint(100, 100));
    EXPECT_TRUE(panel->isVisible());
    // The button's top-left pixel, which already counts as inside.
    release(QPoint(1880, 300));
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(EasyLearningTest, BadStartPageAndOutsideLinkShowAClearPage)
{
    const struct
    {
        const char *name;
        QByteArray page;
    } cases[] = {{"empty", ""}, {"truncated", kGoodPage.left(20)}, {"invalid UTF-8", "<html>\xFF\xFE</html>"},
                 {"binary", QByteArray("\0\x01\x02\x03", 4)}, {"missing", QByteArray()}};
    for (const auto &c : cases) {
        if (QByteArray(c.name) == "missing")
            QFile::remove(folder.filePath(QStringLiteral("en/index.html")));
        else
            writeFile(folder.filePath(QStringLiteral("en/index.html")), c.page);
        // Emptied so that an address from an earlier show cannot hide a load made now. The html
        // needs no such step, since hiding the panel replaces it with the blank page.
        lesson->urls.clear();
        WarningCount log;
        panel->show();
        // One line for each failed show, neither silent nor repeated.
        EXPECT_EQ(log.warnings(), 1) << c.name;
        EXPECT_TRUE(lesson->urls.empty()) << c.name;
        EXPECT_TRUE(lesson->html.contains(QStringLiteral("The lessons cannot be shown"))) << c.name;
        EXPECT_TRUE(lesson->isVisible()) << c.name;
        EXPECT_FALSE(video->isVisible()) << c.name;
        panel->hide();
    }
    writeFile(folder.filePath(QStringLiteral("en/index.html")), kGoodPage);
    writeFile(folder.filePath(QStringLiteral("../secret.html")), kGoodPage);
    panel->show();
    emit lesson->stopYoutube();
    WarningCount log;
    // The panel must have handed over its filter before the next lines call it.
    ASSERT_TRUE(lesson->filter);
    EXPECT_TRUE(lesson->filter(QUrl::fromLocalFile(folder.filePath(QStringLiteral("en/index.html")))));
    // A refusal does more than return false: it logs one warning and puts the clear page into the
    // lesson view, while the panel stays open.
    EXPECT_FALSE(lesson->filter(QUrl::fromLocalFile(folder.filePath(QStringLiteral("../secret.html")))));
    EXPECT_EQ(log.warnings(), 1);
    EXPECT_TRUE(lesson->html.contains(QStringLiteral("The lessons cannot be shown")));
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(EasyLearningTest, ClearingCachesEmptiesTheLessonViewEvenWhileHidden)
{
    // The panel has not been shown in this test, so its connection to the settings must be in
    // place from construction.
    emit settings_manager::instance()->send_clearCache();
    EXPECT_EQ(lesson->clears, 1);
}

// No factory is set here, so the view falls back to its own way of showing text. The language "de"
// has no folder and takes the English page.
TEST(EasyLearningPlain, WithoutAWebEngineOurOwnPageStillShows)
{
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("en/index.html")), kGoodPage);
    QWidget window;
    window.resize(1200, 800);
    window.show();
    EasyLearning panel(&window, QStringLiteral("de"));
    panel.setLessonsFolder(folder.path());
    panel.show();
    EXPECT_TRUE(panel.lessonPageView()->isVisible());
    EXPECT_FALSE(panel.videoPageView()->isVisible());
}

// A web engine module that cannot be loaded: nothing is tried before the panel
// shows, then one line says so and the text view shows our page.
TEST(EasyLearningPlain, AMissingWebEngineModuleLeavesTheTextView)
{
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("en/index.html")), kGoodPage);
    // Nothing is written at this path, so loading the module is bound to fail.
    LessonWebView::useEngineModule(folder.filePath(QStringLiteral("quavex-lessons-engine.so")));
    QWidget window;
    window.resize(1200, 800);
    window.show();
    // Started before the panel is built, so that a load tried in the constructor or while setting
    // the folder would be counted.
    WarningCount log;
    EasyLearning panel(&window, QStringLiteral("en"));
    panel.setLessonsFolder(folder.path());
    EXPECT_EQ(log.warnings(), 0);
    // No text view exists yet: the choice between engine and text waits for the first show.
    EXPECT_EQ(panel.lessonPageView()->findChild<QTextBrowser *>(), nullptr);
    panel.show();
    EXPECT_EQ(log.warnings(), 1);
    const auto *text = panel.lessonPageView()->findChild<QTextBrowser *>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Lessons")));
    // The engine choice is static and outlasts the test, so it is taken back for the tests that
    // follow.
    LessonWebView::setFactory({});
}

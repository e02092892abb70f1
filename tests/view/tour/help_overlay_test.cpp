#include "common/maker_address.h"
#include "common/settings_manager.h"
#include "tests/support/url_catcher.h"
#include "tests/view/window/window_rig.h"
#include "view/browser/browser_view.h"
#include "view/buttons/svg_button.h"
#include "view/tour/help_overlay.h"
#include "view/window/dj_main_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QScrollArea>
#include <QTest>
#include <QUrl>

#include <memory>

using dj::test::WindowRig;
using dj::view::Balloon;
using dj::view::GUIView;
using dj::view::Help;

namespace {

Help &overlayOf(WindowRig &rig)
{
    return *rig.window->help_overlay();
}

// The window's help button pressed: help mode on its own topic.
Help &helpModeOf(WindowRig &rig)
{
    rig.window->receive_action(dj::UI_ABOUT, 0, dj::control_value());
    rig.settle();
    return overlayOf(rig);
}

void hover(Help &help, QPoint pos)
{
    QHoverEvent event(QEvent::HoverMove, pos, QPoint(-1, -1));
    QCoreApplication::sendEvent(&help, &event);
}

// The balloon's box and pointer tip in the overlay's coordinates.
QRect boxInOverlay(const Help &help)
{
    const Balloon *balloon = help.balloonWidget();
    return balloon->boxRect().translated(balloon->mapTo(&help, QPoint(0, 0)));
}

QPoint tipInOverlay(const Help &help)
{
    const Balloon *balloon = help.balloonWidget();
    return balloon->mapTo(&help, balloon->pointerTip());
}

QString topicText(const char *key)
{
    return GUIView::topic_text(GUIView::helpTopics().value(QLatin1String(key)));
}

// Help mode over the window with the given topics instead of the window's own.
void showWith(WindowRig &rig, const QMultiMap<QString, QRect> &topics, bool hint = false)
{
    Help &help = overlayOf(rig);
    help.showHelp(false, hint);
    help.setTopics(topics);
    rig.settle();
}

} // namespace

TEST(HelpTopics, EveryTopicHasATitleAndTheTextsTheWindowNames)
{
    const auto &topics = GUIView::helpTopics();
    EXPECT_EQ(topics.size(), 46);
    for (auto it = topics.cbegin(); it != topics.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_GE(it.value().size(), 4);
        EXPECT_EQ(it.value().at(0), QLatin1String("<h3 align=\"center\">"));
        EXPECT_EQ(it.value().at(2), QLatin1String("</h3>"));
    }
    EXPECT_EQ(topicText("hNavigation"), QLatin1String("<h3 align=\"center\">NAVIGATION</h3>Load next or previous track"));
    EXPECT_EQ(topicText("hHCPerformanceModes"), topicText("hBJPerformanceModes"));
    EXPECT_EQ(topicText("hHHighResolutionWaveforms"), topicText("hVHighResolutionWaveforms"));
    // The links are web or file addresses, the manual a local file.
    const QString help = topicText("hHelpMode");
    EXPECT_TRUE(help.contains(QLatin1String("<a href = \"file://")));
    EXPECT_TRUE(help.contains(QLatin1String("example.invalid")));
}

// Per layout: every visible widget named by a topic gives its rectangle in
// the window, a hidden one gives none.
TEST(HelpTopics, EachLayoutGivesTheVisibleTopicWidgetsTheirRectangles)
{
    WindowRig rig;
    rig.show(1920, 1080);
    for (int layout = 0; layout <= dj::view::DJMainWindow::prepareLayout; ++layout) {
        SCOPED_TRACE(layout);
        rig.selectLayout(layout);
        const QMultiMap<QString, QRect> balloons = rig.window->help_balloons(false);
        int expected = 0;
        for (const QString &key : GUIView::helpTopics().keys()) {
            const QString text = topicText(key.toLatin1().constData());
            const QList<QRect> rects = balloons.values(text);
            for (QWidget *widget : rig.window->findChildren<QWidget *>(key)) {
                const QRect rect(widget->mapTo(rig.window.get(), QPoint(0, 0)), widget->size());
                if (widget->isVisible()) {
                    ++expected;
                    EXPECT_TRUE(rects.contains(rect)) << key.toStdString();
                    EXPECT_TRUE(rig.window->rect().intersects(rect)) << key.toStdString();
                }
            }
        }
        EXPECT_EQ(balloons.size(), expected);
        const bool effects = layout != dj::view::DJMainWindow::prepareLayout && layout != 5;
        EXPECT_EQ(balloons.contains(topicText("hEffectsRack")), effects);
        EXPECT_EQ(balloons.contains(topicText("hHotcue")), layout == dj::view::DJMainWindow::prepareLayout);
    }
}

TEST(HelpTopics, AHiddenPanelGivesNoRectangle)
{
    WindowRig rig;
    rig.show(1920, 1080);
    rig.selectLayout(0);
    ASSERT_TRUE(rig.window->help_balloons(false).contains(topicText("hEffectsRack")));
    rig.property(dj::AUDIO_FX_PANEL, 0, false);
    rig.settle();
    EXPECT_FALSE(rig.window->help_balloons(false).contains(topicText("hEffectsRack")));
}

TEST(HelpTopics, ButtonsOnlyGivesTheTwoButtonsWithTheirNews)
{
    WindowRig rig;
    rig.show(1920, 1080);
    rig.window->show_help_notification(QStringLiteral("help"), QStringLiteral("New: lessons"));
    const QMultiMap<QString, QRect> balloons = rig.window->help_balloons(true);
    const QWidget *button = rig.window->findChild<QWidget *>(QStringLiteral("hHelpMode"));
    EXPECT_EQ(balloons.values(QStringLiteral("New: lessons")),
              QList<QRect>{QRect(button->mapTo(rig.window.get(), QPoint(0, 0)), button->size())});
    const QWidget *lessons = rig.window->findChild<QWidget *>(QStringLiteral("hEasyLearning"));
    EXPECT_EQ(balloons.values(QString()).size(), lessons && lessons->isVisible() ? 1 : 0);
    EXPECT_EQ(balloons.size(), lessons && lessons->isVisible() ? 2 : 1);
}

// News waiting at the help or the lessons button: the first hover over the
// button shows it in a hint balloon there, once; the mark and the stored news go.
TEST(HelpOverlay, NewsAtAButtonShowsOnceInAHintBalloonAtTheFirstHover)
{
    const struct
    {
        const char *kind;
        const char *key;
        const char *setting;
    } cases[] = {{"help", "hHelpMode", "help-content"}, {"tutorix", "hEasyLearning", "tutorix-content"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        WindowRig rig;
        rig.show(1920, 1080);
        QWidget *button = rig.window->findChild<QWidget *>(QLatin1String(c.key));
        ASSERT_TRUE(button);
        button->show(); // the lessons button shows when the browser settings say so
        auto *svg = qobject_cast<dj::view::SvgButton *>(button);
        if (!svg)
            svg = button->findChild<dj::view::SvgButton *>();
        ASSERT_TRUE(svg);
        dj::settings_manager *store = dj::settings_manager::instance();
        store->set_value(SETTINGS_ABOUT, QLatin1String(c.setting), QStringLiteral("%3Cb%3ENews%3C%2Fb%3E"));
        rig.window->show_help_notification(QLatin1String(c.kind), QStringLiteral("<b>News</b>"));
        rig.settle();

        // The pointer comes onto the button and rests there.
        const QRect rect(button->mapTo(rig.window.get(), QPoint(0, 0)), button->size());
        QCursor::setPos(rig.window->mapToGlobal(rect.center()));
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(svg, &enter);
        Help &help = overlayOf(rig);
        ASSERT_TRUE(help.isVisible());
        EXPECT_TRUE(rig.window->help_notification(QLatin1String(c.kind)).isEmpty());
        EXPECT_TRUE(store->get_value(SETTINGS_ABOUT, QLatin1String(c.setting)).isEmpty());
        EXPECT_FALSE(rig.window->browser()->accountNotification());
        ASSERT_TRUE(help.balloonWidget()->isVisible());
        EXPECT_EQ(help.balloonWidget()->text(), QStringLiteral("<b>News</b>"));
        EXPECT_EQ(help.shownTopic(), rect.adjusted(-3, -3, 3, 3));
        EXPECT_TRUE(help.shownTopic().adjusted(-1, -1, 1, 1).contains(tipInOverlay(help)));
        // Off the button the hint closes, and the next hover finds no news.
        hover(help, {900, 700});
        EXPECT_FALSE(help.isVisible());
        QCoreApplication::sendEvent(svg, &enter);
        EXPECT_FALSE(help.isVisible());
    }
}

// The "?" button: help mode opens on the help-mode topic, its balloon at the button.
TEST(HelpOverlay, TheHelpButtonOpensOnTheHelpModeTopic)
{
    WindowRig rig;
    rig.show(1920, 1080);
    Help &help = helpModeOf(rig);
    ASSERT_TRUE(help.isVisible());
    EXPECT_EQ(help.size(), rig.window->size());
    const QWidget *button = rig.window->findChild<QWidget *>(QStringLiteral("hHelpMode"));
    const QRect rect(button->mapTo(rig.window.get(), QPoint(0, 0)), button->size());
    EXPECT_EQ(help.shownTopic(), rect.adjusted(-3, -3, 3, 3));
    EXPECT_EQ(help.balloonWidget()->text(), rig.window->help_mode_text());
    // The title bar's button is near the top: the balloon hangs below it.
    EXPECT_TRUE(help.shownTopic().adjusted(0, 0, 0, 1).contains(tipInOverlay(help)));
    EXPECT_GT(boxInOverlay(help).top(), rect.bottom());
    for (const auto &sent : rig.actions.sent)
        EXPECT_NE(sent.action, dj::UI_ABOUT);
}

// Hovering picks the inner of two nested topics, whatever their order, and
// the first text of two that overlap without nesting.
TEST(HelpOverlay, HoverPicksTheInnerTopicAndTheFirstOfOverlappingOnes)
{
    const QRect outer(400, 400, 600, 300);
    const QRect inner(500, 450, 80, 40);
    const QRect other(900, 600, 300, 200); // overlaps outer, not nested
    const struct
    {
        const char *outerText;
        const char *innerText;
        QPoint pos;
        const char *expected;
    } cases[] = {
        {"A outer", "B inner", {520, 460}, "B inner"}, {"B outer", "A inner", {520, 460}, "A inner"},
        {"B outer", "A inner", {450, 600}, "B outer"}, {"A outer", "B inner", {950, 650}, "A outer"},
        {"D outer", "B inner", {950, 650}, "C other"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        WindowRig rig;
        rig.show(1920, 1080);
        QMultiMap<QString, QRect> topics;
        topics.insert(QLatin1String(c.outerText), outer);
        topics.insert(QLatin1String(c.innerText), inner);
        topics.insert(QStringLiteral("C other"), other);
        showWith(rig, topics);
        Help &help = overlayOf(rig);
        hover(help, c.pos);
        ASSERT_TRUE(help.balloonWidget()->isVisible());
        EXPECT_EQ(help.balloonWidget()->text(), QLatin1String(c.expected));
        EXPECT_TRUE(help.shownTopic().contains(c.pos));
    }
}

// From the outer topic onto the nested one: the outer clears, the next hover
// shows the inner.
TEST(HelpOverlay, MovingOntoANestedTopicShowsIt)
{
    WindowRig rig;
    rig.show(1920, 1080);
    QMultiMap<QString, QRect> topics;
    topics.insert(QStringLiteral("outer"), QRect(400, 400, 600, 300));
    topics.insert(QStringLiteral("inner"), QRect(500, 450, 80, 40));
    showWith(rig, topics);
    Help &help = overlayOf(rig);
    hover(help, {450, 600});
    EXPECT_EQ(help.balloonWidget()->text(), QStringLiteral("outer"));
    hover(help, {520, 460});
    EXPECT_FALSE(help.balloonWidget()->isVisible());
    hover(help, {521, 460});
    EXPECT_EQ(help.balloonWidget()->text(), QStringLiteral("inner"));
    hover(help, {5, 5});
    EXPECT_FALSE(help.balloonWidget()->isVisible());
    EXPECT_TRUE(help.isVisible());
}

// Near the top the balloon hangs below the topic, near the bottom it stands
// above it, in between it goes where there is most room.
TEST(HelpOverlay, TheBalloonSideFollowsTheRoomAroundTheTopic)
{
    enum Side { Below, Above, Right, Left };
    const struct
    {
        QRect topic;
        Side side;
    } cases[] = {
        {{100, 50, 80, 40}, Below},     {{1700, 100, 200, 100}, Below}, {{100, 1000, 80, 40}, Above},
        {{1700, 900, 200, 100}, Above}, {{50, 300, 60, 500}, Right},    {{1800, 300, 60, 500}, Left},
    };
    WindowRig rig;
    rig.show(1920, 1080);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.side);
        showWith(rig, {{QStringLiteral("<b>topic</b> text"), c.topic}});
        Help &help = overlayOf(rig);
        hover(help, c.topic.center());
        ASSERT_TRUE(help.balloonWidget()->isVisible());
        const QRect grown = c.topic.adjusted(-3, -3, 3, 3);
        const QRect box = boxInOverlay(help);
        const QPoint tip = tipInOverlay(help);
        switch (c.side) {
        case Below:
            EXPECT_GT(box.top(), grown.bottom());
            EXPECT_EQ(tip.y(), grown.bottom() + 1);
            break;
        case Above:
            EXPECT_LT(box.bottom(), grown.top());
            EXPECT_EQ(tip.y(), grown.top());
            break;
        case Right:
            EXPECT_GT(box.left(), grown.right());
            EXPECT_EQ(tip.x(), grown.right() + 1);
            break;
        case Left:
            EXPECT_LT(box.right(), grown.left());
            EXPECT_EQ(tip.x(), grown.left());
            break;
        }
        EXPECT_TRUE(rig.window->rect().contains(box));
        hover(help, {0, 0});
    }
}

// A text taller than the room scrolls inside the balloon.
TEST(HelpOverlay, ATallTextScrolls)
{
    WindowRig rig;
    rig.show(1920, 1080);
    QString text;
    for (int line = 0; line < 200; ++line)
        text += QStringLiteral("line %1<br>").arg(line);
    const QRect topic(100, 100, 80, 40);
    showWith(rig, {{text, topic}});
    Help &help = overlayOf(rig);
    hover(help, topic.center());
    const auto *area = help.balloonWidget()->findChild<QScrollArea *>();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->height(), help.balloonWidget()->height() - 30);
    EXPECT_LT(area->height(), area->widget()->height());
}

// Hint style: the pointer may go from the button onto its balloon; anywhere
// else closes the overlay until it is shown again.
TEST(HelpOverlay, HintStyleClosesOffTheButtonAndTheBalloon)
{
    WindowRig rig;
    rig.show(1920, 1080);
    const QRect button(1700, 10, 30, 30);
    Help &help = overlayOf(rig);
    help.setTopics({{QStringLiteral("News"), button}});
    QCursor::setPos(rig.window->mapToGlobal(QPoint(900, 900)));
    help.showHelp(true, true);
    rig.settle();
    // No topic carries the help-mode text: nothing shows until the pointer comes.
    EXPECT_FALSE(help.balloonWidget()->isVisible());
    hover(help, button.center());
    ASSERT_TRUE(help.balloonWidget()->isVisible());
    hover(help, boxInOverlay(help).center());
    EXPECT_TRUE(help.isVisible());
    EXPECT_TRUE(help.balloonWidget()->isVisible());
    hover(help, {900, 900});
    EXPECT_FALSE(help.isVisible());
    // Shown again, it answers the pointer again.
    help.showHelp(false, true);
    hover(help, button.center());
    EXPECT_TRUE(help.balloonWidget()->isVisible());
}

TEST(HelpOverlay, ResizingClearsTheTopicAndRebuildsTheTopics)
{
    WindowRig rig;
    rig.show(1920, 1080);
    rig.window->receive_action(dj::UI_ABOUT, 0, dj::control_value());
    rig.settle();
    Help &help = overlayOf(rig);
    ASSERT_TRUE(help.balloonWidget()->isVisible());
    rig.window->resize(1600, 1000);
    rig.settle();
    EXPECT_FALSE(help.balloonWidget()->isVisible());
    EXPECT_EQ(help.size(), rig.window->size());
    EXPECT_EQ(rig.window->width(), 1600);
    // The settings button moved with the window's right edge: its new place shows it.
    const QWidget *settings = rig.window->findChild<QWidget *>(QStringLiteral("hSettings"));
    const QPoint at = settings->mapTo(rig.window.get(), settings->rect().center());
    hover(help, at);
    ASSERT_TRUE(help.balloonWidget()->isVisible());
    EXPECT_EQ(help.balloonWidget()->text(), topicText("hSettings"));
}

// A click anywhere closes help mode, on the overlay and on the balloon's text.
TEST(HelpOverlay, AClickCloses)
{
    for (bool onBalloon : {false, true}) {
        SCOPED_TRACE(onBalloon);
        WindowRig rig;
        rig.show(1920, 1080);
        Help &help = helpModeOf(rig);
        ASSERT_TRUE(help.isVisible());
        if (onBalloon) {
            QWidget *label = help.balloonWidget()->findChild<QLabel *>();
            QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, 2));
        } else {
            QTest::mouseClick(&help, Qt::LeftButton, {}, QPoint(900, 900));
        }
        EXPECT_FALSE(help.isVisible());
        // Dismissed: hovering shows nothing until it is shown again.
        hover(help, QPoint(10, 10));
        EXPECT_FALSE(help.balloonWidget()->isVisible());
    }
}

// Without a desktop opener (as on this test platform) the manual's link says
// in the balloon where the manual is; with one the text stays as it was.
TEST(HelpOverlay, TheManualsLinkSaysWhereTheManualIsWhenNoProgramOpensIt)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "a desktop opener may answer on " << QGuiApplication::platformName().toStdString();
    const QString manual = dj::maker_address::manual();
    const QString where = QDir::toNativeSeparators(QUrl(manual).toLocalFile());
    for (const bool opener : {true, false}) {
        SCOPED_TRACE(opener ? "with an opener" : "without one");
        WindowRig rig;
        rig.show(1920, 1080);
        Help &help = helpModeOf(rig);
        ASSERT_TRUE(help.isVisible());
        auto *label = help.balloonWidget()->findChild<dj::view::SuperLabel *>();
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(label->text().contains(manual.toHtmlEscaped()));
        const QString before = help.balloonWidget()->text();
        std::unique_ptr<dj::test::UrlCatcher> catcher;
        if (opener)
            catcher = std::make_unique<dj::test::UrlCatcher>(std::initializer_list<const char *>{"file"});
        emit label->linkActivated(manual);
        rig.settle();
        EXPECT_TRUE(help.isVisible());
        if (opener) {
            EXPECT_EQ(catcher->opened, QStringList{manual});
            EXPECT_EQ(help.balloonWidget()->text(), before);
        } else {
            // Below the text, not in the link's own address.
            const QString text = help.balloonWidget()->text();
            EXPECT_TRUE(text.startsWith(before));
            EXPECT_TRUE(text.mid(before.size()).contains(where.toHtmlEscaped())) << text.toStdString();
            EXPECT_TRUE(help.balloonWidget()->isVisible());
        }
    }
}

// Without a compositing manager a translucent window is drawn over black, so
// help mode would turn the window grey: the overlay lays itself over a
// picture of the main window instead, dimmed by its panels, and frames the
// topic with its balloon as usual.
TEST(HelpOverlay, WithoutACompositorTheOverlayShowsTheWindowUnderItsPanels)
{
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette red = window.palette();
    red.setColor(QPalette::Window, Qt::red);
    window.setPalette(red);
    window.setGeometry(0, 0, 400, 300);
    window.show();
    QCoreApplication::processEvents();
    for (const bool composing : {false, true}) {
        SCOPED_TRACE(composing);
        Help help(&window);
        help.setCompositionCheck([composing] { return composing; });
        help.setTopics({{QStringLiteral("<h3>TOPIC</h3>text"), QRect(20, 20, 60, 40)}});
        help.showHelp(false, false);
        QCoreApplication::processEvents();
        hover(help, QPoint(40, 40));
        QCoreApplication::processEvents();
        EXPECT_TRUE(help.balloonWidget()->isVisible());
        const QImage shot = help.grab().toImage();
        const QColor dimmed = shot.pixelColor(380, 10);
        if (composing) {
            // The compositor lays the translucent panel over the window.
            EXPECT_LT(dimmed.alpha(), 255);
        } else {
            EXPECT_EQ(dimmed.alpha(), 255);
            EXPECT_GT(dimmed.red(), dimmed.green() + 100) << dimmed.name().toStdString();
            EXPECT_GT(dimmed.green(), 0) << "the panels dim the picture";
        }
        help.hideHelp();
    }
}

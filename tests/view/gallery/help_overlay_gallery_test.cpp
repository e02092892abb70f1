// Help mode over the main window in each of its seven layouts on an X
// server: the pointer rests on every visible topic in turn (reported to the overlay as
// the window system reports it), the balloon and
// the frame must point at the topic's widget. Pictures of each layout's
// help-mode opening, of the four-deck layout's topics and of the news hints
// at the help and lessons buttons are saved for a person to look at.

#include "tests/view/window/window_rig.h"
#include "view/buttons/svg_button.h"
#include "view/tour/help_overlay.h"
#include "view/window/dj_main_window.h"

#include <gtest/gtest.h>

#include <QHoverEvent>
#include <QPainter>
#include <QTest>

using dj::view::Balloon;
using dj::view::Help;

namespace {

// The pointer resting at pos, as the window system reports it to the overlay.
void hover(Help &help, QPoint pos)
{
    QHoverEvent event(QEvent::HoverMove, pos, QPoint(-1, -1));
    QCoreApplication::sendEvent(&help, &event);
}

QPoint tipInOverlay(const Help &help)
{
    const Balloon *balloon = help.balloonWidget();
    return balloon->mapTo(&help, balloon->pointerTip());
}

// The overlay over the window as a compositing desktop shows them.
void savePicture(QWidget &window, Help &help, const QString &name)
{
    QImage picture = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, help.grab());
    painter.end();
    const QString path = QStringLiteral(QUAVEX_MAIN_WINDOW_PNG_DIR "/help-%1.png").arg(name);
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
}

// Each topic's rectangle grown by the overlay's frame: the shown topic is
// one of them.
bool isTopicOf(const QMultiMap<QString, QRect> &topics, const QString &text, const QRect &shown)
{
    for (const QRect &rect : topics.values(text)) {
        if (rect.adjusted(-3, -3, 3, 3) == shown)
            return true;
    }
    return false;
}

} // namespace

TEST(HelpOverlayGallery, EveryLayoutsBalloonsPointAtTheirWidgets)
{
    dj::test::WindowRig rig;
    rig.window->setMinimumSize(0, 0);
    rig.window->setGeometry(0, 0, 1920, 1080);
    rig.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
    rig.settle();
    dj::test::fillLibrary(rig);
    Help &help = *rig.window->help_overlay();
    for (int layout = 0; layout < int(dj::view::layoutRows.size()); ++layout) {
        SCOPED_TRACE(layout);
        rig.selectLayout(layout);
        rig.window->receive_action(dj::UI_ABOUT, 0, dj::control_value());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
        ASSERT_TRUE(help.balloonWidget()->isVisible());
        rig.settle();
        savePicture(*rig.window, help, QString::number(layout));

        // The window as it has settled since help mode opened.
        const QMultiMap<QString, QRect> topics = rig.window->help_balloons(false);
        ASSERT_FALSE(topics.isEmpty());
        help.setTopics(topics);
        int shownTopics = 0;
        for (auto it = topics.cbegin(); it != topics.cend(); ++it) {
            const QPoint at = it.value().center();
            SCOPED_TRACE(QStringLiteral("topic at %1,%2").arg(at.x()).arg(at.y()).toStdString());
            // The balloon of the topic before might cover this one.
            help.clearTopic();
            const QPoint to = at;
            hover(help, to);
            if (!help.balloonWidget()->isVisible()) {
                ADD_FAILURE() << "no balloon";
                continue;
            }
            rig.settle();
            ++shownTopics;
            const QRect shown = help.shownTopic();
            // The topic under the pointer: this one or one nested in it.
            EXPECT_TRUE(shown.contains(to));
            EXPECT_TRUE(isTopicOf(topics, help.balloonWidget()->text(), shown));
            // The pointer's tip touches the frame around the widget.
            const QPoint tip = tipInOverlay(help);
            EXPECT_TRUE(shown.adjusted(-1, -1, 1, 1).contains(tip))
                << tip.x() << "," << tip.y() << " outside " << shown.x() << "," << shown.y() << " " << shown.width()
                << "x" << shown.height();
            const QRect box = help.balloonWidget()->boxRect().translated(help.balloonWidget()->mapTo(&help, QPoint()));
            EXPECT_TRUE(help.rect().contains(box));
            EXPECT_FALSE(box.intersects(shown));
            if (layout == 3)
                savePicture(*rig.window, help, QStringLiteral("3-%1").arg(shownTopics));
        }
        EXPECT_EQ(shownTopics, topics.size());
        QTest::mouseClick(&help, Qt::LeftButton, {}, QPoint(1, help.height() - 2));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !help.isVisible(); }, 2000));
    }
}

// News at the help and the lessons button: the pointer entering the button
// shows the news in a hint balloon that points at the button.
TEST(HelpOverlayGallery, NewsHintsPointAtTheirButtons)
{
    for (const char *kind : {"help", "tutorix"}) {
        SCOPED_TRACE(kind);
        dj::test::WindowRig rig;
        rig.window->setMinimumSize(0, 0);
        rig.window->setGeometry(0, 0, 1920, 1080);
        rig.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
        const bool help = QLatin1String(kind) == QLatin1String("help");
        QWidget *button = rig.window->findChild<QWidget *>(help ? QStringLiteral("hHelpMode")
                                                                : QStringLiteral("hEasyLearning"));
        ASSERT_TRUE(button);
        button->show(); // the lessons button shows when the browser settings say so
        rig.settle();
        rig.window->show_help_notification(QLatin1String(kind),
                                           help ? QStringLiteral("<h3 align=\"center\">NEW</h3>The lessons panel has new pages.")
                                                : QStringLiteral("<b>New lesson:</b> beat matching by ear"));
        auto *svg = qobject_cast<dj::view::SvgButton *>(button);
        if (!svg)
            svg = button->findChild<dj::view::SvgButton *>();
        ASSERT_TRUE(svg);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(svg, &enter);
        Help &overlay = *rig.window->help_overlay();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
        const QRect rect(button->mapTo(rig.window.get(), QPoint(0, 0)), button->size());
        hover(overlay, rect.center());
        ASSERT_TRUE(overlay.balloonWidget()->isVisible());
        rig.settle();
        EXPECT_EQ(overlay.shownTopic(), rect.adjusted(-3, -3, 3, 3));
        EXPECT_TRUE(overlay.shownTopic().adjusted(-1, -1, 1, 1).contains(tipInOverlay(overlay)));
        savePicture(*rig.window, overlay, QStringLiteral("news-%1").arg(QLatin1String(kind)));
        overlay.hideHelp();
    }
}

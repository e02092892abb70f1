#include "common/drag_and_drop.h"
#include "tests/support/temp_home.h"
#include "tests/view/window/window_rig.h"
#include "view/buttons/button_view.h"
#include "view/deck/deck_sampler.h"
#include "view/deck/dj_deck.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <memory>

namespace {

// Drags what deck 1's heading would carry onto deck 2's panel and drops it there.
void dropFromDeckOne(dj::view::DJDeck &target, const QString &track)
{
    const std::unique_ptr<QMimeData> mime(dj::common::createDragAndDropMime(1, track));
    const QPoint at = target.rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
}

int loadsOf(const dj::test::WindowRig &rig, int deck)
{
    int loads = 0;
    for (const dj::test::HubAction &sent : rig.actions.sent)
        loads += sent.action == dj::UI_LOAD && sent.channel == deck;
    return loads;
}

} // namespace

// Another deck's track loads into the deck it is dropped on; a track that went
// away meanwhile (unloaded, or its file gone) is refused without a word.
TEST(DeckPanelDrop, AnotherDecksTrackLoadsUnlessItIsGone)
{
    dj::test::WindowRig rig;
    rig.show();
    dj::view::DJDeck *deck2 = rig.window->deck(2);
    const QString track = rig.home.path(QStringLiteral("track.wav"));
    QFile file(track);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();

    dropFromDeckOne(*deck2, track);
    EXPECT_EQ(loadsOf(rig, 2), 1);

    ASSERT_TRUE(QFile::remove(track));
    dropFromDeckOne(*deck2, track);
    dropFromDeckOne(*deck2, QString());
    EXPECT_EQ(loadsOf(rig, 2), 1);
}

namespace {

// Drags mime over the window from outside to a point of widget and drops it,
// as the window hands a drag to the widget under the pointer that takes drops.
void dragAndDrop(dj::view::DJMainWindow &window, QWidget &widget, QMimeData *mime)
{
    const std::unique_ptr<QMimeData> owned(mime);
    const QPoint global = widget.mapToGlobal(widget.rect().center());
    QWidget *target = window.childAt(window.mapFromGlobal(global));
    while (target && !target->acceptDrops())
        target = target->parentWidget();
    ASSERT_NE(target, nullptr);
    const QPoint at = target->mapFromGlobal(global);
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// The loading actions the window sent.
std::vector<dj::test::HubAction> loadsSent(const dj::test::WindowRig &rig)
{
    std::vector<dj::test::HubAction> sent;
    for (const dj::test::HubAction &action : rig.actions.sent) {
        if (action.action == dj::UI_LOAD || action.action == dj::UI_DRAG2SAMPLE || action.action == dj::UI_SAMPLE_LOAD)
            sent.push_back(action);
    }
    return sent;
}

std::vector<std::pair<dj::UIActionEnum, int>> sentActions(const dj::test::WindowRig &rig)
{
    std::vector<std::pair<dj::UIActionEnum, int>> sent;
    for (const dj::test::HubAction &action : loadsSent(rig))
        sent.emplace_back(action.action, action.channel);
    return sent;
}

} // namespace

// Over a sampler deck's cells, drops reach the cells and not the panel's drop
// zone beneath: deck 1's heading turns its loop into a sample of the cell, and
// an audio file loads into the cell. The same drops on a track deck load it.
TEST(DeckPanelDrop, DropsOnASamplerCellReachTheCell)
{
    dj::test::WindowRig rig;
    rig.show();
    rig.selectLayout(2); // two decks and two samplers
    const QString track = rig.home.path(QStringLiteral("track.wav"));
    QFile file(track);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    dj::view::DJDeck *deck3 = rig.window->deck(3);
    auto *sampler = deck3->findChild<dj::view::performance_deck_samplers *>(QStringLiteral("_backgroundSampler"));
    ASSERT_NE(sampler, nullptr);
    const auto fileMime = [&] {
        auto *mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(track)});
        return mime;
    };

    rig.property(dj::AUDIO_DECK_MODE, 3, 1);
    rig.settle();
    ASSERT_TRUE(sampler->isVisible());
    QWidget *pad = sampler->play_pad(2, 3);
    dragAndDrop(*rig.window, *pad, dj::common::createDragAndDropMime(1, track));
    dragAndDrop(*rig.window, *pad, fileMime());
    using Sent = std::vector<std::pair<dj::UIActionEnum, int>>;
    EXPECT_EQ(sentActions(rig), (Sent{{dj::UI_DRAG2SAMPLE, 1}, {dj::UI_SAMPLE_LOAD, 3002}}));
    const std::vector<dj::test::HubAction> loads = loadsSent(rig);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].value.value, 3002.0);
    EXPECT_EQ(loads[0].value.extra.toInt(), 2);
    EXPECT_EQ(loads[1].value.value, 3.0);
    EXPECT_EQ(loads[1].value.extra.toString(), track);

    // The panel's heading lies outside the sampler deck: the drop zone loads the deck.
    rig.actions.sent.clear();
    dragAndDrop(*rig.window, *deck3->findChild<QWidget *>(QStringLiteral("_topInfo")), fileMime());
    EXPECT_EQ(sentActions(rig), (Sent{{dj::UI_LOAD, 3}}));

    rig.actions.sent.clear();
    rig.property(dj::AUDIO_DECK_MODE, 3, 0);
    rig.settle();
    ASSERT_FALSE(sampler->isVisible());
    dragAndDrop(*rig.window, *deck3, dj::common::createDragAndDropMime(1, track));
    EXPECT_EQ(sentActions(rig), (Sent{{dj::UI_LOAD, 3}}));
}

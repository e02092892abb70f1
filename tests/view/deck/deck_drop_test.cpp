#include "common/drag_and_drop.h"
#include "tests/support/temp_home.h"
#include "tests/view/window/window_rig.h"
#include "view/deck/dj_deck.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>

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

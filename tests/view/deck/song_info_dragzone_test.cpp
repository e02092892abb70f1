#include "common/drag_and_drop.h"
#include "view/deck/song_info_dragzone.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

using dj::view::SongInfoDragzone;

namespace {

// Counts the presses that reach the zone's parent.
class PressCounter : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

void mouse(QWidget &widget, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

struct Zone
{
    Zone()
        : zone(new SongInfoDragzone(1, &parent))
    {
        zone->set_deck(3);
        zone->resize(300, 40);
        parent.resize(300, 40);
        parent.show();
    }
    PressCounter parent;
    SongInfoDragzone *zone;
};

const QPoint kStart(10, 10);

} // namespace

// A drag far enough carries the deck and its track.
TEST(SongInfoDragzone, ADragCarriesTheDeckAndItsTrack)
{
    Zone z;
    z.zone->set_track_text(QStringLiteral("/music/a.flac"));
    mouse(*z.zone, QEvent::MouseButtonPress, Qt::LeftButton, kStart);
    dj::common::DragAndDropData payload;
    bool read = false;
    Qt::DropActions allowed;
    const auto readDrag = [&] {
        if (auto *drag = z.zone->findChild<QDrag *>(); drag && !read) {
            read = dj::common::readDragAndDropData(payload, drag->mimeData());
            allowed = drag->supportedActions();
        }
    };
    // Where the platform runs the drag in a loop of its own. Where it does
    // not, the zone's end drops the call, which would find this test gone.
    QTimer::singleShot(0, z.zone, [&] {
        readDrag();
        mouse(*z.zone, QEvent::MouseButtonRelease, Qt::LeftButton, kStart);
    });
    mouse(*z.zone, QEvent::MouseMove, Qt::LeftButton, kStart + QPoint(QApplication::startDragDistance() + 5, 0));
    // Where it ends at once, the drag object waits for deletion.
    readDrag();
    ASSERT_TRUE(read);
    EXPECT_EQ(payload.number, 3);
    EXPECT_EQ(payload.text, QStringLiteral("/music/a.flac"));
    EXPECT_EQ(allowed, Qt::MoveAction);
}

TEST(SongInfoDragzone, NoDragWithoutATrackOrAFarEnoughMove)
{
    Zone z;
    // An empty deck: the press reaches the panel, but never arms.
    mouse(*z.zone, QEvent::MouseButtonPress, Qt::LeftButton, kStart);
    EXPECT_EQ(z.parent.presses, 1);
    mouse(*z.zone, QEvent::MouseMove, Qt::LeftButton, kStart + QPoint(50, 0));
    EXPECT_EQ(z.zone->findChild<QDrag *>(), nullptr);
    mouse(*z.zone, QEvent::MouseButtonRelease, Qt::LeftButton, kStart);

    // A right press is the zone's own.
    mouse(*z.zone, QEvent::MouseButtonPress, Qt::RightButton, kStart);
    EXPECT_EQ(z.parent.presses, 1);

    // A short move waits; the track cleared meanwhile ends the wait.
    z.zone->set_track_text(QStringLiteral("/music/b.mp3"));
    mouse(*z.zone, QEvent::MouseButtonPress, Qt::LeftButton, kStart);
    mouse(*z.zone, QEvent::MouseMove, Qt::LeftButton, kStart + QPoint(1, 0));
    z.zone->set_track_text(QString());
    mouse(*z.zone, QEvent::MouseMove, Qt::LeftButton, kStart + QPoint(50, 0));
    EXPECT_EQ(z.zone->findChild<QDrag *>(), nullptr);
}

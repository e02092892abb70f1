// Rows of the browser's table dragged with the mouse onto the decks of the
// whole main window, wired to the engine on the no-sound device: the deck
// dropped on opens the track, as the engine's property reports say.

#include "common/meta_types.h"
#include "dbase/vplaylist_database.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/view/library_shutdown.h"
#include "view/browser/browser_view.h"
#include "view/browser/track_list_view.h"
#include "view/deck/deck_sampler.h"
#include "view/dropzones/dropzone_view.h"
#include "view/window/dj_main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <memory>

namespace dj::audio {
namespace {

class TrackDragOnEngine : public test::EngineWithTracks
{
protected:
    void SetUp() override
    {
        EngineWithTracks::SetUp();
        registerEngineMetaTypes();
        window = std::make_unique<view::DJMainWindow>(&vulkan);
        // As the main controller wires the window and the engine.
        QObject::connect(window.get(), &view::GUIView::send_ui_action, engine, &BassControl::received_ui_action);
        QObject::connect(engine, &BassControl::send_audio_property_changed_fps_rate, window.get(),
                         &view::GUIView::received_audio_property_changed);
        QObject::connect(engine, &BassControl::send_error, window.get(), &view::GUIView::received_error);
        for (const char *name : {"Opening.wav", "Second Wind.wav", "Closing.wav"})
            paths.append(track(QLatin1String(name)));
        // The whole window on the screen: the drop finds its deck under the pointer.
        window->setMinimumSize(0, 0);
        window->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->browser()->UpdateTracksTables(QString(), dbase::category::AllSongs, QVariant());
        ASSERT_TRUE(dj::test::waitFor([this] { return table()->tableModel()->rowCount() == paths.size(); }));
    }

    void TearDown() override
    {
        window.reset();
        EngineWithTracks::TearDown();
    }

    view::TrackListView *table() const { return window->browser()->track_list(); }

    // The shown drop zone of the deck.
    view::dropzone_view *zoneOf(int deck) const
    {
        for (view::dropzone_view *zone : window->findChildren<view::dropzone_view *>())
            if (zone->channel() == deck && zone->isVisible() && zone->parentWidget()->isVisible())
                return zone;
        return nullptr;
    }

    int rowOf(const QString &path) const
    {
        for (int row = 0; row < table()->tableModel()->rowCount(); ++row)
            if (table()->tableModel()->index(row, 0).data(dbase::SearchTableModel::PathRole).toString() == path)
                return row;
        return -1;
    }

    // Presses on the track's row, moves a pixel, then over the zone's
    // centre, and lets go there, as the user drags with the mouse.
    void dragOnto(const QString &path, QWidget *target)
    {
        // A layout just chosen may still be placing its panels (on a busy
        // machine for longer): both ends of the drag are taken again until
        // the zone's centre shows its deck inside the window (a drag leaving
        // the window goes to the system) and the row shows in the table.
        QWidget *cells = table()->viewport();
        QPoint centre;
        QPoint start;
        ASSERT_TRUE(dj::test::waitFor([&] {
            centre = target->mapToGlobal(target->rect().center());
            const QModelIndex index = table()->tableModel()->index(rowOf(path), 0);
            table()->scrollTo(index);
            start = table()->visualRect(index).center();
            const QWidget *under = QApplication::widgetAt(centre);
            const QRect windowArea(window->mapToGlobal(QPoint(0, 0)), window->size());
            return under && target->parentWidget()->isAncestorOf(under) && windowArea.contains(centre)
                   && cells->rect().contains(start);
        }));
        const QPoint end = cells->mapFromGlobal(centre);
        const auto mouse = [cells](QEvent::Type type, const QPoint &at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, at, cells->mapToGlobal(at), button, held, Qt::NoModifier);
            QApplication::sendEvent(cells, &event);
        };
        mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, start + QPoint(1, 0), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    }

    // Whether the engine reported the track open on the deck.
    bool opened(int deck, const QString &path) const
    {
        return dj::test::waitFor([&] {
            for (const test::EngineReport &report : recorder->of(AUDIO_TRACK_OPENED))
                if (report.channel == deck && report.value.toString() == path)
                    return true;
            return false;
        });
    }

    dj::test::LibraryShutdown library;
    bool vulkan = false;
    std::unique_ptr<view::DJMainWindow> window;
    QStringList paths;
};

TEST_F(TrackDragOnEngine, ARowDroppedOnDeckTwosZoneOpensOnDeckTwo)
{
    view::dropzone_view *zone = zoneOf(2);
    ASSERT_NE(zone, nullptr);
    ASSERT_NO_FATAL_FAILURE(dragOnto(paths[1], zone));
    EXPECT_TRUE(opened(2, paths[1]));
    EXPECT_TRUE(recorder->channelsOf(AUDIO_TRACK_OPENED).count(1) == 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TrackDragOnEngine, InTheFourDeckLayoutEachDeckDroppedOnOpensTheTrack)
{
    window->set_layout(3);
    for (int deck = 3; deck <= 4; ++deck)
        ASSERT_TRUE(dj::test::waitFor([&] { return ask(deck, [](BassStream &d) { return d.getDeckMode(); }) == 0; }));
    // The decks' sampler pages go once the window hears of the new modes; until
    // then a drop on decks 3 and 4 is theirs.
    ASSERT_TRUE(dj::test::waitFor([&] {
        const auto samplers = window->findChildren<view::performance_deck_samplers *>();
        return std::none_of(samplers.begin(), samplers.end(), [](QWidget *s) { return s->isVisible(); });
    }));
    QCoreApplication::processEvents();
    const int order[] = {4, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        const int deck = order[i];
        SCOPED_TRACE(deck);
        view::dropzone_view *zone = zoneOf(deck);
        ASSERT_NE(zone, nullptr);
        const QString path = paths.at(i % paths.size());
        ASSERT_NO_FATAL_FAILURE(dragOnto(path, zone));
        EXPECT_TRUE(opened(deck, path));
    }
}

} // namespace
} // namespace dj::audio

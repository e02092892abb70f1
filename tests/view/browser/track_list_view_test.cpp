#include "dbase/vplaylist_database.h"
#include "tests/dbase/library_fixture.h"
#include "view/browser/browser_dialogs.h"
#include "view/browser/track_list_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

namespace dj::test {

namespace {

// A library with 50 tracks of titles, artists, tempos, keys, genres and ratings.
class TrackListViewTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        openLibrary();
        const QStringList genres{"House", "Techno", "Disco", "Drum & Bass", "Ambient"};
        for (int i = 0; i < 50; ++i) {
            const dbase::TrackPtr track = dbase::TrackPtr::create();
            track->setValue(dbase::TrackField::absolutepath, QStringLiteral("/music/track%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
            track->setValue(dbase::TrackField::title, QStringLiteral("Track %1").arg(i + 1));
            track->setValue(dbase::TrackField::artist, QStringLiteral("Artist %1").arg(i % 7 + 1));
            track->setValue(dbase::TrackField::bpm, QString::number(118 + i % 12));
            track->setValue(dbase::TrackField::length, QString::number(180 + i * 7));
            track->setValue(dbase::TrackField::key, QString::number(i % 24));
            track->setValue(dbase::TrackField::genre, genres.at(i % genres.size()));
            track->setValue(dbase::TrackField::rating, QString::number(i % 6));
            library()->addTrackToCache(track->absolutePath(), track);
            tracks.append(track);
        }
    }
    dbase::TrackList tracks;
};

} // namespace

TEST_F(TrackListViewTest, ABpmEditIsAnnouncedBeforeItIsStoredAndReportedAfter)
{
    view::TrackListView table(nullptr, 1, false);
    table.tableModel()->ReplaceTracks(tracks);
    ASSERT_EQ(table.tableModel()->rowCount(), 50);
    QStringList order;
    QObject::connect(&table, &view::TrackListView::updateBpm, [&order, this](const control_value &) {
        order.append(QStringLiteral("announced ") + tracks.first()->value(dbase::TrackField::bpm));
    });
    QObject::connect(&table, &view::TrackListView::finishEdit, [&order, this](const QString &) {
        order.append(QStringLiteral("stored ") + tracks.first()->value(dbase::TrackField::bpm));
    });
    const int row = table.tableModel()->index(0, 0).data(dbase::SearchTableModel::PathRole).toString()
                            == tracks.first()->absolutePath()
                        ? 0
                        : -1;
    ASSERT_EQ(row, 0);
    emit table.trackDelegate()->setTag(table.tableModel()->index(0, 2), QStringLiteral("126.5"));
    EXPECT_EQ(order, (QStringList{"announced 118", "stored 126.5"}));
    // An edit of a track the library no longer has is dropped.
    library()->removeFromCache(tracks.at(1)->absolutePath());
    QSignalSpy finished(&table, &view::TrackListView::finishEdit);
    emit table.trackDelegate()->setTag(table.tableModel()->index(1, 0), QStringLiteral("Gone"));
    EXPECT_TRUE(finished.isEmpty());
}

TEST_F(TrackListViewTest, ProgressEntriesStayUntilAHundredPercent)
{
    view::TrackListView table(nullptr, 1, false);
    const dbase::TrackItemDelegate *before = table.trackDelegate();
    table.setTrackProgress(QStringLiteral("/music/track01.mp3"), 40.0f, 1);
    table.setTrackProgress(QStringLiteral("/music/track02.mp3"), 140.0f, 0);
    EXPECT_EQ(table.trackProgress().size(), 2);
    table.setTrackProgress(QStringLiteral("/music/track01.mp3"), 100.0f, 1);
    EXPECT_EQ(table.trackProgress().size(), 1);
    table.onVsyncUpdate();
    EXPECT_EQ(table.trackDelegate(), before);
}

// The table's picture: 50 tracks with keys, ratings and one download under way.
TEST_F(TrackListViewTest, Picture)
{
    view::TrackListView table(nullptr, 1, false);
    table.setStyleSheet(QStringLiteral("QTableView {background: #111111; color: #b3b3b3;}"));
    table.setColumnHidden(19, false);
    table.resize(1400, 700);
    table.tableModel()->ReplaceTracks(tracks);
    table.setEvenRowColor(QStringLiteral("#161616"));
    table.setTrackProgress(tracks.at(3)->absolutePath(), 60.0f, 0);
    table.show();
    table.onVsyncUpdate();
    table.selectRow(1);
    QApplication::processEvents();
    const QImage picture = table.grab().toImage();
    EXPECT_TRUE(picture.save(qEnvironmentVariable("QUAVEX_TABLE_PNG", QStringLiteral("browser_table.png"))));
}

} // namespace dj::test

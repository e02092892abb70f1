#include "browser/track_images.h"
#include "common/constant_tables.h"
#include "common/drag_and_drop.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/url_catcher.h"
#include "tests/support/wait_for.h"
#include "view/browser/browser_dialogs.h"
#include "view/browser/track_list_view.h"
#include "view/popups/custom_popup_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>

namespace dj::test {

namespace {

using view::TrackListView;

QString columnRecord(int column)
{
    return settings_manager::instance()->get_value(SETTINGS_BROWSER, QStringLiteral("SHOWCOL%1").arg(column));
}

void setColumnRecord(int column, const QString &text)
{
    settings_manager::instance()->set_value(SETTINGS_BROWSER, QStringLiteral("SHOWCOL%1").arg(column), text);
}

// The shown columns, left to right.
QList<int> shownColumns(const QTableView &table)
{
    QList<int> columns;
    const QHeaderView *header = table.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!table.isColumnHidden(column))
            columns.append(column);
    }
    return columns;
}

// Drags the right edge of a column's header section by dx pixels, as the
// user does with the mouse.
void dragSectionEdge(QHeaderView &header, int column, int dx)
{
    QWidget *target = header.viewport();
    const QPoint edge(header.sectionViewportPosition(column) + header.sectionSize(column) - 1, header.height() / 2);
    const auto send = [target](QEvent::Type type, const QPoint &at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, edge + QPoint(dx / 2, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, edge + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, edge + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
}

QStringList paths(const QModelIndexList &rows)
{
    QStringList list;
    for (const QModelIndex &index : rows)
        list.append(index.data(dbase::SearchTableModel::PathRole).toString());
    list.sort();
    return list;
}

// A library with 50 tracks of titles, artists, tempos, keys, genres and
// ratings, and a browser configuration with its defaults.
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
        TrackListView::writeDefaultBrowserSettings();
    }
    void TearDown() override
    {
        settings_manager::save_and_close();
        LibraryTest::TearDown();
    }
    void show(TrackListView &table, const dbase::TrackList &list)
    {
        table.filterCategory(QString(), 5, QVariant::fromValue(list));
    }
    dbase::TrackList tracks;
};

} // namespace

TEST_F(TrackListViewTest, AFirstStartShowsTheDefaultColumnsInTheirOrder)
{
    TrackListView table(nullptr, 1, false);
    EXPECT_EQ(shownColumns(table), (QList<int>{31, 10, 26, 0, 1, 3, 2, 5, 4, 6, 25}));
    // Is New, YouTube, Stores and Rank stand first, hidden.
    for (int visual = 0; visual < 4; ++visual)
        EXPECT_TRUE(table.isColumnHidden(table.horizontalHeader()->logicalIndex(visual))) << visual;
    EXPECT_EQ(table.horizontalHeader()->logicalIndex(2), 35);
    // # shows while a playlist is the browser's selection.
    library()->setCurrentPlaylist(QStringLiteral("#/Warm up"), true);
    table.applyColumnVisibility();
    EXPECT_FALSE(table.isColumnHidden(30));
    EXPECT_EQ(table.horizontalHeader()->sectionSize(30), 45);
}

TEST_F(TrackListViewTest, ColumnRecordsAreReadWithTheirRules)
{
    setColumnRecord(0, QStringLiteral("1 8"));      // width 100
    setColumnRecord(1, QStringLiteral("1 9 0"));    // width 0 reads as 100
    setColumnRecord(2, QStringLiteral("1 11 300")); // Bpm keeps its fixed width
    setColumnRecord(3, QStringLiteral("1 20 75"));
    setColumnRecord(4, QStringLiteral("1 13 abc")); // not a number: 100
    setColumnRecord(7, QString());                  // missing: a place is made for it
    TrackListView table(nullptr, 1, false);
    const QHeaderView *header = table.horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 100);
    EXPECT_EQ(header->sectionSize(1), 100);
    EXPECT_EQ(header->sectionSize(2), 67);
    EXPECT_EQ(header->sectionSize(4), 100);
    EXPECT_EQ(header->sectionResizeMode(2), QHeaderView::Fixed);
    EXPECT_EQ(header->visualIndex(0), 8);
    // Column 7 takes its default position 18; a column numbered below it
    // at 18 or later moves one on; every record is written again, a record
    // of two numbers with the default width of its position.
    EXPECT_EQ(columnRecord(7), QStringLiteral("0 18 0"));
    EXPECT_EQ(columnRecord(3), QStringLiteral("1 21 75"));
    EXPECT_EQ(columnRecord(0), QStringLiteral("1 8 232"));
    EXPECT_EQ(columnRecord(9), QStringLiteral("0 19 100"));
    EXPECT_EQ(library()->columnOrder().value(7), 18);
    // The in-memory flag of the column that had no record stays off.
    EXPECT_EQ(table.visibleFlags().at(7), 0);
    EXPECT_TRUE(table.isColumnHidden(7));
}

TEST_F(TrackListViewTest, ResizingAndMovingColumnsWriteTheirRecords)
{
    TrackListView table(nullptr, 1, false);
    table.resize(2400, 400);
    table.show();
    QHeaderView *header = table.horizontalHeader();
    dragSectionEdge(*header, 0, 300 - header->sectionSize(0));
    EXPECT_EQ(header->sectionSize(0), 300);
    EXPECT_EQ(columnRecord(0), QStringLiteral("1 8 300"));
    const QString bpm = columnRecord(2);
    header->resizeSection(2, 120);
    EXPECT_EQ(columnRecord(2), bpm);
    header->moveSection(header->visualIndex(1), 8);
    EXPECT_EQ(library()->columnOrder().value(1), 8);
    EXPECT_EQ(columnRecord(1), QStringLiteral("1 8 90"));
    EXPECT_EQ(columnRecord(0), QStringLiteral("1 9 300"));
    // A hidden column keeps the width it had.
    EXPECT_EQ(columnRecord(9), QStringLiteral("0 19 100"));
}

// A view narrower than the columns shows them narrowed, with no scroll bar
// across, and keeps the user's widths for a wider view; only the user's own
// drag of a section's edge is written.
TEST_F(TrackListViewTest, ColumnsFitANarrowViewAndOnlyTheUsersDragIsKept)
{
    QStringList records;
    for (int column = 0; column < common::trackFieldCount; ++column)
        records << columnRecord(column);
    TrackListView table(nullptr, 1, false);
    show(table, tracks);
    QHeaderView *header = table.horizontalHeader();
    const int title = header->sectionSize(0);
    const int bpm = header->sectionSize(2);
    const auto columnsWidth = [&table, header] {
        int width = 0;
        for (int column : shownColumns(table))
            width += header->sectionSize(column);
        return width;
    };
    table.resize(columnsWidth() - 150, 400);
    table.show();
    QCoreApplication::processEvents();
    EXPECT_LE(columnsWidth(), table.viewport()->width());
    EXPECT_GT(columnsWidth(), table.viewport()->width() - 10);
    EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
    EXPECT_LT(header->sectionSize(0), title);
    EXPECT_EQ(header->sectionSize(2), bpm);
    QStringList now;
    for (int column = 0; column < common::trackFieldCount; ++column)
        now << columnRecord(column);
    EXPECT_EQ(now, records);
    // The program's own resize of a column is no width of the user's.
    header->resizeSection(4, 300);
    EXPECT_EQ(columnRecord(4), records.at(4));

    dragSectionEdge(*header, 1, 40);
    const int artist = header->sectionSize(1);
    EXPECT_EQ(columnRecord(1), QStringLiteral("1 9 %1").arg(artist));
    table.resize(2400, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(0), title);
    EXPECT_EQ(header->sectionSize(1), artist);
    EXPECT_EQ(columnRecord(0), records.at(0));
    EXPECT_EQ(columnRecord(1), QStringLiteral("1 9 %1").arg(artist));
}

TEST_F(TrackListViewTest, TheHeaderMenuListsTheColumnsAndKeepsTheLastOneShown)
{
    TrackListView table(nullptr, 1, false);
    QList<QAction *> entries;
    for (QAction *action : table.headerMenu()->actions())
        if (action->isCheckable())
            entries.append(action);
    ASSERT_EQ(entries.size(), 31);
    EXPECT_FALSE(table.renumberAction()->isVisible());
    EXPECT_EQ(entries.first()->text(), QStringLiteral("Title"));
    // Hide every shown column but Title through the menu.
    for (QAction *entry : entries)
        if (entry->isChecked() && entry->data().toInt() != 0)
            entry->trigger();
    EXPECT_EQ(shownColumns(table), QList<int>{0});
    EXPECT_EQ(columnRecord(1), QStringLiteral("0 9 90"));
    entries.first()->trigger();
    EXPECT_TRUE(entries.first()->isChecked());
    EXPECT_EQ(shownColumns(table), QList<int>{0});
    // Shown again with the width it had.
    entries.at(1)->trigger();
    EXPECT_EQ(table.horizontalHeader()->sectionSize(1), 90);
    EXPECT_EQ(columnRecord(1), QStringLiteral("1 9 90"));
}

TEST_F(TrackListViewTest, APlaylistShowsItsOrderAndTheUsersKeysComeBackAfter)
{
    TrackListView table(nullptr, 1, false);
    table.trackHeader()->setMultiSortEnabled(true);
    table.sortByIndicators({{2, Qt::DescendingOrder}, {0, Qt::AscendingOrder}});
    show(table, tracks);
    const QString fastest = QStringLiteral("/music/track11.mp3"); // 129 BPM, "Track 12"
    EXPECT_EQ(table.tableModel()->index(0, 0).data(dbase::SearchTableModel::PathRole).toString(), fastest);
    library()->setCurrentPlaylist(QStringLiteral("#/Warm up"), true);
    table.filterCategory(QStringLiteral("#/Warm up"), 6, QVariant());
    EXPECT_EQ(table.trackHeader()->sortIndicators(), (dbase::SortKeys{{30, Qt::AscendingOrder}}));
    EXPECT_FALSE(table.trackHeader()->multiSortEnabled());
    EXPECT_FALSE(table.isColumnHidden(30));
    library()->setCurrentPlaylist(QString(), false);
    show(table, tracks);
    EXPECT_EQ(table.trackHeader()->sortIndicators(),
              (dbase::SortKeys{{2, Qt::DescendingOrder}, {0, Qt::AscendingOrder}}));
    EXPECT_TRUE(table.trackHeader()->multiSortEnabled());
    EXPECT_TRUE(table.isColumnHidden(30));
    EXPECT_EQ(table.tableModel()->index(0, 0).data(dbase::SearchTableModel::PathRole).toString(), fastest);
}

TEST_F(TrackListViewTest, AClickOnAHeadSortsByItsColumnAndASecondTurnsTheOrder)
{
    TrackListView table(nullptr, 1, false);
    show(table, tracks);
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        emit table.horizontalHeader()->sortIndicatorChanged(1, Qt::AscendingOrder);
        EXPECT_EQ(table.trackHeader()->sortIndicators(), (dbase::SortKeys{{1, order}}));
        EXPECT_EQ(table.tableModel()->sortIndicators(), (dbase::SortKeys{{1, order}}));
    }
    const QString first = table.tableModel()->index(0, 1).data().toString();
    EXPECT_EQ(first, QStringLiteral("Artist 7"));
}

TEST_F(TrackListViewTest, ShowingTheSameCategoryAgainReloadsUnlessAQuietReloadIsAsked)
{
    TrackListView table(nullptr, 1, false);
    show(table, tracks);
    show(table, tracks.mid(0, 10));
    EXPECT_EQ(table.tableModel()->rowCount(), 10);
    table.setQuietReload();
    show(table, tracks);
    EXPECT_EQ(table.tableModel()->rowCount(), 10);
    // Another category is shown anyway.
    table.filterCategory(QString(), 4, QVariant());
    EXPECT_EQ(table.tableModel()->rowCount(), 0);
    EXPECT_EQ(table.currentCategory(), 4);
}

TEST_F(TrackListViewTest, AReloadAfterTheLibraryChangedShowsTheNewListDespiteAQuietReload)
{
    // As after the library menu's "Import Folder": the shown list gets the new tracks.
    TrackListView table(nullptr, 1, false);
    show(table, tracks.mid(0, 10));
    table.setQuietReload();
    table.reloadCategory(QString(), 5, QVariant::fromValue(tracks));
    EXPECT_EQ(table.tableModel()->rowCount(), tracks.size());
}

TEST_F(TrackListViewTest, AListAskedForBeforeTheTableShowsHasItsWheelOnceItShowsUntilItsRowsArrive)
{
    // As at start, while the library still loads: the list is asked for
    // before the window shows and arrives after.
    TrackListView table(nullptr, 1, false);
    emit table.tableModel()->showWheel();
    EXPECT_FALSE(table.loadingWheel()->isVisible());
    table.show();
    EXPECT_TRUE(table.loadingWheel()->isVisible());
    emit table.tableModel()->hideWheel();
    EXPECT_FALSE(table.loadingWheel()->isVisible());
    table.hide();
    table.show();
    EXPECT_FALSE(table.loadingWheel()->isVisible());
}

TEST_F(TrackListViewTest, CategoryPresetsChooseTheColumnsOfDemosStoresAndQobuz)
{
    TrackListView table(nullptr, 1, false);
    const struct
    {
        int category;
        bool isNew;
        bool stores;
    } cases[] = {{86, true, true}, {93, false, true}, {5, false, false}, {85, true, true}, {20, false, false}};
    for (const auto &c : cases) {
        table.filterCategory(QString(), c.category, QVariant::fromValue(dbase::TrackList()));
        EXPECT_EQ(!table.isColumnHidden(32), c.isNew) << c.category;
        EXPECT_EQ(!table.isColumnHidden(35), c.stores) << c.category;
    }
    // The first Qobuz category only asks for the Qobuz playlists.
    QSignalSpy asked(&table, &TrackListView::QOBUZPlaylistsItemsNotification);
    table.filterCategory(QString(), 37, QVariant());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).toInt(), 34);
    EXPECT_EQ(shownColumns(table).size(), 11);
    table.filterCategory(QString(), 38, QVariant());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(shownColumns(table), (QList<int>{10, 0, 1, 3, 2, 5, 4, 6, 8}));
    // Sorting waits while Qobuz lists show.
    const dbase::SortKeys keys = table.trackHeader()->sortIndicators();
    table.sortByIndicators({{1, Qt::DescendingOrder}});
    EXPECT_EQ(table.trackHeader()->sortIndicators(), keys);
}

TEST_F(TrackListViewTest, ABpmEditIsAnnouncedBeforeItIsStoredAndReportedAfter)
{
    TrackListView table(nullptr, 1, false);
    table.tableModel()->ReplaceTracks(tracks);
    ASSERT_EQ(table.tableModel()->rowCount(), 50);
    ASSERT_EQ(table.tableModel()->index(0, 0).data(dbase::SearchTableModel::PathRole).toString(),
              tracks.first()->absolutePath());
    QStringList order;
    QObject::connect(&table, &TrackListView::updateBpm, [&order, this](const control_value &value) {
        order.append(QStringLiteral("announced ") + tracks.first()->value(dbase::TrackField::bpm));
        EXPECT_EQ(value.text, tracks.first()->absolutePath());
        EXPECT_EQ(value.extra.toInt(), 1);
    });
    QObject::connect(&table, &TrackListView::finishEdit, [&order, this](const QString &) {
        order.append(QStringLiteral("stored ") + tracks.first()->value(dbase::TrackField::bpm));
    });
    emit table.trackDelegate()->setTag(table.tableModel()->index(0, 2), QStringLiteral("126.5"));
    EXPECT_EQ(order, (QStringList{"announced 118", "stored 126.5"}));
    // Energy is stored as a number; text that is none stores 0.
    emit table.trackDelegate()->setTag(table.tableModel()->index(0, 29), QStringLiteral("high"));
    EXPECT_EQ(tracks.first()->energy(), 0);
    // An edit of a track the library no longer has is dropped.
    library()->removeFromCache(tracks.at(1)->absolutePath());
    QSignalSpy finished(&table, &TrackListView::finishEdit);
    emit table.trackDelegate()->setTag(table.tableModel()->index(1, 0), QStringLiteral("Gone"));
    EXPECT_TRUE(finished.isEmpty());
}

TEST_F(TrackListViewTest, TheSelectionFollowsItsTracksThroughASortAndADeckTrack)
{
    TrackListView table(nullptr, 1, false);
    show(table, tracks);
    table.selectRow(3);
    table.selectionModel()->select(table.tableModel()->index(7, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QStringList chosen = paths(table.selectedRows());
    ASSERT_EQ(chosen.size(), 2);
    table.sortByIndicators({{0, Qt::DescendingOrder}});
    EXPECT_EQ(paths(table.selectedRows()), chosen);
    EXPECT_NE(table.selectedRows().first().row(), 3);
    table.setDeckTrack(tracks.at(10)->absolutePath(), 2);
    EXPECT_EQ(paths(table.selectedRows()), chosen);
    EXPECT_EQ(table.selectedCount(), 2);
    EXPECT_TRUE(chosen.contains(table.currentTrackIndex().data(dbase::SearchTableModel::PathRole).toString()));
}

TEST_F(TrackListViewTest, NeighboursAreTakenAmongTheVisibleRows)
{
    TrackListView table(nullptr, 1, false);
    show(table, tracks.mid(0, 6));
    table.setRowHidden(2, true);
    const struct
    {
        int row;
        bool previous;
        int expected;
    } cases[] = {{1, false, 3}, {3, true, 1}, {0, true, 0}, {5, false, 5}, {2, false, 0}, {2, true, 2}};
    for (const auto &c : cases)
        EXPECT_EQ(table.adjacentVisibleIndex(c.row, c.previous).row(), c.expected) << c.row << c.previous;
    EXPECT_EQ(table.visibleRowIndexes().size(), 5);
}

TEST_F(TrackListViewTest, ProgressEntriesStayUntilAHundredPercent)
{
    TrackListView table(nullptr, 1, false);
    const dbase::TrackItemDelegate *before = table.trackDelegate();
    table.setTrackProgress(QStringLiteral("/music/track01.mp3"), 40.0f, 1);
    table.setTrackProgress(QStringLiteral("/music/track02.mp3"), 140.0f, 0);
    EXPECT_EQ(table.trackProgress().size(), 2);
    table.setTrackProgress(QStringLiteral("/music/track01.mp3"), 100.0f, 1);
    EXPECT_EQ(table.trackProgress().size(), 1);
    table.onVsyncUpdate();
    table.resetItemDelegate(QString());
    EXPECT_EQ(table.trackDelegate(), before);
    EXPECT_EQ(table.itemDelegate(), before);
}

namespace {

// A cover of its own colour for every track, with a darker square inside.
class FixtureCovers : public dbase::TrackImages
{
public:
    QImage cover(const QString &, const QString &path, QSize size) const override
    {
        const int side = size.isEmpty() ? 64 : std::min(size.width(), size.height());
        QImage image(side, side, QImage::Format_ARGB32);
        const QColor colour = QColor::fromHsv(int(qHash(path) % 360), 150, 210);
        image.fill(colour);
        QPainter painter(&image);
        const int inset = image.width() / 4;
        painter.fillRect(image.rect().adjusted(inset, inset, -inset, -inset), colour.darker(160));
        return image;
    }
};

} // namespace

// The table's picture: 50 tracks with covers, keys, ratings and one download under way.
TEST_F(TrackListViewTest, Picture)
{
    FixtureCovers covers;
    dbase::setTrackImages(&covers);
    setColumnRecord(19, QStringLiteral("1 28 100"));
    TrackListView table(nullptr, 1, false);
    table.setStyleSheet(QStringLiteral("QTableView {background: #111111; color: #b3b3b3;}"
                                       "QHeaderView {background: #191919;} QHeaderView::section {background: #191919; color: #b3b3b3; border: none;"
                                       " border-right: 1px solid black; padding-left: 5px;}"));
    table.resize(1400, 700);
    show(table, tracks);
    table.setEvenRowColor(QStringLiteral("#282828"));
    table.setStripedRows(true);
    table.setTrackProgress(tracks.at(11)->absolutePath(), 60.0f, 0);
    table.show();
    table.onVsyncUpdate();
    table.selectRow(1);
    QApplication::processEvents();
    const QImage picture = table.grab().toImage();
    dbase::setTrackImages(nullptr);
    EXPECT_TRUE(picture.save(qEnvironmentVariable("QUAVEX_TABLE_PNG", QStringLiteral("browser_table.png"))));
}

// A playlist of five tracks whose files exist, shown in a table of its own
// window: the rows are dragged with the mouse as the user does.
class TablePlaylistTest : public TrackListViewTest
{
protected:
    void SetUp() override
    {
        TrackListViewTest::SetUp();
        QDir().mkpath(home().path(QStringLiteral("set")));
        for (int i = 0; i < 5; ++i)
            files.append(writeTrack(QStringLiteral("set/Song %1.wav").arg(i + 1)));
    }
    QString writeTrack(const QString &name)
    {
        const QString path = home().path(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("RIFF");
        return path;
    }
    // Files a playlist of the songs, in order, makes it the browser's
    // selection and shows it in a new table.
    TrackListView &showPlaylist()
    {
        for (const QString &path : qAsConst(files)) {
            if (!library()->containsTrack(path))
                library()->addTrackFile(path);
        }
        playlist = dbase::PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("Set"), QString());
        playlist->setTracks(files);
        library()->addPlaylistToFolder(QStringLiteral("#"), playlist, false);
        library()->setCurrentPlaylist(QStringLiteral("#/Set"), true);
        table = std::make_unique<TrackListView>(nullptr, 0, false);
        table->resize(900, 400);
        table->show();
        table->filterCategory(QStringLiteral("#/Set"), 6, QVariant());
        EXPECT_TRUE(waitFor([this] { return table->tableModel()->rowCount() == files.size(); }));
        return *table;
    }
    // The songs' numbers (1 to 5) in the order the rows show them.
    QList<int> order() const
    {
        QList<int> numbers;
        for (int row = 0; row < table->tableModel()->rowCount(); ++row)
            numbers.append(files.indexOf(
                               table->tableModel()->index(row, 0).data(dbase::SearchTableModel::PathRole).toString())
                           + 1);
        return numbers;
    }
    QPoint rowCentre(int row) const { return table->visualRect(table->tableModel()->index(row, 0)).center(); }
    void mouse(QEvent::Type type, const QPoint &at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QWidget *cells = table->viewport();
        QMouseEvent event(type, at, cells->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(cells, &event);
    }
    // Presses on a row, moves a pixel, then to the other row, and lets go.
    void dragRow(int from, int onto)
    {
        table->selectRow(from);
        const QPoint start = rowCentre(from);
        mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, start + QPoint(1, 0), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, rowCentre(onto), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, rowCentre(onto), Qt::LeftButton, Qt::NoButton);
    }
    // Drops data from elsewhere on a row (-1: below the last row).
    void dropOn(int row, QMimeData *data)
    {
        const std::unique_ptr<QMimeData> owned(data);
        const QPoint at = row < 0 ? QPoint(10, table->viewport()->height() - 2) : rowCentre(row);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &drop);
    }

    QStringList files;
    dbase::PlaylistPtr playlist;
    std::unique_ptr<TrackListView> table;
};

// A row dragged within the playlist lands after the row it is dropped on;
// the playlist takes the new order.
TEST_F(TablePlaylistTest, ARowDraggedInAPlaylistLandsAfterTheRowItIsDroppedOn)
{
    const struct
    {
        int from;
        int onto;
        QList<int> order;
    } cases[] = {
        {2, 0, {1, 3, 2, 4, 5}},
        {2, 4, {1, 2, 4, 5, 3}},
        {2, 2, {1, 2, 4, 3, 5}},
        // The last row on itself has no row after it: it stays last.
        {4, 4, {1, 2, 3, 4, 5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " onto " << c.onto);
        showPlaylist();
        dragRow(c.from, c.onto);
        EXPECT_EQ(order(), c.order);
        QStringList stored;
        for (int number : c.order)
            stored.append(files.at(number - 1));
        EXPECT_EQ(playlist->tracks(), stored);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        table.reset();
        library()->deletePlaylist(QStringLiteral("#/Set"));
    }
}

TEST_F(TablePlaylistTest, DropsFromOtherViewsAndProgramsGoIntoThePlaylist)
{
    showPlaylist();
    // A track dragged from another view onto its own row stays where it is.
    dropOn(2, common::createDragAndDropMime(1, files.at(2)));
    EXPECT_EQ(order(), (QList<int>{1, 2, 3, 4, 5}));
    // Onto the first row it moves after it.
    dropOn(0, common::createDragAndDropMime(1, files.at(3)));
    EXPECT_EQ(order(), (QList<int>{1, 4, 2, 3, 5}));
    // A path the library does not know adds no empty row.
    dropOn(0, common::createDragAndDropMime(1, home().path(QStringLiteral("set/Unknown.wav"))));
    EXPECT_EQ(table->tableModel()->rowCount(), 5);

    // Two new files onto row 3 go in after it, join the library and are read;
    // a vanished file and a text file are skipped.
    const QString sixth = writeTrack(QStringLiteral("set/Song 6.wav"));
    const QString seventh = writeTrack(QStringLiteral("set/Song 7.wav"));
    const QString notes = writeTrack(QStringLiteral("set/notes.txt"));
    files << sixth << seventh;
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(sixth), QUrl::fromLocalFile(home().path(QStringLiteral("set/gone.wav"))),
                   QUrl::fromLocalFile(notes), QUrl::fromLocalFile(seventh)});
    dropOn(3, data);
    EXPECT_EQ(order(), (QList<int>{1, 4, 2, 3, 6, 5, 7}));
    EXPECT_TRUE(library()->containsTrack(sixth));
    EXPECT_FALSE(library()->containsTrack(notes));
    EXPECT_EQ(playlist->tracks().size(), 7);
}

TEST_F(TablePlaylistTest, OnlyTheLeftButtonAloneStartsADragAndAListOfOneMovesNothing)
{
    showPlaylist();
    const QPoint start = rowCentre(1);
    table->selectRow(1);
    for (const Qt::MouseButtons held : {Qt::MouseButtons(Qt::RightButton), Qt::LeftButton | Qt::RightButton}) {
        mouse(QEvent::MouseMove, start + QPoint(1, 0), Qt::NoButton, held);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, start + QPoint(1, 0), Qt::NoButton, Qt::LeftButton);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    // Over the table itself, one of the window's drop zones, the cursor shows the drag's picture.
    EXPECT_EQ(QApplication::overrideCursor()->pixmap().size(), QSize(200, 200));
    mouse(QEvent::MouseButtonRelease, start + QPoint(1, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);


    files = files.mid(0, 1);
    table.reset();
    library()->deletePlaylist(QStringLiteral("#/Set"));
    showPlaylist();
    dropOn(-1, common::createDragAndDropMime(1, files.at(0)));
    EXPECT_EQ(order(), QList<int>{1});
}

// A click on a YouTube cell opens its video, on a Stores cell of one
// SoundCloud shop its link and of several shops their list; nothing but web
// links is opened.
TEST_F(TrackListViewTest, ClicksOnLinkCellsOpenWebLinksOnly)
{
    UrlCatcher catcher({"https", "http", "javascript", "file"});
    tracks[0]->setValue(dbase::TrackField::youtube, QStringLiteral("https://www.youtube.com/watch?v=abc"));
    tracks[1]->setValue(dbase::TrackField::youtube, QStringLiteral("javascript:alert(1)"));
    tracks[2]->setProperties({{QStringLiteral("SoundCloud Store"), QStringLiteral("https://soundcloud.com/a/b")}});
    tracks[3]->setProperties({{QStringLiteral("Another Shop"), QStringLiteral("https://shop.example/b")}});
    tracks[4]->setProperties({{QStringLiteral("SoundCloud Store"), QStringLiteral("https://soundcloud.com/c")},
                              {QStringLiteral("Another Shop"), QStringLiteral("https://shop.example/c")}});
    tracks[5]->setProperties({{QStringLiteral("SoundCloud Store"), QStringLiteral("file:///etc/passwd")}});
    TrackListView table(nullptr, 0, false);
    table.resize(1400, 500);
    show(table, tracks.mid(0, 6));
    table.setColumnHidden(34, false);
    table.setColumnHidden(35, false);
    table.show();
    const auto click = [&table](int row, int column) {
        const QModelIndex index = table.tableModel()->index(row, column);
        const QPoint at = table.visualRect(index).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, table.viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(table.viewport(), &event);
        }
    };
    const auto rowOf = [&table](const dbase::TrackPtr &track) {
        const QVector<int> rows = table.tableModel()->rowsOfTracks({track.data()});
        return rows.isEmpty() ? -1 : rows.first();
    };
    click(rowOf(tracks[0]), 34);
    click(rowOf(tracks[1]), 34);
    for (int i = 2; i < 6; ++i)
        click(rowOf(tracks[i]), 35);
    // A click elsewhere on a row with links opens nothing.
    click(rowOf(tracks[0]), 0);
    EXPECT_EQ(catcher.opened,
              (QStringList{"https://www.youtube.com/watch?v=abc", "https://soundcloud.com/a/b"}));

    // Several shops open their list, in name order, on the next display tick; a choice opens its link.
    catcher.opened.clear();
    table.setCurrentIndex(table.tableModel()->index(rowOf(tracks[4]), 35));
    click(rowOf(tracks[4]), 35);
    view::CustomPopupBox *shops = table.storesBox();
    EXPECT_TRUE(shops->popupRequested());
    table.onVsyncUpdate();
    ASSERT_TRUE(shops->popup()->isVisible());
    ASSERT_EQ(shops->count(), 2);
    EXPECT_EQ(shops->itemText(0), QStringLiteral("Another Shop"));
    EXPECT_EQ(shops->currentIndex(), -1);
    shops->setCurrentIndex(1);
    EXPECT_EQ(catcher.opened, QStringList{"https://soundcloud.com/c"});
    // The wheel closes the list.
    QWheelEvent wheel(QPointF(20, 20), table.viewport()->mapToGlobal(QPoint(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table.viewport(), &wheel);
    EXPECT_FALSE(shops->popup()->isVisible());
    // A cell without shops opens no list.
    tracks[3]->setProperties({});
    click(rowOf(tracks[3]), 35);
    table.onVsyncUpdate();
    EXPECT_FALSE(shops->popup()->isVisible());
    EXPECT_EQ(shops->count(), 0);
}

// Delete makes the smallest selected row current and selected; Select All takes every row.
TEST_F(TablePlaylistTest, TheDeleteKeyMakesTheFirstSelectedRowCurrent)
{
    showPlaylist();
    table->selectionModel()->select(table->tableModel()->index(4, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->tableModel()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(table.get(), Qt::Key_Delete);
    EXPECT_EQ(table->currentIndex().row(), 1);
    EXPECT_EQ(table->selectedRows().value(0).row(), 1);
    QTest::keyClick(table.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(table->selectedCount(), 5);
}

} // namespace dj::test

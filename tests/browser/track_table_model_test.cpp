/*
 * Checks what the table model hands to its view: row counts, total time, headers, and the value of
 * a cell for a column and role. Most tests fill the table with show() and read cells, which the
 * model works out from the record and the current settings. Covers and previews come from a global
 * image source set with setTrackImages(): reading a cell either finds the image there or asks for
 * it, and a signal from the source later repaints the cell. One test uses the library's own source
 * in place of the fake one.
 */
#include "browser/library_track_images.h"
#include "browser/track_images.h"
#include "dbase/cover_image_manager.h"
#include "common/app_settings.h"
#include "tests/browser/browser_fixture.h"

#include <QSignalSpy>

namespace dj::test {
namespace {

using dbase::TrackItemPainter;

class TrackTable : public BrowserTest
{
};

TEST_F(TrackTable, AnEmptyListHasNoRowsAndNoTotalTime)
{
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->columnCount(), 36);
    EXPECT_TRUE(model->totalTimeText().isEmpty());
}

TEST_F(TrackTable, TotalTimeDropsTheFractionAtEachTrack)
{
    // Three times 10.6 is 31.8, but each length is cut to 10 before adding, which gives 30.
    show({makeTrack("/m/a.mp3", {{TrackField::length, "10.6"}}), makeTrack("/m/b.mp3", {{TrackField::length, "10.6"}}),
          makeTrack("/m/c.mp3", {{TrackField::length, "10.6"}})});
    model->recountTotalTime();
    EXPECT_EQ(model->totalTime(), 30);
    EXPECT_EQ(model->totalTimeText(), QStringLiteral("3 songs, 0:30"));
    // Recounting again does not add up.
    model->recountTotalTime();
    EXPECT_EQ(model->totalTime(), 30);
}

TEST_F(TrackTable, AListWithoutLengthsShowsNoTotalTime)
{
    // There are two rows here, so the empty text comes from the lengths and not from an empty
    // list.
    show({makeTrack("/m/a.mp3"), makeTrack("/m/b.mp3")});
    model->recountTotalTime();
    EXPECT_TRUE(model->totalTimeText().isEmpty());
}

TEST_F(TrackTable, KeyTextsFollowTheNotation)
{
    struct Case
    {
        const char *field;
        bool standard;
        // An empty QString and an invalid QVariant are different expectations. An empty key or -1
        // has an empty text, while a number out of range or an unreadable one has no value at all.
        QVariant text;
    };
    const Case cases[] = {
        {"13", true, QStringLiteral("a# min")}, {"13", false, QStringLiteral("8m")}, {"0", true, QStringLiteral("A  Maj")},
        {"-1", true, QString()},               {"", true, QString()},              {"25", true, QVariant()},
        {"x", true, QVariant()},               {"24", false, QVariant()},
    };
    TrackList tracks;
    for (const Case &c : cases)
        tracks.append(makeTrack(QStringLiteral("/k/%1.mp3").arg(tracks.size()), {{TrackField::key, c.field}}));
    show(tracks);
    // Each case is found by its row, which relies on show() keeping the given order.
    for (int row = 0; row < int(std::size(cases)); ++row) {
        const Case &c = cases[row];
        SCOPED_TRACE(c.field);
        // The notation is read when the cell is, so it has to be set before each one and needs no
        // refill of the table.
        app_settings::instance().tonality_standard_notation = c.standard;
        EXPECT_EQ(cell(row, 5), c.text);
        const auto mark = cell(row, 5, Qt::DecorationRole).value<TrackItemPainter>();
        EXPECT_EQ(mark.keyName, c.text.toString());
        // The mark is transparent exactly when there is no key text to draw.
        EXPECT_EQ(mark.color == QColor(Qt::transparent), c.text.toString().isEmpty());
    }
    app_settings::instance().tonality_standard_notation = false;
    EXPECT_EQ(cell(0, 5, Qt::DecorationRole).value<TrackItemPainter>().color, QColor(QStringLiteral("#81ff40")));
}

TEST_F(TrackTable, NumbersAndPathsShowAsTheirTexts)
{
    show({makeTrack("/t/a.mp3", {{TrackField::bpm, "0"}, {TrackField::length, "75.9"}}),
          makeTrack("/t/b.mp3", {{TrackField::bpm, "127.96"}, {TrackField::length, "3725"}}),
          makeTrack("tidal://12345", {{TrackField::filesize, "1048576"}}),
          makeTrack("/t/c.mp3", {{TrackField::title, "one\ntwo"}, {TrackField::rating, "4"}})});
    app_settings::instance().bpm_high_precision = false;
    EXPECT_EQ(cell(0, 2).toString(), QString());
    // The tempo is cut after one decimal; rounding would turn 127.96 into 128.0.
    EXPECT_EQ(cell(1, 2).toString(), QStringLiteral("127.9"));
    app_settings::instance().bpm_high_precision = true;
    EXPECT_EQ(cell(1, 2).toString(), QStringLiteral("127.96"));
    // The settings are shared with other tests, so the precision is put back.
    app_settings::instance().bpm_high_precision = false;
    EXPECT_EQ(cell(0, 3).toString(), QStringLiteral("1:15"));
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The hour appears only when there is one,
    // as 75.9 seconds give 1:15.
    EXPECT_EQ(cell(1, 3).toString(), QStringLiteral("1:02:05"));
    EXPECT_EQ(cell(2, 3).toString(), QString());
    EXPECT_EQ(cell(2, 16).toString(), QStringLiteral("TIDAL"));
    EXPECT_EQ(cell(0, 16).toString(), QStringLiteral("/t/a.mp3"));
    // 1048576 bytes divided by 1024 are 1024.00 KB; the text does not move on to a larger unit.
    EXPECT_EQ(cell(2, 18).toString(), QStringLiteral("1024.00KB"));
    // The line break becomes a tab, so the title stays on one line of its row.
    EXPECT_EQ(cell(3, 0).toString(), QStringLiteral("one\ttwo"));
    EXPECT_EQ(cell(3, 19).value<TrackItemPainter>().starCount, 4);
    EXPECT_EQ(cell(3, 4, Qt::DecorationRole).value<TrackItemPainter>().text, QStringLiteral("unknown genre"));
}

TEST_F(TrackTable, RolesCarryTheRecordAndItsPath)
{
    const TrackPtr track = makeTrack("/r/a.mp3", {{TrackField::youtube, "yt"}});
    track->setProperties({{QStringLiteral("Beatport"), QStringLiteral("https://example.invalid/t")}});
    track->setPlayedMark(true);
    show({track});
    EXPECT_EQ(cell(0, 7, SearchTableModel::TrackRole).value<TrackPtr>(), track);
    EXPECT_EQ(cell(0, 7, SearchTableModel::PathRole).toString(), QStringLiteral("/r/a.mp3"));
    EXPECT_EQ(cell(0, 7, SearchTableModel::AbsolutePathRole).toString(), QStringLiteral("/r/a.mp3"));
    EXPECT_EQ(cell(0, 7, SearchTableModel::YouTubeRole).toString(), QStringLiteral("yt"));
    EXPECT_EQ(cell(0, 7, SearchTableModel::PropertiesRole).toMap().size(), 1);
    // The played mark set above is what colours the text yellow.
    EXPECT_EQ(cell(0, 7, Qt::ForegroundRole).value<QColor>(), QColor(Qt::yellow));
    EXPECT_EQ(cell(0, 10, Qt::SizeHintRole).toInt(), 100);
    EXPECT_EQ(cell(0, 3, Qt::TextAlignmentRole).toInt(), 129);
    // The table has one row, so a row outside it gives an invalid value instead of reading past
    // the list.
    EXPECT_FALSE(cell(5, 0).isValid());
}

TEST_F(TrackTable, TrackStatusShowsTheDecksOrTheAnalysedMark)
{
    const TrackPtr loaded = makeTrack("/s/a.mp3");
    const TrackPtr analysed = makeTrack("/s/b.mp3");
    makeAnalysed(loaded);
    makeAnalysed(analysed);
    show({loaded, analysed, makeTrack("/s/c.mp3")});
    // Each call adds a deck number for the path, and the caption lists them with a space after
    // each one, also after the last.
    model->setSearchField(QStringLiteral("/s/a.mp3"), 2);
    model->setSearchField(QStringLiteral("/s/a.mp3"), 4);
    const auto onDecks = cell(0, 26).value<TrackItemPainter>();
    EXPECT_EQ(onDecks.caption, QStringLiteral("2 4 "));
    EXPECT_TRUE(onDecks.image.isNull());
    // Both tracks are analysed, but the loaded one shows its decks and no image, so the decks take
    // precedence. The third track is neither and has no value.
    const auto mark = cell(1, 26).value<TrackItemPainter>();
    EXPECT_TRUE(mark.caption.isEmpty());
    EXPECT_FALSE(mark.image.isNull());
    EXPECT_FALSE(cell(2, 26).isValid());
}

TEST_F(TrackTable, RowIconsComeFromTheIconCache)
{
    show({makeTrack("/i/a.mp3", {{TrackField::trackicon, "2"}, {TrackField::isnew, "new"}}),
          makeTrack("/i/b.mp3", {{TrackField::trackicon, "11"}, {TrackField::isnew, "old"}})});
    EXPECT_FALSE(cell(0, 31).value<TrackItemPainter>().image.isNull());
    EXPECT_FALSE(cell(1, 31).isValid());
    EXPECT_FALSE(cell(0, 32).value<TrackItemPainter>().image.isNull());
    EXPECT_FALSE(cell(1, 32).isValid());
    // The category overrides the track's own icon number: the second row had no icon with 11 and
    // now shows the iTunes one.
    model->setITunesCategory(true);
    EXPECT_EQ(cell(1, 31).value<TrackItemPainter>().image,
              model->icon(QStringLiteral(":/browser/icon_iTunes_track.svg")));
}

TEST_F(TrackTable, IndexesAndHeaders)
{
    // An index without a row still carries its column but does not count as valid, so callers must
    // read column() without checking isValid().
    const QModelIndex column = model->index(-1, 3);
    EXPECT_EQ(column.row(), -1);
    EXPECT_EQ(column.column(), 3);
    EXPECT_FALSE(column.isValid());
    EXPECT_FALSE(model->index(0, 0).isValid());

    QList<int> positions;
    // With this order section n is column n, so the headers can be checked by column number.
    for (int i = 0; i < 36; ++i)
        positions.append(i);
    library()->setColumnOrder(positions);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("TITLE"));
    EXPECT_EQ(model->headerData(11, Qt::Horizontal).toString(), QStringLiteral("ALBUM ARTIST"));
    for (const int section : {26, 31, 32, 33, 34, 35})
        EXPECT_EQ(model->headerData(section, Qt::Horizontal).toString(), QString()) << section;
    // Row headers count from 1, so section 4 reads 5, even though the table is empty here.
    EXPECT_EQ(model->headerData(4, Qt::Vertical), QVariant(5));
    EXPECT_EQ(model->headerData(4, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 129);
}

// Images held by the test: one cover and one preview, and the requests made.
class FakeImages : public dbase::TrackImages
{
public:
    // Either key finds the cover, and the size asked for is ignored: the image is always 100 by
    // 20.
    QImage cover(const QString &key, const QString &fallbackKey, QSize) const override
    {
        return key == coverPath || fallbackKey == coverPath ? QImage(100, 20, QImage::Format_RGB32) : QImage();
    }
    bool isPending(const QString &path) const override { return path == pendingPath; }
    // Requests are only noted and never answered, so a test sends the signals itself. The data
    // passed along is the row of the cell.
    void requestCover(const TrackPtr &track, QSize size, const QVariant &data) override
    {
        coverRequests.append({track->absolutePath(), size, data.toInt()});
    }
    QImage preview(const QString &path) const override { return path == previewPath ? previewImage : QImage(); }
    void clearPreviews() override { ++previewClears; }
    void requestPreview(const TrackPtr &track, const QVariant &data) override
    {
        previewRequests.append({track->absolutePath(), previewSize(), data.toInt()});
    }

    struct Request
    {
        QString path;
        QSize size;
        int row;
    };
    QString coverPath;
    QString pendingPath;
    QString previewPath;
    QImage previewImage;
    QList<Request> coverRequests;
    QList<Request> previewRequests;
    int previewClears = 0;
};

class TrackTableImages : public BrowserTest
{
protected:
    void SetUp() override
    {
        // The source is set before the base fixture starts and removed after it ends, so the
        // fixture never works without it.
        dbase::setTrackImages(&images);
        BrowserTest::SetUp();
    }
    void TearDown() override
    {
        BrowserTest::TearDown();
        // The source is a member of this fixture. Left in place, the global pointer would outlive
        // it.
        dbase::setTrackImages(nullptr);
    }
    FakeImages images;
};

TEST_F(TrackTableImages, ACoverIsTakenFromTheCacheOrAskedForWithItsRow)
{
    images.coverPath = QStringLiteral("/c/cover.jpg");
    images.pendingPath = QStringLiteral("/c/pending.mp3");
    // The three rows are the three cases: a cover found through the coverimage path, a track with
    // neither cover nor request, and one whose request is still pending.
    show({makeTrack("/c/a.mp3", {{TrackField::coverimage, "/c/cover.jpg"}}), makeTrack("/c/missing.mp3"),
          makeTrack("/c/pending.mp3")});
    EXPECT_FALSE(cell(0, 10).value<TrackItemPainter>().image.isNull());
    EXPECT_FALSE(cell(1, 10).isValid());
    EXPECT_FALSE(cell(2, 10).isValid());
    // Only the second row asks. A pending track must not ask again each time its cell is read.
    ASSERT_EQ(images.coverRequests.size(), 1);
    EXPECT_EQ(images.coverRequests[0].path, QStringLiteral("/c/missing.mp3"));
    EXPECT_EQ(images.coverRequests[0].size, QSize(100, 20));
    EXPECT_EQ(images.coverRequests[0].row, 1);
}

// The program's tables take their covers from the library: the cover cache,
// else a request to the library's cover provider, made once; a track the
// provider found no cover for keeps an empty cell and is not asked for again.
TEST_F(BrowserTest, TheLibrarysCoversFillTheCoverColumnAndATrackWithoutOneStaysEmpty)
{
    dbase::LibraryTrackImages images(library());
    dbase::setTrackImages(&images);
    // A table of its own is made after the library's source is set, so it works with that one.
    SearchTableModel table(nullptr, 0);
    const TrackList tracks{makeTrack("/lc/covered.mp3"), makeTrack("/lc/asked.mp3"), makeTrack("/lc/none.mp3")};
    for (const TrackPtr &track : tracks)
        library()->addTrackToCache(track->absolutePath(), track);
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(Qt::red);
    CoverImageManager *cache = CoverImageManager::instance();
    cache->insertScaled(QStringLiteral("/lc/covered.mp3"), QSize(100, 20), picture, true);
    // Noted as having no cover, the track counts as pending below, which is what keeps the table
    // from asking for it.
    cache->setNoCover(QStringLiteral("/lc/none.mp3"), true);
    table.ReplaceTracks(tracks);
    const auto coverCell = [&table](int row) { return table.index(row, 10).data(Qt::DisplayRole); };

    EXPECT_EQ(coverCell(0).value<TrackItemPainter>().image.pixelColor(50, 10), QColor(Qt::red));
    // Reading the cell makes the request, so this has to come before the check that it is pending.
    EXPECT_FALSE(coverCell(1).isValid());
    EXPECT_TRUE(images.isPending(QStringLiteral("/lc/asked.mp3")));
    EXPECT_FALSE(coverCell(2).isValid());
    EXPECT_TRUE(images.isPending(QStringLiteral("/lc/none.mp3")));
    EXPECT_FALSE(images.isPending(QStringLiteral("/lc/covered.mp3")));
    // The library's answer repaints the cell and ends the request.
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    emit library()->updateCoverForTrack(QStringLiteral("/lc/asked.mp3"), QSize(100, 20), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(images.isPending(QStringLiteral("/lc/asked.mp3")));
    dbase::setTrackImages(nullptr);
    // The cache is a single shared instance, so the note would otherwise remain for later tests.
    cache->setNoCover(QStringLiteral("/lc/none.mp3"), false);
}

TEST_F(TrackTableImages, OnlyACoverOfTheTableSizeRepaintsItsCell)
{
    show({makeTrack("/c/a.mp3"), makeTrack("/c/b.mp3")});
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // One pixel too high is enough for the cover to be ignored. A preview repaints its cell
    // whatever its size, as the 7 by 7 one below shows.
    emit images.updateCoverForTrack(QStringLiteral("/c/b.mp3"), QSize(100, 21), 1);
    EXPECT_EQ(changed.count(), 0);
    emit images.updateCoverForTrack(QStringLiteral("/c/b.mp3"), QSize(100, 20), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(1, 10));
    emit images.updatePreviewImageForTrack(QStringLiteral("/c/b.mp3"), QSize(7, 7), 1);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[1][0].toModelIndex(), model->index(1, 28));
}

TEST_F(TrackTableImages, APreviewOfTheWrongSizeIsAskedForAgainAndCuesAreMarked)
{
    const TrackPtr track = makeTrack("/p/a.mp3", {{TrackField::length, "100"}});
    // A preview is asked for only if the track has a waveform, so the second track gets neither an
    // image nor a request.
    track->setWaveform(QByteArray(8, 'w'));
    dj::AudioCue cue;
    cue.position = 50;
    track->setCue(1, cue);
    show({track, makeTrack("/p/nowave.mp3")});
    images.previewPath = QStringLiteral("/p/a.mp3");
    images.previewImage = QImage(50, 20, QImage::Format_ARGB32);
    images.previewImage.fill(Qt::black);
    EXPECT_FALSE(cell(1, 28).isValid());
    EXPECT_TRUE(images.previewRequests.isEmpty());

    images.setPreviewSize(QSize(60, 20));
    // Counted after the size change, so that the difference is what reading the cell adds. The
    // image held is 50 wide and 60 is wanted, so the previews are cleared once and a new one is
    // requested.
    const int clears = images.previewClears;
    EXPECT_FALSE(cell(0, 28).isValid());
    EXPECT_EQ(images.previewClears, clears + 1);
    ASSERT_EQ(images.previewRequests.size(), 1);
    EXPECT_EQ(images.previewRequests[0].row, 0);

    images.setPreviewSize(QSize(50, 20));
    const QImage marked = cell(0, 28).value<TrackItemPainter>().image;
    ASSERT_EQ(marked.size(), QSize(50, 20));
    // The cue at 50 of 100 seconds falls on x = 25 of a 50 pixel image, and the pixel before it
    // stays black.
    EXPECT_EQ(marked.pixelColor(25, 10), QColor(Qt::white));
    EXPECT_EQ(marked.pixelColor(24, 10), QColor(Qt::black));
    // The mark is drawn on a copy. On the held image, marks would stay behind when cues move.
    EXPECT_EQ(images.previewImage.pixelColor(25, 10), QColor(Qt::black));
}

TEST_F(TrackTableImages, ThePreviewColumnSizesThePreviews)
{
    images.setPreviewSize(QSize(100, 20));
    // A width of 10 leaves nothing once the 10 pixels of margin are taken off, so the size stays
    // as it was. Column 27 is ignored, and 300 by 40 in column 28 gives 290 by 40.
    model->updatePreviewSize(28, 10, 0);
    EXPECT_EQ(images.previewSize(), QSize(100, 20));
    model->updatePreviewSize(27, 300, 40);
    EXPECT_EQ(images.previewSize(), QSize(100, 20));
    model->updatePreviewSize(28, 300, 40);
    EXPECT_EQ(images.previewSize(), QSize(290, 40));
}

} // namespace
} // namespace dj::test

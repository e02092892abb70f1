/*
 * Feeds MatchSongList maps of score to path and checks the rows it builds from them. A row takes
 * its texts and colours from the track in the library's cache, so tracks are cached before
 * setResults is called. The row limit, the energy colours and the key notation take effect when
 * rows are built, so a changed option is followed by setResults or rebuildRows. Selection, double
 * clicks and drag data are driven by direct calls and signals, without a mouse.
 */
#include "common/app_settings.h"
#include "dbase/vplaylist_database.h"
#include "tests/dbase/library_fixture.h"
#include "view/browser/match_song_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

namespace dj::test {
namespace {

using dbase::TrackField;
using dbase::TrackPtr;

class SuggestionList : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        list = std::make_unique<MatchSongList>(nullptr, QFont(QStringLiteral("Roboto"), 9), true);
    }
    void TearDown() override
    {
        // The list goes before the library it takes its tracks from.
        list.reset();
        LibraryTest::TearDown();
    }
    // Calling this again with the same path replaces the cached track, which the energy colour
    // test uses to change the energy between passes.
    TrackPtr cache(const QString &path, const QString &energy = QStringLiteral("3"),
                   const QString &bpm = QStringLiteral("128"), const QString &key = QStringLiteral("5"))
    {
        const TrackPtr track = TrackPtr::create(true);
        track->setValue(TrackField::absolutepath, path);
        track->setValue(TrackField::title, QStringLiteral("Title of ") + path);
        track->setValue(TrackField::artist, QStringLiteral("Artist"));
        track->setValue(TrackField::bpm, bpm);
        track->setValue(TrackField::key, key);
        track->setValue(TrackField::energy, energy);
        library()->addTrackToCache(path, track);
        return track;
    }
    // Gives null for an index outside the list, and the helpers below use the result unchecked, so
    // the index must be less than count().
    SongItem *row(int index) const { return qobject_cast<SongItem *>(list->itemWidget(list->item(index))); }
    QStringList rowPaths() const
    {
        QStringList paths;
        for (int i = 0; i < list->count(); ++i)
            paths.append(row(i)->path());
        return paths;
    }
    // The label is found by its object name; a name that no label has would give null here.
    QString rowText(int index, const char *label) const
    {
        return row(index)->findChild<QLabel *>(QLatin1String(label))->text();
    }

    std::unique_ptr<MatchSongList> list;
};

TEST_F(SuggestionList, RowsComeBestScoreFirstInTheMatchersOrder)
{
    const struct
    {
        int score;
        const char *path;
    } answered[] = {{9, "/9-a.mp3"}, {10, "/10-a.mp3"}, {10, "/10-b.mp3"}, {9, "/9-b.mp3"},
                    {10, "/10-c.mp3"}, {3, "/3.mp3"},   {11, "/11.mp3"}};
    // A QMultiMap walks equal keys from the newest insertion to the oldest. Read from the back, it
    // gives the highest score first and equal scores in the order they were inserted, which is the
    // order expected of the rows.
    QMultiMap<int, QString> answer;
    for (const auto &one : answered) {
        cache(QLatin1String(one.path));
        answer.insert(one.score, QLatin1String(one.path));
    }
    list->setResults(answer);
    // Of seven answers, the 11 is skipped. The three 10s and two 9s fill the default five rows,
    // and /3.mp3 would be the sixth.
    EXPECT_EQ(rowPaths(), (QStringList{"/10-a.mp3", "/10-b.mp3", "/10-c.mp3", "/9-a.mp3", "/9-b.mp3"}));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(list->selectedPath(), QStringLiteral("/10-a.mp3"));

    list->setMaxRows(10);
    // Builds the rows again from the answer already given, now with room for all six valid scores.
    list->rebuildRows();
    EXPECT_EQ(rowPaths().size(), 6) << "a score above 10 is never shown";
}

TEST_F(SuggestionList, PathsTheLibraryLacksAreLeftOutAndDoNotCount)
{
    QMultiMap<int, QString> answer;
    // Scores run from 3 for /7.mp3 to 9 for /1.mp3, so lower numbers come first.
    for (int i = 7; i >= 1; --i) {
        const QString path = QStringLiteral("/%1.mp3").arg(i);
        if (i != 2)
            cache(path);
        answer.insert(10 - i, path);
    }
    list->setResults(answer);
    // /2.mp3 scores 8 but is not cached. If it used up a place, the list would end at /5.mp3;
    // instead /6.mp3 moves up and /7.mp3 is cut.
    EXPECT_EQ(rowPaths(), (QStringList{"/1.mp3", "/3.mp3", "/4.mp3", "/5.mp3", "/6.mp3"}));
}

TEST_F(SuggestionList, RowsShowTheTrackAndItsEnergyColour)
{
    const struct
    {
        const char *energy;
        bool colours;
        // Levels 1 to 6 have a colour each. The values 0, 7 and an empty text share one grey, and
        // with colours off even level 4 gives black.
        const char *bar;
    } cases[] = {{"1", true, "#4000ff"}, {"2", true, "#00ffff"}, {"3", true, "#80ff00"}, {"4", true, "#ffff00"},
                 {"5", true, "#ff8000"}, {"6", true, "#ff0000"}, {"0", true, "#646464"}, {"7", true, "#646464"},
                 {"", true, "#646464"},  {"4", false, "#000000"}};
    for (const auto &c : cases) {
        cache(QStringLiteral("/a.mp3"), QLatin1String(c.energy));
        list->setUseEnergyColors(c.colours);
        list->setResults({{10, QStringLiteral("/a.mp3")}});
        ASSERT_EQ(list->count(), 1);
        // The whole style sheet is compared as text, so its punctuation must match too.
        const QString sheet = QStringLiteral("QFrame{background-color:%1;};").arg(QLatin1String(c.bar));
        EXPECT_EQ(row(0)->findChild<QFrame *>(QStringLiteral("line"))->styleSheet(), sheet) << c.energy;
        EXPECT_EQ(row(0)->findChild<QFrame *>(QStringLiteral("line2"))->styleSheet(), sheet) << c.energy;
    }
    EXPECT_EQ(energyColor(-1), QStringLiteral("#646464"));
}

TEST_F(SuggestionList, TheSelectionFrameTakesTheEnergyColourOrBlue)
{
    cache(QStringLiteral("/a.mp3"), QStringLiteral("4"));
    list->setResults({{10, QStringLiteral("/a.mp3")}});
    EXPECT_EQ(list->styleSheet(), QStringLiteral("QListWidget::item:selected {border: 2px solid #ffff00;}"));
    list->setUseEnergyColors(false);
    // The answer is set again because the frame's colour is worked out with the rows; switching
    // the option alone is not relied on.
    list->setResults({{10, QStringLiteral("/a.mp3")}});
    EXPECT_EQ(list->styleSheet(), QStringLiteral("QListWidget::item:selected {border: 2px solid #60B1D6;}"));
    list->setResults({});
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->styleSheet(), QStringLiteral("QListWidget::item:selected {border: 2px solid #60B1D6;}"));
}

TEST_F(SuggestionList, TempoIsCutToWholeBeatsAndKeysFollowTheNotation)
{
    // The notation is shared by the whole process, so it is put back at the end. The checks
    // between are EXPECTs, which go on after a failure, so the last line is still reached.
    const bool standard = app_settings::instance().tonality_standard_notation.load();
    cache(QStringLiteral("/a.mp3"), QStringLiteral("3"), QStringLiteral("127.9"), QStringLiteral("13"));
    cache(QStringLiteral("/b.mp3"), QStringLiteral("3"), QString(), QString());
    QMultiMap<int, QString> answer;
    // Inserted first at the same score, so /b.mp3 is row 0 and /a.mp3 row 1.
    answer.insert(10, QStringLiteral("/b.mp3"));
    answer.insert(10, QStringLiteral("/a.mp3"));
    app_settings::instance().tonality_standard_notation = true;
    list->setResults(answer);
    // 127.9 is cut and not rounded, which would give 128.
    EXPECT_EQ(rowText(1, "labelBpm"), QStringLiteral("127"));
    EXPECT_EQ(rowText(1, "labelKey"), QStringLiteral("a# min"));
    // A track without a tempo shows 90, while a missing key stays empty.
    EXPECT_EQ(rowText(0, "labelBpm"), QStringLiteral("90"));
    EXPECT_EQ(rowText(0, "labelKey"), QString());
    app_settings::instance().tonality_standard_notation = false;
    // Key 13 reads "a# min" in one notation and "8m" in the other, but only once the rows are
    // rebuilt.
    list->rebuildRows();
    EXPECT_EQ(rowText(1, "labelKey"), QStringLiteral("8m"));
    EXPECT_EQ(rowText(1, "labelTitle"), QStringLiteral("Title of /a.mp3"));
    EXPECT_EQ(rowText(1, "labelArtist"), QStringLiteral("Artist"));
    app_settings::instance().tonality_standard_notation = standard;
}

TEST_F(SuggestionList, ArrowsMoveTheCurrentRowWithinTheList)
{
    QMultiMap<int, QString> answer;
    for (const char *path : {"/c.mp3", "/b.mp3", "/a.mp3"}) {
        cache(QLatin1String(path));
        answer.insert(10, QLatin1String(path));
    }
    list->setResults(answer);
    // Already at the top, so the row stays 0 and does not wrap to the end.
    list->selectPreviousRow();
    EXPECT_EQ(list->currentRow(), 0);
    // Three steps in a list of three rows: 0 to 1, 1 to 2, then 2 stays.
    list->selectNextRow();
    list->selectNextRow();
    list->selectNextRow();
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(list->selectedPath(), QStringLiteral("/a.mp3"));
    list->selectPreviousRow();
    EXPECT_EQ(list->selectedPath(), QStringLiteral("/b.mp3"));
}

TEST_F(SuggestionList, ADoubleClickLoadsTheRowsTrackAndAnEmptyAreaNothing)
{
    cache(QStringLiteral("/a.mp3"));
    list->setResults({{10, QStringLiteral("/a.mp3")}});
    QSignalSpy loads(list.get(), &MatchSongList::loadTrack);
    // Sending the signal tests the connection as well as the handler. The direct call with null
    // stands for a click where there is no item, and must add no second load.
    emit list->itemDoubleClicked(list->item(0));
    list->onItemDoubleClicked(nullptr);
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads.at(0).at(0).toString(), QStringLiteral("/a.mp3"));
}

TEST_F(SuggestionList, DragsCarryTheFileOrTheSmartMixMarker)
{
    const QString path = QStringLiteral("/music/a.b.mp3");
    // The caller owns the data that dragData returns.
    std::unique_ptr<QMimeData> data(list->dragData(path));
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    // The text is the file name up to its first dot, so "a.b.mp3" gives "a".
    EXPECT_EQ(data->text(), QStringLiteral("a"));
    list->setSmartMixMode(true);
    data.reset(list->dragData(path));
    // In smart mix mode the marker is the only format, so the data holds neither the file's URL
    // nor its name.
    EXPECT_EQ(data->formats(), QStringList{"REMOVE_FROM_MIX"});

    // Drops from elsewhere, marker or not, are refused.
    for (QMimeData *offered : {list->dragData(path), new QMimeData}) {
        // The mode is still smart mix, so the first offer carries the marker and the second is
        // empty. The event does not own its data, hence the delete at the end of each pass.
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, offered, Qt::LeftButton, Qt::NoModifier);
        // Item views receive drag events through their viewport, not the outer widget.
        QApplication::sendEvent(list->viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        delete offered;
    }
}

} // namespace
} // namespace dj::test

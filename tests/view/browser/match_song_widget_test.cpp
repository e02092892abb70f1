/*
 * Drives MatchSongWidget through its child controls and public calls, and checks the request it
 * leaves with its MatchThread, the settings it stores and the list it fills. Stored options are
 * read when the panel is built, so a test writes them before it calls make(). Looking at the
 * latest request avoids waiting for the worker; where the answer itself matters, the test waits
 * for the list to fill. The SmartMixQueue tests add a running automix and check that the panel and
 * the library's queue agree.
 */
#include "browser/match_thread.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/wait_for.h"
#include "view/browser/match_song_list.h"
#include "view/browser/match_song_widget.h"
#include "view/buttons/svg_button.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>

#include <memory>

namespace dj::test {
namespace {

using dbase::TrackField;
using dbase::TrackPtr;

class AssistantPanel : public LibraryTest
{
protected:
    // The settings store outlives a test: each starts from the defaults.
    void SetUp() override
    {
        LibraryTest::SetUp();
        // For the boxes "0" is the index of the first entry, and for the played tracks it means
        // off; only the energy colours start on.
        for (const char *key : {"assistant-source", "assistant-number", "assistant-tracksource",
                                "assistant-show-played"})
            store(key, "0");
        store("assistant-colors", "1");
    }
    void TearDown() override
    {
        // The panel and its worker go before the library they use.
        panel.reset();
        LibraryTest::TearDown();
    }
    // Kept out of SetUp so that a test can store options first. A second call builds the new panel
    // before the old one is destroyed, so a test that needs the old one gone resets it beforehand.
    MatchSongWidget &make()
    {
        panel = std::make_unique<MatchSongWidget>(QFont(QStringLiteral("Roboto"), 9));
        return *panel;
    }
    static void store(const char *key, const char *value)
    {
        settings_manager::instance()->set_value(SETTINGS_BROWSER, QLatin1String(key), QLatin1String(value));
    }
    static QString stored(const char *key)
    {
        return settings_manager::instance()->get_value(SETTINGS_BROWSER, QLatin1String(key));
    }
    // Tracks cached here share key and, by default, tempo, so they differ in energy alone unless a
    // test says otherwise.
    TrackPtr cache(const QString &path, const char *energy, const char *bpm = "128")
    {
        const TrackPtr track = TrackPtr::create(true);
        track->setValue(TrackField::absolutepath, path);
        track->setValue(TrackField::bpm, QLatin1String(bpm));
        track->setValue(TrackField::key, QStringLiteral("5"));
        track->setValue(TrackField::energy, QLatin1String(energy));
        track->setBeatGrid({0.5});
        track->setWaveform(QByteArray(4, 'w'));
        library()->addTrackToCache(path, track);
        return track;
    }
    // Finds a control by object name and gives null if there is none; callers use the result
    // unchecked.
    template <typename T> T *child(const char *name) const { return panel->findChild<T *>(QLatin1String(name)); }
    // Shows what was last asked of the worker, whether or not it has answered.
    MatchThread::Request request() const { return panel->worker()->latestRequest(); }
    QString energyShown() const { return child<QLabel>("labelEnergyVal")->text(); }

    std::unique_ptr<MatchSongWidget> panel;
};

TEST_F(AssistantPanel, StoredOptionsAreRestoredAndBadOnesWrittenBack)
{
    // The stored numbers are box indexes. Source 3 is DECK 3 because index 0 stands for the master
    // deck, and number 2 is the entry that reads 20.
    store("assistant-source", "3");
    store("assistant-number", "2");
    store("assistant-colors", "0");
    store("assistant-show-played", "1");
    make();
    EXPECT_EQ(child<QComboBox>("comboBoxSource")->currentText(), QStringLiteral("DECK 3"));
    EXPECT_EQ(child<QComboBox>("comboBoxTrackNumber")->currentText(), QStringLiteral("20"));
    EXPECT_FALSE(child<QCheckBox>("checkBoxUseEnergy")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("checkBoxShowPlayed")->isChecked());
    panel->updateSuggestions();
    // The request carries the number of tracks, 20, and not the index 2.
    EXPECT_EQ(request().count, 20);
    EXPECT_FALSE(request().useEnergy);
    EXPECT_TRUE(request().showPlayed);

    panel.reset();
    // Text that is no number falls back to index 0, which shows 5, and the store is corrected to
    // "0".
    store("assistant-number", "x");
    make();
    EXPECT_EQ(child<QComboBox>("comboBoxTrackNumber")->currentText(), QStringLiteral("5"));
    EXPECT_EQ(stored("assistant-number"), QStringLiteral("0"));
}

TEST_F(AssistantPanel, RelatedTracksLeaveTheSearchTargetsForATrackNotOfSoundCloud)
{
    store("assistant-tracksource", "2");
    make();
    QComboBox *target = child<QComboBox>("comboSearchTarget");
    EXPECT_EQ(target->currentText(), QStringLiteral("Related tracks"));
    // A plain file path is not a SoundCloud track, so the third target is taken away and two
    // remain.
    panel->setDeckTrack(QStringLiteral("/a.mp3"), 0);
    panel->updateSuggestions();
    EXPECT_EQ(target->count(), 2);
    // Compared with the index the box landed on, so box, store and request must agree whichever
    // entry that is.
    EXPECT_EQ(stored("assistant-tracksource"), QString::number(target->currentIndex()));
    EXPECT_EQ(request().scope, target->currentData().toInt());
}

TEST_F(AssistantPanel, TheScopeFollowsTheModeAndTheSearchTarget)
{
    make();
    const struct
    {
        int mode;
        int target;
        int scope;
        // In mode 0 the scope equals the target; modes 1 and 2 fix it at 1 and 2 whatever the
        // target. Only mode 0 with target 0 searches the entire collection.
        bool entireCollection;
    } cases[] = {{0, 0, 0, true}, {0, 1, 1, false}, {1, 0, 1, false}, {1, 1, 1, false}, {2, 0, 2, false},
                 {2, 1, 2, false}};
    QComboBox *target = child<QComboBox>("comboSearchTarget");
    for (const auto &c : cases) {
        // A disabled box still accepts an index set from code, so the target really changes in
        // modes 1 and 2 as well.
        target->setCurrentIndex(c.target);
        panel->setMode(c.mode);
        EXPECT_EQ(request().scope, c.scope) << c.mode << " " << c.target;
        EXPECT_EQ(panel->searchesEntireCollection(), c.entireCollection) << c.mode << " " << c.target;
        EXPECT_EQ(target->isEnabled(), c.mode == 0);
    }
}

TEST_F(AssistantPanel, SmartMixSuitsTheMasterDeckWithEnergyOnAndPlayedTracksOff)
{
    // Both options are stored as the opposite of what smart mix uses, so the request shows that
    // the mode overrides them.
    store("assistant-colors", "0");
    store("assistant-show-played", "1");
    make();
    panel->setDeckTrack(QStringLiteral("/one.mp3"), 0);
    panel->setDeckTrack(QStringLiteral("/two.mp3"), 1);
    // Box index 2 is deck 2, which setDeckTrack counts as 1 because its decks start at 0.
    child<QComboBox>("comboBoxSource")->setCurrentIndex(2);
    EXPECT_EQ(request().path, QStringLiteral("/two.mp3"));
    panel->setMode(MatchSongWidget::SmartMixMode);
    // The chosen deck 2 is passed over for the master, which is deck 1 at the start.
    EXPECT_EQ(request().path, QStringLiteral("/one.mp3"));
    EXPECT_TRUE(request().useEnergy);
    EXPECT_FALSE(request().showPlayed);
    EXPECT_FALSE(child<QComboBox>("comboBoxSource")->isEnabled());
    // isHidden() tells the button's own state. The panel is not shown in this test, so isVisible()
    // would be false in either mode.
    EXPECT_FALSE(child<view::SvgButton>("buttonNextMix")->isHidden());
    panel->setMode(MatchSongWidget::NormalMode);
    EXPECT_TRUE(child<view::SvgButton>("buttonNextMix")->isHidden());
}

TEST_F(AssistantPanel, TheMasterSourceFallsBackToTheDeckLoadedLast)
{
    make();
    panel->show();
    panel->setDeckTrack(QStringLiteral("/one.mp3"), 0);
    panel->setDeckTrack(QStringLiteral("/three.mp3"), 2);
    EXPECT_EQ(request().path, QStringLiteral("/one.mp3")) << "deck 1 is master at the start";
    // -1 means that no deck is master; the track loaded last, on deck index 2, is then used.
    panel->setMasterDeck(-1);
    EXPECT_EQ(request().path, QStringLiteral("/three.mp3"));
    // Deck indexes run from 0 to 3. The call with 4 is ignored and does not count as the last load
    // either.
    panel->setDeckTrack(QStringLiteral("/four.mp3"), 4);
    EXPECT_EQ(request().path, QStringLiteral("/three.mp3")) << "deck index out of range";
    panel->setMasterDeck(1);
    // The fallback is for a missing master only: a master deck that is empty gives an empty path
    // and not another deck's track.
    EXPECT_EQ(request().path, QString()) << "a master deck without a track";
}

TEST_F(AssistantPanel, EnergyStepsMoveTheTargetWithinOneToSix)
{
    cache(QStringLiteral("/three.mp3"), "3");
    cache(QStringLiteral("/five.mp3"), "5");
    make();
    panel->show();
    QSignalSpy notes(panel.get(), &MatchSongWidget::sendNotificationWithLabel);
    panel->setDeckTrack(QStringLiteral("/three.mp3"), 0);
    EXPECT_EQ(energyShown(), QStringLiteral("3"));
    // -1 asks for the source's own energy; a level is sent only after a step.
    EXPECT_EQ(request().energyTarget, -1);
    // Four steps up from 3 give 4, 5, 6 and again 6, as the top level holds.
    for (const char *level : {"4", "5", "6", "6"}) {
        panel->changeEnergy(1);
        EXPECT_EQ(energyShown(), QLatin1String(level));
    }
    EXPECT_EQ(request().energyTarget, 6);
    // The level is shared with the playlist database, which keeps it for the automix.
    EXPECT_EQ(dbase::VPlaylistDatabase::instance()->automixEnergy(), 6);
    // The fourth step changed nothing, so it sent no notification. This is an ASSERT because at(2)
    // is read next.
    ASSERT_EQ(notes.size(), 3);
    EXPECT_EQ(notes.at(2).at(0).toString(), QStringLiteral("set_energy"));
    EXPECT_EQ(notes.at(2).at(1).toString(), QStringLiteral("6"));

    panel->setDeckTrack(QStringLiteral("/five.mp3"), 0);
    // A new source drops the level reached by steps: the label goes from 6 to the track's 5, and
    // the target returns to -1.
    EXPECT_EQ(energyShown(), QStringLiteral("5"));
    EXPECT_EQ(request().energyTarget, -1);
    EXPECT_EQ(dbase::VPlaylistDatabase::instance()->automixEnergy(), 5) << "no step: the source's own energy";

    panel->hide();
    panel->changeEnergy(-1);
    EXPECT_EQ(notes.size(), 3) << "a hidden panel takes no steps";
}

TEST_F(AssistantPanel, ASourceWithoutEnergyShowsZeroAndAsksForItsOwn)
{
    // Built by hand because cache() would set an energy.
    const TrackPtr flat = TrackPtr::create(true);
    flat->setValue(TrackField::absolutepath, QStringLiteral("/flat.mp3"));
    library()->addTrackToCache(flat->absolutePath(), flat);
    make();
    panel->show();
    panel->setDeckTrack(QStringLiteral("/flat.mp3"), 0);
    EXPECT_EQ(energyShown(), QStringLiteral("0"));
    // The 0 is for display only; the request still carries -1 and not a target of 0.
    EXPECT_EQ(request().energyTarget, -1);
}

TEST_F(AssistantPanel, UseEnergyOffScoresWithoutItAndRowsLoseTheirColours)
{
    cache(QStringLiteral("/ref.mp3"), "3");
    cache(QStringLiteral("/other.mp3"), "6");
    make();
    panel->show();
    // Set from code, the box still stores the option, as a click would.
    child<QCheckBox>("checkBoxUseEnergy")->setChecked(false);
    EXPECT_EQ(stored("assistant-colors"), QStringLiteral("0"));
    MatchSongList *list = panel->suggestionList();
    // Listening starts before the deck track is set, so an answer cannot slip past.
    QSignalSpy answers(panel->worker(), &MatchThread::resultsReady);
    panel->setDeckTrack(QStringLiteral("/ref.mp3"), 0);
    EXPECT_FALSE(request().useEnergy);
    // The worker answers later, so this polls. The source is not suggested for itself, which
    // leaves one of the two cached tracks.
    ASSERT_TRUE(waitFor([list] { return list->count() == 1; }));
    EXPECT_EQ(list->selectedPath(), QStringLiteral("/other.mp3"));
    using Results = QMap<int, QString>;
    const Results last = answers.at(answers.size() - 1).at(0).value<Results>();
    // key() looks up the score by path. Tempo and key are equal, and energies 3 and 6 are left out
    // of account, so the score is the full 10.
    EXPECT_EQ(last.key(QStringLiteral("/other.mp3")), 10);
    EXPECT_EQ(list->findChild<QFrame *>(QStringLiteral("line"))->styleSheet(),
              QStringLiteral("QFrame{background-color:#000000;};"));
}

TEST_F(AssistantPanel, TheOptionsButtonSwapsTheListForTheOptions)
{
    make();
    // A child counts as visible only when its parents are shown, so the visibility checks need
    // this.
    panel->show();
    QWidget *options = child<QWidget>("widgetSettingsParam");
    EXPECT_FALSE(options->isVisible());
    EXPECT_TRUE(panel->suggestionList()->isVisible());
    child<view::SvgButton>("buttonOptions")->setChecked(true, true);
    EXPECT_TRUE(options->isVisible());
    EXPECT_FALSE(panel->suggestionList()->isVisible());
    EXPECT_EQ(child<QLabel>("labelTitle")->text(), QStringLiteral("ASSISTANT"));
}


// The automix's queue of the main list's four (streamed) tracks, moved on to
// the second, and the assistant feeding the smart mix.
class SmartMixQueue : public AssistantPanel
{
protected:
    void SetUp() override
    {
        AssistantPanel::SetUp();
        dbase::TrackList list;
        for (const char *path : {"TIDAL://1", "TIDAL://2", "TIDAL://3", "TIDAL://4"}) {
            list << cache(QLatin1String(path), "3");
            list.last()->setValue(TrackField::length, QStringLiteral("300"));
        }
        // The tracks and the playlist are set before the automix starts, since it takes its queue
        // from the current view. It starts at row 0, and the next call moves it on.
        library()->setCurrentTracks(list, 0);
        library()->setCurrentPlaylist(QStringLiteral("#/Set"), true);
        library()->startAutomixFromView(0, false);
        library()->automixNextTrackInfo();
        // Built once the queue exists, then switched to smart mix so that the panel works on that
        // queue.
        make();
        panel->setMode(MatchSongWidget::SmartMixMode);
    }
};

TEST_F(SmartMixQueue, ATrackDraggedOutOfTheListLeavesTheQueue)
{
    // Makes sure there is something to remove, or the check below would say nothing about the
    // drag.
    ASSERT_TRUE(library()->automixQueue().contains(QStringLiteral("TIDAL://3")));
    // The list reports a drag that ended outside it.
    emit panel->suggestionList()->removeTrack(QStringLiteral("TIDAL://3"));
    // The other three keep their order.
    EXPECT_EQ(library()->automixQueue(),
              (QStringList{QStringLiteral("TIDAL://1"), QStringLiteral("TIDAL://2"), QStringLiteral("TIDAL://4")}));
}

TEST_F(SmartMixQueue, TheNextTrackButtonAsksForTheQueuesNextTrack)
{
    QSignalSpy chosen(panel.get(), &MatchSongWidget::loadTrack);
    emit child<view::SvgButton>("buttonNextMix")->clicked();
    ASSERT_EQ(chosen.size(), 1);
    // Compared with the library and with a fixed path, so the test also fails if both sides agree
    // on the wrong track.
    EXPECT_EQ(chosen.at(0).at(0).toString(), library()->automixNextTrack());
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("TIDAL://2"));

    // A queue at its end has no next track: nothing is asked for.
    library()->automixSetCurrentTrack(QStringLiteral("TIDAL://4"), 0);
    library()->automixNextTrackInfo();
    ASSERT_TRUE(library()->automixNextTrack().isEmpty());
    emit child<view::SvgButton>("buttonNextMix")->clicked();
    // Still the one signal from the first click.
    EXPECT_EQ(chosen.size(), 1);
}

} // namespace
} // namespace dj::test

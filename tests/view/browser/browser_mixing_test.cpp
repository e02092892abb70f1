/*
 * Checks what the browser panel asks of the engine when a track is to be mixed, loaded or played
 * by the automix, and how its menus and assistant follow. A test calls the panel, emits a widget's
 * signal or reports an engine property, then reads the newest entry of sent.sent or the library's
 * automix state. Tracks are named by their position in `tracks`: 0 to 3 are files on disk, 4 is
 * missing and 5 is streamed. The automix starts in the library, but the panel learns of it only
 * through the reported state, so tests that need both do both, in that order.
 */
#include "browser/search_table_model.h"
#include "common/app_settings.h"
#include "tests/support/message_box_answerer.h"
#include "tests/view/browser/menu_catcher.h"
#include "tests/view/browser/track_table_fixture.h"
#include "view/browser/category_list.h"
#include "view/browser/match_song_list.h"
#include "view/browser/match_song_widget.h"
#include "view/buttons/svg_button.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

namespace dj::test {

namespace {

namespace category = dbase::category;

// The browser's mixing requests over the fixture's four tracks, a track
// whose file is missing and a streamed one.
class BrowserMixing : public TrackTableTest
{
protected:
    // The tempo and length go to the fixture's four tracks only, as the missing and the streamed
    // one are added after the loop. make() comes last, when the list is complete.
    void SetUp() override
    {
        TrackTableTest::SetUp();
        // Long enough for the automix's queue.
        for (const dbase::TrackPtr &track : qAsConst(tracks)) {
            track->setValue(dbase::TrackField::bpm, QStringLiteral("120"));
            track->setValue(dbase::TrackField::length, QStringLiteral("300"));
        }
        addTrack(music(QStringLiteral("Gone.wav")), QByteArray());
        addTrack(QStringLiteral("TIDAL://4711"), QByteArray());
        make();
    }
    QString path(int track) const { return tracks.at(track)->absolutePath(); }
    // A negative number gives an invalid index, which is how the tests ask for "no row".
    QModelIndex row(int track) const { return track < 0 ? QModelIndex() : rowOf(tracks.at(track)); }
    // Needs at least one sent action. It may be an older one, so a test that could pass on that
    // also compares the number sent before and after.
    const HubAction &last() const { return sent.sent.back(); }
    // The texts of the shown entries of a menu.
    static QStringList shown(QMenu *menu)
    {
        QStringList texts;
        for (QAction *action : menu->actions())
            if (action->isVisible() && !action->isSeparator())
                texts << action->text();
        return texts;
    }
    // The automix of the shown list, taken as a playlist, in its order.
    AUDIOTrackInfo startPlainAutomix()
    {
        // Makes the playlist current before the automix starts from the view. The returned info
        // has an empty path if no automix could start.
        library()->setCurrentPlaylist(QStringLiteral("#/Set"), true);
        return library()->startAutomixFromView(0, false);
    }
    // Reports the automix state to the panel the way the engine's property changes arrive; it does
    // not start or stop the library's automix.
    void automixReport(bool running) { browser->received_audio_property_changed(AUDIO_AUTOMIX_STATE, 0, running); }
    // Makes the tree's current item one of the kind, selected.
    void selectTreeItem(int kind)
    {
        setTreeItem(kind);
        view::ExplorerTreeView *tree = browser->tree();
        // With the signals blocked, the selection changes without the panel reacting to it as to a
        // user's choice. The current item is set first, because that is the one selected here.
        const QSignalBlocker quiet(tree->selectionModel());
        tree->selectionModel()->select(tree->currentIndex(), QItemSelectionModel::ClearAndSelect);
    }
};

TEST_F(BrowserMixing, ARowIsMixedInOrLoadedForTheNextMixOrItsFaultIsReported)
{
    const QString noFile = QStringLiteral("File %1 does not exist. Please relocate.");
    // A good track is sent to the channel asked for, while an error goes to channel 0 even when
    // channel 1 was asked. Without autoplay the track is loaded for the next mix instead of mixed
    // at once.
    const struct
    {
        const char *what;
        int track;
        int channel;
        bool autoplay;
        UIActionEnum action;
        int sentChannel;
        QString text;
    } cases[] = {
        {"a track on disk", 0, 0, true, UI_MIX, 0, path(0)},
        {"a track for the next mix", 1, 2, false, UI_MIX_LOAD, 2, path(1)},
        {"a missing file", 4, 1, true, UI_BROWSER_ERROR, 0, noFile.arg(path(4))},
        {"a streamed track", 5, 1, false, UI_BROWSER_ERROR, 0, noFile.arg(QStringLiteral("TIDAL://4711"))},
        {"no row", -1, 1, true, UI_BROWSER_ERROR, 0, QStringLiteral("There are no tracks in the playlist.")},
    };
    for (const auto &c : cases) {
        const size_t before = sent.sent.size();
        // Read before the call to compare with afterwards; "no row" has no track, and at(-1) would
        // be out of range.
        const int plays = c.track < 0 ? 0 : tracks.at(c.track)->sessionPlayCount();
        browser->MixSong(row(c.track), c.channel, c.autoplay);
        ASSERT_EQ(sent.sent.size(), before + 1) << c.what;
        EXPECT_EQ(last().action, c.action) << c.what;
        EXPECT_EQ(last().channel, c.sentChannel) << c.what;
        EXPECT_EQ(last().value.text, c.text) << c.what;
        // The path or the message travels as text only, with no number set beside it.
        EXPECT_EQ(last().value.kind, CV_AUTO) << c.what;
        EXPECT_FALSE(last().value.hasValue) << c.what;
        if (c.track >= 0) {
            EXPECT_EQ(tracks.at(c.track)->sessionPlayCount(), plays + (c.action == UI_BROWSER_ERROR ? 0 : 1))
                << c.what << ": a mixed track counts one more play";
        }
    }
}

TEST_F(BrowserMixing, TheTrackMenuMixesOrSmartMixesTheCurrentTrack)
{
    select({tracks[1]});
    for (const auto &[text, action] : {std::pair{"&Mix now", UI_MIX}, std::pair{"&Smart Mix", UI_SMART_MIX}}) {
        // Must be in place before MenuTracklist(), which opens the menu; the catcher picks the
        // entry of this text.
        MenuCatcher menu{QString::fromLatin1(text)};
        browser->MenuTracklist(QPoint());
        // Without a menu nothing would be sent, and last() would show an action from before.
        ASSERT_TRUE(menu.seen) << text;
        EXPECT_EQ(last().action, action) << text;
        EXPECT_EQ(last().channel, 0) << text;
        EXPECT_EQ(last().value.text, path(1)) << text;
    }
}

TEST_F(BrowserMixing, LearnModeOffersTheMixAndTheErrorInsteadOfSendingThem)
{
    QSignalSpy learned(&app_settings::instance(), &app_settings::control_learned);
    app_settings::instance().learnModeActive = true;
    // The settings object is shared by the whole process, so the guard turns learn mode off even
    // when an assertion leaves the test early.
    const auto off = qScopeGuard([] { app_settings::instance().learnModeActive = false; });
    const size_t before = sent.sent.size();
    browser->MixSong(row(2), 0, false);
    browser->MixSong(QModelIndex(), 0, true);
    EXPECT_EQ(sent.sent.size(), before);
    // Both calls are offered through the signal, whose arguments are the action, the channel and
    // the value, in that order.
    ASSERT_EQ(learned.size(), 2);
    EXPECT_EQ(learned.at(0).at(0).value<UIActionEnum>(), UI_MIX_LOAD);
    EXPECT_EQ(learned.at(0).at(2).value<control_value>().text, path(2));
    EXPECT_EQ(learned.at(1).at(0).value<UIActionEnum>(), UI_BROWSER_ERROR);
    EXPECT_EQ(learned.at(1).at(1).toInt(), 0);
    EXPECT_EQ(tracks[2]->sessionPlayCount(), 0) << "nothing was mixed";
}

// While the automix runs, a mixed track becomes its current one; a channel
// the automix does not serve refuses it and nothing is sent.
TEST_F(BrowserMixing, ARunningAutomixTakesTheTrackOrNothingIsSent)
{
    // The library's automix has to be running, with its queue, before the panel is told so.
    ASSERT_FALSE(startPlainAutomix().media.path.isEmpty());
    automixReport(true);
    const size_t before = sent.sent.size();
    // The automix was started on channel 0, so channel 1 is refused: no action is sent and no play
    // is counted.
    browser->MixSong(row(2), 1, true);
    EXPECT_EQ(sent.sent.size(), before);
    EXPECT_EQ(tracks[2]->sessionPlayCount(), 0);

    browser->MixSong(row(2), 0, true);
    ASSERT_EQ(sent.sent.size(), before + 1);
    EXPECT_EQ(last().action, UI_MIX);
    // The mixed track has moved the automix on to its own place in the queue.
    EXPECT_EQ(library()->automixCurrentIndex(), library()->automixQueue().indexOf(path(2)));
}

// A controller's best-track commands mix the table's best next track after
// deck 1's in, or load it into the command's channel for the next mix.
TEST_F(BrowserMixing, TheControllersBestTrackIsMixedInOrLoadedForTheNextMix)
{
    // Tells the panel that deck 1 holds track 0, so that the best next track has to be another
    // one.
    browser->received_audio_property_changed(AUDIO_TRACK_OPENED, 1, path(0));
    // The streamed and the missing track were played enough this run.
    tracks[4]->setSessionPlayCount(5);
    tracks[5]->setSessionPlayCount(5);
    // Asks the table itself, so the test fixes that the command follows the table's choice and not
    // which track that is.
    const auto best = [this] {
        return table()->trackIndexToMix(0, true).data(dbase::SearchTableModel::PathRole).toString();
    };
    const struct
    {
        AUDIOEnum code;
        int channel;
        UIActionEnum action;
        int sentChannel;
    } cases[] = {{AUDIO_MIX_BEST_SONG, 0, UI_MIX, 0}, {AUDIO_LOAD_BEST_SONG, 2, UI_MIX_LOAD, 2}};
    for (const auto &c : cases) {
        // Asked anew for each command: the mix before it counted a play, which may change the
        // choice.
        const QString expected = best();
        // Leaves out the track on the deck as well as the missing and the streamed one, so the
        // command has a file to send.
        ASSERT_TRUE(expected == path(1) || expected == path(2) || expected == path(3)) << expected.toStdString();
        browser->received_audio_property_changed(c.code, c.channel, 0);
        EXPECT_EQ(last().action, c.action);
        EXPECT_EQ(last().channel, c.sentChannel);
        EXPECT_EQ(last().value.text, expected);
    }
}

TEST_F(BrowserMixing, ADoubleClickLoadsUnlessTheAutomixRunsOutsideTheSampler)
{
    const auto doubleClick = [this](int track) {
        select({tracks[track]});
        // Emits the view's signal directly, with the row already selected as after a real double
        // click.
        emit table()->doubleClicked(row(track));
    };
    doubleClick(0);
    EXPECT_EQ(last().action, UI_LOAD);
    EXPECT_EQ(last().value.text, path(0));

    startPlainAutomix();
    automixReport(true);
    // With the automix reported as running, the same gesture mixes instead of loading.
    doubleClick(1);
    EXPECT_EQ(last().action, UI_MIX);
    EXPECT_EQ(last().value.text, path(1));

    // The automix still runs here; only the tree's item has changed, and that alone brings the
    // plain load back.
    setTreeItem(category::AllSamples);
    doubleClick(3);
    EXPECT_EQ(last().action, UI_LOAD);
    EXPECT_EQ(last().value.text, path(3));
}

TEST_F(BrowserMixing, TheAutomixEntriesStartTheMixAndFollowTheEnginesReport)
{
    QMenu *playlists = browser->playlist_menu();
    // Looked up once and kept by pointer, since its text changes to "Stop Smart Mix" while the
    // automix runs.
    QAction *smartMix = entry(browser->trackContextMenu(), QStringLiteral("&Smart Mix"));
    ASSERT_TRUE(smartMix);
    EXPECT_TRUE(shown(playlists).contains(QStringLiteral("&Start Automix")));
    EXPECT_FALSE(shown(playlists).contains(QStringLiteral("Continue Automix")));

    entry(playlists, QStringLiteral("&Start Automix"))->trigger();
    EXPECT_EQ(last().action, UI_AUTOMIX);
    EXPECT_EQ(last().channel, 0);

    // The continue entry shows only after a stop: hidden at the start and while running, shown
    // after the second report. The third report repeats the first, to show that the entries also
    // change back from the stopped state.
    const struct
    {
        bool running;
        const char *automix;
        bool continueShown;
        const char *smart;
    } reports[] = {{true, "Stop Automix", false, "Stop Smart Mix"},
                   {false, "Start Automix", true, "&Smart Mix"},
                   {true, "Stop Automix", false, "Stop Smart Mix"}};
    for (const auto &r : reports) {
        automixReport(r.running);
        EXPECT_TRUE(shown(playlists).contains(QLatin1String(r.automix))) << r.automix;
        EXPECT_EQ(shown(playlists).contains(QStringLiteral("Continue Automix")), r.continueShown) << r.automix;
        EXPECT_EQ(smartMix->text(), QLatin1String(r.smart));
    }
    // A plain automix leaves the assistant alone.
    EXPECT_FALSE(browser->sideButton(1)->isChecked());

    // Stopped again, because the continue entry is offered only then.
    automixReport(false);
    entry(playlists, QStringLiteral("Continue Automix"))->trigger();
    EXPECT_EQ(last().action, UI_AUTOMIX_CONTINUE);
}

// The smart mix shows the assistant feeding it; when the mix stops the
// assistant suits the shown category and the engine is asked for the master
// track's energy, with no energy target left.
TEST_F(BrowserMixing, TheSmartMixTakesTheAssistantAndGivesItBackByCategory)
{
    MatchSongWidget *assistant = browser->assistant();
    view::CategoryList *categories = browser->categories();
    const auto chooseCategory = [categories](int kind) {
        // Blocks the list's signals, so that only the selected category changes and the panel does
        // not switch to it. The blocker lets go at the end of the lambda.
        const QSignalBlocker quiet(categories);
        categories->clearSelection();
        for (int row = 0; row < categories->count(); ++row)
            if (categories->itemAtRow(row)->category() == kind)
                categories->item(row)->setSelected(true);
        // Fails if the list has no such category. It leaves only the lambda, so the checks after
        // the call still run.
        ASSERT_EQ(categories->selectedCategory(), kind);
    };
    // Has to be a smart automix in the library: the same report after a plain one leaves the
    // assistant alone.
    ASSERT_FALSE(library()->startSmartAutomix(0, path(0)).media.path.isEmpty());
    // The two store categories put the assistant into its store mode, the playlists into its
    // normal one.
    const struct
    {
        int category;
        int mode;
    } cases[] = {{category::Beatport, MatchSongWidget::StoreMode},
                 {category::Beatsource, MatchSongWidget::StoreMode},
                 {category::Playlists, MatchSongWidget::NormalMode}};
    for (const auto &c : cases) {
        // Each pass begins with a running report, which brings the assistant back into smart mix
        // mode before the next category is tried.
        automixReport(true);
        EXPECT_TRUE(browser->sideButton(1)->isChecked());
        EXPECT_EQ(assistant->mode(), MatchSongWidget::SmartMixMode);

        chooseCategory(c.category);
        automixReport(false);
        EXPECT_EQ(assistant->mode(), c.mode) << c.category;
        EXPECT_EQ(library()->automixEnergy(), -1) << c.category;
        // Sent when the mix stops, after the energy target has been taken back to -1.
        EXPECT_EQ(last().action, UI_SEND_ENERGY);
        EXPECT_EQ(last().channel, 0);
    }
}

TEST_F(BrowserMixing, TheAssistantsChoiceIsLoadedOrMixedIntoTheSmartMix)
{
    MatchSongWidget *assistant = browser->assistant();
    browser->sideButton(1)->setChecked(true, true);
    ASSERT_TRUE(browser->side_panel()->isVisibleTo(browser.get()));
    emit assistant->loadTrack(path(0));
    EXPECT_EQ(last().action, UI_LOAD);
    EXPECT_EQ(last().value.text, path(0));
    // Choosing a track closes the side panel again and unchecks its button.
    EXPECT_FALSE(browser->sideButton(1)->isChecked());
    EXPECT_FALSE(browser->side_panel()->isVisibleTo(browser.get()));
    // A plain load counts no play; the mix further down counts one.
    EXPECT_EQ(tracks[0]->sessionPlayCount(), 0);

    // No automix was started in this test, so it is the assistant's mode alone that turns the load
    // into a mix.
    assistant->setMode(MatchSongWidget::SmartMixMode);
    emit assistant->loadTrack(path(1));
    EXPECT_EQ(last().action, UI_MIX);
    EXPECT_EQ(last().channel, 0);
    EXPECT_EQ(last().value.text, path(1));
    EXPECT_EQ(tracks[1]->sessionPlayCount(), 1);

    const size_t before = sent.sent.size();
    emit assistant->loadTrack(QString());
    EXPECT_EQ(sent.sent.size(), before) << "no track chosen";
}

TEST_F(BrowserMixing, TheAssistantsNextTrackButtonMixesTheQueuesNextTrack)
{
    // Fills the queue from which the next track is taken; without it there would be none to mix.
    startPlainAutomix();
    library()->automixNextTrackInfo();
    const QString next = library()->automixNextTrack();
    ASSERT_FALSE(next.isEmpty());
    browser->assistant()->setMode(MatchSongWidget::SmartMixMode);
    // Emits the button's own signal, so the path from the assistant to the panel is covered too.
    // The button is found by its object name, which must not change.
    emit browser->assistant()->findChild<view::SvgButton *>(QStringLiteral("buttonNextMix"))->clicked();
    EXPECT_EQ(last().action, UI_MIX);
    EXPECT_EQ(last().value.text, next);
}

TEST_F(BrowserMixing, TheAutomixRepeatsTheListOnceRepeatIsCheckedAndTheEngineReports)
{
    QAction *repeat = entry(browser->playlist_menu(), QStringLiteral("Repeat"));
    // Brought to a known state first, because trigger() below toggles it and has to end in
    // checked.
    repeat->setChecked(false);
    // Unchecks it again on every way out, so that the repeat does not outlive the test.
    const auto unchecked = qScopeGuard([repeat] { repeat->setChecked(false); });
    startPlainAutomix();
    // Puts the automix on the last track of its queue and asks what follows: an empty path at the
    // end of the list, or the first track when the list repeats.
    const auto nextAfterTheLast = [this] {
        library()->automixSetCurrentTrack(library()->automixQueue().constLast(), 0);
        return library()->automixNextTrackInfo().media.path;
    };
    repeat->trigger();
    EXPECT_TRUE(nextAfterTheLast().isEmpty()) << "no engine report yet";
    // The library learns of the checked entry only with this report, so the same question gets
    // another answer before and after it.
    browser->received_audio_property_changed(AUDIO_PLAY_STATE, 1, 1);
    EXPECT_EQ(nextAfterTheLast(), library()->automixQueue().constFirst());
}

TEST_F(BrowserMixing, ThePartyMenuOpensForMyParty)
{
    // The menu depends on the tree's selected item; this is the same call that shows the favourite
    // folder menu for a favourite folder.
    selectTreeItem(category::MyParty);
    MenuCatcher menu;
    browser->ShowFavPlaylistMenu(false);
    ASSERT_TRUE(menu.seen);
    EXPECT_EQ(menu.entries,
              (QStringList{QStringLiteral("&Create a party"), QStringLiteral("&Get party info"),
                           QStringLiteral("&Empty party")}));
    EXPECT_EQ(browser->party_menu()->styleSheet(),
              QStringLiteral("QMenu {background:#191919;color:white;}QMenu::item{background:#191919;color:white;}"
                             "QMenu::item:selected{background:#2b2b2b;}QMenu::item:disabled{background:#191919;"
                             "color:darkgray;}"));
}

// The party dialog opens in its mode over the panel; an empty party is
// refused with a box and opens none.
TEST_F(BrowserMixing, ThePartyUploadNeedsTracksAndTheInformationOpensAlways)
{
    QList<int> opened;
    // Replaces the dialog for the whole process and captures local variables by reference, so it
    // must be taken back before they go. The guard below is declared after `opened` and therefore
    // runs before it is destroyed.
    view::browser_view::set_party_dialog_factory([&opened, this](int mode, QWidget *parent) {
        EXPECT_EQ(parent, browser.get());
        opened << mode;
        auto *dialog = new QDialog(parent);
        // Rejects the dialog at the first turn of its loop, so that a modal run comes back without
        // a user.
        QTimer::singleShot(0, dialog, &QDialog::reject);
        return dialog;
    });
    const auto unregister = qScopeGuard([] { view::browser_view::set_party_dialog_factory(nullptr); });

    // An empty list in slot 0, the one the upload looks at; below it gets two tracks.
    library()->setCurrentTracks(dbase::TrackList(), 0);
    MessageBoxAnswerer answerer;
    browser->UploadPartyToServer();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen().at(0).title, QStringLiteral("Could not upload your party"));
    EXPECT_EQ(answerer.seen().at(0).text, QStringLiteral("You must add some tracks to your party before you can upload it"));
    EXPECT_EQ(answerer.seen().at(0).icon, QMessageBox::Critical);
    EXPECT_TRUE(opened.isEmpty());

    library()->setCurrentTracks(tracks.mid(0, 2), 0);
    browser->UploadPartyToServer();
    browser->GetPartyInfoFromServer();
    // The upload opens mode 0 and the information mode 1. The refused upload has added nothing to
    // the list.
    EXPECT_EQ(opened, (QList<int>{0, 1}));
    // Still the one box from the empty party, so neither later call brought up another.
    EXPECT_EQ(answerer.seen().size(), 1);
}

TEST_F(BrowserMixing, EmptyingThePartyStoresAnEmptyMyParty)
{
    auto party = dbase::PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("MyParty"), QString());
    // Two tracks to begin with, so that the empty lists checked below come from the command.
    party->setTracks({path(0), path(1)});
    library()->addPlaylistToFolder(QStringLiteral("#"), party, false);
    browser->EmptyCurrentParty();
    // Both places have to be empty: the current tracks in slot 0 and the stored playlist.
    EXPECT_TRUE(library()->getCurrentTracks(0).isEmpty());
    EXPECT_TRUE(library()->getPlaylist(QStringLiteral("#/MyParty"))->tracks().isEmpty());
}

// "Auto&cue" turns the bar cues of each chosen track into hot cues; a track
// without them and a missing file are each reported, the others still done.
TEST_F(BrowserMixing, AutocuePlacesTheBarCuesOrSaysWhyNot)
{
    AudioCue bar;
    bar.path = path(0);
    // A bar cue, kept in the track's cues under its number 1000. The command turns it into the hot
    // cue with number 1, whose name "AUTO 1" is made from this cue's name "1".
    bar.number = 1000;
    bar.position = 8.0;
    bar.name = QStringLiteral("1");
    tracks[0]->setCues({{1000, bar}});
    auto *autocue = browser->findChild<QAction *>(QStringLiteral("autoCueAction"));
    ASSERT_TRUE(autocue);
    EXPECT_EQ(autocue->text(), QStringLiteral("Auto&cue"));

    // Runs the command and gathers the texts of the error actions sent from then on, in their
    // order; other actions are passed over.
    const auto errorsOf = [this](const std::function<void()> &run) {
        const size_t before = sent.sent.size();
        run();
        QStringList texts;
        for (size_t i = before; i < sent.sent.size(); ++i)
            if (sent.sent[i].action == UI_BROWSER_ERROR)
                texts << sent.sent[i].value.text;
        return texts;
    };
    const QString noCue = QStringLiteral("Not CUE found. Please analyze track first.");
    // The track without cues comes first, so the hot cue found on track 0 shows that the error did
    // not end the run.
    select({tracks[1], tracks[0]});
    EXPECT_EQ(errorsOf([autocue] { autocue->trigger(); }), QStringList{noCue});
    EXPECT_TRUE(tracks[0]->cues().contains(1));
    EXPECT_EQ(tracks[0]->cues().value(1).name, QStringLiteral("AUTO 1"));

    // Nothing selected: every shown row, in the table's order; the streamed one has no file to miss.
    table()->clearSelection();
    QStringList all = errorsOf([this] { browser->AutoCueTrack(); });
    // Sorted, so the check does not depend on the table's order. Of six rows, track 0 has its bar
    // cue and reports nothing, the missing file gives its own message, and tracks 1, 2, 3 and the
    // streamed one give four times the same: five texts, with "File" before "Not".
    all.sort();
    EXPECT_EQ(all, (QStringList{QStringLiteral("File %1 does not exist. Please relocate.").arg(path(4)), noCue, noCue,
                                noCue, noCue}));
}

} // namespace

} // namespace dj::test

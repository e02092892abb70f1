/*
 * Checks the automix queue: which tracks of a view enter it, which one comes next in plain and in
 * smart mode, and how the energy target moves. A typical test adds tracks to the library's cache
 * and to a list, publishes the list as a view and then builds a manager, which fills its queue on
 * construction. Advancing the manager moves the current and previous track and counts the plays.
 * Some tests use the library's own automix calls instead, which tie the queue to one view.
 */
#include "common/app_settings.h"
#include "dbase/automix_manager.h"
#include "dbase/vplaylist_database.h"
#include "tests/dbase/library_fixture.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dj::dbase {
namespace {

// A track of the fixture: its file (made unless missing), tempo and length
// in seconds, list number, energy and key; analysed tracks have a grid and
// a waveform as well.
struct Spec
{
    // Tests fill these fields by position, so their order matters: {"A.mp3", 60, 0, 3, true} is a
    // track of 60 s with list number 0 and energy 3, analysed.
    const char *name;
    double seconds = 60.0;
    int number = 0;
    int energy = 0;
    bool analysed = false;
    const char *bpm = "120";
    int key = 3;
};

class Automix : public test::LibraryTest
{
protected:
    void SetUp() override
    {
        test::LibraryTest::SetUp();
        qRegisterMetaType<UIActionEnum>("dj::UIActionEnum");
        qRegisterMetaType<control_value>("dj::control_value");
        // The settings are shared by the whole process, so each test starts by setting them again:
        // a transition of 16 beats, and the intro and outro measure off. A test that needs other
        // values changes them before it builds a manager.
        cfg_mixer mixer = *app_settings::instance().current_cfg_mixer.get();
        mixer.automix_fader_duration = 16;
        app_settings::instance().current_cfg_mixer.set(mixer);
        cfg_general general = *app_settings::instance().current_cfg_general.get();
        general.use_intro_outro = false;
        app_settings::instance().current_cfg_general.set(general);
    }
    QString pathOf(const char *name)
    {
        const QString text = QString::fromUtf8(name);
        // An online locator serves as its own path; other names become files under the fixture's
        // home.
        return AutoMixManager::isOnlineLocator(text) ? text : home().home() + QStringLiteral("/music/") + text;
    }
    TrackPtr add(const Spec &spec)
    {
        const QString path = pathOf(spec.name);
        if (!AutoMixManager::isOnlineLocator(path)) {
            QDir().mkpath(home().home() + QStringLiteral("/music"));
            // Opening the file for writing creates it. It can stay empty, as a track enters the
            // queue without its file having any content.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
        }
        const TrackPtr track = TrackPtr::create(true);
        track->setValue(TrackField::absolutepath, path);
        track->setValue(TrackField::bpm, QString::fromUtf8(spec.bpm));
        track->setValue(TrackField::length, QString::number(spec.seconds));
        track->setValue(TrackField::number, QString::number(spec.number));
        track->setValue(TrackField::key, QString::number(spec.key));
        track->setEnergy(spec.energy);
        if (spec.analysed) {
            track->setBeatGrid({0.5, 1.0, 1.5});
            track->setWaveform(QByteArray(8192, '\1'));
        }
        // Records are found by path, so adding a name a second time puts a new record in place of
        // the old one. The view does not change until the list is published.
        library()->addTrackToCache(path, track);
        m_list.append(track);
        return track;
    }
    void publish(int view = 0) { library()->setCurrentTracks(m_list, view); }
    QStringList paths(std::initializer_list<const char *> names)
    {
        QStringList out;
        for (const char *name : names)
            out.append(pathOf(name));
        return out;
    }
    QString nameOf(const QString &path) const { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

    TrackList m_list;
};

TEST_F(Automix, QueueTakesPlayableTracksLongerThanTwoTransitions)
{
    add({"short.mp3", 16.0});  // 32 beats at 120 BPM: exactly two transitions of 16
    add({"long.mp3", 16.5});   // 33 beats
    add({"pack.djs", 600.0});
    add({"notes.txt", 600.0});
    // Deleted before the manager is built, so the track never enters the queue.
    QFile::remove(add({"gone.mp3", 600.0})->absolutePath());
    add({"SOUNDCLOUD://tracks/1", 600.0});
    add({"tidal://tracks/2", 600.0, 0, 0, false, "0", -1}); // online, neither analysed nor tempo and key
    publish();
    // With no start path the first entry of the queue becomes the current track. It is also the
    // previous one, and it already counts as played.
    const AutoMixManager manager(*library(), 0, false, QString());
    EXPECT_EQ(manager.queue(), paths({"long.mp3", "SOUNDCLOUD://tracks/1"}));
    EXPECT_EQ(manager.current(), pathOf("long.mp3"));
    EXPECT_EQ(manager.previous(), manager.current());
    EXPECT_EQ(manager.playedCount(), 1);
}

TEST_F(Automix, IntroOutroMeasureCountsBeatsBetweenThePhrases)
{
    cfg_general general = *app_settings::instance().current_cfg_general.get();
    general.use_intro_outro = true;
    app_settings::instance().current_cfg_general.set(general);
    // Stands in for the phrase measure: cue 1000 is the intro, cue 1001 the outro.
    AutoMixManager::setPhraseSpan([](const QMap<int, AudioCue> &cues, float, float) {
        return std::make_pair(cues.value(1000).position, cues.contains(1001) ? cues.value(1001).position : -1.0);
    });
    const auto phrased = [this](const char *name, double intro, double outro) {
        const TrackPtr track = add({name, 60.0, 0, 3, true});
        QMap<int, AudioCue> cues;
        cues[1000].position = intro;
        if (outro >= 0.0)
            cues[1001].position = outro;
        track->setCues(cues);
    };
    // At 120 BPM a second holds two beats. From 10 to 26 s there are 32 beats, exactly two
    // transitions and therefore too short; from 10 to 26.5 s there are 33.
    phrased("32beats.mp3", 10.0, 26.0);
    phrased("33beats.mp3", 10.0, 26.5);
    phrased("nooutro.mp3", 10.0, -1.0); // to the end of its 60 s: 100 beats
    // In this mode a local track without analysis stays out however long it is, while an online
    // one gets in without it.
    add({"unanalysed.mp3", 600.0});
    add({"SOUNDCLOUD://tracks/3", 600.0});
    publish();
    const AutoMixManager manager(*library(), 0, true, QString());
    // The measure is static and would carry over into later tests. It can be reset before the
    // check because the constructor has already filled the queue.
    AutoMixManager::setPhraseSpan(nullptr);
    EXPECT_EQ(manager.queue(), paths({"33beats.mp3", "nooutro.mp3", "SOUNDCLOUD://tracks/3"}));
}

TEST_F(Automix, PlainModeFollowsTheListNumbersAndRepeatsOnlyWhenAsked)
{
    // Added out of order on purpose: the list numbers 3, 1 and 2 make the queue A, B, D.
    add({"D.mp3", 60, 3});
    add({"A.mp3", 60, 1});
    const TrackPtr b = add({"B.mp3", 60, 2});
    publish();
    struct Case
    {
        const char *current;
        bool repeat;
        bool bMissing;
        QString expected;
    };
    // The row that deletes B's file has to stay last. Each row builds a new manager, and with the
    // file gone B would be missing from the queue the next one expects.
    const Case cases[] = {
        {"D.mp3", false, false, QString()},
        {"D.mp3", true, false, pathOf("A.mp3")},
        {"A.mp3", false, true, pathOf("B.mp3")}, // plain mode does not look at the file
    };
    for (const Case &c : cases) {
        AutoMixManager manager(*library(), 0, false, pathOf(c.current));
        ASSERT_EQ(manager.queue(), paths({"A.mp3", "B.mp3", "D.mp3"}));
        manager.setRepeat(c.repeat);
        if (c.bMissing)
            QFile::remove(b->absolutePath());
        manager.advance();
        EXPECT_EQ(manager.next(), c.expected) << c.current << " repeat " << c.repeat;
        EXPECT_EQ(manager.current(), c.expected);
        EXPECT_EQ(manager.previous(), pathOf(c.current));
        // Running off the end counts as a step too: the first row finds no next track and still
        // reaches 2.
        EXPECT_EQ(manager.playedCount(), 2);
    }
}

TEST_F(Automix, AfterTheCurrentTrackLeftTheQueueTheNextIsTheOneThatFollowedIt)
{
    add({"A.mp3", 60, 1});
    add({"B.mp3", 60, 2});
    add({"C.mp3", 60, 3});
    publish();
    struct Case
    {
        const char *current; // taken out of the queue (a track that did not open)
        bool repeat;
        QString expected;
    };
    const Case cases[] = {
        {"A.mp3", false, pathOf("B.mp3")},
        {"B.mp3", false, pathOf("C.mp3")},
        {"C.mp3", false, QString()},
        {"C.mp3", true, pathOf("A.mp3")},
    };
    for (const Case &c : cases) {
        AutoMixManager manager(*library(), 0, false, pathOf(c.current));
        manager.setRepeat(c.repeat);
        // Removing the current track leaves it current, but it no longer has a place in the queue.
        // The next step must still continue from where it stood: after B comes C, not the start of
        // the queue.
        manager.removeTrack(pathOf(c.current));
        EXPECT_EQ(manager.current(), pathOf(c.current));
        manager.advance();
        EXPECT_EQ(manager.next(), c.expected) << c.current << " repeat " << c.repeat;
        manager.advance();
        // A second step must not give the same answer again. In the row where C is removed without
        // repeat the first answer is empty, so here a track has to come.
        EXPECT_NE(manager.next(), c.expected) << "moved on from there";
    }
}

TEST_F(Automix, ForcedNextTrackIsPlayedOnceEvenInSmartMode)
{
    add({"A.mp3", 60, 1, 3, true});
    add({"B.mp3", 60, 2, 3, true});
    add({"C.mp3", 60, 3, 3, true});
    publish();
    AutoMixManager manager(*library(), 0, true, pathOf("A.mp3"));
    // A forced track goes ahead of the smart choice and is cleared once taken; if it stayed set,
    // each later step would return to it.
    manager.forcedNext = pathOf("C.mp3");
    manager.advance();
    EXPECT_EQ(manager.current(), pathOf("C.mp3"));
    EXPECT_TRUE(manager.forcedNext.isEmpty());
    manager.advance();
    EXPECT_NE(manager.current(), pathOf("C.mp3"));
}

// Smart choices beside current A: counts and energies set after the start,
// which resets every count to 0.
struct SmartCase
{
    const char *what;
    std::vector<Spec> tracks; // in view order
    const char *current;
    // One count per track, in the same order as the tracks.
    std::vector<int> counts;
    // The track whose file is deleted after the start, or null for none.
    const char *missing;
    const char *expected;
};

TEST_F(Automix, SmartModeChoosesTheBestOfTheLeastPlayed)
{
    // The current track takes no part in the choice: in the first row A has the lowest count, 0,
    // yet D with 1 is chosen over B with 2. D wins although its energy, tempo and key are all far
    // from A's. In the third row C and D equal A in energy and B does not, so the tie is between C
    // and D.
    const SmartCase cases[] = {
        {"only D is least played, whatever the scores",
         {{"A.mp3", 60, 0, 3, true}, {"B.mp3", 60, 0, 3, true}, {"D.mp3", 60, 0, 6, true, "200", 9}},
         "A.mp3",
         {0, 2, 1},
         nullptr,
         "D.mp3"},
        {"all score 0: the first least played",
         {{"A.mp3"}, {"B.mp3"}, {"C.mp3"}},
         "A.mp3",
         {0, 0, 0},
         nullptr,
         "B.mp3"},
        {"equal best scores: the earlier in the queue",
         {{"A.mp3", 60, 0, 3, true}, {"B.mp3", 60, 0, 1, true}, {"C.mp3", 60, 0, 3, true}, {"D.mp3", 60, 0, 3, true}},
         "A.mp3",
         {0, 0, 0, 0},
         nullptr,
         "C.mp3"},
        {"a missing winner gives the first playable entry, wrapping before the current one",
         {{"A.mp3", 60, 0, 1, true}, {"B.mp3", 60, 0, 3, true}, {"C.mp3", 60, 0, 3, true}},
         "B.mp3",
         {0, 0, 0},
         "C.mp3",
         "A.mp3"},
    };
    for (const SmartCase &c : cases) {
        // The fixture lives through all rows, so without this the tracks of earlier rows would be
        // published again.
        m_list.clear();
        for (const Spec &spec : c.tracks)
            add(spec);
        publish();
        AutoMixManager manager(*library(), 0, true, pathOf(c.current));
        for (size_t i = 0; i < c.counts.size(); ++i)
            m_list.at(int(i))->setSessionPlayCount(c.counts[i]);
        // Deleted only after the manager has filled its queue, so the track is still an entry
        // there and can win the choice before its file is found missing.
        if (c.missing)
            QFile::remove(pathOf(c.missing));
        manager.advance();
        EXPECT_EQ(nameOf(manager.next()), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST_F(Automix, SmartChoiceSeesATrackAnalysedSinceTheLastChoice)
{
    add({"A.mp3", 60, 0, 3, true});
    const TrackPtr b = add({"B.mp3", 60, 0, 3, false}); // its texts are there, grid and waveform missing
    add({"C.mp3", 60, 0, 1, true});
    publish();
    AutoMixManager manager(*library(), 0, true, pathOf("A.mp3"));
    // B has A's energy but neither grid nor waveform, so C is chosen in spite of its energy of 1.
    manager.advance();
    EXPECT_EQ(nameOf(manager.next()), QStringLiteral("C.mp3"));
    b->setBeatGrid({0.5, 1.0, 1.5});
    b->setWaveform(QByteArray(8192, '\1'));
    manager.setCurrent(pathOf("A.mp3"));
    // C has been played by now and B has not, so B would win as the least played whatever its
    // score. With all counts at 0 the score has to decide, and that depends on the new analysis.
    for (const TrackPtr &track : qAsConst(m_list))
        track->setSessionPlayCount(0);
    manager.advance();
    EXPECT_EQ(nameOf(manager.next()), QStringLiteral("B.mp3"));
}

TEST_F(Automix, TheFirstSmartChoiceSeesWhatChangedSinceTheStartReadTheQueue)
{
    // The start reads the queue's records ahead of the first choice.
    add({"A.mp3", 60, 0, 3, true});
    const TrackPtr b = add({"B.mp3", 60, 0, 3, false});
    add({"C.mp3", 60, 0, 1, true});
    publish();
    library()->startSmartAutomix(0, pathOf("A.mp3"));
    b->setBeatGrid({0.5, 1.0, 1.5});
    b->setWaveform(QByteArray(8192, '\1'));
    // Asking for the next track's info also advances the automix. B now matches A's energy of 3,
    // while C has 1.
    EXPECT_EQ(nameOf(library()->automixNextTrackInfo().media.path), QStringLiteral("B.mp3")) << "analysed since";
    // A record the cache took in place of another since the start.
    m_list.clear();
    add({"A.mp3", 60, 0, 3, true});
    add({"B.mp3", 60, 0, 2, true});
    add({"C.mp3", 60, 0, 1, true});
    publish();
    library()->startSmartAutomix(0, pathOf("A.mp3"));
    // The list is not published again: only the cached record behind C's path is new. Its energy
    // goes from 1 to 3, which matches A better than B's 2 does.
    add({"C.mp3", 60, 0, 3, true});
    EXPECT_EQ(nameOf(library()->automixNextTrackInfo().media.path), QStringLiteral("C.mp3")) << "replaced since";
}

TEST_F(Automix, EnergyTargetSteps)
{
    struct Case
    {
        int previousEnergy;
        std::vector<int> steps;
        int expected;
    };
    // The first step counts from the previous track's energy and later ones from the target, which
    // stays within 1 to 6. From 5 two steps up give 6 and 6; from 2 three steps down give 1 each
    // time.
    const Case cases[] = {
        {5, {+1, +1}, 6}, // 6 stays 6
        {3, {+1}, 4},
        {0, {+1}, 1},
        {2, {-1, -1, -1}, 1},
    };
    for (const Case &c : cases) {
        m_list.clear();
        add({"A.mp3", 60, 0, c.previousEnergy});
        publish();
        AutoMixManager manager(*library(), 0, true, QString());
        QSignalSpy notices(&manager, &AutoMixManager::sendNotificationWithLabel);
        QSignalSpy events(&manager, &AutoMixManager::logUsageEvent);
        for (int step : c.steps)
            manager.changeEnergy(step);
        EXPECT_EQ(manager.targetEnergy(), c.expected) << c.previousEnergy;
        // A step that changes nothing at the end of the range is still reported, with one notice
        // and one event per step.
        ASSERT_EQ(notices.size(), int(c.steps.size()));
        EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("set_energy"));
        EXPECT_EQ(notices.last().at(1).toString(), QString::number(c.expected));
        ASSERT_EQ(events.size(), int(c.steps.size()));
        EXPECT_EQ(events.last(), (QVariantList{77, 0, 0, QString::number(c.expected), QString()}));
    }
}

TEST_F(Automix, EnergyStepWithoutACachedPreviousTrackDoesNothing)
{
    // No track has been added, so there is no energy to count from, and the step leaves the
    // target, the notices and the events alone.
    AutoMixManager manager(*library(), 0, true, QString());
    QSignalSpy notices(&manager, &AutoMixManager::sendNotificationWithLabel);
    QSignalSpy events(&manager, &AutoMixManager::logUsageEvent);
    manager.changeEnergy(1);
    EXPECT_EQ(manager.targetEnergy(), 0);
    EXPECT_EQ(notices.size(), 0);
    EXPECT_EQ(events.size(), 0);
}

TEST_F(Automix, ReachedEnergyTargetSwitchesTargetingOff)
{
    add({"A.mp3", 60, 0, 3, true});
    add({"B.mp3", 60, 0, 4, true});
    publish();
    AutoMixManager manager(*library(), 0, true, pathOf("A.mp3"));
    QSignalSpy actions(&manager, &AutoMixManager::send_ui_action);
    manager.changeEnergy(1);
    // The step from A's energy 3 to 4 is passed on to the library, which keeps its own copy of the
    // target.
    EXPECT_EQ(library()->automixEnergy(), 4);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.last().at(0).value<UIActionEnum>(), UI_SEND_ENERGY_TARGET);
    manager.advance(); // to B, energy 4; A is previous
    EXPECT_EQ(manager.targetEnergy(), 4);
    manager.advance(); // B becomes previous: the target is reached
    EXPECT_EQ(manager.targetEnergy(), 0);
    // No target is 0 in the manager but -1 in the library.
    EXPECT_EQ(library()->automixEnergy(), -1);
    EXPECT_EQ(actions.last().at(0).value<UIActionEnum>(), UI_SEND_ENERGY);
}

TEST_F(Automix, EmptyViewGivesAnEmptyQueue)
{
    // The start path is not kept when the queue is empty: nothing is current and nothing counts as
    // played.
    const AutoMixManager manager(*library(), 0, false, QStringLiteral("/nowhere.mp3"));
    EXPECT_TRUE(manager.queue().isEmpty());
    EXPECT_TRUE(manager.current().isEmpty());
    EXPECT_TRUE(manager.previous().isEmpty());
    EXPECT_EQ(manager.playedCount(), 0);
}

TEST_F(Automix, LibraryInterfaceKeepsTheAutomixToItsView)
{
    add({"A.mp3", 60, 1});
    add({"B.mp3", 60, 2});
    m_list.append(m_list.first()); // the view lists A twice: the queue is A, A, B
    publish(3);
    EXPECT_EQ(library()->automixCurrentIndex(), -1) << "empty queue";
    EXPECT_TRUE(library()->startAutomixFromView(3, false).media.path.isEmpty()) << "no playlist is selected";
    // A start needs a selected playlist as well as tracks in the view. The second argument tells a
    // playlist, true, from a folder, false.
    library()->setCurrentPlaylist(QStringLiteral("#/Party"), true);
    const AUDIOTrackInfo first = library()->startAutomixFromView(3, false);
    EXPECT_EQ(first.media.path, pathOf("A.mp3"));
    // The list numbers 1, 1 and 2 put both entries of A ahead of B, and looking A up by its path
    // finds the first.
    EXPECT_EQ(library()->automixQueueSize(), 3);
    EXPECT_EQ(library()->automixCurrentIndex(), 0) << "the first of A's places";
    EXPECT_EQ(library()->automixPlayedCount(), 1);
    EXPECT_FALSE(library()->isAutomixSmart());

    // The automix was started from view 3, so a request from view 0 is refused and the position
    // stays.
    EXPECT_FALSE(library()->automixSetCurrentTrack(pathOf("B.mp3"), 0));
    EXPECT_EQ(library()->automixCurrentIndex(), 0);
    m_list.removeLast();
    // Publishing alone leaves the queue as it is. It is read again only when a change is announced
    // for the view it came from, and then shrinks from 3 entries to 2.
    publish(3);
    library()->automixViewChanged(0);
    EXPECT_EQ(library()->automixQueueSize(), 3) << "another view changed";
    library()->automixViewChanged(3);
    EXPECT_EQ(library()->automixQueueSize(), 2);

    // A folder selected: a start changes nothing of the running automix.
    library()->setCurrentPlaylist(QStringLiteral("/music"), false);
    EXPECT_TRUE(library()->startAutomixFromView(3, false).media.path.isEmpty());
    EXPECT_EQ(library()->automixQueueSize(), 2);

    library()->automixSetNextTrack(pathOf("B.mp3"));
    // This call takes the step and returns the track; automixNextTrack only reports where the step
    // led, so the position below is still that of B.
    EXPECT_EQ(library()->automixNextTrackInfo().media.path, pathOf("B.mp3"));
    EXPECT_EQ(library()->automixNextTrack(), pathOf("B.mp3"));
    EXPECT_EQ(library()->automixCurrentIndex(), 1);
    library()->automixRemoveTrack(pathOf("B.mp3"));
    EXPECT_EQ(library()->automixQueueSize(), 1);
    EXPECT_EQ(library()->automixCurrentIndex(), -1) << "B stays current outside the queue";
    EXPECT_TRUE(library()->automixNextTrackInfo().media.path.isEmpty())
        << "the forced track is used once, and nothing followed B";
    // The start, the step to B and the step that found nothing count one each.
    EXPECT_EQ(library()->automixPlayedCount(), 3);
}

TEST_F(Automix, SmartStartNeedsTracksAndForwardsTheEnergyActions)
{
    // An empty view starts nothing, even when a start path is given.
    EXPECT_TRUE(library()->startSmartAutomix(1, pathOf("B.mp3")).media.path.isEmpty());
    add({"A.mp3", 60, 0, 3, true});
    add({"B.mp3", 60, 0, 3, true});
    publish(1);
    QSignalSpy actions(library(), &VPlaylistDatabase::send_ui_action);
    QSignalSpy notices(library(), &VPlaylistDatabase::sendNotificationWithLabel);
    QSignalSpy events(library(), &VPlaylistDatabase::logUsageEvent);
    // The given path decides where the automix begins, although A comes first in the view.
    EXPECT_EQ(library()->startSmartAutomix(1, pathOf("B.mp3")).media.path, pathOf("B.mp3"));
    EXPECT_TRUE(library()->isAutomixSmart());
    // The start track has energy 3, so one step up makes the target 4.
    library()->automixChangeEnergy(1);
    // The usage reports leave through the library, to the tracking above it.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.last(), (QVariantList{QStringLiteral("set_energy"), QStringLiteral("4")}));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.last(), (QVariantList{77, 0, 0, QStringLiteral("4"), QString()}));
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.last().at(0).value<UIActionEnum>(), UI_SEND_ENERGY_TARGET);
    EXPECT_EQ(library()->automixEnergy(), 4);
    // A is the only other track, so it comes next even though its energy of 3 misses the target.
    EXPECT_EQ(library()->automixNextTrackInfo().media.path, pathOf("A.mp3"));
}

} // namespace
} // namespace dj::dbase

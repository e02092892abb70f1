#include "common/app_settings.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "common/ui_actions.h"
#include "tests/view/hub_actions.h"
#include "tests/view/skin_harness.h"
#include "view/logos/logo_view.h"
#include "view/waveform/rhythm_view.h"
#include "view/waveform/waveform_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <memory>

namespace dj::view {
namespace {

QString definition(const QString &deck)
{
    return QStringLiteral("misc/d2_track_rhythm;%1;Open Sans,-1,15,5,50,0,0,0,0,0;#FF0000;color;;;").arg(deck);
}

void mouse(QWidget &view, QEvent::Type type, QPoint at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, view.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

AudioCue cue(int number, double position, int type = 4)
{
    AudioCue c;
    c.number = number;
    c.position = position;
    c.type = type;
    return c;
}

AUDIOLoop loop(double start, double length)
{
    AUDIOLoop l;
    l.start = start;
    l.length = length;
    return l;
}

class RhythmView : public ::testing::Test
{
protected:
    std::unique_ptr<rhythm_view> make(const QString &deck = QStringLiteral("2"))
    {
        auto view = std::make_unique<rhythm_view>(nullptr, definition(deck));
        view->resize(400, 80);
        view->connect_to_view(&harness.hub);
        return view;
    }
    // A deck of 100 s with a track that is not decoded (its file does not exist).
    void load(int deck = 2)
    {
        harness.property(AUDIO_TRACK_OPENED, deck, QStringLiteral("/nowhere/track.mp3"));
        AUDIOLength length;
        length.length = 100.0;
        harness.property(AUDIO_LENGTH, deck, length);
    }
    void tick(int deck, double seconds)
    {
        harness.engine.setDeckPosition(deck, seconds);
        harness.tick();
    }

    test::SkinHarness harness;
    test::HubActions actions{harness.hub};
};

TEST_F(RhythmView, OnlyDecksOneToFourGetARendererAndLogos)
{
    const struct
    {
        const char *deck;
        int number;
        bool drawn;
    } cases[] = {{"1", 1, true}, {"4", 4, true}, {"default", 0, false}, {"active", -1, false}, {"5", 5, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deck);
        auto view = make(QLatin1String(c.deck));
        EXPECT_EQ(view->deck(), c.number);
        EXPECT_EQ(view->display() != nullptr, c.drawn);
        EXPECT_EQ(view->renderer() != nullptr, c.drawn);
        EXPECT_EQ(view->deck_logos_shown(), c.drawn);
    }
    auto view = make();
    // The logos beside (horizontal) or above (vertical) the waveform that show.
    const auto shownLogos = [&view] {
        QList<QWidget *> shown;
        for (logo_view *logo : view->findChildren<logo_view *>())
            if (logo->isVisibleTo(view.get()))
                shown << logo;
        return shown;
    };
    ASSERT_EQ(shownLogos().size(), 1);
    view->hide_deck_logos();
    EXPECT_FALSE(view->deck_logos_shown());
    EXPECT_TRUE(shownLogos().isEmpty());
    view->set_vertical(true);
    EXPECT_TRUE(shownLogos().isEmpty());
    view->show_deck_logos();
    EXPECT_TRUE(view->deck_logos_shown());
    ASSERT_EQ(shownLogos().size(), 1);
    EXPECT_EQ(view->maximumWidth(), 48);
    EXPECT_TRUE(view->display()->vertical());
}

TEST_F(RhythmView, CuesBecomeMarkersInListOrderLeavingOutTheSpecialCues)
{
    auto view = make();
    load();
    harness.property(AUDIO_CUE, 2, cue(0, 10.0));
    harness.property(AUDIO_CUE, 2, cue(3, 25.0, 6));
    harness.property(AUDIO_CUE, 2, cue(1000, 30.0));
    harness.property(AUDIO_CUE, 3, cue(5, 40.0)); // another deck's
    QVector<CueMarker> markers = view->display()->cueMarkers();
    ASSERT_EQ(markers.size(), 2);
    EXPECT_DOUBLE_EQ(markers[0].position, 0.1);
    EXPECT_EQ(markers[0].mainCue, 1);
    EXPECT_DOUBLE_EQ(markers[1].position, 0.25);
    EXPECT_EQ(markers[1].type, 6);
    EXPECT_EQ(view->display()->cueLabelSize(), 15);
    // The same number moves the cue; a removal and a clearing empty the list.
    harness.property(AUDIO_CUE, 2, cue(3, 50.0, 6));
    EXPECT_DOUBLE_EQ(view->display()->cueMarkers()[1].position, 0.5);
    harness.property(AUDIO_CUE_REMOVED, 2, 3);
    EXPECT_EQ(view->display()->cueMarkers().size(), 1);
    harness.property(AUDIO_CUES_CLEARED, 2, 0);
    EXPECT_TRUE(view->display()->cueMarkers().isEmpty());
}

TEST_F(RhythmView, CuesReportedBeforeTheLengthArePlacedOnceItComes)
{
    auto view = make();
    harness.property(AUDIO_TRACK_OPENED, 2, QStringLiteral("/nowhere/track.mp3"));
    harness.property(AUDIO_CUE, 2, cue(1, 20.0));
    AUDIOLength length;
    length.length = 80.0;
    harness.property(AUDIO_LENGTH, 2, length);
    EXPECT_DOUBLE_EQ(view->display()->cueMarkers()[0].position, 0.25);
}

TEST_F(RhythmView, LoopRegionsShowTheSelectedSlicesTheLoopOrTheArmedSavedLoop)
{
    const struct
    {
        const char *name;
        AUDIOLoop loop, slicer, armed;
        QVector<int> slices;
        double expected[4]; // loop start and length, slicer start and slice length, as fractions
    } cases[] = {
        {"nothing", {}, {}, {}, {}, {0, 0, 0, 0}},
        {"loop", loop(20, 4), {}, loop(50, 8), {}, {0.2, 0.04, 0, 0}},
        {"armed saved loop", {}, {}, loop(50, 8), {}, {0.5, 0.08, 0, 0}},
        {"slicer without slices", loop(20, 4), loop(30, 1), {}, {}, {0, 0, 0.3, 0.01}},
        {"selected slices", {}, loop(30, 1), {}, {5, 3, 4}, {0.32, 0.03, 0.3, 0.01}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto view = make();
        load();
        harness.property(AUDIO_LOOP, 2, c.loop);
        harness.property(AUDIO_SLICER_LOOP, 2, c.slicer);
        harness.property(AUDIO_ARMED_SAVED_LOOP, 2, c.armed);
        AUDIOSlicer slicer;
        slicer.slices = c.slices;
        harness.property(AUDIO_SLICER, 2, slicer);
        const WaveformDisplay &display = *view->display();
        EXPECT_NEAR(display.loopStart(), c.expected[0], 1e-12);
        EXPECT_NEAR(display.loopLength(), c.expected[1], 1e-12);
        EXPECT_NEAR(display.slicerStart(), c.expected[2], 1e-12);
        EXPECT_NEAR(display.sliceLength(), c.expected[3], 1e-12);
    }
}

TEST_F(RhythmView, TheBeatGridIsGivenAsFractionsOfTheTrack)
{
    auto view = make();
    load();
    AUDIOBPMResults beats;
    beats.bpm = 120.0;
    beats.firstBeat = 0.5;
    beats.beats = {BeatRecord{0.5, 0.5, 1.0f}};
    harness.property(AUDIO_BPM_RESULTS, 2, beats);
    EXPECT_DOUBLE_EQ(view->display()->firstBeat(), 0.005);
    EXPECT_DOUBLE_EQ(view->display()->beatInterval(), 0.005);
    // A new track drops the grid.
    load();
    EXPECT_LT(view->display()->beatInterval(), 0.0);
}

TEST_F(RhythmView, ASamplePackOrPlaylistUnloadsTheWaveformInsteadOfLoadingIt)
{
    for (const char *path : {"/music/pack.DJS", "/music/list.xml", "/music/bank.djz"}) {
        SCOPED_TRACE(path);
        auto view = make();
        harness.property(AUDIO_TRACK_OPENED, 2, QString::fromLatin1(path));
        tick(2, 5.0);
        EXPECT_FALSE(view->display()->reader()->isRunning());
        EXPECT_LT(view->display()->reader()->position(), 0.0);
    }
    auto view = make();
    load();
    tick(2, 5.0);
    EXPECT_TRUE(view->display()->reader()->isRunning());
    EXPECT_DOUBLE_EQ(view->display()->reader()->position(), 0.05);
}

TEST_F(RhythmView, TheTickMovesTheWaveformAndTheSongEndAlertStartsOnlyWhilePlaying)
{
    const auto general = app_settings::instance().current_cfg_general.get();
    cfg_general alert = *general;
    alert.song_end_alert = 30;
    app_settings::instance().current_cfg_general.set(alert);
    emit app_settings::instance().settings_changed(SETTINGS_GENERAL);
    auto view = make();
    load();
    tick(2, 20.0);
    const WaveformDisplay &display = *view->display();
    EXPECT_DOUBLE_EQ(display.reader()->position(), 0.2);
    EXPECT_GT(display.alertStart(), 1.0);
    harness.property(AUDIO_PLAY_STATE, 2, 0);
    tick(2, 21.0);
    EXPECT_DOUBLE_EQ(display.reader()->position(), 0.21);
    EXPECT_DOUBLE_EQ(display.alertStart(), 0.7);
    // Another deck's position moves nothing.
    harness.engine.setDeckPosition(1, 50.0);
    harness.tick();
    EXPECT_DOUBLE_EQ(display.reader()->position(), 0.21);
    app_settings::instance().current_cfg_general.set(*general);
}

TEST_F(RhythmView, APausedDeckAwayFromItsMainCueHighlightsTheIndicator)
{
    auto view = make();
    load();
    harness.property(AUDIO_CUE, 2, cue(0, 10.0));
    harness.property(AUDIO_PLAY_STATE, 2, 1);
    tick(2, 10.0);
    EXPECT_FALSE(view->display()->indicatorHighlighted());
    tick(2, 12.0);
    EXPECT_TRUE(view->display()->indicatorHighlighted());
    harness.property(AUDIO_PLAY_STATE, 2, 0);
    tick(2, 12.5);
    EXPECT_FALSE(view->display()->indicatorHighlighted());
}

TEST_F(RhythmView, APendingLoopGrowsWithThePlayPositionAndMovingItHoldsTheWaveform)
{
    auto view = make();
    load();
    AUDIOLoop pending = loop(10.0, 0.0);
    pending.loopInPressed = true;
    harness.property(AUDIO_LOOP, 2, pending);
    tick(2, 14.0);
    EXPECT_DOUBLE_EQ(view->display()->loopStart(), 0.1);
    EXPECT_DOUBLE_EQ(view->display()->loopLength(), 0.04);
    harness.property(AUDIO_LOOP_OUT_MOVE, 2, true);
    EXPECT_TRUE(view->display()->held());
    tick(2, 15.0);
    EXPECT_DOUBLE_EQ(view->display()->reader()->position(), 0.14);
    EXPECT_DOUBLE_EQ(view->display()->heldPosition(), 0.15);
    harness.property(AUDIO_LOOP_OUT_MOVE, 2, false);
    EXPECT_FALSE(view->display()->held());
}

TEST_F(RhythmView, TempoAndZoomReportsSetTheZoomAndTheReadersScale)
{
    auto view = make();
    FullPitchInfo pitch;
    pitch.blocks[2].ratio = 1.25;
    pitch.blocks[1].ratio = 0.5;
    harness.property(AUDIO_PITCH, 0, pitch);
    EXPECT_DOUBLE_EQ(view->display()->currentZoom(), 0.8);
    AUDIOWaveformZoomLevel zoom{2, 0.000262582, 0.0};
    harness.property(AUDIO_WAVEFORM_ZOOM, 2, zoom);
    EXPECT_DOUBLE_EQ(view->display()->reader()->waveformScale(), 0.000262582);
}

TEST_F(RhythmView, DraggingScratchesTheDeckByTheTimeUnderThePointer)
{
    auto view = make();
    FullPitchInfo pitch;
    pitch.blocks[2].ratio = 0.5; // zoom 2
    harness.property(AUDIO_PITCH, 0, pitch);
    mouse(*view, QEvent::MouseButtonPress, QPoint(200, 40));
    mouse(*view, QEvent::MouseMove, QPoint(190, 40));
    mouse(*view, QEvent::MouseMove, QPoint(195, 40));
    mouse(*view, QEvent::MouseButtonRelease, QPoint(195, 40));
    ASSERT_EQ(actions.sent.size(), 4u);
    for (const test::HubAction &sent : actions.sent) {
        EXPECT_EQ(sent.action, UI_SCRATCH);
        EXPECT_EQ(sent.channel, 2);
        EXPECT_TRUE(sent.value.extra.toBool());
    }
    const double step = WaveformReaderThread::kDefaultScale * 32766.0 / 1.8181818181818181 / 2.0;
    EXPECT_EQ(actions.sent[0].value.kind, CV_SET);
    EXPECT_TRUE(actions.sent[0].value.pressed);
    EXPECT_EQ(actions.sent[1].value.kind, CV_INCREMENT);
    EXPECT_DOUBLE_EQ(actions.sent[1].value.value, 10 * step);
    EXPECT_EQ(actions.sent[2].value.kind, CV_DECREMENT);
    EXPECT_DOUBLE_EQ(actions.sent[2].value.value, 5 * step);
    EXPECT_EQ(actions.sent[3].value.kind, CV_SET);
    EXPECT_FALSE(actions.sent[3].value.pressed);
}

TEST_F(RhythmView, ADeckZeroViewTouchesAndReleasesTheMasterDeckWithoutMoving)
{
    auto view = make(QStringLiteral("default"));
    harness.property(AUDIO_MASTER_DECK, 3, 0);
    mouse(*view, QEvent::MouseButtonPress, QPoint(200, 40));
    mouse(*view, QEvent::MouseMove, QPoint(100, 40));
    mouse(*view, QEvent::MouseButtonRelease, QPoint(100, 40));
    ASSERT_EQ(actions.sent.size(), 2u);
    EXPECT_EQ(actions.sent[0].channel, 3);
    EXPECT_TRUE(actions.sent[0].value.pressed);
    EXPECT_FALSE(actions.sent[1].value.pressed);
}

TEST_F(RhythmView, InLearnModeAPressIsReportedInsteadOfSent)
{
    auto view = make();
    std::vector<UIActionEnum> learned;
    QObject context;
    QObject::connect(&app_settings::instance(), &app_settings::control_learned, &context,
                     [&](UIActionEnum action, int, control_value) { learned.push_back(action); });
    app_settings::instance().learnModeActive = true;
    mouse(*view, QEvent::MouseButtonPress, QPoint(200, 40));
    app_settings::instance().learnModeActive = false;
    EXPECT_EQ(learned, std::vector<UIActionEnum>{UI_SCRATCH});
    EXPECT_TRUE(actions.sent.empty());
}

} // namespace
} // namespace dj::view

// The developer debug window against a fake engine: what each control sends,
// and what each engine report shows.

#include "audio/deck/scratcher.h"
#include "debug/debug_window.h"
#include "tests/debug/debug_engine.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dj {
namespace {

// Finds the window's controls by object name, feeds it engine reports through property() and reads
// its answers from the recorded actions. Tests that count actions call sent() first, to drop the
// request the window makes while it is built and whatever their own setup caused.
class DebugWindowTest : public ::testing::Test
{
protected:
    template<typename T>
    T *child(const char *name)
    {
        // A wrong name or widget type gives null; the failure then prints the name, which tells a
        // renamed control from a wrong value.
        T *found = window.findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The actions sent since the last call.
    std::vector<test::SentAction> sent()
    {
        // Swapping with an empty list hands over the actions and clears the recorder in one step,
        // so no action is returned twice.
        std::vector<test::SentAction> actions;
        actions.swap(engine.actions);
        return actions;
    }

    // Expects one set action since the last call and gives its value.
    control_value expectOne(UIActionEnum action, int channel, double number)
    {
        const auto actions = sent();
        EXPECT_EQ(actions.size(), 1u);
        // EXPECT_EQ does not stop the function, so this guard keeps actions[0] from being read
        // when nothing was sent.
        if (actions.size() != 1)
            return {};
        EXPECT_EQ(actions[0].action, action);
        EXPECT_EQ(actions[0].channel, channel);
        EXPECT_EQ(actions[0].value.kind, CV_SET);
        EXPECT_EQ(actions[0].value.value, number);
        return actions[0].value;
    }

    // The engine is declared before the window because members are built in that order: the window
    // sends its first action during construction, and it is destroyed before the engine.
    test::DebugEngine engine;
    DebugWindow window;
};

TEST_F(DebugWindowTest, AsksTheEngineForItsStateOnceAndOpensOnSync)
{
    // No sent() comes before this one, so the single action is the one the constructor caused.
    const auto actions = sent();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].action, UI_REFRESH_UI);
    EXPECT_EQ(actions[0].channel, 0);
    EXPECT_EQ(actions[0].value.kind, CV_AUTO);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("DebugWindow"));
    EXPECT_EQ(child<QTabWidget>("tabWidget")->tabText(0), QStringLiteral("Performance"));
    QTabWidget *inner = child<QTabWidget>("tabWidget_2");
    EXPECT_EQ(inner->count(), 6);
    EXPECT_EQ(inner->tabText(inner->currentIndex()), QStringLiteral("Sync"));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(DebugWindowTest, MasterDeckReportChecksOnlyItsBox)
{
    // The index is the channel: 0 is the master clock, 1 to 4 are decks A to D.
    const char *boxes[] = {"_setMasterClockCheckBox", "_setMasterDeckACheckBox", "_setMasterDeckBCheckBox",
                           "_setMasterDeckCCheckBox", "_setMasterDeckDCheckBox"};
    sent();
    // Channel 3 after channel 0 also shows that the earlier box is cleared, not just that the new
    // one is checked.
    for (int channel : {0, 3}) {
        engine.property(AUDIO_MASTER_DECK, channel, 0);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(child<QCheckBox>(boxes[i])->isChecked(), i == channel) << channel << " " << boxes[i];
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(DebugWindowTest, MasterBoxSendsSelectBothWays)
{
    auto *box = child<QCheckBox>("_setMasterDeckBCheckBox");
    sent();
    box->setChecked(true);
    expectOne(UI_SELECT, 2, 0);
    // Unchecking sends the same action with the same number, so the box's state is not part of the
    // message.
    box->setChecked(false);
    expectOne(UI_SELECT, 2, 0);
}

TEST_F(DebugWindowTest, DeckBpmIsTrackBpmTimesTempoFactor)
{
    FullPitchInfo pitch;
    // Blocks are indexed by channel, so block 1 is deck A, and 120 * 1.05 gives 126.
    pitch.blocks[1].ratio = 1.05;
    pitch.blocks[1].tempo = 120.0;
    engine.property(AUDIO_PITCH, 0, pitch);
    EXPECT_EQ(child<QLineEdit>("_deckALineEdit")->text(), QStringLiteral("126"));
    // Decks without a track report factor and BPM 0.
    EXPECT_EQ(child<QLineEdit>("_deckBLineEdit")->text(), QStringLiteral("0"));

    AUDIOBPMResults results;
    results.bpm = 128.0;
    // The new BPM replaces the track's 120 while the tempo factor from the pitch report stays: 128
    // * 1.05 = 134.4.
    engine.property(AUDIO_BPM_RESULTS, 1, results);
    EXPECT_EQ(child<QLineEdit>("_deckALineEdit")->text(), QStringLiteral("134.4"));
}

TEST_F(DebugWindowTest, UnreadablePayloadsShowTheirRecordsDefaults)
{
    // A string does not convert to the record, so QVariant hands back a default-constructed one
    // and the field shows 90.
    engine.property(AUDIO_BPM_RESULTS, 2, QStringLiteral("not a record"));
    EXPECT_EQ(child<QLineEdit>("_deckBLineEdit")->text(), QStringLiteral("90"));
    // One pitch report covers all four decks, so a single unreadable payload resets every field,
    // including the 90 just shown for deck B.
    engine.property(AUDIO_PITCH, 0, 7);
    for (const char *field : {"_deckALineEdit", "_deckBLineEdit", "_deckCLineEdit", "_deckDLineEdit"})
        EXPECT_EQ(child<QLineEdit>(field)->text(), QStringLiteral("0")) << field;
    // A report on a channel its row does not name changes nothing.
    engine.property(AUDIO_BPM_RESULTS, 0, AUDIOBPMResults());
    // Channels 0 and 5 lie just outside the decks' 1 to 4.
    engine.property(AUDIO_BPM_RESULTS, 5, AUDIOBPMResults());
    EXPECT_EQ(child<QLineEdit>("_deckALineEdit")->text(), QStringLiteral("0"));
}

TEST_F(DebugWindowTest, MasterBpmInTheGeneralNumberFormat)
{
    // The format keeps six significant digits and drops trailing zeros, so 1/3 becomes 0.333333
    // and 128.0 becomes 128.
    const std::pair<double, const char *> cases[] = {{127.5, "127.5"}, {128.0, "128"}, {1.0 / 3.0, "0.333333"}};
    for (const auto &[bpm, shown] : cases) {
        engine.property(AUDIO_MASTER_BPM, 0, bpm);
        EXPECT_EQ(child<QLineEdit>("_masterBPMLineEdit")->text(), QLatin1String(shown));
    }
}

TEST_F(DebugWindowTest, SliceReportChecksItsButtonsAndSendsNothing)
{
    // Button 1 is checked beforehand to show that a report also clears the slices it does not
    // list. The sent() that follows drops the action this caused.
    child<QPushButton>("_toggleSlice1BPushButton")->setChecked(true);
    sent();
    AUDIOSlicer slicer;
    slicer.slices = {2, 5};
    engine.property(AUDIO_SLICER, 2, slicer);
    for (int n = 1; n <= 8; ++n) {
        // The byte array has to be a named variable, because constData() points into it.
        const QByteArray name = QStringLiteral("_toggleSlice%1BPushButton").arg(n).toLatin1();
        EXPECT_EQ(child<QPushButton>(name.constData())->isChecked(), n == 2 || n == 5) << n;
        const QByteArray deckA = QStringLiteral("_toggleSlice%1APushButton").arg(n).toLatin1();
        EXPECT_FALSE(child<QPushButton>(deckA.constData())->isChecked()) << n;
    }
    EXPECT_TRUE(sent().empty());
    // An integer is no slicer record, so the default one with no slices applies and button 2 goes
    // off.
    engine.property(AUDIO_SLICER, 2, 0);
    EXPECT_FALSE(child<QPushButton>("_toggleSlice2BPushButton")->isChecked());
}

TEST_F(DebugWindowTest, SliceButtonSendsItsNumberWithTheCheckedState)
{
    auto *button = child<QPushButton>("_toggleSlice3APushButton");
    sent();
    // The button starts unchecked, so each round is a real change and sends an action. The number
    // stays 3, and only the pressed flag tells on from off.
    for (bool checked : {true, false}) {
        button->setChecked(checked);
        const control_value value = expectOne(UI_LOOP_SLICE, 1, 3);
        EXPECT_TRUE(value.temporary);
        EXPECT_EQ(value.pressed, checked);
    }
}

TEST_F(DebugWindowTest, CueLoopPadSendsOnPressOnly)
{
    auto *pad = child<QPushButton>("_toggleCueLoop8BPushButton");
    sent();
    // Emits the signals directly, so press and release can be checked apart without mouse events.
    pad->pressed();
    EXPECT_TRUE(expectOne(UI_CUE_LOOP, 2, 8).pressed);
    pad->released();
    EXPECT_TRUE(sent().empty());
}

TEST_F(DebugWindowTest, SnapDisabledSendsZero)
{
    auto *snap = child<QComboBox>("_snapQuantizeComboBox");
    sent();
    // The item's text holds no number, and it has to arrive as 0.
    snap->setCurrentIndex(snap->findText(QStringLiteral("disabled")));
    expectOne(UI_SNAP_SIZE, 0, 0.0);
}

TEST_F(DebugWindowTest, SamplerFilesFromTheReportAndLoadedByChoice)
{
    SamplerSlotInfo first;
    first.slot = 1;
    SamplerSlotInfo second;
    second.slot = 2;
    second.samples = QStringList{QStringLiteral("/music/kicks/kick.wav"), QStringLiteral("/music/snare.wav"),
                      QStringLiteral("/music/hats/open hat.flac")};
    // The current cell counts from 0 and becomes the selected item once the list is filled.
    second.currentCell = 0;
    AUDIODeckSamplersInfo info;
    info.samplerSlots = {first, second};
    sent();
    engine.property(AUDIO_DECK_SAMPLERS, 4, info);
    auto *box = child<QComboBox>("_deckDSampler2FilelistComboBox");
    ASSERT_EQ(box->count(), 3);
    // Items show only the file name, spaces included, and carry their position in the sample list
    // as data.
    EXPECT_EQ(box->itemText(2), QStringLiteral("open hat.flac"));
    EXPECT_EQ(box->itemData(2).toInt(), 2);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>("_deckCSampler2FilelistComboBox")->count(), 0);
    // Filling the box changes its current index, which must not be taken for a user's choice and
    // load a sample.
    EXPECT_TRUE(sent().empty());

    box->setCurrentIndex(2);
    // The channel joins deck and sampler, 4 * 1000 + 2, and the cell is sent counting from 1, so
    // item 2 goes out as 3.
    expectOne(UI_SAMPLE_LOAD, 4002, 3);
}

TEST_F(DebugWindowTest, SamplerQuantizationSizeSelectsOnlyAnExactItem)
{
    auto *box = child<QComboBox>("_deckCQuantizationComboBox");
    sent();
    // No item stands for 3, so the box keeps its selection instead of moving to a near value; 0.5
    // matches "1/ 2" exactly.
    engine.property(AUDIO_SAMPLER_QUANTIZE_SIZE, 3, 3.0);
    EXPECT_EQ(box->currentText(), QStringLiteral("1/ 4"));
    engine.property(AUDIO_SAMPLER_QUANTIZE_SIZE, 3, 0.5);
    EXPECT_EQ(box->currentText(), QStringLiteral("1/ 2"));
    EXPECT_TRUE(sent().empty());
    box->setCurrentIndex(box->findText(QStringLiteral("8")));
    expectOne(UI_SAMPLER_QUANTIZATION_SIZE, 3, 8.0);
}

TEST_F(DebugWindowTest, SyncLabelsGreenForYesRedForNo)
{
    auto *status = child<QLabel>("_syncToMasterDeckDLabel");
    engine.property(AUDIO_IN_SYNC, 4, true);
    EXPECT_EQ(status->text(), QStringLiteral("Sync status: yes"));
    EXPECT_TRUE(status->styleSheet().contains(QLatin1String("background-color : green")));
    engine.property(AUDIO_IN_SYNC, 4, false);
    EXPECT_EQ(status->text(), QStringLiteral("Sync status: no"));
    EXPECT_TRUE(status->styleSheet().contains(QLatin1String("background-color : red")));
    // This is a separate property with its own label: whether sync is switched on for the deck,
    // not whether the deck is in sync at the moment.
    engine.property(AUDIO_SYNC, 1, true);
    EXPECT_EQ(child<QLabel>("_deckSyncToMasterDeckALabel")->text(), QStringLiteral("Deck sync enabled: yes"));
}

TEST_F(DebugWindowTest, BeatOffsetsMoveThePhaseBars)
{
    auto *bar = child<QProgressBar>("_beatProgressDeckABar");
    // The bar holds this value until the first position report arrives.
    EXPECT_EQ(bar->value(), 24);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Offset in beats, the bar afterwards (unchanged beyond half a beat).
    const std::pair<double, int> cases[] = {{0.25, 750}, {-0.5, 0}, {0.0, 500}, {0.75, 500},
                                            {-0.51, 500}, {1e300, 500}, {nan, 500}, {0.5, 1000}};
    AudioSongPos positions;
    // Half a beat either way spans the bar, (offset + 0.5) * 1000, so 0.25 gives 750. The order
    // matters: the rejected offsets follow 0.0 and must leave its 500 in place, NaN included.
    for (const auto &[offset, shown] : cases) {
        positions.deckOffsets[0] = offset;
        engine.emitPositions(positions);
        EXPECT_EQ(bar->value(), shown) << offset;
    }
    // The last case left the offset at 0.5, so the bar is at 1000 and the return to 500 below is a
    // visible change.
    engine.emitPositions(positions);
    // An unreadable snapshot puts every deck in phase.
    emit engine.send_audio_position_changed(AUDIO_SONG_POSITIONS, 1, QVariant(3));
    EXPECT_EQ(bar->value(), 500);
    EXPECT_EQ(child<QProgressBar>("_beatProgressDeckDBar")->value(), 500);
}

TEST_F(DebugWindowTest, ReportsOnCheckBoxesSendNothing)
{
    sent();
    AUDIOEffectBankActivationStatus banks;
    // The array counts banks from 0 while the box names count from 1, so entry 1 belongs to the
    // bank 2 box.
    banks.deckBank[1] = true;
    engine.property(AUDIO_EFFECT_BANK_ASSIGN, 3, banks);
    engine.property(AUDIO_PFL, 4, true);
    engine.property(AUDIO_XFADER_RIGHT, 2, true);
    AUDIOLoop loop;
    // A loop with a length is what checks the slicer box; the report carries no separate flag
    // here.
    loop.length = 2.0;
    engine.property(AUDIO_SLICER_LOOP, 1, loop);
    engine.property(AUDIO_QUANTIZE, 2, true);
    EXPECT_FALSE(child<QCheckBox>("_bank1DeckCCheckBox")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("_bank2DeckCCheckBox")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("_PFLDeckDCheckBox")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("_BrightCheckBox")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("_BleftCheckBox")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("_toggleSlicerAPushButton")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("_quantizationEnabledCheckBox")->isChecked());
    EXPECT_TRUE(sent().empty());

    // The user's toggle asks the engine; its report then sets the box.
    child<QCheckBox>("_bank1DeckDCheckBox")->setChecked(true);
    // The channel is the deck and the number is the bank, counted from 1.
    expectOne(UI_TOGGLE_EFFECT_BANK, 4, 1);
    child<QCheckBox>("_CleftCheckBox")->setChecked(true);
    expectOne(UI_CROSSFADER_TOGGLE_SOURCE_LEFT, 3, 0);
    child<QPushButton>("_syncToMasterDeckCPushButton")->click();
    // A click() emits pressed, released and clicked, yet only one action may come out of it.
    EXPECT_TRUE(expectOne(UI_SYNC, 3, 0).pressed);
}

TEST_F(DebugWindowTest, ScratchValuesAreWrittenNotReadBack)
{
    child<QDoubleSpinBox>("_scratchSpeedDoubleSpinBox")->setValue(40.0);
    child<QSpinBox>("_scratchSmoothnessSpinBox")->setValue(500);
    EXPECT_EQ(audio::scratchSpeed.load(), 40.0);
    EXPECT_EQ(audio::scratchSmoothness.load(), 500);
    {
        // A new window shows its own starting values, not the 40 and 500 in use, and the checks
        // after this block show that creating and destroying it does not overwrite them.
        DebugWindow second;
        EXPECT_EQ(second.findChild<QDoubleSpinBox *>(QStringLiteral("_scratchSpeedDoubleSpinBox"))->value(), 16.0);
        EXPECT_EQ(second.findChild<QSpinBox *>(QStringLiteral("_scratchSmoothnessSpinBox"))->value(), 2000);
    }
    EXPECT_EQ(audio::scratchSpeed.load(), 40.0);
    EXPECT_EQ(audio::scratchSmoothness.load(), 500);
    // The scratch values are globals that outlive this window, so they are put back for the tests
    // that run later in the same process.
    child<QDoubleSpinBox>("_scratchSpeedDoubleSpinBox")->setValue(16.0);
    child<QSpinBox>("_scratchSmoothnessSpinBox")->setValue(2000);
}

TEST_F(DebugWindowTest, CloseLeavesTheWindowOpen)
{
    // The window starts hidden, so it must be shown first for the visibility check to mean
    // anything. close() returns false when the widget ignores the close event.
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
}

} // namespace
} // namespace dj

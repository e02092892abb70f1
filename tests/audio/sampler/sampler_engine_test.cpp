// The sampler slots of the decks in the engine on the no-sound device: they
// play in time with their deck, the sampler actions reach them, deck modes
// decide whether they play, bad sample files leave a slot empty with a
// message, the slots' memory stays bounded and their sound path allocates
// nothing.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/engine/tempo_clock.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/sampler/bass_sample3.h"
#include "audio/sampler/sample_decoding.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/wait_for.h"
#include "common/app_folders.h"
#include "common/text_utils.h"
#include "dbase/sample_pack_file.h"
#include "dbase/vplaylist_database.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::onEngine;

// Plays sampler slots in a running engine and checks the master mix, the reports and the slots'
// own state. Requests go in through dispatch(), and state is read on the engine thread through
// ask() and engineAsk(). Loads finish later, so their results are waited for. Tests that measure
// time call holdClock(), after which the sound moves on as the test pulls frames, so positions
// don't depend on the speed of the machine. The fixture's recorder gathers reports and errors over
// a whole test, so a test that counts them in rounds clears it in between.
constexpr int kRate = 44100;

// A press (or release) with a number and an extra, as the views send them.
control_value slotValue(double number, const QVariant &extra = {}, bool pressed = true, bool takeover = false)
{
    control_value value = buttonValue(pressed, number);
    value.extra = extra;
    value.takeover = takeover;
    return value;
}

// Adds the helpers for slots to the engine fixture. A slot's channel is deck * 1000 + slot, so
// slot 2 of deck 3 is 3002; 3000 means the deck's current slot, and plain 3 the deck. Slots count
// from 1. Cells count from 1 in the load and play requests but from 0 in the state a slot reports:
// loading cell 4 makes currentCell 3.
class SamplerEngine : public test::EngineWithTracks
{
public:
    // The table of steps asks through the fixture.
    using EngineWithTracks::ask;
    using EngineWithTracks::engine;
    using EngineWithTracks::engineAsk;

    QString sampleFile(const QString &name, const dj::test::AudioBuffer &audio)
    {
        const QString path = home.dataFolder() + QLatin1Char('/') + name;
        EXPECT_TRUE(dj::test::writeWav(path, audio));
        return path;
    }

    // Reports of a code on one channel.
    int reportsOn(AUDIOEnum code, int channel) const { return recorder->channelsOf(code).count(channel); }

    // Sends a load (or load-and-play) to the slot and waits until the slot
    // loaded the file or said why not.
    bool loadSample(int deck, int slot, int cell, const QString &path, UIActionEnum action = UI_SAMPLE_LOAD)
    {
        const int channel = deck * 1000 + slot;
        // Reports and errors add up over the test, so the wait looks for one more than there were
        // before. Counting after dispatch() could take in the answer itself and then wait in vain.
        const int before = reportsOn(AUDIO_TRACK_OPENED, channel) + errorsOn(channel);
        dispatch(engine, action, channel, slotValue(cell, path));
        // The result asks for no error on this channel at all, so one left from an earlier load
        // makes it false too. Clear the recorder before loading again into a slot that has failed.
        return dj::test::waitFor([&] { return reportsOn(AUDIO_TRACK_OPENED, channel) + errorsOn(channel) > before; })
               && errorsOn(channel) == 0;
    }

    int errorsOn(int channel) const
    {
        int count = 0;
        for (const test::EngineError &error : recorder->errors())
            count += error.channel == channel ? 1 : 0;
        return count;
    }

    SamplerSlotInfo slotInfo(int deck, int slot)
    {
        // The lambda runs on the engine thread, where the slots live, and the info comes back as a
        // copy that later changes don't reach.
        return ask(deck, [slot](BassStream &d) { return d.samplerSlot(slot)->info(); });
    }

    bool slotPlays(int deck, int slot)
    {
        return ask(deck, [slot](BassStream &d) { return d.isSamplerSlotPlaying(slot); });
    }

    // Pulls blocks of the master mix from the held clock, counting what the pulls allocate and free.
    void expectNoAllocationsOverBlocks(int blocks)
    {
        // The buffer is allocated before the counting starts, or it would be counted itself. The
        // inner block ends the counting before the checks run.
        std::vector<float> block(512 * 2);
        const dj::test::AllocationCount count;
        {
            const dj::test::CountAllocationsHere counting;
            for (int b = 0; b < blocks; ++b)
                pullMasterBlock(block.data(), 512);
        }
        EXPECT_EQ(count.total(), 0);
        // Frees are checked on their own, since the sound path could release memory taken
        // elsewhere without allocating anything.
        EXPECT_EQ(count.frees(), 0);
    }

    // The file a slot records into; empty when none.
    QString recordingOf(int deck, int slot)
    {
        return ask(deck, [slot](BassStream &d) { return d.samplerSlot(slot)->recordedFilePath(); });
    }

    // The length the slot reported for its sample, waiting for it; -1 without one.
    double reportedLength(int channel)
    {
        // The outcome of the wait isn't checked here: when it runs out, the caller gets -1, which
        // is no length a test expects.
        dj::test::waitFor([&] { return lastReport(AUDIO_LENGTH, channel).isValid(); });
        const QVariant length = lastReport(AUDIO_LENGTH, channel);
        return length.isValid() ? length.value<AUDIOLength>().length : -1.0;
    }

    // The last value of a deck property.
    QVariant lastReport(AUDIOEnum code, int channel) const
    {
        // Goes through the whole list and keeps the last match, since a later report replaces an
        // earlier one. The result is an invalid QVariant when the channel had no such report.
        QVariant found;
        for (const test::EngineReport &report : recorder->of(code))
            if (report.channel == channel)
                found = report.value;
        return found;
    }
};

// Frames where a click begins in the left channel of interleaved stereo.
std::vector<double> clickOnsets(const std::vector<float> &mix, double minimumGap)
{
    // The threshold below is 30 % of the loudest left sample, so the volume of the mix doesn't
    // matter. In silence the peak is 0, no sample lies above it and the list stays empty.
    float peak = 0.0f;
    for (size_t i = 0; i < mix.size(); i += 2)
        peak = std::max(peak, std::fabs(mix[i]));
    std::vector<double> onsets;
    for (size_t frame = 0; frame * 2 < mix.size(); ++frame) {
        // One click swings across the threshold many times. Crossings within minimumGap frames of
        // the last onset belong to that click, and the gap is measured from the onset, not from
        // the latest crossing.
        if (std::fabs(mix[frame * 2]) > 0.3f * peak && (onsets.empty() || double(frame) - onsets.back() > minimumGap))
            onsets.push_back(double(frame));
    }
    return onsets;
}

TEST_F(SamplerEngine, SlotsPlayInTimeWithTheirDeckOnItsBeatGrid)
{
    // A four-beat loop with one click at its start and a one-beat loop of a
    // click, both 120 BPM material, on a sampler deck playing 6 % faster.
    const QString bar = sampleFile(QStringLiteral("bar.wav"), dj::test::makeClicks(30.0, 0.0, 2.0));
    const QString beat = sampleFile(QStringLiteral("beat.wav"), dj::test::makeClicks(120.0, 0.0, 0.5));
    onEngine(engine, [&] { engine->getDeck(3)->setPitchPercent(6.0, false); });
    const double deckBpm = ask(3, [](BassStream &d) { return d.currentBPM(); });
    ASSERT_NEAR(deckBpm, 127.2, 1e-9);
    // 120 BPM played 6 % faster is 127.2 BPM, which gives a beat of 44100 * 60 / 127.2, about
    // 20802 frames.
    const double beatFrames = kRate * 60.0 / deckBpm;
    dispatch(engine, UI_SAMPLER_QUANTIZATION_SIZE, 3, buttonValue(true, 1.0));
    ASSERT_TRUE(loadSample(3, 1, 1, bar));
    ASSERT_TRUE(loadSample(3, 2, 1, beat));

    // From here the sound moves on just by what is pulled, so the press of slot 2 comes exactly
    // 1.3 beats after that of slot 1.
    holdClock();
    dispatch(engine, UI_SAMPLE_PLAY, 3001, buttonValue(true));
    std::vector<float> mix = pullMaster(int(beatFrames * 1.3));
    // The second slot waits for the deck's next beat: beat 2 of the first.
    dispatch(engine, UI_SAMPLE_PLAY, 3002, buttonValue(true));
    const std::vector<float> rest = pullMaster(int(beatFrames * 5.0));
    mix.insert(mix.end(), rest.begin(), rest.end());

    const std::vector<double> onsets = clickOnsets(mix, beatFrames * 0.3);
    ASSERT_FALSE(onsets.empty());
    std::set<long> beats;
    for (const double onset : onsets) {
        const double beatsIn = (onset - onsets.front()) / beatFrames;
        // Onsets are measured from the first one, so the nearest whole number is the beat a click
        // belongs to, and what is left over is its distance from the grid.
        const long whole = std::lround(beatsIn);
        // Within a millisecond of the deck's grid.
        EXPECT_NEAR(onset - onsets.front(), double(whole) * beatFrames, kRate * 0.001) << "onset at beat " << beatsIn;
        beats.insert(whole);
    }
    // Slot 1 clicks once in four beats, at 0 and 4. Slot 2 is pressed at 1.3, starts at 2 and
    // clicks on each beat up to 6. Beat 1 has to stay silent: a click there would mean that slot 2
    // didn't wait.
    EXPECT_EQ(beats, (std::set<long>{0, 2, 3, 4, 5, 6}));
}

// The steps share one engine, and each finds what the steps before it left: a playing slot, a
// cell's mode, the number of pages. Their order is therefore part of the test, and moving or
// removing a step can break later ones.
TEST_F(SamplerEngine, TheSamplerActionsReachTheSlots)
{
    const QString first = sampleFile(QStringLiteral("first.wav"), dj::test::makeClicks(120.0, 0.0, 1.0));
    const QString second = sampleFile(QStringLiteral("second.wav"), dj::test::makeClicks(120.0, 0.0, 1.0));
    const QString renamed = home.dataFolder() + QStringLiteral("/renamed.wav");
    // Slot 2 needs a sample for the steps that play the deck's current slot. Cell 4 of slot 1 is
    // the one that a pad of the second page loads near the end.
    ASSERT_TRUE(loadSample(3, 2, 1, second));
    ASSERT_TRUE(loadSample(3, 1, 4, second));

    const struct
    {
        const char *name;
        UIActionEnum action;
        int channel;
        control_value value;
        std::function<bool(SamplerEngine &)> check;
    } steps[] = {
        {"sample_load puts a file into a cell and makes it current", UI_SAMPLE_LOAD, 3001, slotValue(1, first),
         [&](SamplerEngine &t) {
             // Index 3 was current until now, from the load of cell 4 above, so index 0 can only
             // come from this step's load. The file is decoded in the meantime, hence the wait.
             return dj::test::waitFor([&] { return t.slotInfo(3, 1).currentCell == 0; })
                    && t.slotInfo(3, 1).samples.value(0) == first;
         }},
        {"sample_play on a track deck's slot is refused", UI_SAMPLE_PLAY, 2003, buttonValue(true),
         [](SamplerEngine &t) { return !t.slotPlays(2, 3); }},
        {"sample_play starts a stopped slot", UI_SAMPLE_PLAY, 3001, buttonValue(true),
         [](SamplerEngine &t) { return t.slotPlays(3, 1); }},
        {"sample_play stops a playing slot", UI_SAMPLE_PLAY, 3001, buttonValue(true),
         [](SamplerEngine &t) { return !t.slotPlays(3, 1); }},
        {"sample_select makes slot 2 the deck's current one", UI_SAMPLE_SELECT, 3002, buttonValue(true),
         [](SamplerEngine &t) {
             // currentSamplerCell() takes the deck counted from 0, so 2 is deck 3. Its result and
             // changedSlot count the slots from 1.
             return t.engineAsk([&t] { return t.engine->currentSamplerCell(2); }) == 2
                    && t.lastReport(AUDIO_DECK_SAMPLERS, 3).value<AUDIODeckSamplersInfo>().changedSlot == 2;
         }},
        {"sample_play on cell 0 plays the current slot", UI_SAMPLE_PLAY, 3000, buttonValue(true),
         [](SamplerEngine &t) { return t.slotPlays(3, 2) && !t.slotPlays(3, 1); }},
        {"sample_stop stops it", UI_SAMPLE_STOP, 3000, buttonValue(true),
         [](SamplerEngine &t) { return !t.slotPlays(3, 2); }},
        {"sample_loop makes a looping cell a one-shot", UI_SAMPLE_LOOP, 3001, buttonValue(true, 1),
         [](SamplerEngine &t) { return t.slotInfo(3, 1).cellValues.value(0) == int(SampleType::Trigger); }},
        {"sample_loop again makes it loop", UI_SAMPLE_LOOP, 3001, buttonValue(true, 1),
         [](SamplerEngine &t) { return t.slotInfo(3, 1).cellValues.value(0) == int(SampleType::TriggerLoop); }},
        {"sample_volume sets the slot's volume", UI_SAMPLE_VOLUME, 3001, buttonValue(true, 16383),
         [](SamplerEngine &t) { return std::fabs(t.slotInfo(3, 1).volume.value - 50.0) < 0.01; }},
        {"sample_cell_config gives a cell its play mode and colour", UI_SAMPLE_CELL_CONFIG, 3001,
         slotValue(2, QVariant::fromValue(SampleCellInfo{1, int(SampleType::Toggle), QStringLiteral("red")})),
         [](SamplerEngine &t) {
             // The number 2 and the 1 inside SampleCellInfo mean the same cell, index 1 here. The
             // cell holds no sample and still takes a mode and a colour; cellNames carries the
             // colour.
             const SamplerSlotInfo info = t.slotInfo(3, 1);
             return info.cellValues.value(1) == int(SampleType::Toggle) && info.cellNames.value(1) == "red";
         }},
        {"sampler_default_type sets the mode of cells loaded later", UI_SAMPLER_DEFAULT_TYPE, 3,
         slotValue(0, QVariant::fromValue(SampleType::Gate)),
         [](SamplerEngine &t) { return t.ask(3, [](BassStream &d) { return d.samplerDefaultType(); }) == 3; }},
        {"sample_load_play loads and starts", UI_SAMPLE_LOAD_PLAY, 3003, slotValue(1, first),
         [](SamplerEngine &t) {
             // Its report follows the load: the pad it lights plays cell 1.
             const auto reported = [&t] {
                 // The records count from 0, so entry 2 is slot 3.
                 const auto records = t.lastReport(AUDIO_DECK_SAMPLERS, 3).value<AUDIODeckSamplersInfo>().samplerSlots;
                 return records.size() == 4 && records[2].playing && records[2].currentCell == 0;
             };
             // The Gate mode isn't part of this request: it is the default type that the step
             // before set for the deck, taken over by a newly loaded cell.
             return dj::test::waitFor([&] { return t.slotPlays(3, 3) && reported(); })
                    && t.slotInfo(3, 3).cellValues.value(0) == int(SampleType::Gate);
         }},
        {"releasing the load of a gate cell stops it", UI_SAMPLE_LOAD, 3003, slotValue(1, {}, false),
         [](SamplerEngine &t) { return !t.slotPlays(3, 3); }},
        {"sampler_quantization_size", UI_SAMPLER_QUANTIZATION_SIZE, 3, buttonValue(true, 2),
         [](SamplerEngine &t) { return t.lastReport(AUDIO_SAMPLER_QUANTIZE_SIZE, 3).toDouble() == 2.0; }},
        {"toggle_sampler_quantization off", UI_TOGGLE_SAMPLER_QUANTIZATION, 3, buttonValue(true, 0),
         [](SamplerEngine &t) { return t.lastReport(AUDIO_SAMPLER_QUANTIZE, 3).toBool() == false; }},
        {"toggle_deck_samplers off", UI_TOGGLE_DECK_SAMPLERS, 3, buttonValue(true),
         [](SamplerEngine &t) { return t.lastReport(AUDIO_DECK_SAMPLERS_ON, 3).toBool() == false; }},
        {"toggle_deck_samplers on", UI_TOGGLE_DECK_SAMPLERS, 3, buttonValue(true),
         [](SamplerEngine &t) { return t.lastReport(AUDIO_DECK_SAMPLERS_ON, 3).toBool(); }},
        {"set_number_of_sampler_pages 0 gives one page", UI_SET_NUMBER_OF_SAMPLER_PAGES, 3, buttonValue(true, 0),
         [](SamplerEngine &t) { return t.lastReport(AUDIO_SAMPLER_PAGES, 3).value<SamplerPageInfo>().pageCount == 1; }},
        {"two pages", UI_SET_NUMBER_OF_SAMPLER_PAGES, 3, buttonValue(true, 2),
         [](SamplerEngine &t) { return t.lastReport(AUDIO_DECK_SAMPLERS, 3).value<AUDIODeckSamplersInfo>().pageCount == 2; }},
        {"set_current_sampler_page", UI_SET_CURRENT_SAMPLER_PAGE, 3, buttonValue(true, 1),
         [](SamplerEngine &t) { return t.lastReport(AUDIO_SAMPLER_PAGES, 3).value<SamplerPageInfo>().currentPage == 1; }},
        {"a pad of the second page loads its cell: pad 2 is the fourth", UI_SAMPLE_LOAD, 3001,
         slotValue(2, {}, true, true),
         [](SamplerEngine &t) { return dj::test::waitFor([&] { return t.slotInfo(3, 1).currentCell == 3; }); }},
        {"a pad beyond the page does nothing", UI_SAMPLE_LOAD, 3001, slotValue(3, {}, true, true),
         [](SamplerEngine &t) { return !t.ask(3, [](BassStream &d) { return d.samplerSlot(1)->isLoading(); }); }},
        {"set_next_sampler_page wraps", UI_SET_NEXT_SAMPLER_PAGE, 3, buttonValue(true),
         [](SamplerEngine &t) { return t.lastReport(AUDIO_SAMPLER_PAGES, 3).value<SamplerPageInfo>().currentPage == 0; }},
        {"sample_renamed renames the cells of every deck", UI_SAMPLE_RENAMED, 0,
         slotValue(0, QStringList{first, renamed}),
         [&](SamplerEngine &t) { return t.slotInfo(3, 1).samples.value(0) == renamed; }},
    };
    // The page steps in numbers: a slot has four cells, so two pages hold two each. Pad 2 on page
    // index 1 is cell 1 * 2 + 2 = 4, reported as index 3, while pad 3 lies past the page and loads
    // nothing.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        dispatch(engine, step.action, step.channel, step.value);
        EXPECT_TRUE(step.check(*this));
    }
}

TEST_F(SamplerEngine, ASamplePackFillsTheCellsFromFilesBesideIt)
{
    const QString folder = home.dataFolder() + QStringLiteral("/pack");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(dj::test::writeWav(folder + QStringLiteral("/kick.wav"), dj::test::makeClicks(100.0, 0.0, 0.6)));
    const QString pack = folder + QStringLiteral("/default.djs");
    QFile file(pack);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Indexes in a pack count from 0: sampler 0 is slot 1, and sample 1 is its second cell. The
    // file is named without a folder and is looked for beside the pack.
    file.write("<pack title=\"Test Pack\" bpm=\"100\" quant=\"2\" quant-enabled=\"1\" defaultSampleType=\"3\">"
               "<sampler idx=\"0\"><sample idx=\"1\" title=\"Kick\" file=\"kick.wav\" type=\"2\" color=\"red\"/>"
               "</sampler></pack>");
    // Closed before the load, so that the buffered text has reached the disk when the engine reads
    // the pack.
    file.close();

    // Deck 1, a track deck, becomes a sampler deck for the pack.
    control_value load;
    // A deck load carries its path as the text of the value, whereas the slot loads carry theirs
    // as the extra.
    load.kind = CV_STRING;
    load.text = pack;
    dispatch(engine, UI_LOAD, 1, load);
    EXPECT_EQ(ask(1, [](BassStream &d) { return d.getDeckMode(); }), 1);
    const SamplerSlotInfo info = slotInfo(1, 1);
    EXPECT_EQ(info.samples.value(1), common::normalizePath(folder + QStringLiteral("/kick.wav")));
    // Type 2 of the pack is GateLoop. The pack's default type 3, checked below, is Gate and
    // applies to cells without a type of their own.
    EXPECT_EQ(info.cellValues.value(1), int(SampleType::GateLoop));
    EXPECT_EQ(info.cellNames.value(1), QStringLiteral("red"));
    EXPECT_EQ(lastReport(AUDIO_SAMPLER_QUANTIZE_SIZE, 1).toDouble(), 2.0);
    EXPECT_EQ(ask(1, [](BassStream &d) { return d.samplerDefaultType(); }), 3);
    // The tempo comes from the pack's bpm attribute, since no track is loaded on this deck.
    EXPECT_DOUBLE_EQ(ask(1, [](BassStream &d) { return d.currentBPM(); }), 100.0);
    // Its pad loads the cell and plays it.
    dispatch(engine, UI_SAMPLE_LOAD_PLAY, 1001, slotValue(2));
    EXPECT_TRUE(dj::test::waitFor([&] { return slotPlays(1, 1); }));
    EXPECT_EQ(slotInfo(1, 1).currentCell, 1);
}

TEST_F(SamplerEngine, OnlyASamplerDeckPlaysItsSlots)
{
    const QString loop = sampleFile(QStringLiteral("loop.wav"), dj::test::makeClicks(120.0, 0.0, 2.0));
    ASSERT_TRUE(loadSample(4, 1, 1, loop));
    dispatch(engine, UI_SAMPLE_PLAY, 4001, buttonValue(true));
    ASSERT_TRUE(slotPlays(4, 1));
    EXPECT_TRUE(ask(4, [](BassStream &d) { return d.isAudible(); }));
    const struct
    {
        // Mode 1 comes last on purpose: the slot then plays without a new load, which shows that
        // its sample outlived the changes to modes 0 and 2.
        int mode;
        bool slotActionsAccepted;
    } modes[] = {{0, false}, {2, false}, {1, true}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        // Cleared so that the mode report looked up below is this round's and not one from the
        // round before.
        recorder->clear();
        dispatch(engine, UI_SET_DECK_MODE, 4, buttonValue(true, m.mode));
        EXPECT_EQ(lastReport(AUDIO_DECK_MODE, 4).toInt(), m.mode);
        EXPECT_EQ(ask(4, [](BassStream &d) { return d.getDeckMode(); }), m.mode);
        // Leaving the sampler mode stopped the slot; its channel answers only in mode 1.
        EXPECT_FALSE(slotPlays(4, 1));
        EXPECT_FALSE(ask(4, [](BassStream &d) { return d.isAudible(); }));
        dispatch(engine, UI_SAMPLE_PLAY, 4001, buttonValue(true));
        EXPECT_EQ(slotPlays(4, 1), m.slotActionsAccepted);
        if (m.slotActionsAccepted)
            dispatch(engine, UI_SAMPLE_STOP, 4001, buttonValue(true));
    }
}

TEST_F(SamplerEngine, SlotsLiveOnTheEngineThreadWhereTheirSamplesArrive)
{
    const QString kick = sampleFile(QStringLiteral("kick.wav"), dj::test::makeClicks(120.0, 0.0, 0.5));
    for (int deck = 1; deck <= 4; ++deck) {
        // Slots are checked on all four decks, track decks included, since a deck owns its slots
        // whatever its mode.
        for (int slot = 1; slot <= BassStream::kSamplerSlots; ++slot)
            EXPECT_TRUE(ask(deck, [slot](BassStream &d) { return d.samplerSlot(slot)->thread() == d.thread(); }))
                << "deck " << deck << " slot " << slot;
    }
    // The load's answer runs where the slot lives, whatever the test thread does meanwhile.
    std::atomic<QThread *> arrivedOn{nullptr};
    QMetaObject::Connection connection;
    onEngine(engine, [&] {
        // Connected without a context object, so the lambda runs directly in whichever thread
        // emits the signal. That is the thread the test wants to know.
        connection = QObject::connect(engine->getDeck(3)->samplerSlot(1), &BassSample3::sample_property_changed,
                                      [&arrivedOn](AUDIOEnum code) {
                                          if (code == AUDIO_TRACK_OPENED)
                                              arrivedOn.store(QThread::currentThread());
                                      });
    });
    // The answer may come after the load is reported: waited for, and the
    // connection gone before this frame (which it writes into) is.
    const bool loaded = loadSample(3, 1, 1, kick);
    // A failed load would bring no answer, so the second wait is skipped then.
    const bool arrived = loaded && dj::test::waitFor([&] { return arrivedOn.load() != nullptr; });
    // This comes before the first ASSERT, which may leave the test at once and would otherwise
    // leave a connection that writes into a dead variable.
    onEngine(engine, [&] { QObject::disconnect(connection); });
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(arrived);
    // The engine object is itself the QThread, so the pointers can be compared.
    EXPECT_EQ(arrivedOn.load(), engine);
}

TEST_F(SamplerEngine, ABadSampleFileLeavesTheSlotEmptyWithAMessage)
{
    const QString folder = home.dataFolder() + QLatin1Char('/');
    QFile text(folder + QStringLiteral("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are words, not sound\n");
    text.close();
    QFile empty(folder + QStringLiteral("empty.wav"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const QString tooLong = sampleFile(QStringLiteral("long.wav"), dj::test::makeSine(440.0, 32.0, 8000, 1));
    const struct
    {
        const char *name;
        QString path;
        QString message;
    } cases[] = {
        {"missing", folder + QStringLiteral("gone.wav"), QStringLiteral("Could not load sample: ") + folder + "gone.wav"},
        {"not audio", folder + QStringLiteral("notes.wav"),
         QStringLiteral("Could not load sample: ") + folder + "notes.wav"},
        {"zero length", folder + QStringLiteral("empty.wav"),
         QStringLiteral("Could not load sample: ") + folder + "empty.wav"},
        {"a video by its suffix", folder + QStringLiteral("clip.MP4"),
         QStringLiteral("Could not load sample: ") + folder + "clip.MP4"},
        {"over 31 seconds", tooLong, QStringLiteral("Audio sample too long!")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // loadSample() looks at the errors gathered on the channel, and one error is expected per
        // file, so those of the round before have to go.
        recorder->clear();
        EXPECT_FALSE(loadSample(3, 1, 1, c.path));
        const QVector<test::EngineError> errors = recorder->errors();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].signalCode, int(DJ_ERROR_SAMPLE_LOAD));
        EXPECT_EQ(errors[0].channel, 3001);
        EXPECT_EQ(errors[0].record.text, c.message);
        EXPECT_EQ(errors[0].record.priority, 80);
        const SamplerSlotInfo info = slotInfo(3, 1);
        // A failed load leaves nothing behind: no current cell and no path in cell 1. The next
        // case can therefore use the same slot.
        EXPECT_EQ(info.currentCell, -1);
        EXPECT_TRUE(info.samples.value(0).isEmpty());
        EXPECT_EQ(reportsOn(AUDIO_TRACK_OPENED, 3001), 0);
    }
}

// A track of distinct frames (seeded noise) on deck 1, its library record at 120 BPM.
class LoopSamples : public SamplerEngine
{
protected:
    // Long enough for the longest loop in the table: 121 s from second 2 ends at 123 s.
    static constexpr double kTrackSeconds = 125.0;
    static constexpr double kLoopStart = 2.0;

    void SetUp() override
    {
        SamplerEngine::SetUp();
        // track() makes the file, and the noise is then written over the same path at the same
        // length, before the deck loads it.
        songPath = track(QStringLiteral("song.wav"), kTrackSeconds);
        // Used for its size and layout; the sine itself is replaced sample by sample below.
        song = dj::test::makeSine(440.0, kTrackSeconds, kRate);
        quint32 state = 12345;
        for (float &sample : song.samples) {
            // A linear congruential generator from a fixed seed, wrapping at 32 bits, gives the
            // same noise in each run. Its upper 24 bits are scaled to the range from -0.5 to just
            // below 0.5. Neighbouring frames differ, so a sample cut even one frame too early or
            // too late doesn't match.
            state = state * 1664525u + 1013904223u;
            sample = float(state >> 8) / float(1u << 24) - 0.5f;
        }
        // Written as floats, so the values in memory and those in the file are the same to compare
        // with.
        ASSERT_TRUE(dj::test::writeWav(songPath, song, dj::test::WavFormat::Float32));
        ASSERT_TRUE(load(1, songPath));
    }

    // A loop of seconds from kLoopStart on deck 1; none for 0.
    void setLoop(double seconds)
    {
        onEngine(engine, [&] {
            BassStream *deck = engine->getDeck(1);
            // The old loop goes first, so 0 leaves the deck without one and no case inherits the
            // loop of the case before.
            deck->removeLoop(false);
            if (seconds > 0.0) {
                deck->SetLoopStart(kLoopStart, false);
                deck->SetLoopEnd(kLoopStart + seconds, false, false, LOOP_PLAIN);
            }
        });
    }

    void setPages(int count, int current)
    {
        // The count goes first, since page 1 exists only when there are two pages.
        dispatch(engine, UI_SET_NUMBER_OF_SAMPLER_PAGES, 3, buttonValue(true, count));
        dispatch(engine, UI_SET_CURRENT_SAMPLER_PAGE, 3, buttonValue(true, current));
    }

    bool anySlotLoading(int deck)
    {
        // The four slots are looked at in one call on the engine thread, so the answer belongs to
        // a single moment.
        return ask(deck, [](BassStream &d) {
            bool loading = false;
            for (int slot = 1; slot <= BassStream::kSamplerSlots; ++slot)
                loading = loading || d.samplerSlot(slot)->isLoading();
            return loading;
        });
    }

    QString songPath;
    dj::test::AudioBuffer song;
};

TEST_F(LoopSamples, ADeckLoopBecomesSamplesOfTheTargetCells)
{
    struct Landing
    {
        // The slot's channel, the cell counted from 0 and the length of the sample expected there.
        int channel;
        int cell;
        double seconds;
    };
    const struct
    {
        const char *name;
        UIActionEnum action;
        // For drag2sample the channel is the deck with the loop, the number is the target slot's
        // channel and the extra is the cell on the page, from 0. For loop_extract and
        // loop_extract_single the channel is the target slot and the number its pad, from 1; the
        // loop comes from deck 1.
        int channel;
        double number;
        QVariant extra;
        double loopSeconds;
        int pages;
        int currentPage;
        int errorCode; // -1: no message
        QString errorText;
        // Two results worked out: on page index 1 of two, extra 1 lands in cell 1 * 2 + 1 = 3. A
        // 31 s loop is too long for drag2sample, which makes one sample of it, while loop_extract
        // takes 100 s, as each of the four slots gets a quarter, 25 s.
        std::vector<Landing> landings;
    } cases[] = {
        {"drag2sample from a deck without a track does nothing", UI_DRAG2SAMPLE, 2, 3001, 0, 2.0, 1, 0, -1, {}, {}},
        {"drag2sample without a loop", UI_DRAG2SAMPLE, 1, 3001, 0, 0.0, 1, 0, 6,
         "Create a loop first in order to generate a sample!", {}},
        {"drag2sample of a 31 s loop", UI_DRAG2SAMPLE, 1, 3001, 0, 31.0, 1, 0, 5, "Audio sample too long!", {}},
        {"drag2sample onto deck 0", UI_DRAG2SAMPLE, 1, 1, 0, 2.0, 1, 0, -1, {}, {}},
        {"drag2sample onto deck 5", UI_DRAG2SAMPLE, 1, 5001, 0, 2.0, 1, 0, -1, {}, {}},
        {"drag2sample past the page's cells", UI_DRAG2SAMPLE, 1, 3001, 2, 2.0, 2, 0, -1, {}, {}},
        {"drag2sample with a negative cell", UI_DRAG2SAMPLE, 1, 3001, -1, 2.0, 1, 0, -1, {}, {}},
        {"drag2sample lands in the cell it was dropped on", UI_DRAG2SAMPLE, 1, 3002, 1, 2.0, 1, 0, -1, {},
         {{3002, 1, 2.0}}},
        {"drag2sample on the second page", UI_DRAG2SAMPLE, 1, 3003, 1, 1.5, 2, 1, -1, {}, {{3003, 3, 1.5}}},
        {"drag2sample without a cell index takes the page's first", UI_DRAG2SAMPLE, 1, 3004, QString(), 1.0, 1,
         0, -1, {}, {{3004, 0, 1.0}}},
        {"loop_extract of 121 s", UI_LOOP_EXTRACT, 3001, 1, {}, 121.0, 1, 0, 5, "Audio sample too long!", {}},
        {"loop_extract without a loop", UI_LOOP_EXTRACT, 3001, 1, {}, 0.0, 1, 0, 6,
         "Create a loop first in order to generate a sample!", {}},
        {"loop_extract past the page does nothing", UI_LOOP_EXTRACT, 3001, 3, {}, 8.0, 2, 0, -1, {}, {}},
        {"loop_extract of 100 s fills four slots with quarters", UI_LOOP_EXTRACT, 3001, 1, {}, 100.0, 1, 0, -1, {},
         {{3001, 0, 25.0}, {3002, 0, 25.0}, {3003, 0, 25.0}, {3004, 0, 25.0}}},
        {"loop_extract_single puts the loop in the numbered cell", UI_LOOP_EXTRACT_SINGLE, 3002, 3, {}, 4.0, 1, 0,
         -1, {}, {{3002, 2, 4.0}}},
        {"loop_extract on channel 0 cuts each looping deck's loop into its own slots", UI_LOOP_EXTRACT, 0, 1, {},
         8.0, 1, 0, -1, {}, {{1001, 0, 2.0}, {1002, 0, 2.0}, {1003, 0, 2.0}, {1004, 0, 2.0}}},
        {"loop_extract_single beyond four cells", UI_LOOP_EXTRACT_SINGLE, 3002, 5, {}, 4.0, 1, 0, -1, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setPages(c.pages, c.currentPage);
        setLoop(c.loopSeconds);
        // Cleared once pages and loop are set, so that what is counted below comes from the action
        // itself.
        recorder->clear();
        control_value value = slotValue(c.number, c.extra);
        dispatch(engine, c.action, c.channel, value);
        for (const Landing &landing : c.landings) {
            // This waits for the slot's sample, so it has to come before the slot's state is read.
            EXPECT_NEAR(reportedLength(landing.channel), landing.seconds, 0.001) << landing.channel;
            const SamplerSlotInfo info = slotInfo(landing.channel / 1000, landing.channel % 1000);
            EXPECT_EQ(info.currentCell, landing.cell);
            // The cell names the song itself: the sample is a span of that file, not a file of its
            // own.
            EXPECT_EQ(info.samples.value(landing.cell), songPath);
        }
        // With no sample to wait for, the case checks instead that the action began no load on
        // deck 3.
        if (c.landings.empty())
            EXPECT_FALSE(anySlotLoading(3));
        const QVector<test::EngineError> errors = recorder->errors();
        if (c.errorCode < 0) {
            EXPECT_TRUE(errors.isEmpty());
            continue;
        }
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].signalCode, c.errorCode);
        // The message goes to the channel the action was sent to: deck 1 for drag2sample, slot
        // 3001 for loop_extract.
        EXPECT_EQ(errors[0].channel, c.channel);
        EXPECT_EQ(errors[0].record.text, c.errorText);
        // A missing loop has priority 91, a loop that is too long 80.
        EXPECT_EQ(errors[0].record.priority, c.errorCode == 6 ? 91 : 80);
    }
}

TEST_F(LoopSamples, ALoopSampleHoldsTheLoopsFrames)
{
    setLoop(0.5);
    // The ends are read back from the deck and not taken as 2.0 and 2.5, so the comparison holds
    // wherever the deck has put them.
    const double start = ask(1, [](BassStream &d) { return d.GetLoopStartInSeconds(); });
    const double end = ask(1, [](BassStream &d) { return d.GetLoopEndInSeconds(); });
    const DecodedSample decoded = decodeSampleFile(songPath, SampleSpan{start, end});
    ASSERT_EQ(decoded.outcome, DecodedSample::Outcome::Loaded);
    const SampleAudio &audio = *decoded.audio;
    // A loop that starts at exactly 2.0 s begins at frame 88200, and half a second of it is 22050
    // frames.
    const qint64 first = std::llround(start * kRate);
    ASSERT_EQ(audio.frameCount(), std::llround((end - start) * kRate));
    for (qint64 frame = 0; frame < audio.frameCount(); ++frame) {
        for (int side = 0; side < 2; ++side) {
            const float source = song.samples[int((first + frame) * 2 + side)];
            // The sample is kept as 16-bit values. One step of these, 1 / 32767, is the most that
            // a value may differ from its float source.
            ASSERT_NEAR(audio.frames[size_t(frame * 2 + side)] / 32767.0, source, 1.0 / 32767.0) << frame;
        }
    }
}

TEST_F(LoopSamples, ASpanOutsideTheFileIsUnreadable)
{
    // This span begins and ends after the last frame. The one below begins before the file and is
    // refused as a whole, although its last second could be read; it isn't cut to fit.
    EXPECT_EQ(decodeSampleFile(songPath, SampleSpan{kTrackSeconds + 1.0, kTrackSeconds + 2.0}).outcome,
              DecodedSample::Outcome::Unreadable);
    EXPECT_EQ(decodeSampleFile(songPath, SampleSpan{-2.0, 1.0}).outcome, DecodedSample::Outcome::Unreadable);
}

TEST_F(SamplerEngine, SixteenSlotsOfThirtySecondsStayUnderAHundredMegabytes)
{
    const QString path = sampleFile(QStringLiteral("thirty.wav"), dj::test::makeSine(220.0, 30.0, kRate, 2));
    for (int deck = 1; deck <= 4; ++deck) {
        for (int slot = 1; slot <= BassStream::kSamplerSlots; ++slot)
            onEngine(engine, [&] { engine->getDeck(deck)->loadSampleFileIntoSlot(slot, 0, path); });
    }
    const auto loadedSlots = [&] {
        int count = 0;
        // Slot channels run from 1001 to 4004. Reports of the decks themselves, on channels 1 to
        // 4, are left out.
        for (const int channel : recorder->channelsOf(AUDIO_TRACK_OPENED))
            count += channel > 1000 && channel < 5000 ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(dj::test::waitFor([&] { return loadedSlots() == 16; }));
    qint64 held = 0;
    for (int deck = 1; deck <= 4; ++deck)
        held += ask(deck, [](BassStream &d) { return d.samplerHeldBytes(); });
    // At 4 bytes a stereo frame, 16 slots of 30 s need 16 * 30 * 44100 * 4 = 84,672,000 bytes. The
    // lower bound shows that the samples are held in full, the upper one leaves about 15 MB over.
    // Samples kept as 32-bit floats would take twice as much and fail.
    EXPECT_GE(held, 16LL * 30 * kRate * 4);
    EXPECT_LT(held, 100LL * 1000 * 1000);
}

TEST_F(SamplerEngine, PlayingSlotsAllocateNothingOnTheAudioThread)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const QString loop = sampleFile(QStringLiteral("loop.wav"), dj::test::makeClicks(120.0, 0.0, 2.0));
    for (int slot = 1; slot <= BassStream::kSamplerSlots; ++slot) {
        ASSERT_TRUE(loadSample(3, slot, 1, loop));
        dispatch(engine, UI_SAMPLE_PLAY, 3000 + slot, buttonValue(true));
    }
    holdClock();
    std::vector<float> block(512 * 2);
    // Some blocks go by first, so that what is set up when the slots begin to sound isn't counted.
    for (int b = 0; b < 20; ++b)
        ASSERT_TRUE(pullMasterBlock(block.data(), 512));
    // A restart and a stop on the way, made before counting.
    dispatch(engine, UI_SAMPLE_PLAY_NOW, 3001, buttonValue(true));
    dispatch(engine, UI_SAMPLE_STOP, 3002, buttonValue(true));
    // 200 blocks are 102400 frames, about 2.3 s, so a loop of 2 s also passes its end and starts
    // over while allocations are counted.
    expectNoAllocationsOverBlocks(200);
}

TEST_F(SamplerEngine, RecordingTheDeckIntoASlotMakesTheSampleOfItsFirstCell)
{
    const QString loop = sampleFile(QStringLiteral("loop.wav"), dj::test::makeClicks(120.0, 0.0, 2.0));
    ASSERT_TRUE(loadSample(3, 1, 1, loop));
    holdClock();
    dispatch(engine, UI_SAMPLE_PLAY, 3001, buttonValue(true));
    pullMaster(kRate / 10);

    // The same action starts a recording and, sent again to a slot that records, ends it and loads
    // the result. Slot 1 plays meanwhile, so there is sound to record.
    dispatch(engine, UI_SAMPLE_RECORD, 3002, buttonValue(true));
    const QString path = recordingOf(3, 2);
    EXPECT_TRUE(path.startsWith(common::getRecordedSamplesPath() + QStringLiteral("/rec_"))) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".wav")));
    EXPECT_TRUE(slotInfo(3, 2).recording);
    EXPECT_TRUE(lastReport(AUDIO_DECK_SAMPLERS, 3).value<AUDIODeckSamplersInfo>().samplerSlots.value(1).recording);
    // The recording's limit runs on the slot.
    EXPECT_EQ(ask(3, [](BassStream &d) {
                  // The timer is looked for among the slot's children. The answer is -1 when there
                  // is none, when it isn't running or when it would repeat, so the one comparison
                  // covers these cases too.
                  const QTimer *limit = d.samplerSlot(2)->findChild<QTimer *>();
                  return limit && limit->isActive() && limit->isSingleShot() ? limit->interval() : -1;
              }),
              30000);
    // A slot that records already refuses a second recording.
    EXPECT_FALSE(ask(3, [this](BassStream &d) { return engine->recorder()->recordSampleStart(d.samplerSlot(2), 0); }));
    // Another slot started in the same second writes a file of its own.
    dispatch(engine, UI_SAMPLE_RECORD, 3003, buttonValue(true));
    EXPECT_NE(recordingOf(3, 3), path);
    EXPECT_FALSE(recordingOf(3, 3).isEmpty());

    const int frames = kRate * 3 / 2;
    pullMaster(frames);
    dispatch(engine, UI_SAMPLE_RECORD, 3002, buttonValue(true));
    // The finished recording is loaded into the slot like a sample file, so the opened report
    // tells when it can be checked.
    ASSERT_TRUE(dj::test::waitFor([&] { return reportsOn(AUDIO_TRACK_OPENED, 3002) > 0; }));
    const SamplerSlotInfo info = slotInfo(3, 2);
    EXPECT_FALSE(info.recording);
    EXPECT_EQ(info.currentCell, 0);
    EXPECT_EQ(info.samples.value(0), path);
    EXPECT_TRUE(recordingOf(3, 2).isEmpty());
    // The path was noted while the recording ran, since recordingOf() is empty afterwards; the
    // recorder still knows it as its last one.
    EXPECT_EQ(engine->recorder()->lastPath(), path);
    // Recording nothing, the slot's stop changes nothing.
    EXPECT_TRUE(ask(3, [this](BassStream &d) { return engine->recorder()->recordSampleStop(d.samplerSlot(2), true); }));
    EXPECT_TRUE(QFileInfo::exists(path));

    // What the deck mixer played, as 32-bit float stereo: the playing loop's clicks.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const dj::test::WavContent wav = dj::test::parseWav(file.readAll());
    ASSERT_TRUE(wav.valid);
    // Format 3 in a WAV header means IEEE float samples.
    EXPECT_EQ(wav.format, 3);
    EXPECT_EQ(wav.chans, 2);
    EXPECT_EQ(wav.rate, kRate);
    // A stereo frame of floats takes 8 bytes. The file should hold about the 66150 frames pulled
    // since; up to 2048 more or fewer are accepted.
    EXPECT_NEAR(double(wav.dataSize) / 8.0, double(frames), 2048.0);
    std::vector<float> recorded(size_t(wav.data.size()) / sizeof(float));
    // Copied and not cast, as the bytes of a QByteArray needn't be aligned for floats.
    std::memcpy(recorded.data(), wav.data.constData(), recorded.size() * sizeof(float));
    EXPECT_GT(dj::test::peakAfter(recorded, 2, 0), 0.3f);
    // Compared with the length of the file and not with the frames pulled, so the margin can be
    // tight here.
    EXPECT_NEAR(reportedLength(3002), double(wav.dataSize) / 8.0 / kRate, 0.001);

    // The library lists the recording as a sample.
    const dbase::TrackPtr track = dbase::VPlaylistDatabase::instance()->getTrack(path);
    ASSERT_TRUE(track);
    EXPECT_TRUE(track->isSample);
}

TEST_F(SamplerEngine, ASlotsRecordingEndsWithItsTimeOrWithAnotherSample)
{
    const QString other = sampleFile(QStringLiteral("other.wav"), dj::test::makeClicks(120.0, 0.0, 1.0));
    // Cell 2 gets its sample now, before any recording, because one of the cases ends the
    // recording by loading that cell.
    ASSERT_TRUE(loadSample(3, 2, 2, other));
    const struct
    {
        const char *name;
        // Ends the running recording in the way the case is named for. The time limit is tried by
        // calling the slot's timeout handler on the engine thread, which saves waiting for the
        // timer.
        std::function<void(SamplerEngine &)> end;
        // Whether the file stays on disk once the recording has ended.
        bool kept;
    } cases[] = {
        {"the time is up: kept",
         [](SamplerEngine &t) { onEngine(t.engine, [&t] { t.engine->getDeck(3)->samplerSlot(2)->onRecordTimeout(); }); },
         true},
        {"a sample file loaded into the slot: deleted",
         [&other](SamplerEngine &) { dispatch(BassControl::instance(), UI_SAMPLE_LOAD, 3002, slotValue(3, other)); },
         false},
        {"a cell of the slot loaded: deleted",
         [](SamplerEngine &) { dispatch(BassControl::instance(), UI_SAMPLE_LOAD, 3002, slotValue(2)); }, false},
        {"the deck's mixer closed: deleted", [](SamplerEngine &t) { onEngine(t.engine, [&t] { t.engine->getDeck(3)->closeDeckMixer(); }); },
         false},
    };
    holdClock();
    // The case that closes the deck's mixer has to stay last, since the others record from that
    // mixer.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        dispatch(engine, UI_SAMPLE_RECORD, 3002, buttonValue(true));
        // Read while the recording runs, because the slot forgets the path as soon as it ends.
        const QString path = recordingOf(3, 2);
        ASSERT_FALSE(path.isEmpty());
        pullMaster(kRate / 5);
        c.end(*this);
        EXPECT_FALSE(slotInfo(3, 2).recording);
        EXPECT_TRUE(recordingOf(3, 2).isEmpty());
        EXPECT_EQ(QFileInfo::exists(path), c.kept);
        if (c.kept) {
            // A kept file also becomes the sample of the first cell. That load finishes later, so
            // it is waited for, while the end of the recording is seen at once.
            EXPECT_TRUE(dj::test::waitFor([&] { return slotInfo(3, 2).samples.value(0) == path; }));
        }
    }
}

TEST_F(SamplerEngine, RecordingIntoASlotAllocatesNothingOnTheAudioThread)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const QString loop = sampleFile(QStringLiteral("loop.wav"), dj::test::makeClicks(120.0, 0.0, 2.0));
    ASSERT_TRUE(loadSample(3, 1, 1, loop));
    dispatch(engine, UI_SAMPLE_PLAY, 3001, buttonValue(true));
    holdClock();
    std::vector<float> block(512 * 2);
    // The recording starts before the counting does, so opening its file isn't part of what is
    // counted; the blocks after it write to a recording already under way.
    dispatch(engine, UI_SAMPLE_RECORD, 3002, buttonValue(true));
    ASSERT_TRUE(slotInfo(3, 2).recording);
    for (int b = 0; b < 20; ++b)
        ASSERT_TRUE(pullMasterBlock(block.data(), 512));
    expectNoAllocationsOverBlocks(200);
    // Ended after the count, as it loads the new sample, and then waited for, so that the test
    // doesn't finish in the middle of that load.
    dispatch(engine, UI_SAMPLE_RECORD, 3002, buttonValue(true));
    EXPECT_TRUE(dj::test::waitFor([&] { return reportsOn(AUDIO_TRACK_OPENED, 3002) > 0; }));
}

// How far apart two beat phases are, around the beat (0..0.5).
double phaseDistance(double a, double b)
{
    // Both phases lie between 0 and 1, where 1 is the next beat's 0. For 0.95 and 0.05 the
    // difference is 0.9, but the way across the beat is 0.1, and that is the result.
    const double d = std::fabs(a - b);
    return std::min(d, 1.0 - d);
}

TEST_F(SamplerEngine, ASyncedSamplerDeckTakesTheMastersBeatAndItsLoopsFollow)
{
    // Deck 1 plays a 120 BPM track; sampler deck 3 (120 BPM too) starts a
    // one-beat loop off the track's beat.
    ASSERT_TRUE(load(1, track(QStringLiteral("song.wav"))));
    const QString beat = sampleFile(QStringLiteral("beat.wav"), dj::test::makeClicks(120.0, 0.0, 0.5));
    ASSERT_TRUE(loadSample(3, 1, 1, beat));
    dispatch(engine, UI_TOGGLE_SAMPLER_QUANTIZATION, 3, buttonValue(true, 1.0));
    dispatch(engine, UI_SAMPLER_QUANTIZATION_SIZE, 3, buttonValue(true, 1.0));
    holdClock();
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    // The track runs alone for 0.3 s, which is 0.6 of its half-second beat, so the loop is pressed
    // well away from the track's beat.
    pullMaster(kRate * 3 / 10);
    dispatch(engine, UI_SAMPLE_PLAY, 3001, buttonValue(true));
    pullMaster(kRate / 2);
    const auto phases = [&] {
        // The three phases are read in one call on the engine thread, so they belong to the same
        // moment. They are the master's, the sampler deck's and the loop's. The last is the
        // position within a beat of 0.5 s: at 0.2 s it is 0.4.
        return engineAsk([&] {
            const double slot = engine->getDeck(3)->samplerSlot(1)->getPosition();
            return std::array<double, 3>{engine->tempoClock()->audioBeatPhase(), engine->getDeck(3)->beatPhase(),
                                         std::fmod(slot, 0.5) / 0.5};
        });
    };
    const std::array<double, 3> apart = phases();
    // A precondition: if the two were together already, the sync below would have nothing to
    // correct and the test would show nothing.
    ASSERT_GT(phaseDistance(apart[0], apart[1]), 0.1) << "the sampler deck keeps its own beat";
    EXPECT_LT(phaseDistance(apart[1], apart[2]), 0.01) << "its loop plays on its beat";

    onEngine(engine, [&] { engine->getDeck(3)->setSyncMaster(true); });
    pullMaster(kRate / 4);
    // At 120 BPM a beat is 22050 frames, so a block of 512 is 0.0232 of a beat. The limit of 0.025
    // for master and deck lies just above that.
    const std::array<double, 3> synced = phases();
    // Within a block of 512 frames at 120 BPM.
    EXPECT_LT(phaseDistance(synced[0], synced[1]), 0.025);
    // The loop has to move along with its deck and not stay on the old beat, so it is held to the
    // same narrow limit as before the sync.
    EXPECT_LT(phaseDistance(synced[1], synced[2]), 0.01);
    // The shift has been carried out, not just planned for a later beat.
    EXPECT_FALSE(ask(3, [](BassStream &d) { return d.samplerStepClock().realignmentPending(); }));
}

TEST_F(SamplerEngine, WithKeyLockASampleKeepsItsKeyAtTheDecksTempoAndTheKeyShiftMovesIt)
{
    // Two seconds of a 440 Hz tone and of clicks: four beats of the sampler deck's 120 BPM.
    const QString tone = sampleFile(QStringLiteral("tone.wav"), dj::test::makeSine(440.0, 2.0, kRate, 2));
    const QString clicks = sampleFile(QStringLiteral("clicks.wav"), dj::test::makeClicks(120.0, 0.0, 2.0, kRate, 2, 880.0));
    const struct
    {
        const char *name;
        bool keyLock;
        double percent;
        float semitones;
        // With key lock the tempo leaves this factor alone; without it the tempo multiplies it.
        // Five semitones up are 2^(5/12), about 1.335. Two down at 3 % faster are 1.03 * 0.891,
        // about 0.918, which puts the 440 Hz tone near 404 Hz.
        double pitch; // the tone's frequency factor
        // How near the clicks land: the stretcher's delay is known to within
        // a millisecond near a stretch of 1, to a few at 1.4 (and a stretched
        // attack spreads).
        double toleranceMs;
    } cases[] = {
        {"key lock at 6 % keeps the key", true, 6.0, 0.0f, 1.0, 1.0},
        {"without key lock the key follows the tempo", false, 6.0, 0.0f, 1.06, 1.0},
        {"key lock and five semitones up (a stretch of 1.4)", true, -4.0, 5.0f, std::pow(2.0, 5.0 / 12.0), 6.0},
        {"two semitones down on top of the tempo", false, 3.0, -2.0f, 1.03 * std::pow(2.0, -2.0 / 12.0), 2.0},
    };
    dispatch(engine, UI_TOGGLE_SAMPLER_QUANTIZATION, 3, buttonValue(true, 1.0));
    dispatch(engine, UI_SAMPLER_QUANTIZATION_SIZE, 3, buttonValue(true, 1.0));
    holdClock();
    int cell = 0;
    // The stretch of 1.4 in the third case comes from its two settings: the deck runs at 0.96 of
    // its tempo while the tone has to sound 1.335 times higher, and 1.335 / 0.96 is about 1.39.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a cell of its own, 1 to 4, so its samples are newly loaded. A slot has
        // four cells, so a fifth case would have to use one again.
        ++cell;
        onEngine(engine, [&] {
            BassStream *deck = engine->getDeck(3);
            // toggleKeyLock() flips the state left by the case before, so it is called only when
            // that state is the wrong one.
            if (deck->isKeyLock() != c.keyLock)
                deck->toggleKeyLock();
            deck->setPitchPercent(c.percent, false);
            deck->setKey(c.semitones);
        });
        ASSERT_TRUE(loadSample(3, 1, cell, tone));
        ASSERT_TRUE(loadSample(3, 2, cell, clicks));
        const double deckBpm = ask(3, [](BassStream &d) { return d.currentBPM(); });
        ASSERT_NEAR(deckBpm, 120.0 * (1.0 + c.percent / 100.0), 1e-9);
        // A playing slot gets its stretcher (the clock held, before it sounds) and keeps it.
        const auto stretcherIn = [&](int slot) {
            // Asked of the slot again and again, because the stretcher arrives some time after the
            // play request. Pulling the mix before it is there would measure the slot without it.
            return dj::test::waitFor(
                [&] { return ask(3, [slot](BassStream &d) { return d.samplerSlot(slot)->hasStretcher(); }); });
        };

        dispatch(engine, UI_SAMPLE_PLAY, 3001, buttonValue(true));
        ASSERT_TRUE(stretcherIn(1));
        const std::vector<float> toneMix = pullMaster(kRate * 3 / 2);
        // The two cases at 6 % lie 26 Hz apart, 440 and 466.4, so a margin of 2 Hz tells them from
        // each other.
        EXPECT_NEAR(dj::test::toneFrequency(toneMix, 2, kRate, kRate / 2), 440.0 * c.pitch, 2.0);
        dispatch(engine, UI_SAMPLE_STOP, 3001, buttonValue(true));
        // Lets the stopped tone run out, so that it isn't in the mix the clicks are measured in.
        pullMaster(kRate * 2);

        // The clicks land on the deck's beats, the stretcher's delay made up for.
        const double beatFrames = kRate * 60.0 / deckBpm;
        // The frames from now to the deck's next beat, where the quantized start should fall. At a
        // phase of 0.25 that is 0.75 of a beat. It is read before the press, with the clock held,
        // so it still holds when the pull begins.
        const double firstBeat = (1.0 - ask(3, [](BassStream &d) { return d.beatPhase(); })) * beatFrames;
        dispatch(engine, UI_SAMPLE_PLAY, 3002, buttonValue(true));
        ASSERT_TRUE(stretcherIn(2));
        // The first click is due within one beat and the fourth three beats later, so 4.5 beats
        // hold at least four clicks whatever the phase was.
        const std::vector<double> onsets = clickOnsets(pullMaster(int(beatFrames * 4.5)), beatFrames * 0.3);
        ASSERT_GE(onsets.size(), 4u);
        for (size_t i = 0; i < onsets.size(); ++i)
            EXPECT_NEAR(onsets[i], firstBeat + double(i) * beatFrames, kRate * c.toleranceMs / 1000.0) << "click " << i;
        dispatch(engine, UI_SAMPLE_STOP, 3002, buttonValue(true));
        pullMaster(kRate * 2);
    }
}

TEST_F(SamplerEngine, KeyLockedAndKeyShiftedSlotsAllocateNothingOnTheAudioThread)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const QString loop = sampleFile(QStringLiteral("loop.wav"), dj::test::makeClicks(120.0, 0.0, 2.0));
    onEngine(engine, [&] {
        BassStream *deck = engine->getDeck(3);
        // The call flips the key lock, so it is made only when the lock is off.
        if (!deck->isKeyLock())
            deck->toggleKeyLock();
        deck->setPitchPercent(4.0, false);
    });
    for (int slot = 1; slot <= 2; ++slot) {
        ASSERT_TRUE(loadSample(3, slot, 1, loop));
        dispatch(engine, UI_SAMPLE_PLAY, 3000 + slot, buttonValue(true));
    }
    // Getting a stretcher isn't part of what is counted, so both must have theirs before the
    // blocks are pulled.
    ASSERT_TRUE(dj::test::waitFor([&] {
        return ask(3, [](BassStream &d) { return d.samplerSlot(1)->hasStretcher() && d.samplerSlot(2)->hasStretcher(); });
    }));
    holdClock();
    std::vector<float> block(512 * 2);
    for (int b = 0; b < 40; ++b)
        ASSERT_TRUE(pullMasterBlock(block.data(), 512));
    expectNoAllocationsOverBlocks(200);
    // A key shift on top, and a restart on the way.
    onEngine(engine, [&] { engine->getDeck(3)->setKey(3.0f); });
    // The new key changes how the slots are stretched, so more blocks go by before the second
    // count.
    for (int b = 0; b < 40; ++b)
        ASSERT_TRUE(pullMasterBlock(block.data(), 512));
    // The request itself is sent before the counting starts; the counted blocks then play the slot
    // after its restart.
    dispatch(engine, UI_SAMPLE_PLAY_NOW, 3001, buttonValue(true));
    expectNoAllocationsOverBlocks(200);
}

// A file dropped on a cell without a colour gives the cell one picked from its
// title and artist (a colour the cell was given stays), and a file the library
// did not know becomes one of its samples, kept out of All Songs; a song of the
// library dropped on a cell stays a song.
TEST_F(SamplerEngine, ADroppedFileColoursItsCellAndANewFileBecomesASampleNotASong)
{
    const QString kick = sampleFile(QStringLiteral("kick.wav"), dj::test::makeClicks(120.0, 0.0, 1.0));
    // track() also enters the file in the library, while sampleFile() just writes one. That makes
    // song known and kick unknown before they are dropped.
    const QString song = track(QStringLiteral("song.wav"), 4.0);
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    // A precondition: the load has to be what brings this file into the library.
    ASSERT_FALSE(library->containsTrack(kick));
    ASSERT_TRUE(loadSample(3, 1, 1, kick));
    ASSERT_TRUE(loadSample(3, 2, 3, song));
    // The colour is given before the file is loaded into the cell, to show that the load doesn't
    // replace it.
    dispatch(engine, UI_SAMPLE_CELL_CONFIG, 3004,
             slotValue(2, QVariant::fromValue(SampleCellInfo{1, int(SampleType::Trigger), QStringLiteral("red")})));
    ASSERT_TRUE(loadSample(3, 4, 2, song));

    const dbase::TrackPtr sample = library->getTrack(kick);
    ASSERT_TRUE(sample);
    EXPECT_TRUE(sample->isSample);
    EXPECT_TRUE(library->samplePaths().contains(kick));
    EXPECT_FALSE(library->getTrack(song)->isSample);
    EXPECT_FALSE(library->samplePaths().contains(song));
    dbase::TrackList songs;
    int seconds = 0;
    library->getAllSongs(songs, seconds);
    QStringList listed;
    for (const dbase::TrackPtr &each : songs)
        listed.append(each->absolutePath());
    // Being marked as a sample isn't enough: the list behind All Songs has to leave the file out
    // as well.
    EXPECT_FALSE(listed.contains(kick));
    EXPECT_TRUE(listed.contains(song));

    // The report that lights the pads names the colours.
    const auto records = lastReport(AUDIO_DECK_SAMPLERS, 3).value<AUDIODeckSamplersInfo>().samplerSlots;
    ASSERT_EQ(records.size(), 4);
    // Slots and cells both count from 0 in the report: this is slot 1, cell 1, and the next line
    // reads slot 2, cell 3.
    const QString kickColour = records[0].cellNames.value(0);
    const QString songColour = records[1].cellNames.value(2);
    EXPECT_FALSE(kickColour.isEmpty());
    // A name that comes back unchanged is one the library knows as a colour.
    EXPECT_EQ(dbase::sampleColorName(kickColour), kickColour) << "one of the nine names";
    // The expected colour is worked out from the title "song" and an empty artist, so the pick has
    // to depend on these and can't be random.
    EXPECT_EQ(songColour, dbase::sampleColorFromNames(QStringLiteral("song"), QString()));
    EXPECT_EQ(records[3].cellNames.value(1), QStringLiteral("red"));
}

// The engine's position reports, as the views get them.
class PositionWatch
{
public:
    explicit PositionWatch(BassControl *engine) : m_engine(engine)
    {
        onEngine(engine, [this] {
            // The lambda runs in the thread that sends the report while the test reads from its
            // own, so the last position is shared under the mutex.
            m_connection = QObject::connect(m_engine, &BassControl::send_audio_position_changed,
                                            [this](AUDIOEnum, int, const QVariant &value) {
                                                const std::lock_guard<std::mutex> lock(m_mutex);
                                                m_last = value.value<AudioSongPos>();
                                                ++m_count;
                                            });
        });
    }
    ~PositionWatch()
    {
        // Done on the engine thread and waited for, so the connection is gone before the members
        // that the lambda writes into are destroyed.
        onEngine(m_engine, [this] { QObject::disconnect(m_connection); });
    }
    AudioSongPos last() const
    {
        // Returns a copy made under the lock, so a report that arrives meanwhile can't change what
        // the caller looks at.
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

private:
    BassControl *m_engine;
    QMetaObject::Connection m_connection;
    mutable std::mutex m_mutex;
    AudioSongPos m_last;
    int m_count = 0;
};

// A slot that waits for its quantized start has no active cell yet; its deck's
// beat phase goes with it, so its pad pulses with the beat until it starts.
TEST_F(SamplerEngine, ASlotWaitingForItsQuantizedStartReportsTheBeatItWaitsOn)
{
    const QString bar = sampleFile(QStringLiteral("bar.wav"), dj::test::makeClicks(30.0, 0.0, 2.0));
    ASSERT_TRUE(loadSample(3, 1, 1, bar));
    ASSERT_TRUE(loadSample(3, 2, 1, bar));
    const PositionWatch positions(engine);
    holdClock();
    dispatch(engine, UI_SAMPLE_PLAY, 3001, buttonValue(true));
    // A quarter of a second is half a beat at 120 BPM. Slot 2 is thus pressed between two
    // boundaries, and the 512 frames pulled after it are too few to reach the next one.
    pullMaster(kRate / 4);
    // Slot 2 waits for the next four-beat boundary of the deck's grid.
    dispatch(engine, UI_SAMPLE_PLAY, 3002, buttonValue(true));
    pullMaster(512);
    ASSERT_TRUE(ask(3, [](BassStream &d) { return d.samplerSlot(2)->isWaiting(); }));
    const double phase = ask(3, [](BassStream &d) { return d.beatPhase(); });
    // The reports hold four entries per deck, with deck and slot counted from 0: deck 3 is 2 and
    // slot 2 is 1, which gives entry 9.
    const int entry = 2 * 4 + 1;
    // The phase stands still while the clock is held, so the reported value can be compared for
    // exact equality once a report has caught up.
    ASSERT_TRUE(dj::test::waitFor([&] { return positions.last().samplerBeatPhases[entry] == phase; }))
        << "reported " << positions.last().samplerBeatPhases[entry] << ", deck at " << phase;
    EXPECT_EQ(positions.last().samplerPositions[entry], -1) << "no cell sounds yet";
}

// Pressing the pad of the cell that plays again: a trigger cell starts over,
// a toggle cell stops; a double click (sample_stop) stops any of them, a loop
// at its boundary.
TEST_F(SamplerEngine, ASecondPressRestartsATriggerCellAndStopsAToggleCell)
{
    const QString loop = sampleFile(QStringLiteral("loop.wav"), dj::test::makeClicks(120.0, 0.0, 2.0));
    ASSERT_TRUE(loadSample(3, 1, 1, loop));
    const struct
    {
        SampleType mode;
        bool playsAfterSecondPress;
    } cases[] = {{SampleType::TriggerLoop, true},
                 {SampleType::Trigger, true},
                 {SampleType::ToggleLoop, false},
                 {SampleType::Toggle, false}};
    holdClock();
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        // The mode is set anew for the same cell in each round, so its sample stays loaded and the
        // mode is what differs.
        dispatch(engine, UI_SAMPLE_CELL_CONFIG, 3001,
                 slotValue(1, QVariant::fromValue(SampleCellInfo{0, int(c.mode), QStringLiteral("red")})));
        // A press and its release, like a click on the pad. In these four modes the release
        // doesn't stop the slot, which the check after half a second confirms.
        dispatch(engine, UI_SAMPLE_LOAD_PLAY, 3001, slotValue(1));
        dispatch(engine, UI_SAMPLE_LOAD_PLAY, 3001, slotValue(1, {}, false));
        pullMaster(kRate / 2);
        ASSERT_TRUE(slotPlays(3, 1));
        dispatch(engine, UI_SAMPLE_LOAD_PLAY, 3001, slotValue(1));
        dispatch(engine, UI_SAMPLE_LOAD_PLAY, 3001, slotValue(1, {}, false));
        EXPECT_EQ(slotPlays(3, 1), c.playsAfterSecondPress);
        // For the toggle modes the slot has been stopped already; a second stop must not start it
        // again.
        dispatch(engine, UI_SAMPLE_STOP, 3001, slotValue(1));
        // This turns false as soon as the stop is asked for, while a loop may sound on to its
        // boundary. Whether the slot is really done is what isActive() tells, after the pull
        // below.
        EXPECT_FALSE(slotPlays(3, 1));
        // Four beats at the deck's 120 BPM reach the boundary whatever the phase.
        pullMaster(kRate * 2 + 1024);
        EXPECT_FALSE(ask(3, [](BassStream &d) { return d.samplerSlot(1)->isActive(); }));
    }
}

// Once a loop has stopped, nothing of the slot moves on: the deck is silent,
// its reports stand still and the engine's tick slows down, as before it played.
TEST_F(SamplerEngine, AfterALoopStopsNothingOfItsSlotRunsOn)
{
    const QString loop = sampleFile(QStringLiteral("loop.wav"), dj::test::makeClicks(120.0, 0.0, 2.0));
    ASSERT_TRUE(loadSample(3, 1, 1, loop));
    dispatch(engine, UI_SAMPLE_LOAD_PLAY, 3001, slotValue(1));
    dispatch(engine, UI_SAMPLE_LOAD_PLAY, 3001, slotValue(1, {}, false));
    // The clock isn't held in this test, since the pace of the engine's own tick is part of what
    // it checks.
    playOn(0.5);
    ASSERT_TRUE(ask(3, [](BassStream &d) { return d.isAudible(); }));
    dispatch(engine, UI_SAMPLE_STOP, 3001, slotValue(1));
    // Four beats at 120 BPM take 2.0 s, so after 2.1 s the loop has passed its boundary and ended.
    playOn(2.1);
    EXPECT_FALSE(ask(3, [](BassStream &d) { return d.isAudible() || d.samplerSlot(1)->isActive(); }));
    // The deck's step clock has to stop as well; being silent isn't enough for the engine to come
    // to rest.
    EXPECT_FALSE(ask(3, [](BassStream &d) { return d.samplerStepClock().isCounting(); }));
    // Kept outside the wait, so that the failure message can name the last interval seen.
    int interval = 0;
    EXPECT_TRUE(dj::test::waitFor([&] {
        interval = engineAsk([&] { return engine->monitorIntervalMs(); });
        return interval == BassControl::kQuietMonitorIntervalMs;
    })) << "the tick stays at " << interval << " ms";
}

} // namespace
} // namespace dj::audio

// Cost of a controller's light rules per display tick: one position snapshot,
// one level snapshot and a few property reports, with four decks playing and a
// mapping of 150 bindings with outputs on a fake MIDI port.
#include "bench/bench_application.h"
#include "common/engine_types.h"
#include "common/ui_actions.h"
#include "midi/mapping_model.h"
#include "midi/midi_output_device.h"
#include "tests/support/fake_controllers.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

using namespace dj;
using namespace dj::midi;

// Times one display tick of the controller light output against a fake MIDI backend.
// MappingBuilder assembles the bindings and gives each output its own message; performanceMapping
// fills it, and the result goes into the global deviceMappings under the console's id before the
// device is constructed. reportDecks then hands the device its starting state once, outside the
// timing. The timed loop derives positions and levels from a tick counter and passes them to the
// device by direct calls, so a run needs no playing engine and gets the same input each time.
const QString kPort = QStringLiteral("Bench lights");
// Song time that one tick advances, not a wait: the loop runs as fast as the device handles the
// reports.
constexpr double kTickSeconds = 0.016;

class MappingBuilder
{
public:
    // With colour set, a second CT_COLOR output follows the first and takes its own MIDI message,
    // so such a binding uses up two of the numbers nextOutput hands out.
    void add(int action, int channel, const char *value, int type = CT_TOGGLE, bool colour = false)
    {
        ControlMapping mapping;
        mapping.action = action;
        mapping.channel = channel;
        mapping.value = control_value::fromString(QString::fromLatin1(value));
        mapping.control.name = QStringLiteral("control %1").arg(m_bindings.size());
        mapping.control.outputs.append(nextOutput(type));
        if (colour)
            mapping.control.outputs.append(nextOutput(CT_COLOR));
        m_bindings.append(mapping);
    }

    const QList<ControlMapping> &bindings() const { return m_bindings; }

private:
    // Each output its own message: channels 1-8, keys 0-127.
    ControlOutput nextOutput(int type)
    {
        ControlOutput output;
        output.type = type;
        // Output 130 gives status 0xB0 + 1 and key 2, so the text parsed below is b102{value}.
        // Pairs would repeat from output 1024 on; this mapping takes 198, 48 for each deck and 6
        // for the mixer.
        const int status = 0xB0 + (m_outputs / 128) % 8;
        output.midi.parse(QStringLiteral("%1%2{value}").arg(status, 2, 16).arg(m_outputs % 128, 2, 16, QLatin1Char('0')));
        ++m_outputs;
        return output;
    }

    QList<ControlMapping> m_bindings;
    int m_outputs = 0;
};

// Per deck: transport, eight coloured hot cues, loops, jog ring, position,
// speed, phase, beat, a four-LED meter, four sampler pads and four slice LEDs.
QList<ControlMapping> performanceMapping()
{
    // 36 bindings for each of four decks and 6 after the loop make the 150 in the benchmark's
    // name, so a binding added here changes that name too.
    MappingBuilder builder;
    for (int deck = 1; deck <= 4; ++deck) {
        for (int action : {UI_PLAY_PAUSE, UI_CUE_STOP, UI_SYNC, UI_PFL_SELECT, UI_TOGGLE_KEYLOCK, UI_LOOP, UI_LOOP_IN,
                           UI_LOOP_OUT})
            builder.add(action, deck, "0");
        for (const char *cue : {"1", "2", "3", "4", "5", "6", "7", "8"})
            builder.add(UI_HOT_CUE, deck, cue, CT_TOGGLE, true);
        builder.add(UI_LED_JOG, deck, "auto", CT_INTERVAL);
        builder.add(UI_LED_JOG, deck, "range:0.9-1.1");
        builder.add(UI_LED_POS, deck, "auto", CT_INTERVAL);
        builder.add(UI_TRACK_SPEED, deck, "+1");
        builder.add(UI_TRACK_SPEED, deck, "-1");
        builder.add(UI_TRACK_PHASE, deck, "+1");
        builder.add(UI_TRACK_PHASE, deck, "-1");
        builder.add(UI_TRACK_BEAT, deck, "0");
        for (const char *range : {"range:0-0.25", "range:0.25-0.5", "range:0.5-0.75", "range:0.75-1"})
            builder.add(UI_LEVEL, deck, range);
        // Sampler bindings carry the deck in the thousands of the channel, 2001 for deck 2, and
        // the pad number in the value.
        for (const char *pad : {"1", "2", "3", "4"})
            builder.add(UI_SAMPLE_PLAY, 1000 * deck + 1, pad, CT_TOGGLE, true);
        for (const char *slice : {"1", "2", "3", "4"})
            builder.add(UI_SLICE_POSITION, deck, slice);
    }
    builder.add(UI_MASTER_VOLUME, 0, "auto", CT_INTERVAL);
    builder.add(UI_CROSSFADER, 0, "auto", CT_INTERVAL);
    for (const char *range : {"range:0-0.25", "range:0.25-0.5", "range:0.5-0.75", "range:0.75-1"})
        builder.add(UI_LEVEL, 0, range);
    // Returned as a copy, because the list that bindings() refers to ends with the builder.
    return builder.bindings();
}

AudioProp prop(double position)
{
    AudioProp p;
    p.position = position;
    return p;
}

// The engine's state of four playing decks before the first tick.
void reportDecks(MidiOutputDevice &device)
{
    FullPitchInfo pitch;
    pitch.blocks[0].ratio = 1.0;
    // The tick loop works out its bar phases from the same 124 beats per minute; change both
    // together.
    pitch.blocks[0].tempo = 124.0;
    device.received_audio_property_changed(AUDIO_PITCH, 0, QVariant::fromValue(pitch));
    AUDIODeckSamplersInfo samplers;
    samplers.samplerSlots.resize(1);
    samplers.samplerSlots[0].samples = QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // These names match the keys of the colour table passed to the device; keep the two in step.
    samplers.samplerSlots[0].cellNames = QStringList{QStringLiteral("red"), QStringLiteral("blue")};
    samplers.samplerSlots[0].playing = true;
    samplers.samplerSlots[0].currentCell = 0;
    AudioMediaInfo media;
    media.duration = 300.0;
    for (int deck = 1; deck <= 4; ++deck) {
        device.received_audio_property_changed(AUDIO_PLAY_STATE, deck, QVariant(0));
        device.received_audio_property_changed(AUDIO_MEDIA_INFO, deck, QVariant::fromValue(media));
        device.received_audio_property_changed(AUDIO_DECK_SAMPLERS, deck, QVariant::fromValue(samplers));
        AudioCue cue;
        cue.number = 0;
        cue.position = 4.0;
        device.received_audio_property_changed(AUDIO_CUE, deck, QVariant::fromValue(cue));
        AUDIOLoop slicer;
        slicer.start = 8.0;
        slicer.length = 0.5;
        device.received_audio_property_changed(AUDIO_SLICER_LOOP, deck, QVariant::fromValue(slicer));
    }
}

void BM_ControllerLightsTick_FourDecksPlaying_150Bindings(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(dj::bench::quietMessages);
    // Static, so that the folder outlives a single call: the library may run this function several
    // times while it settles the iteration count.
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    registerEngineMetaTypes();

    test::FakeMidiBackend midi;
    midi.addPort(kPort, false, true);
    midi.initialize();
    console_id id;
    id.names = QStringList{kPort};
    const QList<ControlMapping> bindings = performanceMapping();
    // The map is global and outlasts this call, which is why it is cleared at the end.
    mappingsForDevice(deviceMappings, id) = bindings;
    const QHash<QString, MappingColor> colors = {
        {QStringLiteral("red"), {QStringLiteral("red"), QStringLiteral("30"), QStringLiteral("03")}},
        {QStringLiteral("blue"), {QStringLiteral("blue"), QStringLiteral("40"), QStringLiteral("04")}}};
    auto device = std::make_unique<MidiOutputDevice>(id, 0, QStringList(), QStringList(), colors, false);
    reportDecks(*device);

    AudioSongPos positions;
    VisualsSource levels;
    const double deckTempo[4] = {1.0, 1.02, 0.98, 1.0};
    qint64 tick = 0;
    for (auto _ : state) {
        // Tick 1 gives 10.016 s, which the tempo of deck 2 turns into position 10.216.
        const double seconds = 10.0 + kTickSeconds * double(tick);
        for (int deck = 0; deck < 4; ++deck) {
            positions.deckPositions[deck] = seconds * deckTempo[deck];
            positions.tempoRatios[deck] = deckTempo[deck];
            // Gives -0.15, -0.05, 0.05 and 0.15, so offsets of both signs occur.
            positions.deckOffsets[deck] = 0.1 * (deck - 1.5);
            // Beats into a four-beat bar: 10 s at 124 beats per minute is 20.67 beats, so the
            // phase starts at 0.67.
            positions.deckBarPhases[deck] = std::fmod(seconds * 124.0 / 60.0, 4.0);
            // Swings between 0.1 and 0.9, at a different speed for each deck, so the levels pass
            // through all four meter ranges. Index 0 holds the master, hence deck + 1 here, while
            // the position arrays count decks from 0.
            levels.left[deck + 1] = float(0.5 + 0.4 * std::sin(seconds * (deck + 3)));
            levels.right[deck + 1] = levels.left[deck + 1] * 0.9f;
        }
        positions.masterBarPhase = positions.deckBarPhases[0];
        levels.left[0] = levels.left[1];
        levels.right[0] = levels.right[2];
        device->received_audio_position_changed(AUDIO_SONG_POSITIONS, 0, QVariant::fromValue(positions));
        device->receive_audio_visuals_changed(AUDIO_VISUALS, 0, QVariant::fromValue(levels));
        const int deck = int(tick % 4) + 1;
        // The bass report goes to decks 1 to 4 in turn and its value changes from tick to tick,
        // while the crossfader report repeats one value.
        device->received_audio_property_changed(AUDIO_EQ_BASS, deck, QVariant::fromValue(prop(double(tick % 32767))));
        device->received_audio_property_changed(AUDIO_CROSSFADER, 0, QVariant::fromValue(prop(16383)));
        device->received_audio_property_changed(AUDIO_KEY_LOCK, deck, QVariant(tick % 2 == 0));
        // The increment here is what moves song time on. Clearing once in 4096 ticks keeps the
        // written messages from piling up over a long run and spreads the cost of clearing, which
        // is timed, thinly.
        if (++tick % 4096 == 0)
            midi.clearWritten(kPort);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bindings"] = double(bindings.size());
    // Destroyed by hand so that the device goes while its mapping is still in place and the quiet
    // message handler is still installed; left to the end of the scope, it would go after both.
    device.reset();
    deviceMappings.clear();
    qInstallMessageHandler(previous);
}
BENCHMARK(BM_ControllerLightsTick_FourDecksPlaying_150Bindings);

} // namespace

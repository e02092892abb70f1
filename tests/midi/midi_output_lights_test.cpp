/*
 * Checks which MIDI messages a MidiOutputDevice writes when engine reports reach it, using a fake
 * backend that records the writes. The fixture stores bindings in the shared deviceMappings, opens
 * a device on the fake port, calls the device's receiving methods directly and reads the data
 * bytes back by output key. Table tests built on expectCases open a new device for each row, so
 * nothing carries over, while sequence tests keep one device to pin down remembered deck state,
 * blinking and holds. Bindings must be stored before the device is built, and the port cleared
 * before a report whose own writes are to be read. The last tests send payloads of the wrong type
 * or out of range and check that the lights still respond afterwards.
 */
#include "common/engine_types.h"
#include "common/ui_actions.h"
#include "midi/mapping_model.h"
#include "midi/midi_output_device.h"
#include "midi/midi_utils.h"
#include "tests/support/fake_controllers.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <functional>
#include <limits>

#include <memory>
#include <vector>

namespace dj::midi {
namespace {

using test::FakeMidiBackend;

// The fixture adds the port, names it in the device id and looks it up again by this one string,
// so the three uses have to agree.
const QString kPort = QStringLiteral("Lights");
// Stands for "no message for this key". A MIDI data byte lies in 0 to 127, so -1 cannot be
// mistaken for a written value, and a light switched off (0) stays distinct from a light left
// alone.
constexpr int kNothing = -1;
constexpr int kOn = 127;
constexpr int kOff = 0;

// The two numbers are read by different rules. Continuous outputs scale position, where 32766 is
// full travel, while ranges and key shifts compare value. A case therefore fills the one its rule
// reads and leaves the other at 0.
QVariant prop(double position, double value = 0.0)
{
    AudioProp p;
    p.position = position;
    p.value = value;
    return QVariant::fromValue(p);
}

// The colour index travels in the cue's type field. The default of 4 is the index that the colour
// table test finds as "red"; cases that look only at the on/off light can ignore it.
QVariant cue(int number, double position, int colour = 4)
{
    AudioCue c;
    c.number = number;
    c.position = position;
    c.type = colour;
    return QVariant::fromValue(c);
}

// The fields together encode three states: a start of -1 means no loop, a start with length 0
// means a loop that is opened but not closed, and a start with a positive length means a running
// loop.
AUDIOLoop loop(double start, double length, double beats)
{
    AUDIOLoop l;
    l.start = start;
    l.length = length;
    l.beats = beats;
    return l;
}

// Wraps an engine struct under its own meta type. The device tells a well-typed report from a
// wrong one by that type, so the struct passed here has to be the one the report's code carries.
template<class T>
QVariant variant(const T &value)
{
    return QVariant::fromValue(value);
}

// An output on MIDI channel 10 of a master device: every write reaches the
// port, so a light switched to the state it already had is still seen.
ControlOutput output(int type, int key)
{
    ControlOutput out;
    out.type = type;
    // The key is padded to two hex digits, so 0x10 gives "B910{value}" and 5 gives "B905{value}".
    // Without the padding a small key would leave the message one digit short. The {value} part is
    // the placeholder for the byte that written() reads back.
    out.midi.parse(QStringLiteral("B9%1{value}").arg(key, 2, 16, QLatin1Char('0')));
    return out;
}

// Builds a mapping with one output. The key doubles as the first data byte of that output, so a
// test with several bindings has to give each its own key to tell their lights apart.
ControlMapping binding(int action, int channel, const char *value, int outputType = CT_TOGGLE, int key = 0x10)
{
    ControlMapping mapping;
    mapping.action = action;
    mapping.channel = channel;
    // The text goes through the same type the mapping uses for its value, so cases can be written
    // as "auto", a number such as "3", a signed step such as "+2", or a range such as
    // "range:0.5-1".
    mapping.value = control_value::fromString(QString::fromLatin1(value));
    mapping.control.name = QStringLiteral("control %1").arg(key);
    mapping.control.outputs = {output(outputType, key)};
    return mapping;
}

// Block 0 carries the master tempo, and the blocks from 1 on belong to the decks. Ratio 1.0 leaves
// the given BPM unscaled.
FullPitchInfo masterTempo(double bpm)
{
    FullPitchInfo pitch;
    pitch.blocks[0].ratio = 1.0;
    pitch.blocks[0].tempo = bpm;
    return pitch;
}

// One engine report and one binding, with what the binding's output gets.
struct PropertyCase
{
    const char *name;
    AUDIOEnum code;
    // The channel the report arrives on. It is kept apart from bindingChannel so that a case can
    // send a report for one deck and check that a binding of another deck stays silent.
    int channel;
    QVariant payload;
    int action;
    // For sampler actions this is the deck times 1000 plus the slot: 1002 is slot 2 of deck 1, and
    // 2002 is slot 2 of deck 2.
    int bindingChannel;
    const char *value;
    // The data byte expected, or kNothing when the binding must not be written at all, which is a
    // stricter demand than being switched off.
    int expected;
};

// Owns the fake backend and at most one device at a time. Tests go through open() first, because
// property() and positions() dereference m_device without a check.
class LightRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerEngineMetaTypes();
        m_midi.addPort(kPort);
        m_midi.initialize();
        m_id.names = QStringList{kPort};
        // Device code that asks MidiClock for the time gets m_now, which stands still until a test
        // moves it, and its sleeps return at once. Delays driven by real timers are not affected,
        // which is why some tests below still have to wait.
        MidiClock::install([this] { return m_now; }, [](int) {});
    }

    // The order matters: the device goes first, while the clock it may ask and the backend it
    // writes to still exist. The installed clock holds a pointer to this fixture, so it has to be
    // removed before the fixture dies. deviceMappings outlives the test and would otherwise hand
    // its bindings to the next one.
    void TearDown() override
    {
        m_device.reset();
        MidiClock::install({}, {});
        deviceMappings.clear();
    }

    // Replaces the whole binding list of the device and opens a new device on it. It can be called
    // repeatedly within one test, and state remembered by the previous device is gone afterwards.
    MidiOutputDevice &open(const QList<ControlMapping> &bindings, const QHash<QString, MappingColor> &colors = {})
    {
        // The bindings are stored before the constructor runs, so the device finds them from the
        // moment it opens.
        mappingsForDevice(deviceMappings, m_id) = bindings;
        // On a reopen the new device is fully built before the assignment destroys the previous
        // one, so for a moment both exist on the same port.
        m_device = std::make_unique<MidiOutputDevice>(m_id, outputPort(), QStringList(), QStringList(), colors, true);
        EXPECT_TRUE(m_device->isOpened());
        // Drops what was sent while the new device opened and the old one closed, so that the
        // first read sees the effect of the test's own reports alone.
        m_midi.clearWritten(kPort);
        return *m_device;
    }

    // The device is opened by its index in the backend's list, not by name. Entries that are not
    // outputs are skipped even if their name matches, and -1 comes back when the port is not
    // there.
    int outputPort() const
    {
        const QList<platform::MidiDeviceInfo> ports = m_midi.devices();
        for (int i = 0; i < ports.size(); ++i) {
            if (ports.at(i).output && ports.at(i).name == kPort)
                return i;
        }
        return -1;
    }

    // Calls the receiver directly, without a signal or queue, so writes made inside the call can
    // be read as soon as it returns. Blinks and delayed switch-offs come later and need a wait.
    void property(AUDIOEnum code, int channel, const QVariant &value)
    {
        m_device->received_audio_property_changed(code, channel, value);
    }

    // Positions arrive through a different receiver from properties. Several lights are worked out
    // only when a snapshot arrives, so a test may have to send the same snapshot again to see a
    // change of state take effect.
    void positions(const AudioSongPos &snapshot)
    {
        m_device->received_audio_position_changed(AUDIO_SONG_POSITIONS, 0, QVariant::fromValue(snapshot));
    }

    // The value last written to the output with this first data byte since the last call, or kNothing.
    int written(int key = 0x10)
    {
        int value = kNothing;
        // A short message is packed with the status in the lowest byte, then the key, then the
        // value: 0x7F10B9 is status B9, key 0x10, value 127. The loop runs to the end, so the
        // latest message for the key wins. Nothing is removed here, so several keys can be read in
        // turn.
        for (const quint32 message : m_midi.shortMessages(kPort)) {
            if (int((message >> 8) & 0xff) == key)
                value = int((message >> 16) & 0xff);
        }
        return value;
    }

    // Clears the port for every key, not just the one asked for. When a step checks several
    // outputs, read the others with written() and leave this call to the last one.
    int takeWritten(int key = 0x10)
    {
        const int value = written(key);
        m_midi.clearWritten(kPort);
        return value;
    }

    // Each case on a device of its own holding the case's binding alone.
    void expectCases(const std::vector<PropertyCase> &cases, int outputType)
    {
        for (const PropertyCase &c : cases) {
            SCOPED_TRACE(c.name);
            // A new device for each row keeps an earlier report, such as a play state, from
            // colouring the next result, so rows can be added or reordered freely.
            open({binding(c.action, c.bindingChannel, c.value, outputType)});
            property(c.code, c.channel, c.payload);
            EXPECT_EQ(takeWritten(), c.expected);
        }
    }

    FakeMidiBackend m_midi;
    // Handed to the device when open() builds it, so a test that sets further fields, such as the
    // input mix messages, has to do so before open().
    console_id m_id;
    std::unique_ptr<MidiOutputDevice> m_device;
    // The time in seconds that MidiClock reports. It starts at 0 for each test.
    double m_now = 0.0;
};

// Continuous outputs scale a position to 0 to 127 by cutting off the fraction: 16383 of 32766 is
// 0.5, times 127 is 63.5, written as 63. Positions outside the scale are clamped to its ends.
// Steps such as the loop length are written as they are.
TEST_F(LightRules, ContinuousOutputsFollowTheEnginesPositions)
{
    AUDIOEffects effects;
    effects.effects.resize(2);
    effects.effects[1].params[1].position = 32766;
    effects.effects[0].params[1].position = 16383;
    // Slots refer to effects by index. The current slot 0 holds effect 1, whose second parameter
    // is at full travel, so the case expects 127. Reading effect 0 directly would give 63, so a
    // mix-up of slot and effect would show.
    effects.slotEffects = {1, 0};
    effects.current = 0;

    AUDIODeckSamplersInfo samplers;
    samplers.samplerSlots.resize(2);
    samplers.samplerSlots[1].volume.position = 32766;

    AUDIOEffectBankActivationStatus banks;
    // Banks are counted from 1 on the channel and from 0 in the array, so this is bank 2, and half
    // wetness comes out as 63. A report for bank 3 writes nothing.
    banks.wetness[1] = 0.5f;

    FullPitchInfo pitch;
    // Here the array index is the deck number itself, because block 0 is the master's. Deck 2
    // therefore reads this block, deck 1 reads a block left at 0, and channel 0 names no deck and
    // gets nothing.
    pitch.blocks[2].pitch.position = 32766;

    const std::vector<PropertyCase> cases = {
        {"master volume", AUDIO_MASTER_VOLUME, 0, prop(16383), UI_MASTER_VOLUME, 0, "auto", 63},
        {"crossfader", AUDIO_CROSSFADER, 0, prop(32766), UI_CROSSFADER, 0, "auto", 127},
        {"a position above the scale is clamped", AUDIO_GAIN, 1, prop(40000), UI_GAIN, 1, "auto", 127},
        {"a position below the scale is clamped", AUDIO_EQ_BASS, 1, prop(-5), UI_BASS, 1, "auto", 0},
        {"equaliser of another deck", AUDIO_EQ_MID, 2, prop(32766), UI_MEDIUM, 1, "auto", kNothing},
        {"an action of another property", AUDIO_EQ_TREBLE, 1, prop(32766), UI_MEDIUM, 1, "auto", kNothing},
        {"deck pitch from its block", AUDIO_PITCH, 0, variant(pitch), UI_PITCH, 2, "auto", 127},
        {"pitch of a deck whose block is at 0", AUDIO_PITCH, 0, variant(pitch), UI_PITCH, 1, "auto", 0},
        {"pitch without a deck", AUDIO_PITCH, 0, variant(pitch), UI_PITCH, 0, "auto", kNothing},
        {"effect parameter of the current slot", AUDIO_EFFECTS, 1, variant(effects), UI_SET_EFFECT_PARAM2, 1,
         "auto", 127},
        {"effect parameter of another deck", AUDIO_EFFECTS, 2, variant(effects), UI_SET_EFFECT_PARAM2, 1, "auto",
         kNothing},
        {"sampler slot volume", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_VOLUME, 1002, "auto", 127},
        {"sampler slot volume of another deck", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_VOLUME, 2002,
         "auto", kNothing},
        {"sampler slot that does not exist", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_VOLUME, 1009,
         "auto", kNothing},
        {"bank wetness", AUDIO_EFFECT_BANK_WETNESS, 2, variant(banks), UI_BANK_WETNESS, 2, "auto", 63},
        {"bank wetness of no bank", AUDIO_EFFECT_BANK_WETNESS, 3, variant(banks), UI_BANK_WETNESS, 3, "auto",
         kNothing},
        {"macro amount", AUDIO_MACRO_AMOUNT, 0, QVariant(32766), UI_SET_MACRO_FX_AMOUNT, 0, "auto", 127},
        {"loop length four beats is step 7", AUDIO_LOOP_LENGTH, 1, QVariant(4.0), UI_LOOP_MOVE_SELECTION, 1, "auto",
         7},
        {"a loop length off the steps is step 14", AUDIO_LOOP_LENGTH, 1, QVariant(3.0), UI_LOOP_MOVE_SELECTION, 1,
         "auto", 14},
    };
    expectCases(cases, CT_INTERVAL);
}

// Gives each parameter block a different position, so that a binding reading its neighbour's block
// would show another number.
TEST_F(LightRules, EffectParameterBindingsShowTheirOwnParameterBlock)
{
    AUDIOEffects effects;
    effects.effects.resize(1);
    effects.slotEffects = {0};
    // Block n is set to (n + 1) eighths of full travel. Times 127, the first five come to 15.875,
    // 31.75, 47.625, 63.5 and 79.375, which are cut to 15, 31, 47, 63 and 79. The sixth block is
    // filled too, though no binding here reads it.
    for (int block = 0; block < 6; ++block)
        effects.effects[0].params[block].position = 32766.0 * (block + 1) / 8;
    const std::vector<PropertyCase> cases = {
        {"first parameter", AUDIO_EFFECTS, 1, variant(effects), UI_SET_EFFECT_PARAM1, 1, "auto", 15},
        {"second parameter", AUDIO_EFFECTS, 1, variant(effects), UI_SET_EFFECT_PARAM2, 1, "auto", 31},
        {"third parameter", AUDIO_EFFECTS, 1, variant(effects), UI_SET_EFFECT_PARAM3, 1, "auto", 47},
        {"fourth parameter", AUDIO_EFFECTS, 1, variant(effects), UI_SET_EFFECT_PARAM4, 1, "auto", 63},
        {"fifth parameter", AUDIO_EFFECTS, 1, variant(effects), UI_SET_EFFECT_PARAM5, 1, "auto", 79},
    };
    expectCases(cases, CT_INTERVAL);
}

// On/off rules for bindings that follow their own channel. The play state payload is 0 for
// playing, 1 for paused and 2 for stopped. A range leaves out its bottom and takes in its top:
// with "range:0.5-1" a value of 0.5 is off and 1.0 is on.
TEST_F(LightRules, OnOffOutputsOfTheBindingsOwnChannel)
{
    control_value assistantOn;
    assistantOn.value = 1;
    // Copied before pressed is set, so assistantOn stays a plain "shown" state. A value that
    // reports a press leaves the light untouched, although its value is 1 as well.
    control_value assistantPressed = assistantOn;
    assistantPressed.pressed = true;
    AudioRecord recording;
    recording.running = 1;

    // Some rows pin down deliberate silence. A bend up switches the "+1" light on but writes
    // nothing to the "-1" light, while a bend down does switch the "+1" light off. The condition
    // codes run in sequence: 76 is condition three and 81 is condition eight, so 75 must not touch
    // condition one.
    const std::vector<PropertyCase> cases = {
        {"hot cue set", AUDIO_CUE, 1, cue(3, 10.0), UI_HOT_CUE, 1, "3", kOn},
        {"cue loop set", AUDIO_CUE, 1, cue(3, 10.0), UI_CUE_LOOP, 1, "3", kOn},
        {"another hot cue set", AUDIO_CUE, 1, cue(2, 10.0), UI_HOT_CUE, 1, "3", kNothing},
        {"hot cue removed", AUDIO_REMOVED_CUE, 1, cue(3, 10.0), UI_HOT_CUE, 1, "3", kOff},
        {"cues cleared", AUDIO_CUES_CLEARED, 1, QVariant(), UI_HOT_CUE, 1, "5", kOff},
        {"track opened: play", AUDIO_TRACK_OPENED, 1, QVariant(), UI_PLAY, 1, "auto", kOff},
        {"track opened: hot cue", AUDIO_TRACK_OPENED, 1, QVariant(), UI_HOT_CUE, 1, "1", kOff},
        {"deck closed: stop", AUDIO_DECK_CLOSED, 1, QVariant(), UI_STOP, 1, "auto", kOff},
        {"playing: play", AUDIO_PLAY_STATE, 1, QVariant(0), UI_PLAY, 1, "auto", kOn},
        {"playing: play_pause", AUDIO_PLAY_STATE, 1, QVariant(0), UI_PLAY_PAUSE, 1, "auto", kOn},
        {"playing: pause", AUDIO_PLAY_STATE, 1, QVariant(0), UI_PAUSE, 1, "auto", kOff},
        {"paused: pause", AUDIO_PLAY_STATE, 1, QVariant(1), UI_PAUSE, 1, "auto", kOn},
        {"stopped: stop", AUDIO_PLAY_STATE, 1, QVariant(2), UI_STOP, 1, "auto", kOn},
        {"stopped: play", AUDIO_PLAY_STATE, 1, QVariant(2), UI_PLAY, 1, "auto", kOff},
        {"play state of another deck", AUDIO_PLAY_STATE, 2, QVariant(0), UI_PLAY, 1, "auto", kNothing},
        {"master volume within range", AUDIO_MASTER_VOLUME, 0, prop(0, 0.7), UI_MASTER_VOLUME, 0, "range:0.5-1",
         kOn},
        {"master volume at the range's top", AUDIO_MASTER_VOLUME, 0, prop(0, 1.0), UI_MASTER_VOLUME, 0,
         "range:0.5-1", kOn},
        {"master volume at the range's bottom", AUDIO_MASTER_VOLUME, 0, prop(0, 0.5), UI_MASTER_VOLUME, 0,
         "range:0.5-1", kOff},
        {"master deck: its select", AUDIO_MASTER_DECK, 2, QVariant(2), UI_SELECT, 2, "auto", kOn},
        {"master deck: another deck's select", AUDIO_MASTER_DECK, 2, QVariant(2), UI_SELECT, 1, "auto", kOff},
        {"key lock on", AUDIO_KEY_LOCK, 1, QVariant(true), UI_TOGGLE_KEYLOCK, 1, "auto", kOn},
        {"key lock off", AUDIO_KEY_LOCK, 1, QVariant(false), UI_TOGGLE_KEYLOCK, 1, "auto", kOff},
        {"key lock of another deck", AUDIO_KEY_LOCK, 2, QVariant(true), UI_TOGGLE_KEYLOCK, 1, "auto", kNothing},
        {"pitch reset started", AUDIO_PITCH_RESET_STARTED, 1, QVariant(), UI_PITCH_RESET, 1, "auto", kOn},
        {"pitch reset stopped", AUDIO_PITCH_RESET_STOPPED, 1, QVariant(), UI_PITCH_RESET, 1, "auto", kOff},
        {"bass killed", AUDIO_KILL_BASS, 1, QVariant(1), UI_KILL_BASS, 1, "auto", kOn},
        {"mid not killed", AUDIO_KILL_MID, 1, QVariant(0), UI_KILL_MEDIUM, 1, "auto", kOff},
        {"treble killed", AUDIO_KILL_TREBLE, 1, QVariant(1), UI_KILL_HIGH, 1, "auto", kOn},
        {"recording", AUDIO_RECORD, 0, variant(recording), UI_RECORD, 0, "auto", kOn},
        {"not recording", AUDIO_RECORD, 0, variant(AudioRecord()), UI_RECORD, 0, "auto", kOff},
        {"reverse", AUDIO_REVERSE, 1, QVariant(1), UI_REVERSE, 1, "auto", kOn},
        {"loaded", AUDIO_LOAD_DONE, 1, QVariant(true), UI_LOAD, 1, "auto", kOn},
        {"headphones all master: mix", AUDIO_HEADPHONE_MIX, 0, prop(32766), UI_HEADPHONE_MIX, 0, "auto", kOn},
        {"headphones all master: cue", AUDIO_HEADPHONE_MIX, 0, prop(32766), UI_HEADPHONE_CUE, 0, "auto", kOff},
        {"headphones all cue: cue", AUDIO_HEADPHONE_MIX, 0, prop(0), UI_HEADPHONE_CUE, 0, "auto", kOn},
        {"headphones between: mix", AUDIO_HEADPHONE_MIX, 0, prop(16383), UI_HEADPHONE_MIX, 0, "auto", kOff},
        {"pre-listen", AUDIO_PFL, 2, QVariant(true), UI_PFL_SELECT, 2, "auto", kOn},
        {"scratch mode", AUDIO_SCRATCH_MODE, 1, QVariant(1), UI_SCRATCH_MODE, 1, "auto", kOn},
        {"browser shows the folder", AUDIO_BROWSER_FOLDER_FILES, 0, QVariant(1), UI_BROWSER_FOLDER_FILES, 0, "1",
         kOn},
        {"browser shows the folder again", AUDIO_BROWSER_FOLDER_FILES, 0, QVariant(4), UI_BROWSER_FOLDER_FILES, 0,
         "1", kOn},
        {"browser left the folder", AUDIO_BROWSER_FOLDER_FILES, 0, QVariant(3), UI_BROWSER_FOLDER_FILES, 0, "1",
         kOff},
        {"browser elsewhere", AUDIO_BROWSER_FOLDER_FILES, 0, QVariant(2), UI_BROWSER_FOLDER_FILES, 0, "1",
         kNothing},
        {"condition three set", AUDIOEnum(76), 0, QVariant(true), UI_CONDITION_THREE, 0, "auto", kOn},
        {"condition eight clear", AUDIOEnum(81), 0, QVariant(false), UI_CONDITION_EIGHT, 0, "auto", kOff},
        {"condition of another slot", AUDIOEnum(75), 0, QVariant(true), UI_CONDITION_ONE, 0, "auto", kNothing},
        {"no pitch bend", AUDIO_PITCH_BEND, 1, QVariant(0.0), UI_PITCH_BEND, 1, "auto", kOff},
        {"bend up: +", AUDIO_PITCH_BEND, 1, QVariant(0.5), UI_PITCH_BEND, 1, "+1", kOn},
        {"bend down: +", AUDIO_PITCH_BEND, 1, QVariant(-0.5), UI_PITCH_BEND, 1, "+1", kOff},
        {"bend down: -", AUDIO_PITCH_BEND, 1, QVariant(-0.5), UI_PITCH_BEND, 1, "-1", kOn},
        {"bend up: -", AUDIO_PITCH_BEND, 1, QVariant(0.5), UI_PITCH_BEND, 1, "-1", kNothing},
        {"bend up: auto", AUDIO_PITCH_BEND, 1, QVariant(0.5), UI_PITCH_BEND, 1, "auto", kNothing},
        {"macro panel shown: enable", AUDIO_MACRO_PANEL, 0, QVariant(true), UI_ENABLE_MACRO_FX_PANEL, 0, "auto", kOn},
        {"macro panel shown: toggle", AUDIO_MACRO_PANEL, 0, QVariant(true), UI_TOGGLE_MACRO_FX_PANEL, 0, "auto", kOn},
        {"macro panel shown: disable", AUDIO_MACRO_PANEL, 0, QVariant(true), UI_DISABLE_MACRO_FX_PANEL, 0, "auto",
         kOff},
        {"macro panel hidden: disable", AUDIO_MACRO_PANEL, 0, QVariant(false), UI_DISABLE_MACRO_FX_PANEL, 0, "auto",
         kOn},
        {"pass filter", AUDIO_FILTER_ON, 1, QVariant(true), UI_TOGGLE_PASS_FILTER, 1, "auto", kOn},
        {"external source", AUDIO_DECK_MODE, 1, QVariant(2), UI_SET_DECK_MODE, 1, "auto", kOn},
        {"player", AUDIO_DECK_MODE, 1, QVariant(0), UI_SET_DECK_MODE, 1, "auto", kOff},
        {"key match", AUDIO_KEY_MATCH, 1, QVariant(true), UI_TOGGLE_KEY, 1, "auto", kOn},
        {"auto gain", AUDIO_AUTO_GAIN, 1, QVariant(false), UI_TOGGLE_AUTOGAIN, 1, "auto", kOff},
        {"deck samplers", AUDIO_DECK_SAMPLERS_ON, 1, QVariant(true), UI_TOGGLE_DECK_SAMPLERS, 1, "auto", kOn},
        {"quantization", AUDIO_QUANTIZE, 1, QVariant(true), UI_TOGGLE_QUANTIZATION, 1, "auto", kOn},
        {"grid edit", AUDIO_GRID_EDIT, 1, QVariant(true), UI_SHOW_GRID_EDIT, 1, "auto", kOn},
        {"mixers linked", AUDIO_MIXER_LINK, 0, QVariant(true), UI_LINK_MIXERS, 0, "auto", kOn},
        {"assistant shown", AUDIO_ASSISTANT, 0, variant(assistantOn), UI_SHOW_ASSISTANT, 0, "auto", kOn},
        {"assistant hidden", AUDIO_ASSISTANT, 0, variant(control_value()), UI_SHOW_ASSISTANT, 0, "auto", kOff},
        {"assistant while pressed", AUDIO_ASSISTANT, 0, variant(assistantPressed), UI_SHOW_ASSISTANT, 0, "auto",
         kNothing},
        {"key shift matches", AUDIO_KEY, 1, prop(0, 2), UI_KEY_SHIFT, 1, "+2", kOn},
        {"key shift down matches", AUDIO_KEY, 1, prop(0, -2), UI_KEY_SHIFT, 1, "-2", kOn},
        {"key shift differs", AUDIO_KEY, 1, prop(0, 1), UI_KEY_SHIFT, 1, "+2", kOff},
        {"live play", AUDIO_ON_AIR, 1, QVariant(true), UI_PLAY_LIVE, 1, "auto", kOn},
    };
    expectCases(cases, CT_TOGGLE);
}

// Covers rules that pick an effect slot, a sampler cell or a loop size by the binding's number.
// Slots, cells and banks count from 1 in the binding, and "0" means the current one, or any size
// in the case of loops.
TEST_F(LightRules, DeckStateOutputsAndSamplerCells)
{
    AUDIOEffects effects;
    effects.effects.resize(2);
    effects.effects[0].enabled = true;
    effects.slotEffects = {1, 0};
    // The current slot is index 1, which holds effect 0, the enabled one. Binding "0" is therefore
    // lit, "1" reads effect 1 and is off, "2" reads effect 0 again and is lit, and "5" lies beyond
    // the two slots and is off.
    effects.current = 1;

    AUDIODeckSamplersInfo samplers;
    samplers.samplerSlots.resize(2);
    // The empty string in the middle is an empty cell. It switches the load light off, while a
    // loaded cell writes nothing in answer to this report; SamplerPadsShowTheSoundingCell covers
    // what snapshots do with pads.
    samplers.samplerSlots[0].samples = QStringList{QStringLiteral("kick.wav"), QString(), QStringLiteral("hat.wav")};
    samplers.samplerSlots[0].currentCell = 2;
    // The record action takes the slot from the binding's number and just the deck from its
    // channel. On channel 1001 the number "2" therefore reads this slot and is lit, while "1"
    // reads the slot that is not recording.
    samplers.samplerSlots[1].recording = true;
    // A copy, so the other rows keep the original page count. With two pages, cell 3 is switched
    // off although it holds a sample.
    AUDIODeckSamplersInfo twoPages = samplers;
    twoPages.pageCount = 2;

    AUDIOEffectBankActivationStatus banks;
    banks.deckBank[1] = true;

    // The three loop states side by side. The loop-in light is on only while the loop is opened
    // but not closed, loop-out once it has a length, and the in-move light in both of these
    // states.
    const QVariant looping = variant(loop(1.0, 2.0, 4.0));
    const QVariant loopOpened = variant(loop(1.0, 0.0, 4.0));
    const QVariant noLoop = variant(loop(-1.0, 0.0, 4.0));

    const std::vector<PropertyCase> cases = {
        {"current effect enabled", AUDIO_EFFECTS, 1, variant(effects), UI_TOGGLE_EFFECT, 1, "0", kOn},
        {"slot 1's effect disabled", AUDIO_EFFECTS, 1, variant(effects), UI_EFFECT_SELECT, 1, "1", kOff},
        {"slot 2's effect enabled", AUDIO_EFFECTS, 1, variant(effects), UI_TOGGLE_EFFECT, 1, "2", kOn},
        {"a slot beyond the unit", AUDIO_EFFECTS, 1, variant(effects), UI_TOGGLE_EFFECT, 1, "5", kOff},
        {"loaded cell", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_LOAD, 1001, "1", kNothing},
        {"empty cell", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_LOAD, 1001, "2", kOff},
        {"current cell loaded", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_LOAD, 1001, "0", kNothing},
        {"cell beyond the slot", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_LOAD, 1001, "9", kOff},
        {"slot that does not exist", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_LOAD, 1004, "1", kOff},
        {"cell of another deck's sampler", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_LOAD, 2001, "2",
         kNothing},
        {"loaded cell outside a two-page layout", AUDIO_DECK_SAMPLERS, 1, variant(twoPages), UI_SAMPLE_LOAD, 1001,
         "3", kOff},
        {"slot recording", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_RECORD, 1001, "2", kOn},
        {"slot not recording", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_RECORD, 1001, "1", kOff},
        {"record of no slot", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_RECORD, 1001, "7", kOff},
        {"record of another deck's slot", AUDIO_DECK_SAMPLERS, 1, variant(samplers), UI_SAMPLE_RECORD, 2001, "2",
         kNothing},
        {"loop on: any loop", AUDIO_LOOP, 1, looping, UI_LOOP, 1, "0", kOn},
        {"loop on: its size", AUDIO_LOOP, 1, looping, UI_LOOP_ROLL, 1, "4", kOn},
        {"loop on: another size", AUDIO_LOOP, 1, looping, UI_LOOP, 1, "8", kOff},
        {"loop on: loop in", AUDIO_LOOP, 1, looping, UI_LOOP_IN, 1, "auto", kOff},
        {"loop on: loop out", AUDIO_LOOP, 1, looping, UI_LOOP_OUT, 1, "auto", kOn},
        {"loop on: toggle", AUDIO_LOOP, 1, looping, UI_LOOP_TOGGLE, 1, "auto", kOn},
        {"loop on: in move", AUDIO_LOOP, 1, looping, UI_LOOP_IN_MOVE, 1, "auto", kOn},
        {"loop opened: loop in", AUDIO_LOOP, 1, loopOpened, UI_LOOP_IN, 1, "auto", kOn},
        {"loop opened: in move", AUDIO_LOOP, 1, loopOpened, UI_LOOP_IN_MOVE, 1, "auto", kOn},
        {"loop opened: out move", AUDIO_LOOP, 1, loopOpened, UI_LOOP_OUT_MOVE, 1, "auto", kOff},
        {"no loop: loop in", AUDIO_LOOP, 1, noLoop, UI_LOOP_IN, 1, "auto", kOff},
        {"no loop: in move", AUDIO_LOOP, 1, noLoop, UI_LOOP_IN_MOVE, 1, "auto", kOff},
        {"loop length writes nothing", AUDIO_LOOP, 1, looping, UI_LOOP_LENGTH, 1, "1", kNothing},
        {"loop of another deck", AUDIO_LOOP, 2, looping, UI_LOOP, 1, "0", kNothing},
        {"sync", AUDIO_SYNC, 1, QVariant(true), UI_SYNC, 1, "auto", kOn},
        {"sync on", AUDIO_SYNC, 1, QVariant(false), UI_SYNC_ON, 1, "auto", kOff},
        {"slip", AUDIO_SLIP, 1, QVariant(true), UI_SLIP_MODE, 1, "auto", kOn},
        {"song end", AUDIO_SONG_END_ALERT, 1, QVariant(true), UI_SONG_END_TIME_ALERT, 1, "auto", kOn},
        {"bank 2 assigned", AUDIO_EFFECT_BANK_ASSIGN, 1, variant(banks), UI_SAMPLE_RECORD, 1, "2", kOn},
        {"bank 1 not assigned", AUDIO_EFFECT_BANK_ASSIGN, 1, variant(banks), UI_SAMPLE_RECORD, 1, "1", kOff},
        {"slicer of its size", AUDIO_SLICER_LOOP, 1, variant(loop(0, 0.5, 1.0)), UI_TOGGLE_SLICER, 1, "8", kOn},
        {"slicer of another size", AUDIO_SLICER_LOOP, 1, variant(loop(0, 0.5, 1.0)), UI_TOGGLE_SLICER, 1, "16",
         kOff},
        {"any slicer", AUDIO_SLICER_LOOP, 1, variant(loop(0, 0.5, 1.0)), UI_TOGGLE_FIXED_SLICER, 1, "0", kOn},
        {"no slicer", AUDIO_SLICER_LOOP, 1, variant(loop(-1, 0, 1.0)), UI_TOGGLE_FIXED_SLICER, 1, "0", kOff},
        {"loop-in move ended", AUDIO_LOOP_IN_MOVE, 1, QVariant(false), UI_LOOP_IN_MOVE, 1, "auto", kOn},
    };
    expectCases(cases, CT_TOGGLE);
}

// Rules that do not demand equal channels. Band faders, the microphone and the magic fade ignore
// the binding's channel, while a filter binding takes its own deck, or any deck when its channel
// is 0.
TEST_F(LightRules, OutputsReadWhateverTheChannel)
{
    AUDIODoubleEffects filters;
    filters.names = QStringList{QStringLiteral("Filter"), QStringLiteral("Echo"), QStringLiteral("Gate")};
    // The current filter counts from 1, so 3 is the last of the three names and matches a binding
    // numbered "3". A binding without a number cannot match and is switched off.
    filters.current = 3;

    // A band fader is lit when the fader's position equals the binding's number exactly, as with
    // 16383 against "16383". A report that does not match switches it off, but a report for
    // another band leaves it alone.
    const std::vector<PropertyCase> cases = {
        {"band fader at its number", AUDIO_BASS_FADER, 1, prop(16383), UI_BASSFADER, 3, "16383", kOn},
        {"band fader elsewhere", AUDIO_HIGH_FADER, 1, prop(16383), UI_HIGHFADER, 3, "0", kOff},
        {"another band's fader", AUDIO_MEDIUM_FADER, 1, prop(16383), UI_BASSFADER, 3, "16383", kNothing},
        {"deck filter selected", AUDIO_FILTER_EFFECTS, 2, variant(filters), UI_BROWSE_FILTER_FX, 2, "3", kOn},
        {"any deck's filter selected", AUDIO_FILTER_EFFECTS, 2, variant(filters), UI_BROWSE_FILTER_FX, 0, "3", kOn},
        {"deck filter not selected", AUDIO_FILTER_EFFECTS, 2, variant(filters), UI_BROWSE_FILTER_FX, 2, "1", kOff},
        {"filter without a number", AUDIO_FILTER_EFFECTS, 2, variant(filters), UI_BROWSE_FILTER_FX, 2, "auto", kOff},
        {"filter of another deck", AUDIO_FILTER_EFFECTS, 2, variant(filters), UI_BROWSE_FILTER_FX, 1, "3",
         kNothing},
        {"microphone on: start", AUDIO_MIC_ACTIVE, 0, QVariant(1), UI_MIC_START, 3, "auto", kOn},
        {"microphone on: start/stop", AUDIO_MIC_ACTIVE, 0, QVariant(1), UI_MIC_START_STOP, 0, "auto", kOn},
        {"microphone on: stop", AUDIO_MIC_ACTIVE, 0, QVariant(1), UI_MIC_STOP, 0, "auto", kOff},
        {"microphone off: stop", AUDIO_MIC_ACTIVE, 0, QVariant(0), UI_MIC_STOP, 2, "auto", kOn},
        {"magic fade", AUDIO_MAGIC_FADE, 0, QVariant(1), UI_MAGIC_FADE, 4, "auto", kOn},
    };
    expectCases(cases, CT_TOGGLE);
}

// One control carries both an on/off light and a colour output. A cue whose colour has no table
// entry still switches the light on but leaves the colour output unwritten, whereas removing the
// cue writes 0 to both.
TEST_F(LightRules, CueColoursComeFromTheColourTable)
{
    ControlMapping hotCue = binding(UI_HOT_CUE, 1, "3");
    hotCue.control.outputs.append(output(CT_COLOR, 0x11));
    // Each entry has a name and two hex texts. A set cue gets the first, so "2a" arrives as the
    // data byte 0x2a; the second is the dimmed one that the sampler pad test uses.
    const QHash<QString, MappingColor> colors = {
        {QStringLiteral("red"), {QStringLiteral("red"), QStringLiteral("2a"), QStringLiteral("05")}}};
    open({hotCue}, colors);

    const struct
    {
        const char *name;
        AUDIOEnum code;
        QVariant payload;
        int light;
        int colour;
    } cases[] = {
        {"red cue", AUDIO_CUE, cue(3, 1.0, 4), kOn, 0x2a},
        {"cue of a colour not in the table", AUDIO_CUE, cue(3, 1.0, 2), kOn, kNothing},
        {"cue of no colour", AUDIO_CUE, cue(3, 1.0, 12), kOn, kNothing},
        {"cue removed", AUDIO_REMOVED_CUE, cue(3, 1.0, 4), kOff, 0},
        {"cues cleared", AUDIO_CUES_CLEARED, QVariant(), kOff, 0},
        {"deck closed", AUDIO_DECK_CLOSED, QVariant(), kOff, 0},
    };
    // All rows run on one device, so each starts from the lights the row before it left. The light
    // is read first because takeWritten() clears both keys.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        property(c.code, 1, c.payload);
        EXPECT_EQ(written(0x10), c.light);
        EXPECT_EQ(takeWritten(0x11), c.colour);
    }
}

// The reported step is an index into the output's value list, not a value to scale: step 2 of {0,
// 10, 20, 30} sends 20 and step 0 sends 0. The target binding sits on channel 2 yet follows a
// report on channel 0.
TEST_F(LightRules, EnergyStepsSendTheEntryOfTheValueList)
{
    ControlMapping energy = binding(UI_SEND_ENERGY, 0, "auto", CT_INTERVAL);
    energy.control.outputs[0].values = {0, 10, 20, 30};
    ControlMapping target = binding(UI_SEND_ENERGY_TARGET, 2, "auto", CT_INTERVAL, 0x11);
    target.control.outputs[0].values = {0, 10, 20, 30};
    open({energy, target});

    property(AUDIO_MASTER_ENERGY, 0, QVariant(2));
    EXPECT_EQ(written(0x11), kNothing);
    EXPECT_EQ(takeWritten(0x10), 20);
    property(AUDIO_ENERGY_TARGET, 0, QVariant(3));
    EXPECT_EQ(takeWritten(0x11), 30);
    property(AUDIO_MASTER_ENERGY, 0, QVariant(0));
    EXPECT_EQ(takeWritten(0x10), 0);
    // Both steps lie outside the four entries, one just past the end and one below 0. Neither may
    // read the list or write, so a single check after the two is enough.
    property(AUDIO_MASTER_ENERGY, 0, QVariant(4));
    property(AUDIO_MASTER_ENERGY, 0, QVariant(-1));
    EXPECT_EQ(takeWritten(0x10), kNothing);
}

TEST_F(LightRules, LoopLengthBindingTakesTheLoopsSizeAsItsNumber)
{
    open({binding(UI_LOOP_LENGTH, 1, "1"), binding(UI_LOOP, 1, "0", CT_TOGGLE, 0x11)});
    property(AUDIO_LOOP, 1, variant(loop(1.0, 2.0, 0.5)));
    EXPECT_EQ(takeWritten(0x10), kNothing);
    EXPECT_EQ(written(0x11), kNothing);
}

// The device sends one SysEx message for all decks together: the "on" message while no deck uses
// an external source, the "off" message as soon as one does. It sends again only when that overall
// state changes.
TEST_F(LightRules, HardwareInputMixFollowsExternalDecksOncePerChange)
{
    // The two messages differ in the last data byte alone, 0A against 0B, which is the byte
    // lastByte() picks out. They are set before open() because the device takes its id there.
    m_id.hwInMixOn = QStringLiteral("F0 00 00 00 01 02 03 04 05 06 07 08 09 0A F7");
    m_id.hwInMixOff = QStringLiteral("F0 00 00 00 01 02 03 04 05 06 07 08 09 0B F7");
    open({});
    // Returns the byte before the closing F7 when exactly one message was sent. Otherwise it
    // returns minus the number of messages, so 0 means none and -2 means two, and a repeated send
    // cannot pass for a single one. It clears the port for the next step.
    const auto lastByte = [this]() {
        const QList<QByteArray> sent = m_midi.sysExMessages(kPort);
        m_midi.clearWritten(kPort);
        return sent.size() == 1 && sent.first().size() > 2 ? int(quint8(sent.first().at(sent.first().size() - 2)))
                                                           : -int(sent.size());
    };

    // Deck 1 turns external and sends 0x0B, and deck 2 follows without a new message. Deck 1 going
    // back to mode 0 sends nothing, as deck 2 is still external; only when deck 2 goes back too is
    // 0x0A sent. Mode 1 on deck 3 does not count as external.
    const struct
    {
        int deck;
        int mode;
        int sent; // the last data byte of the one message sent, or minus the number of messages
    } steps[] = {{1, 0, 0x0A}, {1, 0, 0}, {1, 2, 0x0B}, {1, 2, 0}, {2, 2, 0}, {1, 0, 0}, {2, 0, 0x0A}, {3, 1, 0}};
    for (const auto &step : steps) {
        SCOPED_TRACE(QStringLiteral("deck %1 mode %2").arg(step.deck).arg(step.mode).toStdString());
        property(AUDIO_DECK_MODE, step.deck, QVariant(step.mode));
        EXPECT_EQ(lastByte(), step.sent);
    }
}

// The display gets JSON text inside SysEx messages, with numbers cut to whole units: a duration of
// 301.7 is sent as 301 and a position of 60.9 as 60.
TEST_F(LightRules, MasterDisplayGetsMediaAndDeckSeconds)
{
    open({});
    AudioMediaInfo media;
    media.title = QStringLiteral("Night Drive");
    media.bpm = 124.0f;
    media.duration = 301.7;
    property(AUDIO_MEDIA_INFO, 2, variant(media));
    QList<QByteArray> sent = m_midi.sysExMessages(kPort);
    ASSERT_EQ(sent.size(), 1);
    // Matches a run of fields rather than the whole message, so the bytes around it are free. The
    // field order is part of what is checked.
    EXPECT_TRUE(sent.first().contains(R"("B":124,"D":2,"ID":1,"L":301,"N":"Night Drive")")) << sent.first().data();

    AudioSongPos snapshot;
    snapshot.deckPositions[0] = 12.4;
    snapshot.deckPositions[1] = 60.9;
    // A positions message goes out only when a whole second changes. Moving from 12.4 to 12.9
    // stays in second 12 and sends nothing, and 13.1 sends again. Without that, each snapshot
    // would send a message.
    const struct
    {
        double deck1;
        int messages;
    } steps[] = {{12.4, 1}, {12.9, 0}, {13.1, 1}};
    for (const auto &step : steps) {
        m_midi.clearWritten(kPort);
        snapshot.deckPositions[0] = step.deck1;
        positions(snapshot);
        sent = m_midi.sysExMessages(kPort);
        ASSERT_EQ(sent.size(), step.messages) << step.deck1;
    }
    // Reads the message of the last step, which the loop left in sent: deck 1 at 13.1 shows as 13,
    // and deck 2 still shows as 60.
    EXPECT_TRUE(sent.first().contains(R"({"A":13,"B":60,"ID":2})")) << sent.first().data();
}

// A deck's LEDs follow the louder of its two sides: 0.2 and 0.7 light the upper LED, which their
// average of 0.45 would not. The level 0.5 belongs to the lower LED alone, since ranges leave out
// their bottom and take in their top. A level of 1.6 still lights the upper LED.
TEST_F(LightRules, LevelMetersLightEachLedWithinItsRange)
{
    open({binding(UI_LEVEL, 1, "range:0-0.5", CT_TOGGLE, 0x10), binding(UI_LEVEL, 1, "range:0.5-1", CT_TOGGLE, 0x11),
          binding(UI_LEVEL_LEFT, 0, "auto", CT_INTERVAL, 0x12), binding(UI_LEVEL_RIGHT, 5, "auto", CT_INTERVAL, 0x13)});
    const struct
    {
        float left;
        float right;
        int low;
        int high;
        int master;
    } cases[] = {
        {0.3f, 0.2f, kOn, kOff, 63}, {0.2f, 0.7f, kOff, kOn, 63}, {0.0f, 0.0f, kOff, kOff, 63},
        {0.5f, 0.1f, kOn, kOff, 63}, {1.6f, 0.0f, kOff, kOn, 63},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.left);
        VisualsSource levels;
        // Index 0 is the master. It stays at 0.5 in all rows, so the master meter reads 63
        // whatever the deck does, and the right-hand meter bound to channel 5 gets nothing.
        levels.left[0] = 0.5f;
        levels.left[1] = c.left;
        levels.right[1] = c.right;
        m_device->receive_audio_visuals_changed(AUDIO_VISUALS, 0, QVariant::fromValue(levels));
        EXPECT_EQ(written(0x10), c.low);
        EXPECT_EQ(written(0x11), c.high);
        EXPECT_EQ(written(0x13), kNothing);
        EXPECT_EQ(takeWritten(0x12), c.master);
    }
}

// One position snapshot and what one binding's output gets from it.
struct PositionCase
{
    const char *name;
    int action;
    int channel;
    const char *value;
    double position;
    double other; // the rule's further input: speed ratio, phase or beat
    int expected;
};

// Rules that are worked out from a position snapshot. Each row runs on a device of its own, which
// matters for the speed light, whose flash at normal speed depends on what came before.
TEST_F(LightRules, PositionLightsFollowTheSnapshot)
{
    // One turn of a record at 33 turns a minute, about 1.818 seconds. The jog rows are written in
    // turns: ten and a half turns leave half a turn over, which scales to 63.
    constexpr double kTurn = 60.0 / 33.0;
    // An arc may cross the top by ending above 1: for "range:0.9-1.1" the share 0.95 is inside,
    // and 0.05 counts as 1.05 and is inside too. Unlike the volume ranges, jog and position ranges
    // leave out their upper end, so a share of 0.5 is off for "range:0.25-0.5".
    const std::vector<PositionCase> cases = {
        {"jog half a turn", UI_LED_JOG, 1, "auto", 10 * kTurn + kTurn / 2, 0, 63},
        {"jog before the start", UI_LED_JOG, 1, "auto", -3, 0, 0},
        {"jog arc across the top: after", UI_LED_JOG, 1, "range:0.9-1.1", 2 * kTurn + 0.05 * kTurn, 0, kOn},
        {"jog arc across the top: before", UI_LED_JOG, 1, "range:0.9-1.1", 2 * kTurn + 0.95 * kTurn, 0, kOn},
        {"jog arc across the top: opposite", UI_LED_JOG, 1, "range:0.9-1.1", 2 * kTurn + 0.5 * kTurn, 0, kOff},
        {"jog arc: inside", UI_LED_JOG, 1, "range:0.25-0.5", 0.3 * kTurn, 0, kOn},
        {"jog arc: at its end", UI_LED_JOG, 1, "range:0.25-0.5", 0.5 * kTurn, 0, kOff},
        {"jog of another kind", UI_LED_JOG, 1, "+1", 0.5 * kTurn, 0, kNothing},
        {"position inside its range", UI_LED_POS, 1, "range:0.25-0.5", 30, 0, kOn},
        {"position past its range", UI_LED_POS, 1, "range:0.25-0.5", 50, 0, kOff},
        {"position as a share", UI_LED_POS, 1, "auto", 50, 0, 63},
        {"position at the start", UI_LED_POS, 1, "auto", 0, 0, kNothing},
        {"position of deck 3", UI_LED_POS, 3, "auto", 50, 0, kNothing},
        {"deck beat", UI_TRACK_BEAT, 1, "2", 0, 2.5, kOn},
        {"another deck beat", UI_TRACK_BEAT, 1, "2", 0, 1.5, kOff},
        {"speed up: +", UI_TRACK_SPEED, 1, "+1", 0, 1.05, kOn},
        {"speed down: +", UI_TRACK_SPEED, 1, "+1", 0, 0.95, kOff},
        {"speed down: -", UI_TRACK_SPEED, 1, "-1", 0, 0.95, kOn},
        {"nearly normal speed: 0", UI_TRACK_SPEED, 1, "0", 0, 1.0005, kOn},
        {"faster: 0", UI_TRACK_SPEED, 1, "0", 0, 1.05, kOff},
        {"no speed", UI_TRACK_SPEED, 1, "+1", 0, 0, kOff},
        {"normal speed: + flashes", UI_TRACK_SPEED, 1, "+1", 0, 1.0, kOn},
        {"behind: +", UI_TRACK_PHASE, 1, "+1", 0, -0.2, kOn},
        {"nearly in phase: +", UI_TRACK_PHASE, 1, "+1", 0, -0.03, kOff},
        {"ahead: -", UI_TRACK_PHASE, 1, "-1", 0, 0.2, kOn},
        {"in phase but not playing: 0", UI_TRACK_PHASE, 1, "0", 0, 0.01, kOff},
        {"phase without a deck", UI_TRACK_PHASE, 0, "+1", 0, -0.2, kNothing},
    };
    for (const PositionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // An "auto" binding shows a scaled value and gets a continuous output, while the rest are
        // switched on and off. The QByteArray makes this a comparison of text; comparing the two
        // pointers would not be reliable.
        open({binding(c.action, c.channel, c.value, QByteArray(c.value) == "auto" ? CT_INTERVAL : CT_TOGGLE)});
        AudioMediaInfo media;
        // With 100 seconds of track, a position in seconds reads directly as a percentage: 30 is a
        // share of 0.3 and 50 is a share of 0.5. The length has to be reported before the
        // snapshot.
        media.duration = 100.0;
        property(AUDIO_MEDIA_INFO, 1, variant(media));
        m_midi.clearWritten(kPort);
        AudioSongPos snapshot;
        // Decks 1 and 3 get the same position, so the row for deck 3 shows that its position light
        // stays silent even with a position present.
        snapshot.deckPositions[0] = c.position;
        snapshot.deckPositions[2] = c.position;
        // The row's further input goes into all three fields, since each rule reads just one of
        // them: the speed lights the ratio, the phase lights the offset and the beat lights the
        // bar phase.
        snapshot.tempoRatios[0] = c.other;
        snapshot.deckOffsets[0] = c.other;
        snapshot.deckBarPhases[0] = c.other;
        positions(snapshot);
        EXPECT_EQ(takeWritten(), c.expected);
    }
}

// The deck's own bar phase is set to beat 1 and the master's to 3.2, whose whole part is 3. The
// binding for beat 3 lights only if the master's phase is the one read.
TEST_F(LightRules, BeatOfDecksThreeAndFourIsTheMasterBeat)
{
    open({binding(UI_TRACK_BEAT, 3, "3")});
    AudioSongPos snapshot;
    snapshot.deckBarPhases[2] = 1.0;
    snapshot.masterBarPhase = 3.2;
    positions(snapshot);
    EXPECT_EQ(takeWritten(), kOn);
}

// The "0" phase light needs both conditions: the deck has to be reported as playing, and its
// offset has to be small. An offset of 0.04 still counts as in phase, whereas the table above
// shows 0.01 staying off on a deck that is not playing.
TEST_F(LightRules, PhaseLightOfAPlayingDeckInPhase)
{
    open({binding(UI_TRACK_PHASE, 2, "0")});
    property(AUDIO_PLAY_STATE, 2, QVariant(0));
    AudioSongPos snapshot;
    snapshot.deckOffsets[1] = 0.04;
    positions(snapshot);
    EXPECT_EQ(takeWritten(), kOn);
}

// Normal speed is shown by one flash on arrival. A repeated snapshot at 1.0 must neither restart
// nor prolong it, and the flash comes again only after the speed has left 1.0.
TEST_F(LightRules, SpeedLightFlashesOnceWhenTheSpeedReturnsToNormal)
{
    open({binding(UI_TRACK_SPEED, 1, "+1")});
    AudioSongPos snapshot;
    snapshot.tempoRatios[0] = 1.0;
    positions(snapshot);
    EXPECT_EQ(takeWritten(), kOn);
    positions(snapshot);
    EXPECT_EQ(takeWritten(), kNothing);
    // No snapshot is sent during this wait, so the switch-off has to come from the device itself
    // after a delay.
    ASSERT_TRUE(test::waitFor([this] { return written() == kOff; }));
    m_midi.clearWritten(kPort);
    positions(snapshot);
    EXPECT_EQ(takeWritten(), kNothing) << "no second flash while the speed stays normal";
    // At 0.9 the deck is slower than normal, so the "+1" light is written off. This is also what
    // arms the next flash.
    snapshot.tempoRatios[0] = 0.9;
    positions(snapshot);
    EXPECT_EQ(takeWritten(), kOff);
    snapshot.tempoRatios[0] = 1.0;
    positions(snapshot);
    EXPECT_EQ(takeWritten(), kOn);
}

// The play LED of a waiting deck flashes at each master beat for half a beat, at most 200 ms.
TEST_F(LightRules, PlayLightFlashesOnTheMasterBeat)
{
    // At 120 BPM a beat lasts 500 ms, so half a beat would be 250 ms and the 200 ms limit applies:
    // 0.4 of a beat, hence on at 3.39 and off at 3.41. At 200 BPM half a beat is 150 ms, under the
    // limit, hence on at 3.49 and off at 3.51. Without a tempo nothing is written.
    const struct
    {
        double bpm;
        double beat;
        int expected;
    } cases[] = {
        {120, 3.05, kOn}, {120, 3.39, kOn}, {120, 3.41, kOff}, {200, 3.49, kOn},
        {200, 3.51, kOff}, {120, -1.0, kOff}, {0, 3.05, kNothing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 BPM beat %2").arg(c.bpm).arg(c.beat).toStdString());
        open({binding(UI_PLAY, 1, "auto")});
        // The tempo has to be known before the snapshot, since the length of the flash is worked
        // out from it. Play state 1 then makes the deck a waiting one, and the write it causes is
        // cleared away.
        property(AUDIO_PITCH, 0, variant(masterTempo(c.bpm)));
        property(AUDIO_PLAY_STATE, 1, QVariant(1));
        m_midi.clearWritten(kPort);
        AudioSongPos snapshot;
        snapshot.masterBarPhase = c.beat;
        positions(snapshot);
        EXPECT_EQ(takeWritten(), c.expected);
    }
}

// After a stop the play light is left alone for about a second before it takes up the beat flash.
// m_now does not move in this test, so the hold runs on real time and not on MidiClock.
TEST_F(LightRules, PlayLightHoldsASecondAfterTheDeckStops)
{
    open({binding(UI_PLAY_PAUSE, 1, "auto")});
    property(AUDIO_PITCH, 0, variant(masterTempo(120)));
    property(AUDIO_PLAY_STATE, 1, QVariant(0));
    AudioSongPos snapshot;
    // At 120 BPM, 0.45 of a beat is 225 ms, past the 200 ms flash. The light is therefore on only
    // because the deck plays, and once the hold is over the same snapshot has to give off.
    snapshot.masterBarPhase = 3.45;
    positions(snapshot);
    EXPECT_EQ(takeWritten(), kOn);
    property(AUDIO_PLAY_STATE, 1, QVariant(1));
    m_midi.clearWritten(kPort);
    QElapsedTimer held;
    held.start();
    positions(snapshot);
    EXPECT_EQ(takeWritten(), kNothing);
    // The snapshot is sent again on each try, because the end of the hold shows only when the
    // device works out the light anew.
    ASSERT_TRUE(test::waitFor([&] {
        positions(snapshot);
        return written() == kOff;
    }));
    // The limit is set below a full second to leave some slack, since this timer was started
    // shortly after the report that began the hold.
    EXPECT_GE(held.elapsed(), 900);
}

// On a waiting deck away from its cue point the light blinks with MidiClock; at the cue point, or
// while the deck plays, it is steadily on. With no cue point it is off.
TEST_F(LightRules, CueLightBlinksAwayFromTheCueOfAWaitingDeck)
{
    open({binding(UI_CUE_STOP, 1, "auto")});
    property(AUDIO_PLAY_STATE, 1, QVariant(1));
    AudioSongPos snapshot;
    snapshot.deckPositions[0] = 11.2;
    positions(snapshot);
    EXPECT_EQ(takeWritten(), kOff) << "no cue point";

    // Cue number 0 is the deck's cue point, as opposed to the numbered hot cues.
    property(AUDIO_CUE, 1, cue(0, 10.0));
    // The light is on for the first quarter of each half second: 0.600 is 0.100 into its half
    // second and on, 0.749 is still on, and 0.750 is off. The last two steps use 0.300, a moment
    // when the blink would be off, so being on there proves a steady light.
    const struct
    {
        double now;
        double position;
        int playState;
        int expected;
    } steps[] = {
        {0.100, 11.2, 1, kOn}, {0.300, 11.2, 1, kOff}, {0.600, 11.2, 1, kOn}, {0.749, 11.2, 1, kOn},
        {0.750, 11.2, 1, kOff}, {0.300, 10.0, 1, kOn}, {0.300, 11.2, 0, kOn},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.now);
        property(AUDIO_PLAY_STATE, 1, QVariant(step.playState));
        m_midi.clearWritten(kPort);
        m_now = step.now;
        snapshot.deckPositions[0] = step.position;
        positions(snapshot);
        EXPECT_EQ(takeWritten(), step.expected);
    }
    property(AUDIO_REMOVED_CUE, 1, cue(0, 10.0));
    positions(snapshot);
    EXPECT_EQ(takeWritten(), kOff);
}

// A pad has an on/off light and a colour. The sounding cell is on in its full colour, a loaded
// cell that waits is off in its dimmed colour, and an empty cell is off without a colour.
TEST_F(LightRules, SamplerPadsShowTheSoundingCell)
{
    ControlMapping pad1 = binding(UI_SAMPLE_PLAY, 1001, "1", CT_TOGGLE, 0x10);
    pad1.control.outputs.append(output(CT_COLOR, 0x20));
    ControlMapping pad2 = binding(UI_SAMPLE_PLAY_NOW, 1001, "2", CT_TOGGLE, 0x11);
    pad2.control.outputs.append(output(CT_COLOR, 0x21));
    ControlMapping pad3 = binding(UI_SAMPLE_PLAY, 1001, "3", CT_TOGGLE, 0x12);
    pad3.control.outputs.append(output(CT_COLOR, 0x22));
    // A second binding of cell 2 with a different action. It has to follow the cell just as pad2
    // does, so a rule that stopped at the first matching binding would fail here.
    ControlMapping pad2Later = binding(UI_SAMPLE_PLAY, 1001, "2", CT_TOGGLE, 0x13);
    const QHash<QString, MappingColor> colors = {
        {QStringLiteral("red"), {QStringLiteral("red"), QStringLiteral("30"), QStringLiteral("03")}},
        {QStringLiteral("blue"), {QStringLiteral("blue"), QStringLiteral("40"), QStringLiteral("04")}}};
    open({pad1, pad2, pad3, pad2Later}, colors);

    AUDIODeckSamplersInfo samplers;
    samplers.samplerSlots.resize(1);
    // A reference into samplers, so later changes to slot show up in the next variant(samplers).
    // The list must not be resized while it is in use.
    SamplerSlotInfo &slot = samplers.samplerSlots[0];
    slot.samples = QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav"), QString(), QString()};
    // The cell names choose the colours, and "Red" finds the entry "red", so letter case does not
    // matter. Cells 3 and 4 have neither a name nor a sample.
    slot.cellNames = QStringList{QStringLiteral("Red"), QStringLiteral("blue")};
    slot.playing = true;
    slot.currentCell = 0;
    property(AUDIO_DECK_SAMPLERS, 1, variant(samplers));
    m_midi.clearWritten(kPort);

    AudioSongPos snapshot;
    // The sounding cell comes from the snapshot and counts from 0, so this is pad 1. The slot's
    // own current cell comes from the property report, and the two can differ for a while.
    snapshot.samplerPositions[0] = 0;
    positions(snapshot);
    EXPECT_EQ(written(0x10), kOn);
    EXPECT_EQ(written(0x20), 0x30) << "the sounding cell's colour";
    EXPECT_EQ(written(0x11), kOff);
    EXPECT_EQ(written(0x21), 0x04) << "a waiting cell's colour, dimmed";
    EXPECT_EQ(written(0x12), kOff);
    EXPECT_EQ(written(0x22), kNothing) << "an empty cell has no colour";
    EXPECT_EQ(written(0x13), kOff);
    m_midi.clearWritten(kPort);

    // The slot moved on to cell 2 while cell 1 still sounds: pad 2 waits.
    slot.currentCell = 1;
    // While the chosen cell differs from the sounding one, snapshots write nothing to the on/off
    // lights of the chosen cell. The sounding pad stays on.
    property(AUDIO_DECK_SAMPLERS, 1, variant(samplers));
    m_midi.clearWritten(kPort);
    positions(snapshot);
    EXPECT_EQ(written(0x10), kOn);
    EXPECT_EQ(written(0x11), kNothing);
    EXPECT_EQ(written(0x13), kNothing);
}

// The slice lights show where the play position is within the slicer's window, and the loop-slice
// lights show which slices are selected. Both depend on state from earlier reports: the slicer
// loop gives the start and slice length, and the slicer report gives the selection.
TEST_F(LightRules, SlicerLightsFollowThePlayPositionThroughItsWindow)
{
    open({binding(UI_SLICE_POSITION, 1, "2", CT_TOGGLE, 0x10), binding(UI_SLICE_POSITION, 1, "1", CT_TOGGLE, 0x11),
          binding(UI_LOOP_SLICE, 1, "2", CT_TOGGLE, 0x12), binding(UI_LOOP_SLICE, 1, "3", CT_TOGGLE, 0x13),
          binding(UI_LOOP_SLICE, 1, "6", CT_TOGGLE, 0x14)});
    property(AUDIO_SLICER_LOOP, 1, variant(loop(10.0, 0.5, 1.0)));
    AUDIOSlicer selected;
    // The selection counts from 1 and need not be in order. Slices 2 and 3 are selected and get
    // lit, and slice 6 is not and stays off.
    selected.slices = {4, 2, 3};
    property(AUDIO_SLICER, 1, variant(selected));
    m_midi.clearWritten(kPort);

    // With slices of 0.5 s from 10.0, position 10.7 is 1.4 slices in, so slice 2 plays. Position
    // 14.2 is 8.4 slices in and wraps round to slice 1, as a window of eight slices gives. The
    // loop light of the selected slice that is playing gets no write: slice 2 in the first step.
    const struct
    {
        double position;
        int slice2;
        int slice1;
        int loop2;
        int loop3;
        int loop6;
    } steps[] = {
        {10.7, kOn, kOff, kNothing, kOn, kOff},
        {14.2, kOff, kOn, kOn, kOn, kOff},
        {10.2, kOff, kOn, kOn, kOn, kOff},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.position);
        AudioSongPos snapshot;
        snapshot.deckPositions[0] = step.position;
        positions(snapshot);
        EXPECT_EQ(written(0x10), step.slice2);
        EXPECT_EQ(written(0x11), step.slice1);
        EXPECT_EQ(written(0x12), step.loop2);
        EXPECT_EQ(written(0x13), step.loop3);
        EXPECT_EQ(takeWritten(0x14), step.loop6);
    }
    // An empty selection has to switch off lights that an earlier one had lit, not just stop
    // updating them.
    property(AUDIO_SLICER, 1, variant(AUDIOSlicer()));
    AudioSongPos snapshot;
    snapshot.deckPositions[0] = 10.7;
    positions(snapshot);
    EXPECT_EQ(takeWritten(0x13), kOff) << "no selection";
}

// No snapshots are sent here, so the blinking runs on the device's own timing. Three messages are
// enough to show that the light alternates.
TEST_F(LightRules, LoopMoveBlinksUntilItEnds)
{
    open({binding(UI_LOOP_OUT_MOVE, 1, "auto")});
    property(AUDIO_LOOP_OUT_MOVE, 1, QVariant(true));
    ASSERT_TRUE(test::waitFor([this] { return m_midi.shortMessages(kPort).size() >= 3; }));
    const QList<quint32> blinks = m_midi.shortMessages(kPort);
    // Shifting by 16 leaves the value byte, so neighbouring messages are compared by light state
    // alone.
    EXPECT_NE(blinks.at(0) >> 16, blinks.at(1) >> 16);
    EXPECT_NE(blinks.at(1) >> 16, blinks.at(2) >> 16);
    property(AUDIO_LOOP_OUT_MOVE, 1, QVariant(false));
    // The blink's messages have not been cleared, but written() takes the latest one, so this
    // reads what the end of the move wrote: a steady on.
    EXPECT_EQ(takeWritten(), kOn);
    QTest::qWait(600);
    EXPECT_EQ(takeWritten(), kNothing) << "the blink stopped";
}

// The codes of the wrong-typed reports logged, one entry per warning line.
QList<int> loggedCodes(const test::LogCapture &log)
{
    static const QRegularExpression kLine(QStringLiteral("ignores property (\\d+) on channel"));
    QList<int> codes;
    for (const QString &line : log.lines(QtWarningMsg)) {
        const QRegularExpressionMatch match = kLine.match(line);
        if (match.hasMatch())
            codes.append(match.captured(1).toInt());
    }
    return codes;
}

// A report whose payload is not of its code's type, then a well-typed report of
// the same code, with what that one writes to the same binding. On its own the
// wrong-typed one used to be read as a default value, and switched the light.
struct WrongTypeCase
{
    const char *name;
    AUDIOEnum code;
    QVariant payload;
    int action;
    const char *value;
    // Where it can, this asks for the opposite of what a default value would give. Play state 2
    // expects off, for instance, while a payload misread as 0 would have meant playing and
    // switched the light on.
    QVariant wellTyped;
    int expected;
};

TEST_F(LightRules, WrongTypedReportsWriteNothingAndAreLoggedOncePerCode)
{
    AUDIOEffects effects;
    effects.effects.resize(1);
    effects.effects[0].enabled = true;
    effects.slotEffects = {0};
    AUDIODeckSamplersInfo samplers;
    samplers.samplerSlots.resize(1);
    samplers.samplerSlots[0].recording = true;
    AudioRecord recording;
    recording.running = 1;
    control_value assistantOn;
    assistantOn.value = 1;

    const std::vector<WrongTypeCase> cases = {
        {"play state as text", AUDIO_PLAY_STATE, QStringLiteral("playing"), UI_PLAY, "auto", QVariant(2), kOff},
        {"play state empty", AUDIO_PLAY_STATE, QVariant(), UI_PLAY_PAUSE, "auto", QVariant(0), kOn},
        {"key lock as a cue", AUDIO_KEY_LOCK, cue(1, 2.0), UI_TOGGLE_KEYLOCK, "auto", QVariant(true), kOn},
        {"bass kill as a loop", AUDIO_KILL_BASS, variant(loop(1, 2, 4)), UI_KILL_BASS, "auto", QVariant(1), kOn},
        {"sync as text", AUDIO_SYNC, QStringLiteral("on"), UI_SYNC, "auto", QVariant(true), kOn},
        {"master volume as a number", AUDIO_MASTER_VOLUME, QVariant(0.7), UI_MASTER_VOLUME, "range:0.5-1",
         prop(0, 0.7), kOn},
        {"cue mix as a number", AUDIO_HEADPHONE_MIX, QVariant(0), UI_HEADPHONE_CUE, "auto", prop(32766), kOff},
        {"key shift as a number", AUDIO_KEY, QVariant(2), UI_KEY_SHIFT, "+2", prop(0, 2), kOn},
        {"effects as a number", AUDIO_EFFECTS, QVariant(1), UI_TOGGLE_EFFECT, "0", variant(effects), kOn},
        {"loop as text", AUDIO_LOOP, QStringLiteral("loop"), UI_LOOP_IN, "auto", variant(loop(1, 0, 4)), kOn},
        {"samplers empty", AUDIO_DECK_SAMPLERS, QVariant(), UI_SAMPLE_RECORD, "1", variant(samplers), kOn},
        {"recorder as a flag", AUDIO_RECORD, QVariant(true), UI_RECORD, "auto", variant(recording), kOn},
        {"assistant as a flag", AUDIO_ASSISTANT, QVariant(true), UI_SHOW_ASSISTANT, "auto", variant(assistantOn),
         kOn},
    };
    // Each case on a device of its own: each device logs a code once.
    for (const WrongTypeCase &c : cases) {
        SCOPED_TRACE(c.name);
        open({binding(c.action, 1, c.value)});
        // Created after open(), so warnings from opening the device are not counted, and anew for
        // each row, because each device logs a code for itself.
        test::LogCapture log;
        // The same report three times must give one warning, otherwise an engine that keeps
        // sending it would flood the log.
        for (int repeat = 0; repeat < 3; ++repeat)
            property(c.code, 1, c.payload);
        EXPECT_TRUE(m_midi.shortMessages(kPort).isEmpty());
        EXPECT_TRUE(m_midi.sysExMessages(kPort).isEmpty());
        const QStringList warnings = log.lines(QtWarningMsg);
        EXPECT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(loggedCodes(log), QList<int>{int(c.code)});
        const QString line = warnings.value(0);
        // An invalid QVariant has no type name to print, so the warning is expected to say "empty"
        // instead.
        const QString typeName = c.payload.isValid() ? QString::fromLatin1(c.payload.typeName()) : QStringLiteral("empty");
        EXPECT_TRUE(line.contains(QStringLiteral("on channel 1:")) && line.contains(typeName)) << line.toStdString();

        // Sent to the same device after the ignored reports, to show that the code still works
        // once it has been logged.
        property(c.code, 1, c.wellTyped);
        EXPECT_EQ(takeWritten(), c.expected);
        EXPECT_EQ(log.lines(QtWarningMsg).size(), warnings.size()) << "a well-typed report is not logged";
    }
}

// What the device keeps of a deck (its play state, slicer loop, track, source)
// stays as the last well-typed reports left it.
TEST_F(LightRules, WrongTypedReportsLeaveTheRememberedDeckStateAlone)
{
    m_id.hwInMixOn = QStringLiteral("F0 00 00 00 01 02 03 04 05 06 07 08 09 0A F7");
    m_id.hwInMixOff = QStringLiteral("F0 00 00 00 01 02 03 04 05 06 07 08 09 0B F7");
    // These two lights make remembered state visible: the phase light needs the deck's play state,
    // and the slice light needs its slicer loop.
    open({binding(UI_TRACK_PHASE, 1, "0", CT_TOGGLE, 0x10), binding(UI_SLICE_POSITION, 1, "1", CT_TOGGLE, 0x11)});
    property(AUDIO_DECK_MODE, 1, QVariant(0));
    property(AUDIO_SLICER_LOOP, 1, variant(loop(10.0, 0.5, 1.0)));
    m_midi.clearWritten(kPort);

    test::LogCapture log;
    // The texts "0" and "2" could be converted to valid play state and deck mode numbers. They
    // have to be ignored even so, because the type decides and not whether a conversion would
    // succeed.
    property(AUDIO_PLAY_STATE, 1, QStringLiteral("0"));
    property(AUDIO_SLICER_LOOP, 1, QVariant(0.5));
    property(AUDIO_MEDIA_INFO, 1, QStringLiteral("Night Drive"));
    property(AUDIO_DECK_MODE, 1, QStringLiteral("2"));
    EXPECT_TRUE(m_midi.sysExMessages(kPort).isEmpty()) << "no display text, no input mix switch";
    EXPECT_EQ(loggedCodes(log), (QList<int>{AUDIO_PLAY_STATE, AUDIO_SLICER_LOOP, AUDIO_MEDIA_INFO, AUDIO_DECK_MODE}));

    AudioSongPos snapshot;
    // This is 0.2 s into the loop that starts at 10.0, so slice 1 is lit as long as that loop is
    // still remembered. Had 0.5 or a default taken its place, the light would show it.
    snapshot.deckPositions[0] = 10.2;
    positions(snapshot);
    EXPECT_EQ(written(0x10), kOff) << "the deck is still stopped";
    EXPECT_EQ(takeWritten(0x11), kOn) << "the slicer loop is still set";

    // The same snapshot lights the phase light once the play state arrives in the right type, so
    // the off before came from the play state and not from the offset.
    property(AUDIO_PLAY_STATE, 1, QVariant(0));
    positions(snapshot);
    EXPECT_EQ(takeWritten(0x10), kOn);
}

// Every action bound on channels the rules know and channels they do not.
QList<ControlMapping> everyActionBindings()
{
    QList<ControlMapping> bindings;
    const int channels[] = {-1, 0, 1, 4, 5, 1001, 4004, 9999, -1000};
    const char *values[] = {"auto", "0", "9", "-3", "range:0.2-1.5"};
    // Steps through nine channels and five values side by side, so neighbouring actions get
    // different pairs. Action 12, for example, gets channel 4, value "9", output type 2 and key
    // 12. Keys stay below 120, which leaves 0x7f free for the play light added at the end.
    for (int action = 0; action < UI_ACTION_COUNT; ++action)
        bindings.append(binding(action, channels[action % 9], values[action % 5], action % 5, action % 120));
    // A control without outputs has to be passed over, not read at its first entry.
    ControlMapping noOutputs = binding(UI_PLAY, 1, "auto");
    noOutputs.control.outputs.clear();
    bindings.append(noOutputs);
    // A play light on a key no other binding uses.
    bindings.append(binding(UI_PLAY, 1, "auto", CT_TOGGLE, 0x7f));
    return bindings;
}

// Reports of every code on every channel with payloads no code carries reach
// bindings of every action: nothing is written but for the codes that are
// events in themselves, each code is logged once, and the lights still follow
// the reports that come after them.
TEST_F(LightRules, ReportsOfAnyCodeWithAPayloadOfNoCodesTypeWriteNothing)
{
    // Reports read without their payload: they act whatever they carry.
    const QList<int> events = {AUDIO_CUES_CLEARED,        AUDIO_TRACK_OPENED, AUDIO_MASTER_DECK,
                               AUDIO_PITCH_RESET_STARTED, AUDIO_PITCH_RESET_STOPPED, AUDIO_DECK_CLOSED};
    open(everyActionBindings());
    // No payload, a text that looks like a number, and a struct that travels through the positions
    // receiver and not through property reports.
    const QVariant payloads[] = {QVariant(), QVariant(QStringLiteral("1")), variant(AudioSongPos())};
    test::LogCapture log;
    // The port is cleared after each code, so a write is charged to the code that caused it. One
    // device takes all the reports, which is what lets the "once per code" check span the payloads
    // and channels.
    for (int code = 0; code <= 170; ++code) {
        SCOPED_TRACE(code);
        for (const QVariant &payload : payloads) {
            for (const int channel : {-1, 1, 4, 1001})
                property(AUDIOEnum(code), channel, payload);
        }
        if (!events.contains(code)) {
            EXPECT_TRUE(m_midi.shortMessages(kPort).isEmpty());
            EXPECT_TRUE(m_midi.sysExMessages(kPort).isEmpty());
        }
        m_midi.clearWritten(kPort);
    }
    const QList<int> logged = loggedCodes(log);
    EXPECT_EQ(logged.size(), log.lines(QtWarningMsg).size()) << "no other warning";
    // A set drops repeats, so equal sizes mean that no code was logged twice, although each one
    // was sent with several payloads on four channels.
    EXPECT_EQ(QSet<int>(logged.cbegin(), logged.cend()).size(), logged.size()) << "each code once";
    for (const int code : {AUDIO_PLAY_STATE, AUDIO_CUE, AUDIO_MASTER_VOLUME, AUDIO_EFFECTS, AUDIO_KEY_LOCK,
                           AUDIO_PITCH, AUDIO_MEDIA_INFO, AUDIO_LOOP_IN_MOVE})
        EXPECT_TRUE(logged.contains(code)) << code;
    for (const int code : events)
        EXPECT_FALSE(logged.contains(code)) << code;

    // Key 0x7f belongs to a single binding, so this reads the play light of deck 1 without
    // interference from the other actions.
    property(AUDIO_PLAY_STATE, 1, QVariant(0));
    EXPECT_EQ(takeWritten(0x7f), kOn);
    property(AUDIO_PLAY_STATE, 1, QVariant(2));
    EXPECT_EQ(takeWritten(0x7f), kOff);
}

// Reports of the right type with values out of every range (huge and NaN
// positions, negative counts, slots and pages that do not exist) on every
// channel: whatever they write is well-formed MIDI, and the lights still
// follow the reports that come after them.
TEST_F(LightRules, GarbageValuesOfTheRightTypeWriteOnlyWellFormedMessages)
{
    // Checks the packed layout: a status byte with its top bit set, two data bytes of at most 127,
    // and nothing in the highest byte. It then clears the port, so a failure names the code that
    // caused it; -1 marks the writes made by the position and visuals receivers.
    const auto expectWellFormed = [this](int code) {
        for (const quint32 message : m_midi.shortMessages(kPort)) {
            EXPECT_GE(message & 0xffu, 0x80u) << "code " << code;
            EXPECT_LE((message >> 8) & 0xffu, 0x7fu) << "code " << code;
            EXPECT_LE((message >> 16) & 0xffu, 0x7fu) << "code " << code;
            EXPECT_EQ(message >> 24, 0u) << "code " << code;
        }
        m_midi.clearWritten(kPort);
    };
    open(everyActionBindings());

    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    AUDIOEffects effects;
    // Two slots that point at effects that do not exist, one past the end and one negative, and a
    // current slot beyond both. Each index has to be checked before it is used.
    effects.slotEffects = {5, -2};
    effects.current = 7;
    AUDIODeckSamplersInfo samplers;
    samplers.samplerSlots.resize(1);
    // A page count of 0 together with a page far outside it: anything that divides by the count or
    // works out cells from the page has to cope with both.
    samplers.pageCount = 0;
    samplers.currentPage = 99;
    FullPitchInfo pitch;
    pitch.blocks[1].pitch.position = kNaN;
    pitch.blocks[0].tempo = -1e300;
    AUDIOSlicer slicer;
    // A negative slice and one of over a billion. Neither names a slice in the window.
    slicer.slices = {-5, 1 << 30};
    AUDIOEffectBankActivationStatus banks;
    banks.wetness[0] = std::numeric_limits<float>::infinity();
    // Mixes plain numbers, among them one too large for an int, with structs holding NaN, infinity
    // or negative lengths. For each code, some are of the right type and reach its rule, and
    // others are turned away. Nothing is asserted about the log here.
    const QVariant payloads[] = {QVariant(3),        QVariant(-7.5),          QVariant(true),
                                 QVariant(-1),       QVariant(kNaN),          QVariant(qint64(1) << 40),
                                 prop(1e9, -1e9),    prop(kNaN, kNaN),        variant(effects),
                                 variant(samplers),  variant(loop(5, -1, 0)), variant(loop(kNaN, kNaN, kNaN)),
                                 variant(AudioCue()), cue(0, kNaN, -9),       variant(pitch),
                                 variant(slicer),    variant(banks),          variant(AudioMediaInfo())};
    test::LogCapture quiet;
    for (int code = 0; code <= 170; ++code) {
        for (const QVariant &payload : payloads) {
            for (const int channel : {-1, 0, 1, 4, 1001})
                property(AUDIOEnum(code), channel, payload);
        }
        expectWellFormed(code);
    }
    AudioSongPos snapshot;
    // Puts all decks before the start of their tracks, where shares and turns come out negative
    // before they are limited.
    for (double &p : snapshot.deckPositions)
        p = -50;
    snapshot.tempoRatios[0] = kNaN;
    snapshot.samplerPositions[0] = 1 << 30;
    positions(snapshot);
    // The two other receivers get payloads of the wrong type as well, so their own type checks are
    // covered and not just those for property reports.
    m_device->received_audio_position_changed(AUDIO_SONG_POSITIONS, 0, QVariant(12));
    m_device->receive_audio_visuals_changed(AUDIO_VISUALS, 0, QVariant(QStringLiteral("levels")));
    expectWellFormed(-1);

    EXPECT_TRUE(m_device->isOpened());
    // After all that the remembered deck state may hold odd values, yet a plain play state report
    // still has to switch the light on, and the next one off.
    property(AUDIO_PLAY_STATE, 1, QVariant(0));
    EXPECT_EQ(takeWritten(0x7f), kOn);
    property(AUDIO_PLAY_STATE, 1, QVariant(2));
    EXPECT_EQ(takeWritten(0x7f), kOff);
}

} // namespace
} // namespace dj::midi

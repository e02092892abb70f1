/*
 * Drives MidiOutputDevice against fake MIDI and HID backends and compares what it puts on the
 * wire. A test stores its bindings in the global deviceMappings, constructs the device, which
 * loads them and sorts them into lists by action, then writes values through those lists and reads
 * the messages back from the fake. Opening can itself send start messages and switch-offs, so many
 * tests clear the record before the step they check. Further fixtures cover display texts, sent as
 * paced SysEx chunks with a checksum, and HID controllers, whose lights are single bits in reports
 * that are written whole.
 */
#include "midi/midi_output_device.h"

#include "common/ui_actions.h"
#include "midi/midi_utils.h"
#include "tests/support/fake_controllers.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using dj::console_id;
using dj::midi::ControlMapping;
using dj::midi::ControlOutput;
using dj::midi::MappingColor;
using dj::midi::MidiOutputDevice;
using dj::test::FakeMidiBackend;
using dj::test::shortMessage;

const QString kPort = QStringLiteral("Deck Controller");
constexpr int kOutputPort = 1;
// An identity reply naming device id 3.
const QString kIdentity = QStringLiteral("F07E0306020000002A0001000100000000F7");

// The device with its state open to the tests.
class OutputProbe : public MidiOutputDevice
{
public:
    using MidiOutputDevice::MidiOutputDevice;
    using MidiOutputDevice::m_bindings;
    using MidiOutputDevice::m_cueBindings;
    using MidiOutputDevice::m_levelBindings;
    using MidiOutputDevice::m_playBindings;
    using MidiOutputDevice::m_samplerBindings;
};

// min and max bound the value that fills the {value} byte: a toggle that is switched on sends max,
// 0x7F by default. The note flag keeps its own default, so tests that want note on and note off
// set it afterwards.
ControlOutput output(const QString &message, int type = dj::midi::CT_TOGGLE, int min = 0, int max = 127)
{
    ControlOutput out;
    out.type = type;
    out.min = min;
    out.max = max;
    out.midi.parse(message);
    return out;
}

// The action decides which of the device's lists the binding lands in, so a test picks it for the
// list it wants to write through.
ControlMapping binding(int action, const QList<ControlOutput> &outputs, int channel = 1)
{
    ControlMapping mapping;
    mapping.action = action;
    mapping.channel = channel;
    mapping.control.name = QStringLiteral("control");
    mapping.control.outputs = outputs;
    return mapping;
}

class MidiOutputDeviceTest : public ::testing::Test
{
protected:
    MidiOutputDeviceTest()
    {
        // The console carries the same name as the fake port, which is how the device finds its
        // output. A test that changes the name gets an unopened device.
        m_console.names = QStringList{kPort};
        m_console.sysex = kIdentity;
        m_backend.addPort(kPort);
        m_backend.initialize();
    }

    ~MidiOutputDeviceTest() override
    {
        // The device goes first, since its destructor still writes switch-offs and exit messages
        // to the backend. The mappings and the clock are global, so what one test left there would
        // reach the next.
        m_device.reset();
        dj::midi::removeDevice(dj::midi::deviceMappings, m_console);
        dj::midi::removeDevice(dj::midi::deviceMappings, dj::midi::masterConsole());
        dj::midi::MidiClock::install({}, {});
    }

    OutputProbe &open(const QList<ControlMapping> &mappings = {}, bool master = false)
    {
        // The mappings have to be in place before the constructor runs, because it loads them and
        // sends their switch-offs.
        dj::midi::mappingsForDevice(dj::midi::deviceMappings, m_console) = mappings;
        // The new device is built before the assignment destroys the previous one, so on a second
        // open the old device's parting messages come after the new one's first ones. A test that
        // reopens should clear the record once open has returned.
        m_device = std::make_unique<OutputProbe>(m_console, kOutputPort, m_onStart, m_onExit, m_colors, master);
        return *m_device;
    }

    QList<quint32> written() const { return m_backend.shortMessages(kPort); }
    void clearWritten() { m_backend.clearWritten(kPort); }

    FakeMidiBackend m_backend;
    console_id m_console;
    QStringList m_onStart;
    QStringList m_onExit;
    QHash<QString, MappingColor> m_colors;
    std::unique_ptr<OutputProbe> m_device;
};

TEST_F(MidiOutputDeviceTest, OpensTheOutputPortNamedAfterTheController)
{
    EXPECT_TRUE(open().isOpened());
    EXPECT_EQ(m_device->deviceId(), 3);
    EXPECT_EQ(m_backend.openStreams(kPort), 1);
    m_device.reset();
    EXPECT_EQ(m_backend.openStreams(kPort), 0);
}

TEST_F(MidiOutputDeviceTest, StaysUnopenedWithoutItsPort)
{
    dj::test::LogCapture log;
    m_console.names = QStringList{QStringLiteral("Somebody Else")};
    EXPECT_FALSE(open().isOpened());

    m_console.names = QStringList{kPort};
    m_backend.setOpenFails(kPort, true);
    EXPECT_FALSE(open().isOpened());
    // The two attempts together log this line once: a missing port and a port that refuses to open
    // are not reported alike.
    EXPECT_EQ(log.lines().filter(QStringLiteral("MIDI Output device failed to open!")).size(), 1);
}

TEST_F(MidiOutputDeviceTest, StartMessagesGoOutAsShortOrWholeSysExMessages)
{
    // The nine texts split into one short message, three SysEx messages and five refusals, each
    // refusal logged once. The sixth text has the letter O in place of the digit 0.
    m_onStart = QStringList{
        QStringLiteral("B07F7F"),                             // short
        QStringLiteral("F07E7F0601"),                         // SysEx: F7 added
        QStringLiteral("F0001122334455667708090A0B0C0D0E0FF7"), // SysEx longer than 15 bytes, whole
        QStringLiteral("F0 01 02 F7 03"),                     // ends at its F7
        QStringLiteral("90"),                                 // too short
        QStringLiteral("9O3C7F"),                             // not hex
        QStringLiteral("3C7F00"),                             // no status byte
        QStringLiteral("F07E8006F7"),                         // data byte above 7F
        QStringLiteral("7E7F0601F7"),                         // no F0
    };
    dj::test::LogCapture log;
    open();
    EXPECT_EQ(written(), QList<quint32>{shortMessage(0xB0, 0x7F, 0x7F)});
    const QList<QByteArray> expected{
        QByteArray::fromHex("F07E7F0601F7"),
        QByteArray::fromHex("F0001122334455667708090A0B0C0D0E0FF7"),
        QByteArray::fromHex("F00102F7"),
    };
    EXPECT_EQ(m_backend.sysExMessages(kPort), expected);
    EXPECT_EQ(log.lines().filter(QStringLiteral("not sent")).size(), 5);
}

TEST_F(MidiOutputDeviceTest, StartAndExitMessagesNeedAFullIdentity)
{
    m_onStart = QStringList{QStringLiteral("B07F7F")};
    m_onExit = QStringList{QStringLiteral("B07F00")};
    // 21 of the identity's 36 hex digits remain. The device id 03 is still among them, yet the cut
    // reply holds back both the start and the exit message.
    m_console.sysex = kIdentity.left(21);
    open();
    m_device.reset();
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(MidiOutputDeviceTest, SwitchOffComesBeforeTheExitMessages)
{
    m_onExit = QStringList{QStringLiteral("B07F00")};
    OutputProbe &device = open({binding(dj::UI_LOAD, {output(QStringLiteral("90 30 {value}"))}),
                                binding(dj::UI_LEVEL, {output(QStringLiteral("B0 40 {value}"))}),
                                binding(dj::UI_CUE_STOP, {output(QStringLiteral("90 31 {value}"))})});
    // The lights are switched on first. For the general binding, the cache would otherwise drop
    // the switch-off at the end as a repeat of the 0 sent when the settings were loaded.
    device.setMidiOutWithValue(1.0f, device.m_bindings[0], dj::midi::CT_TOGGLE);
    device.setMidiOutWithValue(1.0f, device.m_levelBindings[0], dj::midi::CT_TOGGLE);
    device.setMidiOutWithValue(1.0f, device.m_cueBindings[0], dj::midi::CT_TOGGLE);
    clearWritten();
    // Destruction sends the general switch-offs, then the level ones, then the exit message. That
    // one has to be last, as a switch-off after it could undo what it set.
    m_device.reset();
    // The cue light is left as it is.
    const QList<quint32> expected{shortMessage(0x90, 0x30, 0), shortMessage(0xB0, 0x40, 0),
                                  shortMessage(0xB0, 0x7F, 0)};
    EXPECT_EQ(written(), expected);
}

TEST_F(MidiOutputDeviceTest, TheCacheKeepsRepeatedValuesOffTheWire)
{
    OutputProbe &device = open({binding(dj::UI_LOAD, {output(QStringLiteral("B{channel1}30{value}"))})});
    // A reference into the list, to be used only until the next settings change replaces the
    // bindings.
    ControlMapping &light = device.m_bindings[0];
    // The settings load switched it off already.
    EXPECT_EQ(written(), QList<quint32>{shortMessage(0xB3, 0x30, 0)});
    // The three writes give one message: 0 repeats the value of the settings load, 1 is new and
    // goes out as 7F, and the second 1 repeats it. Device id 3 turns {channel1} into status B3.
    device.setMidiOutWithValue(0.0f, light, dj::midi::CT_TOGGLE);
    device.setMidiOutWithValue(1.0f, light, dj::midi::CT_TOGGLE);
    device.setMidiOutWithValue(1.0f, light, dj::midi::CT_TOGGLE);
    EXPECT_EQ(written(), (QList<quint32>{shortMessage(0xB3, 0x30, 0), shortMessage(0xB3, 0x30, 0x7F)}));
    EXPECT_EQ(light.lastValue, 1.0f);

    // A settings change switches the light off once; the cache is kept.
    device.midi_settings_changed(SETTINGS_MIDI);
    // The second change finds the cached value at 0 already, so the record stays at three
    // messages: off, on, off.
    device.midi_settings_changed(SETTINGS_MIDI);
    EXPECT_EQ(written().size(), 3);
    EXPECT_EQ(written().last(), shortMessage(0xB3, 0x30, 0));
}

TEST_F(MidiOutputDeviceTest, ChannelsComeFromTheDeviceIdOrTheTemplate)
{
    struct Case
    {
        const char *identity;
        const char *message;
        int status;
    };
    // The channel is the device id plus the placeholder's number less one: id 3 with {channel3}
    // gives 3 + 2 = 5, status 95. A digit in the template wins over the id, and an id that is not
    // hex, as in the sixth row, counts as 0.
    const Case cases[] = {
        {"F07E0306020000002A0001000100000000F7", "9{channel1}3C{value}", 0x93},
        {"F07E0306020000002A0001000100000000F7", "9{channel3}3C{value}", 0x95},
        {"F07E0306020000002A0001000100000000F7", "953C{value}", 0x95},
        {"", "953C{value}", 0x95},
        {"", "9{channel1}3C{value}", 0x90},
        {"F07EZZ06020000002A0001000100000000F7", "9{channel1}3C{value}", 0x90},
        {"F07E0E06020000002A0001000100000000F7", "9{channel4}3C{value}", 0x90}, // 14 + 3 is no channel
    };
    for (const Case &c : cases) {
        m_console.sysex = QString::fromLatin1(c.identity);
        OutputProbe &device = open({binding(dj::UI_LOAD, {output(QString::fromLatin1(c.message))})});
        // Drops the new device's switch-off and whatever the previous device sent on its way out,
        // which leaves the one message under test.
        clearWritten();
        device.setMidiOutWithValue(1.0f, device.m_bindings[0], dj::midi::CT_TOGGLE);
        EXPECT_EQ(written(), QList<quint32>{shortMessage(c.status, 0x3C, 0x7F)}) << c.identity << c.message;
    }
}

TEST_F(MidiOutputDeviceTest, OutputTypesScaleTheirValues)
{
    ControlOutput note = output(QStringLiteral("90 3C 7F"));
    note.note = true;
    // Four outputs of one binding, told apart by their first data byte. The type passed to
    // setMidiOutWithValue picks which of them react: the interval write reaches the first output
    // alone, the two toggle writes reach the "set" output and the note, and the colour output
    // answers neither.
    OutputProbe &device = open({binding(dj::UI_LOAD,
                                        {output(QStringLiteral("B0 01 {value}"), dj::midi::CT_INTERVAL, 10, 110),
                                         output(QStringLiteral("B0 02 {value}"), dj::midi::CT_SET, 0, 100), note,
                                         output(QStringLiteral("B0 03 {value}"), dj::midi::CT_COLOR)})});
    ControlMapping &light = device.m_bindings[0];
    clearWritten();
    device.setMidiOutWithValue(0.5f, light, dj::midi::CT_INTERVAL);
    device.setMidiOutWithValue(1.0f, light, dj::midi::CT_TOGGLE);
    device.setMidiOutWithValue(0.0f, light, dj::midi::CT_TOGGLE);
    const QList<quint32> expected{
        shortMessage(0xB0, 0x01, 60),   // 10 + 100 x 0.5
        shortMessage(0xB0, 0x02, 100),  // "set" sends its maximum when switched on
        shortMessage(0x90, 0x3C, 0x7F), // note on keeps the template's velocity
        shortMessage(0x80, 0x3C, 0x7F), // note off; "set" sends nothing
    };
    EXPECT_EQ(written(), expected);
}

TEST_F(MidiOutputDeviceTest, ValuesAboveSevenBitsAreAlwaysSentAndClampedOnTheWire)
{
    OutputProbe &device = open({binding(dj::UI_LOAD, {output(QStringLiteral("B0 05 {value}"), dj::midi::CT_INTERVAL,
                                                             0, 0xFF)})});
    clearWritten();
    // With a maximum of 0xFF the scaled value is 0 + 255 x 1.0 = 255. It is clamped to 7F on the
    // wire but not held back as a repeat, so two equal writes give two equal messages.
    device.setMidiOutWithValue(1.0f, device.m_bindings[0], dj::midi::CT_INTERVAL);
    device.setMidiOutWithValue(1.0f, device.m_bindings[0], dj::midi::CT_INTERVAL);
    EXPECT_EQ(written(), (QList<quint32>{shortMessage(0xB0, 0x05, 0x7F), shortMessage(0xB0, 0x05, 0x7F)}));
}

TEST_F(MidiOutputDeviceTest, AMasterDeviceAlwaysSendsOnChannelsNineToEleven)
{
    m_console.sysex.clear();
    // The two templates differ only in the channel digit: A lies in the range a master sends
    // without asking the cache, 8 is just below it. Two rounds of the same value therefore give BA
    // twice on a master and once otherwise, while the cache holds B8 to one message in both runs.
    for (const bool master : {false, true}) {
        OutputProbe &device = open({binding(dj::UI_LOAD, {output(QStringLiteral("BA 05 {value}"))}),
                                    binding(dj::UI_LOAD, {output(QStringLiteral("B8 05 {value}"))})},
                                   master);
        clearWritten();
        for (int i = 0; i < 2; ++i) {
            device.setMidiOutWithValue(1.0f, device.m_bindings[0], dj::midi::CT_TOGGLE);
            device.setMidiOutWithValue(1.0f, device.m_bindings[1], dj::midi::CT_TOGGLE);
        }
        EXPECT_EQ(written().count(shortMessage(0xBA, 0x05, 0x7F)), master ? 2 : 1);
        EXPECT_EQ(written().count(shortMessage(0xB8, 0x05, 0x7F)), 1);
    }
}

TEST_F(MidiOutputDeviceTest, BindingsWithoutOutputsOrWithOutputsDisabledSendNothing)
{
    OutputProbe &device = open({binding(dj::UI_LOAD, {}), binding(dj::UI_LOAD, {output(QStringLiteral("B0 05 {value}"))})});
    // Disabled after opening, so the switch-off from the settings load has already gone out and is
    // cleared below.
    device.m_bindings[1].outputEnabled = false;
    clearWritten();
    dj::test::LogCapture log;
    device.setMidiOutWithValue(1.0f, device.m_bindings[0], dj::midi::CT_TOGGLE);
    device.setMidiOutWithValue(1.0f, device.m_bindings[1], dj::midi::CT_TOGGLE);
    EXPECT_TRUE(written().isEmpty());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("No output message defined")));
}

TEST_F(MidiOutputDeviceTest, ColourModesPickTheirValue)
{
    OutputProbe &device = open({binding(dj::UI_HOT_CUE, {output(QStringLiteral("90 24 {value}"), dj::midi::CT_COLOR, 2, 90),
                                                         output(QStringLiteral("B0 24 {value}"))})});
    ControlMapping &pad = device.m_bindings[0];
    // The two strings are hex values: mode 1 sends the first of them, 4C, and mode 0 the second,
    // 0a. Modes 3 and 2 ignore the colour and send the output's maximum 90 and minimum 2.
    const MappingColor red{QStringLiteral("red"), QStringLiteral("4C"), QStringLiteral("0a")};
    struct Case
    {
        int mode;
        int value;
    };
    // Each value differs from the one before it, so the cache lets all four through. The toggle
    // output on B0 24 stays silent in each mode, because a colour write reaches colour outputs
    // only.
    const Case cases[] = {{1, 0x4C}, {0, 0x0A}, {3, 90}, {2, 2}};
    for (const Case &c : cases) {
        clearWritten();
        device.setColorOutput(pad, red, c.mode);
        EXPECT_EQ(written(), QList<quint32>{shortMessage(0x90, 0x24, c.value)}) << c.mode;
    }
    // Mode 4 only remembers the minimum: a later mode 2 write is then no change.
    device.setColorOutput(pad, red, 3);
    clearWritten();
    // The controller last received 90, and mode 4 stores 2 without a message. The mode 2 write
    // then compares 2 with 2 and is dropped, so a caller of mode 4 must know that the wire and the
    // cache now differ.
    device.setColorOutput(pad, red, 4);
    device.setColorOutput(pad, red, 2);
    EXPECT_TRUE(written().isEmpty());

    // xyz is not a hex number, so no message goes out, not even one with value 0.
    device.setColorOutput(pad, MappingColor{QStringLiteral("bad"), QStringLiteral("xyz"), QString()}, 1);
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(MidiOutputDeviceTest, ANoteColourOutputSwitchesBetweenNoteOnAndOff)
{
    // The template has status 80, but with the note flag the value chooses the status: 2D goes out
    // as note on, 90, and 0 as note off, 80.
    ControlOutput colour = output(QStringLiteral("80 24 {value}"), dj::midi::CT_COLOR);
    colour.note = true;
    OutputProbe &device = open({binding(dj::UI_HOT_CUE, {colour})});
    const MappingColor blue{QStringLiteral("blue"), QStringLiteral("2D"), QStringLiteral("00")};
    clearWritten();
    device.setColorOutput(device.m_bindings[0], blue, 1);
    device.setColorOutput(device.m_bindings[0], blue, 0);
    EXPECT_EQ(written(), (QList<quint32>{shortMessage(0x90, 0x24, 0x2D), shortMessage(0x80, 0x24, 0)}));
}

TEST_F(MidiOutputDeviceTest, SettingsChangesSortTheBindingsAndAnnounceTheController)
{
    m_console.serial = QStringLiteral("12-34-56789-654321-6 ");
    // A device opened as master also takes the mappings stored under masterConsole(), so this play
    // binding joins the five of the controller below.
    dj::midi::mappingsForDevice(dj::midi::deviceMappings, dj::midi::masterConsole()) = {
        binding(dj::UI_PLAY, {output(QStringLiteral("90 10 {value}"))})};
    OutputProbe &device = open({binding(dj::UI_PLAY_PAUSE, {output(QStringLiteral("90 11 {value}"))}),
                                binding(dj::UI_CUE_STOP, {output(QStringLiteral("90 12 {value}"))}),
                                binding(dj::UI_LEVEL_LEFT, {output(QStringLiteral("90 13 {value}"))}),
                                binding(dj::UI_SAMPLE_PLAY_NOW, {output(QStringLiteral("90 14 {value}"))}),
                                binding(dj::UI_LOAD, {output(QStringLiteral("90 15 {value}"))})},
                               true);
    // The lists overlap: play_pause and play count in m_bindings and again in m_playBindings,
    // whereas the cue, level and sampler bindings are kept out of m_bindings. That makes 3 + 1 + 1
    // + 1 for the six bindings.
    EXPECT_EQ(device.m_bindings.size(), 3); // play_pause, load, the master's play
    EXPECT_EQ(device.m_playBindings.size(), 2);
    EXPECT_EQ(device.m_cueBindings.size(), 1);
    EXPECT_EQ(device.m_levelBindings.size(), 1);
    EXPECT_EQ(device.m_samplerBindings.size(), 1);
    // Only the general bindings were switched off.
    EXPECT_EQ(written().size(), 3);

    // Attached after opening, so the spies see only what the later settings changes emit.
    QSignalSpy names(&device, &MidiOutputDevice::sendMidiName);
    QSignalSpy serials(&device, &MidiOutputDevice::sendMidiSerial);
    // A change in another group of settings must not announce the controller again.
    device.midi_settings_changed(SETTINGS_SKIN);
    EXPECT_EQ(names.size(), 0);
    device.midi_settings_changed(SETTINGS_MIDI);
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names.first().value(0).toString(), QStringLiteral("midi_opened"));
    EXPECT_EQ(names.first().value(1).toString(), kPort);
    ASSERT_EQ(serials.size(), 1);
    // The long form loses its separators and its first two groups.
    EXPECT_EQ(serials.first().value(0).toString(), QStringLiteral("567896543216"));
}

TEST_F(MidiOutputDeviceTest, ControlUpdatesAndRawMessagesGoStraightOut)
{
    OutputProbe &device = open();
    clearWritten();
    // Goes out on the device's own channel, status B3 for id 3, with 7F in both data bytes.
    device.update_all_controls();
    console_id other;
    other.names = QStringList{QStringLiteral("Somebody Else")};
    // The console passed along names another controller, so the device drops the message; the same
    // call with its own console goes through unchanged.
    device.writeRawMessage(other, shortMessage(0x90, 1, 2));
    device.writeRawMessage(m_console, shortMessage(0x90, 3, 4));
    EXPECT_EQ(written(), (QList<quint32>{shortMessage(0xB3, 0x7F, 0x7F), shortMessage(0x90, 3, 4)}));
}

TEST_F(MidiOutputDeviceTest, ABlinkingLightTogglesUntilTurnedOff)
{
    OutputProbe &device = open({binding(dj::UI_LOOP_IN_MOVE, {output(QStringLiteral("90 20 {value}"))})});
    ControlMapping &light = device.m_bindings[0];
    clearWritten();
    device.setBlink(light, true);
    // Asking again while the light already blinks must leave the on, off, on order below as it is.
    device.setBlink(light, true);
    EXPECT_TRUE(device.hasBindingTimer(light));
    ASSERT_TRUE(dj::test::waitFor([this] { return written().size() >= 3; }));
    device.setBlink(light, false);
    EXPECT_FALSE(device.hasBindingTimer(light));
    // More blinks may have been recorded by the time the light is turned off, so just the first
    // three are compared. The first of them switches the light on.
    const QList<quint32> blinks = written().mid(0, 3);
    EXPECT_EQ(blinks, (QList<quint32>{shortMessage(0x90, 0x20, 0x7F), shortMessage(0x90, 0x20, 0),
                                      shortMessage(0x90, 0x20, 0x7F)}));
}

TEST_F(MidiOutputDeviceTest, AOneShotBindingTimerRunsOnceAndIsGone)
{
    OutputProbe &device = open({binding(dj::UI_LOAD, {output(QStringLiteral("90 20 {value}"))})});
    ControlMapping &light = device.m_bindings[0];
    int runs = 0;
    device.armBindingTimer(light, 1, false, [&runs](ControlMapping &) { ++runs; });
    ASSERT_TRUE(dj::test::waitFor([&runs] { return runs == 1; }));
    // The timer was armed with false, so it removes itself after its run and the binding is free
    // to take another one.
    EXPECT_FALSE(device.hasBindingTimer(light));
    // A settings change drops the timers of the bindings it replaces.
    device.armBindingTimer(device.m_bindings[0], 10000, true, [](ControlMapping &) {});
    // The timer armed with 10000 and true is still pending here, so its absence afterwards comes
    // from the settings change. The binding is then looked up through the device again, since the
    // old reference went with the old list.
    device.midi_settings_changed(SETTINGS_MIDI);
    EXPECT_FALSE(device.hasBindingTimer(device.m_bindings[0]));
}

// Display texts.

class DisplayTextTest : public MidiOutputDeviceTest
{
protected:
    DisplayTextTest()
    {
        // Time stands at 0.0 and pauses are noted instead of slept, so the pacing can be checked
        // without waiting. The base destructor takes this clock out again.
        dj::midi::MidiClock::install([] { return 0.0; }, [this](int milliseconds) { m_pauses.append(milliseconds); });
    }

    // The payload of each SysEx chunk, checked for its frame on the way.
    QList<QByteArray> chunks() const
    {
        QList<QByteArray> payloads;
        for (const QByteArray &message : m_backend.sysExMessages(kPort)) {
            EXPECT_EQ(quint8(message.at(0)), 0xF0);
            EXPECT_EQ(message.mid(1, 3), QByteArray(3, '\0'));
            EXPECT_EQ(quint8(message.at(4)), 0x7F);
            EXPECT_EQ(quint8(message.back()), 0xF7);
            // Five bytes in front, F0 00 00 00 7F, and the closing F7 leave size - 6 bytes of
            // payload.
            payloads.append(message.mid(5, message.size() - 6));
        }
        return payloads;
    }

    QList<int> m_pauses;
};

TEST_F(DisplayTextTest, ALongTextGoesOutInPacedChunks)
{
    // 250 characters plus the 4 checksum digits make 254 bytes, split as 122 + 122 + 10. With its
    // 6 frame bytes a full chunk is 128 bytes on the wire.
    QByteArray text;
    for (int i = 0; i < 250; ++i)
        text.append(char('a' + i % 26));
    OutputProbe &device = open();
    device.sendDisplayText(text);
    const QList<QByteArray> payloads = chunks();
    ASSERT_EQ(payloads.size(), 3);
    EXPECT_EQ(payloads[0].size(), 122);
    EXPECT_EQ(payloads[1].size(), 122);
    EXPECT_EQ(payloads[2].size(), 10);
    // A pause of 40 goes with each chunk, the last one included, which also spaces out a text sent
    // right afterwards.
    EXPECT_EQ(m_pauses, (QList<int>{40, 40, 40}));

    // The checksum is worked out again here: bytes at even positions are XORed into the low half,
    // those at odd positions into the high half. The text ab would give 61 and 62, hence the
    // digits 6261. Leading zeros are kept, because the text starts after exactly four digits.
    quint8 even = 0;
    quint8 odd = 0;
    for (int i = 0; i < text.size(); ++i)
        (i % 2 ? odd : even) ^= quint8(text[i]);
    const QByteArray whole = payloads[0] + payloads[1] + payloads[2];
    EXPECT_EQ(whole.left(4), QByteArray::number(odd << 8 | even, 16).rightJustified(4, '0'));
    EXPECT_EQ(whole.mid(4), text);
}

TEST_F(DisplayTextTest, DataBytesStaySevenBit)
{
    struct Case
    {
        const char *utf8;
        const char *sent;
    };
    // SysEx data bytes must stay below 0x80, so the text cannot go out as UTF-8. Accented Latin
    // letters lose their accent, while the two CJK characters and the tab each become one question
    // mark, however many bytes they had.
    const Case cases[] = {
        {"{\"N\":\"Caf\xC3\xA9 \xC3\x91o\xC3\xABl\"}", "{\"N\":\"Cafe Noel\"}"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},
        {"tab\there", "tab?here"},
        {"", ""},
    };
    OutputProbe &device = open();
    for (const Case &c : cases) {
        m_backend.clearWritten(kPort);
        device.sendDisplayText(QByteArray(c.utf8));
        const QList<QByteArray> payloads = chunks();
        ASSERT_EQ(payloads.size(), 1) << c.utf8;
        EXPECT_EQ(payloads[0].mid(4), QByteArray(c.sent));
        // Runs over the checksum digits as well as the text.
        for (const char byte : payloads[0])
            EXPECT_LT(quint8(byte), 0x80);
    }
}

TEST(MidiTextWrites, AMissingStreamSendsNothing)
{
    // The texts are well formed, so the missing stream is what each call reports.
    EXPECT_EQ(dj::midi::sendShortFromText(nullptr, QStringLiteral("903C7F")), dj::platform::MidiBadPointer);
    EXPECT_EQ(dj::midi::sendSysExFromText(nullptr, QStringLiteral("F07E7F0601F7")), dj::platform::MidiBadPointer);
    EXPECT_EQ(dj::midi::sendTextAsSysEx(nullptr, QByteArray("text")), dj::platform::MidiBadPointer);
}

// HID controllers.

ControlOutput hidOutput(int reportId, int reportLength, int bitOffset, int bits = 1)
{
    // The bit offset counts from the start of the report, where byte 0 holds the report id, so the
    // first usable bit is 8. Offset 9 is bit 1 of byte 1, mask 02.
    ControlOutput out;
    out.hidField.setReportId(reportId);
    out.hidField.setReportLength(reportLength);
    out.hidField.setBitOffset(bitOffset);
    out.hidField.setMessageLength(bits);
    return out;
}

class HidOutputDeviceTest : public ::testing::Test
{
protected:
    HidOutputDeviceTest()
    {
        m_console.names = QStringList{QStringLiteral("Pad Controller")};
        m_console.vendorId = 0x1234;
        m_console.productId = 0x5678;
        m_console.hid = true;
        // The fake device has the console's vendor and product id, by which the controller is
        // looked up. A test that sets another product id finds nothing to open.
        m_hidDevice = m_hid.addDevice(0x1234, 0x5678);
    }

    ~HidOutputDeviceTest() override
    {
        // The device has to go while the fake HID backend still exists, because it writes a last
        // switch-off and releases its handle.
        m_device.reset();
        dj::midi::removeDevice(dj::midi::deviceMappings, m_console);
    }

    OutputProbe &open(const QList<ControlMapping> &mappings)
    {
        dj::midi::mappingsForDevice(dj::midi::deviceMappings, m_console) = mappings;
        // Port -1 and the empty lists leave only the HID side of the device: no output port, no
        // start or exit messages, no colours.
        m_device = std::make_unique<OutputProbe>(m_console, -1, QStringList(), QStringList(),
                                                 QHash<QString, MappingColor>(), false);
        return *m_device;
    }

    QList<QByteArray> reports() const { return m_hid.reportsWritten(m_hidDevice); }

    dj::test::FakeHidBackend m_hid;
    int m_hidDevice = -1;
    console_id m_console;
    std::unique_ptr<OutputProbe> m_device;
};

TEST_F(HidOutputDeviceTest, LightsAreBitsOfTheirReportWrittenWhole)
{
    // Offsets 9 and 10 share report 1, as masks 02 and 04 of byte 1. Offset 23 is the top bit of
    // byte 2 in report 2.
    OutputProbe &device = open({binding(dj::UI_LOAD, {hidOutput(1, 4, 9)}), binding(dj::UI_SYNC, {hidOutput(1, 4, 10)}),
                                binding(dj::UI_LEVEL, {hidOutput(2, 3, 23)})});
    ASSERT_TRUE(device.isOpened());
    EXPECT_TRUE(m_hid.nonblocking(m_hidDevice));
    device.setMidiOutWithValue(1.0f, device.m_bindings[0], dj::midi::CT_TOGGLE);
    device.setMidiOutWithValue(1.0f, device.m_bindings[1], dj::midi::CT_TOGGLE);
    device.setMidiOutWithValue(0.0f, device.m_bindings[0], dj::midi::CT_TOGGLE);
    device.setMidiOutWithValue(0.0f, device.m_bindings[0], dj::midi::CT_TOGGLE);
    // The level meter's report has its buffer too.
    device.setMidiOutWithValue(1.0f, device.m_levelBindings[0], dj::midi::CT_TOGGLE);
    // Each write sends the whole report with the other light's bit kept: 02, then 02 + 04 = 06,
    // then 04. The repeated switch-off goes out again, unlike a MIDI value, which the cache would
    // drop.
    const QList<QByteArray> expected{QByteArray::fromHex("01020000"), QByteArray::fromHex("01060000"),
                                     QByteArray::fromHex("01040000"), QByteArray::fromHex("01040000"),
                                     QByteArray::fromHex("020080")};
    EXPECT_EQ(reports(), expected);
}

TEST_F(HidOutputDeviceTest, TheSwitchOffGoesOutBeforeTheHandleIsReleased)
{
    OutputProbe &device = open({binding(dj::UI_LOAD, {hidOutput(1, 2, 8)})});
    EXPECT_EQ(m_hid.openHandles(m_hidDevice), 1);
    // Sets the bit, so that a last report of 0100 can only be the switch-off made during
    // destruction.
    device.setMidiOutWithValue(1.0f, device.m_bindings[0], dj::midi::CT_TOGGLE);
    m_device.reset();
    EXPECT_EQ(reports().last(), QByteArray::fromHex("0100"));
    EXPECT_EQ(m_hid.openHandles(m_hidDevice), 0);
}

TEST_F(HidOutputDeviceTest, ReportsOfOneIdWithDifferentSizesTakeTheLargest)
{
    dj::test::LogCapture log;
    // Report 1 is declared with 3 and with 5 bytes, and its buffer takes 5 so that the fields of
    // both fit. The two outputs of the play binding, one with id -1 and one with a length of
    // 100000, are ignored with a log line each.
    OutputProbe &device = open({binding(dj::UI_LOAD, {hidOutput(1, 3, 8)}), binding(dj::UI_SYNC, {hidOutput(1, 5, 9)}),
                                binding(dj::UI_PLAY, {hidOutput(-1, 5, 9), hidOutput(3, 100000, 9)})});
    EXPECT_EQ(log.lines().filter(QStringLiteral("WARNING HID output reports have inconsistent sizes!")).size(), 1);
    EXPECT_EQ(log.lines().filter(QStringLiteral("HID output report ignored")).size(), 2);
    device.setMidiOutWithValue(1.0f, device.m_bindings[0], dj::midi::CT_TOGGLE);
    EXPECT_EQ(reports(), QList<QByteArray>{QByteArray::fromHex("0101000000")});
}

TEST_F(HidOutputDeviceTest, FieldsThatCannotBeWrittenLeaveTheReportAsItWas)
{
    dj::test::LogCapture log;
    // Three fields that cannot be set: one is two bits wide, one lies in the id byte at offset 3,
    // and one starts at 16, the first bit past a report of 2 bytes. The report is still written
    // for each of them, with its bits unchanged.
    OutputProbe &device = open({binding(dj::UI_LOAD, {hidOutput(1, 2, 8, 2)}), binding(dj::UI_SYNC, {hidOutput(1, 2, 3)}),
                                binding(dj::UI_PLAY, {hidOutput(1, 2, 16)})});
    for (ControlMapping &light : device.m_bindings)
        device.setMidiOutWithValue(1.0f, light, dj::midi::CT_TOGGLE);
    const QByteArray untouched = QByteArray::fromHex("0100");
    EXPECT_EQ(reports(), (QList<QByteArray>{untouched, untouched, untouched}));
    EXPECT_FALSE(log.lines().filter(QStringLiteral("Not implemented")).isEmpty());
}

TEST_F(HidOutputDeviceTest, AVanishedDeviceIsLoggedOnceAndLeftAloneUntilItIsBack)
{
    double now = 0.0;
    // The clock reads now by reference, so the test moves time on by assigning to it.
    dj::midi::MidiClock::install([&now] { return now; }, [](int) {});
    OutputProbe &device = open({binding(dj::UI_LOAD, {hidOutput(1, 2, 8)}), binding(dj::UI_SYNC, {hidOutput(2, 2, 9)})});
    ControlMapping &load = device.m_bindings[0];
    // Leaves report 2 at 0202 before the device vanishes, which shows later that more than the
    // report being written is restored.
    device.setMidiOutWithValue(1.0f, device.m_bindings[1], dj::midi::CT_TOGGLE);
    m_hid.setVanished(m_hidDevice, true);
    dj::test::LogCapture log;
    // A second of display ticks.
    for (int tick = 0; tick < 60; ++tick)
        device.setMidiOutWithValue(float(tick % 2), load, dj::midi::CT_TOGGLE);
    // The first failed write puts the device aside. Time stands still at 0.0, so the other 59
    // writes neither reach it nor add to the log.
    EXPECT_EQ(log.lines().filter(QStringLiteral("error sending HID report")).size(), 1);
    EXPECT_EQ(m_hid.failedCalls(m_hidDevice), 1) << "the writes after the first never reached the device";

    m_hid.setVanished(m_hidDevice, false);
    const int before = reports().size();
    now = 1.0;
    // With the clock at 1.0 the device is tried again. This write opens it a second time and sends
    // 0101 for its own light together with the remembered 0202.
    device.setMidiOutWithValue(1.0f, load, dj::midi::CT_TOGGLE);
    EXPECT_EQ(m_hid.opens(m_hidDevice), 2);
    EXPECT_EQ(reports().mid(before), (QList<QByteArray>{QByteArray::fromHex("0101"), QByteArray::fromHex("0202")}))
        << "every report goes out again as the lights stand";
    EXPECT_EQ(log.lines().filter(QStringLiteral("error sending HID report")).size(), 1);
    // The device goes before its clock is taken out, and both go before now leaves its scope,
    // since the installed lambda refers to it.
    m_device.reset();
    dj::midi::MidiClock::install({}, {});
}

TEST_F(HidOutputDeviceTest, AControllerThatCannotBeOpenedStaysUnopened)
{
    m_console.productId = 0x9999;
    EXPECT_FALSE(open({}).isOpened());
}

TEST(SetHIDValue, SetsAndClearsSingleBitsInsideTheReport)
{
    struct Case
    {
        int offset;
        int bits;
        bool on;
        bool done;
        const char *after;
    };
    // The report has 3 bytes, so offsets 8 to 23 can be written: 15 is the top bit of byte 1 and
    // 23 the top bit of byte 2. Offset 24 is past the end, 3 lies in the id byte, -8 is before the
    // start, and a field of 4 bits is refused for its width.
    const Case cases[] = {
        {8, 1, true, true, "070100"},  {15, 1, true, true, "078000"}, {23, 1, true, true, "070080"},
        {24, 1, true, false, "070000"}, {3, 1, true, false, "070000"}, {8, 4, true, false, "070000"},
        {-8, 1, true, false, "070000"},
    };
    for (const Case &c : cases) {
        QByteArray report = QByteArray::fromHex("070000");
        // A refused call has to leave the report at 070000 as well as return false.
        EXPECT_EQ(dj::midi::setHIDValue(report, report.size(), c.offset, c.bits, c.on), c.done) << c.offset;
        EXPECT_EQ(report, QByteArray::fromHex(c.after)) << c.offset;
    }
    // Clears one bit among set ones: offset 9 is mask 02 of byte 1, so FF becomes FD and its
    // neighbours stay.
    QByteArray report = QByteArray::fromHex("07FF00");
    EXPECT_TRUE(dj::midi::setHIDValue(report, report.size(), 9, 1, false));
    EXPECT_EQ(report, QByteArray::fromHex("07FD00"));
}

} // namespace

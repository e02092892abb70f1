// A controller's input thread against fake MIDI ports and HID devices: what
// reaches the engine, the monitor and the learn editors, and how the thread
// lives through missing, failing and vanishing devices and odd messages.

#include "midi/midi_input_thread.h"
#include "midi/midi_utils.h"

#include "common/app_settings.h"
#include "midi/controller_conditions.h"
#include "midi/midi_input_log.h"
#include "tests/support/fake_controllers.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <mutex>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <vector>

namespace dj::midi {
namespace {

using test::shortMessage;

// Runs a MidiInputThread against fake MIDI and HID backends and checks the actions it signals, the
// input log it fills and the log lines it writes. A test fills the shared deviceMappings, calls
// start(), where the thread takes its own copy, then pushes input into a fake and waits for the
// outcome. The thread's signals are delivered to an object that lives on the test's thread, so
// results are recorded only while that thread handles events, and the vectors need no lock. MIDI
// tests can mark the end of their input with sync(); HID tests have no such marker and wait a
// short while to show that nothing more comes. Bindings, master flags, condition states and learn
// mode are global, so the fixture resets them before and after a test.
const QString kPort = QStringLiteral("Fake Controller");

// One action as the engine would get it, copied out of the signal so that a test can look at it
// after the thread has moved on.
struct Sent
{
    UIActionEnum action;
    int channel;
    control_value value;
};

// One report to the learn editors. The message is the packed MIDI word as a signed int, which is
// why the expectations cast shortMessage() to int.
struct Raw
{
    console_id device;
    int message;
    int timestamp;
};

// The name has to equal the port's name exactly, case included: "fake controller" does not find
// "Fake Controller".
console_id midiDevice(const QString &name = kPort)
{
    console_id device;
    device.names = QStringList{name};
    return device;
}

// The ids must stay the same as those HidInputThreadTest adds to the fake; with the plain fixture
// no such device exists and opening it fails.
console_id hidDevice()
{
    console_id device;
    device.names = QStringList{QStringLiteral("Fake HID")};
    device.vendorId = 0x1234;
    device.productId = 0x5678;
    device.hid = true;
    return device;
}

// Builds a binding with a single input. The message is a pattern of hex bytes, with or without
// spaces, in which {value} stands for the byte that varies.
ControlMapping midiBinding(const QString &control, const QString &message, int action, int channel,
                           ControlType type = CT_TOGGLE)
{
    ControlMapping mapping;
    mapping.action = action;
    mapping.channel = channel;
    mapping.control.name = control;
    ControlInput input;
    input.type = type;
    input.midi.parse(message);
    mapping.control.inputs.append(input);
    return mapping;
}

// Builds a binding on a bit field of report 1. The offset counts from the start of the report with
// its id byte included, so offset 8 is the lowest bit of the first byte after the id.
ControlMapping hidBinding(const QString &control, int bitOffset, int length, int action, ControlType type,
                          bool incremental = false)
{
    ControlMapping mapping;
    mapping.action = action;
    mapping.channel = 1;
    mapping.control.name = control;
    ControlInput input;
    input.type = type;
    input.incremental = incremental;
    // The largest value the field can hold: 1 for one bit, 255 for eight. From 31 bits on the
    // shift would overflow an int, so the range stops at INT_MAX.
    input.max = length < 31 ? (1 << length) - 1 : INT_MAX;
    input.hidField.setReportId(1);
    input.hidField.setBitOffset(bitOffset);
    input.hidField.setMessageLength(length);
    mapping.control.inputs.append(input);
    return mapping;
}

// Takes ints so that bytes above 127, such as 250, can be written plainly; the first one is the
// report id.
QByteArray report(std::initializer_list<int> bytes)
{
    QByteArray data;
    for (const int byte : bytes)
        data.append(char(byte));
    return data;
}

class MidiInputThreadTest : public testing::Test
{
protected:
    // The port is added before initialize(); a test that adds another one later has to terminate
    // and initialize again.
    MidiInputThreadTest()
    {
        clearShared();
        midi.addPort(kPort);
        midi.initialize();
    }

    // The thread is stopped first, because it still uses the clock, the log and the shared states
    // while it runs.
    ~MidiInputThreadTest() override
    {
        thread.reset();
        clearShared();
    }

    // Puts the global state back to its start: no bindings, no master flags, learn mode off and
    // the condition slots at -1, which satisfies a binding that asks for 0. The states are written
    // under their lock because a running input thread reads them.
    static void clearShared()
    {
        deviceMappings.clear();
        deviceMasterFlags.clear();
        app_settings::instance().learnModeActive = false;
        std::lock_guard<std::mutex> locker(conditionLock);
        conditionStates.fill(-1);
    }

    // Creates the thread, connects it and starts it. Bindings and master flags must be in place
    // before this call, since the thread copies them when it is made; later edits reach it only
    // through a settings change.
    void start(const console_id &device)
    {
        thread = std::make_unique<MidiInputThread>(device, [this] { return now.load(); });
        // With context as the receiver the lambda runs on the test's thread, through its event
        // loop, and not on the input thread that emits the signal.
        QObject::connect(thread.get(), &MidiInputThread::send_midi_action, &context,
                         [this](UIActionEnum action, int channel, const control_value &value) {
                             actions.push_back({action, channel, value});
                         });
        // Set before the thread starts, so that messages already waiting in the port are recorded
        // too.
        thread->setInputLog(&log);
        QObject::connect(thread.get(), &MidiInputThread::midi_input_running, &context, [this] { running = true; });
        thread->start();
    }

    // Returns as soon as there are enough actions, so more may still follow; a test that needs an
    // exact count calls sync() first or waits a little longer.
    bool waitForActions(size_t count)
    {
        return test::waitFor([&] { return actions.size() >= count; });
    }

    // Pushes a message the catch-all binding turns into a "stop" action and
    // waits for it: everything pushed before it has been handled.
    void sync(const QString &port = kPort)
    {
        // Comparing with the count from before keeps an older stop at the end of the list from
        // being taken for the new one.
        const size_t before = actions.size();
        midi.push(port, shortMessage(0x9F, 0x7F, 0x7F));
        // Actions arrive in order: the stop is the last one.
        ASSERT_TRUE(test::waitFor([&] { return actions.size() > before && actions.back().action == UI_STOP; }));
        // Takes the marker off again, so that actions holds only what the test's own messages
        // caused.
        actions.pop_back();
    }

    // The controller's list inside the shared deviceMappings. The first use after a reset adds the
    // entry, and changes made through the reference change the shared data, not a running thread's
    // copy.
    QList<ControlMapping> &bindings(const console_id &device = midiDevice())
    {
        return mappingsForDevice(deviceMappings, device);
    }

    // The marker binding of sync() besides the test's own.
    void addSyncBinding(const console_id &device = midiDevice())
    {
        // Note 0x7F on channel 16, a message no other binding here uses. It has to be added before
        // start(), or sync() waits in vain.
        bindings(device).append(midiBinding(QStringLiteral("sync"), QStringLiteral("9F7F{value}"), UI_STOP, 0));
    }

    // The fakes are declared before the thread and are therefore destroyed after it.
    test::FakeMidiBackend midi;
    test::FakeHidBackend hid;
    // Receives the signals on the test's thread. Its end also cuts the connections to the
    // app_settings singleton, which lives on after the test.
    QObject context;
    // The time the thread is given, in the unit of repeatInterval. Atomic, because the test steps
    // it while the thread reads it; it stands still unless a test moves it.
    std::atomic<qint64> now{1000};
    // What the monitor would read; it outlives the thread.
    MidiInputLog log;
    std::unique_ptr<MidiInputThread> thread;
    // In order of arrival, touched only on the test's thread.
    std::vector<Sent> actions;
    // Set once the thread signals that its input is running; a device that cannot be opened leaves
    // it false.
    bool running = false;
};

TEST_F(MidiInputThreadTest, AFaderMovesTheEngineAndTheMonitorSeesTheMessage)
{
    bindings().append(midiBinding(QStringLiteral("fader"), QStringLiteral("B0 07 {value}"), UI_LEVEL, 1, CT_INTERVAL));
    start(midiDevice());
    ASSERT_TRUE(test::waitFor([&] { return running; }));
    midi.push(kPort, shortMessage(0xB0, 0x07, 64), 77);
    ASSERT_TRUE(waitForActions(1));
    EXPECT_EQ(actions[0].action, UI_LEVEL);
    EXPECT_EQ(actions[0].channel, 1);
    EXPECT_EQ(actions[0].value.kind, CV_SET);
    // 64 is treated as the exact middle, half of 32766. Plain scaling by 127 would give 64 * 258 =
    // 16512 instead.
    EXPECT_DOUBLE_EQ(actions[0].value.value, 16383);
    quint64 seen = 0;
    const QVector<MidiInputLog::Entry> logged = log.newest(seen);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].message, shortMessage(0xB0, 0x07, 64));
    EXPECT_EQ(logged[0].timestamp, 77);
}

TEST_F(MidiInputThreadTest, ANoteOffIsANoteOnWithoutVelocity)
{
    ControlMapping pad = midiBinding(QStringLiteral("pad"), QStringLiteral("903C{value}"), UI_PLAY, 1);
    // Makes the release act as well. A binding without it sends nothing when the button goes up,
    // as the held-button test shows.
    pad.value.temporary = true;
    bindings().append(pad);
    start(midiDevice());
    midi.push(kPort, shortMessage(0x80, 0x3C, 0x40));
    ASSERT_TRUE(waitForActions(1));
    EXPECT_FALSE(actions[0].value.pressed);
    quint64 seen = 0;
    const QVector<MidiInputLog::Entry> logged = log.newest(seen);
    ASSERT_EQ(logged.size(), 1);
    // The note-off became 90 3C 00 before it was recorded and matched: its release velocity of
    // 0x40 is gone, and the binding on 903C takes it.
    EXPECT_EQ(logged[0].message, shortMessage(0x90, 0x3C, 0x00));
}

// The messages are pushed before the thread starts, so they wait in the port and are read
// together. The timestamps 0 to 24 tell which entries the monitor keeps.
TEST_F(MidiInputThreadTest, AllMessagesOfABatchAreMatchedAndTheMonitorKeepsTheLastTen)
{
    bindings().append(midiBinding(QStringLiteral("knob"), QStringLiteral("B0 10 {value}"), UI_GAIN, 1, CT_INTERVAL));
    for (int index = 0; index < 25; ++index)
        midi.push(kPort, shortMessage(0xB0, 0x10, index), index);
    start(midiDevice());
    ASSERT_TRUE(waitForActions(25));
    // In this lower part of the range a step is worth 32766 / 127 = 258, so the last message, 24,
    // gives 6192.
    for (int index = 0; index < 25; ++index)
        EXPECT_DOUBLE_EQ(actions[size_t(index)].value.value, int(index / 127.0 * 32766 + 0.5));
    EXPECT_EQ(log.count(), 25u);
    // Goes in as 0 and comes back as the count of all recorded messages, 25, although only the
    // newest ten are handed over.
    quint64 seen = 0;
    const QVector<MidiInputLog::Entry> logged = log.newest(seen);
    EXPECT_EQ(seen, 25u);
    ASSERT_EQ(logged.size(), 10);
    EXPECT_EQ(logged.front().timestamp, 15);
    EXPECT_EQ(logged.back().timestamp, 24);
}

// The high half comes as controller 0x01 and the low half as 0x21. The log ends at five messages:
// the first pair, the marker, and the two halves sent one by one.
TEST_F(MidiInputThreadTest, FourteenBitControlsPairTheirHalvesEvenAcrossReads)
{
    ControlMapping fader = midiBinding(QStringLiteral("fader"), QStringLiteral("B0 01 {value}"), UI_PITCH, 1,
                                       CT_INTERVAL);
    ControlMessage low;
    low.midi.parse(QStringLiteral("B0 21 {value}"));
    fader.control.lsbInputs.append(low);
    bindings().append(fader);
    addSyncBinding();
    // Both halves wait for the first read.
    midi.push(kPort, shortMessage(0xB0, 0x01, 0x40));
    midi.push(kPort, shortMessage(0xB0, 0x21, 0x00));
    start(midiDevice());
    sync();
    // Read together, the two halves make one action, not one for the high half and another for the
    // pair.
    ASSERT_EQ(actions.size(), 1u);
    // 0x40 * 128 + 0 = 8192 is the middle of the 14-bit range and gives half of 32766.
    EXPECT_DOUBLE_EQ(actions[0].value.value, 16383);

    // The high half alone: a 7-bit value now, the 14-bit one once the low half came.
    actions.clear();
    midi.push(kPort, shortMessage(0xB0, 0x01, 0x7F));
    ASSERT_TRUE(waitForActions(1));
    EXPECT_DOUBLE_EQ(actions[0].value.value, 32766);
    midi.push(kPort, shortMessage(0xB0, 0x21, 0x7F));
    ASSERT_TRUE(waitForActions(2));
    // 0x7F * 128 + 0x7F = 16383, the top of the 14-bit range, reaches the same 32766 as the 7-bit
    // value 0x7F did.
    EXPECT_DOUBLE_EQ(actions[1].value.value, 2 * 16383);
    // The high half waited for the next read without being recorded twice.
    EXPECT_EQ(log.count(), 5u);
}

TEST_F(MidiInputThreadTest, TheIdentityReplyGivesTheBaseChannel)
{
    console_id device = midiDevice();
    // The third byte of an identity reply is the device id, here 3. It becomes the base channel,
    // so {channel1} stands for the digit 3 and the pattern matches 93 0B but not 90 0B.
    device.sysex = QStringLiteral("F07E0306020000");
    bindings(device).append(
        midiBinding(QStringLiteral("play"), QStringLiteral("9{channel1}0B{value}"), UI_PLAY, 1));
    bindings(device).append(midiBinding(QStringLiteral("sync"), QStringLiteral("9F7F{value}"), UI_STOP, 0));
    start(device);
    midi.push(kPort, shortMessage(0x90, 0x0B, 0x7F));
    midi.push(kPort, shortMessage(0x93, 0x0B, 0x7F));
    sync();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].action, UI_PLAY);
}

// With the master flag set, channels 10 and 14 are looked up in the master console's list and
// channels 1 and 16 in the controller's own. The two lists use different actions and channel
// numbers, so a result tells which binding fired.
TEST_F(MidiInputThreadTest, AMasterMappingTakesTheMessagesOfItsChannels)
{
    bindings().append(midiBinding(QStringLiteral("own1"), QStringLiteral("9030{value}"), UI_PLAY, 1));
    bindings().append(midiBinding(QStringLiteral("own10"), QStringLiteral("9930{value}"), UI_PLAY, 10));
    addSyncBinding();
    bindings(masterConsole()).append(midiBinding(QStringLiteral("m10"), QStringLiteral("9930{value}"), UI_PAUSE, 2));
    bindings(masterConsole()).append(midiBinding(QStringLiteral("m14"), QStringLiteral("9D30{value}"), UI_PAUSE, 3));
    bindings(masterConsole()).append(midiBinding(QStringLiteral("m1"), QStringLiteral("9030{value}"), UI_PAUSE, 4));
    flagForDevice(deviceMasterFlags, midiDevice()) = true;
    start(midiDevice());
    // The thread took its copies when it was made.
    deviceMappings.clear();
    deviceMasterFlags.clear();
    midi.push(kPort, shortMessage(0x99, 0x30, 0x7F));
    midi.push(kPort, shortMessage(0x9D, 0x30, 0x7F));
    midi.push(kPort, shortMessage(0x90, 0x30, 0x7F));
    // The marker is on channel 16: the controller's own list.
    sync();
    // Exactly three: own10 does not fire beside m10, and m1 does not fire beside own1.
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].action, UI_PAUSE);
    EXPECT_EQ(actions[0].channel, 2);
    EXPECT_EQ(actions[1].action, UI_PAUSE);
    EXPECT_EQ(actions[1].channel, 3);
    EXPECT_EQ(actions[2].action, UI_PLAY);
    EXPECT_EQ(actions[2].channel, 1);
}

TEST_F(MidiInputThreadTest, InLearnModeMessagesAreReportedAndNothingActs)
{
    bindings().append(midiBinding(QStringLiteral("knob"), QStringLiteral("B0 10 {value}"), UI_GAIN, 1, CT_INTERVAL));
    addSyncBinding();
    std::vector<Raw> learned;
    QObject::connect(&app_settings::instance(), &app_settings::midi_control_learned, &context,
                     [&](const console_id &device, qint32 message, qint32 timeStamp) {
                         learned.push_back({device, message, timeStamp});
                     });
    start(midiDevice());
    ASSERT_TRUE(test::waitFor([&] { return running; }));
    // The running thread reads this flag, so learn mode can be switched without a restart.
    app_settings::instance().learnModeActive = true;
    midi.push(kPort, shortMessage(0xB0, 0x10, 0x22), 5);
    midi.push(kPort, shortMessage(0x80, 0x3C, 0x40), 6);
    // Both reports must be in before learn mode ends, or the second message could be handled as
    // ordinary input.
    ASSERT_TRUE(test::waitFor([&] { return learned.size() >= 2; }));
    EXPECT_EQ(learned[0].message, int(shortMessage(0xB0, 0x10, 0x22)));
    EXPECT_EQ(learned[0].timestamp, 5);
    EXPECT_EQ(learned[0].device.names, midiDevice().names);
    // Reported as it came, not as the note-on it is handled as.
    EXPECT_EQ(learned[1].message, int(shortMessage(0x80, 0x3C, 0x40)));
    // The marker would be reported rather than acted on in learn mode, so it is switched off
    // before sync().
    app_settings::instance().learnModeActive = false;
    sync();
    EXPECT_TRUE(actions.empty());
}

TEST_F(MidiInputThreadTest, ASettingsChangeRebuildsTheBindingsOfItsController)
{
    bindings().append(midiBinding(QStringLiteral("a"), QStringLiteral("9001{value}"), UI_PLAY, 1));
    addSyncBinding();
    start(midiDevice());
    // Changes only the shared list; the running thread still has its copy with UI_PLAY.
    bindings().first() = midiBinding(QStringLiteral("a"), QStringLiteral("9001{value}"), UI_PAUSE, 1);

    // The order matters, as each case starts from the bindings the one before left. A keyboard
    // change leaves the old copy alone, a MIDI change fetches the new binding, and the last case
    // removes the whole entry, sync() binding included, yet both bindings go on working.
    const struct
    {
        SettingsCategory_enum category;
        bool removeEntry;
        UIActionEnum expected;
    } cases[] = {
        {SETTINGS_KEYBOARD, false, UI_PLAY},
        {SETTINGS_MIDI, false, UI_PAUSE},
        // A controller whose mapping is gone keeps the bindings it had.
        {SETTINGS_MIDI, true, UI_PAUSE},
    };
    for (const auto &c : cases) {
        if (c.removeEntry)
            removeDevice(deviceMappings, midiDevice());
        // Emitted before the next message is pushed, so that message must already meet the rebuilt
        // bindings.
        emit app_settings::instance().settings_changed(c.category);
        actions.clear();
        midi.push(kPort, shortMessage(0x90, 0x01, 0x7F));
        sync();
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].action, c.expected) << "category " << c.category;
    }
}

TEST_F(MidiInputThreadTest, BuddiesAndValuePreparationComeFromTheControllersBindings)
{
    ControlMapping fader = midiBinding(QStringLiteral("fader"), QStringLiteral("B0 07 {value}"), UI_LEVEL, 1,
                                       CT_INTERVAL);
    // Buddies are named by their control. The name that no binding has is passed over without
    // stopping the others.
    fader.takeoverBuddies = QStringList{QStringLiteral("gain"), QStringLiteral("missing")};
    ControlMapping gain = midiBinding(QStringLiteral("gain"), QStringLiteral("B0 08 {value}"), UI_SET_EFFECT_PARAM2,
                                      2, CT_INTERVAL);
    gain.value.kind = CV_SET;
    gain.value.value = 3;
    gain.value.hasValue = true;
    // Shares the buddy's name but has no input. It must not be picked as a buddy, or UI_PLAY would
    // show up among the actions.
    ControlMapping noInput;
    noInput.control.name = QStringLiteral("gain");
    noInput.action = UI_PLAY;
    bindings() << fader << gain << noInput;
    start(midiDevice());
    midi.push(kPort, shortMessage(0xB0, 0x07, 0x10));
    ASSERT_TRUE(waitForActions(2));
    // Moving the fader first tells its buddy, with takeover set and no value, and then sends the
    // fader's own action.
    EXPECT_EQ(actions[0].action, UI_SET_EFFECT_PARAM2);
    EXPECT_TRUE(actions[0].value.takeover);
    EXPECT_FALSE(actions[0].value.hasValue);
    EXPECT_EQ(actions[1].action, UI_LEVEL);
    midi.push(kPort, shortMessage(0xB0, 0x08, 0x10));
    ASSERT_TRUE(waitForActions(3));
    EXPECT_EQ(actions[2].action, UI_SET_EFFECT_PARAM2);
    // The 3 preset in the mapping arrives in extra.
    EXPECT_EQ(actions[2].value.extra.toDouble(), 3.0);
}

TEST_F(MidiInputThreadTest, TakeoverArmedFromTheGuiThreadReachesTheLoop)
{
    ControlMapping fader = midiBinding(QStringLiteral("fader"), QStringLiteral("B0 07 {value}"), UI_LEVEL, 1,
                                       CT_INTERVAL);
    fader.takeover = true;
    bindings().append(fader);
    addSyncBinding();
    start(midiDevice());
    midi.push(kPort, shortMessage(0xB0, 0x07, 0x10));
    sync();
    // While takeover is not armed, one move of such a fader sends two actions; once armed it sends
    // a single one with takeover set.
    EXPECT_EQ(actions.size(), 2u);
    thread->setTakeoverArmed(true);
    actions.clear();
    midi.push(kPort, shortMessage(0xB0, 0x07, 0x10));
    sync();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(actions[0].value.takeover);
}

TEST_F(MidiInputThreadTest, ConditionsSetByTheEngineGateTheBindings)
{
    ControlMapping shifted = midiBinding(QStringLiteral("b"), QStringLiteral("9001{value}"), UI_PAUSE, 1);
    // A binding's -1 leaves that slot out of the check, so only the first slot decides here.
    shifted.conditions = {1, -1, -1, -1};
    ControlMapping plain = midiBinding(QStringLiteral("b"), QStringLiteral("9001{value}"), UI_PLAY, 1);
    // Asks for 0, which a slot at -1 meets and a slot at 1 or 2 does not. At 2 neither binding
    // fires.
    plain.conditions = {0, -1, -1, -1};
    bindings() << shifted << plain;
    addSyncBinding();
    start(midiDevice());
    for (const int state : {-1, 1, 2}) {
        {
            // The lock is held only for the write and let go before sync(), which waits for the
            // thread that reads these states.
            std::lock_guard<std::mutex> locker(conditionLock);
            conditionStates[0] = state;
        }
        actions.clear();
        midi.push(kPort, shortMessage(0x90, 0x01, 0x7F));
        sync();
        std::vector<UIActionEnum> expected;
        if (state == 1)
            expected.push_back(UI_PAUSE);
        if (state == -1)
            expected.push_back(UI_PLAY);
        std::vector<UIActionEnum> got;
        for (const Sent &each : actions)
            got.push_back(each.action);
        EXPECT_EQ(got, expected) << "slot 1 at " << state;
    }
}

TEST_F(MidiInputThreadTest, AHeldButtonRepeatsOnTheThreadsClock)
{
    ControlMapping button = midiBinding(QStringLiteral("b"), QStringLiteral("9001{value}"), UI_LOOP_IN, 1);
    button.control.inputs.first().repeatInterval = 100;
    bindings().append(button);
    addSyncBinding();
    start(midiDevice());
    midi.push(kPort, shortMessage(0x90, 0x01, 0x7F));
    ASSERT_TRUE(waitForActions(1));
    for (int repeat = 1; repeat <= 3; ++repeat) {
        // Just past the interval of 100, so one step is due for one repeat. No message is pushed:
        // the thread has to notice the time by itself. Waiting before the next step keeps the
        // repeats apart.
        now += 101;
        ASSERT_TRUE(waitForActions(size_t(repeat) + 1));
    }
    midi.push(kPort, shortMessage(0x90, 0x01, 0x00));
    sync();
    const size_t afterRelease = actions.size();
    // Time for ten more repeats if the button still counted as held. The sync() after it shows
    // that the loop went on and sent none.
    now += 1000;
    sync();
    EXPECT_EQ(actions.size(), afterRelease);
    EXPECT_EQ(afterRelease, 4u);
}

TEST_F(MidiInputThreadTest, OddMessagesMatchNothingAndBreakNothing)
{
    bindings().append(midiBinding(QStringLiteral("knob"), QStringLiteral("B0 10 {value}"), UI_GAIN, 1, CT_INTERVAL));
    addSyncBinding();
    start(midiDevice());
    // Packed with the status in the lowest byte: 0x000010B0 is B0 10 with a value of 0. 0xFF4010B0
    // looks like the knob at 0x40, but its fourth byte is not empty and it must not act.
    const quint32 odd[] = {
        0x00000000u, 0x000000F8u, 0x000000B0u, 0x000010B0u, 0xFF4010B0u, 0x7E7EF0u, 0xF7u, 0xFFFFFFFFu, 0x00007FB0u,
    };
    for (const quint32 message : odd)
        midi.push(kPort, message);
    // A system exclusive message that lacks its closing F7.
    midi.pushSysEx(kPort, QByteArray::fromHex("f07e00"));
    sync();
    // Only the control change 10 without its value byte reads as the knob at 0.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_DOUBLE_EQ(actions[0].value.value, 0);
}

TEST_F(MidiInputThreadTest, AMissingOrFailingPortEndsTheThreadWithALogLine)
{
    midi.addPort(QStringLiteral("Busy"));
    // The backend is started anew so that the added port is known; the thread then finds it and
    // fails only when opening it.
    midi.terminate();
    midi.initialize();
    midi.setOpenFails(QStringLiteral("Busy"), true);
    const struct
    {
        console_id device;
        const char *line;
    } cases[] = {
        {midiDevice(QStringLiteral("Absent")), "MIDI Input device could not be found"},
        {midiDevice(QStringLiteral("Busy")), "MIDI Input device failed to open!"},
        {midiDevice(QStringLiteral("fake controller")), "MIDI Input device could not be found"},
        {hidDevice(), "HID Input device failed to open!"},
    };
    for (const auto &c : cases) {
        // A fresh capture for each case, so a line from an earlier case cannot satisfy a later
        // one. It hides the fixture's log inside the loop.
        test::LogCapture log;
        start(c.device);
        // The thread must end on its own; nothing here asks it to stop.
        ASSERT_TRUE(thread->wait(5000));
        EXPECT_FALSE(log.linesStartingWith(QString::fromLatin1(c.line)).isEmpty()) << log.lines().join('\n').toStdString();
        EXPECT_FALSE(running);
        thread.reset();
    }
}

TEST_F(MidiInputThreadTest, AVanishingPortLogsOnceAndTheThreadStopsPromptly)
{
    addSyncBinding();
    start(midiDevice());
    ASSERT_TRUE(test::waitFor([&] { return running; }));
    test::LogCapture log;
    midi.setVanished(kPort, true);
    // The poll or the read may be the first to notice the loss, so both lines are counted
    // together.
    const auto failures = [&] {
        return log.linesStartingWith(QStringLiteral("Pm_Poll returned")).size()
               + log.linesStartingWith(QStringLiteral("Pm_Read error")).size();
    };
    // The thread's next poll finds the port gone; the polls after it say nothing more.
    ASSERT_TRUE(test::waitFor([&] { return failures() >= 1; }));
    // Leaves time for further polls, which would repeat the line if it were logged each time.
    QThread::msleep(100);
    EXPECT_EQ(failures(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(thread->isRunning());
    // The same thread picks the port up again: the marker comes through without a restart.
    midi.setVanished(kPort, false);
    sync();
    QElapsedTimer stopping;
    stopping.start();
    thread.reset();
    EXPECT_LT(stopping.elapsed(), 2000);
}

TEST_F(MidiInputThreadTest, AFloodOfMessagesIsHandledWhileTheGuiStaysResponsive)
{
    bindings().append(midiBinding(QStringLiteral("knob"), QStringLiteral("B0 10 {value}"), UI_GAIN, 1, CT_INTERVAL));
    addSyncBinding();
    start(midiDevice());
    ASSERT_TRUE(test::waitFor([&] { return running; }));
    test::LogCapture log;
    int ticks = 0;
    QTimer ticker;
    // Counts how often the test's thread gets to its timer. Undisturbed it would be about 100
    // times in the second; the test asks for more than 20.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    // 10,000 messages in one second, in bursts of 50 every 5 ms.
    QElapsedTimer clock;
    clock.start();
    for (int burst = 0; burst < 200; ++burst) {
        for (int index = 0; index < 50; ++index)
            midi.push(kPort, shortMessage(0xB0, 0x10, index));
        // Waits for a point counted from the start, not for 5 ms after the last burst, so a late
        // burst does not stretch the whole run.
        while (clock.elapsed() < (burst + 1) * 5)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    // A stop pushed while the port's buffer is still full is dropped like any
    // other message: it goes again until one arrives, and the stops are then
    // left out of the count.
    QElapsedTimer resent;
    resent.start();
    midi.push(kPort, shortMessage(0x9F, 0x7F, 0x7F));
    ASSERT_TRUE(test::waitFor([&] {
        if (!actions.empty() && actions.back().action == UI_STOP)
            return true;
        // Sends the marker again after a second without one. Several may arrive in the end, which
        // is why all stops are erased below and not just the last.
        if (resent.elapsed() > 1000) {
            midi.push(kPort, shortMessage(0x9F, 0x7F, 0x7F));
            resent.restart();
        }
        return false;
    }));
    actions.erase(std::remove_if(actions.begin(), actions.end(), [](const Sent &sent) { return sent.action == UI_STOP; }),
                  actions.end());
#if !defined(__SANITIZE_THREAD__)
    // The thread checker slows the interface thread's handling of each action
    // several times over; there only the handling is checked.
    EXPECT_GT(ticks, 20);
#endif
    // On a busy machine (or under the thread checker) the loop may fall behind and the
    // port drop what its buffer cannot hold; that is logged, and the loop goes on.
    if (log.linesStartingWith(QStringLiteral("Pm_Read error")).isEmpty())
        EXPECT_EQ(actions.size(), 10000u);
    else
        EXPECT_LT(actions.size(), 10000u);
}

// Adds a HID device to the fake with the ids hidDevice() asks for. The MIDI port of the base
// fixture is there too but is not used.
class HidInputThreadTest : public MidiInputThreadTest
{
protected:
    HidInputThreadTest()
        : device(hid.addDevice(0x1234, 0x5678))
    {
    }

    // The fake's handle for the device, used to push reports, make it vanish and count opens.
    int device;
};

// The jog is an 8-bit counter, so the shorter way round decides the direction: 250 to 0 is 6 up, 0
// to 255 is 1 down. A step is worth 32766 / 128.
TEST_F(HidInputThreadTest, FieldsFireWhenTheyChangeAndCountersStepAcrossTheirWrap)
{
    ControlMapping button = hidBinding(QStringLiteral("button"), 8, 1, UI_PLAY, CT_TOGGLE);
    ControlMapping jog = hidBinding(QStringLiteral("jog"), 16, 8, UI_SCRATCH, CT_TOGGLE, true);
    bindings(hidDevice()) << button << jog;
    start(hidDevice());
    // The first report: the button fires with its current state; the jog has nothing to step from.
    hid.pushReport(device, report({1, 0, 250}));
    // Unchanged: nothing. Then the jog wraps up by 6, back down by 1, and the button goes down.
    hid.pushReport(device, report({1, 0, 250}));
    hid.pushReport(device, report({1, 0, 0}));
    hid.pushReport(device, report({1, 0, 255}));
    hid.pushReport(device, report({1, 1, 255}));
    // Another report id: fields of report 1 do not read it.
    hid.pushReport(device, report({2, 1, 7}));
    ASSERT_TRUE(waitForActions(3));
    // sync() works through the MIDI port and is no help here, so a short wait gives surplus
    // actions time to show up.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    ASSERT_EQ(actions.size(), 3u);
    // The button was up in the first report, which sends nothing for a binding that is not
    // temporary, so the jog comes first.
    EXPECT_EQ(actions[0].action, UI_SCRATCH);
    EXPECT_EQ(actions[0].value.kind, CV_INCREMENT);
    EXPECT_NEAR(actions[0].value.value, 6 * 32766.0 / 128, 1e-9);
    EXPECT_EQ(actions[1].value.kind, CV_DECREMENT);
    EXPECT_NEAR(actions[1].value.value, 32766.0 / 128, 1e-9);
    EXPECT_EQ(actions[2].action, UI_PLAY);
    EXPECT_TRUE(actions[2].value.pressed);
    EXPECT_EQ(hid.openHandles(device), 1);
    thread.reset();
    // Destroying the thread closes the device.
    EXPECT_EQ(hid.openHandles(device), 0);
}

// "wide" needs 5 bytes of report and "far" reads byte 2040, so it needs 2041. Reports that end
// before a field must leave it alone.
TEST_F(HidInputThreadTest, ReportsOfAnyLengthAreSafe)
{
    bindings(hidDevice()).append(hidBinding(QStringLiteral("wide"), 8, 32, UI_LEVEL, CT_INTERVAL));
    bindings(hidDevice()).append(hidBinding(QStringLiteral("far"), 2040 * 8, 8, UI_GAIN, CT_INTERVAL));
    start(hidDevice());
    for (const QByteArray &odd : {QByteArray(1, char(1)), report({1, 2}), QByteArray(4096, char(1)), report({1})})
        hid.pushReport(device, odd);
    hid.pushReport(device, report({1, 1, 0, 0, 0}));
    ASSERT_TRUE(waitForActions(3));
    // Too short for either field until the long report, read as its first 2048 bytes, where
    // "far" finds its byte; then "wide" in a report of another length.
    std::vector<UIActionEnum> got;
    for (const Sent &each : actions)
        got.push_back(each.action);
    EXPECT_EQ(got, (std::vector<UIActionEnum>{UI_LEVEL, UI_GAIN, UI_LEVEL}));
    // The bytes 1, 0, 0, 0 are read lowest first as 1, which out of INT_MAX comes to 0 on the
    // scale of 32766.
    EXPECT_DOUBLE_EQ(actions.back().value.value, 0);
}

TEST_F(HidInputThreadTest, AVanishingDeviceLogsOnceWithoutSpinningAndIsReadAgainWhenBack)
{
    // The controllers' clock, stepped by the test; the thread stops before the real one returns.
    static std::atomic<double> now{0.0};
    // Static, so the clock function can use it without a capture; it therefore keeps its value
    // between runs and has to be set back.
    now = 0.0;
    MidiClock::install([] { return now.load(); }, [](int) {});
    // A guard, so that the real clock also returns when an assertion leaves the test early. It
    // stops the thread first, since the thread may be calling the functions that are about to be
    // replaced.
    struct RealClockAfterTheThread
    {
        std::unique_ptr<MidiInputThread> &thread;
        ~RealClockAfterTheThread()
        {
            thread.reset();
            MidiClock::install({}, {});
        }
    } restore{thread};

    bindings(hidDevice()).append(hidBinding(QStringLiteral("button"), 8, 1, UI_PLAY, CT_TOGGLE));
    start(hidDevice());
    hid.pushReport(device, report({1, 1}));
    ASSERT_TRUE(waitForActions(1));
    test::LogCapture log;
    hid.setVanished(device, true);
    const auto failures = [&] { return log.lines().filter(QStringLiteral("Unable to hid_read_timeout()")).size(); };
    // The thread's next read finds the device gone; the reads after it say nothing more.
    ASSERT_TRUE(test::waitFor([&] { return failures() >= 1; }));
    // The controllers' clock still stands at 0, so no new attempt to open the device is due,
    // however long this waits.
    QThread::msleep(100);
    EXPECT_EQ(failures(), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(hid.failedCalls(device), 1) << "the reads after the first never reached the device";
    EXPECT_TRUE(thread->isRunning());
    hid.setVanished(device, false);
    // Up and then down, so the press is a change whatever state the thread kept from before.
    hid.pushReport(device, report({1, 0}));
    hid.pushReport(device, report({1, 1}));
    // Only this step lets the thread try again; it opens the device a second time and reads the
    // waiting reports.
    now = 1.0;
    EXPECT_TRUE(waitForActions(2));
    EXPECT_EQ(hid.opens(device), 2);
}

TEST_F(HidInputThreadTest, LearnModeForwardsNothingFromAHidController)
{
    bindings(hidDevice()).append(hidBinding(QStringLiteral("button"), 8, 1, UI_PLAY, CT_TOGGLE));
    int learned = 0;
    QObject::connect(&app_settings::instance(), &app_settings::midi_control_learned, &context, [&] { ++learned; });
    start(hidDevice());
    app_settings::instance().learnModeActive = true;
    hid.pushReport(device, report({1, 1}));
    // An empty queue shows that the thread has taken the report; the pause after it leaves time
    // for a signal that should not come.
    ASSERT_TRUE(test::waitFor([&] { return hid.pendingReports(device) == 0; }));
    QThread::msleep(30);
    QCoreApplication::processEvents();
    EXPECT_EQ(learned, 0);
    EXPECT_TRUE(actions.empty());
}

} // namespace
} // namespace dj::midi

/*
 * Drives the MidiController singleton against fake MIDI and HID backends, from port detection to
 * input threads, output devices, actions and status reports. A test adds ports, fills the global
 * lists of active consoles and mappings, and then triggers a scan, which opens the ports that are
 * both configured and present. Messages pushed into a fake port come back as send_midi_action
 * signals, and output is read from what the backend recorded. Input threads run beside the test,
 * so their effects are waited for and not assumed.
 */
#include "common/app_settings.h"
#include "common/meta_types.h"
#include "midi/mapping_model.h"
#include "midi/midi_controller.h"
#include "midi/midi_input_log.h"
#include "midi/midi_utils.h"
#include "tests/support/fake_controllers.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

using namespace dj;
using dj::midi::MidiClock;
using dj::midi::MidiController;

namespace {

// Only the name is set, so such an identity finds its port by name.
console_id consoleNamed(const QString &name)
{
    console_id id;
    id.names = QStringList{name};
    return id;
}

// A button bound to play on deck 1: note 0x3C on channel 0, with its light on the same note.
midi::ControlMapping playButton()
{
    midi::ControlInput input;
    // Input and output share one template: pushing 90 3C 7F triggers play, and a change of the
    // play state writes the same note back with a value for the light.
    input.midi.parse(QStringLiteral("90 3C {value}"));
    midi::ControlOutput output;
    output.midi.parse(QStringLiteral("90 3C {value}"));
    midi::ControlMapping mapping;
    mapping.action = UI_PLAY;
    mapping.channel = 1;
    mapping.control.name = QStringLiteral("play");
    mapping.control.inputs.append(input);
    mapping.control.outputs.append(output);
    return mapping;
}

// The engine's action slot, in a thread of its own like the engine's.
class EngineStandIn : public QObject
{
    Q_OBJECT
public:
    // Returns a copy made under the lock, because the slot may append in the engine thread while
    // the test polls.
    QList<UIActionEnum> actions() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_actions;
    }

    QList<QThread *> threads() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_threads;
    }

public slots:
    void received_ui_action(UIActionEnum action, int channel, control_value value)
    {
        Q_UNUSED(value)
        std::lock_guard<std::mutex> locker(m_lock);
        // Actions for other channels are not listed, but their thread is still recorded, so the
        // thread check covers each delivery.
        if (channel == 1)
            m_actions.append(action);
        m_threads.append(QThread::currentThread());
    }

private:
    // Mutable, so that the const getters can lock it.
    mutable std::mutex m_lock;
    QList<UIActionEnum> m_actions;
    // Used only to compare addresses; the threads are not accessed through it.
    QList<QThread *> m_threads;
};

QList<UIActionEnum> actionsOf(const QSignalSpy &spy)
{
    QList<UIActionEnum> actions;
    for (const QList<QVariant> &arguments : spy)
        actions.append(arguments.at(0).value<UIActionEnum>());
    return actions;
}

// The fake backends are members, so they exist before SetUp and outlive TearDown, which deletes
// the manager that works with them.
class ControllerManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        common::registerCommonMetaTypes();
        qRegisterMetaType<console_id>("console_id");
        // Identity queries that nobody answers wait on a clock that runs only as they sleep.
        MidiClock::install([this] { return m_queryTime.load(); },
                           [this](int milliseconds) { m_queryTime.store(m_queryTime.load() + milliseconds / 1000.0); });
    }

    void TearDown() override
    {
        // The manager goes first, so it no longer runs when the clock functions are replaced and
        // the lists cleared.
        MidiController::deleteInstance();
        MidiClock::install({}, {});
        // These lists are global; without clearing, the consoles and bindings of one test would
        // show up in the next.
        midi::activeConsoles.clear();
        midi::deviceMappings.clear();
    }

    // Changes only the configuration. The manager acts on it at the next scan, update or MIDI
    // settings notice.
    static void setActive(const QList<console_id> &consoles)
    {
        midi::activeConsoles = consoles;
    }

    // The controller "Ctl" with its play button, present, in use and with both its ports open.
    MidiController *runController()
    {
        m_midi.addPort(QStringLiteral("Ctl"));
        const console_id ctl = consoleNamed(QStringLiteral("Ctl"));
        // The lookup creates the entry for this controller and the button is appended to it. This
        // comes before the scan, so the mapping is in place when the input thread and output
        // device are made.
        midi::mappingsForDevice(midi::deviceMappings, ctl).append(playButton());
        setActive({ctl});
        MidiController *manager = MidiController::instance();
        // Two streams mean that input and output are both open. The scan alone does not ensure
        // that, as the input thread opens its port in its own time.
        const bool running = manager->rescanDevices()
                             && test::waitFor([this] { return m_midi.openStreams(QStringLiteral("Ctl")) == 2; });
        // Null tells the caller that setup failed, so tests assert on it before using the manager.
        return running ? manager : nullptr;
    }

    // Fake time in seconds: a sleep of 250 ms adds 0.25 and returns at once.
    std::atomic<double> m_queryTime{0};
    test::TempHome m_home;
    test::FakeMidiBackend m_midi;
    test::FakeHidBackend m_hid;
};

TEST_F(ControllerManager, InputAndOutputOfOneNameFormOneDetectedPort)
{
    m_midi.addPort(QStringLiteral("Deck Controller"));
    // The flags stand for input and output, so this port has an input only.
    m_midi.addPort(QStringLiteral("Keys"), true, false);
    MidiController *manager = MidiController::instance();
    // The spies must be attached before the scan, or they would miss the signals it sends.
    QSignalSpy names(manager, &MidiController::sendMidiDeviceName);
    QSignalSpy updated(manager, &MidiController::portmidiUpdated);

    ASSERT_TRUE(manager->rescanDevices());

    const QList<midi::DetectedPort> ports = manager->detectedDevices();
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(ports[0].identity.names, QStringList{QStringLiteral("Deck Controller")});
    EXPECT_TRUE(ports[0].hasInput);
    EXPECT_TRUE(ports[0].hasOutput);
    // Input and output halves are numbered in one common device list, so the first port takes 0
    // and 1. A half that does not exist has -1.
    EXPECT_EQ(ports[0].inputIndex, 0);
    EXPECT_EQ(ports[0].outputIndex, 1);
    EXPECT_TRUE(ports[1].hasInput);
    EXPECT_FALSE(ports[1].hasOutput);
    EXPECT_EQ(ports[1].outputIndex, -1);
    EXPECT_EQ(ports[1].outputPort, -1);
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0].at(0).toString(), QStringLiteral("midi_detected"));
    EXPECT_EQ(names[1].at(1).toString(), QStringLiteral("Keys"));
    // Sent once for the whole scan, whereas the name signal comes once per port.
    EXPECT_EQ(updated.size(), 1);
}

TEST_F(ControllerManager, ConfiguredPresentControllerGetsOneThreadAndOneOutputDevice)
{
    m_midi.addPort(QStringLiteral("Ctl"));
    m_midi.addPort(QStringLiteral("Other"));
    // "Absent" is configured but not plugged in, and "Other" is plugged in but not configured.
    // Only "Ctl" is both, hence one thread and one output device.
    setActive({consoleNamed(QStringLiteral("Ctl")), consoleNamed(QStringLiteral("Absent"))});
    MidiController *manager = MidiController::instance();
    QSignalSpy actions(manager, &MidiController::send_midi_action);

    ASSERT_TRUE(manager->rescanDevices());

    EXPECT_EQ(manager->inputThreadCount(), 1);
    EXPECT_EQ(manager->outputDeviceCount(), 1);
    EXPECT_TRUE(test::waitFor([&] { return m_midi.openStreams(QStringLiteral("Ctl")) == 2; }));
    EXPECT_EQ(m_midi.openStreams(QStringLiteral("Other")), 0);
    EXPECT_EQ(actionsOf(actions), QList<UIActionEnum>{UI_REFRESH_UI});

    // Nothing changed: the same threads and devices stay, no second refresh.
    manager->updateDevices();
    EXPECT_EQ(manager->inputThreadCount(), 1);
    EXPECT_EQ(manager->outputDeviceCount(), 1);
    EXPECT_EQ(actions.size(), 1);
}

TEST_F(ControllerManager, ActionFromTheDeviceReachesTheEngineInItsThread)
{
    QThread engineThread;
    EngineStandIn engine;
    // The receiver now lives in another thread, so Qt queues each call and runs the slot there.
    engine.moveToThread(&engineThread);
    QObject::connect(MidiController::instance(), &MidiController::send_midi_action, &engine,
                     &EngineStandIn::received_ui_action);
    // Checked before the thread starts: a failed assert leaves the function, and destroying a
    // QThread that is still running aborts the program.
    ASSERT_NE(runController(), nullptr);
    engineThread.start();
    m_midi.push(QStringLiteral("Ctl"), test::shortMessage(0x90, 0x3C, 0x7F));

    EXPECT_TRUE(test::waitFor([&] { return engine.actions().contains(UI_PLAY); }));
    for (QThread *thread : engine.threads())
        EXPECT_EQ(thread, &engineThread);
    // The manager is deleted first so that nothing more is sent to the engine. The thread must
    // then have finished before the engine and the thread object go out of scope.
    MidiController::deleteInstance();
    engineThread.quit();
    engineThread.wait();
}

TEST_F(ControllerManager, EnginePropertiesReachTheOutputDevice)
{
    MidiController *manager = runController();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->outputDeviceCount(), 1);
    // Drops what was written at startup, so the message found below comes from the property
    // change.
    m_midi.clearWritten(QStringLiteral("Ctl"));

    // Play state 0 is the one expected to light the button, with 0x7F as the note's value. The
    // output is checked without waiting, so it has to be written before this call returns.
    manager->received_audio_property_changed(AUDIO_PLAY_STATE, 1, QVariant(0));

    EXPECT_TRUE(m_midi.shortMessages(QStringLiteral("Ctl")).contains(test::shortMessage(0x90, 0x3C, 0x7F)));
}

TEST_F(ControllerManager, RawMessagesGoOnlyToTheirOwnController)
{
    m_midi.addPort(QStringLiteral("One"));
    m_midi.addPort(QStringLiteral("Two"));
    setActive({consoleNamed(QStringLiteral("One")), consoleNamed(QStringLiteral("Two"))});
    MidiController *manager = MidiController::instance();
    ASSERT_TRUE(manager->rescanDevices());
    ASSERT_EQ(manager->outputDeviceCount(), 2);
    m_midi.clearWritten(QStringLiteral("One"));
    m_midi.clearWritten(QStringLiteral("Two"));

    manager->receive_RAW_midi_message(consoleNamed(QStringLiteral("Two")), int(test::shortMessage(0xB0, 0x10, 0x20)));

    EXPECT_TRUE(m_midi.shortMessages(QStringLiteral("One")).isEmpty());
    // Compares the whole list, so an extra message to the right controller would fail as well.
    EXPECT_EQ(m_midi.shortMessages(QStringLiteral("Two")), QList<quint32>{test::shortMessage(0xB0, 0x10, 0x20)});
}

TEST_F(ControllerManager, AnOpenMonitorKeepsTheControllersMessagesAcrossARescan)
{
    MidiController *manager = runController();
    ASSERT_NE(manager, nullptr);
    const console_id ctl = consoleNamed(QStringLiteral("Ctl"));
    // The play message is followed by the engine's action: once that came, it was recorded.
    QSignalSpy actions(manager, &MidiController::send_midi_action);
    // The count is taken before the push, so an action left from an earlier message cannot end the
    // wait. The timestamp serves as a label to recognise the message in the log.
    const auto pushPlay = [&](int timestamp) {
        const int before = actions.size();
        m_midi.push(QStringLiteral("Ctl"), test::shortMessage(0x90, 0x3C, 0x7F), timestamp);
        return test::waitFor([&] { return actions.size() > before; });
    };
    // Sent while no monitor is open, so this message must not appear in the log.
    ASSERT_TRUE(pushPlay(1));

    const midi::MidiInputLog &log = manager->openMidiMonitor(ctl);
    EXPECT_EQ(log.count(), 0u);
    ASSERT_TRUE(pushPlay(2));
    // A rescan makes new threads: they record into the same log.
    m_midi.addPort(QStringLiteral("Unrelated"));
    ASSERT_TRUE(manager->rescanDevices());
    // Waiting for both streams makes sure that the next message meets the new thread.
    ASSERT_TRUE(test::waitFor([&] { return m_midi.openStreams(QStringLiteral("Ctl")) == 2; }));
    ASSERT_TRUE(pushPlay(3));
    // Reading from position 0 asks for everything recorded so far: messages 2 and 3, but not 1.
    quint64 seen = 0;
    const QVector<midi::MidiInputLog::Entry> entries = log.newest(seen);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].timestamp, 2);
    EXPECT_EQ(entries[1].timestamp, 3);

    manager->closeMidiMonitor(ctl);
    ASSERT_TRUE(pushPlay(4));
    // Message 4 was handled, as its action arrived, yet the count stays at 2 because the monitor
    // is closed.
    EXPECT_EQ(log.count(), 2u);
    // Opened again: the same log, counting on.
    EXPECT_EQ(&manager->openMidiMonitor(ctl), &log);
    manager->closeMidiMonitor(ctl);
}

TEST_F(ControllerManager, AllControlsAreRequestedOnceAndOnlyFromASingleOutput)
{
    m_midi.addPort(QStringLiteral("One"));
    m_midi.addPort(QStringLiteral("Two"));
    const quint32 request = test::shortMessage(0xB0, 0x7F, 0x7F);
    setActive({consoleNamed(QStringLiteral("One")), consoleNamed(QStringLiteral("Two"))});
    MidiController *manager = MidiController::instance();
    ASSERT_TRUE(manager->rescanDevices());
    ASSERT_EQ(manager->outputDeviceCount(), 2);

    // With two outputs open, neither may get the request.
    manager->update_all_controls();
    EXPECT_FALSE(m_midi.shortMessages(QStringLiteral("One")).contains(request));
    EXPECT_FALSE(m_midi.shortMessages(QStringLiteral("Two")).contains(request));

    setActive({consoleNamed(QStringLiteral("One"))});
    // The notice alone brings the outputs down from two to one; no new scan is needed.
    manager->midi_settings_changed(SETTINGS_MIDI);
    ASSERT_EQ(manager->outputDeviceCount(), 1);
    m_midi.clearWritten(QStringLiteral("One"));
    // Called twice on purpose: the second call must not send the request again.
    manager->update_all_controls();
    manager->update_all_controls();
    EXPECT_EQ(m_midi.shortMessages(QStringLiteral("One")).count(request), 1);
}

TEST_F(ControllerManager, OnlyTheMidiSettingsCategoryChangesTheDevices)
{
    MidiController *manager = runController();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->inputThreadCount(), 1);

    // The list is emptied before the keyboard notice, so a manager that reacted to that category
    // would drop its devices too early and fail the next two checks.
    setActive({});
    manager->midi_settings_changed(SETTINGS_KEYBOARD);
    EXPECT_EQ(manager->inputThreadCount(), 1);
    EXPECT_EQ(manager->outputDeviceCount(), 1);

    manager->midi_settings_changed(SETTINGS_MIDI);
    EXPECT_EQ(manager->inputThreadCount(), 0);
    EXPECT_EQ(manager->outputDeviceCount(), 0);
    // The manager's counts fall at once, but the streams are given time to close.
    EXPECT_TRUE(test::waitFor([&] { return m_midi.openStreams(QStringLiteral("Ctl")) == 0; }));
}

TEST_F(ControllerManager, OutputThatDoesNotOpenIsDroppedWithoutRefresh)
{
    m_midi.addPort(QStringLiteral("Busy"));
    m_midi.setOpenFails(QStringLiteral("Busy"), true);
    setActive({consoleNamed(QStringLiteral("Busy"))});
    MidiController *manager = MidiController::instance();
    QSignalSpy actions(manager, &MidiController::send_midi_action);

    // The scan succeeds although the port cannot be opened: finding ports and opening them are
    // reported separately.
    ASSERT_TRUE(manager->rescanDevices());

    EXPECT_EQ(manager->outputDeviceCount(), 0);
    EXPECT_FALSE(actionsOf(actions).contains(UI_REFRESH_UI));
}

// Keeps only status actions. Their message travels in the text of the value, which is argument 2
// of the signal.
QStringList statusTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &arguments : spy) {
        if (arguments.at(0).value<UIActionEnum>() == UI_MIDI_STATUS)
            texts.append(arguments.at(2).value<control_value>().text);
    }
    return texts;
}

TEST_F(ControllerManager, StatusCheckTellsWhetherAControllerWorks)
{
    const struct
    {
        QString port;
        bool present;
        bool opens;
        QStringList reported;
    } cases[] = {
        {QStringLiteral("Absent"), false, true, {QStringLiteral("MIDI input device not present")}},
        {QStringLiteral("Busy"),
         true,
         false,
         {QStringLiteral("MIDI input device is being used in another application")}},
        {QStringLiteral("Working"), true, true, {}},
    };
    // Ports of earlier rounds stay in the backend, but each round makes only its own port active
    // and ends by deleting the manager, so the rounds do not affect each other.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        if (c.present) {
            m_midi.addPort(c.port);
            m_midi.setOpenFails(c.port, !c.opens);
        }
        setActive({consoleNamed(c.port)});
        // Created anew in each round, so the line counts below start from zero.
        test::LogCapture log;
        MidiController *manager = MidiController::instance();
        QSignalSpy actions(manager, &MidiController::send_midi_action);
        manager->rescanDevices();
        if (c.present && !c.opens) {
            // The thread ends right after it logged the failure.
            ASSERT_TRUE(test::waitFor(
                [&] { return !log.lines().filter(QStringLiteral("MIDI Input device failed to open!")).isEmpty(); }));
            QThread::msleep(50);
        }
        // Without this wait the status check could run while the ports are still being opened.
        if (c.present && c.opens)
            ASSERT_TRUE(test::waitFor([&] { return m_midi.openStreams(c.port) == 2; }));

        manager->CheckMidiStatus();

        // A working controller reports nothing, so its expected list is empty.
        EXPECT_EQ(statusTexts(actions), c.reported);
        // The log line belongs to a device that is not there. A busy device is present, so it is
        // reported to the user but does not cause this line.
        EXPECT_EQ(log.lines().filter(QStringLiteral("MIDI status checked with no device present ##########")).size(),
                  c.present ? 0 : 1);
        MidiController::deleteInstance();
    }
}

TEST_F(ControllerManager, StatusIsCheckedOnceAfterTheFirstStart)
{
    MidiController *manager = MidiController::instance();
    auto *timer = manager->findChild<QTimer *>(QStringLiteral("statusTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 4000);
    EXPECT_TRUE(timer->isSingleShot());
    // Shortened after the real delay was checked and before start, so the test need not wait four
    // seconds.
    timer->setInterval(10);
    QSignalSpy actions(manager, &MidiController::send_midi_action);

    manager->start();
    ASSERT_TRUE(test::waitFor([&] { return statusTexts(actions).size() == 1; }));
    // A second start must not arm the timer again. The pause is five times the interval, and as
    // sleeping blocks the event loop, processEvents is needed to deliver a timeout that came due.
    manager->start();
    QThread::msleep(50);
    QCoreApplication::processEvents();

    EXPECT_EQ(statusTexts(actions), QStringList{QStringLiteral("MIDI input device not present")});
}

TEST_F(ControllerManager, ChangeNoticeWithAnUnchangedListOnlyAnnouncesIt)
{
    MidiController *manager = runController();
    ASSERT_NE(manager, nullptr);
    // Counted after the controller is running, so any further initialisation would come from the
    // notice.
    const int initializations = m_midi.initializations();
    QSignalSpy changed(manager, &MidiController::midi_device_changed);
    QSignalSpy updated(manager, &MidiController::portmidiUpdated);

    manager->receiveMIDIDevChanged();

    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(updated.size(), 0);
    EXPECT_EQ(m_midi.initializations(), initializations);
    EXPECT_EQ(manager->inputThreadCount(), 1);
}

TEST_F(ControllerManager, RescanThatFindsAChangeRebuildsEveryThreadAndDevice)
{
    MidiController *manager = runController();
    ASSERT_NE(manager, nullptr);
    const int initializations = m_midi.initializations();

    // The new port is not configured, but it changes the port list, and that is enough for one new
    // initialisation and a full rebuild. The thread count stays at one.
    m_midi.addPort(QStringLiteral("Unrelated"));
    ASSERT_TRUE(manager->rescanDevices());

    EXPECT_EQ(m_midi.initializations(), initializations + 1);
    EXPECT_EQ(manager->detectedDevices().size(), 2);
    EXPECT_EQ(manager->inputThreadCount(), 1);
    EXPECT_EQ(manager->outputDeviceCount(), 1);
    EXPECT_TRUE(test::waitFor([&] { return m_midi.openStreams(QStringLiteral("Ctl")) == 2; }));
}

TEST_F(ControllerManager, HotPlugAfterStartRescansAndArmsTheNewThread)
{
    setActive({consoleNamed(QStringLiteral("Ctl"))});
    MidiController *manager = MidiController::instance();
    // Starts the watch for port changes while the configured controller is still absent.
    manager->start();
    QSignalSpy changed(manager, &MidiController::midi_device_changed);
    EXPECT_EQ(manager->inputThreadCount(), 0);

    m_midi.addPort(QStringLiteral("Ctl"));

    // The test never asks for a scan here; the manager has to notice the new port itself. The
    // counts are read right after the signal, so the rescan must be finished by then.
    ASSERT_TRUE(test::waitFor([&] { return changed.size() == 1; }));
    EXPECT_EQ(manager->inputThreadCount(), 1);
    EXPECT_EQ(manager->outputDeviceCount(), 1);

    // Unplugged again: the re-armed watch notices that too.
    m_midi.removePort(QStringLiteral("Ctl"));
    ASSERT_TRUE(test::waitFor([&] { return changed.size() == 2; }));
    EXPECT_EQ(manager->inputThreadCount(), 0);
    EXPECT_EQ(manager->outputDeviceCount(), 0);
}

TEST_F(ControllerManager, DeviceVanishingWhileInUseLeavesTheManagerWorking)
{
    MidiController *manager = runController();
    ASSERT_NE(manager, nullptr);
    QSignalSpy actions(manager, &MidiController::send_midi_action);

    // A message is pushed just before the device vanishes, and a property change follows, so both
    // the input and the output side meet a dead port.
    m_midi.push(QStringLiteral("Ctl"), test::shortMessage(0x90, 0x3C, 0x7F));
    m_midi.setVanished(QStringLiteral("Ctl"), true);
    manager->received_audio_property_changed(AUDIO_PLAY_STATE, 1, QVariant(0));
    // Gives the input thread time to run into the failure and then delivers what it queued. There
    // is no check here: it is enough that the test gets past this point.
    QThread::msleep(20);
    QCoreApplication::processEvents();

    // The port leaves the list before the notice is given, so the manager finds a real change and
    // lets go of its thread and device.
    m_midi.removePort(QStringLiteral("Ctl"));
    manager->receiveMIDIDevChanged();
    EXPECT_EQ(manager->inputThreadCount(), 0);
    EXPECT_EQ(manager->outputDeviceCount(), 0);
    EXPECT_TRUE(manager->detectedDevices().isEmpty());
}

} // namespace

#include "midi_controller_test.moc"

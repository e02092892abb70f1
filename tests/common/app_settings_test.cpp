/*
 * Pins the start values of the settings hub and checks that its signals reach a receiver on
 * another thread with their arguments intact. The first test reads the singleton without resetting
 * it, so it holds only as long as nothing earlier in the process has changed a setting. The second
 * connects a recording receiver, emits from a separate thread, and then delivers the queued calls
 * by hand on the test's thread. The receiver declares Q_OBJECT in a source file, which is why the
 * generated moc file is included at the end.
 */
#include "common/app_settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMatrix4x4>
#include <QThread>

#include <thread>

namespace dj {

// Receives every hub signal through slots named by signature text, as the
// settings pages, views and editors connect them.
class HubReceiver : public QObject
{
    Q_OBJECT
public:
    // Raised once per slot call, so a lost or doubled delivery shows in the total.
    int calls = 0;
    // Once a call arrives on the wrong thread this stays false, whatever the later calls do.
    bool onReceivingThread = true;
    // The plain members below start with values other than those the test emits, so an argument
    // that never arrives is noticed.
    UIActionEnum action = UI_NOTHING;
    int channel = 0;
    control_value value;
    console_id device;
    qint32 message = 0;
    qint32 timeStamp = 0;
    MappingData *mapping = nullptr;
    bool complete = false;
    SettingsCategory_enum category = SETTINGS_AUDIO;

public slots:
    // SLOT() finds this method by the text of its parameter list. The types are written without
    // "dj::" because the connect calls spell them that way, and a different spelling would make
    // connect() fail at run time.
    void receive_control_learn(UIActionEnum a, int c, control_value v)
    {
        count();
        action = a;
        channel = c;
        value = v;
    }
    void receive_midi_control_learn(console_id d, qint32 m, qint32 t)
    {
        count();
        device = d;
        message = m;
        timeStamp = t;
    }
    // The pointer is stored and must not be dereferenced, since the test passes the address of raw
    // storage.
    void received_mapping_mode_changed(MappingData *m)
    {
        count();
        mapping = m;
    }
    void received_mapping_mode_finished(bool c)
    {
        count();
        complete = c;
    }
    void received_settings_changed(SettingsCategory_enum c)
    {
        count();
        category = c;
    }

private:
    // Every slot calls this first. thread() is the thread the receiver belongs to, and a queued
    // call has to run there.
    void count()
    {
        ++calls;
        onReceivingThread = onReceivingThread && QThread::currentThread() == thread();
    }
};

} // namespace dj

namespace {

using dj::app_settings;

TEST(AppSettings, StartsWithTheValuesBeforeAnyPageApplies)
{
    const app_settings &hub = app_settings::instance();

    EXPECT_EQ(hub.outputSampleRate.load(), 44100);
    EXPECT_EQ(hub.outputLatency.load(), -1);
    EXPECT_EQ(hub.target_fps.load(), 60.0f);
    // The flags are held by reference because std::atomic cannot be copied. Each one is read in
    // the loop below, and its name identifies it in a failure message.
    const struct
    {
        const char *name;
        const std::atomic<bool> &flag;
        bool expected;
    } flags[] = {
        {"eq_enabled", hub.eq_enabled, true},
        {"limiter_enabled", hub.limiter_enabled, true},
        {"smooth_animations", hub.smooth_animations, true},
        {"tonality_standard_notation", hub.tonality_standard_notation, false},
        {"bpm_high_precision", hub.bpm_high_precision, false},
        {"dynamic_tempo_estimation", hub.dynamic_tempo_estimation, false},
        {"show_slip_position", hub.show_slip_position, false},
        {"touchUsed", hub.touchUsed, false},
        {"learnModeActive", hub.learnModeActive, false},
    };
    for (const auto &f : flags)
        EXPECT_EQ(f.flag.load(), f.expected) << f.name;
    EXPECT_EQ(hub.bpm_range.load(), 0);

    // The result of one get() call serves all checks of this group, and the record, mixer and deck
    // groups below do the same.
    const auto general = hub.current_cfg_general.get();
    EXPECT_FALSE(general->use_intro_outro);
    EXPECT_EQ(general->snap_size, 1.0f);
    EXPECT_TRUE(general->waveform_color_matrix.isIdentity());
    EXPECT_EQ(general->song_end_alert, 0);

    const auto record = hub.recordSettings.get();
    EXPECT_EQ(record->fileSize, 0.0);
    EXPECT_TRUE(record->directory.isEmpty());
    EXPECT_TRUE(record->directMode);
    EXPECT_EQ(record->bufferSize, 200);
    EXPECT_TRUE(record->outputEnabled);
    EXPECT_EQ(record->outputFormat, QStringLiteral("%TI% %DE% %AR% %AL%"));
    EXPECT_TRUE(record->outputFile.isEmpty());

    const auto mixer = hub.current_cfg_mixer.get();
    EXPECT_TRUE(mixer->crossfader_enabled);
    EXPECT_FALSE(mixer->effects_routing);
    EXPECT_EQ(mixer->crossfader_slope, 0.0f);

    const auto deck = hub.current_deck_settings.get();
    EXPECT_EQ(deck->brake_stop_ms, 0);
    EXPECT_TRUE(deck->stop_and_rewind);

    // A default-constructed QColor is invalid, which tells an unset colour apart from black.
    for (const QColor &colour : hub.highlightColors.get()->colors)
        EXPECT_FALSE(colour.isValid());
    EXPECT_FALSE(hub.browserSettings.get()->showExplorer);
    EXPECT_TRUE(hub.accountValues.get()->soundCloudRefreshToken.isEmpty());
    EXPECT_TRUE(hub.keyboardShortcuts.get()->isEmpty());
}

TEST(AppSettings, SignalsCarryTheirArgumentsToAnotherThread)
{
    app_settings &hub = app_settings::instance();
    // Created on the test's thread and therefore owned by it. With the default connection type, Qt
    // queues a call when the emitting thread is a different one.
    dj::HubReceiver receiver;
    // Connections made by signature text are resolved at run time, so a mismatch compiles and
    // shows up only as a false result. The assertion stops the test there instead of leaving a
    // missing call to be explained later.
    ASSERT_TRUE(QObject::connect(&hub, SIGNAL(control_learned(UIActionEnum, int, control_value)), &receiver,
                                 SLOT(receive_control_learn(UIActionEnum, int, control_value))));
    ASSERT_TRUE(QObject::connect(&hub, SIGNAL(midi_control_learned(console_id, qint32, qint32)), &receiver,
                                 SLOT(receive_midi_control_learn(console_id, qint32, qint32))));
    ASSERT_TRUE(QObject::connect(&hub, SIGNAL(mapping_mode_changed(MappingData *)), &receiver,
                                 SLOT(received_mapping_mode_changed(MappingData *))));
    ASSERT_TRUE(QObject::connect(&hub, SIGNAL(mapping_mode_finished(bool)), &receiver,
                                 SLOT(received_mapping_mode_finished(bool))));
    ASSERT_TRUE(QObject::connect(&hub, SIGNAL(settings_changed(SettingsCategory_enum)), &receiver,
                                 SLOT(received_settings_changed(SettingsCategory_enum))));

    // The value and the device get contents in text, list and nested members, because a queued
    // call carries copies and each of these parts has to survive the copying.
    dj::control_value value;
    value.kind = dj::CV_SET;
    value.value = 0.25;
    value.text = QStringLiteral("learned");
    dj::console_id device;
    device.names = QStringList{QStringLiteral("Console A"), QStringLiteral("Console A MIDI 2")};
    device.vendorId = 0x1234;
    device.firmwareVersion = QStringLiteral("1.07");
    device.decks.name = QStringLiteral("Console A");
    device.decks.mode = 4;
    device.decks.deck[3].load = QStringLiteral("sampler");
    // Only the address matters. No MappingData object is built in this storage, which merely
    // supplies a distinct, aligned, non-null pointer.
    alignas(8) char mappingStorage[8];
    auto *mapping = reinterpret_cast<MappingData *>(mappingStorage);

    // The controller input threads emit from their own threads.
    std::thread emitter([&] {
        emit hub.control_learned(dj::UI_PLAY, 3, value);
        emit hub.midi_control_learned(device, 0x7f3090, 123456);
        emit hub.mapping_mode_changed(mapping);
        emit hub.mapping_mode_finished(true);
        emit hub.settings_changed(SETTINGS_WAVEFORM_THEME);
    });
    // Joining first guarantees that all five calls have been posted, and it keeps the locals
    // captured by reference alive while the thread uses them.
    emitter.join();
    // Nothing has processed events yet, so a count above zero would mean that slots ran directly
    // on the emitting thread.
    EXPECT_EQ(receiver.calls, 0) << "delivered directly instead of queued";
    // No event loop runs in this test, so the posted slot calls are dispatched here, on the
    // receiver's own thread.
    QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);

    // One call for each of the five emits.
    EXPECT_EQ(receiver.calls, 5);
    EXPECT_TRUE(receiver.onReceivingThread);
    EXPECT_EQ(receiver.action, dj::UI_PLAY);
    EXPECT_EQ(receiver.channel, 3);
    EXPECT_EQ(receiver.value.kind, dj::CV_SET);
    EXPECT_EQ(receiver.value.value, 0.25);
    EXPECT_EQ(receiver.value.text, QStringLiteral("learned"));
    EXPECT_EQ(receiver.device.names, device.names);
    EXPECT_EQ(receiver.device.vendorId, 0x1234);
    EXPECT_EQ(receiver.device.firmwareVersion, QStringLiteral("1.07"));
    EXPECT_EQ(receiver.device.decks.name, QStringLiteral("Console A"));
    EXPECT_EQ(receiver.device.decks.mode, 4);
    EXPECT_EQ(receiver.device.decks.deck[3].load, QStringLiteral("sampler"));
    EXPECT_EQ(receiver.message, 0x7f3090);
    EXPECT_EQ(receiver.timeStamp, 123456);
    // Only the pointer is copied into the queued call, so the same address must come out.
    EXPECT_EQ(receiver.mapping, mapping);
    EXPECT_TRUE(receiver.complete);
    EXPECT_EQ(receiver.category, SETTINGS_WAVEFORM_THEME);
}

} // namespace

#include "app_settings_test.moc"

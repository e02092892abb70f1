// A controller from the system to the deck: "+" adds the fake port, the
// mapping page chooses its mapping and Apply stores both; at the next start
// the pages and a new manager read them, and the controller's button plays
// the deck of the engine on the no-sound device.

#include "midi/mapping_files.h"
#include "midi/midi_utils.h"
#include "settings/controllers/midi_controller_edit.h"
#include "settings/controllers/midi_finder_thread.h"
#include "settings/controllers/settings_hardware_control.h"
#include "settings/controllers/settings_mapping.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/settings/controllers/controller_rig.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

namespace dj::audio::test {
namespace {

using dj::test::consoleNamed;

class ControllerEndToEnd : public EngineWithTracks
{
protected:
    void SetUp() override
    {
        EngineWithTracks::SetUp();
        midi::registerMappingMetaTypes();
        midi::MidiClock::install([this] { return m_queryTime.load(); },
                                 [this](int ms) { m_queryTime.store(m_queryTime.load() + ms / 1000.0); });
    }

    void TearDown() override
    {
        midi::MidiController::deleteInstance();
        midi::MidiClock::install({}, {});
        midi::activeConsoles.clear();
        midi::deviceMappings.clear();
        midi::deviceHeaders.clear();
        EngineWithTracks::TearDown();
    }

    QString putMapping(const QString &name, const QByteArray &bytes)
    {
        const QString folder = home.dataFolder() + QStringLiteral("/midi");
        QDir().mkpath(folder);
        EXPECT_TRUE(dj::test::writeFile(folder + QLatin1Char('/') + name, bytes));
        return folder + QLatin1Char('/') + name;
    }

    dj::test::FakeMidiBackend midi;
    dj::test::FakeHidBackend hid;

private:
    std::atomic<double> m_queryTime{0};
};

TEST_F(ControllerEndToEnd, AddedControllerWithTheChosenMappingPlaysTheDeckAfterARestart)
{
    holdClock();
    ASSERT_TRUE(load(1, track(QStringLiteral("song.wav"))));
    midi.addPort(QStringLiteral("Ctl"));
    const QString playing = putMapping(QStringLiteral("a.djm"), dj::test::playMapping(QStringLiteral("Ctl"),
                                                                                    QStringLiteral("Plays")));
    putMapping(QStringLiteral("b.djm"),
               QByteArray("<midi name=\"Ctl\" map-name=\"Silent\"><midi-device/><midi-map/></midi>"));

    {
        settings_hardware_control hardware;
        settings_mapping mapping;
        QStringList shown;
        dj::test::chooseMenuEntry(0, &shown);
        hardware.findChild<QPushButton *>(QStringLiteral("_buttonAddMidi"))->click();
        ASSERT_EQ(shown, QStringList{"Ctl (MIDI)"});
        ASSERT_EQ(midi::activeConsoles.size(), 1);
        // The controller's own file is the silent one.
        ASSERT_NE(midi::openMappingEditors.first()->mappingFilePath(), playing);

        MidiFinderThread *listed = mapping.findChild<MidiFinderThread *>();
        mapping.show();
        ASSERT_TRUE(dj::test::waitFor([&] { return listed->isFinished(); }));
        QCoreApplication::processEvents();
        auto *table = mapping.findChild<QTableWidget *>(QStringLiteral("_mapping_table"));
        ASSERT_EQ(table->rowCount(), 2);
        table->selectRow(table->item(0, 0)->text() == QStringLiteral("Plays") ? 0 : 1);

        // Apply as the settings window runs it.
        ASSERT_TRUE(hardware.check_settings());
        ASSERT_TRUE(mapping.check_settings());
        hardware.save_settings();
        mapping.save_settings();
    }
    midi::MidiController::deleteInstance();
    midi::activeConsoles.clear();
    midi::deviceMappings.clear();
    midi::deviceHeaders.clear();

    // The next start.
    settings_hardware_control hardware;
    ASSERT_EQ(midi::openMappingEditors.size(), 1);
    EXPECT_EQ(midi::openMappingEditors.first()->mappingFilePath(), playing);
    midi::MidiController *manager = midi::MidiController::instance();
    QObject::connect(manager, &midi::MidiController::send_midi_action, engine, &BassControl::received_ui_action);
    manager->start();
    ASSERT_TRUE(dj::test::waitFor([&] { return midi.openStreams(QStringLiteral("Ctl")) == 2; }));
    ASSERT_FALSE(isPlaying(1));

    midi.push(QStringLiteral("Ctl"), dj::test::shortMessage(0x90, 0x3C, 0x7F));
    EXPECT_TRUE(dj::test::waitFor([&] {
        playOn(0.01);
        return isPlaying(1);
    }));
}

} // namespace
} // namespace dj::audio::test

// A controller from the system to the deck: "+" adds the fake port, the
// mapping page chooses its mapping and Apply stores both; at the next start
// the pages and a new manager read them, and the controller's button plays
// the deck of the engine on the no-sound device.

#include "midi/mapping_files.h"
#include "midi/midi_utils.h"
#include "settings/controllers/midi_controller_edit.h"
#include "settings/controllers/midi_finder_thread.h"
#include "settings/controllers/midi_mapping_widget.h"
#include "settings/controllers/settings_hardware_control.h"
#include "settings/controllers/settings_mapping.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/settings/controllers/controller_rig.h"
#include "tests/view/button_test_support.h"
#include "view/buttons/button_view.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

namespace dj::audio::test {
namespace {

using dj::test::consoleNamed;

// Both tests run in two halves around a simulated restart inside one process. The first half lives
// in an inner scope: it builds the settings pages, works them through their real buttons and
// tables, and saves. When the scope has destroyed the pages, the manager is deleted and the global
// console, mapping and header lists are emptied, so the second half has to rebuild them from what
// was stored. It then connects the new manager to the engine, starts it and pushes raw MIDI bytes
// into the fake port until deck 1 plays. The fixture supplies the fake backends and a MIDI clock
// that moves only when the code waits on it.
class ControllerEndToEnd : public EngineWithTracks
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because it prepares the engine and the data folder used by
        // the tests.
        EngineWithTracks::SetUp();
        midi::registerMappingMetaTypes();
        // The first function gives the time in seconds, the second stands in for sleeping and
        // takes milliseconds: a wait of 250 ms returns at once and moves the time on by 0.25.
        midi::MidiClock::install([this] { return m_queryTime.load(); },
                                 [this](int ms) { m_queryTime.store(m_queryTime.load() + ms / 1000.0); });
    }

    void TearDown() override
    {
        // The manager goes before the clock functions are replaced, so it is never left running on
        // a clock taken from under it.
        midi::MidiController::deleteInstance();
        // The installed functions capture this fixture, so they must be replaced before it is
        // destroyed.
        midi::MidiClock::install({}, {});
        // These lists are global and would otherwise carry one test's controllers into the next.
        midi::activeConsoles.clear();
        midi::deviceMappings.clear();
        midi::deviceHeaders.clear();
        EngineWithTracks::TearDown();
    }

    // Writes a mapping file into the midi folder under the test's data folder, creating the folder
    // if needed, and returns the full path, which the tests later compare with the editor's path.
    // A failed write is reported but does not stop the test, and the path is still returned.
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
    QString playing;

    {
        settings_hardware_control hardware;
        // Files that come after the page was built: a controller with a file
        // at the start is taken into use without "+".
        playing = putMapping(QStringLiteral("a.djm"), dj::test::playMapping(QStringLiteral("Ctl"),
                                                                            QStringLiteral("Plays")));
        putMapping(QStringLiteral("b.djm"),
                   QByteArray("<midi name=\"Ctl\" map-name=\"Silent\"><midi-device/><midi-map/></midi>"));
        // Built after both files are on disk, so that its listing can find them.
        settings_mapping mapping;
        QStringList shown;
        // Has to be set up before the click: the menu opens and is answered during the click, and
        // shown is already filled when the click returns.
        dj::test::chooseMenuEntry(0, &shown);
        hardware.findChild<QPushButton *>(QStringLiteral("_buttonAddMidi"))->click();
        ASSERT_EQ(shown, QStringList{"Ctl (MIDI)"});
        ASSERT_EQ(midi::activeConsoles.size(), 1);
        // The controller's own file is the silent one.
        ASSERT_NE(midi::openMappingEditors.first()->mappingFilePath(), playing);

        MidiFinderThread *listed = mapping.findChild<MidiFinderThread *>();
        mapping.show();
        ASSERT_TRUE(dj::test::waitFor([&] { return listed->isFinished(); }));
        // The thread's end does not mean that the table is filled; results queued for this thread
        // are delivered here.
        QCoreApplication::processEvents();
        auto *table = mapping.findChild<QTableWidget *>(QStringLiteral("_mapping_table"));
        ASSERT_EQ(table->rowCount(), 2);
        // The order of the rows is not assumed: with exactly two rows, if the first is not "Plays"
        // the second must be.
        table->selectRow(table->item(0, 0)->text() == QStringLiteral("Plays") ? 0 : 1);

        // Apply as the settings window runs it.
        ASSERT_TRUE(hardware.check_settings());
        ASSERT_TRUE(mapping.check_settings());
        // Saving starts only after both pages have passed their check, so a refusal by either ends
        // the test with nothing saved.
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
    // Before the choice the editor held the other file, so this path can only come from the stored
    // choice.
    EXPECT_EQ(midi::openMappingEditors.first()->mappingFilePath(), playing);
    midi::MidiController *manager = midi::MidiController::instance();
    // Connected before the start, so that no action can be sent while nobody listens.
    QObject::connect(manager, &midi::MidiController::send_midi_action, engine, &BassControl::received_ui_action);
    manager->start();
    // The message is pushed only once the port's streams are open, since a closed port has no one
    // to receive it.
    ASSERT_TRUE(dj::test::waitFor([&] { return midi.openStreams(QStringLiteral("Ctl")) == 2; }));
    ASSERT_FALSE(isPlaying(1));

    // Note on, channel 1, key 60, velocity 127.
    midi.push(QStringLiteral("Ctl"), dj::test::shortMessage(0x90, 0x3C, 0x7F));
    // The condition also does work: each try moves playback on by 0.01 before asking, because the
    // clock is held and would not advance by itself.
    EXPECT_TRUE(dj::test::waitFor([&] {
        playOn(0.01);
        return isPlaying(1);
    }));
}


// The learn editor on the same way: the mapping page's Edit opens it (here
// in a plain host standing for the browser panel), the controller's moves and
// the skin's play button fill it, Ok writes the file, and after a restart the
// learned button plays the deck.
TEST_F(ControllerEndToEnd, AMappingLearnedInTheWindowPlaysTheDeckAfterARestart)
{
    holdClock();
    ASSERT_TRUE(load(1, track(QStringLiteral("song.wav"))));
    midi.addPort(QStringLiteral("Ctl"));
    QString learned;

    QWidget host;
    midi_mapping_widget *editor = nullptr;
    // The settings object outlives the test, so host is given as context: the connection ends with
    // it, and the captured editor pointer is not used afterwards.
    QObject::connect(&app_settings::instance(), &app_settings::mapping_mode_changed, &host,
                     [&](MappingData *mapping) {
                         editor = new midi_mapping_widget(&host);
                         editor->setMappingData(mapping);
                         // Passes the editor's result back through the settings object, which is
                         // how the mapping page hears that learning is over.
                         QObject::connect(editor, &midi_mapping_widget::mappingFinished, &host, [](bool complete) {
                             emit app_settings::instance().mapping_mode_finished(complete);
                         });
                     });
    {
        settings_hardware_control hardware;
        // After the page was built, so that "+" takes the controller into use.
        learned = putMapping(QStringLiteral("learned.djm"),
                             QByteArray("<midi name=\"Ctl\" map-name=\"Learned\"><midi-device/><midi-map/></midi>"));
        settings_mapping mapping;
        QStringList shown;
        dj::test::chooseMenuEntry(0, &shown);
        hardware.findChild<QPushButton *>(QStringLiteral("_buttonAddMidi"))->click();
        ASSERT_EQ(shown, QStringList{"Ctl (MIDI)"});
        ASSERT_EQ(midi::activeConsoles.size(), 1);
        midi::MidiController *manager = midi::MidiController::instance();
        // Started before the editor opens, because learning needs messages arriving from the open
        // port.
        manager->start();
        ASSERT_TRUE(dj::test::waitFor([&] { return midi.openStreams(QStringLiteral("Ctl")) == 2; }));

        MidiFinderThread *listed = mapping.findChild<MidiFinderThread *>();
        mapping.show();
        ASSERT_TRUE(dj::test::waitFor([&] { return listed->isFinished(); }));
        QCoreApplication::processEvents();
        auto *table = mapping.findChild<QTableWidget *>(QStringLiteral("_mapping_table"));
        // Stays -1 if no row has the name, which stops the test before a row is selected.
        int row = -1;
        for (int r = 0; r < table->rowCount(); ++r) {
            if (table->item(r, 0)->text() == QStringLiteral("Learned"))
                row = r;
        }
        ASSERT_GE(row, 0);
        table->selectRow(row);
        auto *edit = mapping.findChild<QPushButton *>(QStringLiteral("_btnEdit"));
        ASSERT_FALSE(edit->isHidden());
        // The editor is created during the click, so the pointer can be checked straight
        // afterwards.
        edit->click();
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(app_settings::instance().learnModeActive.load());

        // Control change on channel 1, controller 16, value 64. The learned name is these three
        // bytes in lower-case hex, "b0 10 40".
        midi.push(QStringLiteral("Ctl"), dj::test::shortMessage(0xB0, 0x10, 0x40), 10);
        ASSERT_TRUE(dj::test::waitFor([&] { return editor->table()->rowCount() == 1; }));
        // Points at the mapping being edited, not a snapshot, so the same pointer shows the second
        // control further down. It is for use only until Ok, after which the page has no edited
        // mapping.
        const MappingData *edited = mapping.editedMapping();
        EXPECT_EQ(edited->mappings.first().control.name, QStringLiteral("b0 10 40"));
        EXPECT_EQ(editor->findChild<QComboBox *>(QStringLiteral("_controlTypeComboBox"))->currentText(),
                  QStringLiteral("Encoder"));

        // A different control, so it gets a row of its own, and the click on the skin's button
        // below then gives that row its action.
        midi.push(QStringLiteral("Ctl"), dj::test::shortMessage(0x90, 0x3C, 0x7F), 20);
        ASSERT_TRUE(dj::test::waitFor([&] { return editor->table()->rowCount() == 2; }));
        QWidget skin;
        auto *play = new view::button_view(&skin, QStringLiteral("#000000#ffffff;1;play;0;;;;;;;;"));
        // The button needs an area and a shown parent before a mouse click can reach it.
        play->resize(20, 20);
        skin.show();
        dj::test::click(*play);
        // Index 1 is the note learned last; the encoder at index 0 is not the one that takes the
        // action.
        EXPECT_EQ(edited->mappings.at(1).action, UI_PLAY);
        EXPECT_EQ(edited->mappings.at(1).channel, 1);
        // Nothing played while learning.
        playOn(0.01);
        EXPECT_FALSE(isPlaying(1));

        // Ok runs the whole chain within the click: the editor finishes, the signal is passed on,
        // learning is switched off and the page lets go of the mapping.
        editor->findChild<QPushButton *>(QStringLiteral("_okPushButton"))->click();
        EXPECT_FALSE(app_settings::instance().learnModeActive.load());
        EXPECT_EQ(mapping.editedMapping(), nullptr);
        ASSERT_TRUE(hardware.check_settings());
        ASSERT_TRUE(mapping.check_settings());
        hardware.save_settings();
        mapping.save_settings();
    }
    midi::MidiController::deleteInstance();
    midi::activeConsoles.clear();
    midi::deviceMappings.clear();
    midi::deviceHeaders.clear();

    settings_hardware_control hardware;
    ASSERT_EQ(midi::openMappingEditors.size(), 1);
    // This file began with an empty map, so whatever the button does from here on was learned
    // above.
    EXPECT_EQ(midi::openMappingEditors.first()->mappingFilePath(), learned);
    midi::MidiController *manager = midi::MidiController::instance();
    QObject::connect(manager, &midi::MidiController::send_midi_action, engine, &BassControl::received_ui_action);
    manager->start();
    ASSERT_TRUE(dj::test::waitFor([&] { return midi.openStreams(QStringLiteral("Ctl")) == 2; }));
    // The same three bytes as were learned for play.
    midi.push(QStringLiteral("Ctl"), dj::test::shortMessage(0x90, 0x3C, 0x7F));
    EXPECT_TRUE(dj::test::waitFor([&] {
        playOn(0.01);
        return isPlaying(1);
    }));
}

} // namespace
} // namespace dj::audio::test

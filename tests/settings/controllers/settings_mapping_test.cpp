// The mapping page: the finder's list of a controller's files, the choice
// committed on apply, names edited in place, import, delete, new and
// duplicate numbering, and files that do not read.

#include "midi/mapping_actions.h"
#include "settings/controllers/midi_controller_edit.h"
#include "midi/mapping_files.h"
#include "settings/controllers/mapping_headers.h"
#include "settings/controllers/midi_finder_thread.h"
#include "settings/controllers/settings_mapping.h"
#include "settings/window/settings_window.h"
#include "tests/settings/controllers/controller_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/wait_for.h"

#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <memory>

namespace dj {
namespace {

using test::consoleNamed;

// Drives the mapping settings page against mapping files on disk and checks where each action
// leaves its result. Each page test first writes its files, then builds the pages, whose list a
// finder thread fills on show, and then works the page through its table, its button slots or its
// import method. Results are read back from three sides: the rows the page lists, the shared midi
// tables and open editors, and the files themselves. The files have to be there before the pages
// are made, since the listing is read when the page is shown. The first test needs no page and
// checks the numbering rule alone.
ConsoleMapping named(const QString &mapName)
{
    ConsoleMapping mapping;
    mapping.mapName = mapName;
    return mapping;
}

TEST(MappingNumbers, NewAndDuplicateTakeOneAboveTheHighestNumber)
{
    // Names without a number after the prefix count for nothing, so an empty list and "Mapping x"
    // both give 1. The highest number counts wherever it stands: 3 and 7 give 8 in both orders.
    // Two digits are read at most, so "Mapping 12345" counts as 12 and gives 13. The prefix must
    // match in case and stand at the start, which is why "mapping 5" and "My Mapping 5" give 1.
    const struct
    {
        QStringList names;
        const char *prefix;
        int next;
    } cases[] = {
        {{}, "Mapping", 1},
        {{"Mapping 3", "Mapping 7"}, "Mapping", 8},
        {{"Mapping 7", "Mapping 3"}, "Mapping", 8},
        {{"Mapping 99"}, "Mapping", 100},
        {{"Mapping", "Mapping x", "Mapping  "}, "Mapping", 1},
        {{"Mapping 12345"}, "Mapping", 13},
        {{"mapping 5", "My Mapping 5"}, "Mapping", 1},
        {{"Duplicate 4", "Mapping 9"}, "Duplicate", 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.names.join(QLatin1Char(',')).toStdString());
        QList<ConsoleMapping> rows;
        for (const QString &name : c.names)
            rows.append(named(name));
        EXPECT_EQ(nextMappingNumber(rows, QLatin1String(c.prefix)), c.next);
    }
}

// One controller, Ctl, is plugged in and configured for each test. The pages stay null until a
// test calls makePages, which leaves room to put files in place first.
class MappingPage : public test::ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        midi.addPort(QStringLiteral("Ctl"));
        storeConfigured({consoleNamed(QStringLiteral("Ctl"))});
    }

    void TearDown() override
    {
        // The pages go before the base fixture takes its rig down, in the reverse of the order
        // they were made. Left to the member destructors, they would outlive
        // ControllerTest::TearDown.
        mappingPage.reset();
        hardwarePage.reset();
        ControllerTest::TearDown();
    }

    // Both pages, the mapping page shown with its list of Ctl's files.
    void makePages()
    {
        hardwarePage = std::make_unique<settings_hardware_control>();
        mappingPage = std::make_unique<settings_mapping>();
        // Borrowed from the page, which owns the widget, so the pointer is good only while
        // mappingPage lives.
        table = mappingPage->findChild<QTableWidget *>(QStringLiteral("_mapping_table"));
        showList();
    }

    void showList()
    {
        // Taken before the show, so the wait below watches the finder the page holds at that
        // moment.
        MidiFinderThread *filled = mappingPage->findChild<MidiFinderThread *>();
        // Showing a widget that is already visible does nothing, so it is hidden first to make the
        // show count.
        mappingPage->hide();
        mappingPage->show();
        ASSERT_TRUE(test::waitFor([&] { return filled->isFinished(); }));
        // A finished thread does not yet mean a filled table: what it queued for this thread is
        // delivered only when events are processed here.
        QCoreApplication::processEvents();
    }

    QStringList listedNames() const
    {
        QStringList names;
        for (const ConsoleMapping &mapping : mappingPage->listedMappings())
            names.append(mapping.mapName);
        return names;
    }

    // The index in the listed mappings doubles as the table row, which holds only while both keep
    // the same order. An unknown name gives -1, and of two equal names the first is found.
    int rowOf(const QString &mapName) const { return listedNames().indexOf(mapName); }

    std::unique_ptr<settings_hardware_control> hardwarePage;
    std::unique_ptr<settings_mapping> mappingPage;
    QTableWidget *table = nullptr;
};

TEST_F(MappingPage, ListsOnlyTheControllersFilesOfBothPatterns)
{
    // The second name is written first, so the expected order cannot come from the order of
    // writing. The last two files each fail on one point only: other.djm has a listed extension
    // but another device, notes.txt the right device but an extension that is not listed.
    putMapping(QStringLiteral("b.djm"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("Second")));
    putMapping(QStringLiteral("a.xml"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("First")));
    putMapping(QStringLiteral("other.djm"), test::playMapping(QStringLiteral("Other"), QStringLiteral("Theirs")));
    putMapping(QStringLiteral("notes.txt"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("Text")));
    makePages();
    // With a single configured controller the page selects it without being asked.
    EXPECT_EQ(mappingPage->selectedDevice().names, QStringList{"Ctl"});
    EXPECT_EQ(listedNames(), (QStringList{"First", "Second"}));
    EXPECT_TRUE(mappingPage->findChild<QFrame *>(QStringLiteral("mapping_frame"))->isVisible());
    for (const char *shown : {"_btnNew", "_btnDuplicate", "_btnEdit"})
        EXPECT_TRUE(mappingPage->findChild<QPushButton *>(QLatin1String(shown))->isVisible());
}

TEST_F(MappingPage, EditStartsMappingModeAndOnlyACompleteEndWritesTheFile)
{
    const QString path = putMapping(QStringLiteral("a.djm"), test::playMapping(QStringLiteral("Ctl"),
                                                                                QStringLiteral("First")));
    makePages();
    ASSERT_EQ(table->rowCount(), 1);
    table->selectRow(0);
    // Kept to show that the cancelled round leaves the file byte for byte as it was.
    const QByteArray before = test::readFile(path);
    QSignalSpy started(&app_settings::instance(), &app_settings::mapping_mode_changed);
    app_settings &hub = app_settings::instance();
    // The settings window stands aside while the mapping is learned and comes back after.
    settings_manager::save_and_close();
    settings_manager::set_window_factory([] { return new settings_window; });
    settings_manager *store = settings_manager::instance();
    store->show_settings(true);
    ASSERT_NE(store->window(), nullptr);
    ASSERT_TRUE(store->window()->isVisible());

    // Another owner's learn keeps Edit from starting a second one.
    hub.learnModeActive = true;
    // The flag is set by hand, as if a learn were running elsewhere, and Edit must then emit
    // nothing. It is cleared again before the loop, or the first round would be refused too.
    mappingPage->on__btnEdit_pressed();
    EXPECT_TRUE(started.isEmpty());
    hub.learnModeActive = false;

    // The cancelled round comes first, while the file still has its original bytes. The completed
    // round then writes the changed channel.
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete);
        mappingPage->on__btnEdit_pressed();
        ASSERT_EQ(started.size(), 1);
        // Taking the signal out empties the spy, so the size check of 1 holds again in the second
        // round.
        MappingData *edited = started.takeFirst().at(0).value<MappingData *>();
        ASSERT_EQ(edited, mappingPage->editedMapping());
        EXPECT_TRUE(hub.learnModeActive.load());
        EXPECT_FALSE(store->window()->isVisible());
        ASSERT_EQ(edited->mappings.size(), 1);
        EXPECT_EQ(edited->mappings.first().action, UI_PLAY);
        EXPECT_EQ(edited->device, mappingPage->selectedDevice());
        // Changed in both rounds, but only the completed one may carry the 3 into the file.
        edited->mappings.first().channel = 3;
        emit hub.mapping_mode_finished(complete);
        EXPECT_FALSE(hub.learnModeActive.load());
        EXPECT_TRUE(store->window()->isVisible());
        // The page gives up the mapping once the mode has finished, so the edited pointer must not
        // be used after this.
        EXPECT_EQ(mappingPage->editedMapping(), nullptr);
        if (!complete)
            EXPECT_EQ(test::readFile(path), before);
    }
    MappingData reread;
    reread.device = consoleNamed(QStringLiteral("Ctl"));
    ASSERT_TRUE(midi::load_device_mapping(reread, path, true));
    // Reading the file back shows the new channel next to the old map name: the write kept the
    // header.
    ASSERT_EQ(reread.mappings.size(), 1);
    EXPECT_EQ(reread.mappings.first().channel, 3);
    EXPECT_EQ(reread.header.mapName, QStringLiteral("First"));
    settings_manager::save_and_close();
    // The factory is static and would otherwise carry over into later tests.
    settings_manager::set_window_factory({});
}

TEST_F(MappingPage, ApplyCommitsTheChosenFileAndStoresThePair)
{
    const QString chosen =
        putMapping(QStringLiteral("a.djm"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("First")));
    const QString found =
        putMapping(QStringLiteral("b.djm"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("Second")));
    makePages();
    // The controller's own file is the last one in name order.
    ASSERT_EQ(midi::openMappingEditors.first()->mappingFilePath(), found);
    QSignalSpy changes(&app_settings::instance(), &app_settings::settings_changed);
    table->selectRow(rowOf(QStringLiteral("First")));
    // This is the apply step. Selecting the row alone is not yet the commit.
    ASSERT_TRUE(mappingPage->check_settings());

    // The choice has to arrive in three places: the header table by device, the open editor and
    // the stored setting. One settings_changed covers all of it.
    EXPECT_EQ(midi::headerForDevice(midi::deviceHeaders, consoleNamed(QStringLiteral("Ctl"))).file, chosen);
    EXPECT_EQ(midi::openMappingEditors.first()->mappingFilePath(), chosen);
    EXPECT_EQ(changes.count(), 1);
    // The setting is stored encoded, so it is decoded before comparing. The pair reads as the
    // device's text, a semicolon and the full path of the chosen file.
    const QString pairs = settings_hardware_control::decodeSetting(
        settings_manager::instance()->get_value(SETTINGS_MIDI, QStringLiteral("midi-device-map-pairs")));
    EXPECT_EQ(pairs, QStringLiteral("Ctl&0&0&&0;") + chosen);

    // The same row again changes nothing.
    ASSERT_TRUE(mappingPage->check_settings());
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(MappingPage, NamesEditedInPlaceAreWrittenAtApply)
{
    const QString path =
        putMapping(QStringLiteral("a.djm"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("First")));
    makePages();
    table->item(0, 0)->setText(QStringLiteral("Renamed"));
    table->item(0, 1)->setText(QStringLiteral("Mine now"));
    // Two cells of the same row were edited, yet there is one entry with 1: the state belongs to
    // the row and does not count edits.
    EXPECT_EQ(mappingPage->rowStates(), QList<int>{1});
    ASSERT_TRUE(mappingPage->check_settings());

    const ConsoleMapping header = readConsoleMapping(path);
    EXPECT_EQ(header.mapName, QStringLiteral("Renamed"));
    EXPECT_EQ(header.description, QStringLiteral("Mine now"));
    // The bindings stay in the rewritten file.
    MappingData data;
    data.device = consoleNamed(QStringLiteral("Ctl"));
    ASSERT_TRUE(midi::load_device_mapping(data, path, true));
    EXPECT_EQ(data.mappings.size(), 1);
}

TEST_F(MappingPage, ImportKeepsOnlyTheFileNameAndRefusesOtherControllersFiles)
{
    makePages();
    const QString outside = home.path(QStringLiteral("elsewhere/deep/mine.djm"));
    QDir().mkpath(QFileInfo(outside).path());
    ASSERT_TRUE(test::writeFile(outside, test::playMapping(QStringLiteral("Ctl"), QStringLiteral("Imported"))));
    mappingPage->importMidiMappingFile(outside);
    const QString target = userMidiFolder() + QStringLiteral("/mine.djm");
    // The import copies the bytes as they are. The folders elsewhere/deep are dropped and only
    // mine.djm is kept as the name.
    EXPECT_EQ(test::readFile(target), test::readFile(outside));
    // The new row arrives through the event loop, so events are processed on each poll; waiting
    // alone would never see it.
    ASSERT_TRUE(test::waitFor([&] {
        QCoreApplication::processEvents();
        return listedNames().contains(QStringLiteral("Imported"));
    }));
    // An imported file is also put to use at once, without a separate apply.
    EXPECT_EQ(midi::openMappingEditors.first()->mappingFilePath(), target);

    const QString foreign = home.path(QStringLiteral("elsewhere/theirs.djm"));
    ASSERT_TRUE(test::writeFile(foreign, test::playMapping(QStringLiteral("Other"), QStringLiteral("Theirs"))));
    // Has to exist before the import, since the message box holds the call until it is answered.
    test::MessageBoxAnswerer answers;
    mappingPage->importMidiMappingFile(foreign);
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].text, QStringLiteral("XML file does not corespond to the currently selected device!"));
    // The device is checked before the copy, so a refused file leaves nothing in the user folder.
    EXPECT_FALSE(QFileInfo::exists(userMidiFolder() + QStringLiteral("/theirs.djm")));
}

TEST_F(MappingPage, DeleteRemovesTheUserFileButNotTheOneInUse)
{
    const QString spare =
        putMapping(QStringLiteral("a.djm"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("First")));
    const QString inUse =
        putMapping(QStringLiteral("b.djm"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("Second")));
    makePages();
    // Fixes which file is in use, because the two button checks below depend on it.
    ASSERT_EQ(midi::headerForDevice(midi::deviceHeaders, consoleNamed(QStringLiteral("Ctl"))).file, inUse);
    auto *remove = mappingPage->findChild<QPushButton *>(QStringLiteral("_btnDelete"));
    table->selectRow(rowOf(QStringLiteral("Second")));
    EXPECT_FALSE(remove->isEnabled());
    table->selectRow(rowOf(QStringLiteral("First")));
    ASSERT_TRUE(remove->isEnabled());

    // The box's own buttons: the first one, "Delete", accepts.
    auto *timer = new QTimer(mappingPage.get());
    // The click on Delete does not return while the modal box is open, so the answer must come
    // from a timer that runs inside the box's own event loop. Ticks before the box appears find no
    // modal widget and do nothing.
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Stopped before the click, so that a later tick cannot press a button again.
            timer->stop();
            box->buttons().first()->click();
        }
    });
    timer->start(5);
    remove->click();
    EXPECT_FALSE(QFileInfo::exists(spare));
    EXPECT_TRUE(QFileInfo::exists(inUse));
    // No wait is needed: the row is already gone when the click returns.
    EXPECT_EQ(listedNames(), QStringList{"Second"});
}

TEST_F(MappingPage, NewAndDuplicateCreateNumberedUserFiles)
{
    // The files are called 3 and 7, but the numbering goes by the map names inside them. The
    // highest is 7, so the new one becomes "Mapping 8", which also names its .xml file.
    putMapping(QStringLiteral("3.djm"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("Mapping 3")));
    putMapping(QStringLiteral("7.djm"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("Mapping 7")));
    makePages();
    mappingPage->on__btnNew_pressed();
    const QString created = userMidiFolder() + QStringLiteral("/Mapping 8.xml");
    ASSERT_TRUE(QFileInfo::exists(created));
    EXPECT_EQ(readConsoleMapping(created).description, QStringLiteral("New mapping for Ctl"));
    EXPECT_EQ(listedNames().last(), QStringLiteral("Mapping 8"));

    table->selectRow(rowOf(QStringLiteral("Mapping 3")));
    mappingPage->on__btnDuplicate_pressed();
    // Duplicates count on their own: with no "Duplicate" row listed the number is 1, even though
    // "Mapping 8" exists by now. The copy gets a name and description of its own instead of those
    // of "Mapping 3".
    const QString copy = userMidiFolder() + QStringLiteral("/Duplicate 1.xml");
    ASSERT_TRUE(QFileInfo::exists(copy));
    const ConsoleMapping header = readConsoleMapping(copy);
    EXPECT_EQ(header.mapName, QStringLiteral("Duplicate 1"));
    EXPECT_EQ(header.description, QStringLiteral("Duplicate mapping for Ctl"));
}

TEST_F(MappingPage, NoNewMappingAbove99)
{
    // One above 99 would be 100, which the page refuses to create.
    putMapping(QStringLiteral("99.djm"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("Mapping 99")));
    makePages();
    test::LogCapture log;
    mappingPage->on__btnNew_pressed();
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("can't create midi mapping higher than 99, rename some of the others")));
    EXPECT_EQ(listedNames(), QStringList{"Mapping 99"});
    // The one file is 99.djm itself, so the refusal came before anything was written.
    EXPECT_EQ(QDir(userMidiFolder()).entryList(QDir::Files).size(), 1);
}

TEST_F(MappingPage, ImportOfAFileThatDoesNotReadSaysWhyAndChangesNothing)
{
    const QString good =
        putMapping(QStringLiteral("good.djm"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("Good")));
    makePages();
    const QByteArray goodBytes = test::readFile(good);
    const QString broken = home.path(QStringLiteral("broken.djm"));
    // Cut after 90 bytes, the document ends before its elements are closed, so the parser fails
    // rather than the device check.
    ASSERT_TRUE(test::writeFile(broken, test::playMapping(QStringLiteral("Ctl"), QStringLiteral("Broken")).left(90)));
    test::MessageBoxAnswerer answers;
    mappingPage->importMidiMappingFile(broken);

    ASSERT_EQ(answers.seen().size(), 1);
    const QString said = answers.seen()[0].text;
    // Only the start is compared, which leaves the rest of the message free to give the parser's
    // details.
    EXPECT_TRUE(said.startsWith(QStringLiteral("broken.djm is not a mapping file that can be read: not XML")))
        << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(userMidiFolder() + QStringLiteral("/broken.djm")));
    // The controller keeps the file it had, and the loaded mapping count stays at 1.
    EXPECT_EQ(midi::openMappingEditors.first()->mappingFilePath(), good);
    EXPECT_EQ(midi::mappingsForDevice(midi::deviceMappings, consoleNamed(QStringLiteral("Ctl"))).size(), 1);
    EXPECT_EQ(test::readFile(good), goodBytes);
}

TEST_F(MappingPage, RefusedFileKeepsTheLoadedMappingAndOtherFiles)
{
    const QString good =
        putMapping(QStringLiteral("good.djm"), test::playMapping(QStringLiteral("Ctl"), QStringLiteral("Good")));
    const QString master = putMapping(QStringLiteral("master.djm"),
                                      test::playMapping(QStringLiteral("Master"), QStringLiteral("Master")));
    // This file is well-formed XML and names the right device. Only the added min of -5 is outside
    // the allowed range, so the refusal comes from checking the value and not from the parser.
    const QString bad = putMapping(QStringLiteral("bad.djm"),
                                   test::playMapping(QStringLiteral("Ctl"), QStringLiteral("Bad"))
                                       .replace("903C{value}\"/>", "903C{value}\" min=\"-5\"/>"));
    makePages();
    const QByteArray goodBytes = test::readFile(good);
    const QByteArray masterBytes = test::readFile(master);
    // The starting point for the same check after the refused load: one mapping is loaded for Ctl.
    ASSERT_EQ(midi::mappingsForDevice(midi::deviceMappings, consoleNamed(QStringLiteral("Ctl"))).size(), 1);
    // The file that does not read lists with a default header, which is no match for Ctl.
    EXPECT_EQ(listedNames(), QStringList{"Good"});

    test::LogCapture log;
    EXPECT_FALSE(midi::openMappingEditors.first()->loadMapping(bad, true));
    // A failed load must not move the editor to the bad path or drop the mapping already loaded.
    // The files of this and of the other controller stay unwritten as well.
    EXPECT_EQ(midi::openMappingEditors.first()->mappingFilePath(), good);
    EXPECT_EQ(midi::mappingsForDevice(midi::deviceMappings, consoleNamed(QStringLiteral("Ctl"))).size(), 1);
    EXPECT_TRUE(log.lines().join('\n').contains(QLatin1String("min=-5 is out of range")));
    EXPECT_EQ(test::readFile(good), goodBytes);
    EXPECT_EQ(test::readFile(master), masterBytes);
}

} // namespace
} // namespace dj

// The mapping editor panel over a fake controller's mapping: its header and
// table, adding and deleting bindings, learning one from the controller and
// the skin, applying and reverting, the factory mapping, import and export.

#include "settings/controllers/midi_controller_edit.h"

#include "common/app_folders.h"
#include "midi/mapping_files.h"
#include "tests/settings/controllers/controller_rig.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_dialog_answerer.h"
#include "tests/support/message_box_answerer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

namespace dj {
namespace {

using midi::ControlMapping;
using midi::MidiControl;

// The fixture's userFile spells this name again as Ctl.djm, and the panel finds that file without
// being given a path, so the two have to change together.
const QString kPort = QStringLiteral("Ctl");

// The ids are part of what the header test checks: 0xABCD shows as ABCD, and 0x1A is padded to
// four digits as 001A.
console_id controller()
{
    console_id id = test::consoleNamed(kPort);
    id.vendorId = 0xABCD;
    id.productId = 0x1A;
    return id;
}

MidiControl control(const QString &name, const QString &message)
{
    MidiControl made;
    made.name = name;
    midi::ControlInput input;
    input.midi.parse(message);
    made.inputs.append(input);
    return made;
}

// The binding carries the whole control, not just its name; writeMapping() therefore has to gather
// the controls again from the bindings.
ControlMapping binding(const MidiControl &control, int action, int channel)
{
    ControlMapping made;
    made.control = control;
    made.action = action;
    made.channel = channel;
    return made;
}

// A mapping file of the controller with the given bindings.
bool writeMapping(const QString &path, const QList<ControlMapping> &bindings, const QString &name = "Test map")
{
    // Keyed by name, so two bindings of one control give a single control entry in the file.
    // Different controls must have different names, or the later one replaces the earlier.
    QHash<QString, MidiControl> controls;
    for (const ControlMapping &mapping : bindings)
        controls.insert(mapping.control.name, mapping.control);
    ConsoleMapping header;
    header.file = path;
    header.mapName = name;
    header.description = QStringLiteral("A test mapping");
    header.version = QStringLiteral("1.2");
    // The picture name written here is what HardwarePage is later told when the panel reports its
    // controller as connected.
    return midi::write_mapping_file({}, QStringLiteral("ctl.png"), {}, {}, {}, {}, controls, bindings, false,
                                    controller(), path, &header);
}

// The bindings of a mapping file as a new panel would read them.
QList<ControlMapping> readBindings(const QString &path)
{
    // The reader fills all of these through references. Only the bindings are returned; the others
    // exist because the call needs somewhere to put them.
    QString helpUrl, picture, sysex;
    QStringList onStart, onExit;
    QHash<QString, midi::MappingColor> colors;
    QHash<QString, MidiControl> controls;
    QList<ControlMapping> bindings;
    ConsoleMapping header;
    bool master = false;
    console_id id = controller();
    midi::read_mapping_file(helpUrl, picture, sysex, onStart, onExit, colors, controls, bindings, header, master, id,
                            path, true);
    return bindings;
}

// The keywords keep the order of the bindings. Tests that compare more than one action sort the
// list first, so they do not depend on the order in which a file is read.
QStringList actionsOf(const QList<ControlMapping> &bindings)
{
    QStringList actions;
    for (const ControlMapping &mapping : bindings)
        actions.append(common::uiActionKeyword(mapping.action));
    return actions;
}

// Answers each modal dialog that opens while it lives: the answer gets the dialog.
class DialogAnswerer
{
public:
    // Create it before the step that opens the dialog. A modal dialog runs its own event loop
    // inside that step, and this timer fires within it. The answer must close the dialog, or the
    // next tick, 10 ms later, records the title and answers again.
    explicit DialogAnswerer(std::function<void(QDialog *)> answer)
    {
        // The connection has no context object, but its sender is a member, so it ends together
        // with the answerer that the lambda captures.
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                titles.append(dialog->windowTitle());
                answer(dialog);
            }
        });
        m_timer.start(10);
    }

    QStringList titles;

private:
    QTimer m_timer;
};

// What the hardware page offers its panels.
class HardwarePage : public QWidget
{
    Q_OBJECT
public:
    QList<QStringList> connected;
    const console_id *device = nullptr;

public slots:
    // The test makes no connection to this slot; it only passes the page to the panel's
    // constructor. The slot's name and argument types are what the panel has to work with, so keep
    // them as they are.
    void receiveConsoleConnected(QString name, QString picture, console_id *devId)
    {
        connected.append({name, picture});
        // The pointer is kept, not the console_id behind it, so that the test can check it is the
        // panel's own object. It is valid only as long as that panel lives.
        device = devId;
    }
};

// Each test writes its mapping files first, then calls open(), which sets panel and table, and
// works on the live list through bindings(). The table pointer belongs to the panel and must not
// be used after panel is reset.
class MappingEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        userFile = midi::mappingFolders().user + QStringLiteral("/Ctl.djm");
        // writeMapping() and writeFile() are given paths in this folder before any panel exists,
        // so the folder has to be made here.
        QDir().mkpath(midi::mappingFolders().user);
    }

    // The panel goes while the rig with its fake backends and lists still stands. Declaring panel
    // after rig keeps the same order if this reset is ever removed.
    void TearDown() override { panel.reset(); }

    void open(const QString &path = QString())
    {
        // With an empty path the panel looks up the controller's mapping by itself; a test passes
        // a path when the file lies elsewhere or when it wants that file by name.
        panel = std::make_unique<midi_controller_edit>(id, path);
        panel->resize(600, 400);
        // isVisible() is true only for widgets whose parents are shown too, so the checks of the
        // refusal label depend on this call.
        panel->show();
        table = panel->findChild<QTableWidget *>(QStringLiteral("_midi_table_widget"));
    }

    QPushButton *button(const char *name) const
    {
        auto *found = panel->findChild<QPushButton *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QString line(const char *name) const { return panel->findChild<QLineEdit *>(QLatin1String(name))->text(); }

    QString cell(int row, int column) const
    {
        QTableWidgetItem *item = table->item(row, column);
        // A cell without an item reads as empty text, so a comparison fails with a message where a
        // null pointer would crash the test.
        return item ? item->text() : QString();
    }

    // This is a reference into the shared list, so tests change it to stand for an edit. It is
    // looked up by id on each call: after a test assigns another id, it gives that controller's
    // list.
    QList<ControlMapping> &bindings() const { return midi::mappingsForDevice(midi::deviceMappings, id); }

    // The row showing the control.
    int rowOf(const QString &control) const
    {
        // The search covers both columns, but the match is exact: "play" finds the control's cell
        // and not an action text that merely contains action=play. The result is -1 when nothing
        // matches.
        const QList<QTableWidgetItem *> found = table->findItems(control, Qt::MatchExactly);
        return found.isEmpty() ? -1 : found.first()->row();
    }

    const MidiControl play = control(QStringLiteral("play"), QStringLiteral("90 3C {value}"));
    const MidiControl cue = control(QStringLiteral("cue"), QStringLiteral("90 3D {value}"));
    // Being a member, the rig is complete before SetUp() asks for the mapping folders, and it
    // outlives the panel declared below it.
    test::ControllerRig rig;
    // The fake ports carry no USB ids; the mapping files' controller does.
    console_id id = controller();
    QString userFile;
    std::unique_ptr<midi_controller_edit> panel;
    QTableWidget *table = nullptr;
};

TEST_F(MappingEditor, ShowsTheMappingsHeaderAndBindings)
{
    ASSERT_TRUE(writeMapping(userFile, {binding(play, UI_PLAY, 1), binding(cue, UI_PAUSE, 2)}));
    QSignalSpy connected(&app_settings::instance(), &app_settings::settings_changed);
    open();
    EXPECT_EQ(line("_mappingNameLineEdit"), QStringLiteral("Test map"));
    EXPECT_EQ(line("_mappingDescriptionLineEdit"), QStringLiteral("A test mapping"));
    EXPECT_EQ(line("_versionLineEdit"), QStringLiteral("1.2"));
    EXPECT_EQ(line("_VIDLineEdit"), QStringLiteral("ABCD"));
    EXPECT_EQ(line("_PIDLineEdit"), QStringLiteral("001A"));
    ASSERT_EQ(table->rowCount(), 2);
    const int row = rowOf(QStringLiteral("play"));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(cell(row, 1).contains(QStringLiteral("action=play")));
    EXPECT_EQ(table->item(row, 0)->textAlignment(), int(Qt::AlignCenter));
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Midi command"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Action"));
    EXPECT_EQ(table->columnWidth(0), 250);
    // The second column takes what the first leaves, less 4 pixels: a table 580 wide would give
    // 580 - 254 = 326.
    EXPECT_EQ(table->columnWidth(1), table->width() - 254);
    EXPECT_EQ(panel->mappingFilePath(), userFile);
    EXPECT_TRUE(button("_delMIDIMapPushButton")->isEnabled());
}

TEST_F(MappingEditor, TellsItsPageThatItsControllerIsConnected)
{
    ASSERT_TRUE(writeMapping(userFile, {binding(play, UI_PLAY, 1)}));
    HardwarePage page;
    // The panel is built here, not through open(), because it needs the page as parent. It is
    // declared after the page and so destroyed first; in the other order the page would delete a
    // child that lives on the stack.
    midi_controller_edit onPage(controller(), QString(), &page);
    ASSERT_EQ(page.connected.size(), 1);
    EXPECT_EQ(page.connected.first(), (QStringList{kPort, QStringLiteral("ctl.png")}));
    EXPECT_EQ(page.device, &onPage.controller());
}

TEST_F(MappingEditor, AddAndDeleteBindings)
{
    open();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(button("_delMIDIMapPushButton")->isEnabled());
    EXPECT_FALSE(button("_ExportMIDIMapPushButton")->isEnabled());
    QSignalSpy changes(&app_settings::instance(), &app_settings::settings_changed);
    button("_addMIDIMapPushButton")->click();
    button("_addMIDIMapPushButton")->click();
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(bindings().size(), 2);
    // A new row becomes the current one, so after two additions the current row is 1.
    EXPECT_EQ(table->currentRow(), 1);
    // Adding empty bindings is not announced as a settings change; the two deletion clicks below
    // each are.
    EXPECT_EQ(changes.size(), 0);

    // The list is changed behind the table's back. The table shows it only after the next refill,
    // which the delete click brings about.
    bindings()[0].action = UI_PLAY;
    // clearSelection() leaves the current cell where it is. That both bindings survive the click
    // shows that deleting goes by the selection, not by the current row.
    table->clearSelection();
    button("_delMIDIMapPushButton")->click();
    EXPECT_EQ(bindings().size(), 2);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(cell(0, 1).contains(QStringLiteral("action=play")));

    table->setCurrentCell(0, 1);
    button("_delMIDIMapPushButton")->click();
    ASSERT_EQ(bindings().size(), 1);
    // Row 0 held the play action; an action of 0 shows that the untouched second binding is the
    // one left.
    EXPECT_EQ(bindings().first().action, 0);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(MappingEditor, LearnsABindingFromTheControllerAndTheSkin)
{
    ASSERT_TRUE(rig.plugIn({kPort}));
    // The manager knows the fake port by name alone. The panel must use the same identity, without
    // USB ids, or the messages pushed below would belong to another controller.
    id = test::consoleNamed(kPort);
    userFile = midi::mappingFolders().user + QStringLiteral("/Ctl.djm");
    open();
    auto *manager = midi::MidiController::instance();
    QSignalSpy actions(manager, &midi::MidiController::send_midi_action);
    button("_learnMIDIMapPushButton")->click();
    ASSERT_TRUE(app_settings::instance().learnModeActive.load());
    ASSERT_EQ(table->rowCount(), 1);
    auto *editor = qobject_cast<MidiCommandWidget *>(table->indexWidget(table->model()->index(0, 0)));
    ASSERT_NE(editor, nullptr);
    // While learning, the cell's editor has no list of controls to pick from; opened by editItem()
    // in a later test, it has one.
    EXPECT_EQ(editor->comboBox(), nullptr);

    // The learned control is named after its message bytes in lower-case hex, so 0xB0, 0x10, 0x40
    // becomes "b0 10 40". The message does not arrive within the call, hence the wait.
    rig.midi.push(kPort, test::shortMessage(0xB0, 0x10, 0x40), 10);
    ASSERT_TRUE(test::waitFor([&] { return bindings().first().control.name == QStringLiteral("b0 10 40"); }));
    // A second message of the same learn is not taken.
    rig.midi.push(kPort, test::shortMessage(0xB0, 0x11, 0x40), 11);
    // The skin's button supplies the action.
    control_value pressed;
    pressed.pressed = true;
    // The test emits the signal itself in place of the skin. The action completes the learn, so
    // learnModeActive has to be off straight afterwards.
    emit app_settings::instance().control_learned(UI_PLAY, 1, pressed);
    EXPECT_FALSE(app_settings::instance().learnModeActive.load());
    EXPECT_EQ(bindings().first().action, int(UI_PLAY));
    EXPECT_EQ(bindings().first().channel, 1);
    EXPECT_TRUE(cell(0, 1).contains(QStringLiteral("action=play")));

    // The binding plays: the control pushed fully is the action, and the cell
    // editor closes on it, showing the learned control.
    const int before = actions.size();
    // Same control as learned, 0xB0 0x10, but with the value at its top, 0x7F instead of 0x40. It
    // has to be matched by the control, not by the whole message.
    rig.midi.push(kPort, test::shortMessage(0xB0, 0x10, 0x7F), 12);
    ASSERT_TRUE(test::waitFor([&] { return cell(0, 0) == QStringLiteral("b0 10 40"); }));
    // Only a growth over the count taken before the push proves that this message caused the
    // action.
    ASSERT_GT(actions.size(), before);
    EXPECT_EQ(actions.last().at(0).value<UIActionEnum>(), UI_PLAY);
    EXPECT_EQ(bindings().size(), 1);
    EXPECT_EQ(bindings().first().control.name, QStringLiteral("b0 10 40"));
    ASSERT_TRUE(panel->commitChanges());
    // The file is read back from disk, so this checks what a new panel would load and not the list
    // in memory.
    EXPECT_EQ(actionsOf(readBindings(userFile)), QStringList{QStringLiteral("play")});
}

TEST_F(MappingEditor, AnActionLearnedWithoutASelectionAddsABindingCarryingOnlyIt)
{
    open();
    button("_learnMIDIMapPushButton")->click();
    button("_learnMIDIMapPushButton")->click();
    table->clearSelection();
    emit app_settings::instance().control_learned(UI_STOP, 2, control_value());
    // The stop action has already ended the learn, so this second one must have no effect: the
    // last binding still carries UI_STOP.
    emit app_settings::instance().control_learned(UI_PAUSE, 2, control_value());
    // Learned once however often learn was pressed; each learn that had no selection added a row.
    ASSERT_EQ(bindings().size(), 2);
    EXPECT_EQ(bindings().last().action, int(UI_STOP));
    // No controller message came before the action, so the new binding has an action but no
    // control yet.
    EXPECT_TRUE(bindings().last().control.name.isEmpty());
}

TEST_F(MappingEditor, ClosingTheCellEditorBeforeAnyMessageEndsLearning)
{
    open();
    button("_learnMIDIMapPushButton")->click();
    ASSERT_TRUE(app_settings::instance().learnModeActive.load());
    QWidget *editor = table->indexWidget(table->model()->index(0, 0));
    ASSERT_NE(editor, nullptr);
    // Emitting the delegate's signal stands for the view closing the editor. For a MIDI controller
    // the first closing already ends the learn; a HID controller behaves differently, as a later
    // test shows.
    emit table->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    EXPECT_FALSE(app_settings::instance().learnModeActive.load());
}

TEST_F(MappingEditor, ApplyWritesTheUsersFileAndRevertRestoresTheAppliedState)
{
    const QString builtIn = midi::mappingFolders().builtIn + QStringLiteral("/Ctl.djm");
    QTemporaryDir elsewhere;
    // The source lies outside both mapping folders, so a commit that wrote back to the opened path
    // would be noticed.
    const QString source = elsewhere.filePath(QStringLiteral("source.xml"));
    ASSERT_TRUE(writeMapping(source, {binding(play, UI_PLAY, 1)}));
    open(source);
    ASSERT_EQ(bindings().size(), 1);
    bindings()[0].action = UI_STOP;
    ASSERT_TRUE(panel->commitChanges());
    // The edits go to the user's mapping folder, never back into a file from elsewhere.
    EXPECT_EQ(actionsOf(readBindings(userFile)), QStringList{QStringLiteral("stop")});
    EXPECT_EQ(actionsOf(readBindings(source)), QStringList{QStringLiteral("play")});
    // The built-in file may or may not exist. The && reads it only if it does, and the check then
    // fails only if the edit ended up there.
    EXPECT_FALSE(QFile::exists(builtIn) && actionsOf(readBindings(builtIn)).contains(QStringLiteral("stop")));

    button("_addMIDIMapPushButton")->click();
    // One added row and one changed action give the revert two things to undo. It must return to
    // stop, the applied action, and not to play, which the opened file still holds.
    bindings()[0].action = UI_PAUSE;
    panel->revertChanges();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(actionsOf(bindings()), QStringList{QStringLiteral("stop")});
}

TEST_F(MappingEditor, FactorySettingsReReadTheSavedFileOnlyWhenConfirmed)
{
    ASSERT_TRUE(writeMapping(userFile, {binding(play, UI_PLAY, 1)}));
    open();
    // The added row is not saved, so the row count tells the two outcomes apart: 2 while the edit
    // is kept, 1 once the file has been read again.
    button("_addMIDIMapPushButton")->click();
    ASSERT_EQ(table->rowCount(), 2);
    {
        // The block ends this answerer before the one that says Yes is made, so two of them do not
        // compete for a box.
        test::MessageBoxAnswerer answerer(QMessageBox::No);
        button("_factoryMIDIMapPushButton")->click();
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_TRUE(answerer.seen().first().text.contains(
            QStringLiteral("Are you sure you want to return to factory settings?")));
    }
    EXPECT_EQ(table->rowCount(), 2);
    // The spy starts after the refused question, so the single change counted below belongs to the
    // confirmed one.
    QSignalSpy changes(&app_settings::instance(), &app_settings::settings_changed);
    {
        test::MessageBoxAnswerer answerer(QMessageBox::Yes);
        button("_factoryMIDIMapPushButton")->click();
    }
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(actionsOf(bindings()), QStringList{QStringLiteral("play")});
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(MappingEditor, ExportAndImportGoThroughMappingFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(writeMapping(userFile, {binding(play, UI_PLAY, 1), binding(cue, UI_PAUSE, 2)}));
    open();
    const QString exported = folder.filePath(QStringLiteral("exported.xml"));
    {
        test::FileDialogAnswerer answerer;
        answerer.answer(exported);
        button("_ExportMIDIMapPushButton")->click();
        EXPECT_EQ(answerer.captions(), QStringList{QStringLiteral("Export MIDI Configuration File...")});
    }
    QStringList exportedActions = actionsOf(readBindings(exported));
    // Sorting makes the comparison independent of the order in which the two bindings were written
    // and read.
    exportedActions.sort();
    EXPECT_EQ(exportedActions, (QStringList{QStringLiteral("pause"), QStringLiteral("play")}));

    const QString imported = folder.filePath(QStringLiteral("imported.xml"));
    // The import differs from the open mapping in its map name, its action and its number of
    // bindings, so each of them shows whether it was taken over.
    ASSERT_TRUE(writeMapping(imported, {binding(cue, UI_STOP, 3)}, QStringLiteral("Other map")));
    QSignalSpy changes(&app_settings::instance(), &app_settings::settings_changed);
    {
        test::FileDialogAnswerer answerer;
        answerer.answer(imported);
        button("_ImportMIDIMapPushButton")->click();
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen().first().title, QStringLiteral("Import Midi Configuration File..."));
        EXPECT_EQ(answerer.seen().first().folder, common::getAppDataPath());
    }
    // An import changes the panel's bindings without announcing it; the spy was created just
    // before so that it sees the import alone.
    EXPECT_EQ(changes.size(), 0);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(actionsOf(bindings()), QStringList{QStringLiteral("stop")});
    // Import reads bindings only: the header stays, and applying writes the user's file.
    EXPECT_EQ(line("_mappingNameLineEdit"), QStringLiteral("Test map"));
    ASSERT_TRUE(panel->commitChanges());
    EXPECT_EQ(actionsOf(readBindings(userFile)), QStringList{QStringLiteral("stop")});
    EXPECT_EQ(actionsOf(readBindings(imported)), QStringList{QStringLiteral("stop")});
}

// A file that is refused changes nothing, says why in the panel, and neither
// Apply nor Cancel loses the mapping; an import that reads is undone by Cancel.
TEST_F(MappingEditor, ARefusedImportKeepsTheMappingAndSaysWhy)
{
    QTemporaryDir folder;
    ASSERT_TRUE(writeMapping(userFile, {binding(play, UI_PLAY, 1), binding(cue, UI_PAUSE, 2)}));
    // The file's bytes are kept to compare after a commit, and half of them serve as the broken
    // import.
    const QByteArray whole = test::readFile(userFile);
    open();
    auto *refusal = panel->findChild<QLabel *>(QStringLiteral("_mappingRefusedLabel"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_FALSE(refusal->isVisible());
    // Each import gets its own answerer that lives for one click, so a path prepared for one
    // dialog cannot be left over for the next.
    const auto import = [this](const QString &path) {
        test::FileDialogAnswerer answerer;
        answerer.answer(path);
        button("_ImportMIDIMapPushButton")->click();
    };
    const auto actions = [this] {
        QStringList sorted = actionsOf(bindings());
        sorted.sort();
        return sorted;
    };
    const QStringList before{QStringLiteral("pause"), QStringLiteral("play")};

    const QString truncated = folder.filePath(QStringLiteral("truncated.xml"));
    // Cutting the file at half its length leaves elements open, so the reader must reject it as
    // not being XML.
    ASSERT_TRUE(test::writeFile(truncated, whole.left(whole.size() / 2)));
    import(truncated);
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(actions(), before);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_TRUE(refusal->text().contains(QStringLiteral("truncated.xml"))) << refusal->text().toStdString();
    EXPECT_TRUE(refusal->text().contains(QStringLiteral("not XML"))) << refusal->text().toStdString();
    ASSERT_TRUE(panel->commitChanges());
    // The comparison is byte for byte: a commit after a refused import must leave the file exactly
    // as it was, with both bindings.
    EXPECT_EQ(test::readFile(userFile), whole);

    const QString other = folder.filePath(QStringLiteral("other.xml"));
    ASSERT_TRUE(writeMapping(other, {binding(cue, UI_STOP, 3)}, QStringLiteral("Other map")));
    import(other);
    // A file that reads takes the earlier refusal off the panel again.
    EXPECT_FALSE(refusal->isVisible());
    EXPECT_EQ(actionsOf(bindings()), QStringList{QStringLiteral("stop")});
    // The import was not committed, so the state to return to is the one from the user's file with
    // its two bindings.
    panel->revertChanges();
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(actions(), before);
}

// A controller's own file that is refused when its panel opens is named in the panel too.
TEST_F(MappingEditor, AMappingFileRefusedAtOpeningIsNamedInThePanel)
{
    // The elements are not closed, so the file is refused while the panel is being built, before a
    // test could touch any button.
    ASSERT_TRUE(test::writeFile(userFile, "<midi name=\"Ctl\"><midi-device><control name=\"play\">"));
    open(userFile);
    auto *refusal = panel->findChild<QLabel *>(QStringLiteral("_mappingRefusedLabel"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_TRUE(refusal->text().contains(QStringLiteral("Ctl.djm"))) << refusal->text().toStdString();
}

TEST_F(MappingEditor, ExportingAMappingWithoutControlsWritesNothing)
{
    open();
    QTemporaryDir folder;
    // Saving a mapping without controls returns true although no file appears. A caller must not
    // take true as proof that the file exists.
    EXPECT_TRUE(panel->saveMapping(folder.filePath(QStringLiteral("empty.xml")), QString()));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("empty.xml"))));
}

TEST_F(MappingEditor, ATypedActionStringThatDoesNotParseOpensTheValueEditor)
{
    ASSERT_TRUE(writeMapping(userFile, {binding(play, UI_PLAY, 1)}));
    open();
    const QString shown = cell(0, 1);
    // A free-standing line edit takes the place of the cell's editor, so setModelData() can be
    // called without opening one in the table.
    QLineEdit typed;
    typed.setText(QStringLiteral("action=garbage"));
    // Cancelled: the binding stays and the cell shows its action string again.
    DialogAnswerer answerer([](QDialog *dialog) { dialog->reject(); });
    // The text does not parse, so this call opens a modal dialog and returns only after the
    // answerer's timer has rejected it.
    table->itemDelegate()->setModelData(&typed, table->model(), table->model()->index(0, 1));
    const QStringList titles = answerer.titles;
    EXPECT_EQ(titles, QStringList{QStringLiteral("Invalid action string")});
    EXPECT_EQ(cell(0, 1), shown);
    EXPECT_EQ(bindings().first().action, int(UI_PLAY));
}

TEST_F(MappingEditor, EditingASharedControlChangesTheTableAndThatBindingOnly)
{
    // Both bindings name the same control, so the file holds it once. After reading, each binding
    // must still have a copy of its own.
    ASSERT_TRUE(writeMapping(userFile, {binding(play, UI_PLAY, 1), binding(play, UI_PAUSE, 2)}));
    open();
    ASSERT_EQ(table->rowCount(), 2);
    // Opening the editor this way, and not through the learn button, gives it the combo box with
    // the known controls.
    table->editItem(table->item(0, 0));
    auto *editor = qobject_cast<MidiCommandWidget *>(table->indexWidget(table->model()->index(0, 0)));
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->comboBox(), nullptr);
    EXPECT_EQ(editor->comboBox()->currentText(), QStringLiteral("play"));
    QSignalSpy changes(&app_settings::instance(), &app_settings::settings_changed);
    DialogAnswerer answerer([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("_inputLineEdit"))->setText(QStringLiteral("91 3C {value}"));
        dialog->accept();
    });
    // The click returns only when the answerer has accepted the dialog, so the title and the
    // bindings can be checked right after it.
    editor->findChild<QPushButton *>(QStringLiteral("editPushButton"))->click();
    EXPECT_EQ(answerer.titles, QStringList{QStringLiteral("MIDI message editor")});
    const QString edited = QStringLiteral("91 3C {value}");
    EXPECT_EQ(bindings().at(0).control.inputs.first().midi.text(), edited);
    // The second binding still has the 90 message while the first has 91: the edit went to one
    // binding's copy, not to the control's name.
    EXPECT_EQ(bindings().at(1).control.inputs.first().midi.text(), play.inputs.first().midi.text());
    EXPECT_GE(changes.size(), 1);
    // The cell gets its text back only after the editor has closed, which can happen after the
    // click has returned.
    ASSERT_TRUE(test::waitFor([&] { return cell(0, 0) == QStringLiteral("play"); }));
}

TEST_F(MappingEditor, ANameOfNoControlOpensTheMessageEditorAndCancellingKeepsTheBinding)
{
    ASSERT_TRUE(writeMapping(userFile, {binding(play, UI_PLAY, 1)}));
    open();
    table->editItem(table->item(0, 0));
    auto *editor = qobject_cast<MidiCommandWidget *>(table->indexWidget(table->model()->index(0, 0)));
    ASSERT_NE(editor, nullptr);
    // The text matches no control of the mapping, so committing cannot simply pick one and has to
    // ask for the new control's message.
    editor->comboBox()->setEditText(QStringLiteral("new knob"));
    DialogAnswerer answerer([](QDialog *dialog) {
        EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("_controlNameLineEdit"))->text(),
                  QStringLiteral("new knob"));
        dialog->reject();
    });
    // commitMidiData() is called directly on the delegate, so the test does not depend on focus or
    // keys to make the table commit.
    static_cast<MidiActionItemDelegate *>(table->itemDelegate())->commitMidiData(editor);
    EXPECT_EQ(answerer.titles.size(), 1);
    EXPECT_EQ(bindings().first().control.name, QStringLiteral("play"));
}

TEST_F(MappingEditor, AHidControllerLearnsActionsOnly)
{
    // The flag must be set before open(), because the panel is given the id when it is built and
    // chooses its buttons by it.
    id.hid = true;
    open();
    EXPECT_EQ(button("_learnMIDIMapPushButton")->text(), QStringLiteral("Learn action"));
    EXPECT_TRUE(button("_debugPushButton")->isHidden());
    app_settings &hub = app_settings::instance();
    button("_learnMIDIMapPushButton")->click();
    ASSERT_TRUE(hub.learnModeActive.load());
    // The settings window is out of the way at once: the first closing of the cell editor keeps learning.
    QWidget *editor = table->indexWidget(table->model()->index(0, 0));
    ASSERT_NE(editor, nullptr);
    // Only this first closing is tolerated: the learn goes on, since its end is the action from
    // the skin and no controller message is expected.
    emit table->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    EXPECT_TRUE(hub.learnModeActive.load());
    // The message is handed straight to the panel's slot. A HID controller must ignore it, so the
    // control's name stays empty.
    panel->receive_midi_control_learn(id, qint32(test::shortMessage(0x90, 0x01, 0x7F)), 0);
    EXPECT_TRUE(bindings().first().control.name.isEmpty());
    emit hub.control_learned(UI_PLAY, 1, control_value());
    EXPECT_FALSE(hub.learnModeActive.load());
    EXPECT_EQ(bindings().first().action, int(UI_PLAY));
}

TEST_F(MappingEditor, APanelClosedWhileItLearnsEndsTheLearn)
{
    open();
    button("_learnMIDIMapPushButton")->click();
    ASSERT_TRUE(app_settings::instance().learnModeActive.load());
    // learnModeActive is shared by the whole application and outlives the panel. If the panel left
    // it on, the application would stay in learn mode with nobody to end it.
    panel.reset();
    EXPECT_FALSE(app_settings::instance().learnModeActive.load());
}

TEST_F(MappingEditor, ADoubleClickOnAnActionOpensTheValueEditor)
{
    ASSERT_TRUE(writeMapping(userFile, {binding(play, UI_PLAY, 1)}));
    open();
    QSignalSpy changes(&app_settings::instance(), &app_settings::settings_changed);
    DialogAnswerer answerer([](QDialog *dialog) {
        auto *deck = dialog->findChild<QComboBox *>(QStringLiteral("_deckComboBox"));
        // The deck is found by its text, not by its position, so other entries in the box do not
        // matter. The binding started on channel 1, so 2 is a real change.
        deck->setCurrentIndex(deck->findText(QStringLiteral("2")));
        dialog->accept();
    });
    const QModelIndex index = table->model()->index(0, 1);
    // The event is built by hand at the centre of the action cell and passed to the delegate
    // directly, without going through the table's own mouse handling.
    QMouseEvent click(QEvent::MouseButtonDblClick, table->visualRect(index).center(), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QStyleOptionViewItem option;
    // The true result says that the delegate has handled the double click. By then the modal
    // dialog has been opened and accepted, so the new channel can be read at once.
    EXPECT_TRUE(table->itemDelegate()->editorEvent(&click, table->model(), option, index));
    EXPECT_EQ(answerer.titles, QStringList{QStringLiteral("Edit action")});
    EXPECT_EQ(bindings().first().channel, 2);
    EXPECT_EQ(bindings().first().action, int(UI_PLAY));
    EXPECT_TRUE(cell(0, 1).startsWith(QStringLiteral("chann=2")));
    // One accepted dialog is one settings change, even though both the binding and the cell text
    // were updated.
    EXPECT_EQ(changes.size(), 1);
}

} // namespace
} // namespace dj

#include "midi_controller_edit_test.moc"

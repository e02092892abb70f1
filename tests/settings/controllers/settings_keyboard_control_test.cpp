// The keyboard shortcut page: its table of the program's shortcuts, key
// capture in the key column, typed action strings, learn, factory settings,
// apply and cancel, shared keys and bad keyboard files.

#include "common/app_folders.h"
#include "common/settings_manager.h"
#include "midi/keyboard_files.h"
#include "settings/controllers/keyboard_shortcut_editor.h"
#include "settings/controllers/settings_keyboard_control.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/permissions_enforced.h"
#include "tests/support/temp_home.h"

#include "tests/support/file_dialog_answerer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QHoverEvent>
#include <QSignalSpy>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>

#include <functional>

namespace dj {
namespace {

// Drives the keyboard shortcut page through its table, buttons and dialogs, and compares what the
// cells show with the shortcut list held by the app_settings singleton. Edits change that list at
// once; check_settings() then writes it to the keyboard file, and revert_settings() returns to the
// list last loaded or applied. The list outlives a page, so it is emptied before a page is made,
// which has the page fill it from the file or from the factory shortcuts. Editors are deleted late
// and dialogs block their caller, so the helpers flush deferred deletes and set up answers before
// the step that needs them.
QList<KeyboardShortcut> hubList()
{
    return app_settings::instance().keyboardShortcuts.value();
}

QString keyAt(int row)
{
    const QList<KeyboardShortcut> list = hubList();
    return row < list.size() ? list[row].key.toString(QKeySequence::PortableText) : QStringLiteral("<none>");
}

// A missing item and an item without text both give an empty string; tests that need the
// difference ask table->item() directly.
QString cell(QTableWidget *table, int row, int column)
{
    QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

// Answers the next modal dialog: the answer gets the dialog and decides.
void answerNextDialog(std::function<void(QDialog *)> answer)
{
    // A modal dialog holds up the code that opened it, so the answer has to come from a timer
    // running in the dialog's own event loop. The timer repeats until a dialog is active, so start
    // it just before the step that opens one.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            // Stopped before the answer runs, since the answer may process events and the timer
            // must not fire a second time.
            timer->stop();
            answer(dialog);
        }
    });
    timer->start(10);
}

// Gives each test a shown page over a temporary home, with the shared list emptied before and
// after. The page is built in SetUp(), so a test that needs a keyboard file in place beforehand
// can't use this fixture.
class KeyboardPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app_settings::instance().keyboardShortcuts.set({});
        page = std::make_unique<settings_keyboard_control>();
        // The page has to be shown, since isVisible() on its message line is true only when the
        // parents are visible too.
        page->show();
        table = page->table();
    }

    void TearDown() override
    {
        page.reset();
        app_settings::instance().keyboardShortcuts.set({});
        // A test may end while learning is still on, and the flag would carry over into the next
        // one.
        app_settings::instance().learnModeActive = false;
        settings_manager::save_and_close();
    }

    // Opens the key editor of row; null when none opened.
    KeyboardShortcutWidget *openKeyEditor(int row)
    {
        table->setCurrentCell(row, 0);
        table->edit(table->model()->index(row, 0));
        // Found by type among the table's children. An editor that has closed stays a child until
        // its deferred delete is run, so call closed() before opening another.
        return table->findChild<KeyboardShortcutWidget *>();
    }

    // One key event to send: press or release, the Qt key code and the modifiers held.
    struct Key
    {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
    };

    // Sends the events as the window system would: through the delegate's filter.
    void send(QWidget *editor, const QList<Key> &keys)
    {
        for (const Key &key : keys) {
            // Covers an editor that never opened. One that closes partway through the list still
            // exists until closed() flushes the deferred deletes, so the remaining events have a
            // receiver.
            if (!editor)
                return;
            QKeyEvent event(key.type, key.key, key.modifiers);
            QApplication::sendEvent(editor, &event);
        }
    }

    // Deferred deletes normally wait for the event loop, so they are sent by name here. The
    // QPointer turns null when the widget is destroyed, which tells a closed editor from one still
    // waiting for a key.
    bool closed(QPointer<KeyboardShortcutWidget> editor)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return editor.isNull();
    }

    // Types text into the action cell of row and presses Return.
    void typeAction(int row, const QString &text)
    {
        // The editors closed before are gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        table->setCurrentCell(row, 1);
        table->edit(table->model()->index(row, 1));
        // Takes the first line edit found in the table, which is why leftovers from earlier edits
        // had to be removed above.
        auto *edit = table->findChild<QLineEdit *>();
        // Ends only this helper when it fails; the calling test carries on.
        ASSERT_NE(edit, nullptr);
        // Replaces the current action text that the editor opened with.
        edit->setText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &press);
        // The delegate commits after the editor has had the key.
        QCoreApplication::processEvents();
    }

    test::TempHome home;
    std::unique_ptr<settings_keyboard_control> page;
    QTableWidget *table = nullptr;
};

TEST_F(KeyboardPage, AFreshInstallationShowsTheFactoryShortcutsLastRowFirst)
{
    // Ten shortcuts are filled up to fifteen rows.
    ASSERT_EQ(table->rowCount(), 15);
    EXPECT_EQ(hubList().size(), 10);
    EXPECT_EQ(cell(table, 0, 0), QStringLiteral("-"));
    EXPECT_EQ(cell(table, 0, 1), QStringLiteral("chann=default  action=zoom value=\"+1\""));
    EXPECT_EQ(cell(table, 9, 0), QStringLiteral("Space"));
    EXPECT_EQ(cell(table, 4, 0), QStringLiteral("Shift+S"));
    // Filler rows have no item at all, which cell() could not tell from an empty one.
    for (int row = 10; row < 15; ++row)
        EXPECT_EQ(table->item(row, 0), nullptr) << row;
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Key"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Action"));
    EXPECT_EQ(page->message(), QString());
}

// One row of the capture table. The events are tuples because Key is a protected member of the
// fixture and can't be named out here.
struct CaptureCase
{
    const char *name;
    QList<std::tuple<QEvent::Type, int, Qt::KeyboardModifiers>> keys;
    const char *stored; // portable text of row 0's key afterwards
    const char *shown;  // the key cell afterwards
    // False when the editor ignores the keys and goes on waiting; the shown text is then not
    // compared.
    bool editorClosed;
};

class KeyCapture : public KeyboardPage, public ::testing::WithParamInterface<CaptureCase>
{
};

constexpr auto press = QEvent::KeyPress;
constexpr auto release = QEvent::KeyRelease;

TEST_P(KeyCapture, StoresTheKeyAndClosesAsTheTableSays)
{
    const CaptureCase &c = GetParam();
    // Row 0 starts with the key "-", so a case that expects "-" afterwards expects no change.
    QPointer<KeyboardShortcutWidget> editor = openKeyEditor(0);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Press key"));
    QList<Key> keys;
    for (const auto &key : c.keys)
        keys.append({std::get<0>(key), std::get<1>(key), std::get<2>(key)});
    send(editor, keys);
    // Read before closed() runs: the key must be in the shared list as soon as the events are
    // handled.
    EXPECT_EQ(keyAt(0), QString::fromUtf8(c.stored));
    EXPECT_EQ(closed(editor), c.editorClosed);
    if (c.editorClosed) {
        EXPECT_EQ(cell(table, 0, 0), QString::fromUtf8(c.shown));
    }
}

// A plain S is stored as the two-step sequence "S, S" but shown as "S". Shift alone closes the
// editor and leaves the key as it was, while keypad Enter and Num Lock are ignored and leave it
// open. Return, Escape and Tab are captured like other keys instead of ending the edit.
// Ctrl+Alt+Meta+F5 loses Meta and becomes "Ctrl+Alt+F5". The lambda names each test after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyCapture,
    ::testing::Values(
        CaptureCase{"PlainS", {{press, Qt::Key_S, Qt::NoModifier}, {release, Qt::Key_S, Qt::NoModifier}}, "S, S", "S",
                    true},
        CaptureCase{"ShiftS",
                    {{press, Qt::Key_Shift, Qt::ShiftModifier},
                     {press, Qt::Key_S, Qt::ShiftModifier},
                     {release, Qt::Key_S, Qt::ShiftModifier}},
                    "Shift+S", "Shift+S", true},
        CaptureCase{"ShiftAlone",
                    {{press, Qt::Key_Shift, Qt::ShiftModifier}, {release, Qt::Key_Shift, Qt::NoModifier}}, "-", "-",
                    true},
        CaptureCase{"KeypadEnter",
                    {{press, Qt::Key_Enter, Qt::KeypadModifier}, {release, Qt::Key_Enter, Qt::KeypadModifier}}, "-",
                    "-", false},
        CaptureCase{"NumLock", {{press, Qt::Key_NumLock, Qt::NoModifier}, {release, Qt::Key_NumLock, Qt::NoModifier}},
                    "-", "-", false},
        CaptureCase{"Return", {{press, Qt::Key_Return, Qt::NoModifier}, {release, Qt::Key_Return, Qt::NoModifier}},
                    "Return", "Return", true},
        CaptureCase{"Escape", {{press, Qt::Key_Escape, Qt::NoModifier}, {release, Qt::Key_Escape, Qt::NoModifier}},
                    "Esc", "Esc", true},
        CaptureCase{"Tab", {{press, Qt::Key_Tab, Qt::NoModifier}, {release, Qt::Key_Tab, Qt::NoModifier}}, "Tab",
                    "Tab", true},
        CaptureCase{"ControlAltF5",
                    {{press, Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier},
                     {release, Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier}},
                    "Ctrl+Alt+F5", "Ctrl+Alt+F5", true}),
    [](const ::testing::TestParamInfo<CaptureCase> &info) { return std::string(info.param.name); });

TEST_F(KeyboardPage, AKeyEditorOnAFillerRowChangesNothing)
{
    const QList<KeyboardShortcut> before = hubList();
    // Row 12 lies past the ten shortcuts, so it has an editor but no list entry to store into.
    QPointer<KeyboardShortcutWidget> editor = openKeyEditor(12);
    ASSERT_TRUE(editor);
    send(editor, {{press, Qt::Key_S, Qt::NoModifier}, {release, Qt::Key_S, Qt::NoModifier}});
    EXPECT_TRUE(closed(editor));
    ASSERT_EQ(hubList().size(), before.size());
    for (int row = 0; row < before.size(); ++row)
        EXPECT_EQ(hubList()[row].key, before[row].key);
    // The capture must not leave an item behind either, or the filler row would look like a
    // shortcut.
    EXPECT_EQ(table->item(12, 0), nullptr);
}

TEST_F(KeyboardPage, ATypedActionStringThatParsesChangesTheShortcut)
{
    // The parts may come in another order and with extra spaces. The cell is then rewritten in the
    // fixed form, channel first, and "1 temporary" sets the value's temporary flag.
    typeAction(0, QStringLiteral("value=\"1 temporary\" action=play   chann=2"));
    const KeyboardShortcut shortcut = hubList()[0];
    EXPECT_EQ(shortcut.action, UI_PLAY);
    EXPECT_EQ(shortcut.channel, 2);
    EXPECT_TRUE(shortcut.value.temporary);
    EXPECT_EQ(cell(table, 0, 1), QStringLiteral("chann=2  action=play value=\"1 temporary\""));
    // Editing the action leaves the row's key alone.
    EXPECT_EQ(keyAt(0), QStringLiteral("-"));
}

TEST_F(KeyboardPage, AnUnparsableActionStringOpensTheEditorOnWhatWasRecognised)
{
    QString title;
    QString prefilled;
    // The answer runs inside typeAction(), while title and prefilled are still in scope, so
    // capturing them by reference holds.
    answerNextDialog([&](QDialog *dialog) {
        title = dialog->windowTitle();
        prefilled = dialog->findChild<QLineEdit *>()->text();
        dialog->reject();
    });
    typeAction(0, QStringLiteral("chann=1 action=play"));
    EXPECT_EQ(title, QStringLiteral("Invalid action string"));
    // The typed text has no value part. Channel 1 and play were recognised and are kept, and the
    // value is filled in as "auto".
    EXPECT_EQ(prefilled, QStringLiteral("chann=1  action=play value=\"auto\""));
    // Cancelled: the shortcut and its cell stay as they were.
    EXPECT_EQ(hubList()[0].action, UI_ZOOM);
    EXPECT_EQ(cell(table, 0, 1), QStringLiteral("chann=default  action=zoom value=\"+1\""));

    answerNextDialog([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>()->setText(QStringLiteral("chann=3  action=play value=\"2\""));
        dialog->accept();
    });
    // The typed action is unknown, so the dialog opens again; accepted this time, its text and not
    // the typed one goes into row 1.
    typeAction(1, QStringLiteral("action=fly value=1"));
    EXPECT_EQ(hubList()[1].action, UI_PLAY);
    EXPECT_EQ(hubList()[1].channel, 3);
    EXPECT_EQ(cell(table, 1, 1), QStringLiteral("chann=3  action=play value=\"2\""));
}

TEST_F(KeyboardPage, LearningAppendsARowOrChangesTheSelectedOne)
{
    app_settings &hub = app_settings::instance();
    control_value value = control_value::fromString(QStringLiteral("1"));
    // With no row selected, a learned control is added at the end instead of changing a row.
    table->clearSelection();
    page->on__learnKeyboardMapPushButton_clicked();
    EXPECT_TRUE(hub.learnModeActive.load());
    // Stands for the user working a control on the main interface while learning is on.
    emit hub.control_learned(UI_PLAY, 2, value);
    EXPECT_FALSE(hub.learnModeActive.load());
    ASSERT_EQ(hubList().size(), 11);
    // The new shortcut comes after the ten factory ones, at index 10, and has no key yet.
    EXPECT_EQ(hubList()[10].action, UI_PLAY);
    EXPECT_TRUE(hubList()[10].key.isEmpty());
    // The cursor moves to the action cell of the new row.
    EXPECT_EQ(table->currentRow(), 10);
    EXPECT_EQ(table->currentColumn(), 1);
    // The connection ends with the first learned control.
    emit hub.control_learned(UI_CUE_STOP, 1, value);
    EXPECT_EQ(hubList().size(), 11);

    table->setCurrentCell(3, 0);
    page->on__learnKeyboardMapPushButton_clicked();
    emit hub.control_learned(UI_SYNC, 4, value);
    ASSERT_EQ(hubList().size(), 11);
    EXPECT_EQ(hubList()[3].action, UI_SYNC);
    EXPECT_EQ(hubList()[3].channel, 4);
    // Only action, channel and value are learned; row 3 keeps its key and the list its length.
    EXPECT_EQ(keyAt(3), QStringLiteral("Shift+Left"));
    EXPECT_EQ(cell(table, 3, 1), QStringLiteral("chann=4  action=sync value=\"1\""));
}

TEST_F(KeyboardPage, FactorySettingsThenCancelRestoresTheList)
{
    page->load_settings();
    // Deleting row 2 moves the later rows up, so Shift+Left goes from row 3 to row 2. Adding puts
    // a row without a key at index 9, which brings the count back to ten.
    table->setCurrentCell(2, 0);
    page->on__delKeyboardMapPushButton_clicked();
    page->on__addKeyboardMapPushButton_clicked();
    ASSERT_TRUE(page->check_settings());
    const QList<KeyboardShortcut> applied = hubList();
    ASSERT_EQ(applied.size(), 10);
    EXPECT_TRUE(applied[9].key.isEmpty());

    // Must exist before the button is pressed, because the question box blocks until it is
    // answered.
    test::MessageBoxAnswerer answerer(QMessageBox::Yes);
    page->on__factoryKeyboardMapPushButton_clicked();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_TRUE(answerer.seen()[0].text.contains(QStringLiteral("Are you sure you want to return to factory settings?")));
    EXPECT_EQ(keyAt(2), QStringLiteral("Shift+Right"));
    EXPECT_EQ(keyAt(9), QStringLiteral("Space"));

    // Cancel goes back to the list that was applied, with its deleted and added rows, and not to
    // the one loaded at the start.
    page->revert_settings();
    ASSERT_EQ(hubList().size(), applied.size());
    for (int row = 0; row < applied.size(); ++row)
        EXPECT_TRUE(sameShortcut(hubList()[row], applied[row])) << row;
    EXPECT_EQ(cell(table, 2, 0), QStringLiteral("Shift+Left"));
}

TEST_F(KeyboardPage, CapturingAKeyOfAnotherActionMarksBothRows)
{
    QPointer<KeyboardShortcutWidget> editor = openKeyEditor(0);
    send(editor, {{press, Qt::Key_Space, Qt::NoModifier}, {release, Qt::Key_Space, Qt::NoModifier}});
    ASSERT_TRUE(closed(editor));
    EXPECT_EQ(keyAt(0), QStringLiteral("Space"));
    // The key is not taken away from row 9; both shortcuts keep Space and the clash is only
    // marked.
    EXPECT_EQ(keyAt(9), QStringLiteral("Space"));
    // Stops at the ten real shortcuts, since the filler rows have no item to ask.
    for (int row = 0; row < 10; ++row) {
        const bool marked = table->item(row, 0)->data(KeyboardShortcutItemDelegate::ConflictRole).toBool();
        EXPECT_EQ(marked, row == 0 || row == 9) << row;
    }
    EXPECT_TRUE(page->message().contains(QStringLiteral("Space"))) << page->message().toStdString();
    EXPECT_TRUE(page->message().contains(QStringLiteral("BPM_tap"))) << page->message().toStdString();
}

TEST_F(KeyboardPage, ACaptureAppliedIsReadBackAfterARestartAndAnnounced)
{
    QList<SettingsCategory_enum> announced;
    // Set up before the capture, so an announcement made by the capture itself would be counted
    // too. The connection has no receiver object and refers to a local list, so it has to be ended
    // by hand.
    const QMetaObject::Connection watch =
        QObject::connect(&app_settings::instance(), &app_settings::settings_changed,
                         [&announced](SettingsCategory_enum category) { announced.append(category); });
    QPointer<KeyboardShortcutWidget> editor = openKeyEditor(1);
    send(editor, {{press, Qt::Key_F7, Qt::ShiftModifier}, {release, Qt::Key_F7, Qt::ShiftModifier}});
    ASSERT_TRUE(closed(editor));
    ASSERT_TRUE(page->check_settings());
    QObject::disconnect(watch);
    // Exactly one announcement, for the keyboard settings, made when the change is applied.
    EXPECT_EQ(announced, QList<SettingsCategory_enum>({SETTINGS_KEYBOARD}));
    const QList<KeyboardShortcut> applied = hubList();

    // Plays a restart: with the page gone and the shared list emptied, the new page can get the
    // shortcuts only from the file.
    page.reset();
    app_settings::instance().keyboardShortcuts.set({});
    page = std::make_unique<settings_keyboard_control>();
    ASSERT_EQ(hubList().size(), applied.size());
    for (int row = 0; row < applied.size(); ++row) {
        EXPECT_TRUE(sameShortcut(hubList()[row], applied[row])) << row;
        EXPECT_EQ(hubList()[row].value.toString(), applied[row].value.toString()) << row;
    }
    EXPECT_EQ(keyAt(1), QStringLiteral("Shift+F7"));
}

TEST_F(KeyboardPage, DeletingEverythingAndApplyingKeepsThePreviousFile)
{
    // Writes the ten shortcuts first, so that there is a previous file to keep.
    ASSERT_TRUE(page->check_settings());
    const QString file = keyboard_file_path(true);
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    for (int i = 0; i < 10; ++i) {
        // The rows move up after each deletion, so deleting row 0 ten times empties the list.
        table->setCurrentCell(0, 0);
        page->on__delKeyboardMapPushButton_clicked();
    }
    EXPECT_TRUE(hubList().isEmpty());
    EXPECT_EQ(table->rowCount(), 15);
    // Applying an empty list succeeds but writes nothing: the file is the same byte for byte.
    ASSERT_TRUE(page->check_settings());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
}

TEST_F(KeyboardPage, AFailedSaveSaysSoAndKeepsTheList)
{
    test::PermissionsEnforced enforced;
    // The test rests on the system refusing a write to a read-only folder, which it does not do
    // for root, for example.
    ASSERT_TRUE(enforced.holds());
    const QString folder = common::getAppDataPath() + QStringLiteral("/keyboard");
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    // Applying still returns true when the file can't be written; the message line is where the
    // failure shows.
    EXPECT_TRUE(page->check_settings());
    // Write permission comes back before the temporary home has to be removed.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(page->message().contains(QStringLiteral("could not be saved"))) << page->message().toStdString();
    EXPECT_EQ(hubList().size(), 10);
}

TEST_F(KeyboardPage, HelpFollowsTheButtonsAndTheTablesColumnUnderTheMouse)
{
    QSignalSpy info(page.get(), &settings_panel::updateInfo);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(page->findChild<QWidget *>(QStringLiteral("_learnKeyboardMapPushButton")), &enter);
    ASSERT_EQ(info.count(), 1);
    // takeFirst() also empties the spy, so each later count starts from zero.
    EXPECT_EQ(info.takeFirst().at(0).toString(),
              QStringLiteral("Press to map the selected Keyboard Line to a function on the main interface"));

    // Help is sent only when the mouse changes column. The first move stays in column 0 and sends
    // nothing, the move to column 1 sends its text, a second one there is silent, and going back
    // to column 0 sends that column's text.
    const struct
    {
        int column;
        const char *emitted;
    } moves[] = {{0, nullptr},
                 {1, "Double click on a cell to edit the action assigned to the Keyboard key"},
                 {1, nullptr},
                 {0, "Double click on a cell to assign a Keyboard Key to a command"}};
    for (const auto &move : moves) {
        SCOPED_TRACE(move.column);
        // Five pixels inside the column, in the viewport's coordinates. The real cursor is put
        // there too, so that it agrees with the position in the event.
        const QPoint at(table->columnViewportPosition(move.column) + 5, 40);
        QCursor::setPos(table->mapToGlobal(at));
        QHoverEvent hover(QEvent::HoverMove, at, at);
        QApplication::sendEvent(table, &hover);
        ASSERT_EQ(info.count(), move.emitted ? 1 : 0);
        if (move.emitted)
            EXPECT_EQ(info.takeFirst().at(0).toString(), QLatin1String(move.emitted));
    }
}

// Imports path through the page's file dialog, as the user picks it.
void importThroughTheDialog(settings_keyboard_control &page, const QString &path)
{
    // The shared answerer chooses again while a loaded machine keeps the dialog open.
    test::FileDialogAnswerer files;
    // Given before the click, since the file dialog is answered while the slot is still running.
    files.answer(path);
    page.on__ImportKeyboardMapPushButton_clicked();
    EXPECT_EQ(files.seen().size(), 1);
}

// A file that gives no shortcut names itself and why on the message line, and
// the shortcuts stay as they were; a good file replaces them.
TEST_F(KeyboardPage, ImportingAFileThatGivesNoShortcutKeepsTheList)
{
    page->load_settings();
    const QList<KeyboardShortcut> before = hubList();
    ASSERT_EQ(before.size(), 10);
    // Three ways to give no shortcut: XML that breaks off, well-formed XML whose action can't be
    // parsed and is quoted in the message, and a valid file with no entries.
    const struct
    {
        const char *name;
        QByteArray content;
        const char *said;
    } files[] = {
        {"cut.xml", "<!DOCTYPE KeyboardML>\n<keyboard>\n <map name=\"F1\"", "could not be read"},
        {"nonsense.xml", "<keyboard><map name=\"F1\" action=\"chann=1 action=fly value=1\"/></keyboard>",
         "action=fly"},
        {"empty.xml", "<keyboard/>", "holds no shortcut"},
    };
    for (const auto &bad : files) {
        SCOPED_TRACE(bad.name);
        const QString path = home.path(QLatin1String(bad.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bad.content);
        // Closing writes out the buffered content before the import reads the file.
        file.close();
        importThroughTheDialog(*page, path);
        EXPECT_TRUE(page->message().contains(QLatin1String(bad.name))) << page->message().toStdString();
        EXPECT_TRUE(page->message().contains(QLatin1String(bad.said))) << page->message().toStdString();
        ASSERT_EQ(hubList().size(), before.size());
        for (int row = 0; row < before.size(); ++row)
            EXPECT_TRUE(sameShortcut(hubList()[row], before[row])) << row;
        EXPECT_EQ(cell(table, 9, 0), QStringLiteral("Space"));
    }

    const QString good = home.path(QStringLiteral("good.xml"));
    // Only the Space shortcut, the last of the ten, is written. The list then has one entry, which
    // shows that an import replaces the list and doesn't add to it.
    ASSERT_TRUE(write_keyboard_file({before[9]}, good));
    importThroughTheDialog(*page, good);
    // A successful import also clears the message left by the last bad file.
    EXPECT_TRUE(page->message().isEmpty()) << page->message().toStdString();
    ASSERT_EQ(hubList().size(), 1);
    EXPECT_EQ(keyAt(0), QStringLiteral("Space"));
}

// Cancel undoes the edits and what the message line said of them; the line
// keeps its room while empty, so the table stays where it is.
TEST_F(KeyboardPage, CancelClearsTheMessageLineAndTheTableStaysInPlace)
{
    page->resize(768, 600);
    // Lets the layout settle at the new size, so that the geometry taken next is the final one.
    QCoreApplication::processEvents();
    const QRect tableBefore = table->geometry();
    auto *line = page->findChild<QLabel *>(QStringLiteral("keyboardMessage"));
    ASSERT_NE(line, nullptr);
    // Loads the list that revert_settings() goes back to below.
    page->load_settings();
    const QString bad = home.path(QStringLiteral("bad.xml"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not xml");
    file.close();
    importThroughTheDialog(*page, bad);
    // A pending layout change has to be carried out first, or comparing the geometry would show
    // nothing.
    QCoreApplication::processEvents();
    ASSERT_FALSE(page->message().isEmpty());
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(table->geometry(), tableBefore);

    page->revert_settings();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->message().isEmpty()) << page->message().toStdString();
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(table->geometry(), tableBefore);
}

// Written without the fixture because the bad file has to exist before the page is built.
TEST(KeyboardPageStart, ABadFileIsNamedOnTheMessageLine)
{
    // Comes first, so that the data folder asked for next lies in the temporary home.
    test::TempHome home;
    const QString folder = common::getAppDataPath() + QStringLiteral("/keyboard");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/keyboard.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Broken in two ways: the closing keyboard tag is missing and the action is unknown.
    file.write("<!DOCTYPE KeyboardML>\n<keyboard>\n <map name=\"F1\" action=\"chann=1 action=fly value=1\"/>\n");
    file.close();
    app_settings::instance().keyboardShortcuts.set({});
    {
        // The inner block destroys the page before the shared list is emptied and the settings are
        // closed, in the same order as the fixture's TearDown().
        settings_keyboard_control page;
        EXPECT_TRUE(page.message().contains(QStringLiteral("keyboard.xml"))) << page.message().toStdString();
        // With nothing usable in the file, the page starts with the ten factory shortcuts.
        EXPECT_EQ(hubList().size(), 10);
    }
    app_settings::instance().keyboardShortcuts.set({});
    settings_manager::save_and_close();
}

} // namespace
} // namespace dj

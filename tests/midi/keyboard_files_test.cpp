// Keyboard shortcut files: the action strings, reading and writing KeyboardML,
// the factory shortcuts and the start-up read of bad files.

#include "common/app_folders.h"
#include "midi/keyboard_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/nested_xml.h"
#include "tests/support/permissions_enforced.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace dj {
namespace {

// Checks how keyboard shortcuts travel between memory and KeyboardML files. A shortcut's action
// string is parsed and written on its own first, then whole files are read, written and chosen
// between the user's folder and the program's. The factory shortcuts are merged into lists and
// compared with the installed file. Last come damaged files, which the start-up read must survive
// with a message and a copy, and a folder that refuses writes. Lists are compared as text through
// shown, so a failing test prints keys and actions that can be read.
QString keyboardFolder()
{
    return common::getAppDataPath() + QStringLiteral("/keyboard");
}

QString userFile()
{
    return keyboardFolder() + QStringLiteral("/keyboard.xml");
}

// Creates the folder first, since QFile does not. A short write counts as failure, and the file is
// closed when the local QFile goes out of scope.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, so a missing file shows up as a failed
// comparison with the expected bytes.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Entries bring their own line breaks; an empty argument gives a well-formed document with no
// shortcuts.
QByteArray document(const QByteArray &entries)
{
    return QByteArrayLiteral("<!DOCTYPE KeyboardML>\n<keyboard>\n") + entries + QByteArrayLiteral("</keyboard>\n");
}

// The shortcut as one comparable text: key, action string.
QString shown(const KeyboardShortcut &shortcut)
{
    // PortableText keeps the key names independent of platform and language. A shortcut without a
    // key begins with the separator.
    return shortcut.key.toString(QKeySequence::PortableText) + QStringLiteral(" | ")
        + write_keyboard_action_string(shortcut);
}

QStringList shown(const QList<KeyboardShortcut> &list)
{
    QStringList texts;
    for (const KeyboardShortcut &shortcut : list)
        texts << shown(shortcut);
    return texts;
}

// Holds the outputs for failing texts too, because a failed parse still hands back the parts it
// recognised.
struct ActionCase
{
    const char *text;
    bool ok;
    qint32 action;
    qint32 channel;
    const char *value; // as control_value::toString writes it
};

class KeyboardActionString : public ::testing::TestWithParam<ActionCase>
{
};

TEST_P(KeyboardActionString, ParsesWhatWasRecognised)
{
    const ActionCase &c = GetParam();
    // -5 is in no row's expected result, so an output the parser leaves untouched is caught, even
    // for the empty text, which must give UI_NOTHING and channel 0.
    qint32 action = -5;
    qint32 channel = -5;
    control_value value;
    EXPECT_EQ(parse_keyboard_action_string(QString::fromUtf8(c.text), action, channel, value), c.ok);
    EXPECT_EQ(action, c.action);
    EXPECT_EQ(channel, c.channel);
    EXPECT_EQ(value.toString(), QString::fromUtf8(c.value));
}

// Success needs a valid channel, a known action and a value, in any order. The word default means
// channel 0 and active means -1, but the digit 0 is refused even though it comes back as 0. The
// action name nothing is valid while an unknown name gives the same UI_NOTHING with a failure. A
// missing value leaves auto and fails, whereas a bare value= succeeds as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyboardActionString,
    ::testing::Values(ActionCase{"chann=default  action=BPM_tap value=\"1\"", true, UI_BPM_TAP, 0, "1"},
                      ActionCase{"chann=active  action=play value=\"auto\"", true, UI_PLAY, -1, "auto"},
                      ActionCase{"chann=0  action=play value=\"1\"", false, UI_PLAY, 0, "1"},
                      ActionCase{"chann=3  action=nothing value=\"auto\"", true, UI_NOTHING, 3, "auto"},
                      ActionCase{"chann=2  action=no_such_action value=\"1\"", false, UI_NOTHING, 2, "1"},
                      ActionCase{"chann=2  action=play", false, UI_PLAY, 2, "auto"},
                      ActionCase{"chann=1  action=play value=\"1 temporary\"", true, UI_PLAY, 1, "1 temporary"},
                      ActionCase{"action=zoom value=\"-1\"", false, UI_ZOOM, 0, "-1"},
                      ActionCase{"value=\"+1\"   action=zoom chann=4", true, UI_ZOOM, 4, "+1"},
                      ActionCase{"chann=1 value=\"+1\"", false, UI_NOTHING, 1, "+1"},
                      ActionCase{"", false, UI_NOTHING, 0, "auto"},
                      ActionCase{"chann=1  action=play value=", true, UI_PLAY, 1, "0"}));

// Channels -1 and 0 are written as the words active and default, others as plain numbers. Writing
// 0 as a digit would give a string the parser refuses.
TEST(KeyboardActionStringWriter, ChannelFirstTwoBlanksAndAQuotedValue)
{
    KeyboardShortcut shortcut;
    shortcut.action = UI_PLAY;
    shortcut.channel = -1;
    shortcut.value = control_value::fromString(QStringLiteral("1 temporary"));
    EXPECT_EQ(write_keyboard_action_string(shortcut), QStringLiteral("chann=active  action=play value=\"1 temporary\""));
    shortcut.channel = 0;
    shortcut.value = control_value();
    EXPECT_EQ(write_keyboard_action_string(shortcut), QStringLiteral("chann=default  action=play value=\"auto\""));
    shortcut.channel = 100002;
    EXPECT_EQ(write_keyboard_action_string(shortcut), QStringLiteral("chann=100002  action=play value=\"auto\""));
}

// GoogleTest builds a new fixture for each test, so each one gets its own TempHome.
class KeyboardFiles : public ::testing::Test
{
protected:
    test::TempHome home;
};

// Reading appends: the shortcut already in the list stays in front. The key S becomes Shift+S for
// scratch_mode but stays S for play. An unknown key name costs only the key, and the entry is kept
// with its action and value. The entry with channel 0 is left out, and the tag name need not be
// map.
TEST_F(KeyboardFiles, ReadingKeysCommentsAndBadEntries)
{
    const QString path = home.path(QStringLiteral("read.xml"));
    ASSERT_TRUE(writeBytes(path, document(
        " <!-- a comment counts as an entry and is skipped -->\n"
        " <map name=\"S\" action=\"chann=default  action=scratch_mode value=&quot;0&quot;\"/>\n"
        " <map name=\"S\" action=\"chann=1  action=play value=&quot;auto&quot;\"/>\n"
        " <map name=\"S, S\" action=\"chann=2  action=play value=&quot;auto&quot;\"/>\n"
        " <map name=\"no such key\" action=\"chann=3  action=play value=&quot;1 temporary&quot;\"/>\n"
        " <map name=\"Space\" action=\"chann=0  action=play value=&quot;1&quot;\"/>\n"
        " <entry name=\"Ctrl+Alt+F5\" action=\"chann=4  action=zoom value=&quot;+1&quot;\"/>\n")));
    KeyboardShortcut held;
    held.action = UI_RECORD;
    QList<KeyboardShortcut> list{held};
    test::LogCapture log;
    KeyboardFileReport report;
    ASSERT_TRUE(read_keyboard_file(list, path, &report));
    EXPECT_EQ(shown(list), QStringList({QStringLiteral(" | chann=default  action=record value=\"auto\""),
                                        QStringLiteral("Shift+S | chann=default  action=scratch_mode value=\"0\""),
                                        QStringLiteral("S | chann=1  action=play value=\"auto\""),
                                        QStringLiteral("S, S | chann=2  action=play value=\"auto\""),
                                        QStringLiteral(" | chann=3  action=play value=\"1 temporary\""),
                                        QStringLiteral("Ctrl+Alt+F5 | chann=4  action=zoom value=\"+1\"")}));
    EXPECT_TRUE(list[4].value.temporary);
    // Six elements are counted: the five kept and the one skipped. The XML comment appears in
    // neither number.
    EXPECT_EQ(report.entries, 6);
    EXPECT_EQ(report.skipped, 1);
    // The report and the log give the action string as it is after XML unescaping, with real
    // quotes.
    EXPECT_EQ(report.firstBad, QStringLiteral("chann=0  action=play value=\"1\""));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("could not parse action string chann=0  action=play value=\"1\"")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(KeyboardFiles, WrittenFilesReadBackTheSameList)
{
    QList<KeyboardShortcut> list;
    keyboard_factory_map(list);
    KeyboardShortcut captured;
    captured.action = UI_PLAY;
    captured.channel = -1;
    captured.value = control_value::fromString(QStringLiteral("1 temporary"));
    // Two presses of S in a row, a sequence rather than one key, so the name contains a comma and
    // must still read back as one shortcut.
    captured.key = QKeySequence(Qt::Key_S, Qt::Key_S);
    list.append(captured);
    // A shortcut with nothing filled in must survive the round trip too, not be dropped on writing
    // or reading.
    list.append(KeyboardShortcut());
    ASSERT_TRUE(write_keyboard_file(list));
    EXPECT_EQ(QFileInfo(userFile()).absoluteFilePath(), QFileInfo(keyboard_file_path(true)).absoluteFilePath());
    const QByteArray bytes = readBytes(userFile());
    // The exact bytes are checked besides the round trip, which would also pass if writer and
    // reader changed the format together.
    EXPECT_TRUE(bytes.startsWith("<!DOCTYPE KeyboardML>\n<keyboard>\n <map ")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("name=\"S, S\"")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("action=\"chann=active  action=play value=&quot;1 temporary&quot;\"")) << bytes.constData();
    QList<KeyboardShortcut> read;
    ASSERT_TRUE(read_keyboard_file(read));
    EXPECT_EQ(shown(read), shown(list));
}

// An empty list is reported as success but writes nothing, so a caller cannot clear the user's
// shortcuts by saving an empty list.
TEST_F(KeyboardFiles, AnEmptyListKeepsTheFile)
{
    ASSERT_TRUE(writeBytes(userFile(), "kept as it was"));
    EXPECT_TRUE(write_keyboard_file({}));
    EXPECT_EQ(readBytes(userFile()), QByteArray("kept as it was"));
}

TEST_F(KeyboardFiles, TheProgramFoldersFileIsReadUntilTheUserSaves)
{
    QTemporaryDir program;
    const QString builtIn = program.path() + QStringLiteral("/keyboard/keyboard.xml");
    // With neither file present, reading falls back to the user's path, and the user's folder must
    // exist once the path has been asked for.
    EXPECT_EQ(keyboard_file_path(false, program.path()), userFile());
    EXPECT_TRUE(QFileInfo(keyboardFolder()).isDir());
    ASSERT_TRUE(writeBytes(builtIn, document(
        " <map name=\"F1\" action=\"chann=1  action=play value=&quot;auto&quot;\"/>\n")));
    // The first argument says whether the path is meant for writing. The program's file is offered
    // for reading alone, as long as the user has none.
    EXPECT_EQ(keyboard_file_path(false, program.path()), builtIn);
    EXPECT_EQ(keyboard_file_path(true, program.path()), userFile());
    QList<KeyboardShortcut> list;
    ASSERT_TRUE(read_keyboard_file(list, keyboard_file_path(false, program.path())));
    ASSERT_EQ(list.size(), 1);
    list[0].key = QKeySequence(Qt::Key_F2);
    ASSERT_TRUE(write_keyboard_file(list));
    // The save created the user's file, which now wins for reading as well; the program's copy
    // still has F1.
    EXPECT_EQ(keyboard_file_path(false, program.path()), userFile());
    EXPECT_TRUE(readBytes(userFile()).contains("name=\"F2\""));
    EXPECT_TRUE(readBytes(builtIn).contains("name=\"F1\""));
}

// The order matters because keyboard_document writes rows in list order and the installed file is
// compared byte for byte. Merging twice must stay at ten rows.
TEST(KeyboardFactory, AfterAClearTheRowsStandInReverseTableOrder)
{
    QList<KeyboardShortcut> list;
    keyboard_factory_map(list);
    EXPECT_EQ(shown(list), QStringList({
                               QStringLiteral("- | chann=default  action=zoom value=\"+1\""),
                               QStringLiteral("+ | chann=default  action=zoom value=\"-1\""),
                               QStringLiteral("Shift+Right | chann=2  action=browser_load_deck value=\"auto\""),
                               QStringLiteral("Shift+Left | chann=1  action=browser_load_deck value=\"auto\""),
                               QStringLiteral("Shift+S | chann=default  action=scratch_mode value=\"0\""),
                               QStringLiteral("Right | chann=default  action=arrow_pressed value=\"+1\""),
                               QStringLiteral("Left | chann=default  action=arrow_pressed value=\"-1\""),
                               QStringLiteral("Down | chann=default  action=browser_up_down value=\"+1\""),
                               QStringLiteral("Up | chann=default  action=browser_up_down value=\"-1\""),
                               QStringLiteral("Space | chann=default  action=BPM_tap value=\"1\""),
                           }));
    // A second merge adds nothing.
    keyboard_factory_map(list);
    EXPECT_EQ(list.size(), 10);
}

// The Space shortcut matches a factory row in key, action and channel but has the value 5, which
// must not be replaced by the factory's 1. The other nine rows go in front of the existing two, so
// the list has 11 and the user's own stand at 9 and 10 in their old order.
TEST(KeyboardFactory, MergingKeepsAnEqualShortcutWithItsOwnValue)
{
    KeyboardShortcut space;
    space.action = UI_BPM_TAP;
    space.key = QKeySequence(Qt::Key_Space);
    space.value = control_value::fromString(QStringLiteral("5"));
    KeyboardShortcut other;
    other.action = UI_PLAY;
    other.channel = 1;
    other.key = QKeySequence(Qt::Key_P);
    QList<KeyboardShortcut> list{space, other};
    keyboard_factory_map(list);
    ASSERT_EQ(list.size(), 11);
    EXPECT_EQ(shown(list.mid(9)), QStringList({QStringLiteral("Space | chann=default  action=BPM_tap value=\"5\""),
                                               QStringLiteral("P | chann=1  action=play value=\"auto\"")}));
    EXPECT_EQ(shown(list[0]), QStringLiteral("- | chann=default  action=zoom value=\"+1\""));
    EXPECT_EQ(shown(list[8]), QStringLiteral("Up | chann=default  action=browser_up_down value=\"-1\""));
}

// A change to the factory table has to be made in the resource file as well, down to the last
// byte. The path is joined from the QUAVEX_SOURCE_DIR literal at compile time, so the test reads
// the source tree and not an installed copy.
TEST(KeyboardFactory, TheInstalledFileHoldsExactlyTheFactoryRows)
{
    QList<KeyboardShortcut> factory;
    keyboard_factory_map(factory);
    const QString installed = QStringLiteral(QUAVEX_SOURCE_DIR "/res/keyboard/keyboard.xml");
    EXPECT_EQ(readBytes(installed), keyboard_document(factory));
    QList<KeyboardShortcut> read;
    ASSERT_TRUE(read_keyboard_file(read, installed));
    EXPECT_EQ(shown(read), shown(factory));
}

// Null bytes mean that no file is written at all. The name becomes part of the test's name, so it
// must be unique and made of letters and digits.
struct BadFileCase
{
    const char *name;
    QByteArray bytes;
    // Key texts of the shortcuts the start-up read gives.
    QStringList keys;
    // Parts the message holds; none for no message.
    QStringList message;
};

class KeyboardBadFiles : public ::testing::TestWithParam<BadFileCase>
{
protected:
    test::TempHome home;
};

QStringList keys(const QList<KeyboardShortcut> &list)
{
    QStringList texts;
    for (const KeyboardShortcut &shortcut : list)
        texts << shortcut.key.toString(QKeySequence::PortableText);
    return texts;
}

// The keys of the factory rows in the order keyboard_factory_map gives them; a new factory row has
// to be added here too.
const QStringList factoryKeys{QStringLiteral("-"),       QStringLiteral("+"),    QStringLiteral("Shift+Right"),
                              QStringLiteral("Shift+Left"), QStringLiteral("Shift+S"), QStringLiteral("Right"),
                              QStringLiteral("Left"),    QStringLiteral("Down"), QStringLiteral("Up"),
                              QStringLiteral("Space")};

// A case with a message must log the same text as a warning and leave an exact copy of the file
// with .bad added to its name. A case without one must leave no such copy. Either way the original
// is left as it was.
TEST_P(KeyboardBadFiles, GiveTheirMessageAndKeepTheFile)
{
    const BadFileCase &c = GetParam();
    if (!c.bytes.isNull()) {
        ASSERT_TRUE(writeBytes(userFile(), c.bytes));
    }
    // Must exist before the load, so that the warning is logged while it is listening.
    test::LogCapture log;
    const KeyboardLoad load = load_keyboard_shortcuts();
    EXPECT_EQ(keys(load.shortcuts), c.keys);
    for (const QString &part : c.message)
        EXPECT_TRUE(load.message.contains(part)) << load.message.toStdString();
    const QString kept = userFile() + QStringLiteral(".bad");
    if (c.message.isEmpty()) {
        EXPECT_EQ(load.message, QString());
        EXPECT_FALSE(QFileInfo::exists(kept));
    } else {
        EXPECT_TRUE(log.lines(QtWarningMsg).contains(load.message));
        EXPECT_EQ(readBytes(kept), c.bytes);
    }
    // The file itself stays until a save replaces it.
    if (!c.bytes.isNull()) {
        EXPECT_EQ(readBytes(userFile()), c.bytes);
    }
}

const QByteArray goodEntry(" <map name=\"F3\" action=\"chann=1  action=play value=&quot;auto&quot;\"/>\n");
// Well-formed XML with a usable key; only the action name fly is unknown, so the failure comes
// from the action string and not from the XML.
const QByteArray badEntry(" <map name=\"F4\" action=\"chann=1  action=fly value=&quot;auto&quot;\"/>\n");

// Factory shortcuts step in when there is no file, when it cannot be read or when all its entries
// are bad. One good entry is enough to keep the file's own shortcuts, and a valid document without
// entries gives an empty list. Truncated is cut at 50 bytes: 33 of header, then 17 of the entry,
// which ends inside its action attribute. Binary passes its length because its leading zero byte
// would otherwise end the array at once. A depth of 65 is one past the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyboardBadFiles,
    ::testing::Values(
        BadFileCase{"Missing", QByteArray(), factoryKeys, {}},
        BadFileCase{"Truncated", document(goodEntry).left(50), factoryKeys,
                    {QStringLiteral("keyboard.xml"), QStringLiteral("could not be read")}},
        BadFileCase{"Binary", QByteArray("\x00\xff\xfe\x01\x02PK\x03\x04", 10), factoryKeys,
                    {QStringLiteral("keyboard.xml"), QStringLiteral("could not be read")}},
        BadFileCase{"AllEntriesBad", document(badEntry + badEntry), factoryKeys,
                    {QStringLiteral("keyboard.xml"), QStringLiteral("action=fly")}},
        BadFileCase{"OneBadAmongGood", document(goodEntry + badEntry + goodEntry),
                    {QStringLiteral("F3"), QStringLiteral("F3")},
                    {QStringLiteral("keyboard.xml"), QStringLiteral("action=fly"), QStringLiteral("1 entries")}},
        BadFileCase{"NoEntries", document(QByteArray()), {}, {}},
        BadFileCase{"NestedALevelTooDeep", test::nestedXml("keyboard", 65), factoryKeys,
                    {QStringLiteral("keyboard.xml"), QStringLiteral("nested deeper than 64 levels")}},
        BadFileCase{"Nested100000LevelsDeep", test::nestedXml("keyboard", 100000), factoryKeys,
                    {QStringLiteral("keyboard.xml"), QStringLiteral("nested deeper than 64 levels")}}),
    [](const ::testing::TestParamInfo<BadFileCase> &info) { return std::string(info.param.name); });

TEST_F(KeyboardFiles, AReadOnlyFolderFailsTheWriteAndKeepsTheFile)
{
    test::PermissionsEnforced enforced;
    // Permission bits do not stop a privileged user such as root, for whom the write below would
    // succeed, so the test first makes sure they count here.
    ASSERT_TRUE(enforced.holds());
    ASSERT_TRUE(writeBytes(userFile(), "the old file"));
    // The folder loses its write permission, not the file. On Unix an existing file could still be
    // overwritten in place, so a failure here means the save needs to create something in the
    // folder.
    QFile::setPermissions(keyboardFolder(), QFile::ReadOwner | QFile::ExeOwner);
    QList<KeyboardShortcut> list;
    keyboard_factory_map(list);
    QString error;
    EXPECT_FALSE(write_keyboard_file(list, QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    // Write access is given back before the last check, so the folder can be cleaned up even if
    // that check fails.
    QFile::setPermissions(keyboardFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readBytes(userFile()), QByteArray("the old file"));
}

} // namespace
} // namespace dj

/*
 * Tests the one settings store of the process and its file config.xml, inside a temporary home.
 * instance() opens the store and reads the file, save_and_close() writes it and drops the store,
 * so the next instance() shows what really reached the disk. The tests go from values, key maps
 * and decks configs to broken files, access rights, failed writes, threads and a writer killed
 * while saving. The later ones cover store mode, which deletes its own data folder, and the
 * settings pages and window, whose calls land in one shared log.
 */
#include "common/settings_manager.h"

#include "common/app_folders.h"
#include "common/decks_config.h"
#include "common/settings_window_base.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/nested_xml.h"
#include "tests/support/recording_settings_page.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_seed.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

using dj::settings_manager;
using dj::test::RecordingSettingsPage;

namespace {

using Map = QMap<QString, QString>;

// Only the owner may read and write: no group or other bits, no execute bit.
bool isUserOnly(const QString &path)
{
    // The mask leaves out the user digit of Qt's permissions, which repeats the rights of the
    // current user beside those of the owner. What remains must be exactly the owner's read and
    // write bits.
    const QFile::Permissions ownerGroupOther = QFileInfo(path).permissions() & QFile::Permissions(0x7077);
    return ownerGroupOther == (QFile::ReadOwner | QFile::WriteOwner);
}

SettingsCategory_enum category(int value)
{
    // Takes any number, also one that names no category, as the tests of ignored categories need.
    return static_cast<SettingsCategory_enum>(value);
}

class SettingsManagerTest : public ::testing::Test
{
protected:
    // Closes the store while the temporary home still exists, as members are destroyed after
    // TearDown(). Many tests have closed it themselves by then, so a second close has to do no
    // harm.
    void TearDown() override { settings_manager::save_and_close(); }

    QString configPath() const { return home.dataFolder() + QStringLiteral("/config.xml"); }

    // To be called while no store is open: the file is read when instance() opens one, and an open
    // store would write over it on closing.
    void writeConfig(const QByteArray &bytes)
    {
        QFile file(configPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray readConfig() const { return dj::test::readFile(configPath()); }

    QDomDocument configDocument() const
    {
        QDomDocument document;
        // ASSERT cannot be used in a function that returns a value, so a parse error is only noted
        // here and an empty document goes back.
        EXPECT_TRUE(document.setContent(readConfig()));
        return document;
    }

    // Saves, closes and opens the store again on the file just written.
    settings_manager *reopen()
    {
        // The caller must go on with the returned pointer, since the store it held before has been
        // closed.
        settings_manager::save_and_close();
        return settings_manager::instance();
    }

    // Each test gets a fixture and so a home of its own, made before the test body opens the
    // store.
    dj::test::TempHome home;
};

TEST_F(SettingsManagerTest, MissingFileReadsEmpty)
{
    ASSERT_FALSE(QFile::exists(configPath()));
    settings_manager *store = settings_manager::instance();
    EXPECT_TRUE(store->get_value(SETTINGS_AUDIO, QStringLiteral("master-volume")).isEmpty());
    EXPECT_TRUE(store->get_value_map(SETTINGS_AUDIO, QStringLiteral("FX-effect-1")).isEmpty());
    dj::decks_config config;
    // A name that is not found gives false and leaves the fromFile mark of the caller's config
    // unset.
    EXPECT_FALSE(store->get_decks_config(config, QStringLiteral("Any")));
    EXPECT_FALSE(config.fromFile);

    settings_manager::save_and_close();
    // Closing writes the file even when nothing was set: an empty root element and a line end.
    EXPECT_EQ(readConfig(), QByteArray("<config/>\n"));
}

TEST_F(SettingsManagerTest, KeysSurviveTheFile)
{
    // The values are those a text format could spoil: an empty one, markup characters and quotes,
    // letters beyond Latin-1 and a character outside the basic plane, a line break, and blanks at
    // both ends.
    const struct
    {
        SettingsCategory_enum category;
        const char *key;
        QString value;
    } cases[] = {
        {SETTINGS_AUDIO, "master-volume", QStringLiteral("80")},
        {SETTINGS_GENERAL, "lang-file-sufix", QStringLiteral("de")},
        {SETTINGS_GENERAL, "zoom_level3", QStringLiteral("1.5")},
        {SETTINGS_ABOUT, "news-id", QString()},
        {SETTINGS_MIXER, "crossfader-routing-left", QStringLiteral("<a> & \"b\" 'c'")},
        {SETTINGS_BROWSER, "text", QStringLiteral("Müller – 東京 🎧")},
        {SETTINGS_DB, "multi", QStringLiteral("line one\nline two")},
        {SETTINGS_CONNECT, "QBZ-token", QStringLiteral("  padded  ")},
    };
    settings_manager *store = settings_manager::instance();
    for (const auto &c : cases)
        store->set_value(c.category, QLatin1String(c.key), c.value);

    // Opening the store again makes the values come from the file and not from memory.
    store = reopen();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store->get_value(c.category, QLatin1String(c.key)), c.value);
    }
}

TEST_F(SettingsManagerTest, FileLayout)
{
    settings_manager *store = settings_manager::instance();
    store->set_value(SETTINGS_GENERAL, QStringLiteral("a"), QStringLiteral("1"));
    store->set_value(SETTINGS_AUDIO, QStringLiteral("b"), QStringLiteral("x&y"));
    store->set_value(SETTINGS_GENERAL, QStringLiteral("c"), QStringLiteral("3"));
    // Writing a key anew takes its old element out and appends a new one, which is why c comes
    // before a in the file although a was set first.
    store->set_value(SETTINGS_GENERAL, QStringLiteral("a"), QStringLiteral("2"));
    settings_manager::save_and_close();
    // Categories in order of creation, a rewritten key last, indent 2, no
    // declaration added.
    EXPECT_EQ(QString::fromUtf8(readConfig()), QStringLiteral("<config>\n"
                                                              "  <general>\n"
                                                              "    <c>3</c>\n"
                                                              "    <a>2</a>\n"
                                                              "  </general>\n"
                                                              "  <audio>\n"
                                                              "    <b>x&amp;y</b>\n"
                                                              "  </audio>\n"
                                                              "</config>\n"));
}

TEST_F(SettingsManagerTest, DeclarationIsKeptOnlyWhenTheFileHadOne)
{
    const struct
    {
        const char *name;
        QByteArray file;
        bool declared;
    } cases[] = {
        {"declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config/>\n", true},
        {"bare", "<config/>\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The store of the previous round has been closed, so each round reads the file written
        // here.
        writeConfig(c.file);
        // The file is changed in both rounds, so the check sees a document that was written again
        // rather than the input left in place.
        settings_manager::instance()->set_value(SETTINGS_SKIN, QStringLiteral("k"), QStringLiteral("v"));
        settings_manager::save_and_close();
        const QByteArray written = readConfig();
        EXPECT_EQ(written.startsWith("<?xml"), c.declared) << written.constData();
        EXPECT_TRUE(written.contains("<k>v</k>"));
    }
}

TEST_F(SettingsManagerTest, ChildElementWinsOverAttribute)
{
    // One key stands in the file both as an attribute and as an element, the other as an attribute
    // only. The first reads 80 from the element, the second falls back to its attribute, 8.
    writeConfig("<config><audio master-volume=\"10\" pitch-range=\"8\">"
                "<master-volume>80</master-volume></audio></config>");
    settings_manager *store = settings_manager::instance();
    EXPECT_EQ(store->get_value(SETTINGS_AUDIO, QStringLiteral("master-volume")), QStringLiteral("80"));
    EXPECT_EQ(store->get_value(SETTINGS_AUDIO, QStringLiteral("pitch-range")), QStringLiteral("8"));

    // The new value goes into a child element, which then hides the attribute of the same name.
    store->set_value(SETTINGS_AUDIO, QStringLiteral("pitch-range"), QStringLiteral("16"));
    EXPECT_EQ(store->get_value(SETTINGS_AUDIO, QStringLiteral("pitch-range")), QStringLiteral("16"));
    settings_manager::save_and_close();
    // The store never writes attributes, nor removes them.
    const QDomElement audio = configDocument().documentElement().firstChildElement(QStringLiteral("audio"));
    EXPECT_EQ(audio.attribute(QStringLiteral("pitch-range")), QStringLiteral("8"));
    EXPECT_EQ(audio.firstChildElement(QStringLiteral("pitch-range")).text(), QStringLiteral("16"));
}

TEST_F(SettingsManagerTest, SettingAKeyLeavesOneElementPlacedLast)
{
    writeConfig("<config><general><x>1</x><y>2</y><x>old duplicate</x><z>3</z></general></config>");
    settings_manager *store = settings_manager::instance();
    // The key stands twice in the file. The first write removes both elements and appends one, the
    // second replaces that one, so y and z keep their order and x ends up last.
    store->set_value(SETTINGS_GENERAL, QStringLiteral("x"), QStringLiteral("a"));
    store->set_value(SETTINGS_GENERAL, QStringLiteral("x"), QStringLiteral("b"));
    EXPECT_EQ(store->get_value(SETTINGS_GENERAL, QStringLiteral("x")), QStringLiteral("b"));
    settings_manager::save_and_close();

    QStringList tags;
    const QDomElement general = configDocument().documentElement().firstChildElement(QStringLiteral("general"));
    for (QDomElement e = general.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        tags << e.tagName() + QLatin1Char('=') + e.text();
    EXPECT_EQ(tags, QStringList({"y=2", "z=3", "x=b"}));
}

TEST_F(SettingsManagerTest, CategoriesOutsideTheFileAreIgnored)
{
    writeConfig("<config><audio><k>v</k><m a=\"1\"/></audio></config>");
    settings_manager *store = settings_manager::instance();
    // The fifteen categories have the numbers 0 to 14, so these are one below the range, the first
    // above it and others further out.
    for (int value : {-1, 15, 16, 17, 1000}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(settings_manager::category_name(category(value)).isEmpty());
        store->set_value(category(value), QStringLiteral("k"), QStringLiteral("changed"));
        store->set_value_map(category(value), QStringLiteral("m"), {{QStringLiteral("a"), QStringLiteral("2")}});
        EXPECT_TRUE(store->get_value(category(value), QStringLiteral("k")).isEmpty());
        EXPECT_TRUE(store->get_value_map(category(value), QStringLiteral("m")).isEmpty());
        store->set_panel(category(value), nullptr);
        EXPECT_EQ(store->get_panel(category(value)), nullptr);
    }
    EXPECT_EQ(store->get_value(SETTINGS_AUDIO, QStringLiteral("k")), QStringLiteral("v"));
    settings_manager::save_and_close();
    // All white space is taken out to compare without the layout, hence the tag m and its
    // attribute a run together in the expected text.
    EXPECT_EQ(QString::fromUtf8(readConfig()).remove(QRegularExpression(QStringLiteral("\\s"))),
              QStringLiteral("<config><audio><k>v</k><ma=\"1\"/></audio></config>"));
}

TEST_F(SettingsManagerTest, CategoryNames)
{
    // The position in this list is the category's number. The names are also the element names in
    // the file, so a changed one would no longer find the settings that users have saved.
    const char *const names[] = {"audio",   "connect", "effects", "skin",    "midi",
                                 "mapping", "keyboard", "db",     "record",  "editor",
                                 "general", "deck",     "mixer",  "browser", "about"};
    for (int i = 0; i < settingsCategoryCount; ++i)
        EXPECT_EQ(settings_manager::category_name(category(i)), QLatin1String(names[i]));
}

TEST_F(SettingsManagerTest, KeyMapsRoundTripInBothModes)
{
    // One value holds markup characters and one is empty; both modes have to bring them back
    // unchanged.
    const Map entries = {{QStringLiteral("b-key"), QStringLiteral("2")},
                         {QStringLiteral("a_key"), QStringLiteral("one & <one>")},
                         {QStringLiteral("c.key"), QString()}};
    // Both rounds write to the same key, so the second also has to replace a map that was stored
    // in the other form.
    const struct
    {
        const char *name;
        bool itemMode;
        const char *tag, *attribute;
    } cases[] = {
        {"attributes", false, "", ""},
        {"items", true, "effect", "value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings_manager *store = settings_manager::instance();
        store->set_value_map(SETTINGS_AUDIO, QStringLiteral("FX-effect-1"), entries, c.itemMode,
                             QLatin1String(c.tag), QLatin1String(c.attribute));
        // Reads the map back from the file, with the same mode, tag and attribute as it was
        // written with; the caller has to know them.
        store = reopen();
        EXPECT_EQ(store->get_value_map(SETTINGS_AUDIO, QStringLiteral("FX-effect-1"), c.itemMode,
                                       QLatin1String(c.tag), QLatin1String(c.attribute)),
                  entries);
        settings_manager::save_and_close();
    }
    // Item mode lays the entries out in ascending key order.
    QStringList keys;
    // The file now holds the map of the last round, which used item mode.
    const QDomElement map = configDocument()
                                .documentElement()
                                .firstChildElement(QStringLiteral("audio"))
                                .firstChildElement(QStringLiteral("FX-effect-1"));
    for (QDomElement e = map.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        EXPECT_EQ(e.tagName(), QStringLiteral("effect"));
        keys << e.text() + QLatin1Char('=') + e.attribute(QStringLiteral("value"));
    }
    EXPECT_EQ(keys, QStringList({"a_key=one & <one>", "b-key=2", "c.key="}));
    // The attributes of the first round are gone: storing a map replaces the whole element and
    // does not add to it.
    EXPECT_TRUE(map.attributes().isEmpty());
}

TEST_F(SettingsManagerTest, KeyMapReading)
{
    // Asked for Item, the store takes Item, item and ITEM alike. k1 gets a and later c, k2 gets b,
    // and k3 has no value attribute and reads as an empty string. Asked for other, it finds k4
    // alone.
    writeConfig("<config><audio>"
                "<items><Item value=\"a\">k1</Item><item value=\"b\">k2</item><ITEM>k3</ITEM>"
                "<other value=\"x\">k4</other><item value=\"c\">k1</item></items>"
                "<attrs x=\"1\" y=\"2\"><item value=\"z\">k</item></attrs>"
                "</audio></config>");
    settings_manager *store = settings_manager::instance();
    const struct
    {
        const char *name, *key;
        bool itemMode;
        const char *tag;
        Map expected;
    } cases[] = {
        {"tag without case, later duplicate wins", "items", true, "Item",
         {{"k1", "c"}, {"k2", "b"}, {"k3", ""}}},
        {"other tag", "items", true, "other", {{"k4", "x"}}},
        {"attribute mode", "attrs", false, "", {{"x", "1"}, {"y", "2"}}},
        {"attribute mode without attributes", "items", false, "", {}},
        {"missing key", "none", true, "item", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store->get_value_map(SETTINGS_AUDIO, QLatin1String(c.key), c.itemMode, QLatin1String(c.tag),
                                       QStringLiteral("value")),
                  c.expected);
    }
    // The same key exists under another category only, and must not be found from this one.
    EXPECT_TRUE(store->get_value_map(SETTINGS_MIXER, QStringLiteral("items"), true, QStringLiteral("item"),
                                     QStringLiteral("value"))
                    .isEmpty());
}

TEST_F(SettingsManagerTest, NamesThatXmlCannotCarryAreNotWritten)
{
    settings_manager *store = settings_manager::instance();
    {
        dj::test::LogCapture log(true);
        // Five writes follow that each hold one unusable name: with a blank, empty, starting with
        // a digit, a map key with a blank and an item tag with a blank. Each has to log at least
        // one warning.
        store->set_value(SETTINGS_GENERAL, QStringLiteral("two words"), QStringLiteral("x"));
        store->set_value(SETTINGS_GENERAL, QString(), QStringLiteral("x"));
        store->set_value(SETTINGS_GENERAL, QStringLiteral("1st"), QStringLiteral("x"));
        store->set_value_map(SETTINGS_GENERAL, QStringLiteral("map"),
                             {{QStringLiteral("ok"), QStringLiteral("1")}, {QStringLiteral("not ok"), QStringLiteral("2")}});
        store->set_value_map(SETTINGS_GENERAL, QStringLiteral("items"), {{QStringLiteral("k"), QStringLiteral("v")}},
                             true, QStringLiteral("bad tag"), QStringLiteral("value"));
        EXPECT_GE(log.lines(QtWarningMsg).size(), 5);
    }
    // XML 1.0 has no place for these control characters, so they are dropped and the rest of the
    // text is kept. The literal is split because a hexadecimal escape would otherwise swallow the
    // letter after it.
    store->set_value(SETTINGS_GENERAL, QStringLiteral("control"), QStringLiteral("a\x01" "b\x1f" "c"));
    store = reopen();
    // The bad key is left out of the map by itself; the good entry beside it is stored.
    EXPECT_EQ(store->get_value_map(SETTINGS_GENERAL, QStringLiteral("map")), Map({{"ok", "1"}}));
    EXPECT_EQ(store->get_value(SETTINGS_GENERAL, QStringLiteral("control")), QStringLiteral("abc"));
    EXPECT_TRUE(store->get_value_map(SETTINGS_GENERAL, QStringLiteral("items"), true, QStringLiteral("bad tag"),
                                     QStringLiteral("value"))
                    .isEmpty());
}

TEST_F(SettingsManagerTest, DecksConfigsByName)
{
    // Three of the five entries share a name and another differs from them only in case. The modes
    // differ as well, so the mode read tells which entry was found.
    writeConfig("<config><skin>"
                "<decks name=\"Pad\" mode=\"2H\"/><decks name=\"Other\" mode=\"2V\"/>"
                "<decks name=\"Pad\" mode=\"4V\"/><decks name=\"pad\" mode=\"Prepare\"/>"
                "<decks name=\"Pad\" mode=\"4H\"/></skin></config>");
    settings_manager *store = settings_manager::instance();

    dj::decks_config found;
    ASSERT_TRUE(store->get_decks_config(found, QStringLiteral("Pad")));
    EXPECT_EQ(found.mode, 0); // the first of that name
    EXPECT_EQ(found.name, QStringLiteral("Pad"));
    EXPECT_TRUE(found.fromFile);
    // The case of the name counts: neither of the two spellings in the file matches this one.
    EXPECT_FALSE(store->get_decks_config(found, QStringLiteral("PAD")));

    dj::decks_config stored;
    // The name given to store_decks_config() decides; this one must not reach the file.
    stored.name = QStringLiteral("ignored");
    stored.mode = 5;
    stored.deck[2] = {4, QStringLiteral("line in")};
    store->store_decks_config(stored, QStringLiteral("Pad"));
    store = reopen();

    QStringList names;
    const QDomElement skin = configDocument().documentElement().firstChildElement(QStringLiteral("skin"));
    for (QDomElement e = skin.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names << e.attribute(QStringLiteral("name"));
    // Storing has removed all three entries of that name and appended a single new one, while the
    // others stay in their order.
    EXPECT_EQ(names, QStringList({"Other", "pad", "Pad"}));

    dj::decks_config read;
    ASSERT_TRUE(store->get_decks_config(read, QStringLiteral("Pad")));
    EXPECT_EQ(read.name, QStringLiteral("Pad"));
    EXPECT_EQ(read.mode, 5);
    EXPECT_EQ(read.deck[2].type, 4);
    EXPECT_EQ(read.deck[2].load, QStringLiteral("line in"));
}

TEST_F(SettingsManagerTest, StoringADecksConfigCreatesTheSkinElement)
{
    settings_manager *store = settings_manager::instance();
    // There is no file, so the element that holds the decks configs has to be made first. One
    // switch is turned off and must come back so; the one left alone reads as on.
    dj::decks_config config;
    config.fx = false;
    store->store_decks_config(config, QStringLiteral("New"));
    dj::decks_config read;
    ASSERT_TRUE(store->get_decks_config(read, QStringLiteral("New")));
    EXPECT_FALSE(read.fx);
    EXPECT_TRUE(read.mixer);
}

TEST_F(SettingsManagerTest, BrokenFileIsReportedKeptAndReadAsFarAsPossible)
{
    // Elements completed before the error stay readable, provided the root is the expected one:
    // the last case holds a volume too, but under another root, and reads empty.
    const struct
    {
        const char *name;
        QByteArray file;
        const char *readable; // the master volume that could still be read
    } cases[] = {
        {"cut short", "<config><audio><master-volume>80</master-volume></audio><general><x>1", "80"},
        {"not xml", "this is not a settings file", ""},
        {"mismatched tags", "<config><audio><master-volume>70</master-volume></audio></conf>", "70"},
        {"another root cut short", "<settings><audio><master-volume>60</master-volume>", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(c.file);
        // Removes the copy made in the previous round, so the one checked below comes from this
        // round.
        QFile::remove(configPath() + QStringLiteral(".bak"));
        // Parses the same bytes with Qt directly to learn the expected message and position, so
        // the test does not depend on the wording of the parser.
        QDomDocument reference;
        QString message;
        int line = 0;
        int column = 0;
        ASSERT_FALSE(reference.setContent(c.file, &message, &line, &column));

        settings_manager *store = nullptr;
        {
            // Has to be in place before instance(), as the message box appears while the store
            // opens.
            dj::test::MessageBoxAnswerer answerer;
            store = settings_manager::instance();
            ASSERT_EQ(answerer.seen().size(), 1);
            EXPECT_EQ(answerer.seen().first().text,
                      QStringLiteral("The config xml contains errors. \nError: %1\nLine: %2\nColumn: %3")
                          .arg(message)
                          .arg(line)
                          .arg(column));
        }
        QFile backup(configPath() + QStringLiteral(".bak"));
        ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
        // The copy keeps the user's bytes as they were, errors included, because the next save
        // replaces the file by what could be read.
        EXPECT_EQ(backup.readAll(), c.file);
        // Settings can hold tokens, so the copy needs the same narrow rights as the file itself.
        EXPECT_TRUE(isUserOnly(backup.fileName()));

        EXPECT_EQ(store->get_value(SETTINGS_AUDIO, QStringLiteral("master-volume")), QLatin1String(c.readable));
        EXPECT_TRUE(store->get_value(SETTINGS_AUDIO, QStringLiteral("pitch-range")).isEmpty());
        store->set_value(SETTINGS_AUDIO, QStringLiteral("pitch-range"), QStringLiteral("8"));
        settings_manager::save_and_close();

        // The next start reads the saved file without complaint.
        dj::test::MessageBoxAnswerer answerer;
        store = settings_manager::instance();
        EXPECT_TRUE(answerer.seen().isEmpty());
        EXPECT_EQ(store->get_value(SETTINGS_AUDIO, QStringLiteral("pitch-range")), QStringLiteral("8"));
        // Closes the store at the end of the round, or the next round would go on with it and not
        // read its own broken file.
        settings_manager::save_and_close();
    }
}

TEST_F(SettingsManagerTest, FileWithAnotherRootIsSetAside)
{
    // This file is well-formed, but its root is not the one the store uses, so it is treated as an
    // error just as well.
    writeConfig("<settings><audio><master-volume>80</master-volume></audio></settings>");
    {
        dj::test::MessageBoxAnswerer answerer;
        settings_manager *store = settings_manager::instance();
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_TRUE(answerer.seen().first().text.startsWith(QStringLiteral("The config xml contains errors. ")));
        store->set_value(SETTINGS_AUDIO, QStringLiteral("master-volume"), QStringLiteral("50"));
    }
    EXPECT_TRUE(QFile::exists(configPath() + QStringLiteral(".bak")));
    settings_manager::save_and_close();
    // The store has begun a new document of its own and did not go on with the foreign one.
    EXPECT_EQ(configDocument().documentElement().tagName(), QStringLiteral("config"));
}

// Qt's DOM reader and writer recurse once per level: a deep file is refused
// before it is read, set aside, and the settings start from their defaults.
TEST_F(SettingsManagerTest, ADeeplyNestedFileIsSetAsideAndTheDefaultsUsed)
{
    // 65 is the first depth beyond the limit of 64; the other one is far beyond it.
    for (const int depth : {65, 100000}) {
        SCOPED_TRACE(depth);
        const QByteArray file =
            dj::test::nestedXml("config", depth, "<audio><master-volume>80</master-volume></audio>");
        writeConfig(file);
        QFile::remove(configPath() + QStringLiteral(".bak"));
        {
            dj::test::MessageBoxAnswerer answerer;
            settings_manager *store = settings_manager::instance();
            ASSERT_EQ(answerer.seen().size(), 1);
            EXPECT_TRUE(answerer.seen().first().text.startsWith(
                QStringLiteral("The config xml contains errors. \nError: the elements are nested deeper than 64 "
                               "levels\nLine: 1\nColumn: ")))
                << answerer.seen().first().text.toStdString();
            // The innermost part of the file holds this value, so an empty answer shows that
            // nothing was taken from it.
            EXPECT_TRUE(store->get_value(SETTINGS_AUDIO, QStringLiteral("master-volume")).isEmpty());
        }
        EXPECT_EQ(dj::test::readFile(configPath() + QStringLiteral(".bak")), file);
        settings_manager::save_and_close();
        EXPECT_EQ(configDocument().documentElement().tagName(), QStringLiteral("config"));
    }
}

TEST_F(SettingsManagerTest, FileThatDoesNotOpenIsReportedAndSetAside)
{
    // A folder in place of the file cannot be opened for reading, whatever rights the user running
    // the test has. The folder inside it lets the check below tell that the whole was moved.
    ASSERT_TRUE(QDir().mkpath(configPath() + QStringLiteral("/inside")));
    {
        dj::test::MessageBoxAnswerer answerer;
        settings_manager::instance();
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_TRUE(answerer.seen().first().text.startsWith(QStringLiteral("The config xml contains errors. \nError: ")));
        // The position is zero because no parsing took place.
        EXPECT_TRUE(answerer.seen().first().text.endsWith(QStringLiteral("\nLine: 0\nColumn: 0")));
    }
    EXPECT_TRUE(QFileInfo::exists(configPath() + QStringLiteral(".bak/inside")));
    // With the obstacle moved away the path is free, so this value can be saved and read back by a
    // new store.
    settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("k"), QStringLiteral("v"));
    settings_manager::save_and_close();
    EXPECT_EQ(settings_manager::instance()->get_value(SETTINGS_AUDIO, QStringLiteral("k")), QStringLiteral("v"));
}

TEST_F(SettingsManagerTest, ResetFlagLeavesTheFileAsItWas)
{
    const QByteArray original = "<config><audio><master-volume>80</master-volume></audio></config>";
    writeConfig(original);
    settings_manager *store = settings_manager::instance();
    store->set_value(SETTINGS_AUDIO, QStringLiteral("master-volume"), QStringLiteral("10"));
    // The flag holds for the whole store: the change made before it is dropped on closing just
    // like the one made after it.
    store->set_reset_flag();
    store->set_value(SETTINGS_GENERAL, QStringLiteral("after"), QStringLiteral("reset"));
    settings_manager::save_and_close();
    // Compares the bytes, since even an unchanged document would come out in another layout if it
    // were written again.
    EXPECT_EQ(readConfig(), original);
}

TEST_F(SettingsManagerTest, FileIsReadableByTheUserOnly)
{
    // The first round lets the store create the file. The second starts from one that group and
    // others may read, so saving has to narrow the rights and not take them over.
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        QFile::remove(configPath());
        if (existing) {
            writeConfig("<config/>");
            QFile::setPermissions(configPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                    | QFile::ReadOther);
        }
        settings_manager::instance()->set_value(SETTINGS_CONNECT, QStringLiteral("token"), QStringLiteral("s"));
        settings_manager::save_and_close();
        EXPECT_TRUE(isUserOnly(configPath()));
    }
}

TEST_F(SettingsManagerTest, WriteFailureIsLoggedNotFatal)
{
    settings_manager *store = settings_manager::instance();
    store->set_value(SETTINGS_AUDIO, QStringLiteral("master-volume"), QStringLiteral("80"));
    // The folder appears only after the store was opened, so reading went well and just the write
    // fails.
    ASSERT_TRUE(QDir().mkpath(configPath()));
    dj::test::LogCapture log(true);
    settings_manager::save_and_close();
    EXPECT_TRUE(QFileInfo(configPath()).isDir());
    const QStringList warnings = log.lines(QtWarningMsg);
    // Exactly one warning is expected, and it names the file; the folder in its place is left
    // alone.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("config.xml")));
}

TEST_F(SettingsManagerTest, ConcurrentReadsAndWrites)
{
    settings_manager *store = settings_manager::instance();
    constexpr int threadCount = 8;
    constexpr int iterations = 2000;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([store, t, &mismatches] {
            // Key and map belong to one thread, so it must read back just what it wrote. The decks
            // configs have three names for eight threads, so there several threads replace the
            // same entry.
            const QString key = QStringLiteral("key%1").arg(t);
            const QString mapKey = QStringLiteral("map%1").arg(t);
            const QString deckName = QStringLiteral("controller%1").arg(t % 3);
            for (int i = 0; i < iterations; ++i) {
                const QString value = QString::number(i);
                store->set_value(SETTINGS_GENERAL, key, value);
                if (store->get_value(SETTINGS_GENERAL, key) != value)
                    ++mismatches;
                // This key is written by all threads, so the value read next may be another's and
                // is not compared.
                store->set_value(SETTINGS_GENERAL, QStringLiteral("shared"), value);
                store->get_value(SETTINGS_GENERAL, QStringLiteral("shared"));
                const Map map = {{QStringLiteral("i"), value}, {QStringLiteral("t"), QString::number(t)}};
                // Even rounds store the map as items and odd ones as attributes, so the element
                // changes its form each time while others read.
                store->set_value_map(SETTINGS_AUDIO, mapKey, map, i % 2 == 0, QStringLiteral("item"),
                                     QStringLiteral("value"));
                if (store->get_value_map(SETTINGS_AUDIO, mapKey, i % 2 == 0, QStringLiteral("item"),
                                         QStringLiteral("value"))
                    != map)
                    ++mismatches;
                // Reads the map of thread 0 while that thread may be rewriting it. The result
                // depends on the moment, so it is not checked.
                store->get_value_map(SETTINGS_AUDIO, QStringLiteral("map0"));
                // Happens 40 times in each thread, with modes from 0 to 6.
                if (i % 50 == 0) {
                    dj::decks_config config;
                    config.mode = i % 7;
                    store->store_decks_config(config, deckName);
                    store->get_decks_config(config, deckName);
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(store->get_value(SETTINGS_GENERAL, QStringLiteral("key%1").arg(t)),
                  QString::number(iterations - 1));
    // Whichever thread came last, its final write was the number 1999, so the end value is certain
    // although the order is not.
    EXPECT_EQ(store->get_value(SETTINGS_GENERAL, QStringLiteral("shared")), QString::number(iterations - 1));

    settings_manager::save_and_close();
    const QDomElement skin = configDocument().documentElement().firstChildElement(QStringLiteral("skin"));
    // One element for each name: parallel storing left no duplicates behind.
    EXPECT_EQ(skin.elementsByTagName(QStringLiteral("decks")).count(), 3);
}

// Child side of AtomicSaveSurvivesAKill: rewrites config.xml with large
// documents until killed. Each version carries its number in every entry.
constexpr char writerVariable[] = "QUAVEX_SETTINGS_WRITER";
// The parent counts the entries against the same number, so both sides share this constant.
constexpr int writerEntries = 4000;

// Does without the fixture, because the child has to write the very file that the parent reads,
// not one in a temporary home of its own.
TEST(SettingsStoreWriter, RewritesConfigUntilKilled)
{
    // In an ordinary run of all tests the variable is missing, and the endless looking work is
    // skipped.
    if (!qEnvironmentVariableIsSet(writerVariable))
        GTEST_SKIP() << "run by AtomicSaveSurvivesAKill";
    dj::test::MessageBoxAnswerer answerer;
    for (int round = 0; round < 10000; ++round) {
        // Each round opens the store anew, so it reads the file that the last save, or a killed
        // child before this one, has left.
        settings_manager *store = settings_manager::instance();
        ASSERT_TRUE(answerer.seen().isEmpty()) << "config.xml was left broken";
        // Carries on from the number in the file. Without a file the text is empty and reads as 0,
        // so the first version is 1.
        const int version = store->get_value(SETTINGS_GENERAL, QStringLiteral("version")).toInt() + 1;
        const QString tag = QStringLiteral("-%1-").arg(version).repeated(8);
        Map entries;
        for (int i = 0; i < writerEntries; ++i)
            entries.insert(QStringLiteral("entry%1").arg(i, 5, 10, QLatin1Char('0')), tag);
        // The number and the entries go into one save, so a reader must find both from the same
        // version.
        store->set_value(SETTINGS_GENERAL, QStringLiteral("version"), QString::number(version));
        store->set_value_map(SETTINGS_GENERAL, QStringLiteral("entries"), entries, true, QStringLiteral("item"),
                             QStringLiteral("value"));
        settings_manager::save_and_close();
        // Printed after the save, so each line the parent counts stands for a version that is
        // complete on the disk.
        std::printf("written %d\n", version);
        // Output to a pipe is buffered; without the flush the parent would wait for lines that
        // were already printed.
        std::fflush(stdout);
    }
}

TEST_F(SettingsManagerTest, AtomicSaveSurvivesAKill)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(writerVariable), QStringLiteral("1"));
    int lastVersion = 0;
    // The number of versions and the delay come from the seed, so the same seed makes the same
    // choices again.
    QRandomGenerator random(dj::test::testSeed());
    for (int kill = 0; kill < 5; ++kill) {
        SCOPED_TRACE(kill);
        QProcess child;
        child.setProcessEnvironment(environment);
        // Passes the child's error output through and keeps its standard output for counting the
        // versions.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child is this same program, limited by the filter to the writer test and told by the
        // variable to run it.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SettingsStoreWriter.RewritesConfigUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());

        // Let it write a few versions, then kill it at a random moment.
        const int versions = 1 + int(random.bounded(3));
        int written = 0;
        QByteArray output;
        while (written < versions) {
            ASSERT_TRUE(child.waitForReadyRead(60000)) << output.constData();
            // The output is collected and counted as a whole each time, because one read can end
            // in the middle of a line.
            output += child.readAllStandardOutput();
            written = output.count("written ");
        }
        // The delay is in microseconds, so the kill comes up to 20 milliseconds later, at any
        // point of opening, changing or saving.
        QThread::usleep(random.bounded(20000));
        child.kill();
        // The child must be gone before the file is looked at, or it could still be replacing it.
        child.waitForFinished();

        QDomDocument document;
        ASSERT_TRUE(document.setContent(readConfig()));
        const QDomElement general = document.documentElement().firstChildElement(QStringLiteral("general"));
        const int version = general.firstChildElement(QStringLiteral("version")).text().toInt();
        // The child has finished at least one version after the one it found, so the number must
        // have grown since the last kill.
        EXPECT_GT(version, lastVersion);
        lastVersion = version;
        const QString tag = QStringLiteral("-%1-").arg(version).repeated(8);
        const QDomElement entries = general.firstChildElement(QStringLiteral("entries"));
        int complete = 0;
        for (QDomElement e = entries.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            complete += e.attribute(QStringLiteral("value")) == tag ? 1 : 0;
        // Counts only entries with the tag of the version read above. A file put together from two
        // saves would fall short of 4000.
        EXPECT_EQ(complete, writerEntries);
        EXPECT_TRUE(isUserOnly(configPath()));
    }
}

TEST_F(SettingsManagerTest, StoreModeDeletesItsOwnDataFolderWithoutFollowingLinks)
{
    const QString user = home.dataFolder();
    ASSERT_TRUE(QDir().mkpath(user + QStringLiteral("/Records")));
    // From here on the data path leads to a folder apart from the user's own, which is what store
    // mode is allowed to delete.
    dj::common::useStoreDataFolder(true);
    const QString data = dj::common::getAppDataPath();
    EXPECT_EQ(data, home.path(QStringLiteral("Documents/QUAVEX-store")));
    // Stands for files elsewhere that are reachable from the data folder through links only. They
    // must outlive the deletion.
    const QString outside = home.path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/inner")));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/sub/deeper")));
    for (const QString &file : {outside + QStringLiteral("/keep.txt"), outside + QStringLiteral("/inner/keep.txt"),
                                data + QStringLiteral("/a.txt"), data + QStringLiteral("/.hidden"),
                                data + QStringLiteral("/sub/deeper/b.txt")}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // Three links: to a folder, to a file and to nothing. Following the first would delete the
    // files outside; the last does not count as existing, yet has to go before its folder can be
    // removed.
    ASSERT_TRUE(QFile::link(outside, data + QStringLiteral("/linked-folder")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/keep.txt"), data + QStringLiteral("/sub/linked-file")));
    ASSERT_TRUE(QFile::link(home.path(QStringLiteral("nowhere")), data + QStringLiteral("/broken-link")));

    settings_manager *store = settings_manager::instance();
    store->set_value(SETTINGS_GENERAL, QStringLiteral("k"), QStringLiteral("v"));
    // Turning the mode off deletes nothing.
    store->set_store_mode(false);
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/a.txt")));

    QSignalSpy clearCache(store, &settings_manager::send_clearCache);
    // Turning it on deletes the data folder at once and sends one request to clear the cache.
    store->set_store_mode(true);
    EXPECT_EQ(clearCache.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(data));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/inner/keep.txt")));

    // At exit the folder goes again, with nothing written into it.
    QDir().mkpath(data);
    // Has to happen while the store folder is still selected, since closing deletes the folder
    // that the data path leads to. The switch back comes afterwards.
    settings_manager::save_and_close();
    dj::common::useStoreDataFolder(false);
    EXPECT_FALSE(QFileInfo::exists(data));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
    // The user's own data folder is never touched.
    EXPECT_TRUE(QFileInfo::exists(user + QStringLiteral("/Records")));
}

TEST_F(SettingsManagerTest, StoreModeNeverDeletesTheUsersDataFolder)
{
    const QString user = home.dataFolder();
    ASSERT_TRUE(QDir().mkpath(user + QStringLiteral("/Records")));
    settings_manager *store = settings_manager::instance();
    dj::test::LogCapture log;
    // The separate folder was not selected, so the data path is the user's own. The mode has to
    // see that and leave it alone.
    store->set_store_mode(true);
    settings_manager::save_and_close();
    EXPECT_TRUE(QFileInfo::exists(user + QStringLiteral("/Records")));
    // One refusal comes from turning the mode on and the other from closing the store.
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Store mode without a data folder of its own")).size(), 2);
}

TEST_F(SettingsManagerTest, RemovingALinkedFolderRemovesOnlyTheLink)
{
    const QString outside = home.path(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(outside, home.path(QStringLiteral("link"))));
    EXPECT_TRUE(settings_manager::removeFolderRecursively(home.path(QStringLiteral("link"))));
    // Asks about the link itself.
    EXPECT_FALSE(QFileInfo(home.path(QStringLiteral("link"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/sub")));
    // A folder that is not there counts as removed.
    EXPECT_TRUE(settings_manager::removeFolderRecursively(home.path(QStringLiteral("missing"))));
}

TEST_F(SettingsManagerTest, RequestRestartAsksToClose)
{
    settings_manager *store = settings_manager::instance();
    // Only the signal is recorded; nothing in this test acts on it, so the request does not close
    // the program running the tests.
    QSignalSpy actions(store, &settings_manager::do_action);
    store->request_restart();
    ASSERT_EQ(actions.count(), 1);
    // The spy keeps the arguments as variants, so each is taken out by its own type: the action, a
    // number and the control value.
    EXPECT_EQ(actions[0][0].value<dj::UIActionEnum>(), dj::UI_CLOSE);
    EXPECT_EQ(actions[0][1].toInt(), 0);
    const auto value = actions[0][2].value<dj::control_value>();
    EXPECT_EQ(value.kind, dj::CV_AUTO);
    EXPECT_EQ(value.value, 221133.0);
}

// A settings window that writes what the store asks of it into the pages' log.
class RecordingWindow : public dj::settings_window_base
{
public:
    explicit RecordingWindow(std::shared_ptr<QStringList> log)
        : m_log(std::move(log))
    {
    }

    void addPanelTab(const QString &title, dj::settings_panel *) override { record(QStringLiteral("tab ") + title); }
    void removePanelTab(dj::settings_panel *) override { record(QStringLiteral("untab")); }
    void clearTabs() override { record(QStringLiteral("clear")); }
    // This and the other empty methods leave no entry, as the tests compare the log as a whole and
    // would trip over them.
    void updateTabStyle() override {}
    bool show_page(QWidget *) override { return false; }
    void show_window(bool load) override { record(load ? QStringLiteral("show loaded") : QStringLiteral("show")); }
    void hide_window(bool save) override
    {
        record(save ? QStringLiteral("close saved") : QStringLiteral("close"));
        // Reports the window as gone right away; the window test expects the store to send
        // settings_closed once for a close.
        emit hidden();
    }
    void retranslate() override {}
    void apply_settings() override {}
    void cancel_settings() override {}

private:
    // The prefix tells the window's entries from those of the pages in the common log.
    void record(const QString &call) { m_log->append(QStringLiteral("window:") + call); }

    // Shared with the pages and the fixture, so the list lives as long as the last of them: pages
    // still write to it while they are being deleted.
    std::shared_ptr<QStringList> m_log;
};

// Adds three recording pages to an open store. Once installed they belong to the store, which
// deletes them when it closes.
class SettingsPagesTest : public SettingsManagerTest
{
protected:
    void SetUp() override
    {
        store = settings_manager::instance();
        // Installed out of order; the window lists them by category.
        for (int c : {SETTINGS_ABOUT, SETTINGS_AUDIO, SETTINGS_MIXER})
            store->set_panel(category(c), page(c));
    }
    void TearDown() override
    {
        // The store and its window go first. Then the factory is emptied, because it refers to
        // this fixture and a store opened by a later test would call it after the fixture is gone.
        SettingsManagerTest::TearDown();
        settings_manager::set_window_factory({});
    }

    RecordingSettingsPage *page(int c)
    {
        return new RecordingSettingsPage(c, settings_manager::category_name(category(c)), log);
    }

    void registerRecordingWindow()
    {
        // The fixture counts the windows made; each one is handed to the store, which deletes it
        // on closing.
        settings_manager::set_window_factory([this] {
            ++windowsMade;
            return new RecordingWindow(log);
        });
    }

    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    settings_manager *store = nullptr;
    int windowsMade = 0;
};

TEST_F(SettingsPagesTest, EngineValuesReachEveryPage)
{
    store->received_audio_property_changed(dj::AUDIO_MASTER_VOLUME, 0, 0.5);
    // The pages get the value in the order of their categories, not in that of their installation,
    // which began with the last. The property appears in the log by its number.
    EXPECT_EQ(*log, QStringList({"audio:audio 12 0 0.5", "mixer:audio 12 0 0.5", "about:audio 12 0 0.5"}));
}

TEST_F(SettingsPagesTest, WithoutAWindowFactoryPagesAreKeptButNeverShown)
{
    // A store without a factory has no window, so the calls below must cope with that and with the
    // null arguments.
    EXPECT_EQ(store->window(), nullptr);
    QSignalSpy hideBar(store, &settings_manager::hideBar);
    QWidget mainWindow;
    store->embed_in_layout(&mainWindow, nullptr);
    store->set_window_parent(nullptr, &mainWindow);
    store->show_settings(true);
    store->close_settings(true);
    store->retranslate();
    // The request to hide the bar is still sent, once, while no page is touched.
    EXPECT_EQ(hideBar.count(), 1);
    EXPECT_TRUE(log->isEmpty());

    settings_manager::save_and_close();
    // The store owns the pages even if no window ever showed them, so closing it deletes all
    // three.
    EXPECT_EQ(log->filter(QStringLiteral(":deleted")).size(), 3);
}

TEST_F(SettingsPagesTest, AWindowFactoryServesTheStoreInPlaceAndEveryLaterOne)
{
    // The store was opened in SetUp(), so registering the factory gives it a window at once.
    registerRecordingWindow();
    EXPECT_EQ(windowsMade, 1);
    // Turns null when the window is deleted, which shows below that closing the store also deletes
    // its window.
    const QPointer<dj::settings_window_base> first = store->window();
    ASSERT_TRUE(first);
    // A store keeps the window it has.
    registerRecordingWindow();
    EXPECT_EQ(windowsMade, 1);
    EXPECT_EQ(store->window(), first);

    QSignalSpy closed(store, &settings_manager::settings_closed);
    store->show_settings(true);
    // Showing first empties the tabs and then adds one for each page by category, so a second show
    // would not double them.
    EXPECT_EQ(*log, QStringList({"window:clear", "window:tab audio", "window:tab mixer", "window:tab about",
                                 "window:show loaded"}));
    store->close_settings(true);
    EXPECT_EQ(log->last(), QStringLiteral("window:close saved"));
    EXPECT_EQ(closed.count(), 1);

    settings_manager::save_and_close();
    EXPECT_TRUE(first.isNull());
    // A store opened later asks the registered factory by itself, which makes the second window.
    EXPECT_TRUE(settings_manager::instance()->window());
    EXPECT_EQ(windowsMade, 2);
}

} // namespace

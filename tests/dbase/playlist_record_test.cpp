/*
 * Checks the playlist record in memory, without a database: its defaults, full paths, stored key,
 * smart rules as JSON, snapshots and use from two threads. The stored key ties these together:
 * setName and setPath change the current values, while markStored brings the old name and folder
 * up to them, so a later save can still find the row it wrote before. A snapshot takes the same
 * route, but marking it as stored adopts the name and folder it holds, not those the record has by
 * then. Table-driven cases print their input on failure.
 */
#include "dbase/playlist_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace dj::dbase {
namespace {

// A record that was never stored already has its constructor's name and folder as the old ones,
// and -1 as its order until setOrder is called.
TEST(PlaylistRecordTest, NewRecord)
{
    const PlaylistRecord record(1, QStringLiteral("/Sets"), QStringLiteral("Friday"), QStringLiteral("extra"));
    EXPECT_EQ(record.type(), 1);
    EXPECT_EQ(record.oldName(), QStringLiteral("Friday"));
    EXPECT_EQ(record.oldPath(), QStringLiteral("/Sets"));
    EXPECT_EQ(record.data(), QStringLiteral("extra"));
    EXPECT_EQ(record.order(), -1);
    EXPECT_TRUE(record.refresh());
    EXPECT_EQ(record.match(), 1);
    EXPECT_FALSE(record.isStored());
    EXPECT_FALSE(record.isRemoved());
    EXPECT_TRUE(record.tracks().isEmpty());
    EXPECT_TRUE(record.rules().isEmpty());
}

TEST(PlaylistRecordTest, FullPaths)
{
    // The slash is added only where the folder does not end in one, so "/Sets" and "/Sets/" give
    // the same path. An empty folder counts as the root, while "#" is kept as a folder name.
    const struct
    {
        const char *path;
        const char *name;
        const char *full;
    } cases[] = {
        {"/Sets", "Friday", "/Sets/Friday"},
        {"/Sets/", "Friday", "/Sets/Friday"},
        {"", "Friday", "/Friday"},
        {"/", "Friday", "/Friday"},
        {"#", "Friday", "#/Friday"},
    };
    for (const auto &c : cases) {
        PlaylistRecord record(0, QString::fromUtf8(c.path), QString::fromUtf8(c.name), QString());
        EXPECT_EQ(record.fullPath(), QString::fromUtf8(c.full)) << c.path;
        EXPECT_EQ(record.oldFullPath(), QString::fromUtf8(c.full)) << c.path;
    }
}

// The stored key (old name and folder) through renames, moves and saves.
TEST(PlaylistRecordTest, StoredKeyFollowsOnlySaves)
{
    // Store takes no text, so its steps carry an empty string.
    enum Step { Rename, Move, Store };
    // While a record is unstored, an empty old name or folder takes the first value set: First,
    // then Second, leaves First as the old name. Once stored, only another Store moves the key. In
    // the fifth case B is stored before the rename to C and the move to /g, so the key stays B in
    // /f.
    const struct
    {
        const char *name;
        const char *path;
        bool stored;
        std::vector<std::pair<Step, const char *>> steps;
        const char *oldName;
        const char *oldPath;
    } cases[] = {
        {"A", "/f", true, {{Rename, "B"}}, "A", "/f"},
        {"A", "/f", true, {{Rename, "B"}, {Store, ""}}, "B", "/f"},
        {"A", "/f", true, {{Rename, "B"}, {Rename, "C"}}, "A", "/f"},
        {"A", "/f", true, {{Move, "/g"}, {Move, "/h"}, {Rename, "B"}}, "A", "/f"},
        {"A", "/f", true, {{Rename, "B"}, {Store, ""}, {Rename, "C"}, {Move, "/g"}}, "B", "/f"},
        {"", "", false, {{Rename, "First"}, {Move, "/x"}, {Rename, "Second"}}, "First", "/x"},
        // Stored under an empty name: the empty key is the one the row has.
        {"", "/f", true, {{Rename, "B"}}, "", "/f"},
    };
    for (const auto &c : cases) {
        PlaylistRecord record(0, QString::fromUtf8(c.path), QString::fromUtf8(c.name), QString());
        // Storing before the steps is what separates the last two cases: an empty name that was
        // stored is a real key and must not be replaced by the next rename.
        if (c.stored)
            record.markStored(true);
        for (const auto &step : c.steps) {
            const QString text = QString::fromUtf8(step.second);
            if (step.first == Rename)
                record.setName(text);
            else if (step.first == Move)
                record.setPath(text);
            else
                record.markStored(true);
        }
        EXPECT_EQ(record.oldName(), QString::fromUtf8(c.oldName)) << c.name << " " << c.steps.size();
        EXPECT_EQ(record.oldPath(), QString::fromUtf8(c.oldPath)) << c.name << " " << c.steps.size();
    }

    // After an unsaved rename the two full paths differ: the old one still leads to the stored
    // row, the new one says where the next save puts it.
    PlaylistRecord renamed(0, QStringLiteral("/f"), QStringLiteral("A"), QString());
    renamed.markStored(true);
    renamed.setName(QStringLiteral("B"));
    EXPECT_EQ(renamed.name(), QStringLiteral("B"));
    EXPECT_EQ(renamed.oldFullPath(), QStringLiteral("/f/A"));
    EXPECT_EQ(renamed.fullPath(), QStringLiteral("/f/B"));
}

SmartRule rule(int field, int op, int period, const QVariant &value)
{
    return SmartRule{field, op, period, value};
}

TEST(PlaylistRecordTest, RulesAsJson)
{
    // The text is compared whole, so key order and spacing count: keys come alphabetically and
    // without blanks. A rule's field is written as "rule" and its op as "param", so rule(1, 3, 0,
    // 120) gives "rule":1 and "param":3.
    const struct
    {
        bool refresh;
        int match;
        QList<SmartRule> rules;
        const char *json;
    } cases[] = {
        {true, 1, {}, R"({"match":1,"refresh":true,"rules":[]})"},
        {true, 1, {rule(1, 3, 0, 120)}, R"({"match":1,"refresh":true,"rules":[{"param":3,"period":0,"rule":1,"value":120}]})"},
        {false, 2,
         {rule(0, 1, 0, QStringLiteral("Daft \"Punk\"")), rule(20, 5, 2, 7.5), rule(9, 0, 0, true)},
         R"({"match":2,"refresh":false,"rules":[{"param":1,"period":0,"rule":0,"value":"Daft \"Punk\""},)"
         R"({"param":5,"period":2,"rule":20,"value":7.5},{"param":0,"period":0,"rule":9,"value":true}]})"},
    };
    for (const auto &c : cases) {
        PlaylistRecord smart(PlaylistRecord::SmartType, QStringLiteral("/"), QStringLiteral("S"), QString());
        smart.setRefresh(c.refresh);
        smart.setMatch(c.match);
        smart.setRules(c.rules);
        const QString json = QString::fromUtf8(c.json);
        EXPECT_EQ(smart.data(), json);

        // Read back through a new record, as the library loads a row.
        const PlaylistRecord loaded(PlaylistRecord::SmartType, QStringLiteral("/"), QStringLiteral("S"), json);
        EXPECT_EQ(loaded.refresh(), c.refresh);
        EXPECT_EQ(loaded.match(), c.match);
        const QList<SmartRule> rules = loaded.rules();
        ASSERT_EQ(rules.size(), c.rules.size());
        for (int i = 0; i < rules.size(); ++i) {
            EXPECT_EQ(rules.at(i).field, c.rules.at(i).field);
            EXPECT_EQ(rules.at(i).op, c.rules.at(i).op);
            EXPECT_EQ(rules.at(i).period, c.rules.at(i).period);
            // JSON has a single number type, so 120 may come back as a different QVariant type
            // than it went in with. Its text form is the same either way.
            EXPECT_EQ(rules.at(i).value.toString(), c.rules.at(i).value.toString());
        }
        // Writing the loaded rules again must give the same text, or loading and saving alone
        // would change the row.
        EXPECT_EQ(loaded.data(), json);
    }

    // Only smart playlists hold their rules in the data column.
    PlaylistRecord plain(0, QStringLiteral("/"), QStringLiteral("P"), QStringLiteral(R"({"match":0})"));
    EXPECT_EQ(plain.match(), 1);
    EXPECT_EQ(plain.data(), QStringLiteral(R"({"match":0})"));
}

TEST(PlaylistRecordTest, RulesFromUnusableJson)
{
    // Text that does not parse to a JSON object leaves the record as it was. In an object, a
    // missing or mistyped key counts as false, 0 or no rules, and so does a match of 2.5, which is
    // no whole number. Array members that are not objects still become rules, hence 3 for
    // [1,"x",{"rule":4}].
    const struct
    {
        const char *text;
        bool refresh;
        int match;
        int rules;
    } cases[] = {
        {"", true, 1, 0},
        {"not json", true, 1, 0},
        {"[1,2]", true, 1, 0},
        {R"({"match":1,"refresh":tru)", true, 1, 0},
        {"{}", false, 0, 0},
        {R"({"rules":[{}]})", false, 0, 1},
        {R"({"refresh":"yes","match":2.5,"rules":"none"})", false, 0, 0},
        {R"({"refresh":true,"match":3,"rules":[1,"x",{"rule":4}]})", true, 3, 3},
    };
    for (const auto &c : cases) {
        PlaylistRecord smart(PlaylistRecord::SmartType, QStringLiteral("/"), QStringLiteral("S"), QString());
        // This rule shows whether the old rules were kept or replaced: an empty list alone could
        // mean either.
        smart.setRules({rule(7, 7, 7, 7)});
        smart.rulesFromJson(QString::fromUtf8(c.text));
        // The defaults true, 1 and 0 together mark the cases whose text is ignored, where the rule
        // set above must survive. For "{}" the expected values are false, 0 and 0, so the rule has
        // to be gone.
        const bool unchanged = c.refresh && c.match == 1 && c.rules == 0;
        EXPECT_EQ(smart.refresh(), c.refresh) << c.text;
        EXPECT_EQ(smart.match(), c.match) << c.text;
        EXPECT_EQ(smart.rules().size(), unchanged ? 1 : c.rules) << c.text;
    }

    const PlaylistRecord empty(PlaylistRecord::SmartType, QStringLiteral("/"), QStringLiteral("S"),
                               QStringLiteral(R"({"rules":[{}]})"));
    ASSERT_EQ(empty.rules().size(), 1);
    const SmartRule blank = empty.rules().first();
    EXPECT_EQ(blank.field, 0);
    EXPECT_EQ(blank.op, 0);
    EXPECT_EQ(blank.period, 0);
    // A missing value is an invalid QVariant, not 0 or an empty string.
    EXPECT_FALSE(blank.value.isValid());
}

TEST(PlaylistRecordTest, ASnapshotHoldsWhatASaveWritesAndMarksOnlyThatAsStored)
{
    PlaylistRecord playlist(0, QStringLiteral("/Sets"), QStringLiteral("Friday"), QStringLiteral("d"));
    playlist.markStored(true);
    playlist.setTracks({QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3")});
    playlist.addTrack(QStringLiteral("/m/a.mp3"));
    playlist.setName(QStringLiteral("Saturday"));
    playlist.setOrder(2);
    // The snapshot carries both keys: Saturday is what gets written, Friday is what finds the row.
    // The track added twice stays twice, in its place.
    const PlaylistRecord::Snapshot state = playlist.snapshot();
    EXPECT_EQ(state.type, 0);
    EXPECT_EQ(state.name, QStringLiteral("Saturday"));
    EXPECT_EQ(state.path, QStringLiteral("/Sets"));
    EXPECT_EQ(state.data, QStringLiteral("d"));
    EXPECT_EQ(state.order, 2);
    EXPECT_EQ(state.oldName, QStringLiteral("Friday"));
    EXPECT_EQ(state.oldPath, QStringLiteral("/Sets"));
    EXPECT_EQ(state.tracks,
              (QStringList{QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3"), QStringLiteral("/m/a.mp3")}));
    EXPECT_TRUE(state.stored);
    EXPECT_FALSE(state.removed);

    // Renamed while the snapshot was being written: the new name is not stored yet.
    playlist.setName(QStringLiteral("Sunday"));
    // Taking the current name here would make Sunday the stored key, and the next save would look
    // for a row that does not exist.
    playlist.markStored(state);
    EXPECT_EQ(playlist.oldName(), QStringLiteral("Saturday"));
    EXPECT_EQ(playlist.name(), QStringLiteral("Sunday"));

    PlaylistRecord fresh(PlaylistRecord::SmartType, QStringLiteral("/"), QStringLiteral("S"), QString());
    fresh.setRules({rule(1, 2, 0, 3)});
    EXPECT_FALSE(fresh.snapshot().stored);
    // For a smart playlist the data of a snapshot is the rules' JSON, not the text given to the
    // constructor.
    EXPECT_EQ(fresh.snapshot().data, fresh.rulesToJson());
    fresh.markStored(fresh.snapshot());
    EXPECT_TRUE(fresh.isStored());
}

TEST(PlaylistRecordTest, OrderLess)
{
    QList<PlaylistPtr> playlists;
    // Each playlist is named after its order, so the sorted names show the sorted orders. The
    // default -1 comes before the numbered ones.
    for (int order : {3, -1, 1, 2}) {
        playlists.append(PlaylistPtr::create(0, QStringLiteral("/"), QString::number(order), QString()));
        playlists.last()->setOrder(order);
    }
    std::stable_sort(playlists.begin(), playlists.end(), &PlaylistRecord::orderLess);
    QStringList names;
    for (const PlaylistPtr &playlist : playlists)
        names.append(playlist->name());
    EXPECT_EQ(names, (QStringList{QStringLiteral("-1"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

// The save thread writes a record while the GUI renames it and edits its rules.
TEST(PlaylistRecordTest, SharedBetweenThreads)
{
    const auto smart = PlaylistPtr::create(PlaylistRecord::SmartType, QStringLiteral("/"), QStringLiteral("S"), QString());
    constexpr int Rounds = 2000;
    std::thread editor([&] {
        for (int i = 0; i < Rounds; ++i) {
            smart->setName(QString::number(i));
            smart->setRules({rule(i, 1, 0, i)});
            smart->addTrack(QStringLiteral("/m/t.mp3"));
        }
    });
    // The results are dropped on purpose: these calls only have to overlap with the editor's
    // changes to the same record.
    std::thread saver([&] {
        for (int i = 0; i < Rounds; ++i) {
            smart->data();
            smart->markStored(smart->snapshot());
            smart->oldFullPath();
        }
    });
    // The checks wait for both threads. Only the editor adds tracks and sets names, so the outcome
    // is exact despite the race: 2000 tracks and the name "1999". A lost append would show as a
    // smaller count.
    editor.join();
    saver.join();
    EXPECT_EQ(smart->tracks().size(), Rounds);
    EXPECT_EQ(smart->name(), QString::number(Rounds - 1));
}

} // namespace
} // namespace dj::dbase

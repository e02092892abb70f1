/*
 * Checks how automatic hot cues are made from a track's bar cues, which are the ones numbered from
 * 1000. The fixture puts a record with chosen cues into the library's cache, the library is asked
 * to cue that path, and the result is read back from the same record, which the call changes in
 * place. The bar cues stay, and the new cues are numbered from 1 in order of position.
 */
#include "dbase/vplaylist_database.h"
#include "tests/dbase/library_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dj::dbase {
namespace {

struct Cue
{
    int number;
    double seconds;
    const char *name;
    // Stored as the type of the cue.
    int colour = 4;
};

// A cue as the record gives it back: number, position, name and colour.
struct Held
{
    int number;
    double seconds;
    QString name;
    int colour;
    bool operator==(const Held &o) const
    {
        // Positions compare without a tolerance: a new cue must carry exactly the position of its
        // bar cue.
        return number == o.number && seconds == o.seconds && name == o.name && colour == o.colour;
    }
};

// Lets GoogleTest print readable cues when a comparison fails, instead of their raw bytes.
std::ostream &operator<<(std::ostream &out, const Held &h)
{
    return out << h.number << " @" << h.seconds << " " << h.name.toStdString() << " colour " << h.colour;
}

class AutoCues : public test::LibraryTest
{
protected:
    static constexpr const char *kPath = "/music/bars.mp3";
    TrackPtr track(const std::vector<Cue> &cues)
    {
        const TrackPtr t = TrackPtr::create(true);
        t->setValue(TrackField::absolutepath, QLatin1String(kPath));
        // The map sorts by cue number, so the order in which a test lists its cues does not reach
        // the record.
        QMap<int, AudioCue> map;
        for (const Cue &c : cues) {
            AudioCue cue;
            cue.path = QLatin1String(kPath);
            cue.number = c.number;
            cue.position = c.seconds;
            cue.frames = qint64(c.seconds * 44100);
            cue.name = QString::fromUtf8(c.name);
            cue.type = c.colour;
            map.insert(c.number, cue);
        }
        t->setCues(map);
        // Each call caches a new record under the same path, so in a loop the library works on the
        // record of the current case.
        library()->addTrackToCache(QLatin1String(kPath), t);
        return t;
    }
    static std::vector<Held> held(const TrackPtr &t)
    {
        std::vector<Held> out;
        const QMap<int, AudioCue> cues = t->cues();
        for (auto it = cues.cbegin(); it != cues.cend(); ++it)
            out.push_back({it.key(), it.value().position, it.value().name, it.value().type});
        return out;
    }
};

TEST_F(AutoCues, BarCuesBecomeNumberedHotCuesInTrackOrder)
{
    // QSignalSpy can keep only arguments of registered types, so the registration comes before the
    // spies.
    qRegisterMetaType<UIActionEnum>("dj::UIActionEnum");
    qRegisterMetaType<control_value>("dj::control_value");
    // The position decides the new number: the bar cue at 3.5 s becomes cue 1 although it is
    // numbered 1001. The new cue 2 takes the place of the old one.
    const TrackPtr t = track({{1000, 12.0, "1"}, {1001, 3.5, "5"}, {2, 40.0, "old"}});
    QSignalSpy actions(library(), &VPlaylistDatabase::send_ui_action);
    QSignalSpy refreshed(library(), qOverload<QString, bool>(&VPlaylistDatabase::updateTracksTable));
    // A path with backslashes finds the record stored under forward slashes. The result counts the
    // cues held afterwards, here two new ones and two bar cues.
    EXPECT_EQ(library()->autoCueTrack(QStringLiteral("\\music\\bars.mp3")), 4);
    const std::vector<Held> expected = {{1, 3.5, QStringLiteral("AUTO 5"), 5},
                                        {2, 12.0, QStringLiteral("AUTO 1"), 1},
                                        {1000, 12.0, QStringLiteral("1"), 4},
                                        {1001, 3.5, QStringLiteral("5"), 4}};
    EXPECT_EQ(held(t), expected);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.first().at(0).value<UIActionEnum>(), UI_DATABASE);
    EXPECT_EQ(actions.first().at(2).value<control_value>().text, QLatin1String(kPath));
    ASSERT_EQ(refreshed.size(), 1);
    EXPECT_EQ(refreshed.first().at(0).toString(), QStringLiteral("\\music\\bars.mp3")) << "the path as given";
}

TEST_F(AutoCues, ColoursMainCueAndEqualPositions)
{
    struct Case
    {
        const char *what;
        std::vector<Cue> cues;
        int result;
        std::vector<Held> expected; // the automatic and main cues only
    };
    // A numeric label sets the colour, and the rows agree with counting in eights: 9 - 8 = 1 and
    // -3 + 8 = 5. The result is 5 with a main cue, two bar cues and two new ones, but 0 when there
    // is no bar cue to work from.
    const Case cases[] = {
        {"label 9 gives colour 1, a text label keeps the colour",
         {{1000, 1.0, "9"}, {1001, 2.0, "intro", 4}},
         4,
         {{1, 1.0, QStringLiteral("AUTO 9"), 1}, {2, 2.0, QStringLiteral("AUTO intro"), 4}}},
        {"a main cue and no bar cue: unchanged", {{0, 0.5, "main"}}, 0, {{0, 0.5, QStringLiteral("main"), 4}}},
        {"a main cue is kept",
         {{0, 0.5, "main"}, {1000, 1.0, "1"}, {1001, 2.0, "2"}},
         5,
         {{0, 0.5, QStringLiteral("main"), 4}, {1, 1.0, QStringLiteral("AUTO 1"), 1},
          {2, 2.0, QStringLiteral("AUTO 2"), 2}}},
        {"equal positions in cue number order",
         {{1003, 1.0, "3"}, {1002, 1.0, "2"}},
         4,
         {{1, 1.0, QStringLiteral("AUTO 2"), 2}, {2, 1.0, QStringLiteral("AUTO 3"), 3}}},
        {"a negative label still gives a colour", {{1000, 1.0, "-3"}}, 2, {{1, 1.0, QStringLiteral("AUTO -3"), 5}}},
    };
    for (const Case &c : cases) {
        const TrackPtr t = track(c.cues);
        EXPECT_EQ(library()->autoCueTrack(QLatin1String(kPath)), c.result) << c.what;
        std::vector<Held> found = held(t);
        found.erase(std::remove_if(found.begin(), found.end(), [](const Held &h) { return h.number >= 1000; }),
                    found.end());
        EXPECT_EQ(found, c.expected) << c.what;
    }
}

TEST_F(AutoCues, NothingForAnEmptyOrUnknownPath)
{
    EXPECT_EQ(library()->autoCueTrack(QString()), 0);
    EXPECT_EQ(library()->autoCueTrack(QStringLiteral("/music/unknown.mp3")), 0);
}

} // namespace
} // namespace dj::dbase

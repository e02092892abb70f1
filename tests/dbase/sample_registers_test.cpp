/*
 * Checks which paths get a row in the samples and recordings tables of the main database file.
 * Each case builds its path, registers it twice and counts the stored rows for exactly that path.
 * A sample has to be in the cache and must not be an XML pack list, while a recording needs only a
 * path that is not empty.
 */
#include "tests/dbase/saving_fixture.h"

#include <functional>

namespace dj::dbase {
namespace {

using SampleRegisters = test::SavingTest;

TEST_F(SampleRegisters, APathIsRegisteredOnceAndOnlyWhereItBelongs)
{
    const QString root = removableVolume();
    const struct
    {
        const char *name;
        // A function, so a case's track is made when its turn comes and not while the table is
        // built.
        std::function<QString()> path;
        bool sample;
        int rows;
    } cases[] = {
        {"cached sample", [this] { return musicTrack(QStringLiteral("s.wav"))->absolutePath(); }, true, 1},
        {"sample not in the cache", [this] { return home().path(QStringLiteral("Music/none.wav")); }, true, 0},
        {"cached sample pack list", [this] { return musicTrack(QStringLiteral("p.xml"))->absolutePath(); }, true, 0},
        {"sample pack list in upper case", [this] { return musicTrack(QStringLiteral("q.XML"))->absolutePath(); },
         true, 0},
        {"sample on a removable volume, in the main file by its full path",
         [this, root] { return fileTrack(root + QStringLiteral("Samples"), QStringLiteral("v.wav"))->absolutePath(); },
         true, 1},
        {"empty sample path", [] { return QStringLiteral(""); }, true, 0},
        {"cached recording", [this] { return musicTrack(QStringLiteral("r.wav"))->absolutePath(); }, false, 1},
        {"recording not in the cache", [this] { return home().path(QStringLiteral("mix.wav")); }, false, 1},
        {"empty recording path", [] { return QStringLiteral(""); }, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.path();
        // The second call must find the first one's row: the count stays 1 and does not become 2.
        for (int call = 0; call < 2; ++call)
            c.sample ? db()->addSample(path) : db()->addRecording(path);
        const QString statement = c.sample ? QStringLiteral("SELECT count(*) FROM samples WHERE sampleId = ?")
                                           : QStringLiteral("SELECT count(*) FROM recordings WHERE recordId = ?");
        EXPECT_EQ(test::storedRows(mainFile(), statement, {path}), QStringList{QString::number(c.rows)});
    }
}

} // namespace
} // namespace dj::dbase

#pragma once

#include "tests/dbase/library_fixture.h"
#include "tests/dbase/raw_database.h"

#include "platform/volumes.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace dj::test {

// Each row of the statement as its columns' texts joined by "|", read from
// the database file through a connection of its own.
inline QStringList storedRows(const QString &file, const QString &statement, const QVariantList &values = {})
{
    return RawDatabase(file).rows(statement, values);
}

inline AudioCue cueAt(int number, double position, const QString &name = {})
{
    AudioCue cue;
    cue.number = number;
    cue.position = position;
    cue.name = name;
    return cue;
}

// A library opened the way the program opens it, tracks of real files, a fake
// removable volume with its own database, and the rows of any database file
// read through a connection of the test's own.
class SavingTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        m_library = openLibrary();
    }
    dbase::VPlaylistDatabase *db() const { return m_library; }
    // Shuts the library down, runs `whileClosed`, and opens it again.
    void reopen(const std::function<void()> &whileClosed = {})
    {
        shutdownLibrary();
        if (whileClosed)
            whileClosed();
        m_library = openLibrary();
    }
    // A one-byte file `name` in `folder` (made when missing) and its cached record.
    dbase::TrackPtr fileTrack(const QString &folder, const QString &name)
    {
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        file.close();
        auto track = dbase::TrackPtr::create(QFileInfo(file.fileName()), false, false);
        m_library->addTrackToCache(track->absolutePath(), track);
        return track;
    }
    dbase::TrackPtr musicTrack(const QString &name) { return fileTrack(home().path(QStringLiteral("Music")), name); }

    // A removable volume at a folder of the home, registered with its database; its root.
    QString removableVolume()
    {
        const QString root = mountVolume(QStringLiteral("USB"));
        m_library->openDriveDatabases();
        return root;
    }

private:
    dbase::VPlaylistDatabase *m_library = nullptr;
};

} // namespace dj::test

#pragma once

#include "dbase/vplaylist_database.h"
#include "platform/volumes.h"
#include "tests/dbase/library_fixture.h"
#include "tests/dbase/raw_database.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

namespace dj::test {

// A library in a private home, with folders of that home mounted as volumes.
class VolumeLibraryTest : public LibraryTest
{
protected:
    void TearDown() override
    {
        LibraryTest::TearDown();
        platform::clearFakeVolumes();
        dbase::VPlaylistDatabase::setConfiguredDatabasePath(QString());
    }

    // Mounts a new folder of the home as a volume; returns its root.
    QString mountVolume(const QString &name, bool removable = true, bool readOnly = false)
    {
        const QString root = home().path(QStringLiteral("media/") + name) + QLatin1Char('/');
        QDir().mkpath(root);
        m_volumes.append(platform::Volume{root, removable, readOnly});
        platform::setFakeVolumes(m_volumes);
        return root;
    }
    QString mainFile() { return fileOf(library()->databaseFolder()); }
    static QString fileOf(const QString &folder)
    {
        return folder + QLatin1String(dbase::VPlaylistDatabase::DatabaseFileName);
    }
    // Starts the library once so that its files get their tables, and shuts
    // it down again, leaving the files to be filled.
    void createLibraryFiles()
    {
        openLibrary();
        shutdownLibrary();
    }

private:
    QList<platform::Volume> m_volumes;
};

} // namespace dj::test

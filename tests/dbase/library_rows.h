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
        dbase::VPlaylistDatabase::setConfiguredDatabasePath(QString());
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
};

} // namespace dj::test

#pragma once

#include "dbase/vplaylist_database.h"
#include "platform/volumes.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QList>

#include <gtest/gtest.h>

#include <memory>

namespace dj::test {

// A fresh library in a private home for each test: the main database is
// Documents/QUAVEX/QUAVEX.db of the temporary home; the library is shut down
// (queues written, connections closed) when the test ends.
class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override { m_home = std::make_unique<TempHome>(); }
    void TearDown() override
    {
        shutdownLibrary();
        platform::clearFakeVolumes();
        m_home.reset();
    }

    dbase::VPlaylistDatabase *library() { return dbase::VPlaylistDatabase::instance(); }
    // Shuts the library down; the next library() call makes a new one.
    void shutdownLibrary()
    {
        if (m_open)
            dbase::VPlaylistDatabase::instance()->shutdown(nullptr, nullptr);
        m_open = false;
    }
    // Opens the library the way the program starts: schema check, save
    // thread, then loading.
    dbase::VPlaylistDatabase *openLibrary()
    {
        dbase::VPlaylistDatabase *db = library();
        m_open = true;
        db->openDatabase(db->databaseFolder() + QLatin1String(dbase::VPlaylistDatabase::DatabaseFileName));
        db->init(nullptr, nullptr);
        return db;
    }
    QString dataFolder() const { return m_home->dataFolder(); }
    // The main database file in the data folder.
    QString mainFile() const
    {
        return dataFolder() + QLatin1Char('/') + QLatin1String(dbase::VPlaylistDatabase::DatabaseFileName);
    }
    // Mounts a new folder of the home as a volume (beside the ones mounted
    // before); returns its root.
    QString mountVolume(const QString &name, bool removable = true, bool readOnly = false)
    {
        const QString root = m_home->path(QStringLiteral("media/") + name) + QLatin1Char('/');
        QDir().mkpath(root);
        m_volumes.append(platform::Volume{root, removable, readOnly});
        platform::setFakeVolumes(m_volumes);
        return root;
    }
    TempHome &home() { return *m_home; }

private:
    std::unique_ptr<TempHome> m_home;
    QList<platform::Volume> m_volumes;
    bool m_open = true;
};

} // namespace dj::test

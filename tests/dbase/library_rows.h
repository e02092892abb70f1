#pragma once

#include "dbase/vplaylist_database.h"
#include "platform/volumes.h"
#include "tests/dbase/library_fixture.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace dj::test {

// Rows of a library file written or read behind the library's back, as an
// earlier run or another program left them, through a connection of its own.
class LibraryRows
{
public:
    explicit LibraryRows(const QString &file)
        : m_name(QStringLiteral("rows-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        connection.setDatabaseName(file);
        EXPECT_TRUE(connection.open()) << qPrintable(file);
    }
    ~LibraryRows()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    LibraryRows(const LibraryRows &) = delete;
    LibraryRows &operator=(const LibraryRows &) = delete;

    // Runs a statement with named values bound; false (and a test failure)
    // when it fails.
    bool exec(const QString &statement, const QVariantMap &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.prepare(statement);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            query.bindValue(QLatin1Char(':') + it.key(), it.value());
        const bool done = query.exec();
        EXPECT_TRUE(done) << qPrintable(statement) << ": " << qPrintable(query.lastError().text());
        return done;
    }
    bool insert(const QString &table, const QVariantMap &columns)
    {
        const QStringList names = columns.keys();
        return exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (:%3)")
                        .arg(table, names.join(QLatin1Char(',')), names.join(QStringLiteral(",:"))),
                    columns);
    }
    // The first value of the first row; invalid without a row.
    QVariant scalar(const QString &statement)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.exec(statement) || !query.next())
            return {};
        return query.value(0);
    }

private:
    QString m_name;
};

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

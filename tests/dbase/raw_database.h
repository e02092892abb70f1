#pragma once

#include "tests/support/file_bytes.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace dj::test {

// A connection of the test's own to a library file, beside the library's:
// to lay out an old or odd file before the library opens it and to read
// what the library left in it.
class RawDatabase
{
public:
    explicit RawDatabase(const QString &file)
        : m_name(QStringLiteral("raw;") + QUuid::createUuid().toString())
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        connection.setDatabaseName(file);
        EXPECT_TRUE(connection.open()) << file.toStdString();
    }
    ~RawDatabase()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    // Runs statements that must succeed.
    void run(const QStringList &statements)
    {
        for (const QString &statement : statements) {
            QSqlQuery query(QSqlDatabase::database(m_name));
            EXPECT_TRUE(query.exec(statement)) << statement.toStdString() << ": "
                                               << query.lastError().text().toStdString();
        }
    }
    // Runs a statement with named values bound; false (and a test failure)
    // when it fails.
    bool exec(const QString &statement, const QVariantMap &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        query.prepare(statement);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            query.bindValue(QLatin1Char(':') + it.key(), it.value());
        const bool done = query.exec();
        EXPECT_TRUE(done) << statement.toStdString() << ": " << query.lastError().text().toStdString();
        return done;
    }
    bool insert(const QString &table, const QVariantMap &columns)
    {
        const QStringList names = columns.keys();
        return exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (:%3)")
                        .arg(table, names.join(QLatin1Char(',')), names.join(QStringLiteral(",:"))),
                    columns);
    }
    // Each row of the statement (values bound in order) as its columns'
    // texts joined by "|"; one "failed: " line when it fails.
    QStringList rows(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        QStringList result;
        const bool prepared = query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!prepared || !query.exec())
            result.append(QStringLiteral("failed: ") + statement);
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns.append(query.value(i).toString());
            result.append(columns.join(QLatin1Char('|')));
        }
        return result;
    }
    bool tryRun(const QString &statement) { return QSqlQuery(QSqlDatabase::database(m_name)).exec(statement); }
    // The first value of every row; empty when the statement fails.
    QVariantList column(const QString &statement)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        QVariantList values;
        if (query.exec(statement))
            while (query.next())
                values.append(query.value(0));
        return values;
    }
    QVariant value(const QString &statement) { return column(statement).value(0); }
    QStringList names(const QString &statement)
    {
        QStringList list;
        for (const QVariant &value : column(statement))
            list.append(value.toString());
        return list;
    }
    // The tables in the order they were made, without SQLite's own.
    QStringList tables()
    {
        return names(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                                    "ORDER BY rowid"));
    }
    QString connectionName() const { return m_name; }
    QStringList columnsOf(const QString &table)
    {
        return names(QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(table));
    }

private:
    QString m_name;
};

// Overwrites the root page of `table` with random bytes, as a disk fault
// would: the header and the other tables stay readable.
inline void damageTableRoot(const QString &file, const QString &table)
{
    int rootPage = 0;
    int pageSize = 0;
    {
        RawDatabase library(file);
        rootPage = library.rows("SELECT rootpage FROM sqlite_master WHERE name=?", {table}).value(0).toInt();
        pageSize = library.rows("PRAGMA page_size").value(0).toInt();
    }
    ASSERT_GT(rootPage, 1);
    ASSERT_GE(pageSize, 512);
    QByteArray bytes = readFile(file);
    ASSERT_GE(bytes.size(), rootPage * pageSize);
    QRandomGenerator random(66);
    for (int i = (rootPage - 1) * pageSize; i < rootPage * pageSize; ++i)
        bytes[i] = char(random.bounded(256));
    bytes[(rootPage - 1) * pageSize] = char(0x7f); // no page type SQLite knows
    writeFile(file, bytes);
}

} // namespace dj::test

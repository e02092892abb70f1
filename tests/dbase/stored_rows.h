#pragma once

#include "tests/dbase/library_fixture.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace dj::test {

// A library opened the way the program opens it, with a look at the rows its
// main file holds.
class StoredRowsTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        m_library = openLibrary();
        m_library->checkDatabaseVersion(m_library->databaseFileName());
    }

    dbase::VPlaylistDatabase *db() const { return m_library; }

    // The first column of every row the statement gives, read on this
    // thread's connection, as texts.
    QStringList column(const QString &statement, const QVariantList &values = {}) const
    {
        QSqlQuery query(m_library->mainConnection());
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        QStringList texts;
        if (!query.exec())
            return {QStringLiteral("failed: ") + statement};
        while (query.next())
            texts.append(query.value(0).toString());
        return texts;
    }

private:
    dbase::VPlaylistDatabase *m_library = nullptr;
};

} // namespace dj::test

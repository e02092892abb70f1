/*
 * Reads SQLite rows through ReadAheadConnection and SqliteRows, and checks the two pools that look
 * after repeated texts. The fixture fills a WAL file with growing blobs and opens it through Qt;
 * the row tests then pass a raw handle to one shared check that walks the table in insertion
 * order. Comparing handle() with source() tells which way was taken: a connection of its own
 * normally, the Qt one when that holds uncommitted changes or is open for reading only. The pool
 * tests stand apart: one runs generated rows through SharedTexts and compares buffers, the other
 * fills PooledTexts with awkward keys.
 */
#include "dbase/sqlite_rows.h"

#include "tests/dbase/raw_database.h"
#include "tests/support/temp_home.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <vector>

#include <gtest/gtest.h>

namespace dj::dbase {
namespace {

// A file of rows whose blobs take more bytes than a read-ahead window, and a
// Qt connection to it.
class SqliteRowsTest : public ::testing::Test
{
protected:
    // The 300 blobs grow from 5000 to 8887 bytes and come to 2,083,050 bytes together.
    static constexpr int Rows = 300;
    // Length and filling both follow from the number, so a blob that is cut short or belongs to
    // another row compares unequal: row 27 holds 5351 bytes of 'b'.
    static QByteArray blobOf(int n) { return QByteArray(5000 + n * 13, char('a' + n % 26)); }

    void SetUp() override
    {
        {
            // The writer lives in a block of its own, so it is gone before Qt opens the file. One
            // transaction around the 300 inserts spares a commit per row.
            test::RawDatabase file(m_file);
            file.run({QStringLiteral("PRAGMA journal_mode=WAL"),
                      QStringLiteral("CREATE TABLE t (n INTEGER, b BLOB, tail TEXT)"), QStringLiteral("BEGIN")});
            for (int n = 0; n < Rows; ++n)
                file.exec(QStringLiteral("INSERT INTO t VALUES (:n, :b, :tail)"),
                          {{"n", n}, {"b", blobOf(n)}, {"tail", QStringLiteral("after the blob %1").arg(n)}});
            file.run({QStringLiteral("COMMIT")});
        }
        // Qt keeps connections in a registry by name, and adding a name twice replaces the earlier
        // one; the random name keeps the fixtures apart.
        m_qt = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_qt.setDatabaseName(m_file);
        ASSERT_TRUE(m_qt.open());
    }
    void TearDown() override
    {
        m_qt.close();
        // removeDatabase() expects no QSqlDatabase object to refer to the connection any more, so
        // the member is emptied before the name is removed.
        m_qt = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }

    // Every row read through the connection: the number, the blob whole and
    // the text stored behind it.
    static void expectEveryRow(sqlite3 *connection, int rows)
    {
        SqliteRows select(connection, QStringLiteral("SELECT n, b, tail FROM t ORDER BY rowid"));
        int n = 0;
        for (; select.next(); ++n) {
            ASSERT_EQ(select.value(0).toInt(), n);
            ASSERT_EQ(select.value(1).toByteArray(), blobOf(n)) << n;
            ASSERT_EQ(select.text(2), QStringLiteral("after the blob %1").arg(n));
        }
        // The loop ends on a failed step just as it does on the last row, so the error state and
        // the row count are both checked. A failed ASSERT above leaves only this helper, not the
        // calling test.
        EXPECT_FALSE(select.failed());
        EXPECT_EQ(n, rows);
    }

    test::TempHome m_home;
    QString m_file = m_home.path(QStringLiteral("rows.db"));
    QString m_name = QUuid::createUuid().toString();
    QSqlDatabase m_qt;
};

TEST_F(SqliteRowsTest, AConnectionOfItsOwnReadsEveryRowThroughItsWindow)
{
    const ReadAheadConnection readAhead(m_qt);
    // Asserted, because with equal handles the read below would go through the Qt connection and
    // say nothing about a separate one.
    ASSERT_NE(readAhead.handle(), readAhead.source());
    EXPECT_EQ(readAhead.source(), sqliteHandle(m_qt));
    expectEveryRow(readAhead.handle(), Rows);
}

TEST_F(SqliteRowsTest, ATableWrittenAmongAnothersRowsIsReadWholeThroughItsOwnConnection)
{
    // Small rows written one by one between the blobs: their pages lie far apart in the file.
    {
        // The Qt connection stays open while this second writer works. Its COMMIT has to come
        // before the read-ahead connection is made, or the new rows would not be visible to it.
        test::RawDatabase file(m_file);
        file.run({QStringLiteral("CREATE TABLE s (n INTEGER, name TEXT)"), QStringLiteral("BEGIN")});
        for (int n = 0; n < Rows; ++n) {
            // The numbers go on from 300, so table t holds 0 to 599 in rowid order, which is what
            // expectEveryRow() counts through at the end.
            file.exec(QStringLiteral("INSERT INTO t VALUES (:n, :b, :tail)"),
                      {{"n", Rows + n},
                       {"b", blobOf(Rows + n)},
                       {"tail", QStringLiteral("after the blob %1").arg(Rows + n)}});
            file.exec(QStringLiteral("INSERT INTO s VALUES (:n, :name)"),
                      {{"n", n}, {"name", QStringLiteral("a name long enough to fill pages %1").arg(n)}});
        }
        file.run({QStringLiteral("COMMIT")});
    }
    const ReadAheadConnection readAhead(m_qt);
    ASSERT_NE(readAhead.handle(), readAhead.source());
    SqliteRows select(readAhead.handle(), QStringLiteral("SELECT n, name FROM s ORDER BY rowid"));
    int n = 0;
    for (; select.next(); ++n) {
        ASSERT_EQ(select.value(0).toInt(), n);
        ASSERT_EQ(select.text(1), QStringLiteral("a name long enough to fill pages %1").arg(n));
    }
    EXPECT_FALSE(select.failed());
    EXPECT_EQ(n, Rows);
    expectEveryRow(readAhead.handle(), 2 * Rows);
}

TEST_F(SqliteRowsTest, ChangesTheQtConnectionHoldsAreReadThroughIt)
{
    QSqlQuery(m_qt).exec(QStringLiteral("BEGIN"));
    // The delete is never committed, so a separate connection would still see 300 rows; finding
    // 299 proves the shared handle. Taking the last row, number 299, leaves 0 to 298 without a gap
    // for the helper's count.
    ASSERT_TRUE(QSqlQuery(m_qt).exec(QStringLiteral("DELETE FROM t WHERE n = %1").arg(Rows - 1)));
    const ReadAheadConnection readAhead(m_qt);
    EXPECT_EQ(readAhead.handle(), readAhead.source());
    expectEveryRow(readAhead.handle(), Rows - 1);
    QSqlQuery(m_qt).exec(QStringLiteral("ROLLBACK"));
}

TEST_F(SqliteRowsTest, AFileTheQtConnectionOnlyReadsIsReadThroughIt)
{
    // Connect options take effect when a connection is opened, hence the close and the second
    // open.
    m_qt.close();
    m_qt.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    ASSERT_TRUE(m_qt.open());
    const ReadAheadConnection readAhead(m_qt);
    EXPECT_EQ(readAhead.handle(), readAhead.source());
    expectEveryRow(readAhead.handle(), Rows);
}

TEST_F(SqliteRowsTest, AStatementThatCannotBePreparedReadsNothing)
{
    // Table t has no such column, so preparing fails; next() must then answer false even for a
    // caller that did not ask isValid().
    SqliteRows select(sqliteHandle(m_qt), QStringLiteral("SELECT missing FROM t"));
    EXPECT_FALSE(select.isValid());
    EXPECT_FALSE(select.next());
}

TEST_F(SqliteRowsTest, TextsSharedOutWhileEnoughOfThemRepeat)
{
    // Texts of rows 1 to `rows`; whether the texts of rows a and b, equal,
    // are one copy.
    const struct
    {
        const char *column;
        const char *values;
        int a;
        int b;
        // Rows 3000 and 4100 both leave 800 modulo 1100 and read 150.0; rows 3000 and 3150 are
        // both 'Album 0'. Rows 4501 and 4502 are equal as well, but 4500 texts without a repeat
        // came before them, and sharing is expected to have stopped by then.
        bool shared;
    } cases[] = {
        {"tempos of 1,100 values", "70.0 + (i % 1100) / 10.0", 3000, 4100, true},
        {"albums one in three of which repeats", "CASE WHEN i % 3 = 0 THEN 'Album ' || (i % 50) ELSE 'Own ' || i END",
         3000, 3150, true},
        {"texts of their own row each, then one repeated", "CASE WHEN i > 4500 THEN 'Again' ELSE 'Own ' || i END",
         4501, 4502, false},
    };
    for (const auto &c : cases) {
        SqliteRows rows(sqliteHandle(m_qt),
                        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                                       "SELECT %1 FROM n")
                            .arg(QLatin1String(c.values)));
        SharedTexts pool;
        // One unused entry at the front makes the index equal the row number i, so 5000 rows give
        // 5001 entries.
        std::vector<QString> texts(1);
        while (rows.next())
            texts.push_back(pool.text(rows, 0));
        ASSERT_EQ(texts.size(), size_t(5001)) << c.column;
        const QString &a = texts[size_t(c.a)];
        const QString &b = texts[size_t(c.b)];
        EXPECT_EQ(a, b) << c.column;
        // Copies of a QString share one buffer until one of them is changed, so equal data
        // pointers mean a shared text and not merely an equal one.
        EXPECT_EQ(a.constData() == b.constData(), c.shared) << c.column;
    }
}

TEST(PooledTexts, EachKeyFindsItsOwnTextThroughTheTablesGrowth)
{
    // Keys that begin one another, an empty one, and enough to grow the table many times.
    QByteArrayList keys{"", "a", "ab", "abc", QByteArray("a\0b", 3), QByteArray("a\0c", 3)};
    for (int n = 0; n < 10000; ++n)
        keys.append(QByteArray::number(n * 7919));
    PooledTexts pool;
    for (int n = 0; n < keys.size(); ++n) {
        // Looked up before it is added, so a key taken for one it begins with, or for one that
        // begins it, shows up at once.
        ASSERT_EQ(pool.find(keys.at(n).constData(), keys.at(n).size()), nullptr) << n;
        pool.add(keys.at(n).constData(), keys.at(n).size()) = QString::number(n);
    }
    // A second pass after the last add: entries stored early must still be found once the table
    // has grown. The text is the key's index, so a mix-up names the other key.
    for (int n = 0; n < keys.size(); ++n) {
        const QString *found = pool.find(keys.at(n).constData(), keys.at(n).size());
        ASSERT_NE(found, nullptr) << n;
        EXPECT_EQ(*found, QString::number(n));
    }
    EXPECT_EQ(pool.find("abcd", 4), nullptr);
    pool.clear();
    EXPECT_EQ(pool.find("ab", 2), nullptr);
}

} // namespace
} // namespace dj::dbase

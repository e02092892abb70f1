#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <cstring>

struct sqlite3;
struct sqlite3_stmt;
class QSqlDatabase;

namespace dj::dbase {

// The SQLite connection behind an open Qt connection; null for any other.
sqlite3 *sqliteHandle(const QSqlDatabase &connection);

// The connection to walk whole tables of an open Qt connection's file with:
// a read-only connection of its own whose reads of the database file go
// through a window of consecutive pages filled in one read, where SQLite
// alone reads page by page and a row's overflow pages (a waveform's) cost a
// system call each. It is the Qt connection itself while that one holds
// changes of its own not yet committed, when that one only reads the file,
// or when the file cannot be opened so (an in-memory database).
class ReadAheadConnection
{
public:
    explicit ReadAheadConnection(const QSqlDatabase &connection);
    ~ReadAheadConnection();
    ReadAheadConnection(const ReadAheadConnection &) = delete;
    ReadAheadConnection &operator=(const ReadAheadConnection &) = delete;

    sqlite3 *handle() const { return m_own ? m_own : m_source; }
    // The Qt connection's own, to read through when the other one fails.
    sqlite3 *source() const { return m_source; }

private:
    sqlite3 *m_source = nullptr;
    sqlite3 *m_own = nullptr;
};

// One statement stepped forward through its rows, its columns read as Qt's
// SQLite driver reads them (so that value(c).toString() and text(c) give
// what QSqlQuery::value(c).toString() gives) without its per-row copies.
class SqliteRows
{
public:
    SqliteRows(sqlite3 *connection, const QString &statement);
    ~SqliteRows();
    SqliteRows(const SqliteRows &) = delete;
    SqliteRows &operator=(const SqliteRows &) = delete;

    // False when the statement could not be prepared.
    bool isValid() const { return m_statement != nullptr; }
    // Binds a number to the statement's parameter `index` (from 1), before
    // the first row; false when it cannot.
    bool bind(int index, qint64 value);
    // The next row; false after the last one and on an error.
    bool next();
    // Whether stepping ended on an error rather than after the last row.
    bool failed() const { return m_failed; }

    // The column as the driver gives it: a number, a byte array, a text, or
    // a null text.
    QVariant value(int column) const;
    // The column as text.
    QString text(int column) const;
    // The same into `into`, whose storage an ASCII text reuses when no other
    // string shares it: for texts only looked up.
    void readText(int column, QString &into) const;
    // The UTF-8 bytes of a text column, valid until the next call on this
    // row's column; null for a column of another type.
    const char *utf8(int column, int &size) const;

private:
    sqlite3_stmt *m_statement = nullptr;
    bool m_failed = false;
};

// A column's texts that many rows share (a genre, a folder, an artist, a
// sample rate, a tempo) are made once per load, and the records share that
// copy: the cache holds each once, and the rows after the first cost no
// allocation. A column whose texts seldom repeat is no longer pooled once that
// shows: once the pool holds thousands of texts and fewer than one lookup in
// four found its text.
class SharedTexts
{
public:
    QString text(const SqliteRows &rows, int position)
    {
        return text(rows, position, [](const QString &text) { return text; });
    }
    // The column's text of the current row through `convert`, a function of
    // the text alone.
    template <typename Convert>
    QString text(const SqliteRows &rows, int position, Convert convert)
    {
        if (position < 0)
            return convert(QString());
        if (!m_pooling)
            return convert(rows.text(position));
        int size = 0;
        if (const char *bytes = rows.utf8(position, size)) {
            const auto found = m_texts.constFind(QByteArray::fromRawData(bytes, size));
            if (found != m_texts.constEnd())
                return hit(found.value());
            // Copied first: reading the text may convert the column's bytes.
            const QByteArray key(bytes, size);
            return miss(m_texts.insert(key, convert(rows.text(position))).value());
        }
        const QVariant value = rows.value(position);
        switch (value.userType()) {
        case QMetaType::LongLong:
            return shared(m_integers, value.toLongLong(), value, convert);
        case QMetaType::Double: {
            const double number = value.toDouble();
            quint64 bits = 0;
            std::memcpy(&bits, &number, sizeof bits);
            return shared(m_doubles, bits, value, convert);
        }
        default:
            return convert(value.toString());
        }
    }

private:
    // Texts pooled before pooling may stop.
    static constexpr int Trial = 4096;

    template <typename Key, typename Convert>
    QString shared(QHash<Key, QString> &texts, Key key, const QVariant &value, Convert convert)
    {
        const auto found = texts.constFind(key);
        return found != texts.constEnd() ? hit(found.value()) : miss(texts.insert(key, convert(value.toString())).value());
    }
    QString hit(const QString &text)
    {
        ++m_hits;
        return text;
    }
    QString miss(QString text)
    {
        if (++m_misses > Trial && m_misses > 3 * m_hits) {
            m_pooling = false;
            m_texts.clear();
            m_integers.clear();
            m_doubles.clear();
        }
        return text;
    }

    bool m_pooling = true;
    int m_hits = 0;
    int m_misses = 0;
    QHash<QByteArray, QString> m_texts;
    QHash<qint64, QString> m_integers;
    QHash<quint64, QString> m_doubles;
};

} // namespace dj::dbase

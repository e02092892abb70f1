#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstring>
#include <vector>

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

// Texts by the bytes they were read from, the bytes and the slots each in one
// block: a load's pool of tens of thousands of texts leaves none of its own
// small allocations between the records made meanwhile (their holes would stay
// in the process's memory once it is let go of).
class PooledTexts
{
public:
    // The text kept for the key, null when none.
    const QString *find(const char *key, int size) const;
    // Keeps a copy of a key not kept yet, with an empty text to set.
    QString &add(const char *key, int size);
    void clear();

private:
    struct Slot
    {
        quint32 hash = 0;
        quint32 start = 0;
        qint32 size = -1; // -1: a free slot
        QString text;
    };
    size_t placeOf(quint32 hash, const char *key, int size) const;
    std::vector<char> m_keys;
    std::vector<Slot> m_slots; // a power of two of them, at most half in use
    size_t m_used = 0;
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
            if (const QString *found = m_texts.find(bytes, size))
                return hit(*found);
            // The key is copied first: reading the text may convert the column's bytes.
            QString &added = m_texts.add(bytes, size);
            added = convert(rows.text(position));
            return miss(added);
        }
        const QVariant value = rows.value(position);
        switch (value.userType()) {
        case QMetaType::LongLong:
            return shared(m_integers, value.toLongLong(), value, convert);
        case QMetaType::Double:
            return shared(m_doubles, value.toDouble(), value, convert);
        default:
            return convert(value.toString());
        }
    }

private:
    // Texts pooled before pooling may stop.
    static constexpr int Trial = 4096;

    // A number's text, by the number's bytes.
    template <typename Number, typename Convert>
    QString shared(PooledTexts &texts, Number number, const QVariant &value, Convert convert)
    {
        char key[sizeof number];
        std::memcpy(key, &number, sizeof number);
        if (const QString *found = texts.find(key, int(sizeof key)))
            return hit(*found);
        QString &added = texts.add(key, int(sizeof key));
        added = convert(value.toString());
        return miss(added);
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
    PooledTexts m_texts;
    PooledTexts m_integers;
    PooledTexts m_doubles;
};

} // namespace dj::dbase

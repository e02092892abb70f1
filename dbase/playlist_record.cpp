/*
 * Keeps one playlist row in memory behind a mutex, so that threads can edit and save it at the
 * same time. A record carries two pairs of name and folder: the current one, which the setters
 * change, and the old one, which finds its row in the table. A save copies the record with
 * snapshot(), writes the copy and hands it back to markStored, which moves the key to what was
 * written. Smart playlists hold parsed rules; their JSON is built again when the data is asked
 * for.
 */
#include "dbase/playlist_record.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace dj::dbase {

namespace {

// The folder "/" with "Friday" gives "/Friday", "/Sets" gives "/Sets/Friday", and an empty folder
// gives "/Friday" too.
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

PlaylistRecord::PlaylistRecord(int type, const QString &path, const QString &name, const QString &data)
    : m_type(type), m_path(path), m_name(name), m_data(data), m_oldName(name), m_oldPath(path)
{
    // Other types keep the text in m_data and leave the rule members at their defaults.
    if (type == SmartType)
        rulesFromJson(data);
}

int PlaylistRecord::type() const
{
    // Read without the lock because m_type is const.
    return m_type;
}

QString PlaylistRecord::name() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_name;
}

QString PlaylistRecord::path() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_path;
}

QString PlaylistRecord::fullPath() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return joined(m_path, m_name);
}

QString PlaylistRecord::oldName() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_oldName;
}

QString PlaylistRecord::oldPath() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_oldPath;
}

QString PlaylistRecord::oldFullPath() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return joined(m_oldPath, m_oldName);
}

QString PlaylistRecord::data() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return storedDataLocked();
}

// The caller holds m_lock. The mutex is not recursive, so data() and snapshot() come here instead
// of calling rulesToJson(), which would lock it a second time.
QString PlaylistRecord::storedDataLocked() const
{
    return m_type == SmartType && !m_rulesUnreadable ? rulesToJsonLocked() : m_data;
}

// The text is stored but not parsed; for a smart playlist with readable rules, data() goes on
// giving the JSON of the rules.
void PlaylistRecord::setData(const QString &data)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_data = data;
}

void PlaylistRecord::setName(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The stored key stays until the next save; an unstored record without a
    // name takes its first one.
    if (!m_stored && m_oldName.isEmpty())
        m_oldName = name;
    m_name = name;
}

void PlaylistRecord::setPath(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_stored && m_oldPath.isEmpty())
        m_oldPath = path;
    m_path = path;
}

void PlaylistRecord::markStored(bool stored)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_stored = stored;
    m_oldName = m_name;
    m_oldPath = m_path;
}

PlaylistRecord::Snapshot PlaylistRecord::snapshot() const
{
    Snapshot state;
    state.type = m_type;
    std::lock_guard<std::mutex> lock(m_lock);
    state.name = m_name;
    state.path = m_path;
    state.data = storedDataLocked();
    state.order = m_order;
    state.oldName = m_oldName;
    state.oldPath = m_oldPath;
    state.tracks = m_tracks;
    state.stored = m_stored;
    state.removed = m_removed;
    return state;
}

// If a record saved as "A" is renamed to "B" during the write, the key becomes "A" and the name
// stays "B", so the next update finds row "A" and renames it.
void PlaylistRecord::markStored(const Snapshot &saved)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_stored = true;
    m_oldName = saved.name;
    m_oldPath = saved.path;
}

bool PlaylistRecord::isStored() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stored;
}

bool PlaylistRecord::isRemoved() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_removed;
}

void PlaylistRecord::setRemoved(bool removed)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_removed = removed;
}

int PlaylistRecord::order() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_order;
}

void PlaylistRecord::setOrder(int order)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_order = order;
}

bool PlaylistRecord::refresh() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_refresh;
}

// Clearing the unreadable flag makes storedDataLocked build the JSON from the members again. A new
// smart record with unreadable text gives {"match":1,"refresh":false,"rules":[]} after
// setRefresh(false).
void PlaylistRecord::setRefresh(bool refresh)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_refresh = refresh;
    m_rulesUnreadable = false;
}

int PlaylistRecord::match() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_match;
}

void PlaylistRecord::setMatch(int match)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_match = match;
    m_rulesUnreadable = false;
}

QList<SmartRule> PlaylistRecord::rules() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_rules;
}

void PlaylistRecord::setRules(const QList<SmartRule> &rules)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_rules = rules;
    m_rulesUnreadable = false;
}

bool PlaylistRecord::hasUnreadableRules() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_rulesUnreadable;
}

QStringList PlaylistRecord::tracks() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_tracks;
}

void PlaylistRecord::setTracks(const QStringList &tracks)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_tracks = tracks;
}

void PlaylistRecord::addTrack(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_tracks.append(path);
}

void PlaylistRecord::clearTracks()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_tracks.clear();
}

// Takes the two record locks one after the other, not together, so comparing in either direction
// cannot deadlock.
bool PlaylistRecord::orderLess(const PlaylistPtr &a, const PlaylistPtr &b)
{
    return a->order() < b->order();
}

QString PlaylistRecord::rulesToJson() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return rulesToJsonLocked();
}

QString PlaylistRecord::rulesToJsonLocked() const
{
    QJsonObject object;
    object.insert(QStringLiteral("refresh"), m_refresh);
    object.insert(QStringLiteral("match"), m_match);
    QJsonArray array;
    for (const SmartRule &rule : m_rules) {
        // A value of a type JSON lacks, such as a date, is written as text and comes back as a
        // string.
        array.append(QJsonObject{
            {QStringLiteral("rule"), rule.field},
            {QStringLiteral("param"), rule.op},
            {QStringLiteral("period"), rule.period},
            {QStringLiteral("value"), QJsonValue::fromVariant(rule.value)},
        });
    }
    object.insert(QStringLiteral("rules"), array);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Must be called without m_lock held. The rules are parsed into local values first and the lock is
// taken at the end, so readers see either the old rules or the complete new set.
void PlaylistRecord::rulesFromJson(const QString &text)
{
    if (text.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qDebug() << "Smart playlist rules unreadable, kept as stored:" << text.left(200);
        std::lock_guard<std::mutex> lock(m_lock);
        m_data = text;
        m_rulesUnreadable = true;
        return;
    }
    // An object without keys differs from an empty text: "{}" sets refresh to false and match to
    // 0, while an empty text leaves a new record at true and 1.
    const QJsonObject object = document.object();
    QList<SmartRule> rules;
    for (const QJsonValue &element : object.value(QStringLiteral("rules")).toArray()) {
        const QJsonObject rule = element.toObject();
        rules.append(SmartRule{rule.value(QStringLiteral("rule")).toInt(), rule.value(QStringLiteral("param")).toInt(),
                               rule.value(QStringLiteral("period")).toInt(),
                               rule.value(QStringLiteral("value")).toVariant()});
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_rulesUnreadable = false;
    m_refresh = object.value(QStringLiteral("refresh")).toBool();
    m_match = object.value(QStringLiteral("match")).toInt();
    m_rules = rules;
}

} // namespace dj::dbase

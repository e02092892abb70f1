#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <mutex>

namespace dj::dbase {

class PlaylistRecord;
using PlaylistPtr = QSharedPointer<PlaylistRecord>;

// One rule of a smart playlist: which track property it tests, how, the
// period unit of date rules and the value compared against.
struct SmartRule
{
    int field = 0;
    int op = 0;
    int period = 0;
    QVariant value;
};

// One row of table playlists2: a playlist, a folder, a smart playlist (type 2)
// or a playlist entry row (type 3). Every accessor locks the record.
class PlaylistRecord
{
public:
    static constexpr int SmartType = 2;
    static constexpr int EntryType = 3;

    PlaylistRecord(int type, const QString &path, const QString &name, const QString &data);
    PlaylistRecord(const PlaylistRecord &) = delete;
    PlaylistRecord &operator=(const PlaylistRecord &) = delete;

    int type() const;
    QString name() const;
    QString path() const;
    // The folder path, "/" unless it already ends with one, the name.
    QString fullPath() const;
    // The key of the stored row: the name and folder it was last stored under.
    // Renames and moves before the next save leave it as it is; a record that
    // has no key yet takes the first name and folder given.
    QString oldName() const;
    QString oldPath() const;
    QString oldFullPath() const;
    // For a smart playlist the rules as JSON; the data member otherwise.
    QString data() const;
    void setData(const QString &data);
    void setName(const QString &name);
    void setPath(const QString &path);
    // The current name and folder become the key (a record loaded from its row).
    void markStored(bool stored);
    // What one save writes of the record, copied under one lock.
    struct Snapshot
    {
        int type = 0;
        QString name;
        QString path;
        QString data; // for a smart playlist the rules as JSON
        int order = -1;
        QString oldName;
        QString oldPath;
        QStringList tracks; // one entry row each, ordered from 1
        bool stored = false;
        bool removed = false;
    };
    Snapshot snapshot() const;
    // The write of `saved` is committed: its name and folder are the key now,
    // whatever the record was renamed to since.
    void markStored(const Snapshot &saved);
    bool isStored() const;
    bool isRemoved() const;
    void setRemoved(bool removed);
    int order() const;
    void setOrder(int order);
    bool refresh() const;
    void setRefresh(bool refresh);
    int match() const;
    void setMatch(int match);
    QList<SmartRule> rules() const;
    // Setting the rules, the match or the refresh flag is the user's edit:
    // rules that could not be read are then replaced.
    void setRules(const QList<SmartRule> &rules);
    // The stored rules could not be read: the playlist has none, keeps its
    // tracks and writes the stored text back as it was, until it is edited.
    bool hasUnreadableRules() const;
    QStringList tracks() const;
    void setTracks(const QStringList &tracks);
    void addTrack(const QString &path);
    void clearTracks();
    static bool orderLess(const PlaylistPtr &a, const PlaylistPtr &b);

    // Refresh, match and rules as compact JSON: {"match":..,"refresh":..,"rules":[{"param","period","rule","value"}]}.
    QString rulesToJson() const;
    // Reads them back; an empty text changes nothing, and so do bad JSON or
    // a document that is not an object, which are logged and kept as the
    // text to store. Missing keys read as false, 0 or an invalid value.
    void rulesFromJson(const QString &text);

private:
    QString rulesToJsonLocked() const;
    // What the data column holds: a smart playlist's rules as JSON, unless
    // they could not be read.
    QString storedDataLocked() const;

    const int m_type;
    mutable std::mutex m_lock;
    QString m_path;
    QString m_name;
    QString m_data;
    QString m_oldName;
    QString m_oldPath;
    QStringList m_tracks;
    bool m_stored = false;
    bool m_removed = false;
    int m_order = -1;
    bool m_refresh = true;
    int m_match = 1;
    QList<SmartRule> m_rules;
    bool m_rulesUnreadable = false;
};

} // namespace dj::dbase

#include "dbase/playlist_record.h"

// Placeholder bodies: the record's full behaviour comes with its own change.
namespace dj::dbase {

PlaylistRecord::PlaylistRecord(int type, const QString &path, const QString &name, const QString &data)
    : m_type(type), m_path(path), m_name(name), m_data(data), m_oldName(name), m_oldPath(path)
{
}

int PlaylistRecord::type() const { return m_type; }
QString PlaylistRecord::name() const { QMutexLocker l(&m_lock); return m_name; }
QString PlaylistRecord::path() const { QMutexLocker l(&m_lock); return m_path; }
QString PlaylistRecord::fullPath() const { return path() + QLatin1Char('/') + name(); }
QString PlaylistRecord::oldName() const { QMutexLocker l(&m_lock); return m_oldName; }
QString PlaylistRecord::oldPath() const { QMutexLocker l(&m_lock); return m_oldPath; }
QString PlaylistRecord::oldFullPath() const { return oldPath() + QLatin1Char('/') + oldName(); }
QString PlaylistRecord::data() const { QMutexLocker l(&m_lock); return m_data; }
void PlaylistRecord::setData(const QString &data) { QMutexLocker l(&m_lock); m_data = data; }
void PlaylistRecord::setName(const QString &name) { QMutexLocker l(&m_lock); m_name = name; }
void PlaylistRecord::setPath(const QString &path) { QMutexLocker l(&m_lock); m_path = path; }
void PlaylistRecord::markStored(bool stored) { QMutexLocker l(&m_lock); m_stored = stored; }
bool PlaylistRecord::isStored() const { QMutexLocker l(&m_lock); return m_stored; }
bool PlaylistRecord::isRemoved() const { QMutexLocker l(&m_lock); return m_removed; }
void PlaylistRecord::setRemoved(bool removed) { QMutexLocker l(&m_lock); m_removed = removed; }
int PlaylistRecord::order() const { QMutexLocker l(&m_lock); return m_order; }
void PlaylistRecord::setOrder(int order) { QMutexLocker l(&m_lock); m_order = order; }
bool PlaylistRecord::refresh() const { QMutexLocker l(&m_lock); return m_refresh; }
void PlaylistRecord::setRefresh(bool refresh) { QMutexLocker l(&m_lock); m_refresh = refresh; }
int PlaylistRecord::match() const { QMutexLocker l(&m_lock); return m_match; }
void PlaylistRecord::setMatch(int match) { QMutexLocker l(&m_lock); m_match = match; }
QList<SmartRule> PlaylistRecord::rules() const { QMutexLocker l(&m_lock); return m_rules; }
void PlaylistRecord::setRules(const QList<SmartRule> &rules) { QMutexLocker l(&m_lock); m_rules = rules; }
QStringList PlaylistRecord::tracks() const { QMutexLocker l(&m_lock); return m_tracks; }
void PlaylistRecord::setTracks(const QStringList &tracks) { QMutexLocker l(&m_lock); m_tracks = tracks; }
void PlaylistRecord::addTrack(const QString &path) { QMutexLocker l(&m_lock); m_tracks.append(path); }
void PlaylistRecord::clearTracks() { QMutexLocker l(&m_lock); m_tracks.clear(); }
QList<PlaylistPtr> PlaylistRecord::entryRows() const { return {}; }
bool PlaylistRecord::orderLess(const PlaylistPtr &a, const PlaylistPtr &b) { return a->order() < b->order(); }
QString PlaylistRecord::rulesToJson() const { return {}; }
void PlaylistRecord::rulesFromJson(const QString &) {}

} // namespace dj::dbase

// The library's automix interface: every call touches the embedded manager
// under the automix lock, and reads track information only after letting go
// of it (the information takes the cache and analysis locks).

#include "dbase/vplaylist_database.h"

namespace dj::dbase {

AUDIOTrackInfo VPlaylistDatabase::automixTrackInfo(const QString &path)
{
    return getTrackInfo(path, false, -1, 0, {0, 1, 2, 3, 4, 5});
}

// The new state is copied into the embedded manager rather than replacing that object, so its
// signal connections outlive a restart. An empty queue gives an empty current path, which is then
// looked up like any other.
AUDIOTrackInfo VPlaylistDatabase::startAutomix(int viewId, bool smart, const QString &startTrack)
{
    QString current;
    {
        // Built outside the lock: the queue's measures read track information.
        AutoMixManager fresh(*this, viewId, smart, startTrack);
        QMutexLocker lock(&m_automixLock);
        m_automix.takeStartFrom(fresh);
        // Every start passes here again; the unique connections keep a second start from
        // delivering each signal twice.
        connect(&m_automix, &AutoMixManager::send_ui_action, this, &VPlaylistDatabase::send_ui_action,
                Qt::UniqueConnection);
        connect(&m_automix, &AutoMixManager::sendNotificationWithLabel, this,
                &VPlaylistDatabase::sendNotificationWithLabel, Qt::UniqueConnection);
        connect(&m_automix, &AutoMixManager::logUsageEvent, this, &VPlaylistDatabase::logUsageEvent,
                Qt::UniqueConnection);
        current = m_automix.current();
    }
    return automixTrackInfo(current);
}

AUDIOTrackInfo VPlaylistDatabase::startSmartAutomix(int viewId, const QString &startTrack)
{
    if (getCurrentTracks(viewId).isEmpty())
        return AUDIOTrackInfo();
    return startAutomix(viewId, true, startTrack);
}

// With refill the running automix goes on: the queue is read anew from the manager's own view,
// session play counts are kept and the previous track becomes current again. Without it a new,
// non-smart automix starts from viewId.
AUDIOTrackInfo VPlaylistDatabase::startAutomixFromView(int viewId, bool refill)
{
    if (!currentIsPlaylist() || getCurrentTracks(viewId).isEmpty())
        return AUDIOTrackInfo();
    if (!refill)
        return startAutomix(viewId, false, QString());
    QString current;
    {
        QMutexLocker lock(&m_automixLock);
        m_automix.rebuildQueue(false);
        m_automix.restorePrevious();
        current = m_automix.current();
    }
    return automixTrackInfo(current);
}

AUDIOTrackInfo VPlaylistDatabase::automixNextTrackInfo()
{
    QString next;
    {
        QMutexLocker lock(&m_automixLock);
        // advance makes its choice both next and current, so this call moves the automix on and is
        // no mere query.
        m_automix.advance();
        next = m_automix.next();
    }
    return automixTrackInfo(next);
}

// Used once, by the next advance, ahead of the manager's own choice. The path need not be in the
// queue, and an empty one withdraws an earlier request.
void VPlaylistDatabase::automixSetNextTrack(const QString &path)
{
    QMutexLocker lock(&m_automixLock);
    m_automix.forcedNext = path;
}

QString VPlaylistDatabase::automixNextTrack()
{
    QMutexLocker lock(&m_automixLock);
    return m_automix.next();
}

// Gives the first place of a path queued more than once, and -1 when the current track is not in
// the queue, as after its removal or a forced track from elsewhere.
int VPlaylistDatabase::automixCurrentIndex()
{
    QMutexLocker lock(&m_automixLock);
    return m_automix.queue().indexOf(m_automix.current());
}

QStringList VPlaylistDatabase::automixQueue()
{
    QMutexLocker lock(&m_automixLock);
    return m_automix.queue();
}

int VPlaylistDatabase::automixQueueSize()
{
    QMutexLocker lock(&m_automixLock);
    return m_automix.queue().size();
}

int VPlaylistDatabase::automixPlayedCount()
{
    QMutexLocker lock(&m_automixLock);
    return m_automix.playedCount();
}

void VPlaylistDatabase::automixRemoveTrack(const QString &path)
{
    QMutexLocker lock(&m_automixLock);
    m_automix.removeTrack(path);
}

void VPlaylistDatabase::setAutomixRepeat(bool repeat)
{
    QMutexLocker lock(&m_automixLock);
    m_automix.setRepeat(repeat);
}

// A call for another view than the one the automix runs on changes nothing and returns false.
bool VPlaylistDatabase::automixSetCurrentTrack(const QString &path, int viewId)
{
    QMutexLocker lock(&m_automixLock);
    if (viewId != m_automix.viewId())
        return false;
    m_automix.setCurrent(path);
    return true;
}

// The current track stays current even if the rebuilt queue no longer holds it; a sequential
// automix then goes on from the queue's top.
void VPlaylistDatabase::automixViewChanged(int viewId)
{
    QMutexLocker lock(&m_automixLock);
    if (viewId == m_automix.viewId())
        m_automix.rebuildQueue(false);
}

void VPlaylistDatabase::automixChangeEnergy(int step)
{
    QMutexLocker lock(&m_automixLock);
    m_automix.changeEnergy(step);
}

bool VPlaylistDatabase::isAutomixSmart()
{
    QMutexLocker lock(&m_automixLock);
    return m_automix.isSmart();
}

} // namespace dj::dbase

/*
 * Funnels tag writes through one gate and one table of held-back writes, keyed by path. writeTags
 * takes the file lock, then asks canWriteNow, which first replays what is waiting and then either
 * stores the new record or lets it through. writeAllTags is that replay: it feeds the records back
 * through the same gate, with m_draining set so that the gate does not start another replay. Where
 * both locks are needed, the file lock comes first and the state lock is held only briefly inside
 * it.
 */
#include "audio/tags/tags_management.h"

#include "dbase/supported_suffixes.h"

#include <QFileInfo>

#include <atomic>

#include <utility>

namespace dj::audio {

namespace {
std::mutex instanceMutex;
TagsManagement *theInstance = nullptr;
std::atomic<TagsManagement::HeldWriteListener> heldWriteListener{nullptr};
} // namespace

TagsManagement *TagsManagement::instance()
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (!theInstance)
        theInstance = new TagsManagement;
    return theInstance;
}

void TagsManagement::destroyInstance()
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    delete theInstance;
    theInstance = nullptr;
}

void TagsManagement::setFileInUse(const QString &path, bool inUse)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (inUse) {
        ++m_filesInUse[path];
        return;
    }
    const auto user = m_filesInUse.find(path);
    if (user == m_filesInUse.end())
        return;
    // The entry goes with its last user, because the other methods test for the key and not for
    // the count: after two marks and one release the value is 1 and the file is still in use.
    if (--user.value() == 0)
        m_filesInUse.erase(user);
}

bool TagsManagement::isFileInUse(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_filesInUse.contains(path);
}

bool TagsManagement::hasPendingWrite(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pendingWrites.contains(path);
}

void TagsManagement::setHeldWriteListener(HeldWriteListener listener)
{
    heldWriteListener.store(listener);
}

bool TagsManagement::writeTags(const QString &path, const QVector<QString> &fields)
{
    const std::lock_guard<std::recursive_mutex> io(m_ioMutex);
    PendingTagWrite record;
    record.path = path;
    record.fields = fields;
    if (!canWriteNow(record))
        return false;
    // The suffix is matched in lower case, so "Song.MP3" is looked up as "mp3".
    const int position = dbase::supportedSuffixes().indexOf(QFileInfo(path).suffix().toLower());
    if (position < 0)
        return false;
    return writeStandardFields(path, position, fields);
}

void TagsManagement::writeAllTags(bool force)
{
    const std::lock_guard<std::recursive_mutex> io(m_ioMutex);
    // The walk itself replays every free file: its writes need no nested replay.
    const bool outerDraining = std::exchange(m_draining, true);
    // A snapshot of the keys lets the loop drop the state lock around each file's write, which
    // takes that lock again in canWriteNow and may change the table.
    QList<QString> paths;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        paths = m_pendingWrites.keys();
    }
    for (const QString &path : paths) {
        PendingTagWrite record;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            const auto pending = m_pendingWrites.find(path);
            if (pending == m_pendingWrites.end())
                continue;
            if (m_filesInUse.contains(path)) {
                // At shutdown a file still in use loses its write.
                if (force)
                    m_pendingWrites.erase(pending);
                continue;
            }
            // Taken out before the write: a deck that marks the file meanwhile makes the write hold it back again.
            record = pending.value();
            m_pendingWrites.erase(pending);
        }
        const bool written = record.extended ? writeExtended(record) : writeTags(record.path, record.fields);
        if (const HeldWriteListener listener = heldWriteListener.load(); written && listener)
            listener(record.path);
    }
    // Put back, not cleared: a call made from inside a replay must leave the flag set for the
    // outer loop.
    m_draining = outerDraining;
}

bool TagsManagement::canWriteNow(const PendingTagWrite &record)
{
    const std::lock_guard<std::recursive_mutex> io(m_ioMutex);
    if (!m_draining)
        writeAllTags(false);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_filesInUse.contains(record.path)) {
        // One record is kept per path, so a newer write replaces the one already waiting.
        m_pendingWrites.insert(record.path, record);
        return false;
    }
    // A held-back write that the replay missed (its file was released only just now) is older than this one.
    m_pendingWrites.remove(record.path);
    return true;
}

} // namespace dj::audio

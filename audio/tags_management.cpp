/*
 * Counts the users of each file path in one process-wide object that is created on first use.
 * setFileInUse and the two queries share the state lock, so they can be called from different
 * threads. The write side does nothing here: writeTags and canWriteNow return false and
 * writeAllTags returns at once.
 */
#include "audio/tags_management.h"

#include <atomic>

namespace dj::audio {

namespace {
std::mutex instanceMutex;
TagsManagement *theInstance = nullptr;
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
    // Erased at zero, since isFileInUse tests for the key: a stored 0 would still count as in use.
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

bool TagsManagement::writeTags(const QString &, const QVector<QString> &)
{
    return false;
}

void TagsManagement::writeAllTags(bool) {}

bool TagsManagement::canWriteNow(const PendingTagWrite &)
{
    return false;
}

} // namespace dj::audio

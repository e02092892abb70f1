#include "audio/tags_management.h"

#include "platform/runtime_assert.h"

namespace dj::audio {

TagsManagement *TagsManagement::instance()
{
    static TagsManagement store;
    return &store;
}

void TagsManagement::setFileInUse(const QString &path, bool inUse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (inUse) {
        ++m_users[path];
        return;
    }
    const auto user = m_users.find(path);
    // Every release pairs with an earlier mark.
    if (!QUAVEX_ASSERT(user != m_users.end()))
        return;
    if (--user.value() == 0)
        m_users.erase(user);
}

bool TagsManagement::isFileInUse(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_users.contains(path);
}

} // namespace dj::audio

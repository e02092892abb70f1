#pragma once

// The tag store's register of files that decks are playing. Tag writes keep
// away from a file while any deck reads it.

#include <QHash>
#include <QString>

#include <mutex>

namespace dj::audio {

class TagsManagement
{
public:
    // The process's tag store, created on first use (from any thread).
    static TagsManagement *instance();

    TagsManagement(const TagsManagement &) = delete;
    TagsManagement &operator=(const TagsManagement &) = delete;

    // Counts one user more (true) or one fewer (false) of the file.
    void setFileInUse(const QString &path, bool inUse);
    // Whether any user holds the file.
    bool isFileInUse(const QString &path) const;

private:
    TagsManagement() = default;

    mutable std::mutex m_mutex; // guards m_users
    QHash<QString, int> m_users;
};

} // namespace dj::audio

/*
 * Holds one use count on a file from construction to destruction.
 */
#include "audio/tracks/file_in_use_guard.h"

#include "audio/tags/tags_management.h"
#include "audio/tracks/track_load_manager.h"

namespace dj::audio {

FileInUseGuard::FileInUseGuard(const QString &path) : m_path(path)
{
    if (path.isEmpty() || path.startsWith(QLatin1String("QOBUZ~")))
        return;
    const TrackLoadManager *loader = TrackLoadManager::instance();
    // A file the loader is still reading is skipped too: its job sets a mark of its own while it
    // reads.
    if (loader && loader->contains(path))
        return;
    TagsManagement::instance()->setFileInUse(path, true);
    m_marked = true;
}

FileInUseGuard::~FileInUseGuard()
{
    if (m_marked)
        TagsManagement::instance()->setFileInUse(m_path, false);
}

} // namespace dj::audio

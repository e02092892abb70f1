/*
 * Hands library work to background threads: folder scans, cover and preview requests, and the
 * folder listing. The scan and cover paths create and connect their worker on the first request
 * and keep it; each request queues its work first and then calls startRun, which starts a run or
 * leaves the work to the one going on. Results come back as signals to this object.
 */
#include "dbase/cover_provider_thread.h"
#include "dbase/dir_thread.h"
#include "dbase/itunes_importer.h"
#include "dbase/system_dirs_thread.h"
#include "dbase/thread_queue.h"
#include "dbase/vplaylist_database.h"

#include <QDebug>

namespace dj::dbase {

void VPlaylistDatabase::scanFolder(const QString &folder, bool importOnly)
{
    if (m_scanThread) {
        m_scanThread->addFolder(folder, importOnly);
    } else {
        m_scanThread = new SystemDirsThread(ThreadQueue::database());
        m_scanThread->setup(folder, m_nameFilters, importOnly);
        // Signals emitted from a run cross into this object's thread, and Qt can queue only
        // argument types it has registered.
        registerTrackMetaTypes();
        connect(m_scanThread, &SystemDirsThread::dirTracksPopulated, this, &VPlaylistDatabase::sysDirsLoaded);
        connect(m_scanThread, &SystemDirsThread::indexedFilesNumbersSignal, this,
                &VPlaylistDatabase::indexedFilesSlot);
        connect(m_scanThread, &SystemDirsThread::saveFilesToDB, this, &VPlaylistDatabase::SaveScanedFilesToDB);
        // Connected before the first startRun, which hooks its own receiver of finished() behind
        // the owner's.
        connect(m_scanThread, &QThread::finished, this, &VPlaylistDatabase::sysDirsThreadFinished);
    }
    m_scanThread->startRun(QThread::LowPriority);
}

void VPlaylistDatabase::requestCover(const TrackPtr &track, QSize size, const QVariant &data)
{
    queueCoverRequest(track, size, data, false);
}

void VPlaylistDatabase::requestPreviewImage(const TrackPtr &track, const QVariant &data)
{
    queueCoverRequest(track, QSize(), data, true);
}

void VPlaylistDatabase::queueCoverRequest(const TrackPtr &track, QSize size, const QVariant &data, bool preview)
{
    if (!m_coverThread) {
        m_coverThread = new CoverProviderThread;
        registerTrackMetaTypes();
        connect(m_coverThread, &CoverProviderThread::updateCoverForTrack, this,
                &VPlaylistDatabase::updateCoverForTrack);
        connect(m_coverThread, &CoverProviderThread::updatePreviewImageForTrack, this,
                &VPlaylistDatabase::updatePreviewImageForTrack);
        connect(m_coverThread, &CoverProviderThread::coverImageFound, this,
                [this](const TrackPtr &found) { saveTrackAsync(found); });
    }
    // Queued before startRun: in the other order a run could find nothing left and end, and the
    // request would lie there until the next call.
    m_coverThread->addRequest(track, size, data, preview);
    m_coverThread->startRun(QThread::LowestPriority);
}

DirThread *VPlaylistDatabase::dirThread() const
{
    return m_dirThread;
}

// The caller only borrows the importer; the member keeps ownership.
ITunesImporter *VPlaylistDatabase::getITunesImporter()
{
    if (!m_iTunesImporter)
        m_iTunesImporter = std::make_unique<ITunesImporter>();
    return m_iTunesImporter.get();
}

void VPlaylistDatabase::startFolderListing()
{
    registerBrowserTreeInfo();
    m_dirThread = new DirThread;
    m_dirThread->startRun(QThread::LowPriority);
}

} // namespace dj::dbase

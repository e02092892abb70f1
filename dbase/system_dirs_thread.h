#pragma once

#include "dbase/library_worker_thread.h"
#include "dbase/track_record.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace dj::dbase {

class ThreadQueue;

// The folder scan: walks each queued folder with all its subfolders and turns
// every file whose name matches the name filters into a track record, handed
// over one by one as it is found and once more all together when the folder
// is done. Symbolic links are not followed; folders and files that cannot be
// read, files that vanish and names that are not valid in the system's
// encoding are skipped with a log line. Runs are started through a
// ThreadQueue.
class SystemDirsThread : public LibraryWorkerThread
{
    Q_OBJECT
public:
    explicit SystemDirsThread(ThreadQueue &queue);
    ~SystemDirsThread() override;

    // The first folder and the name filters ("*.mp3" ...), right after construction.
    void setup(const QString &folder, const QStringList &nameFilters, bool importOnly);
    // Queues the folder unless it is queued already (it then keeps its flag);
    // startRun then walks it.
    void addFolder(const QString &folder, bool importOnly);

signals:
    // One found track, as a list of one record.
    void saveFilesToDB(dj::dbase::TrackList list);
    // The number of files found so far in the folder being walked.
    void indexedFilesNumbersSignal(int number);
    // All tracks of a folder whose walk completed, with the folder's flag.
    void dirTracksPopulated(dj::dbase::TrackList list, bool bImportOnly);

protected:
    void run() override;
    void launch(QThread::Priority priority) override;
    void stopRequested() override;

private:
    // Takes the next queued folder; false when the run is to end.
    bool takeFolder(QString &folder);
    // Walks one folder; false when a stop came first.
    bool walk(const QString &folder);
    // Walks one level: files become tracks, subfolders go into `folders`.
    bool walkLevel(const QString &folder, QStringList &folders, int &count, double &lastReport);
    void foundFile(const QString &path, int &count, double &lastReport);

    ThreadQueue &m_queue;
    QRegularExpression m_nameFilters; // any of the filters; set before the first run
    // Under m_lock: folder to its import-only flag; a folder stays while it is walked.
    QHash<QString, bool> m_folders;
    TrackList m_found; // the worker's alone
};

} // namespace dj::dbase

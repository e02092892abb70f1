#pragma once

#include "dbase/demo_pack.h"
#include "dbase/track_record.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace dj::dbase {

// The track table's background thread: builds the list of a category that has
// to be read from disk or checked against it (folders, drives, the library's
// playlists, the sample, recording and demo lists, All Songs), caching a
// record for every file the library does not know yet, and sends it with the
// name of the list it was made for. Tag reading of new or changed files is
// handed to the library after the list is sent. One job runs at a time; a job
// set meanwhile waits, and of several only the last one runs.
class ScanTracksFolderWorker : public QThread
{
    Q_OBJECT
public:
    ScanTracksFolderWorker() = default;
    // Stops the loop and waits for the running job to end.
    ~ScanTracksFolderWorker() override;

    // Replaces the job waiting to run (GUI thread). kind: the category; the
    // folder path for folder jobs, the list text (a playlist's full path) for
    // playlist jobs; the demo catalogue for the demo lists.
    void setJob(int kind, const QString &folderPath, const QString &listText, const QByteArray &demoCatalogue);
    // Lists the demos again, on the calling thread, when the last job listed
    // them (after a demo was downloaded).
    void refreshDemoList();
    // Writes a catalogue demo's title, artist, album, tempo and download
    // address into the record.
    static void applyDemoInfo(const TrackPtr &record, const DemoItem &entry);
    // The demo folder's path + "/" + the name when the name is one plain file
    // name (not empty, not "." or "..", no separator or NUL); empty otherwise.
    static QString demoLocalPath(const QString &demoFolder, const QString &fileName);

signals:
    void updateTracksTable(dj::dbase::TrackList list, QString listName);
    // A folder job is about to read the folder (its absolute path).
    void notifyLoadingMessage(QString folder);
    void showWheel();
    void hideWheel();

protected:
    void run() override;

private:
    struct Job
    {
        int kind = 0;
        // The job's folder, kept after the job is taken (a demo list is made
        // again from it); each job reads it through a QDir of its own.
        QString folder;
        QString folderPath; // emptied when the job is taken
        QString listText;
        QByteArray catalogue;
    };

    void runJob(const Job &job);
    bool isStopRequested();
    // The thread's last act: takes the lock, so that the destructor's taking
    // it after the wait orders every write of the thread before it.
    void noteRunEnded();
    void loadPlaylist(const Job &job);
    void loadImportedFolderPlaylist(const Job &job);
    // The tracks a playlist file on disk names, in its order.
    void loadPlaylistFile(const Job &job);
    // Sends a playlist's tracks, each numbered by its position.
    void sendPlaylist(const QStringList &paths, const QString &listText);
    void loadFolder(const Job &job);
    void loadRecordings();
    void loadRecordedSamples();
    void loadAllSamples();
    void loadSamplePacks();
    void loadAllSongs();

    std::atomic<bool> m_quitRequested{false};
    std::mutex m_mutex; // guards the job fields below and the stop request
    std::condition_variable m_jobSet;
    Job m_job;
    bool m_stopRequested = false;
};

} // namespace dj::dbase

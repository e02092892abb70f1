#pragma once

#include "dbase/itunes_library.h"
#include "platform/join_order.h"

#include <QThread>
#include <QXmlStreamReader>

#include <atomic>

namespace dj::dbase {

// The dictionary keys the import reads (the rest are skipped).
enum class ITunesKey : quint8;
class ITunesTrackBuilder;

// Reads an iTunes library file (an XML property list) as a stream and files
// its local audio tracks and its playlists into the store, one at a time
// under the store's lock, so a reader sees the import grow.
class ITunesImporterWorker : public QThread
{
    Q_OBJECT

public:
    ITunesImporterWorker(ITunesLibrary *store, const QString &file, QObject *parent = nullptr);
    // Waits for the thread to end.
    ~ITunesImporterWorker() override;

    // Asks the parse to end at its next check; the track being read is dropped.
    void requestStop();
    // The library file could not be opened; read after the thread ended.
    bool failed() const;

signals:
    void importError(QString message);
    void showMessage(QString message);
    // The thread's last signal: its receivers are queued, so Qt reads this
    // object's type while the thread still counts as running (a queued
    // connection to QThread::finished would read it after the thread's last
    // act, out of the joiner's sight).
    void importEnded();

protected:
    void run() override;

private:
    bool stopRequested() const;
    void importFile();
    // Reads the text of the "key" element just begun up to its end.
    ITunesKey readKey();
    // Moves past the next key of the dictionary being read onto its value;
    // false at the dictionary's end.
    bool nextKeyValue(ITunesKey &key);
    // The text of the value element just begun, read to its end.
    QString valueText();
    void parseTracks();
    void parseTrack();
    void parsePlaylist();
    void readPlaylistItems(ITunesPlaylist &playlist);

    QXmlStreamReader reader;
    ITunesTrackBuilder *builder = nullptr; // the run's, while it parses
    QString keyText;
    std::atomic<bool> stop{false};
    std::atomic<bool> m_failed{false};
    platform::JoinOrder m_joinOrder;
    ITunesLibrary *store;
    QString file;
};

} // namespace dj::dbase

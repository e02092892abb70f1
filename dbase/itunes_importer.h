#pragma once

#include "dbase/itunes_library.h"

#include <QObject>

namespace dj::dbase {

class ITunesImporterWorker;

// Brings the playlists and tracks of an iTunes library file into its store
// on a worker thread at the lowest priority. The default file sits in the
// Music folder's "iTunes"; after customImport the user picks the file, at
// every later start too.
class ITunesImporter : public QObject
{
    Q_OBJECT

public:
    explicit ITunesImporter(QObject *parent = nullptr);
    // Stops a running import and waits for its thread.
    ~ITunesImporter() override;

    // Starts an import unless one runs.
    virtual void start();
    void reload();
    // The store; hold its lock while reading it.
    ITunesLibrary &library();

signals:
    void importFailed();
    void importSucceeded();
    void importError(QString message);
    void showMessage(QString message);
    void trackDiscarded(QString path);
    void trackMatchFound(dj::dbase::TrackPtr track, QString path);
    void trackMatchMultiple(dj::dbase::TrackList tracks, QString path);

public slots:
    void finishUp();
    void customImport();

protected:
    // The first of the platform's Music folders; empty when there is none.
    virtual QString musicFolder() const;
    // The library file the user picks; empty when cancelled.
    virtual QString chooseLibraryFile(const QString &folder);

private:
    bool custom = false;
    ITunesImporterWorker *worker = nullptr;
    ITunesLibrary store;
};

} // namespace dj::dbase

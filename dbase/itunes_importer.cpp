/*
 * Runs one iTunes import at a time: start settles on a library file and hands it with the store to
 * a worker thread, whose end signal brings finishUp back on this object's thread to report the
 * outcome and delete the worker. A non-null worker pointer marks an import as under way, from
 * start until finishUp or the destructor clears it.
 */
#include "dbase/itunes_importer.h"

#include "common/text_utils.h"
#include "dbase/itunes_importer_worker.h"

#include <QFile>
#include <QFileDialog>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QtDebug>

namespace dj::dbase {

ITunesImporter::ITunesImporter(QObject *parent)
    : QObject(parent)
{
}

ITunesImporter::~ITunesImporter()
{
    // Deleting the worker waits for its thread, so the stop request goes first; without it the
    // wait would last for the rest of the import.
    if (worker) {
        worker->requestStop();
        delete worker;
        worker = nullptr;
    }
}

ITunesLibrary &ITunesImporter::library()
{
    return store;
}

QString ITunesImporter::musicFolder() const
{
    return QStandardPaths::standardLocations(QStandardPaths::MusicLocation).value(0);
}

QString ITunesImporter::chooseLibraryFile(const QString &folder)
{
    return QFileDialog::getOpenFileName(nullptr, tr("Choose the iTunes library file"), folder,
                                        QStringLiteral("XML files (*.xml)"));
}

void ITunesImporter::start()
{
    if (worker)
        return;
    const QString music = musicFolder();
    if (music.isEmpty())
        return;
    QString file;
    if (custom) {
        file = chooseLibraryFile(music);
        if (file.isEmpty())
            return;
        // Cleared only once a file is picked, so a cancelled dialog leaves the earlier import in
        // place.
        QMutexLocker locker(&store.lock);
        store.playlistOrder.clear();
        store.playlists.clear();
        store.tracks.clear();
    } else {
        file = music + common::normalizePath(QStringLiteral("/iTunes/iTunes Music Library.xml"));
        if (!QFile::exists(file))
            file = music + QStringLiteral("/iTunes/iTunes Library.xml");
    }
    registerTrackMetaTypes();
    worker = new ITunesImporterWorker(&store, file);
    connect(worker, &ITunesImporterWorker::importError, this, &ITunesImporter::importError);
    connect(worker, &ITunesImporterWorker::importEnded, this, &ITunesImporter::finishUp);
    connect(worker, &ITunesImporterWorker::showMessage, this, &ITunesImporter::showMessage, Qt::QueuedConnection);
    worker->start(QThread::LowestPriority);
    qDebug() << "Scan files tags Thread start: " << worker;
}

void ITunesImporter::customImport()
{
    custom = true;
    start();
}

void ITunesImporter::reload()
{
    start();
}

void ITunesImporter::finishUp()
{
    if (!worker)
        return;
    // The outcome is a flag inside the worker, so it is read before the worker is deleted below.
    if (worker->failed())
        emit importFailed();
    else
        emit importSucceeded();
    qDebug() << "Scan files tags Thread Stoped: " << worker;
    delete worker;
    worker = nullptr;
}

} // namespace dj::dbase

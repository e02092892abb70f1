/*
 * Carries out the file commands of the track list: copying, moving, deleting, renaming, revealing
 * and relocating files, and removing tracks from the library or from the list. The handlers turn
 * rows into track records, taken from the selection or from the current row, and work on those.
 * When files are copied, moved or deleted, the disk is changed before the library; after a move or
 * an ordinary delete, what is then found on disk decides which records change.
 * dropFromCurrentTracks takes the affected rows out of the table.
 */
#include "view/browser/browser_view.h"

#include "browser/search_table_model.h"
#include "common/app_folders.h"
#include "common/file_operations.h"
#include "common/text_utils.h"
#include "dbase/vplaylist_database.h"
#include "platform/file_manager.h"
#include "view/browser/browser_dialogs.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/track_list_view.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace dj::view {

namespace {

namespace category = dbase::category;

// An invalid index yields a null pointer, so callers test the result instead of the index.
dbase::TrackPtr trackOf(const QModelIndex &index)
{
    return index.data(dbase::SearchTableModel::TrackRole).value<dbase::TrackPtr>();
}

// The tracks of the selected rows, in selection order.
dbase::TrackList selectedTracksOf(const TrackListView &table)
{
    dbase::TrackList tracks;
    for (const QModelIndex &row : table.selectedRows())
        if (const dbase::TrackPtr track = trackOf(row))
            tracks.append(track);
    return tracks;
}

// With one selected row or none, the current track alone (when there is one).
dbase::TrackList chosenTracks(const TrackListView &table)
{
    if (table.selectedRows().size() > 1)
        return selectedTracksOf(table);
    const dbase::TrackPtr track = trackOf(table.currentTrackIndex());
    return track ? dbase::TrackList{track} : dbase::TrackList();
}

// Keeps the order and length of the list; moveTracks relies on index i meaning the same track in
// both.
QStringList pathsOf(const dbase::TrackList &tracks)
{
    QStringList paths;
    for (const dbase::TrackPtr &track : tracks)
        paths << track->absolutePath();
    return paths;
}

QString fileNameOf(const dbase::TrackPtr &track)
{
    return QFileInfo(track->absolutePath()).fileName();
}

// Opens at the folder of the first track, which must not be null; a cancelled dialog returns an
// empty string.
QString askFolder(const QString &caption, const dbase::TrackPtr &first)
{
    return QFileDialog::getExistingDirectory(nullptr, caption, QFileInfo(first->absolutePath()).absolutePath(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

bool editsPlaylist(int kind)
{
    return kind == category::Playlist || kind == category::SmartPlaylist;
}

} // namespace

// Errors reported here share the track-open code, a failed deletion included, so the text is what
// tells them apart.
void browser_view::reportPanelError(const QString &text)
{
    UIDJError error;
    error.code = DJ_ERROR_TRACK_OPEN;
    error.text = text;
    error.priority = 95;
    error.channel = deck;
    emit send_error(DJ_ERROR_TRACK_OPEN, deck, QVariant::fromValue(error));
}

void browser_view::dropFromCurrentTracks(const dbase::TrackList &gone)
{
    // Records are matched by identity, not by path, so this also works after moveTracks has given
    // them new paths.
    QSet<const dbase::TrackRecord *> records;
    for (const dbase::TrackPtr &track : gone)
        records.insert(track.data());
    const QVector<int> rows = trackList->tableModel()->rowsOfTracks(records);
    if (!rows.isEmpty())
        trackList->tableModel()->removeTracks(QList<int>(rows.begin(), rows.end()), true);
}

void browser_view::CopyToFile()
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    const dbase::TrackList tracks = chosenTracks(*trackList);
    if (!library || tracks.isEmpty())
        return;
    const QString folder = askFolder(tr("Copy to"), tracks.first());
    if (folder.isEmpty())
        return;
    const QStringList sources = pathsOf(tracks);
    // A single file gets a full target path, several get just the folder; unless success is
    // reported, nothing is added to the library.
    const bool copied = tracks.size() == 1
                            ? common::copyFile(sources.first(), common::joinPath(folder, fileNameOf(tracks.first())))
                            : common::copyFiles(sources, folder);
    if (!copied)
        return;
    for (const dbase::TrackPtr &track : tracks) {
        // A file copied onto itself is the track the library holds already.
        const QString copy = common::joinPath(folder, fileNameOf(track));
        if (!library->containsTrack(copy))
            library->addTrackFile(copy);
    }
}

void browser_view::MoveToFile()
{
    const dbase::TrackList tracks = chosenTracks(*trackList);
    if (!tracks.isEmpty())
        moveTracks(tracks);
}

void browser_view::moveTracks(const dbase::TrackList &tracks)
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    if (!library)
        return;
    const QString folder = askFolder(QStringLiteral("Move to"), tracks.first());
    if (folder.isEmpty())
        return;
    const QStringList sources = pathsOf(tracks);
    // The results are not used: the loop below finds out for each file whether it has moved.
    if (tracks.size() == 1)
        common::moveFile(sources.first(), common::joinPath(folder, fileNameOf(tracks.first())));
    else
        common::moveFiles(sources, folder);
    // Also after a move that stopped part way, each record whose file left
    // for the folder points at it there; the others stay as they were.
    dbase::TrackList moved;
    for (int i = 0; i < tracks.size(); ++i) {
        const QString target = common::joinPath(folder, fileNameOf(tracks.at(i)));
        // A moved file has a target unlike its source, no source any more and an existing target.
        // After moving /a/x.mp3 to /b the record points to /b/x.mp3; choosing /a again gives equal
        // paths and changes nothing.
        if (target != sources.at(i) && !QFileInfo::exists(sources.at(i)) && common::isExistingFile(target)) {
            library->moveTrackFile(tracks.at(i), target);
            moved.append(tracks.at(i));
        }
    }
    dropFromCurrentTracks(moved);
    trackList->clearSelection();
    trackList->refreshRows();
}

void browser_view::DeleteFromDisk()
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    if (!library)
        return;
    const dbase::TrackList tracks = selectedTracksOf(*trackList);
    const QStringList paths = pathsOf(tracks);
    const int kind = treeView->currentKind();
    if (kind == category::SamplesPacks) {
        deleteSamplePacks(paths);
        return;
    }
    // When failure is reported the handler stops here, with the table and the library as they
    // were.
    if (!common::deleteFiles(paths))
        return;
    // Whatever has no file now leaves the library, also a track whose file was missing before.
    dbase::TrackList gone;
    for (const dbase::TrackPtr &track : tracks)
        if (!QFileInfo::exists(track->absolutePath()))
            gone.append(track);
    dropFromCurrentTracks(gone);
    for (const dbase::TrackPtr &track : gone)
        library->removeTrack(track);
    if (editsPlaylist(kind))
        library->updateCurrentPlaylist();
    trackList->refreshRows();
}

// Deletes the whole folder of each accepted pack file. A path that fails the tests is skipped
// while the rest go on, and one error at the end stands for all failures.
void browser_view::deleteSamplePacks(const QStringList &paths)
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    // The closing slash keeps a neighbour such as /data/samples2 from passing as a folder within
    // /data/samples.
    const QString samples = common::normalizePath(common::getSamplesPath()) + QLatin1Char('/');
    const QString packs = common::normalizePath(common::getSamplePacksPath());
    QStringList folders;
    QStringList samplesToForget;
    bool refused = false;
    for (const QString &path : paths) {
        const QFileInfo file(path);
        const QString folder = common::normalizePath(file.absolutePath());
        // A pack's own folder only: never the samples folder or the packs folder itself.
        const bool packFile = path.startsWith(samples) && common::isExistingFile(path)
                              && file.suffix().compare(QLatin1String("djs"), Qt::CaseInsensitive) == 0
                              && folder.startsWith(samples) && folder != packs;
        // With samples in /s and packs in /s/packs, an existing /s/packs/drums/a.djs qualifies and
        // its folder /s/packs/drums is deleted. /s/packs/a.djs fails because its folder is the
        // packs folder, and /s/a.djs because /s lacks the closing slash.
        if (!packFile) {
            refused = true;
            continue;
        }
        // Several selected files of one pack lead to one deletion. The files are listed now, as
        // there is nothing left to list after it.
        if (!folders.contains(folder)) {
            folders.append(folder);
            samplesToForget << common::listAllFiles(folder);
        }
    }
    // With no folder to delete, deleteFiles is not called and this counts as success; an error can
    // then come from refused alone.
    const bool deleted = folders.isEmpty() || common::deleteFiles(folders);
    if (deleted && library) {
        for (const QString &sample : samplesToForget)
            if (library->containsTrackKey(sample))
                if (const dbase::TrackPtr track = library->getTrack(sample))
                    library->removeTrack(track);
    }
    trackList->filterCategory(QString(), category::SamplesPacks, 0);
    if (refused || !deleted)
        reportPanelError(tr("Error deleting file"));
}

// Takes the selected tracks out of the library and the table; unlike DeleteFromDisk it makes no
// call to delete files.
void browser_view::RemoveFile()
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    if (!library)
        return;
    const dbase::TrackList tracks = selectedTracksOf(*trackList);
    for (const dbase::TrackPtr &track : tracks)
        library->removeTrack(track);
    dropFromCurrentTracks(tracks);
    trackList->refreshRows();
    if (editsPlaylist(treeView->currentKind()))
        library->updateCurrentPlaylist();
}

// Makes no removeTrack call of its own, unlike RemoveFile, and updates the current playlist
// whatever kind is open in the tree.
void browser_view::RemoveSong()
{
    trackList->removeSelectedTracks();
    if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance())
        library->updateCurrentPlaylist();
}

void browser_view::RenameFile()
{
    const dbase::TrackPtr track = trackOf(trackList->currentTrackIndex());
    if (!track)
        return;
    // Read before the dialog runs, because a rename changes the record's path.
    const QString oldPath = track->absolutePath();
    RenameDlg dialog(track, nullptr, tr("Rename track"), QString());
    dialog.exec();
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    if (library && editsPlaylist(treeView->currentKind()))
        library->updateCurrentPlaylist();
    // The sampler follows its renamed samples.
    if (track->isSample && dialog.wasRenamed()) {
        // The text is the new path and the list gives old, then new: kick.wav renamed to snare.wav
        // sends snare.wav with the pair kick.wav, snare.wav.
        control_value value = control_value::text_value(track->absolutePath(),
                                                        QStringList{oldPath, track->absolutePath()});
        value.kind = CV_STRING;
        emit do_action(UI_SAMPLE_RENAMED, deck, value);
    }
}

void browser_view::OpenInExplorer()
{
    const dbase::TrackPtr track = trackOf(trackList->currentTrackIndex());
    if (!track) {
        reportPanelError(tr("File not found"));
        return;
    }
    const QString path = track->value(dbase::TrackField::absolutepath);
    if (!common::isExistingFile(path)) {
        reportPanelError(tr("File %1 does not exist. Please relocate.").arg(path));
        return;
    }
    // Without a file manager on the session bus, the folder opens in the desktop's default one.
    if (!platform::showInFileManager(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void browser_view::RelocateTrack()
{
    const dbase::TrackPtr track = trackOf(trackList->currentTrackIndex());
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    if (!track || !library)
        return;
    // Relocating is for tracks whose file is gone; one still at its path is refused with a
    // message.
    if (QFileInfo::exists(common::normalizePath(track->absolutePath()))) {
        send(UI_BROWSER_ERROR, 0, control_value::text_value(tr("No missing track to relocate. Relocating aborted.")));
        return;
    }
    QString patterns;
    // Blanks separate the patterns: filters *.mp3 and *.wav would give the dialog "Music files
    // (*.mp3 *.wav )".
    for (const QString &pattern : library->getNameFilters())
        patterns += pattern + QLatin1Char(' ');
    QFileDialog dialog(nullptr, QString(), QString(), QString());
    dialog.setNameFilter(QStringLiteral("Music files (") + patterns + QLatin1Char(')'));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(common::getAppDataPath());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        library->relocateTrack(track, dialog.selectedFiles().constFirst());
}

} // namespace dj::view

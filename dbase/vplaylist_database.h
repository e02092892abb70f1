#pragma once

#include "common/analyze_request.h"
#include "common/audio_enum.h"
#include "common/audio_track_info.h"
#include "common/control_value.h"
#include "common/ui_actions.h"
#include "dbase/bp_track_info.h"
#include "dbase/analysis_thread.h"
#include "dbase/automix_manager.h"
#include "dbase/load_gate.h"
#include "dbase/playlist_record.h"
#include "dbase/qobuz_track.h"
#include "dbase/scan_folder.h"
#include "dbase/track_record.h"
#include "dbase/track_columns.h"
#include "dbase/track_matching.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QMultiMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>
#include <mutex>
#include <thread>

class QSqlQuery;
class QThreadPool;

namespace dj::dbase {

class CoverProviderThread;
class DirThread;
class FileInfoThread;
class ITunesImporter;
class SystemDirsThread;
class QSqlQueryDebugOnError;
class SaveToDatabaseThread;

// The music library: one object, made on first use, that keeps every track
// in an in-memory cache keyed by absolute path, persists tracks, beat grids,
// cues, playlists and favourite folders in SQLite files (the main
// "QUAVEX.db" and one at the root of every writable removable volume) and
// writes them in the background.
class VPlaylistDatabase : public QObject
{
    Q_OBJECT
public:
    // Reports the share done in percent; false asks to stop.
    using ProgressFunction = bool (*)(int percent, void *owner);

    static constexpr const char *DatabaseFileName = "QUAVEX.db";
    static constexpr const char *SchemaVersion = "0.059";

    // ---- The object, start-up and shutdown -------------------------------
    // The library, created on first use (again after shutdown).
    static VPlaylistDatabase *instance();
    // The library when one exists; never makes one (for worker threads, and
    // for views that follow the library only when the program has one).
    static VPlaylistDatabase *existingInstance();
    void init(ProgressFunction progress, void *owner);
    // init with the tracks loaded on a thread of its own: the playlists are
    // read at once, and until the tracks are in, every lookup of another
    // thread waits for them. libraryLoaded tells the end.
    void initInBackground();
    // Whether no load of the tracks runs.
    bool isLoaded() const;
    bool openDatabase(const QString &path);
    void openDriveDatabases();
    bool isBusy() const;
    void requestDeleteOnExit();
    bool isDeleteOnExitRequested() const;
    // Writes a whole copy of the main library to the new file target, the
    // changes still in its write-ahead log included; false with the reason in
    // error when no complete copy was made (nothing is left at target then).
    bool backupMainDatabase(const QString &target, QString *error);
    // On the library's own thread before shutdown runs on another: delivers the
    // queued calls (a cue the engine reported while closing) and drops later ones.
    void stopTakingQueuedCalls();
    // Stops the workers, writes what is queued, closes every connection and
    // deletes the object.
    void shutdown(ProgressFunction progress, void *owner);
    void sendUiAction(UIActionEnum action, int channel, const control_value &value);
    // What is wrong with the main database file (not a database, damaged,
    // written by a newer program, read-only), for the user; empty when it is
    // usable. While set, nothing is written into that file.
    QString databaseProblem() const;
    bool isMainDatabaseWritable() const;
    QString databaseFolder() const;
    // The database file the browser settings name ("database-path"); the
    // constructor takes its folder as the main database folder when the file
    // exists. Set before the first instance() call; empty until then.
    // Writes a stored track's tags into its audio file (the tag manager's
    // full write, registered at start-up); false when nothing was written.
    // Without one, saves write no tags.
    using TagWriter = bool (*)(const QString &path, const QVector<QString> &fields, const QByteArray &waveform,
                               float bpm, int key, const QMap<int, AudioCue> &cues, double firstBeat, float gain,
                               float danceability);
    static void setTagWriter(TagWriter writer);
    // A tag write held back while the file was in use changed it later: the
    // track's record and row take the file's new size and date.
    static void noteFileRewritten(const QString &path);
    // Reads the loop tempo of a WAV file's "acid" chunk (0 when none); the tag
    // manager's reader, registered at start-up. Without one no file is read.
    using WavTempoReader = float (*)(const QString &path);
    static void setWavTempoReader(WavTempoReader reader);
    static void setConfiguredDatabasePath(const QString &path);
    static QString configuredDatabasePath();

    // ---- Database files and schema ---------------------------------------
    // Brings the database holding the path to the current schema in one
    // transaction; a failed step leaves the file as it was.
    void checkDatabaseVersion(const QString &path);
    bool isDatabaseVersionCurrent();
    // The checks and writers below return false when a statement they need
    // failed (the schema check then stops and rolls back).
    bool checkAdminTable();
    bool checkSamplesTable();
    bool checkRecordingsTable();
    bool checkTables(QSqlDatabase connection);
    bool checkFolderScanTable(QSqlDatabase connection);
    bool checkTracksTable(QSqlDatabase connection);
    bool checkPlaylistsTable(QSqlDatabase connection);
    bool checkBeatsTable(QSqlDatabase connection);
    bool checkCuesTable(QSqlDatabase connection);
    bool createIndexes(QSqlDatabase connection);
    // Libraries written before a track without a tempo was stored as none
    // hold 90 for it. Once per file, that 90 becomes none on the rows without
    // the waveform every analysis stores; the file's user version (1 from
    // then on) records that it was done.
    void forgetMadeUpTempos(QSqlDatabase connection);
    static bool holdsMadeUpTempos(const QSqlDatabase &connection);
    QString readAdminValue(const QString &key);
    bool writeAdminValue(const QString &key, const QString &value, const QString &group);
    void cleanDatabase();
    void dropAllTables();
    void normalizePathSeparators(QSqlDatabase connection);
    void truncateTextColumns();
    QString databaseFileName();
    // The 34 (name, declared type) pairs of table tracks and its statement.
    const QVector<QPair<QString, QString>> &trackColumns() const;
    QString tracksCreateStatement() const;

    // ---- Connections per thread ------------------------------------------
    QString connectionName(const QString &databaseFile) const;
    QSqlDatabase connectionForPath(const QString &path, bool create, bool open);
    QSqlDatabase addConnection(const QString &databaseFile, bool open);
    // The calling thread's connection to the main database, made and opened.
    QSqlDatabase mainConnection();
    bool isOnRemovableDrive(const QString &path) const;
    QString driveFolderOfConnection(const QSqlDatabase &connection) const;
    // A copy of the registered removable volume roots and their drive type.
    QMap<QString, int> driveDatabases() const;
    void setDriveDatabase(const QString &root, int driveType);
    void removeDriveDatabase(const QString &root);
    // Closes a connection to a removable volume's file (deferred to the end
    // of the calling thread's write batch).
    void closeIfRemovable(QSqlDatabase connection);
    // Write batches of the calling thread: every connection it uses until
    // commitWriteBatch writes inside one transaction per database file. A
    // record counts as stored only once the file holding its write committed;
    // the committed tracks' tags are written after the commit (reported before
    // each when a progress function is given; a false answer leaves the rest).
    struct WriteBatchResult
    {
        bool committed = true; // every file of the batch committed
        // Records whose write failed or was not committed: still to be saved.
        TrackList failedTracks;
        QList<PlaylistPtr> failedPlaylists;
        // The first failure of a write that may work later (none when all were saved).
        QSqlError failure;
    };
    void beginWriteBatch();
    WriteBatchResult commitWriteBatch(ProgressFunction progress = nullptr, void *owner = nullptr);

    // ---- Track cache and published lists ----------------------------------
    void addTrackToCache(const QString &path, const TrackPtr &track);
    TrackPtr getTrack(const QString &path) const;
    bool containsTrack(const QString &path) const;
    // The cached record of each path, null where the cache holds none; under
    // one lock. With generation, the count of the cache's changes then.
    TrackList getTracks(const QStringList &paths, quint64 *generation = nullptr) const;
    // Moves with every change of the cache.
    quint64 cacheGeneration() const;
    bool containsTrackKey(const QString &path) const;
    void removeFromCache(const QString &path);
    QStringList cachedPaths() const;
    TrackList allTracks() const;
    int trackCount() const;
    void setCurrentTracks(const TrackList &list, int view);
    TrackList getCurrentTracks(int view) const;
    void clearCurrentTracks(int view);
    void removeFromCurrentTracks(const TrackPtr &track, int view);
    int rowOfTrack(const QString &path) const;
    int getTracksBySource(TrackList &out, int &totalSeconds, const QDateTime &from, const QDateTime &to, int mode,
                          const QString &text, bool excludeQobuz, bool excludeBeatport, bool excludeBeatsource);
    // All Songs of every source, in the lists' default order (getTracksBySource's mode 3).
    int getAllSongs(TrackList &out, int &totalSeconds);
    // Whether the columns hold the cached tracks and All Songs is made from
    // them, as the library does behind each load: asking for All Songs then
    // reads only the records changed since.
    bool allSongsMade() const;
    QStringList historyItems(int category, const QString &text);
    int searchTracks(TrackList &out, const QString &text, int fieldMask) const;
    // The same search over the given list: its matching tracks in its order
    // (an entry as often as it occurs), and their length in whole seconds.
    int searchTracks(TrackList &out, const TrackList &among, const QString &text, int fieldMask) const;
    // The search over the library, its tracks in the order of a list sorted
    // before whose first orderSorted entries were sorted and the rest set
    // aside, when the list holds every one: those among its sorted entries in
    // its order (sortedCount takes their number), then the set-aside ones in
    // the search's own order; seconds adds their lengths. False, with nothing
    // given, when the list lacks one.
    bool searchTracksInOrder(TrackList &out, int &seconds, int &sortedCount, const QString &text, int fieldMask,
                             const TrackList &order, int orderSorted) const;
    // The entries of the list (none null) whose source the exclusions let
    // in, the list itself when all are; seconds adds their lengths in order.
    TrackList admittedTracks(const TrackList &list, int &seconds, bool excludeQobuz, bool excludeBeatport,
                             bool excludeBeatsource) const;
    // The paths of the list's tracks whose tags were never read.
    QStringList untaggedPaths(const TrackList &list) const;
    // Runs read with the library's columns brought up to date, the sort
    // values of the fields (bits 1 << field) held, and the rows of the
    // list's entries (-1: an entry they do not hold); under their lock.
    void readColumns(const TrackList &list, quint64 sortFields,
                     const std::function<void(const TrackColumns &, const std::vector<int> &)> &read) const;
    // Tells the columns the rows of a list made from the lists they know.
    void noteListRows(const TrackList &list, std::vector<int> rows) const;
    QStringList getArtists() const;
    void collectGenres(QSet<QString> &genres) const;
    QStringList getGenres() const;
    bool addSamplePath(const QString &path);
    bool addRecordingPath(const QString &path);
    QStringList getSamplePaths(bool packFilesOnly) const;
    QStringList samplePaths() const;
    QStringList recordingPaths() const;
    QStringList getNameFilters() const;
    // For each track table column, the header position it is shown at.
    void setColumnOrder(const QList<int> &order);
    QList<int> columnOrder() const;
    void getVisibleColumns();
    QList<int> visibleColumnList() const;
    QImage getListIcon(int index) const;
    // The key of the list the main track table is meant to show (a folder
    // path, a playlist's full path, a fixed list name or a service list key);
    // lists that arrive late are shown only while it still names theirs.
    QString currentListKey() const;
    void setCurrentListKey(const QString &key);
    // The artist and genre names the browser tree shows, and whether the
    // cache brought a new one since it last looked.
    void setArtistSet(const QSet<QString> &artists);
    void setGenreSet(const QSet<QString> &genres);
    bool artistsChanged() const;
    bool genresChanged() const;
    void clearArtistsGenresChanged();
    // Whether the SoundCloud account is of the high tier and a TIDAL session
    // exists; the connect settings page provides the answer.
    using StreamingAccountProbe = std::function<QPair<bool, bool>()>;
    void setStreamingAccountProbe(StreamingAccountProbe probe);

    // ---- Loading the library ----------------------------------------------
    void loadTracksFromDatabase(ProgressFunction progress, void *owner, QSqlDatabase connection,
                                const QString &driveRoot);
    void loadSampleAndRecordingRegisters();
    void parseStores(const QVariant &storesValue, const TrackPtr &track);
    int loadAllTracks(const QString &databaseFile);
    // The stored waveform of a cached track, read on first use.
    static QByteArray loadWaveform(const QString &absolutePath);
    void requestStop();
    bool isStopRequested() const;

    // ---- Saving tracks, beat grids, cues and registers --------------------
    // Writes the track in the calling thread's write batch, or in one of its own.
    void saveTrack(const TrackPtr &track);
    QString storesText(const TrackPtr &track) const;
    void saveTrackAsync(const TrackPtr &track);
    void saveTracksAsync(const TrackList &tracks);
    void savePlaylistAsync(const PlaylistPtr &playlist);
    void readBeats(QSqlDatabase connection, const QString &trackId);
    void readCues(QSqlDatabase connection, const QString &trackId);
    // The loader's form of readBeats and readCues: every row of both tables
    // of one database read once, for the records keyed by their stored id.
    void readAllBeatsAndCues(QSqlDatabase connection, const QHash<QString, TrackPtr> &tracksByStoredId);
    void addSample(const QString &path);
    void addRecording(const QString &path);

    // ---- Playlists, smart playlists and favourite folders -----------------
    QList<PlaylistPtr> loadPlaylists();
    QStringList readPlaylistEntries(const PlaylistPtr &playlist);
    PlaylistPtr getPlaylist(const QString &fullPath) const;
    QList<PlaylistPtr> getFolderPlaylists(const QString &folderPath, bool sorted) const;
    // Files a record at the end of a folder; a new record whose name is
    // empty, "." or "..", or holds a "/", is refused with a log line.
    void addPlaylistToFolder(const QString &folderPath, const PlaylistPtr &playlist, bool makeTarget);
    PlaylistPtr getTargetPlaylist() const;
    void setTargetPlaylist(const QString &path);
    // The full paths of every filed record of the type, in folder order.
    QStringList playlistPathsOfType(int type) const;
    // Within its folder (newFolderPath empty) or into another folder, at
    // newIndex (the end when outside the list); a folder is never moved into
    // itself.
    void movePlaylist(const PlaylistPtr &playlist, int newIndex, const QString &newFolderPath);
    // Re-files everything under the old folder path, at any depth.
    void movePlaylistsToFolder(const QString &oldFolderPath, const QString &newFolderPath);
    // Deletes a record and, for a folder, everything below it.
    void deletePlaylist(const QString &fullPath);
    // The main track list becomes the playlist's tracks.
    void storeCurrentTracksInPlaylist(const QString &fullPath);
    void setCurrentPlaylist(const QString &text, bool isPlaylist);
    // Whether the browser's current selection is a playlist of the library.
    bool currentIsPlaylist() const;
    void updateCurrentPlaylist();
    // Writes the list published for the view as <data folder>/Playlist/<name>
    // with ".m3u" (type 0), ".pls" (1) or ".xspf" (2) and returns its path;
    // empty for another type or when the write fails.
    QString exportPlaylistFile(int type, const QString &name, int view) const;
    // Write the playlist in the calling thread's write batch, or in one of
    // its own: a new one with its entry rows; a stored one (its row found by
    // the name and folder it was stored under) with its entry rows anew, or
    // its rows deleted when it was removed. A failed statement undoes the
    // playlist's whole write and leaves it unstored under its old key.
    void insertPlaylist(const PlaylistPtr &playlist);
    void updatePlaylist(const PlaylistPtr &playlist);
    // The same from the record's state as copied before: inserted when it
    // was not stored then, updated otherwise.
    void writePlaylistState(const PlaylistPtr &playlist, const PlaylistRecord::Snapshot &state);
    // Runs `copy` between two changes of playlist orders: none is half
    // renumbered, and every record a finished change renumbered is queued
    // for saving. The save thread copies its playlists in it.
    void betweenPlaylistMoves(const std::function<void()> &copy);
    void refreshPlaylist(const PlaylistPtr &playlist);
    bool matchesSmartRule(const SmartRule &rule, const TrackPtr &track) const;
    // Favourite folders: the list is loaded from every database on first
    // use (and on reload) and renumbered 0, 1, 2 ...; renames and reorders
    // are written by the save thread, additions and removals at once.
    QList<ScanFolder> getScanFolders(bool sorted, bool reload);
    // The favourite of the path; an empty FolderPath when it is none.
    ScanFolder getScanFolder(const QString &path) const;
    // Adds the folder, or renames it when it is one; its FolderID as text.
    QString addScanFolder(const QString &path, const QString &displayName);
    void moveScanFolder(const ScanFolder &folder, int newIndex);
    void removeScanFolder(const QString &path);
    void updateScanFolders(const QList<ScanFolder> &folders);

    // ---- Library maintenance (library_maintenance.cpp) ---------------------
    // The library check: every stored track of every library database whose
    // file is missing, or that still needs analysis; count is the number of
    // stored local tracks. A check asked for while one runs does nothing.
    void checkLibrary(QStringList &missing, QStringList &toAnalyse, int &count);
    int countLibraryTracks();
    // Looks for the missing files by name under the folder and moves the
    // tracks found (with the same file size) there, keeping all they hold.
    // The paths still missing are left in the list; -1 while one runs.
    int relocateMissingTracks(QStringList &missing, const QString &folder);
    // The relocation's report of a file found by name but of another size,
    // whose track stays missing.
    static QString relocationRefusal(const QString &name);
    static bool isRelocationRefusal(const QString &report);
    // Moves a track to its file's new path: its stored row, beat grid and
    // cues are re-keyed by the next save, its texts and play history kept.
    void relocateTrack(const TrackPtr &track, const QString &newPath);
    void removeMissingTracks(const QStringList &paths);
    bool removeTrack(const TrackPtr &track);
    // The track's file was moved to newLocation (the file, or the folder
    // now holding it); a location where nothing is removes the track.
    bool moveTrackFile(const TrackPtr &track, const QString &newLocation);
    // Renames the track's file on disk to newName and its suffix; false,
    // changing nothing, for an empty name, a name that is no plain file
    // name (it holds "/", "\\" or ".."), or a refused rename (a file of
    // the new name exists).
    bool renameTrackFile(const TrackPtr &track, const QString &newName);
    bool addTrackFile(const QString &path);
    // A file a sampler cell took that the library does not know yet becomes
    // one of its samples; false, changing nothing, for a known path.
    bool addSampleFile(const QString &path);
    // Registers the samples of a pack and the pack itself as library
    // tracks; the out values come from the pack file. A description pack
    // ("djs") whose cells name a file outside its folder is refused
    // (logged): false, nothing registered, nothing written.
    bool loadSamplePack(const QString &packFolder, const QVector<QVector<PackSample>> &samples,
                        const QString &packFile, float &quantization, bool &quantizationOn, int &defaultSampleType);
    // Forgets the databases and tracks of removable volumes whose database file is gone.
    void forgetRemovedDrives();
    // The same off the calling thread; shutdown waits for it.
    void forgetRemovedDrivesLater();

    // ---- Deck track information (deck_track_info.cpp) ---------------------
    // What a deck, sampler slot, the automix or the browser needs of a track.
    // A path the library does not know is cached on the spot and its tags are
    // queued for reading; with analyse, what the track lacks (or the given
    // kinds) is queued for analysis and the answer holds only the path texts.
    AUDIOTrackInfo getTrackInfo(const QString &path, bool analyse, int id, int priority, const QSet<int> &kinds);

    // ---- Engine events and play history (engine_events.cpp) ---------------
    // Counts one play: play count, first and last played, saved.
    void markTrackPlayed(const QString &path);
    // The mark of a track played for a while in this run; never stored.
    void setPlayedMark(const QString &path, bool mark);
    void clearPlayedMarks();

    // ---- Track matching (track_matching.cpp) --------------------------------
    // How well the candidate follows the reference, 0 to 10: 5 for the energy
    // (less the distance of the candidate's to energyTarget, with useEnergy),
    // up to 3 for the tempo and 2 for the key. 0 for a null track, and, unless
    // forced, for a track that is not analysed.
    static int matchScore(const TrackPtr &reference, int energyTarget, const TrackPtr &candidate, bool useEnergy,
                          bool forced);

    // ---- Automix (automix.cpp) ----------------------------------------------
    // The automix's queue, position and energy target live in one manager
    // that only these calls touch, each under the automix lock. The start
    // calls answer the first track's information; an empty one when the view
    // has no tracks (or, from a view, when the selection is no playlist).
    AUDIOTrackInfo startAutomixFromView(int viewId, bool refill);
    AUDIOTrackInfo startSmartAutomix(int viewId, const QString &startTrack);
    // Advances and answers the new next track's information (empty at the end).
    AUDIOTrackInfo automixNextTrackInfo();
    void automixSetNextTrack(const QString &path);
    QString automixNextTrack();
    int automixCurrentIndex();
    // The queued tracks' paths in their order.
    QStringList automixQueue();
    int automixQueueSize();
    int automixPlayedCount();
    void automixRemoveTrack(const QString &path);
    void setAutomixRepeat(bool repeat);
    // False, changing nothing, for a view that is not the automix's.
    bool automixSetCurrentTrack(const QString &path, int viewId);
    void automixViewChanged(int viewId);
    void automixChangeEnergy(int step);
    bool isAutomixSmart();
    // The energy target the engine reads: -1 when off, else 1..6.
    int automixEnergy() const { return m_automixEnergy.load(); }
    void setAutomixEnergy(int energy) { m_automixEnergy.store(energy); }
    // Bar cues (1000 and up) become the numbered hot cues 1, 2, ... in track
    // order; the number of cues of the new map, 0 when nothing was done.
    int autoCueTrack(const QString &path);

    // The candidates of source (0 every cached track, 1 the main table's list,
    // 2 the automix queue, 3 the given related tracks) scored against the
    // reference, score to path, several paths per score. A negative refEnergy
    // stands for the reference's own energy. Source 3 with an empty list asks
    // for the related tracks (getSCRelated) and answers nothing now. Safe on
    // any thread: it reads the library through the cache's own locks.
    QMap<int, QString> getMatchingTracks(const QString &refPath, int refEnergy, int count, int source, bool useEnergy,
                                         bool showPlayed, const TrackList &list);

    // ---- Online tracks (online_tracks.cpp) ---------------------------------
    // The record of a streamed track (its locator is the record's path): the
    // cached one, untouched, when there is one; else a new one filled from
    // the media information, not cached yet. Takes the cache's lock only.
    TrackPtr buildOnlineTrack(const QString &locator, const AudioMediaInfo &media);
    // A store track a deck loads: its record, made from the catalogue entry,
    // enters the cache and the save queue.
    void addOnlineTrack(const QString &locator, const BPTrackInfo &info);
    // The record that stands for a Qobuz catalogue track in the browser's
    // lists: the cached one, else the one made for it before, else a new one
    // (neither cached nor saved). GUI thread.
    TrackPtr trackFromQobuz(const QOBUZTrack &track);
    // The Qobuz value of a Qobuz record, its cover read from the covers folder.
    QOBUZTrack qobuzTrackFromTrack(const TrackPtr &track);
    // How many records trackFromQobuz keeps made for tracks the cache does not hold.
    static constexpr int kQobuzTableLimit = 20000;
    int qobuzTableSize() const { return int(m_qobuzTracks.size()); }

    // ---- Analysis requests and results (library_analysis.cpp) -------------
    // Makes the analysis workers (the audio engine registers it at start-up);
    // without one nothing is analysed.
    static void setAnalysisThreadFactory(AnalysisThreadFactory factory);
    void analyzeTrack(const QString &path, float tempoHint, int id, int priority, const QSet<int> &kinds);
    // The library tools' full analysis job (runs on their thread).
    void queueFullAnalysis();
    void stopAnalysisThreads();
    void stopAnalysis(int job);
    bool isAnalysisPassRunning() const;

    // ---- Tag reading (tag_results.cpp) -------------------------------------
    // Queues paths for the tag-reading thread; urgent asks it to report after
    // the next track instead of in batches.
    void readTags(const QStringList &paths, bool urgent);
    // The library check's analysis pass (on its thread): reads every file's
    // tags into its record, then asks for a full analysis of each.
    void analyseLibrary(const QStringList &paths);

    // ---- Folder scan, covers and folder listing (library_workers.cpp) -----
    // Queues the folder for the folder scan: the tracks it finds enter the
    // library and then have their tags read (importOnly) or are analysed.
    void scanFolder(const QString &folder, bool importOnly);
    // Ask the cover provider thread for a track's cover at a size, or for its
    // waveform preview picture; answered by updateCoverForTrack and
    // updatePreviewImageForTrack. From this object's thread.
    void requestCover(const TrackPtr &track, QSize size, const QVariant &data);
    void requestPreviewImage(const TrackPtr &track, const QVariant &data);
    // The browser's folder listing thread, running from construction to shutdown.
    DirThread *dirThread() const;
    // The iTunes library importer, made on the first call and owned here.
    ITunesImporter *getITunesImporter();

    SaveToDatabaseThread *saveThread() const;

signals:
    void getSCRelated(QString id);
    void setRelatedMatchList(QMap<int, QString> related);
    void send_ui_action(UIActionEnum action, int channel, control_value value);
    // The automix's usage reports, for the tracking and analytics layer above
    // the library, which connects them at start-up.
    void sendNotificationWithLabel(QString label, QString value);
    void logUsageEvent(int code, int deck, int beat, QString label, QString value);
    void get_next_track_to_analyze();
    void show_stop_analyze(bool bShow);
    void importing_Files_finished(QString message);
    void scan_tracks_thread_kill_send();
    void updateTracksTable(QString analyzedFile, bool bScanTagsFinished);
    void updateTracksTable(dj::dbase::TrackList list, bool bScanTagsFinished);
    void updateCoverForTrack(QString track, QSize resolution, QVariant data);
    void updatePreviewImageForTrack(QString track, QSize size, QVariant data);
    void update_current_tracks_table();
    void update_analize_progresbar(QString status, int procent);
    void update_status(QString status);
    void libraryLoaded();

public slots:
    void received_audio_property_changed(AUDIOEnum code, int channel, QVariant value);
    // The SoundCloud client's answer to the last getSCRelated: the tracks are
    // filed in the library and scored as that request asked, and
    // setRelatedMatchList tells the result. An empty list does nothing.
    // Runs on the thread that delivers it.
    void storeRelatedTracks(dj::dbase::TrackList related);
    // Analysis (library_analysis.cpp).
    void AnalyzeImportedTracks(dj::dbase::TrackList fileList);
    void analyze_track_finished(AUDIOEnum code, int id, QVariant payload);
    void bpm_results_received(AUDIOEnum code, int id, QVariant payload);
    void key_results_received(AUDIOEnum code, int id, QVariant payload);
    void scan_bpm_thread_finished();
    void scan_bpm_thread_stopped();
    // Tag and folder-scan results (tag_results.cpp).
    void SaveScanedFilesToDB(dj::dbase::TrackList list);
    void indexedFilesSlot(int number);
    void sysDirsLoaded(dj::dbase::TrackList childrenInfoList, bool bImportOnly);
    void sysDirsThreadFinished();
    void updateAllTracks(dj::dbase::TrackList tracks);
    void updateTracksSlot(dj::dbase::TrackList tracks, bool bOnlyCover);
    void updateTagsReadNumber(int remaining);
    void scan_tracks_thread_finished();

protected:
    bool event(QEvent *event) override;

private:
    VPlaylistDatabase();
    ~VPlaylistDatabase() override;

    // ---- object (vplaylist_database.cpp)
    // Registers, checks and loads the database of every writable removable
    // volume; with skipRegistered, volumes already registered are left alone.
    void registerDriveDatabases(ProgressFunction progress, void *owner, bool skipRegistered);
    void startSaveThread();
    // init's steps: the cache and lists emptied and the playlists read, then
    // the tracks of the main and the removable volumes' databases.
    void loadPlaylistRecords();
    void loadTracks(ProgressFunction progress, void *owner);
    void joinLoadThread();
    LoadGate m_loadGate;
    std::thread m_loadThread;
    void setDatabaseProblem(const QString &problem, bool writable);
    QString m_databaseFolder;
    std::atomic<bool> m_libraryCheck{false};
    std::atomic<bool> m_analysisPass{false};
    std::atomic<bool> m_removing{false};
    std::atomic<bool> m_relocating{false};
    std::atomic<bool> m_loading{false};
    mutable std::mutex m_stopLock;
    bool m_stopRequest = false;
    std::atomic<bool> m_deleteOnExit{false};
    std::atomic<bool> m_takingQueuedCalls{true};
    // The library's jobs: the drive checks and the columns' build. Each job's
    // last act takes m_drivesLock, which shutdown takes after waiting for the
    // pool, so that the thread checker sees the jobs end before it.
    std::unique_ptr<QThreadPool> m_drivePool;
    // Jobs reach the pool's threads through this queue, under a standard lock
    // the thread checker follows (Qt's own queue hides the hand-over from it).
    std::mutex m_poolJobsLock;
    std::deque<std::function<void()>> m_poolJobs;
    void startPoolJob(std::function<void()> job);
    SaveToDatabaseThread *m_saveThread = nullptr;
    mutable std::mutex m_problemLock;
    QString m_databaseProblem;
    std::atomic<bool> m_mainWritable{true};

    // ---- schema (library_schema.cpp, database_health.cpp)
    enum class MainAccess
    {
        ReadWrite,
        ReadOnly, // written by a newer version, or on read-only storage
        Unusable, // not a library, damaged, or impossible to create: an empty one in memory stands in
    };
    void buildTrackColumns();
    // Looks at the main file before anything writes to it and sets the
    // problem text and the access of every main connection.
    void checkMainDatabaseFile();
    // SQLite's integrity check of a main file whose first look found nothing
    // wrong, which reads the whole file: the loading thread runs it before the
    // tracks are read, or the first caller that needs its verdict (others wait
    // for it). Until then main connections only read.
    void settleMainFileVerdict() const;
    void checkMainFileIntegrity();
    mutable std::once_flag m_verdictOnce;
    std::atomic<bool> m_verdictPending{false};
    // A main connection opened read-only while the verdict was pending is
    // opened again for writing once the file is found sound.
    void reopenForWriting(QSqlDatabase connection) const;
    void refuseMainDatabase(MainAccess access, const QString &problem);
    // After the first error of the session that says the main file is
    // damaged: SQLite's integrity check of it, and read-only mode when it fails.
    void checkMainFileAfterDamage(const QSqlDatabase &connection, const QSqlError &failure);
    bool rebuildTracksTable(QSqlDatabase connection);
    bool runInTransaction(QSqlDatabase connection, const std::function<bool()> &steps);
    // False, with a log line naming the operation, when the connection must
    // not be written (a read-only file, or the main file while it is refused).
    bool isWritable(const QSqlDatabase &connection, const char *operation) const;
    QVector<QPair<QString, QString>> m_trackColumns;
    std::atomic<MainAccess> m_mainAccess{MainAccess::ReadWrite};
    std::atomic<bool> m_damageChecked{false};

    // ---- connections (library_connections.cpp)
    QString mainDatabaseFile() const;
    QSqlDatabase connectionForFile(const QString &file, bool create, bool open);
    // Opens a transaction on the connection when the calling thread is in a
    // write batch and the connection is not in it yet; whether it is in one.
    bool joinWriteBatch(QSqlDatabase connection);
    bool isInWriteBatch() const;
    // Runs write inside the calling thread's write batch, in one of its own
    // when none is open.
    void withWriteBatch(const std::function<void()> &write);
    // Runs one record's write (write returns false when a statement failed)
    // inside a savepoint of the batch's transaction on the connection: a
    // failed write undoes its own statements and nothing else, and counts the
    // record as failed, or drops it with a log line when its statement was
    // refused for a cause that no later try removes (a row that exists
    // already). committed runs once the file committed.
    bool runWriteUnit(QSqlDatabase connection, const std::function<bool()> &write, const TrackPtr &track,
                      const PlaylistPtr &playlist, std::function<void()> committed);
    // The calling thread's prepared statement of the text (one of the
    // program's constants, known by its address) on the connection, kept
    // until its write batch ends.
    QSqlQueryDebugOnError &batchStatement(const QSqlDatabase &connection, const char *text);
    static bool beginTransaction(QSqlDatabase connection);
    // Closes and forgets every connection of every thread (at shutdown).
    void closeAllConnections();
    mutable QMutex m_connectionsLock; // Qt's registry of connection names: lookups and changes
    mutable std::mutex m_drivesLock;
    QMap<QString, int> m_driveDatabases;

    // ---- cache and lists (track_cache.cpp)
    // The program's own sounds, which never enter the cache.
    static bool isBuiltInSound(const QString &path);
    // The cache as it is now, to walk outside its lock (shared, so no copy is
    // made until it changes). It lets go of the shared data under that lock, so
    // that a writer who then finds the cache unshared changes it in place only
    // after the walk's reads.
    class CacheSnapshot
    {
    public:
        explicit CacheSnapshot(const VPlaylistDatabase &library);
        ~CacheSnapshot();
        CacheSnapshot(const CacheSnapshot &) = delete;
        CacheSnapshot &operator=(const CacheSnapshot &) = delete;
        const QHash<QString, TrackPtr> &tracks() const { return m_tracks; }
        quint64 generation() const { return m_generation; }

    private:
        std::mutex &m_lock;
        QHash<QString, TrackPtr> m_tracks;
        quint64 m_generation = 0;
    };
    mutable std::mutex m_cacheLock;
    // The cache's and the columns' locks, taken once no load runs on another thread.
    std::unique_lock<std::mutex> lockCache() const;
    std::unique_lock<std::mutex> lockSearch() const;
    QHash<QString, TrackPtr> m_cache;
    quint64 m_cacheGeneration = 0; // moves with every change of the cache
    std::mutex m_matchFactsLock; // one request over the collection at a time reads and refreshes the table
    MatchFactsTable m_matchFacts;
    mutable std::mutex m_searchLock;
    mutable TrackColumns m_columns;
    // Brings the search index up to date for the search and marks the rows
    // that match; use reads the result under the search lock, with a test for
    // tracks the index does not hold, and gives the total seconds.
    using SearchUse = std::function<int(TrackColumns &index, const std::vector<char> &matched,
                                        const std::function<bool(const TrackRecord &)> &matchesOutside)>;
    int runSearch(const QString &text, int fieldMask, const SearchUse &use) const;
    // Brings the columns up to date, under the search lock held by the caller.
    void updateColumns(const QVector<TrackField> &fields = {}) const;
    // Once a load put its tracks in the cache: brings the columns, with the
    // sort values of the lists' default order, up to date on the library's
    // pool, so that the first list finds them made. A list asked for during
    // the build waits for it under the search lock; one asked for before the
    // build started makes them itself, and the build then finds them made.
    void buildColumnsInBackground();
    std::atomic<bool> m_columnsBuildQueued{false};
    // The history, last added and All Songs queries of getTracksBySource,
    // answered from the columns; admits: which sources (TrackColumns::Source)
    // may join.
    int tracksByColumns(TrackList &out, int &totalSeconds, const QDateTime &from, const QDateTime &to, int mode,
                        const bool (&admits)[7]);
    // The last All Songs list, the column changes and the admitted sources
    // (bits) it was made at, and its total seconds. Under the search lock.
    struct AllSongs
    {
        quint64 changes = 0;
        int admitted = -1;
        TrackList list;
        int seconds = 0;
    };
    AllSongs m_allSongs;
    mutable std::mutex m_viewListsLock;
    QHash<int, TrackList> m_viewLists;
    mutable QHash<QString, int> m_rowIndex;
    mutable bool m_rowIndexMade = true;
    int m_rowIndexView = 0;
    mutable std::mutex m_listsLock; // sample and recording lists and records, artist and genre sets
    QStringList m_sampleList;
    QStringList m_recordingList;
    // The records made for this session's new recordings, which the cache
    // holds only from the next load: a second stop for a file finds its record.
    QHash<QString, TrackPtr> m_newRecordings;
    QSet<QString> m_artistSet;
    QSet<QString> m_genreSet;
    bool m_artistsChanged = true;
    bool m_genresChanged = true;
    QString m_currentListKey;
    QStringList m_nameFilters;
    QList<int> m_columnOrder;
    QList<int> m_visibleColumns;
    QImage m_listIcons[7];
    StreamingAccountProbe m_accountProbe;

    // ---- loading (library_loader.cpp)
    // normalizePathSeparators; without probeTracks the tracks rows are known
    // to hold no backslash in their paths, and only beats and cues are probed.
    void repairPathSeparators(QSqlDatabase connection, bool probeTracks);
    // The statement whose one value says whether the beat and cue rows (and,
    // withTracks, the tracks rows) hold a backslash in their paths.
    static QString backslashProbe(bool withTracks);
    // The import's walk over another library's tracks; -1 at a row in the
    // stored form of a removable volume.
    int importTracks(const QSqlDatabase &connection);

    // ---- saving (track_saving.cpp, beats_and_cues.cpp, sample_registers.cpp)
    // The calling thread's connection to the database that holds the path,
    // the main one when that is missing; invalid (with a log line naming
    // what was not written) when that file may not be written.
    QSqlDatabase connectionForWrite(const QString &path, const char *what);
    // The removable volume root of the connection's database; empty for the main one.
    QString storedRoot(const QSqlDatabase &connection) const;
    // The path in the stored form of the connection's database: a removable
    // volume's root at its start replaced by "#".
    QString storedPath(const QSqlDatabase &connection, const QString &path) const;
    // The cache path of a stored track id read through the connection; empty
    // (with a log line) when the id leaves its volume.
    QString cachePathOfStoredId(const QSqlDatabase &connection, const QString &trackId) const;
    // One track's write unit in the calling thread's batch, from a snapshot
    // of the record; the record takes what was written once it is committed.
    void writeTrack(const TrackPtr &track);
    // A save that moves the track's file onto another database file: its
    // rows are written there whole and leave the old file.
    void moveTrackToFile(const TrackPtr &track, const std::shared_ptr<TrackRecord::Snapshot> &state,
                         QSqlDatabase from, QSqlDatabase to, const std::function<void()> &committed);
    // The rows of one save; each returns false when a statement failed.
    bool writeTrackRows(QSqlDatabase connection, const TrackRecord::Snapshot &state);
    bool updateTrack(QSqlDatabase connection, const TrackRecord::Snapshot &state);
    bool insertTrack(QSqlDatabase connection, const TrackRecord::Snapshot &state, const QString &key);
    bool deleteTrackRows(QSqlDatabase connection, const QString &key);
    bool writeBeats(QSqlDatabase connection, const QString &key, const TrackRecord::Snapshot &state);
    bool writeCues(QSqlDatabase connection, const QString &key, const QMap<int, AudioCue> &cues);
    bool updateCue(QSqlDatabase connection, const QString &key, const AudioCue &row, AudioCue cue);
    bool deleteCueRow(QSqlDatabase connection, const QString &key, int number);
    // The values the INSERT and the UPDATE of a track share.
    void bindTrackValues(QSqlQueryDebugOnError &query, const QSqlDatabase &connection, const TrackRecord::Snapshot &state,
                         bool withWaveform) const;
    // Writes the tags of the tracks committed by the calling thread's last
    // batch into their files, then their rows take the files' new times.
    void writeCommittedTags(ProgressFunction progress, void *owner);
    // The records and rows of tracks whose files our tag writes changed take
    // the files' dates and sizes.
    void keepFileStates(const QVector<QPair<TrackPtr, QString>> &written);
    void addToRegister(const QString &lookup, const QString &insert, const QString &placeholder,
                       const QString &path);
    QMutex m_analysisLock; // analysis results (beat grid and time signature) go into records under it

    // ---- playlists and folders (playlist_rows.cpp, smart_playlists.cpp, scan_folder_rows.cpp)
    // False, with a log line naming what was not saved, while the main file
    // must not be written.
    bool canWriteMainDatabase(const char *what) const;
    // One playlist's write unit in the calling thread's batch.
    void writePlaylist(const PlaylistPtr &playlist, const PlaylistRecord::Snapshot &state, bool update);
    // The rows of one playlist's save; each returns false when a statement failed.
    bool insertPlaylistRows(QSqlDatabase connection, const PlaylistRecord::Snapshot &state);
    bool insertPlaylistEntries(QSqlDatabase connection, const PlaylistRecord::Snapshot &state);
    bool updatePlaylistRows(QSqlDatabase connection, const PlaylistRecord::Snapshot &state);
    bool deletePlaylistRow(QSqlDatabase connection, const PlaylistRecord::Snapshot &state);
    bool deletePlaylistEntries(QSqlDatabase connection, const QString &name, const QString &path);
    // Gives the records of the list from position `from` on their positions
    // as orders; the ones that changed join `changed`.
    static void renumberPlaylists(const QList<PlaylistPtr> &list, int from, QList<PlaylistPtr> &changed);
    void deletePlaylistRecord(const PlaylistPtr &playlist);
    void refilePlaylists(const QString &oldFolderPath, const QString &newFolderPath);
    // Held while records are renumbered and queued, and while the save
    // thread copies what it writes: a saved pass never holds half a move.
    std::mutex m_playlistMovesLock;
    mutable QMutex m_playlistsLock;
    QMultiMap<QString, PlaylistPtr> m_playlists;
    QString m_targetPlaylist;
    QString m_currentPlaylist; // the browser's selected item
    bool m_currentIsPlaylist = false;
    QList<ScanFolder> loadScanFolders();
    void insertScanFolder(ScanFolder &folder);
    void deleteScanFolder(const ScanFolder &folder);
    // Gives the favourites from position `from` on their positions, in the
    // map too; the ones that changed are queued for the save thread.
    void renumberScanFolders(QList<ScanFolder> &list, int from);
    mutable QMutex m_scanFoldersLock;
    QMap<QString, ScanFolder> m_scanFolders;

    // ---- maintenance (library_maintenance.cpp)
    // The calling thread's connections to every library database: the
    // removable volumes' in root order, then the main one.
    QList<QSqlDatabase> libraryConnections();
    // Finds the files named in the table under the folder (recursively).
    void findMissingFiles(const QString &folder, QHash<QString, QString> &found, int &remaining);

    // ---- engine events (engine_events.cpp)
    void storeDeckCue(const AudioCue &cue);
    void removeDeckCue(const AudioCue &cue);
    void updateDeckTempo(const AudioMediaInfo &info);
    void updateDeckBeatGrid(const AUDIOBPMResults &results);
    void updateDeckTags(const AudioMediaInfo &info);
    void registerRecording(const AudioRecord &record);

    // ---- online tracks (online_tracks.cpp)
    // trackFromQobuz's records by Qobuz id, and the ids from the oldest on.
    QHash<QString, TrackPtr> m_qobuzTracks;
    std::deque<QString> m_qobuzOrder;
    // The matching that the related tracks asked for last are scored for.
    struct RelatedRequest
    {
        QString referencePath;
        int referenceEnergy = -1;
        int count = 0;
        bool useEnergy = false;
        bool showPlayed = false;
    };
    std::mutex m_relatedLock;
    RelatedRequest m_relatedRequest;

    // ---- automix (automix.cpp)
    // The fresh manager's start taken over, its actions leaving through the library.
    AUDIOTrackInfo startAutomix(int viewId, bool smart, const QString &startTrack);
    AUDIOTrackInfo automixTrackInfo(const QString &path);
    QMutex m_automixLock;
    AutoMixManager m_automix{*this};
    std::atomic<int> m_automixEnergy{-1};

    // ---- analysis (library_analysis.cpp)
    // Stops and deletes every analysis worker (at shutdown).
    void shutdownAnalysisThreads();
    // Makes the workers of the empty slots (moved to this object's thread).
    void fillAnalysisThreadSlots();
    bool isAnalysisThreadRunning() const;
    // Writes the tempo, grid, bar and key results held back for a path
    // whose analysis has completed.
    void applyAnalysisResults(const QString &path);
    // The last worker ended or was stopped: the batch's requests and the pass are over.
    void endAnalysisBatch();
    mutable std::mutex m_analysisRequestsLock; // the workers' slots and the requests of this batch
    QVector<AnalysisThread *> m_analysisThreads{std::max(1, QThread::idealThreadCount()), nullptr};
    QSet<AnalyzeRequest> m_analysisRequests;
    // Tempo and key results wait here, by path, for their analysis's final
    // message: a failed or stopped analysis leaves the record as it was.
    // Used on this object's thread only.
    QHash<QString, AUDIOBPMResults> m_pendingBpmResults;
    QHash<QString, AUDIOKeyResults> m_pendingKeyResults;

    // ---- tag reading (tag_results.cpp)
    // Stops and deletes the tag-reading thread (at shutdown).
    void shutdownTagReading();
    FileInfoThread *tagReadingThread() const;
    // Merges one tag result into its cached record and asks for the analysis
    // that waited for the tags.
    void mergeTagResult(const TrackPtr &cached, const TrackPtr &result);
    // readTags may come from any thread (a deck's track information): the
    // thread pointer and the requests are serialised by this lock.
    mutable std::mutex m_tagReadingLock;
    FileInfoThread *m_fileInfoThread = nullptr;

    // ---- folder scan, covers and folder listing (library_workers.cpp)
    void startFolderListing();
    void queueCoverRequest(const TrackPtr &track, QSize size, const QVariant &data, bool preview);
    SystemDirsThread *m_scanThread = nullptr;
    CoverProviderThread *m_coverThread = nullptr;
    DirThread *m_dirThread = nullptr;
    std::unique_ptr<ITunesImporter> m_iTunesImporter;
};

// The first and last second (local time) of a history period of the browser:
// kind 16 a year ("2024"), 52 a month ("March-2024"), 53 a day ("2024-03-15").
// False for any other kind and for a text that does not name one.
bool historyPeriodRange(int kind, const QString &text, QDateTime &from, QDateTime &to);

// A date-time slot as stored: Qt's ISO 8601 text, empty for a null or invalid one.
QString dateText(const QDateTime &when);

} // namespace dj::dbase

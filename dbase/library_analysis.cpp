/*
 * Drives the background analysis of tracks for the playlist database. analyzeTrack adds a request
 * to the batch, fills the thread slots and starts idle workers, whose signals come back queued on
 * this object's thread. Tempo and key results wait in pending tables by path until the done
 * message in analyze_track_finished applies or drops them. Once no worker runs,
 * scan_bpm_thread_finished either starts the workers again for requests still queued or ends the
 * batch. m_analysisRequestsLock guards the batch and the slots; m_analysisLock is held while tempo
 * and key are written.
 */
#include "dbase/vplaylist_database.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>

namespace dj::dbase {

namespace {

// Atomic, so it can be set and read from different threads. While it is null no slot is filled.
std::atomic<AnalysisThreadFactory> s_analysisThreadFactory{nullptr};

// The done message of a completed analysis. The stopped and abandoned
// messages share its state but carry no counters and no results.
bool carriesResults(const AudioAnalyzeData &data)
{
    return data.state == ANALYZE_DONE && data.current > 0;
}

} // namespace

void VPlaylistDatabase::setAnalysisThreadFactory(AnalysisThreadFactory factory)
{
    s_analysisThreadFactory = factory;
}

void VPlaylistDatabase::analyzeTrack(const QString &path, float tempoHint, int id, int priority,
                                     const QSet<int> &kinds)
{
    // Emitted before the lock is taken: a directly connected slot may then call
    // isAnalysisThreadRunning, which takes the same non-recursive mutex.
    if (!path.isEmpty())
        emit show_stop_analyze(true);
    AnalyzeRequest request;
    request.kinds = kinds;
    request.path = path;
    request.priority = priority;
    request.id = id;
    request.tempoHint = tempoHint;

    std::lock_guard<std::mutex> lock(m_analysisRequestsLock);
    if (priority == 0) {
        // Background work asks for each path once per batch.
        if (m_analysisRequests.contains(request))
            return;
        request.overwrite = true;
    }
    // A deck's request joins the batch; one already there is kept as it is.
    m_analysisRequests.insert(request);
    fillAnalysisThreadSlots();
    // Only the first slot is handed the request, although every idle worker is started.
    // scan_bpm_thread_finished likewise asks only the first whether a path is queued, so the two
    // must change together.
    if (!m_analysisThreads.isEmpty() && m_analysisThreads.first())
        m_analysisThreads.first()->enqueue(request);
    for (AnalysisThread *thread : qAsConst(m_analysisThreads)) {
        if (thread && !thread->isRunning())
            thread->startThread(QThread::LowestPriority);
    }
}

// The caller must hold m_analysisRequestsLock. Slots already filled are kept, so a worker is
// created and connected once and started again for later batches.
void VPlaylistDatabase::fillAnalysisThreadSlots()
{
    const AnalysisThreadFactory factory = s_analysisThreadFactory;
    if (!factory)
        return;
    registerEngineMetaTypes();
    for (AnalysisThread *&slot : m_analysisThreads) {
        if (slot)
            continue;
        slot = factory();
        // Its signals and finished() must reach this object's slots queued on this object's thread.
        if (slot->thread() != thread())
            slot->moveToThread(thread());
        connect(slot, SIGNAL(finished()), this, SLOT(scan_bpm_thread_finished()));
        connect(slot, SIGNAL(analyze_message(AUDIOEnum, int, QVariant)), this,
                SLOT(analyze_track_finished(AUDIOEnum, int, QVariant)));
        connect(slot, SIGNAL(bpm_results(AUDIOEnum, int, QVariant)), this,
                SLOT(bpm_results_received(AUDIOEnum, int, QVariant)));
        connect(slot, SIGNAL(key_results(AUDIOEnum, int, QVariant)), this,
                SLOT(key_results_received(AUDIOEnum, int, QVariant)));
        qDebug() << "Scan BPM and Key Thread start: " << slot;
    }
}

bool VPlaylistDatabase::isAnalysisThreadRunning() const
{
    std::lock_guard<std::mutex> lock(m_analysisRequestsLock);
    for (const AnalysisThread *thread : m_analysisThreads) {
        if (thread && thread->isRunning())
            return true;
    }
    return false;
}

void VPlaylistDatabase::AnalyzeImportedTracks(TrackList fileList)
{
    updateAllTracks(fileList);
    for (const TrackPtr &track : qAsConst(fileList))
        analyzeTrack(track->absolutePath(), track->knownBpm(), 0, 0, allAnalyzeKinds());
}

void VPlaylistDatabase::queueFullAnalysis()
{
    const TrackList tracks = allTracks();
    // Set before the first request, so that messages of workers that start at once go to the
    // progress bar and not out as single UI actions.
    m_analysisPass = true;
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stopRequest = false;
    }
    emit update_status(QStringLiteral("Full BPM Analyze:"));
    for (const TrackPtr &track : tracks) {
        if (isStopRequested())
            break;
        // Taken anew for each track, which lets applyAnalysisResults get the lock between two
        // requests of a long pass.
        QMutexLocker analysisLock(&m_analysisLock);
        analyzeTrack(track->absolutePath(), track->knownBpm(), 0, 0, allAnalyzeKinds());
    }
    // With nothing queued no worker ever finishes, and the pass would never end.
    if (!isAnalysisThreadRunning())
        m_analysisPass = false;
}

void VPlaylistDatabase::stopAnalysisThreads()
{
    QVector<AnalysisThread *> threads;
    {
        std::lock_guard<std::mutex> lock(m_analysisRequestsLock);
        // The pointers are copied so that the lock is free again while the workers are told to
        // stop.
        threads = m_analysisThreads;
    }
    for (AnalysisThread *thread : qAsConst(threads)) {
        if (thread && thread->isRunning())
            thread->stop();
    }
    std::lock_guard<std::mutex> lock(m_analysisRequestsLock);
    // With the batch empty, scan_bpm_thread_finished finds no request to start the stopped workers
    // for, and it ends the batch.
    m_analysisRequests.clear();
}

// Jobs 2 and 5 belong to the analysis pass, 4 to relocating and 6 to loading. If that job is not
// under way the method returns without a stop request, which could otherwise end some other work;
// other numbers always request the stop.
void VPlaylistDatabase::stopAnalysis(int job)
{
    switch (job) {
    case 2:
    case 5:
        if (!m_analysisPass)
            return;
        stopAnalysisThreads();
        break;
    case 4:
        if (!m_relocating)
            return;
        break;
    case 6:
        if (!m_loading)
            return;
        break;
    default:
        break;
    }
    requestStop();
}

bool VPlaylistDatabase::isAnalysisPassRunning() const
{
    return m_analysisPass;
}

void VPlaylistDatabase::analyze_track_finished(AUDIOEnum code, int id, QVariant payload)
{
    if (code != AUDIO_ANALYZE)
        return;
    AudioAnalyzeData data = payload.value<AudioAnalyzeData>();
    // A stopped, abandoned or failed analysis drops its pending tempo and key, so they cannot be
    // applied to a later run of the same path.
    if (data.state == ANALYZE_DONE || data.state == ANALYZE_FAILED) {
        if (carriesResults(data))
            applyAnalysisResults(data.path);
        m_pendingBpmResults.remove(data.path);
        m_pendingKeyResults.remove(data.path);
    }
    const TrackPtr track = getTrack(data.path);
    control_value value;
    value.temporary = data.overwrite != 0;
    value.extra = QVariant::fromValue(data);
    if (track && data.state == ANALYZE_DONE) {
        value.text = data.path;
        if (data.path.isEmpty())
            return;
        // Each measure is written only if its kind was analysed; otherwise a default value would
        // replace what the track already has.
        if (carriesResults(data)) {
            if (data.kinds.contains(ANALYZE_GAIN))
                track->maxValGain = data.loudness;
            if (data.kinds.contains(ANALYZE_WAVEFORM))
                track->setWaveform(data.waveform);
            if (data.kinds.contains(ANALYZE_ENERGY))
                track->setDanceability(data.danceability);
            track->setValue(TrackField::samplerate, QString::number(data.sampleRate));
            track->setDate(TrackField::filedate, QFileInfo(track->absolutePath()).lastModified());
            saveTrackAsync(track);
        }
    } else if (track) {
        // value.extra holds a copy of data made above, so it has to be set again after the path
        // changes.
        data.path = track->absolutePath();
        value.extra = QVariant::fromValue(data);
    }
    if (m_analysisPass) {
        emit update_analize_progresbar(data.path + QStringLiteral(" (") + QString::number(data.current)
                                           + QLatin1Char('/') + QString::number(data.total) + QLatin1Char(')'),
                                       int(data.progress));
    } else {
        emit send_ui_action(UI_DATABASE, id, value);
    }
}

void VPlaylistDatabase::bpm_results_received(AUDIOEnum, int, QVariant payload)
{
    const AUDIOBPMResults results = payload.value<AUDIOBPMResults>();
    // A tempo of 0 is dropped unless overwriting was asked for. The -1 for "no tempo found"
    // passes, and applyAnalysisResults deals with it.
    if (results.path.isEmpty() || (results.bpm == 0.0 && !results.overwrite))
        return;
    m_pendingBpmResults.insert(results.path, results);
}

void VPlaylistDatabase::key_results_received(AUDIOEnum, int, QVariant payload)
{
    const AUDIOKeyResults results = payload.value<AUDIOKeyResults>();
    if (results.path.isEmpty())
        return;
    m_pendingKeyResults.insert(results.path, results);
}

void VPlaylistDatabase::applyAnalysisResults(const QString &path)
{
    if (m_pendingBpmResults.contains(path)) {
        const AUDIOBPMResults results = m_pendingBpmResults.value(path);
        {
            // The inner block releases the lock before updateTracksTable is emitted, so a directly
            // connected slot can take it.
            QMutexLocker analysisLock(&m_analysisLock);
            if (const TrackPtr track = getTrack(path)) {
                // -1 says the analysis found no tempo: the grid stays, the bars are still taken.
                if (results.bpm != -1.0) {
                    // Six significant digits: 128.0 is stored as "128" and 127.98765 as "127.988".
                    track->setValue(TrackField::bpm, QString::number(results.bpm, 'g', 6));
                    track->setBeats(results);
                }
                for (const AudioCue &bar : results.bars)
                    track->setCue(bar.number, bar);
            }
        }
        emit updateTracksTable(path, false);
    }
    if (m_pendingKeyResults.contains(path)) {
        const AUDIOKeyResults results = m_pendingKeyResults.value(path);
        bool written = false;
        if (const TrackPtr track = getTrack(path)) {
            QMutexLocker analysisLock(&m_analysisLock);
            // A stored "-1" counts as no key, so it is replaced even without overwrite.
            const QString key = track->value(TrackField::key);
            // A deck's analysis keeps a key the track already has.
            written = key.isEmpty() || results.overwrite || key == QLatin1String("-1");
            if (written)
                track->setValue(TrackField::key, QString::number(results.key));
        }
        if (written)
            emit updateTracksTable(path, false);
    }
}

void VPlaylistDatabase::scan_bpm_thread_finished()
{
    {
        std::lock_guard<std::mutex> lock(m_analysisRequestsLock);
        // The loop is repeated here because isAnalysisThreadRunning would lock the mutex already
        // held. While any worker still runs, its own finished signal will bring the check round
        // again.
        for (AnalysisThread *thread : qAsConst(m_analysisThreads)) {
            if (thread && thread->isRunning())
                return;
        }
        // A request queued while the last worker was on its way out waits for a worker.
        const AnalysisThread *first = m_analysisThreads.isEmpty() ? nullptr : m_analysisThreads.first();
        for (const AnalyzeRequest &request : qAsConst(m_analysisRequests)) {
            if (first && first->isQueued(request.path)) {
                for (AnalysisThread *thread : qAsConst(m_analysisThreads)) {
                    if (thread)
                        thread->startThread(QThread::LowestPriority);
                }
                // The batch goes on: its requests, the pass flag and the stop display stay as they
                // are until the restarted workers finish.
                return;
            }
        }
    }
    qDebug() << "Scan BPM Thread finished normally";
    // Called after the block above has released the lock, since endAnalysisBatch takes it itself.
    endAnalysisBatch();
}

void VPlaylistDatabase::scan_bpm_thread_stopped()
{
    qDebug() << "Scan BPM Thread stopped";
    endAnalysisBatch();
}

void VPlaylistDatabase::endAnalysisBatch()
{
    emit show_stop_analyze(false);
    {
        std::lock_guard<std::mutex> lock(m_analysisRequestsLock);
        // Emptying the batch lets background work ask for the same paths again next time.
        m_analysisRequests.clear();
    }
    m_analysisPass = false;
}

void VPlaylistDatabase::shutdownAnalysisThreads()
{
    QVector<AnalysisThread *> threads;
    {
        std::lock_guard<std::mutex> lock(m_analysisRequestsLock);
        // The swap leaves no slots behind, so a later analyzeTrack finds none to fill and starts
        // no new worker.
        threads.swap(m_analysisThreads);
    }
    for (AnalysisThread *thread : qAsConst(threads)) {
        if (!thread)
            continue;
        // Its last signals then queue nothing that would read it while it is deleted.
        disconnect(thread, nullptr, this, nullptr);
        if (thread->isRunning())
            thread->stop();
        delete thread;
    }
}

} // namespace dj::dbase

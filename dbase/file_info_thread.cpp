/*
 * Reads the tags of queued files on a worker thread and delivers the resulting records in batches.
 * addTracks puts paths into an ordered list and a matching set under the lock; run takes them one
 * by one, has the installed reader fill an AudioMediaInfo, and copies that into a fresh record.
 * Results gather until a batch is due or the queue is empty. A deck's tag event also uses
 * writeMediaTexts for a record that already exists.
 */
#include "dbase/file_info_thread.h"

#include "common/text_utils.h"
#include "common/time_profile.h"

#include <QDebug>
#include <QFileInfo>

namespace dj::dbase {

namespace {

std::atomic<FileInfoThread::TagReader> s_tagReader{nullptr};

QString numberText(double value)
{
    // Six significant digits: 3725.4567 becomes "3725.46" and 127.99999 becomes "128".
    return QString::number(value, 'g', 6);
}

QString keyText(int key, const QFileInfo &file)
{
    if (key >= 0)
        return QString::number(key);
    const QString suffix = file.suffix().toLower();
    return suffix == QLatin1String("djs") || suffix == QLatin1String("djz") ? QStringLiteral("none") : QString();
}

// Copies what the tag reader found into a fresh record.
void fillRecord(TrackRecord &track, const AudioMediaInfo &info, const QFileInfo &file)
{
    // Without a title the file name stands in, less its last suffix: "Intro.v2.mp3" gives
    // "Intro.v2".
    writeMediaTexts(track, info, info.title.isEmpty() ? file.completeBaseName() : info.title);
    track.setValue(TrackField::key, keyText(info.keyResults.key, file));
    track.setWaveform(info.waveform);
    track.buildBeatGrid(info.firstBeat);
    QMap<int, AudioCue> cues = info.cues;
    const QString absolutePath = file.absoluteFilePath();
    // Deck cue events find their track by the cue's path, so each cue must name this file whatever
    // the reader put there.
    for (AudioCue &cue : cues)
        cue.path = absolutePath;
    track.setCues(cues);
    track.maxValGain = info.loudness;
    track.audioUnreadable = !info.audioRead;
}

} // namespace

// Each field is overwritten, with empty texts and zeros too, so info has to be filled in
// completely before the call.
void writeMediaTexts(TrackRecord &track, const AudioMediaInfo &info, const QString &title)
{
    track.setValue(TrackField::artist, info.artist);
    track.setValue(TrackField::title, title);
    track.setValue(TrackField::album, info.album);
    track.setValue(TrackField::genre, info.genre);
    track.setValue(TrackField::year, info.year);
    track.setValue(TrackField::comment, info.comment);
    track.setValue(TrackField::tracknumber, info.trackNumber);
    track.setValue(TrackField::composer, info.composer);
    track.setValue(TrackField::albumartist, info.albumArtist);
    track.setValue(TrackField::bpm, numberText(double(info.bpm)));
    track.setValue(TrackField::length, numberText(info.duration));
    track.setValue(TrackField::bitrate, numberText(info.bitrate));
    track.setValue(TrackField::rating, QString::number(info.rating));
    track.setValue(TrackField::samplerate, numberText(double(info.sampleRate)));
    track.setDanceability(info.danceability);
}

void FileInfoThread::setTagReader(TagReader reader)
{
    s_tagReader = reader;
}

FileInfoThread::TagReader FileInfoThread::tagReader()
{
    return s_tagReader;
}

FileInfoThread::FileInfoThread(const QStringList &paths, bool onlyCover)
    : LibraryWorkerThread("tag reading thread"), m_onlyCover(onlyCover)
{
    addTracks(paths, false);
}

FileInfoThread::~FileInfoThread()
{
    stopAndWait();
}

void FileInfoThread::addTracks(const QStringList &paths, bool deliverNow)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_deliverNow = deliverNow;
    for (const QString &path : paths) {
        if (m_queued.contains(path)) {
            m_position.jumpTo(m_order.indexOf(path), paths.size() == 1);
            return;
        }
    }
    QStringList fresh;
    for (const QString &path : paths) {
        // A path twice in one request is queued once, so the set and the order stay alike.
        if (!m_queued.contains(path)) {
            m_queued.insert(path);
            fresh.append(path);
        }
    }
    // New paths go in front in the order requested: c and d added to a, b give c, d, a, b, and
    // reading goes on from the front.
    m_order = fresh + m_order;
    m_position.toFront();
}

void FileInfoThread::run()
{
    const common::ScopedTrace trace(QStringLiteral("dj::dbase::FileInfoThread::run"));
    QString path;
    Take take;
    while ((take = takeNext(path)) == Take::Path)
        readOne(path);
    if (take == Take::Stopped)
        return; // what is queued and held stays for the next run
    emit updateReadTagsNumber(0);
    if (!m_results.isEmpty())
        deliver();
}

FileInfoThread::Take FileInfoThread::takeNext(QString &path)
{
    std::lock_guard<std::mutex> locker(m_lock);
    const bool stopped = isStopRequested();
    if (stopped || m_queued.isEmpty()) {
        // The run ends under the lock that addTracks takes, so no path can slip in between finding
        // the queue empty and ending the run.
        endRun();
        return stopped ? Take::Stopped : Take::Empty;
    }
    path = m_order.takeAt(m_position.take(m_order.size()));
    m_queued.remove(path);
    return Take::Path;
}

void FileInfoThread::readOne(const QString &path)
{
    if (path.isEmpty())
        return;
    m_results.append(readTrack(path));
    int remaining = 0;
    bool deliverNow = false;
    {
        // The flag is cleared as it is read, so one request brings one early delivery. The lock is
        // released before the signals, as a directly connected slot may call addTracks, which
        // takes it again.
        std::lock_guard<std::mutex> locker(m_lock);
        remaining = m_queued.size();
        deliverNow = m_deliverNow;
        m_deliverNow = false;
    }
    emit updateReadTagsNumber(remaining);
    // A batch goes out at the eleventh result: 25 files without an early delivery arrive as 11, 11
    // and a last 3 sent by run.
    if (deliverNow || m_results.size() > 10)
        deliver();
}

TrackPtr FileInfoThread::readTrack(const QString &path) const
{
    const QFileInfo file(path);
    AudioMediaInfo info;
    const TagReader reader = tagReader();
    if (common::isOnlineLocator(path))
        qDebug().noquote() << path;
    else if (reader)
        reader(path, info, m_onlyCover);
    TrackPtr track(new TrackRecord(file, false, false));
    // For a cover-only read the record gets no tag texts, cues or grid; the flag sent with
    // updateTracks tells the receiver so.
    if (!m_onlyCover)
        fillRecord(*track, info, file);
    return track;
}

void FileInfoThread::deliver()
{
    emit updateTracks(m_results, m_onlyCover);
    m_results.clear();
}

} // namespace dj::dbase

#include "dbase/track_record.h"

// Placeholder bodies: the record's full behaviour comes with its own change.
namespace dj::dbase {
namespace {
std::atomic<TrackRecord::WaveformLoader> s_waveformLoader{nullptr};
}

TrackRecord::TrackRecord(bool fromDatabase)
{
    m_storedInDatabase = fromDatabase;
}

TrackRecord::TrackRecord(const QFileInfo &file, bool sample, bool recording)
{
    setFileInfo(file);
    isSample = sample;
    isRecording = recording;
}

QString TrackRecord::value(TrackField field) const
{
    QMutexLocker lock(&m_lock);
    return m_fields[size_t(field)];
}

void TrackRecord::setValue(TrackField field, const QString &text)
{
    writeText(field, text);
}

void TrackRecord::writeText(TrackField field, const QString &text)
{
    QMutexLocker lock(&m_lock);
    if (m_fields[size_t(field)] == text)
        return;
    m_fields[size_t(field)] = text;
    modified = true;
}

void TrackRecord::clearFields() {}
QString TrackRecord::title() const { return value(TrackField::title); }
QString TrackRecord::artist() const { return value(TrackField::artist); }
QString TrackRecord::album() const { return value(TrackField::album); }
QString TrackRecord::genre() const { return value(TrackField::genre); }
QString TrackRecord::comment() const { return value(TrackField::comment); }
QString TrackRecord::year() const { return value(TrackField::year); }
float TrackRecord::bpm() const { return value(TrackField::bpm).toFloat(); }
int TrackRecord::key() const { return value(TrackField::key).toInt(); }
int TrackRecord::energy() const { return value(TrackField::energy).toInt(); }
int TrackRecord::trackNumber() const { return value(TrackField::tracknumber).toInt(); }
int TrackRecord::playCount() const { return value(TrackField::playcount).toInt(); }
int TrackRecord::trackIcon() const { return value(TrackField::trackicon).toInt(); }
QString TrackRecord::lengthText() const { return {}; }
QString TrackRecord::bitrateText() const { return {}; }
QString TrackRecord::sampleRateText() const { return {}; }
QString TrackRecord::fileSizeText() const { return {}; }
QString TrackRecord::fileTypeUpper() const { return {}; }
int TrackRecord::lengthInBeats() const { return 0; }
QString TrackRecord::hashed(TrackField field, bool) const { return value(field); }
QString TrackRecord::absolutePath(bool hashDrive) const { return hashed(TrackField::absolutepath, hashDrive); }
QString TrackRecord::filePath(bool hashDrive) const { return hashed(TrackField::filepath, hashDrive); }
QString TrackRecord::coverImage(bool hashDrive) const { return hashed(TrackField::coverimage, hashDrive); }
QString TrackRecord::drive(bool hashDrive) const { return hashed(TrackField::drive, hashDrive); }
bool TrackRecord::isSamplePackFile() const { return false; }
bool TrackRecord::isAnalysed() const { return false; }
QDateTime TrackRecord::date(TrackField field) const
{
    QMutexLocker lock(&m_lock);
    return m_dates[size_t(field)];
}
void TrackRecord::setDate(TrackField field, const QDateTime &when)
{
    QMutexLocker lock(&m_lock);
    m_dates[size_t(field)] = when;
}
QDateTime TrackRecord::firstSeen() const { return date(TrackField::first_seen); }
QDateTime TrackRecord::lastPlayed() const { return date(TrackField::last_played); }
void TrackRecord::setWaveformLoader(WaveformLoader loader) { s_waveformLoader = loader; }
QByteArray TrackRecord::waveform() const
{
    QMutexLocker lock(&m_lock);
    return m_waveform;
}
void TrackRecord::setWaveform(const QByteArray &bytes)
{
    QMutexLocker lock(&m_lock);
    m_waveform = bytes;
}
void TrackRecord::setWaveformStored(bool stored)
{
    QMutexLocker lock(&m_lock);
    m_waveformStored = stored;
}
bool TrackRecord::hasWaveform() const { return !waveform().isEmpty(); }
bool TrackRecord::isWaveformResident() const { return true; }
QString TrackRecord::newAbsolutePath() const
{
    QMutexLocker lock(&m_lock);
    return m_newAbsolutePath;
}
void TrackRecord::setNewAbsolutePath(const QString &path)
{
    QMutexLocker lock(&m_lock);
    m_newAbsolutePath = path;
}
QVector<double> TrackRecord::beatGrid() const
{
    QMutexLocker lock(&m_lock);
    return m_beatGrid;
}
void TrackRecord::setBeatGrid(const QVector<double> &grid)
{
    QMutexLocker lock(&m_lock);
    m_beatGrid = grid;
}
void TrackRecord::buildBeatGrid(double) {}
QMap<int, AudioCue> TrackRecord::cues() const
{
    QMutexLocker lock(&m_lock);
    return m_cues;
}
void TrackRecord::setCue(int number, const AudioCue &cue)
{
    QMutexLocker lock(&m_lock);
    m_cues.insert(number, cue);
}
void TrackRecord::setCues(const QMap<int, AudioCue> &cues)
{
    QMutexLocker lock(&m_lock);
    m_cues = cues;
}
void TrackRecord::removeCue(int number)
{
    QMutexLocker lock(&m_lock);
    m_cues.remove(number);
}
QMap<QString, QVariant> TrackRecord::properties() const
{
    QMutexLocker lock(&m_lock);
    return m_properties;
}
void TrackRecord::setProperties(const QMap<QString, QVariant> &properties)
{
    QMutexLocker lock(&m_lock);
    m_properties = properties;
}
float TrackRecord::danceability() const { return m_danceability; }
void TrackRecord::setDanceability(float value) { m_danceability = value; }
void TrackRecord::setEnergy(int) {}
bool TrackRecord::isStoredInDatabase() const { return m_storedInDatabase; }
void TrackRecord::setStoredInDatabase(bool stored) { m_storedInDatabase = stored; }
void TrackRecord::setSample(bool sample) { isSample = sample; }
void TrackRecord::setRecording(bool recording) { isRecording = recording; }
bool TrackRecord::titleOverwrite() const { return m_titleOverwrite; }
void TrackRecord::setTitleOverwrite(bool overwrite) { m_titleOverwrite = overwrite; }
bool TrackRecord::playedMark() const { return false; }
void TrackRecord::setPlayedMark(bool) {}
int TrackRecord::sessionPlayCount() const { return 0; }
void TrackRecord::setSessionPlayCount(int) {}
void TrackRecord::incrementSessionPlayCount() {}
void TrackRecord::setFileInfo(const QFileInfo &file)
{
    writeText(TrackField::absolutepath, file.absoluteFilePath());
}
void TrackRecord::updatePathFields(const QFileInfo &) {}
void TrackRecord::setOnline(const QString &, const QString &, const QString &, const QString &) {}
void TrackRecord::setBeatport(const QString &) {}
void TrackRecord::setBeatsource(const QString &) {}
void TrackRecord::setQobuz(const QString &) {}
void TrackRecord::setSoundCloud(const QString &) {}
void TrackRecord::setTidal(const QString &) {}

void registerTrackMetaTypes()
{
    qRegisterMetaType<TrackPtr>("TrackPtr");
    qRegisterMetaType<TrackPtr>("dj::dbase::TrackPtr");
    qRegisterMetaType<TrackList>("TrackList");
    qRegisterMetaType<TrackList>("dj::dbase::TrackList");
}

} // namespace dj::dbase

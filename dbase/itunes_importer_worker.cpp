#include "dbase/itunes_importer_worker.h"

#include "common/text_utils.h"
#include "dbase/supported_suffixes.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QtDebug>

namespace dj::dbase {

namespace {

// "%20" and the like to the UTF-8 bytes they stand for.
QString percentDecoded(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// The texts read of one track, given to its record in one step.
struct TrackTextsRead
{
    TrackTexts texts;
    quint64 fields = 0;
    void set(TrackField field, const QString &text)
    {
        texts[size_t(field)] = text;
        fields |= quint64(1) << int(field);
    }
    QString value(TrackField field) const { return texts[size_t(field)]; }
};

bool isAudioSuffix(const QString &suffix)
{
    return isSupportedSuffix(suffix) && suffix != QLatin1String("djs") && suffix != QLatin1String("djz");
}

// A "Location" to the track's path fields; true for a track on the network.
bool applyLocation(TrackTextsRead &track, QString text)
{
    if (text.startsWith(QLatin1String("file://localhost")))
        text.remove(0, text.size() > 18 && text.at(18) == QLatin1Char(':') ? 17 : 16);
    const bool remote = text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
    text = percentDecoded(text);
    text.remove(QLatin1String("file://"));
    text = common::normalizePath(text);
    track.set(TrackField::absolutepath, text);
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        track.set(TrackField::filetype, text.toLower());
    else if (dot < text.size() - 1)
        track.set(TrackField::filetype, text.mid(dot + 1).toLower());
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    if (slash >= 1) {
        track.set(TrackField::filepath, text.left(slash));
        track.set(TrackField::filename, text.mid(slash + 1));
    }
    return remote;
}

enum class KeyKind { Decoded, Plain, Bpm, Rating, PlayDate, DateAdded, TotalTime, Location };

void applyTrackKey(TrackRecord &record, TrackTextsRead &track, const QString &key, const QString &value,
                   bool &remote)
{
    // One look-up a key: a library holds millions of them.
    static const QHash<QString, std::pair<KeyKind, TrackField>> keys = {
        {QStringLiteral("Name"), {KeyKind::Decoded, TrackField::title}},
        {QStringLiteral("Artist"), {KeyKind::Decoded, TrackField::artist}},
        {QStringLiteral("Album Artist"), {KeyKind::Decoded, TrackField::albumartist}},
        {QStringLiteral("Album"), {KeyKind::Decoded, TrackField::album}},
        {QStringLiteral("Genre"), {KeyKind::Decoded, TrackField::genre}},
        {QStringLiteral("Comments"), {KeyKind::Decoded, TrackField::comment}},
        {QStringLiteral("Year"), {KeyKind::Plain, TrackField::year}},
        {QStringLiteral("Play Count"), {KeyKind::Plain, TrackField::playcount}},
        {QStringLiteral("Size"), {KeyKind::Plain, TrackField::filesize}},
        {QStringLiteral("Bit Rate"), {KeyKind::Plain, TrackField::bitrate}},
        {QStringLiteral("Sample Rate"), {KeyKind::Plain, TrackField::samplerate}},
        {QStringLiteral("BPM"), {KeyKind::Bpm, TrackField::bpm}},
        {QStringLiteral("Rating"), {KeyKind::Rating, TrackField::rating}},
        {QStringLiteral("Play Date"), {KeyKind::PlayDate, TrackField::last_played}},
        {QStringLiteral("Date Added"), {KeyKind::DateAdded, TrackField::first_seen}},
        {QStringLiteral("Total Time"), {KeyKind::TotalTime, TrackField::length}},
        {QStringLiteral("Location"), {KeyKind::Location, TrackField::absolutepath}}};
    const auto found = keys.constFind(key);
    if (found == keys.cend())
        return;
    const TrackField field = found->second;
    switch (found->first) {
    case KeyKind::Decoded:
        track.set(field, percentDecoded(value));
        break;
    case KeyKind::Plain:
        track.set(field, value);
        break;
    case KeyKind::Bpm: {
        const int bpm = value.toInt();
        track.set(field, bpm < 40 || bpm > 300 ? QString() : value);
        break;
    }
    case KeyKind::Rating:
        track.set(field, QString::number(value.toInt() / 10));
        break;
    case KeyKind::PlayDate:
        record.setDate(field, QDateTime::fromString(value, Qt::ISODate));
        break;
    case KeyKind::DateAdded: {
        const QDateTime added = QDateTime::fromString(value, Qt::ISODate);
        if (added.isValid())
            record.setLocalDate(field, added.toMSecsSinceEpoch());
        else
            record.setDate(field, added);
        break;
    }
    case KeyKind::TotalTime:
        track.set(field, QString::number(double(value.toLongLong() / 1000), 'g', 6));
        break;
    case KeyKind::Location:
        remote = applyLocation(track, value);
        break;
    }
}

} // namespace

ITunesImporterWorker::ITunesImporterWorker(ITunesLibrary *library, const QString &libraryFile, QObject *parent)
    : QThread(parent)
    , store(library)
    , file(libraryFile)
{
}

ITunesImporterWorker::~ITunesImporterWorker()
{
    wait();
}

void ITunesImporterWorker::requestStop()
{
    QMutexLocker locker(&lock);
    stop = true;
}

bool ITunesImporterWorker::failed() const
{
    return m_failed;
}

bool ITunesImporterWorker::stopRequested()
{
    QMutexLocker locker(&lock);
    return stop;
}

void ITunesImporterWorker::run()
{
    QFile in(file);
    if (!QFileInfo(file).isFile() || !in.open(QIODevice::ReadOnly)) {
        m_failed = true;
        emit importError(QString());
        return;
    }
    reader.setDevice(&in);
    // A library holds no entities of its own: none is expanded.
    reader.setEntityExpansionLimit(0);
    while (!reader.atEnd()) {
        if (stopRequested())
            return;
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("key"))
            continue;
        const QString key = reader.readElementText();
        if (key == QLatin1String("Tracks")) {
            if (reader.readNextStartElement())
                parseTracks();
        } else if (key == QLatin1String("Playlists")) {
            if (!reader.readNextStartElement())
                continue;
            while (reader.readNextStartElement()) {
                if (stopRequested())
                    return;
                if (reader.name() == QLatin1String("dict"))
                    parsePlaylist();
                else
                    reader.skipCurrentElement();
            }
        } else if (reader.readNextStartElement()) {
            reader.skipCurrentElement();
        }
    }
    if (reader.hasError())
        qWarning() << "iTunes library ends early:" << reader.errorString() << "at line" << reader.lineNumber();
    qDebug() << "done importing xml file";
}

bool ITunesImporterWorker::nextKeyValue(QString &key)
{
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("key")) {
            reader.skipCurrentElement();
            continue;
        }
        key = reader.readElementText();
        return reader.readNextStartElement();
    }
    return false;
}

void ITunesImporterWorker::parseTracks()
{
    QString key;
    while (nextKeyValue(key)) {
        if (reader.name() == QLatin1String("dict"))
            parseTrack();
        else
            reader.skipCurrentElement();
        if (stopRequested())
            return;
    }
}

void ITunesImporterWorker::parseTrack()
{
    const TrackPtr track = TrackPtr::create();
    TrackTextsRead texts;
    QString id;
    bool remote = false;
    QString key;
    while (nextKeyValue(key)) {
        if (stopRequested())
            return;
        const QString value = reader.readElementText(QXmlStreamReader::SkipChildElements);
        if (key == QLatin1String("Track ID"))
            id = value;
        else
            applyTrackKey(*track, texts, key, value, remote);
    }
    if (reader.hasError() || remote || !isAudioSuffix(texts.value(TrackField::filetype)))
        return;
    const QFileInfo file(texts.value(TrackField::absolutepath));
    if (file.exists())
        track->setDate(TrackField::filedate, file.lastModified());
    track->setValues(std::move(texts.texts), texts.fields);
    QMutexLocker locker(&store->lock);
    store->tracks.insert(id, track);
}

void ITunesImporterWorker::parsePlaylist()
{
    auto playlist = QSharedPointer<ITunesPlaylist>::create();
    bool kept = true;
    QString key;
    while (nextKeyValue(key)) {
        if (key == QLatin1String("Playlist Items")) {
            readPlaylistItems(*playlist);
            continue;
        }
        const bool isTrue = reader.name() == QLatin1String("true");
        const QString value = reader.readElementText(QXmlStreamReader::SkipChildElements);
        if (key == QLatin1String("Distinguished Kind")) {
            const int kind = value.toInt();
            kept = kind == 4 || kind == 6 || kind == 10;
        } else if (key == QLatin1String("Name")) {
            playlist->name = value == QLatin1String("####!####") ? QStringLiteral("iTunes") : value;
        } else if (key == QLatin1String("Playlist Persistent ID") && !value.isEmpty()) {
            playlist->persistentId = qint64(value.toULongLong(nullptr, 16));
        } else if (key == QLatin1String("Parent Persistent ID") && !value.isEmpty()) {
            playlist->parentId = qint64(value.toULongLong(nullptr, 16));
        } else if (key == QLatin1String("Folder")) {
            playlist->folder = isTrue;
        }
    }
    if (!kept || reader.hasError())
        return;
    QMutexLocker locker(&store->lock);
    if (!store->playlistOrder.contains(playlist->persistentId))
        store->playlistOrder.append(playlist->persistentId);
    store->playlists.insert(playlist->persistentId, playlist);
}

void ITunesImporterWorker::readPlaylistItems(ITunesPlaylist &playlist)
{
    if (reader.name() != QLatin1String("array")) {
        reader.skipCurrentElement();
        return;
    }
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("dict")) {
            reader.skipCurrentElement();
            continue;
        }
        QString key;
        while (nextKeyValue(key)) {
            if (key == QLatin1String("Track ID"))
                playlist.trackIds.append(reader.readElementText(QXmlStreamReader::SkipChildElements));
            else
                reader.skipCurrentElement();
        }
    }
}

} // namespace dj::dbase

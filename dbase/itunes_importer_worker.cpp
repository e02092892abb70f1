/*
 * Streams an iTunes property list into the store with two threads. The worker's run parses the XML
 * and sorts dictionary keys by ITunesKey; a track's raw texts go to ITunesTrackBuilder, whose own
 * thread converts them, looks at the file on disk and inserts the record, while the parse files
 * playlists itself. Batches cross between the threads under the builder's mutex, and the tables
 * are filled under the store's lock. The parse methods share one reader: unless stopped or in
 * error, they leave it at the end of the element they were given, and the next step relies on
 * that.
 */
#include "dbase/itunes_importer_worker.h"

#include "common/text_utils.h"
#include "dbase/supported_suffixes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QtDebug>

#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace dj::dbase {

namespace {

// "%20" and the like to the UTF-8 bytes they stand for.
QString percentDecoded(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    // Decoding works on bytes, not characters: "%C3%A9" becomes the bytes C3 A9, which together
    // read as one "é".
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
        // The bit tells a field that was set to an empty text from one that was never set.
        fields |= quint64(1) << int(field);
    }
    QString value(TrackField field) const { return texts[size_t(field)]; }
};

// A library's dates as "2020-01-02T03:04:05Z", read without the general ISO
// parser (one for every track); any other form goes through it.
QDateTime libraryDate(const QString &text)
{
    // Gives -1 as soon as a character is not a digit. It does not check the length, so the caller
    // must know that from + count lies within the text.
    const auto digits = [&text](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const ushort c = text.at(i).unicode();
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    // The size is tested first, which keeps the fixed positions here and in the digit reads below
    // within the text.
    if (text.size() == 20 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-')
        && text.at(10) == QLatin1Char('T') && text.at(13) == QLatin1Char(':') && text.at(16) == QLatin1Char(':')
        && text.at(19) == QLatin1Char('Z')) {
        // For "2020-01-02T03:04:05Z" the date is 18263 days after 1970-01-01 and the time is 3 *
        // 3600 + 4 * 60 + 5 = 11045 seconds, so the result is 18263 * 86400000 + 11045000
        // milliseconds.
        const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
        const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
        // The year needs its own test: unreadable digits give -1, which QDate accepts as a year
        // before our era. An unreadable month or day already makes the date invalid.
        if (date.isValid() && digits(0, 4) >= 0 && hour >= 0 && hour < 24 && minute >= 0 && minute < 60
            && second >= 0 && second < 60)
            return QDateTime::fromMSecsSinceEpoch(
                (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400000
                    + qint64(hour * 3600 + minute * 60 + second) * 1000,
                Qt::UTC);
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

bool isAudioSuffix(const QString &suffix)
{
    // The comparison with the two excluded suffixes is case-sensitive; applyLocation hands over
    // the file type in lower case.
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
    // Without a dot the whole path in lower case becomes the file type, and a path ending in a dot
    // sets none. The builder later tests this text as a suffix to decide whether the track is
    // kept.
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        track.set(TrackField::filetype, text.toLower());
    else if (dot < text.size() - 1)
        track.set(TrackField::filetype, text.mid(dot + 1).toLower());
    // A slash at index 0 does not count: "/song.mp3" gets neither a folder nor a file name, while
    // "/a/song.mp3" gives "/a" and "song.mp3".
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    if (slash >= 1) {
        track.set(TrackField::filepath, text.left(slash));
        track.set(TrackField::filename, text.mid(slash + 1));
    }
    return remote;
}

// The keys the import reads; every other key's value is skipped.
} // namespace

// The order after Other must match the names table in keyOf, which turns a name's index into a key
// by adding one. It stands outside the unnamed namespace because the header declares it.
enum class ITunesKey : quint8 {
    Other, Tracks, Playlists, TrackId, Name, Artist, AlbumArtist, Album, Genre, Comments, Year, PlayCount, Size,
    BitRate, SampleRate, Bpm, Rating, PlayDate, DateAdded, TotalTime, Location, PlaylistItems, DistinguishedKind,
    PlaylistPersistentId, ParentPersistentId, Folder
};

namespace {

using Key = ITunesKey;

// One look-up a key, on the reader's own text: a library holds millions of them.
Key keyOf(const QStringRef &text)
{
    // The hash below holds references to these strings rather than copies, so they must stay alive
    // and unmoved as long as it does.
    static const QString names[] = {
        QStringLiteral("Tracks"),        QStringLiteral("Playlists"),   QStringLiteral("Track ID"),
        QStringLiteral("Name"),          QStringLiteral("Artist"),      QStringLiteral("Album Artist"),
        QStringLiteral("Album"),         QStringLiteral("Genre"),       QStringLiteral("Comments"),
        QStringLiteral("Year"),          QStringLiteral("Play Count"),  QStringLiteral("Size"),
        QStringLiteral("Bit Rate"),      QStringLiteral("Sample Rate"), QStringLiteral("BPM"),
        QStringLiteral("Rating"),        QStringLiteral("Play Date"),   QStringLiteral("Date Added"),
        QStringLiteral("Total Time"),    QStringLiteral("Location"),    QStringLiteral("Playlist Items"),
        QStringLiteral("Distinguished Kind"), QStringLiteral("Playlist Persistent ID"),
        QStringLiteral("Parent Persistent ID"), QStringLiteral("Folder")};
    // This catches a missing or surplus name, but not two names in the wrong order.
    static_assert(std::size(names) == size_t(Key::Folder), "one name a key");
    static const QHash<QStringRef, Key> keys = [] {
        QHash<QStringRef, Key> table;
        // Index 0 becomes 1 because 0 is Other: "Track ID" at index 2 becomes Key(3), which is
        // TrackId.
        for (size_t i = 0; i < std::size(names); ++i)
            table.insert(QStringRef(&names[i]), Key(i + 1));
        return table;
    }();
    return keys.value(text, Key::Other);
}

// The track field a key fills and how its value is read; `Kind::None` for the
// keys that are not a track's.
enum class Kind { None, Decoded, Plain, Bpm, Rating, PlayDate, DateAdded, TotalTime, Location };
struct TrackKey
{
    Kind kind;
    TrackField field;
};

TrackKey trackKeyOf(Key key)
{
    switch (key) {
    case Key::Name: return {Kind::Decoded, TrackField::title};
    case Key::Artist: return {Kind::Decoded, TrackField::artist};
    case Key::AlbumArtist: return {Kind::Decoded, TrackField::albumartist};
    case Key::Album: return {Kind::Decoded, TrackField::album};
    case Key::Genre: return {Kind::Decoded, TrackField::genre};
    case Key::Comments: return {Kind::Decoded, TrackField::comment};
    case Key::Year: return {Kind::Plain, TrackField::year};
    case Key::PlayCount: return {Kind::Plain, TrackField::playcount};
    case Key::Size: return {Kind::Plain, TrackField::filesize};
    case Key::BitRate: return {Kind::Plain, TrackField::bitrate};
    case Key::SampleRate: return {Kind::Plain, TrackField::samplerate};
    case Key::Bpm: return {Kind::Bpm, TrackField::bpm};
    case Key::Rating: return {Kind::Rating, TrackField::rating};
    case Key::PlayDate: return {Kind::PlayDate, TrackField::last_played};
    case Key::DateAdded: return {Kind::DateAdded, TrackField::first_seen};
    case Key::TotalTime: return {Kind::TotalTime, TrackField::length};
    case Key::Location: return {Kind::Location, TrackField::absolutepath};
    // The title is only a filler here, since applyTrackKey writes nothing for Kind::None.
    default: return {Kind::None, TrackField::title};
    }
}

// Texts are gathered in the track for one later setValues call, while dates go straight into the
// record. Only a Location changes remote, so the caller must start it as false.
void applyTrackKey(TrackRecord &record, TrackTextsRead &track, TrackKey key, const QString &value, bool &remote)
{
    const TrackField field = key.field;
    switch (key.kind) {
    case Kind::None:
        break;
    case Kind::Decoded:
        track.set(field, percentDecoded(value));
        break;
    case Kind::Plain:
        track.set(field, value);
        break;
    case Kind::Bpm: {
        const int bpm = value.toInt();
        // Tempos from 40 to 300 are kept as read; "39" and "301" are set to an empty text. toInt
        // gives 0 for a text that is not a whole number, so that is emptied too.
        track.set(field, bpm < 40 || bpm > 300 ? QString() : value);
        break;
    }
    case Kind::Rating:
        // Whole-number division: "80" becomes "8", and "85" does as well.
        track.set(field, QString::number(value.toInt() / 10));
        break;
    case Kind::PlayDate:
        record.setDate(field, libraryDate(value));
        break;
    case Kind::DateAdded: {
        // An invalid date has no milliseconds to hand over, so it is passed on as the date itself.
        const QDateTime added = libraryDate(value);
        if (added.isValid())
            record.setLocalDate(field, added.toMSecsSinceEpoch());
        else
            record.setDate(field, added);
        break;
    }
    case Kind::TotalTime:
        // Milliseconds are cut to whole seconds before the conversion to double, so "215999" gives
        // "215" and no fraction is ever printed.
        track.set(field, QString::number(double(value.toLongLong() / 1000), 'g', 6));
        break;
    case Kind::Location:
        remote = applyLocation(track, value);
        break;
    }
}

} // namespace

// Makes the records of the tracks the parse read, on a thread of its own
// beside it, and files them into the store in their order, one at a time:
// the parse then spends its time on the XML alone. The tracks go over in
// batches, a few at the most waiting.
class ITunesTrackBuilder
{
public:
    explicit ITunesTrackBuilder(ITunesLibrary *store) : m_store(store), m_thread([this] { work(); }) {}
    // Builds the tracks handed on and waits for the last.
    ~ITunesTrackBuilder()
    {
        // The last, partly filled batch has to be queued before the end is flagged, because the
        // thread returns once it finds the queue empty with the flag set.
        handOn();
        {
            // The flag is set under the lock so that the thread cannot test it, miss the change
            // and then sleep through the notification.
            const std::lock_guard<std::mutex> lock(m_lock);
            m_finished = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // A value of the track being read.
    void add(ITunesKey key, QString text) { m_filling.values.push_back({key, std::move(text)}); }
    // The track read to its end, under its id; handed on with its batch.
    void endTrack(QString id)
    {
        // The number of values so far is where this track ends and the next begins: with 9 values
        // for the first track and 7 for the second, the ends are 9 and 16.
        m_filling.tracks.push_back({std::move(id), m_filling.values.size()});
        if (m_filling.tracks.size() == BatchTracks)
            handOn();
    }
    // Forgets the values of a track left unfinished.
    void dropTrack() { m_filling.values.resize(m_filling.tracks.empty() ? 0 : m_filling.tracks.back().end); }

private:
    static constexpr size_t BatchTracks = 256;
    // With four batches waiting the parse blocks in handOn, so at most 4 * 256 = 1024 tracks queue
    // up when the disk is slower than the XML.
    static constexpr size_t MostWaiting = 4;
    struct Value
    {
        ITunesKey key;
        QString text;
    };
    struct Batch
    {
        std::vector<Value> values;
        struct Track
        {
            QString id;
            size_t end; // past its last value
        };
        std::vector<Track> tracks;
    };

    void handOn()
    {
        // Values past the last finished track have no entry in tracks and would never be built.
        // After endTrack there are none, so this matters when the destructor hands on the rest.
        dropTrack();
        if (m_filling.tracks.empty())
            return;
        std::unique_lock<std::mutex> lock(m_lock);
        m_space.wait(lock, [this] { return m_waiting.size() < MostWaiting; });
        m_waiting.push_back(std::move(m_filling));
        lock.unlock();
        m_wake.notify_all();
        // The moved-from batch is replaced by a fresh one before it is filled again. No lock is
        // needed, as the builder's thread never touches m_filling.
        m_filling = Batch();
    }
    void work()
    {
        for (;;) {
            Batch batch;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return !m_waiting.empty() || m_finished; });
                // The wait ended, so an empty queue means the end was flagged. Batches still
                // waiting at that point are taken first, and none is lost.
                if (m_waiting.empty())
                    return;
                batch = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
            // The slot is free as soon as the batch is taken out, so the parse can go on while
            // these tracks are built.
            m_space.notify_all();
            size_t begin = 0;
            for (const Batch::Track &track : batch.tracks) {
                build(track.id, batch.values.data() + begin, batch.values.data() + track.end);
                begin = track.end;
            }
        }
    }
    void build(const QString &id, const Value *begin, const Value *end)
    {
        // Values are applied in the order of the file, so when a key is repeated within a track
        // the later value wins.
        const TrackPtr track = TrackPtr::create();
        TrackTextsRead texts;
        bool remote = false;
        for (const Value *value = begin; value != end; ++value)
            applyTrackKey(*track, texts, trackKeyOf(value->key), value->text, remote);
        // Network tracks and other file types are dropped before the disk is looked at.
        if (remote || !isAudioSuffix(texts.value(TrackField::filetype)))
            return;
        // One look at the file: a missing one has no date.
        const QDateTime modified = QFileInfo(texts.value(TrackField::absolutepath)).lastModified();
        if (modified.isValid())
            track->setDate(TrackField::filedate, modified);
        track->setValues(std::move(texts.texts), texts.fields);
        // The lock is taken only for the insertion, so readers of the store never wait for the
        // file look-up above. A repeated id replaces the earlier track.
        QMutexLocker locker(&m_store->lock);
        m_store->tracks.insert(id, track);
    }

    ITunesLibrary *m_store;
    Batch m_filling; // the parse's own
    std::mutex m_lock; // guards the waiting batches and the end
    std::condition_variable m_wake;
    std::condition_variable m_space;
    std::deque<Batch> m_waiting;
    bool m_finished = false;
    std::thread m_thread; // last: it starts once the rest is made
};

ITunesImporterWorker::ITunesImporterWorker(ITunesLibrary *library, const QString &libraryFile, QObject *parent)
    : QThread(parent)
    , store(library)
    , file(libraryFile)
{
}

ITunesImporterWorker::~ITunesImporterWorker()
{
    // run uses the reader, the key buffer and the flags of this object, so the thread must have
    // ended before the members go.
    wait();
    m_joinOrder.joined();
}

void ITunesImporterWorker::requestStop()
{
    // Relaxed order is enough: the flag carries no other data with it, and the parse only has to
    // see it at some later check.
    stop.store(true, std::memory_order_relaxed);
}

bool ITunesImporterWorker::failed() const
{
    return m_failed.load();
}

bool ITunesImporterWorker::stopRequested() const
{
    return stop.load(std::memory_order_relaxed);
}

void ITunesImporterWorker::run()
{
    // The builder is local to importFile and joins its thread there, so every finished track is in
    // the store by the time importEnded is emitted.
    importFile();
    emit importEnded();
    m_joinOrder.ended();
}

void ITunesImporterWorker::importFile()
{
    QFile in(file);
    if (!QFileInfo(file).isFile() || !in.open(QIODevice::ReadOnly)) {
        // Set before the signals, so that whoever handles the end of the import already reads the
        // failure.
        m_failed.store(true);
        emit importError(QString());
        return;
    }
    reader.setDevice(&in);
    // A library holds no entities of its own: none is expanded.
    reader.setEntityExpansionLimit(0);
    // Every track read to its end is built and stored before the run ends, a stop too.
    ITunesTrackBuilder tracksBuilt(store);
    builder = &tracksBuilt;
    while (!reader.atEnd()) {
        if (stopRequested())
            return;
        // Reading token by token walks into the outer plist and dict without naming them. The keys
        // met here are those of the top dictionary, because the branches below consume each value
        // whole.
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("key"))
            continue;
        const Key key = readKey();
        if (key == Key::Tracks) {
            if (reader.readNextStartElement())
                parseTracks();
        } else if (key == Key::Playlists) {
            // Steps into the array of playlists; the inner loop then takes its children one by one
            // until the array closes.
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
    // A malformed or cut-off file is only logged. m_failed stays false, and the tracks and
    // playlists read whole before the error remain in the store.
    if (reader.hasError())
        qWarning() << "iTunes library ends early:" << reader.errorString() << "at line" << reader.lineNumber();
    qDebug() << "done importing xml file";
}

ITunesKey ITunesImporterWorker::readKey()
{
    // The text is gathered in a reused buffer: no allocation a key.
    keyText.resize(0);
    for (;;) {
        switch (reader.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            keyText.append(reader.text());
            continue;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            continue;
        // The raised error ends more than this key: the reader yields no further elements, so the
        // calling loops all run out.
        case QXmlStreamReader::StartElement:
            reader.raiseError(QCoreApplication::translate("QXmlStream", "Expected character data."));
            return Key::Other;
        case QXmlStreamReader::EndElement:
            return keyOf(QStringRef(&keyText));
        default:
            return Key::Other;
        }
    }
}

// The previous value must have been read or skipped to its end, or the search for the next key
// would start inside it. False can also mean a key without a value or a reader error, so callers
// that care ask hasError afterwards.
bool ITunesImporterWorker::nextKeyValue(Key &key)
{
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("key")) {
            reader.skipCurrentElement();
            continue;
        }
        key = readKey();
        return reader.readNextStartElement();
    }
    return false;
}

QString ITunesImporterWorker::valueText()
{
    // Child elements inside a value are passed over instead of raising an error that would end the
    // import.
    return reader.readElementText(QXmlStreamReader::SkipChildElements);
}

void ITunesImporterWorker::parseTracks()
{
    Key key;
    // The key in front of each track's dictionary is not used; the id comes from the "Track ID"
    // entry inside it.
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
    QString id;
    Key key;
    while (nextKeyValue(key)) {
        // The reader is left in the middle of the dictionary. That is harmless because parseTracks
        // and importFile test the same flag and return without reading on.
        if (stopRequested()) {
            builder->dropTrack();
            return;
        }
        const TrackKey trackKey = trackKeyOf(key);
        if (key == Key::TrackId)
            id = valueText();
        else if (trackKey.kind == Kind::None)
            reader.skipCurrentElement();
        else
            builder->add(key, valueText());
    }
    // nextKeyValue returns false both at the dictionary's end and on an error; only the first
    // means that the track is whole.
    if (reader.hasError())
        builder->dropTrack();
    else
        builder->endTrack(std::move(id));
}

void ITunesImporterWorker::parsePlaylist()
{
    auto playlist = QSharedPointer<ITunesPlaylist>::create();
    // A playlist without a "Distinguished Kind" is kept; one that has it stays only for the three
    // kinds accepted below.
    bool kept = true;
    Key key;
    while (nextKeyValue(key)) {
        switch (key) {
        case Key::PlaylistItems:
            readPlaylistItems(*playlist);
            break;
        case Key::DistinguishedKind: {
            const int kind = valueText().toInt();
            kept = kind == 4 || kind == 6 || kind == 10;
            break;
        }
        case Key::Name: {
            const QString value = valueText();
            playlist->name = value == QLatin1String("####!####") ? QStringLiteral("iTunes") : value;
            break;
        }
        case Key::PlaylistPersistentId:
        case Key::ParentPersistentId: {
            const QString value = valueText();
            // Ids are hexadecimal and may use all 64 bits, so they are read unsigned and then
            // cast: "8000000000000000" becomes the lowest qint64, where a signed read would fail
            // and give 0. An empty text leaves the id at -1.
            if (!value.isEmpty())
                (key == Key::PlaylistPersistentId ? playlist->persistentId : playlist->parentId) =
                    qint64(value.toULongLong(nullptr, 16));
            break;
        }
        case Key::Folder:
            // The value is the element's own name, as in <true/>, so there is no text to read, but
            // the element must still be passed over.
            playlist->folder = reader.name() == QLatin1String("true");
            reader.skipCurrentElement();
            break;
        default:
            reader.skipCurrentElement();
            break;
        }
    }
    if (!kept || reader.hasError())
        return;
    QMutexLocker locker(&store->lock);
    // A playlist met again under the same id keeps its first place in the order, while its
    // contents are replaced by the later ones.
    if (!store->playlistOrder.contains(playlist->persistentId))
        store->playlistOrder.append(playlist->persistentId);
    store->playlists.insert(playlist->persistentId, playlist);
}

void ITunesImporterWorker::readPlaylistItems(ITunesPlaylist &playlist)
{
    // Whatever stands here is consumed, so that the caller's next nextKeyValue begins at the
    // following key.
    if (reader.name() != QLatin1String("array")) {
        reader.skipCurrentElement();
        return;
    }
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("dict")) {
            reader.skipCurrentElement();
            continue;
        }
        Key key;
        while (nextKeyValue(key)) {
            // Of each item only the track id is taken, in file order and with repeats, so a track
            // can appear twice in a playlist.
            if (key == Key::TrackId)
                playlist.trackIds.append(valueText());
            else
                reader.skipCurrentElement();
        }
    }
}

} // namespace dj::dbase

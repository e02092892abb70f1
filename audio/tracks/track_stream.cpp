#include "audio/tracks/track_stream.h"

#include "audio/tracks/track_load_manager.h"
#include "online/store/beatport_manager.h"
#include "online/store/beatsource_manager.h"
#include "online/qobuz/qobuz_cache.h"
#include "online/soundcloud/soundcloud_streaming.h"
#include "online/tidal/tidal_streaming.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const QString kQobuzPrefix = QStringLiteral("QOBUZ~");
const QString kBeatportPrefix = QStringLiteral("BEATPORT://");
const QString kBeatsourcePrefix = QStringLiteral("BEATSOURCE://");
const QString kSoundcloudPrefix = QStringLiteral("SOUNDCLOUD://");
const QString kTidalPrefix = QStringLiteral("TIDAL://");

constexpr QWORD kUnknown = QWORD(-1);
constexpr QWORD kProbeStep = 1048576;

// A source of track bytes behind the layer's user file procedures. Each
// runs on the thread that decodes the stream. Once the stream exists it owns
// the source: its close procedure deletes it.
class UserFile
{
public:
    virtual ~UserFile() = default;
    virtual QWORD length() = 0;
    // The count copied, or -1 (all bits set) at the end or on an error.
    virtual DWORD read(void *buffer, DWORD length) = 0;
    virtual bool seek(QWORD offset) = 0;
};

// The source whose stream this thread is creating. A creation that fails may
// close the source at once or not at all (the layer missing); its creator
// deletes it then, so that close must leave it alone.
thread_local const UserFile *t_creating = nullptr;

void closeUserFile(void *user)
{
    auto *file = static_cast<UserFile *>(user);
    if (file != t_creating)
        delete file;
}

QWORD userFileLength(void *user)
{
    return static_cast<UserFile *>(user)->length();
}

DWORD readUserFile(void *buffer, DWORD length, void *user)
{
    return static_cast<UserFile *>(user)->read(buffer, length);
}

BOOL seekUserFile(QWORD offset, void *user)
{
    return static_cast<UserFile *>(user)->seek(offset) ? TRUE : FALSE;
}

const BASS_FILEPROCS kUserFileProcs{&closeUserFile, &userFileLength, &readUserFile, &seekUserFile};

HSTREAM createUserFileStream(std::unique_ptr<UserFile> file, DWORD flags)
{
    t_creating = file.get();
    const HSTREAM stream = BASS_StreamCreateFileUser(STREAMFILE_NOBUFFER, flags, &kUserFileProcs, file.get());
    t_creating = nullptr;
    if (stream)
        file.release();
    return stream;
}

// A block of bytes in memory, kept alive by `owner` while the stream reads it.
class MemoryFile : public UserFile
{
public:
    MemoryFile(std::shared_ptr<const void> owner, const char *data, qint64 size)
        : m_owner(std::move(owner))
        , m_data(data)
        , m_size(size)
    {
    }

    QWORD length() override { return QWORD(m_size); }

    DWORD read(void *buffer, DWORD length) override
    {
        if (m_position < 0 || m_position >= m_size)
            return DWORD(-1);
        const qint64 count = std::min<qint64>(length, m_size - m_position);
        std::memcpy(buffer, m_data + m_position, size_t(count));
        m_position += count;
        return DWORD(count);
    }

    bool seek(QWORD offset) override
    {
        if (offset >= QWORD(m_size))
            return false;
        m_position = qint64(offset);
        return true;
    }

private:
    const std::shared_ptr<const void> m_owner;
    const char *const m_data;
    const qint64 m_size;
    qint64 m_position = 0;
};

// A stream over the bytes from `offset` on, which the stream keeps (shared,
// never changed: a later change of the array makes a copy); 0 when nothing
// is left to read there.
HSTREAM createByteArrayStream(const QByteArray &bytes, QWORD offset, DWORD flags)
{
    const qint64 start = qint64(std::min<QWORD>(offset, QWORD(bytes.size())));
    if (start >= bytes.size())
        return 0;
    auto owner = std::make_shared<const QByteArray>(bytes);
    const char *data = owner->constData() + start;
    return createUserFileStream(std::make_unique<MemoryFile>(std::move(owner), data, bytes.size() - start), flags);
}

// A file read as it is decoded.
class DiskFile : public UserFile
{
public:
    explicit DiskFile(const QString &path) : m_file(path) {}

    bool open() { return m_file.open(QIODevice::ReadOnly); }

    QWORD length() override { return QWORD(m_file.size()); }

    DWORD read(void *buffer, DWORD length) override
    {
        const qint64 count = m_file.read(static_cast<char *>(buffer), length);
        return count < 0 ? DWORD(-1) : DWORD(count);
    }

    bool seek(QWORD offset) override { return offset < QWORD(m_file.size()) && m_file.seek(qint64(offset)); }

private:
    QFile m_file;
};

// A store track's reader, handed back to its manager with the stream.
class StoreTrackFile : public UserFile
{
public:
    StoreTrackFile(StoreStreamingManager *manager, BeatportStreamReader *reader)
        : m_manager(manager)
        , m_reader(reader)
    {
    }
    ~StoreTrackFile() override { m_manager->closeStreamReader(m_reader); }

    QWORD length() override { return QWORD(m_reader->totalSize()); }

    DWORD read(void *buffer, DWORD length) override
    {
        const qint64 count = m_reader->read(static_cast<char *>(buffer), m_position, length);
        if (count < 0)
            return DWORD(-1);
        m_position += count;
        return DWORD(count);
    }

    bool seek(QWORD offset) override
    {
        if (offset >= QWORD(m_reader->totalSize()))
            return false;
        m_position = qint64(offset);
        return true;
    }

private:
    StoreStreamingManager *const m_manager;
    BeatportStreamReader *const m_reader;
    qint64 m_position = 0;
};

// The store manager a locator names, with its track id; null for none.
StoreStreamingManager *storeManagerOf(const QString &path, int *trackId)
{
    const auto idAfter = [&](const QString &prefix) {
        bool valid = false;
        *trackId = path.midRef(prefix.size()).toInt(&valid, 10);
        return valid;
    };
    if (path.startsWith(kBeatportPrefix) && idAfter(kBeatportPrefix))
        return BeatportManager::instance();
    if (path.startsWith(kBeatsourcePrefix) && idAfter(kBeatsourcePrefix))
        return BeatsourceManager::instance();
    return nullptr;
}

HSTREAM openStoreTrack(StoreStreamingManager *manager, int trackId, DWORD flags)
{
    BeatportStreamReader *reader = manager->openStreamReader(trackId);
    const QString error = reader->errorText();
    if (!error.isEmpty()) {
        qDebug() << "CreateBassStream"
                 << "line" << 363 << "error:" << error;
        manager->closeStreamReader(reader);
        return 0;
    }
    return createUserFileStream(std::make_unique<StoreTrackFile>(manager, reader), flags);
}

HSTREAM openQobuzCachedTrack(const QString &path, DWORD flags)
{
    return openQobuzCachedFile(path, [flags](const QobuzCacheEntry &entry) -> HSTREAM {
        if (entry.isFileBacked()) {
            auto file = std::make_unique<DiskFile>(entry.filePath());
            return file->open() ? createUserFileStream(std::move(file), flags) : 0;
        }
        return createByteArrayStream(entry.data(), 0, flags);
    });
}

// The track loader's completed copy of the file; 0 with `held` false when
// the loader holds none.
HSTREAM openLoadedTrack(const QString &path, DWORD flags, bool *held)
{
    dj::audio::TrackLoadManager *loader = dj::audio::TrackLoadManager::instance();
    const dj::audio::LoadedFilePtr file = loader ? loader->request(path, -1) : nullptr;
    *held = file && file->loaded() && file->size() > 0;
    if (!*held)
        return 0;
    const HSTREAM stream = createUserFileStream(std::make_unique<MemoryFile>(file, file->data(), file->size()), flags);
    if (!stream)
        qDebug() << "CreateBassStream"
                 << "line" << 385 << "error:" << BASS_ErrorGetCode();
    return stream;
}

// The file on disk. The path goes as UTF-16, whatever the caller's flags say.
HSTREAM openDiskFile(const QString &path, QWORD offset, QWORD length, DWORD flags)
{
    return BASS_StreamCreateFile(FALSE, path.utf16(), offset, length, flags | BASS_UNICODE);
}

// The client's media, or the whole file read into memory; a file too big for
// that is read from disk.
HSTREAM openInMemory(const QString &path, QWORD offset, QWORD length, DWORD flags, qint64 wholeFileLimit)
{
    if (path.startsWith(kSoundcloudPrefix))
        return createByteArrayStream(SoundcloudStreaming::instance()->cachedMedia(path), offset, flags);
    if (path.startsWith(kTidalPrefix))
        return createByteArrayStream(TidalStreaming::instance()->cachedMedia(path), offset, flags);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    if (file.size() >= wholeFileLimit) {
        file.close();
        return openDiskFile(path, offset, length, flags);
    }
    return createByteArrayStream(file.readAll(), offset, flags);
}

} // namespace

HSTREAM CreateBassStream(int loadIntoMemory, QString path, QWORD offset, QWORD length, DWORD flags)
{
    return dj::audio::createTrackStream(loadIntoMemory != 0, path, offset, length, flags,
                                        dj::audio::kTrackLoadMaxBytes);
}

namespace dj::audio {

HSTREAM createTrackStream(bool loadIntoMemory, const QString &path, QWORD offset, QWORD length, DWORD flags,
                          qint64 wholeFileLimit)
{
    if (path.startsWith(kQobuzPrefix))
        return openQobuzCachedTrack(path, flags);
    int trackId = 0;
    if (StoreStreamingManager *manager = storeManagerOf(path, &trackId))
        return openStoreTrack(manager, trackId, flags);
    bool held = false;
    const HSTREAM loaded = openLoadedTrack(path, flags, &held);
    if (held)
        return loaded;
    if (loadIntoMemory)
        return openInMemory(path, offset, length, flags, wholeFileLimit);
    return openDiskFile(path, offset, length, flags);
}

TrackDecodingStream::~TrackDecodingStream()
{
    if (!m_handle)
        return;
    BASS_StreamFree(m_handle);
    releaseQobuzCachedFile(m_path);
}

bool TrackDecodingStream::open(DWORD flags)
{
    const bool wholeIntoMemory =
        m_path.startsWith(QLatin1String("SOUNDCLOUD://")) || m_path.startsWith(QLatin1String("TIDAL://"));
    m_handle = CreateBassStream(wholeIntoMemory, m_path, 0, 0, flags);
    return m_handle != 0;
}

QWORD GetChannelLength(DWORD handle)
{
    const QWORD length = BASS_ChannelGetLength(handle, BASS_POS_BYTE);
    return length != kUnknown ? length : probeStreamLength(handle);
}

QWORD probeStreamLength(DWORD handle)
{
    return probeStreamLength([handle] { return BASS_ChannelGetPosition(handle, BASS_POS_BYTE); },
                             [handle](QWORD position) {
                                 return BASS_ChannelSetPosition(handle, position, BASS_POS_BYTE) != FALSE;
                             });
}

QWORD probeStreamLength(const std::function<QWORD()> &position, const std::function<bool(QWORD)> &setPosition)
{
    const QWORD start = position();
    if (start == kUnknown || !setPosition(0))
        return kUnknown;
    QWORD result = 0;
    QWORD step = kProbeStep;
    for (;;) {
        if (setPosition(result + step))
            result += step;
        else if (step == 1)
            break;
        else
            step /= 2;
    }
    setPosition(start);
    return result;
}

} // namespace dj::audio

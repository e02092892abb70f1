/*
 * Turns a deck's request into a shared LoadedFile record and a job that fills it. request enters
 * the record under its path and starts a FileLoaderRunnable, which reads in chunks and checks the
 * abandoned flag between them. The job's signals pass through queueReport in the worker's thread,
 * and deliverReports emits them again from the loader's thread. The deck slots decide how long a
 * record stays listed: when the last slot naming a path is emptied, the record is dropped and its
 * read told to stop.
 */
#include "audio/tracks/track_load_manager.h"

#include "audio/tags/tags_management.h"

#include <QFile>

#include <algorithm>
#include <new>
#include <utility>

namespace dj::audio {

namespace {

std::atomic<TrackLoadManager *> s_instance{nullptr};

// Files are read in chunks of a 200th of their size, each reported as progress.
constexpr qint64 kChunksPerFile = 200;

std::unique_ptr<QIODevice> openFile(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    return std::make_unique<QFile>(path);
}

} // namespace

const char *LoadedFile::data() const
{
    return loaded() ? m_block.get() : nullptr;
}

qint64 LoadedFile::size() const
{
    return m_size.load();
}

bool LoadedFile::loaded() const
{
    // Pairs with the release store in load(): a thread that sees true here also sees the bytes and
    // the size written before it.
    return m_loaded.load(std::memory_order_acquire);
}

bool LoadedFile::failed() const
{
    return m_failed.load();
}

bool LoadedFile::abandoned() const
{
    return m_abandoned.load();
}

FileLoaderRunnable::FileLoaderRunnable(LoadedFilePtr file, const QString &path,
                                       TrackSourceOpener opener)
    : m_file(std::move(file))
    , m_path(path)
    , m_opener(std::move(opener))
{
}

void FileLoaderRunnable::run()
{
    // No tag is written into the file while it is read.
    TagsManagement::instance()->setFileInUse(m_path, true);
    const bool success = load();
    if (!m_file->loaded())
        m_file->m_block.reset();
    if (!success)
        m_file->m_failed.store(true);
    emit done(m_path, success, m_message);
    // The pool deletes this job later; the file must not wait for that.
    m_file.reset();
    TagsManagement::instance()->setFileInUse(m_path, false);
    // The mark must be gone by now, or the replay would skip a write held back for this very file.
    TagsManagement::instance()->writeAllTags(false);
}

bool FileLoaderRunnable::load()
{
    // Let go of before its turn came: nothing to read.
    if (m_file->abandoned())
        return true;
    const std::unique_ptr<QIODevice> source = m_opener(m_path);
    if (!source || !source->open(QIODevice::ReadOnly | QIODevice::Unbuffered) || source->size() < 0) {
        m_message = tr("File could not be open");
        return false;
    }
    const qint64 size = source->size();
    // One byte more keeps the block of an empty file valid.
    if (size < kTrackLoadMaxBytes)
        m_file->m_block.reset(new (std::nothrow) char[size + 1]);
    if (!m_file->m_block) {
        m_message = tr("File to big to be loaded in RAM");
        return false;
    }
    m_file->m_size.store(size);
    if (!readAll(*source, size)) {
        m_message = tr("File could not be open");
        return false;
    }
    emit progress(m_path, 1.0f);
    // Let go of during the last chunk, the read still counts as a success but loaded stays false,
    // so run() frees the block.
    if (!m_file->abandoned())
        m_file->m_loaded.store(true, std::memory_order_release);
    return true;
}

bool FileLoaderRunnable::readAll(QIODevice &source, qint64 size)
{
    // A file smaller than the chunk count is read whole.
    const qint64 chunk = size >= kChunksPerFile ? size / kChunksPerFile : size;
    // For 1050 bytes the chunk is 1050 / 200 = 5, giving 210 reads if each is full; 150 bytes are
    // asked for in one read. With size 0 the loop is skipped and the result is true.
    qint64 done = 0;
    while (done < size && !m_file->abandoned()) {
        const qint64 got = source.read(m_file->m_block.get() + done, qMin(chunk, size - done));
        if (got <= 0)
            break;
        done += got;
        if (!m_file->abandoned())
            emit progress(m_path, float(double(done) / double(size)));
    }
    // A file that shrank or failed under the reader is not a whole file.
    return done == size || m_file->abandoned();
}

TrackLoadManager::TrackLoadManager(QObject *parent, TrackSourceOpener opener)
    : QObject(parent)
    , m_opener(opener ? std::move(opener) : TrackSourceOpener(openFile))
{
    s_instance.store(this);
}

TrackLoadManager::~TrackLoadManager()
{
    // Reads still running stop after their current chunk; the pool, destroyed
    // next, waits for them.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const LoadedFilePtr &file : qAsConst(m_files))
        file->m_abandoned.store(true);
    TrackLoadManager *self = this;
    // Clears the pointer only if it still names this loader; one constructed later keeps its own
    // entry.
    s_instance.compare_exchange_strong(self, nullptr);
}

TrackLoadManager *TrackLoadManager::instance()
{
    return s_instance.load();
}

LoadedFilePtr TrackLoadManager::request(const QString &path, int deckIndex)
{
    const bool forDeck = deckIndex >= 0 && deckIndex < kDeckSlots;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Asking again for the path the deck already holds must not release the slot, as that could
    // abandon the read in progress.
    if (forDeck && m_slots[deckIndex] != path) {
        releaseSlotLocked(deckIndex);
        m_slots[deckIndex] = path;
    }
    if (const auto found = m_files.constFind(path); found != m_files.constEnd())
        return found.value();
    if (!forDeck)
        return {};

    auto file = std::make_shared<LoadedFile>();
    m_files.insert(path, file);
    auto *loader = new FileLoaderRunnable(file, path, m_opener);
    connect(loader, &FileLoaderRunnable::done, this,
            [this](const QString &path, bool success, const QString &message) {
                queueReport({path, true, success, message, 1.0f});
            },
            Qt::DirectConnection);
    connect(loader, &FileLoaderRunnable::progress, this,
            [this](const QString &path, float progress) {
                queueReport({path, false, false, QString(), progress});
            },
            Qt::DirectConnection);
    m_pool.start(std::unique_ptr<QRunnable>(loader));
    return file;
}

bool TrackLoadManager::contains(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_files.constFind(path);
    return found != m_files.constEnd() && !found.value()->failed();
}

void TrackLoadManager::release(int deckIndex)
{
    if (deckIndex < 0 || deckIndex >= kDeckSlots)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    releaseSlotLocked(deckIndex);
}

void TrackLoadManager::releaseSlotLocked(int deckIndex)
{
    // The slot is emptied before the search, so that only other decks count. With slots 0 and 1 on
    // one path, releasing 0 still finds it in 1 and the file stays.
    const std::optional<QString> path = std::exchange(m_slots[deckIndex], std::nullopt);
    if (!path || std::find(m_slots.cbegin(), m_slots.cend(), path) != m_slots.cend())
        return;
    if (const LoadedFilePtr file = m_files.take(*path))
        file->m_abandoned.store(true);
}

void TrackLoadManager::queueReport(Report report)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_reportsMutex);
        // Only the report that finds the queue empty posts a wake-up: three reports queued before
        // the loader's thread runs cost one event.
        wake = m_reports.empty();
        m_reports.push_back(std::move(report));
    }
    if (wake)
        QMetaObject::invokeMethod(this, "deliverReports", Qt::QueuedConnection);
}

void TrackLoadManager::deliverReports()
{
    std::vector<Report> reports;
    {
        std::lock_guard<std::mutex> lock(m_reportsMutex);
        // Swapped out under the lock and emitted without it; a report arriving during the emits
        // finds an empty queue and posts its own wake-up.
        reports.swap(m_reports);
    }
    for (const Report &report : reports) {
        if (report.finished)
            emit done(report.path, report.success, report.message);
        else
            emit progress(report.path, report.progress);
    }
}

} // namespace dj::audio

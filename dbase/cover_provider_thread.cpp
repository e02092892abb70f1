/*
 * Answers the views' cover and preview requests from a worker thread. Views queue tracks under the
 * lock; the worker takes one job at a time, works without the lock and answers by signals. A cover
 * job first serves what the cache already holds scaled, then finds one full-size source and scales
 * it for the remaining requests. Pictures are cached under the cover field's text or under the
 * track's path, so lookups try both. The sets of failed downloads need no lock, as only the
 * worker's jobs touch them.
 */
#include "dbase/cover_provider_thread.h"

#include "dbase/cover_image_fetcher.h"
#include "dbase/cover_image_manager.h"
#include "dbase/cover_image_reading.h"
#include "dbase/file_info_thread.h"

#include "common/app_folders.h"
#include "common/text_utils.h"
#include "platform/runtime_assert.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace dj::dbase {

namespace {

// Atomic because they are set from outside the worker. Each use first copies the pointer, so the
// null test and the call see the same value.
std::atomic<CoverProviderThread::StoreCoverLookup> s_storeCoverLookup{nullptr};
std::atomic<CoverProviderThread::PreviewRenderer> s_previewRenderer{nullptr};

const QLatin1String StorePrefixes[] = {QLatin1String("BEATPORT://"), QLatin1String("BEATSOURCE://")};

// The picture named after the album in the track's folder, when it exists. An
// album text that could lead out of that folder is not used as a name.
QString albumPicture(const QString &trackPath, const QString &album)
{
    if (album.contains(QLatin1Char('/')) || album.contains(QLatin1Char('\\')) || album.contains(QLatin1String(".."))
        || album.contains(QChar(0))) {
        qWarning().noquote() << "Cover: the album text is not used as a file name:" << album.toHtmlEscaped();
        return QString();
    }
    const QString picture = QDir(QFileInfo(trackPath).absolutePath()).filePath(album + QLatin1String(".jpg"));
    return QFileInfo::exists(picture) ? picture : QString();
}

} // namespace

void CoverProviderThread::setStoreCoverLookup(StoreCoverLookup lookup)
{
    s_storeCoverLookup = lookup;
}

void CoverProviderThread::setPreviewRenderer(PreviewRenderer renderer)
{
    s_previewRenderer = renderer;
}

QString CoverProviderThread::coversFolder()
{
    return common::getAppDataPath() + QLatin1String("/Covers/");
}

CoverProviderThread::CoverProviderThread()
    : LibraryWorkerThread("cover provider thread"), m_cache(*CoverImageManager::instance())
{
}

CoverProviderThread::~CoverProviderThread()
{
    // The worker uses this class's members and its run(), so it has to end before they are
    // destroyed.
    stopAndWait();
}

void CoverProviderThread::addRequest(const TrackPtr &track, QSize size, const QVariant &data, bool preview)
{
    if (!QUAVEX_ASSERT(track))
        return;
    const QString path = track->absolutePath();
    std::lock_guard<std::mutex> locker(m_lock);
    if (preview) {
        // A track waits for one preview at a time; a repeated request is dropped, and the context
        // of the first is the one handed back.
        if (m_previewQueue.contains(track))
            return;
        m_previewQueue.append(track);
        m_previewData.insert(path, data);
        return;
    }
    const auto waiting = m_requests.find(path);
    if (waiting == m_requests.end()) {
        // The request list and the queue entry are made together here and taken together by
        // takeWork, so a path with a list already has its track queued.
        m_requests.insert(path, {CoverRequest{size, data}});
        m_coverQueue.prepend(track);
        m_position.toFront();
        return;
    }
    // A repeated wish leaves the queue's order alone and only gives the track's index to the
    // serving position.
    m_position.jumpTo(m_coverQueue.indexOf(track), true);
    // Only an exact repeat is dropped. The same size with another context stays, because each
    // context gets its own answer.
    for (const CoverRequest &request : qAsConst(*waiting)) {
        if (request.size == size && request.data == data)
            return;
    }
    waiting->append(CoverRequest{size, data});
}

void CoverProviderThread::run()
{
    TrackPtr track;
    QList<CoverRequest> requests;
    QVariant previewData;
    for (;;) {
        switch (takeWork(track, requests, previewData)) {
        case Work::Cover:
            Job_Process_Cover(track, requests);
            break;
        case Work::Preview:
            processPreview(track, previewData);
            break;
        case Work::None:
            return;
        }
    }
}

// Picks the next job. If previews P1, P2 and covers C1, C2 wait at the start, P2 and P1 go first,
// since no cover has been served in this run. If P3 and P4 arrive while C1 is made, the order goes
// on as P4, C2, P3: after the first cover the two kinds take turns.
CoverProviderThread::Work CoverProviderThread::takeWork(TrackPtr &track, QList<CoverRequest> &requests,
                                                        QVariant &previewData)
{
    std::lock_guard<std::mutex> locker(m_lock);
    const bool hasCover = !m_requests.isEmpty() && !m_coverQueue.isEmpty();
    const bool hasPreview = !m_previewQueue.isEmpty();
    // The test for work and endRun share one hold of the lock, so a request is queued either
    // before the test, and seen by it, or after the run has ended. A stop leaves the queues as
    // they are.
    if (isStopRequested() || (!hasCover && !hasPreview)) {
        m_coverServed = m_runServedCover = false;
        endRun();
        return Work::None;
    }
    if (hasPreview && (!m_runServedCover || m_coverServed || !hasCover)) {
        track = m_previewQueue.takeLast();
        previewData = m_previewData.take(track->absolutePath());
        m_coverServed = false;
        return Work::Preview;
    }
    // A cover is certain to be waiting here: without one, the branch above has taken the preview.
    track = m_coverQueue.takeAt(m_position.take(m_coverQueue.size()));
    requests = m_requests.take(track->absolutePath());
    m_coverServed = m_runServedCover = true;
    return Work::Cover;
}

// Works in two passes: requests the cache can answer are answered and removed, and only the rest
// pay for finding and scaling a source.
void CoverProviderThread::Job_Process_Cover(const TrackPtr &track, QList<CoverRequest> requests)
{
    const QString path = track->absolutePath();
    const QString coverImage = track->coverImage();
    for (auto request = requests.begin(); request != requests.end();) {
        // A cover is stored under the cover field's text or, when it came from the tags or a
        // download, under the track's path.
        if (m_cache.getImage(coverImage, path, request->size).isNull()) {
            ++request;
            continue;
        }
        emit updateCoverForTrack(path, request->size, request->data);
        // erase returns the following request, so only the branch that keeps one steps forward.
        request = requests.erase(request);
    }
    if (requests.isEmpty())
        return;
    Source source = cachedSource(path, coverImage);
    if (source.image.isNull())
        source = findSource(track);
    // One signal answers all the requests still open, whatever their sizes.
    if (source.image.isNull()) {
        m_cache.setNoCover(path, true);
        emit updateCoverForTrack(path, QSize(0, 0), QVariant(QSize(0, 0)));
        return;
    }
    for (const CoverRequest &request : qAsConst(requests)) {
        // Two requests of one size with different contexts scale the picture once; the second
        // finds it here.
        if (m_cache.getScaledImage(source.key, request.size).isNull())
            m_cache.insertScaled(source.key, request.size, source.image, !request.data.isNull());
        // Read back because insertScaled keeps nothing when the scaled picture exceeds its budget,
        // and the signal promises a cached picture.
        if (!m_cache.getScaledImage(source.key, request.size).isNull())
            emit updateCoverForTrack(path, request.size, request.data);
    }
}

// When both lookups miss, the key is still filled in, so callers must go by the null image.
CoverProviderThread::Source CoverProviderThread::cachedSource(const QString &path, const QString &coverImage)
{
    const QImage byPath = m_cache.getCachedImage(path, CoverImageManager::SourceCache);
    if (!byPath.isNull())
        return Source{byPath, path};
    return Source{m_cache.getCachedImage(coverImage, CoverImageManager::SourceCache), coverImage};
}

// A filled cover field is used directly. Only an empty one leads to the tags and then to the cover
// files.
CoverProviderThread::Source CoverProviderThread::findSource(const TrackPtr &track)
{
    const QString folder = coversFolder();
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    const QString coverFile = CoverImageFetcher::coverFilePath(folder, track->album(), track->artist());
    const QString path = track->absolutePath();
    QString coverImage = track->coverImage();
    if (coverImage.isEmpty() && !path.startsWith(QLatin1String("QOBUZ~"))) {
        AudioMediaInfo tags;
        // Without a reader, or for an online track, the tags stay empty and the search goes on
        // with the files.
        const FileInfoThread::TagReader reader = FileInfoThread::tagReader();
        if (reader && !common::isOnlineLocator(path))
            reader(path, tags, true);
        // Tag pictures have no file to name, so they are keyed by the track's path and the record
        // stays unchanged.
        if (!tags.cover.isNull()) {
            m_cache.insertImage(path, tags.cover, CoverImageManager::SourceCache);
            return Source{tags.cover, path};
        }
        coverImage = findCoverFile(track, coverFile);
    }
    if (coverImage.isEmpty())
        return Source();
    return sourceFromCoverField(track, coverImage, coverFile);
}

QString CoverProviderThread::findCoverFile(const TrackPtr &track, const QString &coverFile)
{
    const QString album = track->album();
    // The picture beside the track and the store download both depend on the album text, so
    // without one there is nothing to look for.
    if (album.isEmpty())
        return QString();
    const QString path = track->absolutePath();
    QString found = albumPicture(path, album);
    if (found.isEmpty() && QFileInfo::exists(coverFile))
        found = coverFile;
    if (found.isEmpty() && !m_failedDownloads.contains(coverFile))
        found = downloadStoreCover(path, track, coverFile);
    if (!found.isEmpty())
        takeCoverFile(track, found);
    return found;
}

QString CoverProviderThread::downloadStoreCover(const QString &path, const TrackPtr &track,
                                                const QString &coverFile)
{
    for (const QLatin1String &prefix : StorePrefixes) {
        if (!path.contains(prefix))
            continue;
        bool isNumber = false;
        const qint64 id = QString(path).remove(prefix).toLongLong(&isNumber);
        const StoreCoverLookup lookup = s_storeCoverLookup;
        // Not noted as a failed download, so the track can be tried again once a lookup is
        // registered.
        if (!isNumber || !lookup)
            return QString();
        const QString service = QString(prefix).chopped(3); // without "://"
        if (download(lookup(service, id), track, coverFile))
            return coverFile;
        m_failedDownloads.insert(coverFile);
        return QString();
    }
    return QString();
}

// Tries the cached picture, then a fetchable address, then a picture file. An existing file of
// that name wins over reading the text as an address.
CoverProviderThread::Source CoverProviderThread::sourceFromCoverField(const TrackPtr &track,
                                                                      const QString &coverImage,
                                                                      const QString &coverFile)
{
    const QImage cached = m_cache.getCachedImage(coverImage, CoverImageManager::SourceCache);
    if (!cached.isNull())
        return Source{cached, coverImage};
    QString error;
    if (!QFileInfo::exists(coverImage) && CoverImageFetcher::isFetchable(coverImage)) {
        // A cover file already on disk spares the download, and an address that failed before is
        // not asked again.
        const bool haveFile = QFileInfo::exists(coverFile)
            || (!m_failedAddresses.contains(coverImage) && download(coverImage, track, coverFile));
        if (!haveFile) {
            // Noting the cover file as well keeps findCoverFile from trying a store download for
            // the same file.
            m_failedDownloads.insert(coverFile);
            m_failedAddresses.insert(coverImage);
            return Source();
        }
        // The record now names the file and no longer the address, so later requests read the file
        // directly.
        takeCoverFile(track, common::normalizePath(coverFile));
        const QImage image = readCoverImage(coverFile, &error);
        if (image.isNull())
            qWarning().noquote() << "Cover: cannot use" << coverFile << '-' << error;
        return Source{image, track->absolutePath()};
    }
    const QImage image = readCoverImage(coverImage, &error);
    if (image.isNull()) {
        qWarning().noquote() << "Cover: cannot use" << coverImage << '-' << error;
        return Source();
    }
    m_cache.insertImage(coverImage, image, CoverImageManager::SourceCache);
    return Source{image, coverImage};
}

bool CoverProviderThread::download(const QString &address, const TrackPtr &track, const QString &coverFile)
{
    if (address.isEmpty())
        return false;
    CoverImageFetcher fetcher;
    // canonicalFilePath is empty for a folder that does not exist, which is why findSource creates
    // the covers folder before any download.
    fetcher.setTrackInfo(track->artist(), track->album(), QFileInfo(QFileInfo(coverFile).path()).canonicalFilePath());
    fetcher.fetch(address);
    // The file itself is the proof of success, so fetch has to be done with it when it returns.
    return QFileInfo::exists(coverFile);
}

void CoverProviderThread::takeCoverFile(const TrackPtr &track, const QString &file)
{
    // Set before the signal, so that a directly connected receiver reads the new name.
    track->setValue(TrackField::coverimage, file);
    emit coverImageFound(track);
}

void CoverProviderThread::processPreview(const TrackPtr &track, const QVariant &data)
{
    const PreviewRenderer renderer = s_previewRenderer;
    const QByteArray waveform = track->waveform();
    if (!renderer || waveform.isEmpty())
        return;
    // Read once, so that the picture and the signal carry the same size.
    const QSize size = m_cache.previewSize();
    const QImage overview = renderer(waveform, size.height());
    if (overview.isNull())
        return;
    const QString path = track->absolutePath();
    // The renderer is given only the height. An overview of 800 x 20 is squeezed to 100 x 20 at
    // the default preview size.
    m_cache.insertImage(path, overview.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                        CoverImageManager::PreviewCache);
    emit updatePreviewImageForTrack(path, size, data);
}

} // namespace dj::dbase

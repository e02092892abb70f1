/*
 * Keeps three stores of pictures and the no-cover marks behind one mutex, which each public call
 * on an instance takes for itself. A read looks a picture up by key and stamps it with a rising
 * use count; a store adds the picture's bytes to a running total and makes room when the budget
 * would be passed. The totals must change together with the hashes, since eviction trusts them and
 * never recounts.
 */
#include "dbase/cover_image_manager.h"

namespace dj {

namespace {

// Packs the width into the high and the height into the low 32 bits: 100 x 20 gives 100 *
// 4294967296 + 20 = 429496729620. Going through quint32 keeps a negative height from spreading its
// sign over the width.
quint64 sizeKey(QSize size)
{
    return quint64(quint32(size.width())) << 32 | quint32(size.height());
}

} // namespace

CoverImageManager::CoverImageManager(const Budgets &budgets) : m_scaledBudget(budgets.scaled)
{
    m_sources.budget = budgets.source;
    m_previews.budget = budgets.preview;
}

CoverImageManager *CoverImageManager::instance()
{
    static CoverImageManager *const manager = new CoverImageManager(Budgets());
    return manager;
}

QImage CoverImageManager::getImage(const QString &key, const QString &fallbackKey, QSize size)
{
    // One lock spans both lookups. std::mutex is not recursive, so they go through scaledLocked
    // and not getScaledImage.
    std::lock_guard<std::mutex> locker(m_lock);
    QImage image;
    if (!key.isEmpty())
        image = scaledLocked(key, size);
    if (image.isNull() && !fallbackKey.isEmpty())
        image = scaledLocked(fallbackKey, size);
    return image;
}

QImage CoverImageManager::getScaledImage(const QString &key, QSize size)
{
    std::lock_guard<std::mutex> locker(m_lock);
    return scaledLocked(key, size);
}

QImage CoverImageManager::scaledLocked(const QString &key, QSize size)
{
    // find leaves the hash as it is on a miss, where operator[] would add an empty entry for the
    // key.
    const auto sizes = m_scaled.find(key);
    if (sizes == m_scaled.end())
        return QImage();
    const auto found = sizes->find(sizeKey(size));
    if (found == sizes->end())
        return QImage();
    found->lastUse = nextUse();
    return found->image;
}

void CoverImageManager::insertScaled(const QString &key, QSize size, const QImage &image, bool expand)
{
    if (image.isNull())
        return;
    // Scaled outside the lock: the views read while it is made.
    const QImage scaled = image.scaled(size, expand ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
    std::lock_guard<std::mutex> locker(m_lock);
    if (scaled.sizeInBytes() > m_scaledBudget) {
        // take returns an entry with a null image of 0 bytes when this size was not stored, so the
        // total stays right.
        if (const auto sizes = m_scaled.find(key); sizes != m_scaled.end())
            m_scaledBytes -= sizes->take(sizeKey(size)).image.sizeInBytes();
        return;
    }
    // The picture about to be replaced still counts here. With a budget of 400 MB, 390 MB held and
    // 20 MB coming, everything goes and the total restarts at 20 MB.
    if (m_scaledBytes + scaled.sizeInBytes() > m_scaledBudget) {
        m_scaled.clear();
        m_scaledBytes = 0;
    }
    // A new slot holds a null image of 0 bytes, so the next line serves both a first store and a
    // replacement.
    CachedImage &slot = m_scaled[key][sizeKey(size)];
    m_scaledBytes += scaled.sizeInBytes() - slot.image.sizeInBytes();
    slot.image = scaled;
    slot.lastUse = nextUse();
}

CoverImageManager::UnscaledCache *CoverImageManager::unscaled(int cache)
{
    return cache == SourceCache ? &m_sources : cache == PreviewCache ? &m_previews : nullptr;
}

void CoverImageManager::insertImage(const QString &key, const QImage &image, int cache)
{
    std::lock_guard<std::mutex> locker(m_lock);
    UnscaledCache *chosen = unscaled(cache);
    // A null picture leaves the key's old one in place.
    if (image.isNull() || !chosen)
        return;
    const qint64 bytes = image.sizeInBytes();
    // A picture it replaces makes room first.
    chosen->bytes -= chosen->images.take(key).image.sizeInBytes();
    // One picture larger than the whole budget is never kept: it would
    // empty the cache and still hold more than its memory.
    if (bytes > chosen->budget)
        return;
    // Ends with room for the picture, as it fits an empty cache. With a budget of 200 MB, 190 MB
    // held and 50 MB coming, dropping an oldest picture of 90 MB is enough.
    while (chosen->bytes + bytes > chosen->budget && !chosen->images.isEmpty()) {
        auto oldest = chosen->images.begin();
        for (auto entry = chosen->images.begin(); entry != chosen->images.end(); ++entry) {
            if (entry->lastUse < oldest->lastUse)
                oldest = entry;
        }
        chosen->bytes -= oldest->image.sizeInBytes();
        chosen->images.erase(oldest);
    }
    chosen->images.insert(key, CachedImage{image, nextUse()});
    chosen->bytes += bytes;
}

QImage CoverImageManager::getCachedImage(const QString &key, int cache)
{
    std::lock_guard<std::mutex> locker(m_lock);
    UnscaledCache *chosen = unscaled(cache);
    if (!chosen)
        return QImage();
    const auto found = chosen->images.find(key);
    if (found == chosen->images.end())
        return QImage();
    found->lastUse = nextUse();
    return found->image;
}

bool CoverImageManager::hasImage(const QString &key, const QString &fallbackKey)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // insertScaled can take a key's last size out and leave its inner hash empty, so finding the
    // key proves nothing.
    const auto hasAny = [this](const QString &name) {
        const auto sizes = m_scaled.constFind(name);
        return sizes != m_scaled.constEnd() && !sizes->isEmpty();
    };
    return hasAny(key) || hasAny(fallbackKey);
}

QSize CoverImageManager::previewSize()
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_previewSize;
}

void CoverImageManager::setPreviewSize(QSize size)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (size == m_previewSize)
        return;
    m_previewSize = size;
    // Previews are keyed without their size, so old ones would be handed out as if they had the
    // new size.
    m_previews.images.clear();
    m_previews.bytes = 0;
}

void CoverImageManager::clearPreviewCache()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_previews.images.clear();
    m_previews.bytes = 0;
}

void CoverImageManager::setNoCover(const QString &path, bool noCover)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (noCover)
        m_noCover.insert(path, true);
    else
        m_noCover.remove(path);
}

bool CoverImageManager::hasNoCover(const QString &path)
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_noCover.contains(path);
}

qint64 CoverImageManager::sourceBytes()
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_sources.bytes;
}

qint64 CoverImageManager::previewBytes()
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_previews.bytes;
}

qint64 CoverImageManager::scaledBytes()
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_scaledBytes;
}

} // namespace dj

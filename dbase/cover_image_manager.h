#pragma once

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include <mutex>

namespace dj {

// The process-wide memory cache of the pictures that track views show: album
// covers in full size (source pictures), the same covers scaled to the sizes
// the views ask for, and waveform preview pictures; and the marks of tracks
// without a cover. Filled by the cover provider thread, read by the views on
// every repaint. Each kind of picture has a byte budget: source and preview
// pictures are evicted least recently used first, the scaled ones are all
// dropped at once. Pictures are handed out as (shared) copies.
class CoverImageManager
{
public:
    // The two caches of unscaled pictures, by number.
    static constexpr int SourceCache = 0;
    static constexpr int PreviewCache = 1;

    struct Budgets
    {
        qint64 source = 200LL * 1024 * 1024;
        qint64 preview = 200LL * 1024 * 1024;
        qint64 scaled = 400LL * 1024 * 1024; // all sizes of all keys together
    };

    explicit CoverImageManager(const Budgets &budgets);
    CoverImageManager(const CoverImageManager &) = delete;
    CoverImageManager &operator=(const CoverImageManager &) = delete;

    // The one instance, with the standard budgets, made on first use and never deleted.
    static CoverImageManager *instance();

    // The scaled picture of key at exactly this size; else that of
    // fallbackKey; else a null picture.
    QImage getImage(const QString &key, const QString &fallbackKey, QSize size);
    QImage getScaledImage(const QString &key, QSize size);
    // Stores the picture scaled smoothly to size keeping its aspect ratio:
    // with expand it covers the size, without it fits inside.
    void insertScaled(const QString &key, QSize size, const QImage &image, bool expand);
    // Stores an unscaled picture in the chosen cache (SourceCache or
    // PreviewCache); one larger than the cache's budget only takes the key's
    // old picture out. The same holds for a scaled picture.
    void insertImage(const QString &key, const QImage &image, int cache);
    QImage getCachedImage(const QString &key, int cache);
    // Whether either key has a scaled picture of any size.
    bool hasImage(const QString &key, const QString &fallbackKey);

    QSize previewSize();
    // A new size empties the preview pictures.
    void setPreviewSize(QSize size);
    void clearPreviewCache();

    void setNoCover(const QString &path, bool noCover);
    bool hasNoCover(const QString &path);

    // The bytes the cache holds of each kind.
    qint64 sourceBytes();
    qint64 previewBytes();
    qint64 scaledBytes();

private:
    struct CachedImage
    {
        QImage image;
        quint64 lastUse = 0; // the use count at the last store or read
    };
    struct UnscaledCache
    {
        QHash<QString, CachedImage> images;
        qint64 bytes = 0;
        qint64 budget = 0;
    };

    // Under m_lock.
    UnscaledCache *unscaled(int cache);
    QImage scaledLocked(const QString &key, QSize size);
    quint64 nextUse() { return ++m_uses; }

    std::mutex m_lock; // everything below
    quint64 m_uses = 0;
    QHash<QString, QHash<quint64, CachedImage>> m_scaled; // key, then the size (width << 32 | height)
    qint64 m_scaledBytes = 0;
    const qint64 m_scaledBudget;
    UnscaledCache m_sources;
    UnscaledCache m_previews;
    QSize m_previewSize{100, 20};
    QHash<QString, bool> m_noCover;
};

} // namespace dj

/*
 * Tests the picture cache with byte budgets small enough to work out by hand. Source pictures and
 * previews sit in numbered caches under a key, while scaled pictures are stored by path and
 * requested size and have a budget of their own. The tests insert pictures, then read back both
 * the pictures and the byte totals, so a wrong eviction and a wrong count both show. Each test
 * builds its own manager, so no state passes between them.
 */
#include "dbase/cover_image_manager.h"

#include <gtest/gtest.h>

namespace dj {
namespace {

// A plain picture of 10 x 10 pixels: 400 bytes.
QImage picture(QRgb colour, QSize size = QSize(10, 10))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// With pictures of 400 bytes, the source cache holds exactly three and the preview cache two. The
// scaled budget of 1000 bytes is no multiple of 400, as scaled pictures have sizes of their own.
CoverImageManager::Budgets smallBudgets()
{
    CoverImageManager::Budgets budgets;
    budgets.source = 1200;
    budgets.preview = 800;
    budgets.scaled = 1000;
    return budgets;
}

TEST(CoverImageManager, AFullCacheEvictsTheLeastRecentlyUsedPictures)
{
    CoverImageManager cache(smallBudgets());
    for (const char *key : {"A", "B", "C"})
        cache.insertImage(QLatin1String(key), picture(qRgb(1, 2, 3)), CoverImageManager::SourceCache);
    EXPECT_EQ(cache.sourceBytes(), 1200);
    // This read also makes A the most recently used picture. B is then the oldest, so it is B that
    // has to go when D arrives; without the read it would be A.
    EXPECT_FALSE(cache.getCachedImage(QStringLiteral("A"), CoverImageManager::SourceCache).isNull());

    cache.insertImage(QStringLiteral("D"), picture(qRgb(4, 5, 6)), CoverImageManager::SourceCache);
    EXPECT_TRUE(cache.getCachedImage(QStringLiteral("B"), CoverImageManager::SourceCache).isNull());
    for (const char *key : {"A", "C", "D"})
        EXPECT_FALSE(cache.getCachedImage(QLatin1String(key), CoverImageManager::SourceCache).isNull()) << key;
    EXPECT_EQ(cache.sourceBytes(), 1200);

    cache.insertImage(QStringLiteral("D"), picture(qRgb(7, 8, 9)), CoverImageManager::SourceCache);
    EXPECT_EQ(cache.sourceBytes(), 1200) << "a picture replaced under its key is not counted twice";
    EXPECT_EQ(cache.getCachedImage(QStringLiteral("D"), CoverImageManager::SourceCache).pixel(0, 0), qRgb(7, 8, 9));
}

TEST(CoverImageManager, APictureLargerThanItsWholeCacheIsNeverKept)
{
    CoverImageManager cache(smallBudgets());
    // 40 * 10 pixels of 4 bytes exceed even an empty source cache of 1200 bytes, so evicting
    // others could never make room.
    const QImage huge = picture(qRgb(1, 1, 1), QSize(40, 10)); // 1600 bytes
    for (const char *key : {"A", "B", "C"})
        cache.insertImage(QLatin1String(key), picture(qRgb(1, 2, 3)), CoverImageManager::SourceCache);
    cache.insertImage(QStringLiteral("huge"), huge, CoverImageManager::SourceCache);
    EXPECT_TRUE(cache.getCachedImage(QStringLiteral("huge"), CoverImageManager::SourceCache).isNull());
    EXPECT_EQ(cache.sourceBytes(), 1200) << "nothing was evicted for it";
    // Under a key that held a picture, the old one goes: it is not the key's picture any more.
    cache.insertImage(QStringLiteral("B"), huge, CoverImageManager::SourceCache);
    EXPECT_TRUE(cache.getCachedImage(QStringLiteral("B"), CoverImageManager::SourceCache).isNull());
    EXPECT_EQ(cache.sourceBytes(), 800);

    // The last argument chooses between fitting inside the size (false) and covering it (true).
    // Fitted into 10 x 10, the 40 x 10 picture becomes 10 x 2, as 2.5 is cut to 2. Covering 20 x
    // 20 takes 80 x 20 pixels, or 6400 bytes, which is over the budget of 1000.
    cache.insertScaled(QStringLiteral("/music/a.mp3"), QSize(10, 10), huge, false);
    cache.insertScaled(QStringLiteral("/music/a.mp3"), QSize(20, 20), huge, true);
    EXPECT_FALSE(cache.getScaledImage(QStringLiteral("/music/a.mp3"), QSize(10, 10)).isNull());
    EXPECT_TRUE(cache.getScaledImage(QStringLiteral("/music/a.mp3"), QSize(20, 20)).isNull());
    EXPECT_EQ(cache.scaledBytes(), 10 * 2 * 4);
    // A 10 x 40 picture already covers 10 x 10 and keeps its 1600 bytes, too many to store. The 80
    // bytes held for the same path and size must go all the same, leaving 0.
    cache.insertScaled(QStringLiteral("/music/a.mp3"), QSize(10, 10), picture(0, QSize(10, 40)), true);
    EXPECT_TRUE(cache.getScaledImage(QStringLiteral("/music/a.mp3"), QSize(10, 10)).isNull());
    EXPECT_EQ(cache.scaledBytes(), 0);
}

TEST(CoverImageManager, TheCachesAreChosenByNumberAndOnlyZeroAndOneExist)
{
    CoverImageManager cache(smallBudgets());
    cache.insertImage(QStringLiteral("path"), picture(qRgb(1, 0, 0)), CoverImageManager::PreviewCache);
    // Number 2 names no cache: the call must neither store the red value 2 nor overwrite the
    // preview under the same key.
    cache.insertImage(QStringLiteral("path"), picture(qRgb(2, 0, 0)), 2);
    EXPECT_TRUE(cache.getCachedImage(QStringLiteral("path"), CoverImageManager::SourceCache).isNull());
    EXPECT_EQ(cache.getCachedImage(QStringLiteral("path"), CoverImageManager::PreviewCache).pixel(0, 0),
              qRgb(1, 0, 0));
    EXPECT_TRUE(cache.getCachedImage(QStringLiteral("path"), 2).isNull());
    EXPECT_EQ(cache.previewBytes(), 400);

    EXPECT_EQ(cache.previewSize(), QSize(100, 20));
    cache.setPreviewSize(QSize(100, 20));
    EXPECT_EQ(cache.previewBytes(), 400) << "the same size keeps the previews";
    // Previews belong to one size, so a real change of size empties their cache.
    cache.setPreviewSize(QSize(200, 20));
    EXPECT_EQ(cache.previewBytes(), 0);
    EXPECT_TRUE(cache.getCachedImage(QStringLiteral("path"), CoverImageManager::PreviewCache).isNull());
}

TEST(CoverImageManager, ScaledPicturesAreFoundBySizeAndDroppedAllAtOnceBeyondTheirBudget)
{
    CoverImageManager cache(smallBudgets());
    const QImage wide = picture(qRgb(0, 0, 9), QSize(40, 20));
    cache.insertScaled(QStringLiteral("/music/a.mp3"), QSize(10, 10), wide, true);
    cache.insertScaled(QStringLiteral("/music/b.mp3"), QSize(10, 10), wide, false);
    // Covering 10 x 10 turns 40 x 20 into 20 x 10 (800 bytes), fitting turns it into 10 x 5 (200
    // bytes). Together they reach the budget of 1000 exactly, which is still allowed.
    EXPECT_EQ(cache.getScaledImage(QStringLiteral("/music/a.mp3"), QSize(10, 10)).size(), QSize(20, 10));
    EXPECT_EQ(cache.getScaledImage(QStringLiteral("/music/b.mp3"), QSize(10, 10)).size(), QSize(10, 5));
    EXPECT_TRUE(cache.getScaledImage(QStringLiteral("/music/a.mp3"), QSize(20, 20)).isNull());
    EXPECT_EQ(cache.scaledBytes(), 800 + 200);

    // The cover path is tried first and the track path second, so an empty or unknown cover path
    // still finds the track's picture.
    EXPECT_FALSE(cache.getImage(QString(), QStringLiteral("/music/a.mp3"), QSize(10, 10)).isNull());
    EXPECT_FALSE(cache.getImage(QStringLiteral("/covers/none.jpg"), QStringLiteral("/music/a.mp3"), QSize(10, 10))
                     .isNull());
    // The requested size must match exactly; 11 x 10 does not find the picture stored for 10 x 10.
    EXPECT_TRUE(cache.getImage(QStringLiteral("/music/a.mp3"), QString(), QSize(11, 10)).isNull());
    EXPECT_TRUE(cache.hasImage(QStringLiteral("/covers/none.jpg"), QStringLiteral("/music/b.mp3")));
    EXPECT_FALSE(cache.hasImage(QStringLiteral("/covers/none.jpg"), QStringLiteral("/music/c.mp3")));

    // Another 40 bytes would make 1040. Unlike the source cache, which drops its oldest picture,
    // the scaled cache is emptied and then keeps just the new one.
    cache.insertScaled(QStringLiteral("/music/c.mp3"), QSize(5, 5), wide, false);
    EXPECT_EQ(cache.scaledBytes(), 5 * 2 * 4) << "the budget was passed: the others are gone";
    EXPECT_FALSE(cache.hasImage(QStringLiteral("/music/a.mp3"), QStringLiteral("/music/b.mp3")));
    EXPECT_TRUE(cache.hasImage(QStringLiteral("/music/c.mp3"), QString()));

    // A null picture leaves no entry, otherwise hasImage() would report a cover that cannot be
    // drawn.
    cache.insertScaled(QStringLiteral("/music/d.mp3"), QSize(5, 5), QImage(), false);
    EXPECT_FALSE(cache.hasImage(QStringLiteral("/music/d.mp3"), QString()));
}

TEST(CoverImageManager, NoCoverMarksComeAndGo)
{
    CoverImageManager cache(smallBudgets());
    EXPECT_FALSE(cache.hasNoCover(QStringLiteral("/music/a.mp3")));
    cache.setNoCover(QStringLiteral("/music/a.mp3"), true);
    EXPECT_TRUE(cache.hasNoCover(QStringLiteral("/music/a.mp3")));
    cache.setNoCover(QStringLiteral("/music/a.mp3"), false);
    EXPECT_FALSE(cache.hasNoCover(QStringLiteral("/music/a.mp3")));
}

} // namespace
} // namespace dj

/*
 * Checks the bytes that carry a dragged record, a number and a text, and the 200 by 200 picture
 * shown while a track is dragged. The byte tests build mime data, compare it with hand-written hex
 * and read it back through readFrom, including malformed input that has to be refused. The picture
 * tests turn pixmaps into images and sample single pixels, so they pin colours at chosen points
 * and not the look of the text. Track titles and covers come from a source registered for the
 * whole process, which the fixture clears after each of its tests.
 */
#include "common/drag_and_drop.h"

#include <QColor>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

namespace dj::common {
namespace {

const QString mimeType = QString::fromLatin1(dragAndDropMimeType);

// The record read, which must succeed exactly when expected.
DragAndDropData readFrom(const QMimeData *mime, bool readable = true)
{
    // Starting from 7 and "previous" shows whether a refused read clears the record: if it left
    // the record alone, callers expecting 0 and a null text would see the old values.
    DragAndDropData record{7, QStringLiteral("previous")};
    EXPECT_EQ(readDragAndDropData(record, mime), readable);
    return record;
}

TEST(DragAndDropTest, ByteLayout)
{
    EXPECT_EQ(mimeType, QStringLiteral("application/quavex-dnd"));
    std::unique_ptr<QMimeData> mime(createDragAndDropMime(2, QStringLiteral("ABCDEFGH")));
    ASSERT_TRUE(mime->hasFormat(mimeType));
    // Big-endian throughout: number 2, then the text length in bytes, 0x10 = 16 for eight UTF-16
    // units, then the units themselves, 'A' being 0041.
    const QByteArray expected = QByteArray::fromHex(
        "00000002" "00000010" "0041004200430044004500460047" "0048");
    EXPECT_EQ(mime->data(mimeType), expected);

    const DragAndDropData record = readFrom(mime.get());
    EXPECT_EQ(record.number, 2);
    EXPECT_EQ(record.text, QStringLiteral("ABCDEFGH"));
}

TEST(DragAndDropTest, RoundTrips)
{
    // Covers a negative number, characters outside Latin-1, the largest qint32, and 513
    // characters, whose length field is 1026 bytes.
    const struct
    {
        qint32 number;
        QString text;
    } cases[] = {
        {-1, QStringLiteral("/music/Caf\u00e9 \u4e2d/track.mp3")},
        {1000, QStringLiteral("x")},
        {2147483647, QString(513, QLatin1Char('a'))},
    };
    for (const auto &c : cases) {
        std::unique_ptr<QMimeData> mime(createDragAndDropMime(c.number, c.text));
        const DragAndDropData record = readFrom(mime.get());
        EXPECT_EQ(record.number, c.number);
        EXPECT_EQ(record.text, c.text);
    }
}

TEST(DragAndDropTest, NullAndEmptyTextsStayDistinct)
{
    // A null text is written as length ffffffff and an empty one as length 0, both with no bytes
    // after it; the reader has to keep the two apart.
    std::unique_ptr<QMimeData> nullMime(createDragAndDropMime(3, QString()));
    EXPECT_EQ(nullMime->data(mimeType), QByteArray::fromHex("00000003ffffffff"));
    const DragAndDropData nullRecord = readFrom(nullMime.get());
    EXPECT_EQ(nullRecord.number, 3);
    EXPECT_TRUE(nullRecord.text.isNull());

    std::unique_ptr<QMimeData> emptyMime(createDragAndDropMime(3, QStringLiteral("")));
    EXPECT_EQ(emptyMime->data(mimeType), QByteArray::fromHex("0000000300000000"));
    const DragAndDropData emptyRecord = readFrom(emptyMime.get());
    EXPECT_FALSE(emptyRecord.text.isNull());
    EXPECT_TRUE(emptyRecord.text.isEmpty());
}

TEST(DragAndDropTest, MissingOrBrokenDataGivesEmptyRecord)
{
    QMimeData other;
    other.setText(QStringLiteral("/music/track.mp3"));

    // The absurd count 7ffffffe is even, so an odd-length check alone does not catch it; it has to
    // be compared with the two bytes that really follow.
    const QByteArray broken[] = {
        QByteArray(),
        QByteArray::fromHex("000002"),                   // integer cut short
        QByteArray::fromHex("00000002"),                 // text missing
        QByteArray::fromHex("000000020000001000410042"), // text cut short
        QByteArray::fromHex("00000002000000030041"),     // odd byte count
        QByteArray::fromHex("000000027ffffffe0041"),     // absurd byte count
        QByteArray::fromHex("0000000200000002004100"),   // a byte past the text
        QByteArray::fromHex("00000002ffffffff00"),       // a byte past a null text
    };

    DragAndDropData fromOther = readFrom(&other, false);
    EXPECT_EQ(fromOther.number, 0);
    EXPECT_TRUE(fromOther.text.isNull());
    DragAndDropData fromNothing = readFrom(nullptr, false);
    EXPECT_EQ(fromNothing.number, 0);
    EXPECT_TRUE(fromNothing.text.isNull());

    for (const QByteArray &bytes : broken) {
        QMimeData mime;
        mime.setData(mimeType, bytes);
        const DragAndDropData record = readFrom(&mime, false);
        EXPECT_EQ(record.number, 0) << bytes.toHex().constData();
        EXPECT_TRUE(record.text.isNull()) << bytes.toHex().constData();
    }
}

TEST(DragAndDropTest, DataStreamOperatorsMatchMimeBytes)
{
    // The inner block destroys the stream before its bytes are compared with those of the mime
    // data.
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << DragAndDropData{5, QStringLiteral("path")};
    }
    std::unique_ptr<QMimeData> mime(createDragAndDropMime(5, QStringLiteral("path")));
    EXPECT_EQ(bytes, mime->data(mimeType));
}

// Knows the title of one path but offers a red cover for any path, so an unknown track must stay
// plain even though a cover could be had.
class FakeTrackSource : public TrackDragSource
{
public:
    bool trackTitle(const QString &path, QString *title) const override
    {
        if (path != QStringLiteral("/music/known.mp3"))
            return false;
        *title = QStringLiteral("Known Title");
        return true;
    }
    QImage cachedCover(const QString &) const override
    {
        QImage cover(50, 50, QImage::Format_ARGB32);
        cover.fill(Qt::red);
        return cover;
    }
};

class TrackDragPixmapTest : public ::testing::Test
{
protected:
    // The registered source is a local of the test body, so the pointer must not stay registered
    // for later tests.
    void TearDown() override { setTrackDragSource(nullptr); }
};

// The inside points at 1 and 198 touch the border, which pins the frame to one pixel. Alpha 102 is
// 40 percent of 255, and the mask drops alpha from the colour comparison.
void expectDarkSquareWithFrame(const QImage &image)
{
    ASSERT_EQ(image.size(), QSize(200, 200));
    for (const QPoint &inside : {QPoint(1, 1), QPoint(100, 100), QPoint(198, 198)}) {
        const QColor colour = image.pixelColor(inside);
        EXPECT_EQ(colour.rgb() & 0xffffff, 0u) << inside.x() << "," << inside.y();
        EXPECT_EQ(colour.alpha(), 102) << inside.x() << "," << inside.y();
    }
    for (const QPoint &frame : {QPoint(0, 0), QPoint(100, 0), QPoint(0, 100), QPoint(199, 100),
                                QPoint(100, 199), QPoint(199, 199)}) {
        EXPECT_EQ(image.pixelColor(frame), QColor(Qt::white)) << frame.x() << "," << frame.y();
    }
}

TEST_F(TrackDragPixmapTest, UnknownTrackIsDarkSquareWithFrame)
{
    expectDarkSquareWithFrame(createTrackDragPixmap(QStringLiteral("/music/unknown.mp3")).toImage());

    FakeTrackSource source;
    setTrackDragSource(&source);
    expectDarkSquareWithFrame(createTrackDragPixmap(QStringLiteral("/music/unknown.mp3")).toImage());
}

TEST_F(TrackDragPixmapTest, KnownTrackShowsCoverAndTitle)
{
    // Drawn before a source is registered, so the same path yields the plain picture to compare
    // against.
    const QImage unknown = createTrackDragPixmap(QStringLiteral("/music/known.mp3")).toImage();
    FakeTrackSource source;
    setTrackDragSource(&source);
    const QImage known = createTrackDragPixmap(QStringLiteral("/music/known.mp3")).toImage();
    ASSERT_EQ(known.size(), QSize(200, 200));
    EXPECT_NE(known, unknown);
    EXPECT_GT(known.pixelColor(100, 190).red(), 0); // the cover, below the text
    EXPECT_EQ(known.pixelColor(0, 0), QColor(Qt::white));
}

TEST(DragPictureTest, DrawTextOnImage)
{
    const QImage plain = drawTextOnImage(QImage(), QString()).toImage();
    ASSERT_EQ(plain.size(), QSize(200, 200));
    EXPECT_EQ(plain.pixelColor(100, 100).alpha(), 102);
    EXPECT_EQ(plain.pixelColor(100, 100).rgb() & 0xffffff, 0u);

    // A 10 by 10 picture has to be enlarged to tint the pixel at (100, 190).
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    const QImage withImage = drawTextOnImage(picture, QString()).toImage();
    EXPECT_GT(withImage.pixelColor(100, 190).blue(), 0);

    const QImage withText = drawTextOnImage(QImage(), QStringLiteral("Some sample name")).toImage();
    EXPECT_NE(withText, plain);
    EXPECT_EQ(withText.pixelColor(100, 195), plain.pixelColor(100, 195)); // text stays at the top
}

} // namespace
} // namespace dj::common

/*
 * Packs a number and a text into a drag's MIME object, checks and unpacks them at the drop, and
 * paints the drag pictures. The stream operators define the byte layout, and readDragAndDropData
 * tests that same layout by hand before streaming, so the two must change together. Track pictures
 * take title and cover from one process-wide source pointer; with none installed, or an unknown
 * path, only the background and frame are drawn.
 */
#include "common/drag_and_drop.h"

#include <QColor>
#include <QtEndian>
#include <QFont>
#include <QMimeData>
#include <QPainter>
#include <QRect>

#include <atomic>

namespace dj::common {

namespace {

constexpr int dragPixmapSize = 200;

// A borrowed pointer, not deleted here. The release store pairs with the acquire load, so a thread
// that sees the pointer also sees the finished object behind it.
std::atomic<const TrackDragSource *> trackDragSource{nullptr};

QPixmap dragBackground()
{
    QPixmap pixmap(dragPixmapSize, dragPixmapSize);
    pixmap.fill(QColor(0, 0, 0, 102));
    return pixmap;
}

void setUpPainter(QPainter &painter)
{
    painter.setPen(Qt::white);
    QFont font;
    font.fromString(QStringLiteral("Arial Condensed,24,-1,5,50,0,0,0,0,0"));
    painter.setFont(font);
}

void drawImageAndText(QPainter &painter, const QImage &image, const QString &text)
{
    const QRect area(0, 0, dragPixmapSize, dragPixmapSize);
    if (!image.isNull()) {
        painter.setOpacity(0.4);
        // The image is stretched to the square whatever its proportions; opacity then returns to
        // full so that the text stays solid.
        painter.drawImage(area, image);
        painter.setOpacity(1.0);
    }
    painter.drawText(area, Qt::AlignTop | Qt::AlignHCenter | Qt::TextWordWrap, text);
}

} // namespace

QDataStream &operator<<(QDataStream &out, const DragAndDropData &record)
{
    return out << record.number << record.text;
}

QDataStream &operator>>(QDataStream &in, DragAndDropData &record)
{
    return in >> record.number >> record.text;
}

QMimeData *createDragAndDropMime(qint32 number, const QString &text)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << DragAndDropData{number, text};
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(dragAndDropMimeType), bytes);
    return mime;
}

bool readDragAndDropData(DragAndDropData &record, const QMimeData *mime)
{
    // Cleared first, so each early return leaves the defaults rather than the caller's old values.
    record = DragAndDropData();
    const QByteArray bytes = mime ? mime->data(QLatin1String(dragAndDropMimeType)) : QByteArray();
    // The number and the text's byte count (all ones for a null text), then
    // the text in UTF-16: the count must match the bytes that follow exactly.
    constexpr int headerBytes = 8;
    if (bytes.size() < headerBytes)
        return false;
    const auto textBytes = qFromBigEndian<quint32>(bytes.constData() + 4);
    // For "abc" the count is 6 and the total 14; a null text gives 8. The 64-bit sum keeps a huge
    // count from wrapping round to a small total.
    const qint64 expected = headerBytes + (textBytes == 0xffffffffu ? 0 : qint64(textBytes));
    if (textBytes % 2 != 0 && textBytes != 0xffffffffu)
        return false;
    if (expected != bytes.size())
        return false;
    QDataStream in(bytes);
    DragAndDropData read;
    in >> read;
    if (in.status() != QDataStream::Ok)
        return false;
    record = read;
    return true;
}

TrackDragSource::~TrackDragSource() = default;

void setTrackDragSource(const TrackDragSource *source)
{
    trackDragSource.store(source, std::memory_order_release);
}

QPixmap drawTextOnImage(const QImage &image, const QString &text)
{
    QPixmap pixmap = dragBackground();
    QPainter painter(&pixmap);
    setUpPainter(painter);
    drawImageAndText(painter, image, text);
    painter.end();
    return pixmap;
}

QPixmap createTrackDragPixmap(const QString &trackPath)
{
    QPixmap pixmap = dragBackground();
    QPainter painter(&pixmap);
    setUpPainter(painter);

    // Loaded once, so the null test and both calls use the same pointer even if another is
    // installed meanwhile.
    const TrackDragSource *source = trackDragSource.load(std::memory_order_acquire);
    QString title;
    if (source && source->trackTitle(trackPath, &title))
        drawImageAndText(painter, source->cachedCover(trackPath), title);

    // Pixels run from 0 to 199; a line at 200 would fall outside the picture.
    const int last = dragPixmapSize - 1;
    painter.drawLine(0, 0, last, 0);
    painter.drawLine(0, 0, 0, last);
    painter.drawLine(last, 0, last, last);
    painter.drawLine(0, last, last, last);
    painter.end();
    return pixmap;
}

} // namespace dj::common

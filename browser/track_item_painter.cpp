/*
 * Draws one table cell's picture value inside the cell's rectangle. The caller's mode chooses the
 * drawing, not the constructor used, so the value must carry the members that mode reads; the
 * others keep their defaults. paint() clips to the rectangle and restores the painter afterwards.
 * The size hint also sets the spacing of the stars, and the rating editor uses the same width to
 * turn a pointer position into a count, so the two must change together.
 */
#include "browser/track_item_painter.h"

#include "dbase/vplaylist_database.h"

#include <QGuiApplication>
#include <QPainter>

namespace dj::dbase {

TrackItemPainter::TrackItemPainter(int starCount, int maxStars, const QString &text)
    : starCount(starCount)
    , maxStars(maxStars)
    , text(text)
{
}

TrackItemPainter::TrackItemPainter(const QColor &color, const QString &keyName)
    : color(color)
    , keyName(keyName)
{
}

TrackItemPainter::TrackItemPainter(const QImage &image)
    : image(image)
{
}

TrackItemPainter::TrackItemPainter(const QImage &image, const QString &caption)
    : image(image)
    , caption(caption)
{
}

void TrackItemPainter::paint(QPainter *painter, const QRect &rect, const QPalette &palette, int mode) const
{
    painter->save();
    painter->setPen(palette.color(QPalette::Text));
    painter->setClipRect(rect);
    switch (mode) {
    case 0: {
        const QImage star = VPlaylistDatabase::instance()->getListIcon(0);
        // With five places the step is 80 / 5 = 16 pixels; without star places it is 0, which
        // avoids a division by zero.
        const int step = maxStars > 0 ? sizeHint().width() / maxStars : 0;
        for (int i = 0; i < starCount; ++i)
            painter->drawImage(QPoint(rect.x() + i * step, rect.y()), star);
        break;
    }
    case 2:
        painter->drawText(QRect(rect.x() + 15, rect.y(), rect.width() - 15, rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, text);
        break;
    case 3:
        if (!image.isNull()) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(rect.topLeft(), image);
        }
        break;
    case 4: {
        // The mark takes the middle three fifths of the height: in a cell of 30 pixels it is 18
        // high with 6 above and below.
        const float f = float(rect.height()) / 5.0f;
        const int side = int(f * 3);
        const QPen pen = painter->pen();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(color);
        painter->setBrush(QBrush(color));
        painter->drawRoundedRect(QRect(rect.x() + 1, rect.y() + int(f), side, side), 3, 3, Qt::AbsoluteSize);
        // The mark's colour was set as the pen; the name beside it needs the text colour back.
        painter->setPen(pen);
        painter->drawText(QRect(rect.x() + side + 5, rect.y(), rect.width() - 15, rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, keyName);
        break;
    }
    case 6:
        if (!image.isNull())
            painter->drawImage(rect.topLeft(), image);
        break;
    case 5:
    case 7:
    case 8:
    case 9:
        // A caption takes the place of the image even when both are set.
        if (!caption.isEmpty()) {
            painter->drawText(rect, Qt::AlignCenter, caption);
        } else if (!image.isNull()) {
            // The image's pixels are device pixels: at a ratio of 2 one of 32 pixels is drawn 16
            // wide, at full sharpness, centred in the cell.
            const qreal ratio = qApp->devicePixelRatio();
            const QSize size(int(image.width() / ratio), int(image.height() / ratio));
            painter->drawImage(QRect(QPoint(rect.x() + rect.width() / 2 - size.width() / 2,
                                            rect.y() + rect.height() / 2 - size.height() / 2),
                                     size),
                               image);
        }
        break;
    default:
        break;
    }
    painter->restore();
}

QSize TrackItemPainter::sizeHint() const
{
    return maxStars > 0 ? QSize(maxStars * 16, maxStars * 16) : QSize(20, 20);
}

void registerTrackItemPainter()
{
    // Registration by name lets queued signals and name lookups carry the type.
    qRegisterMetaType<TrackItemPainter>("dj::dbase::TrackItemPainter");
}

} // namespace dj::dbase

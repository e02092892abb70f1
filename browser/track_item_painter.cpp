#include "browser/track_item_painter.h"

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

void registerTrackItemPainter()
{
    qRegisterMetaType<TrackItemPainter>("dj::dbase::TrackItemPainter");
}

} // namespace dj::dbase

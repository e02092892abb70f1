#pragma once

#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QString>

namespace dj::dbase {

// The value of a track table cell that the delegate draws as a picture: the
// rating stars, the genre text, the key mark, a cover, a preview or an icon,
// and the deck numbers drawn in place of an image.
class TrackItemPainter
{
public:
    TrackItemPainter() = default;
    TrackItemPainter(int starCount, int maxStars, const QString &text);
    TrackItemPainter(const QColor &color, const QString &keyName);
    explicit TrackItemPainter(const QImage &image);
    TrackItemPainter(const QImage &image, const QString &caption);

    int starCount = 0;
    int maxStars = 5;
    QString text;
    QImage image;
    QColor color;
    QString keyName;
    QString caption;
};

// Registers the painter value as "dj::dbase::TrackItemPainter". Idempotent.
void registerTrackItemPainter();

} // namespace dj::dbase

Q_DECLARE_METATYPE(dj::dbase::TrackItemPainter)

#pragma once

#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QPalette>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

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

    // Draws the value into the rectangle in one of the cell modes: 0 stars,
    // 2 genre text, 3 cover, 4 key mark, 5 and 7 to 9 a centred icon or
    // caption, 6 preview. Other modes draw nothing.
    void paint(QPainter *painter, const QRect &rect, const QPalette &palette, int mode) const;
    // 16 pixels a star place each way; 20 x 20 without star places.
    QSize sizeHint() const;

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

/*
 * Renders a vector image into a QImage, obtained through sharedLook, and paints it over the
 * widget. set_image and set_zoom both end in set_svg, which stores the path and scale so that a
 * later zoom can render the same file again.
 */
#include "view/logos/logo_view.h"

#include "view/skin/skin_definition.h"
#include "view/skin/skin_images.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

namespace dj::view {

namespace {

QSize roundedTimes(const QSize &size, double factor)
{
    return QSize(qRound(size.width() * factor), qRound(size.height() * factor));
}

} // namespace

QSize logoPixelSize(const QSizeF &viewBox, qreal ratio, float zoom, double scale)
{
    // A box 15 wide at ratio 1.5 gives 23 pixels (from 22.5), and zoom 1.5 then gives 35 (from
    // 34.5); one product, 33.75, would give 34.
    const QSize pixels(qRound(viewBox.width() * ratio), qRound(viewBox.height() * ratio));
    return roundedTimes(roundedTimes(pixels, zoom), scale);
}

logo_view::logo_view(QWidget *parent)
    : QWidget(parent)
{
}

logo_view::logo_view(QWidget *parent, const QString &name)
    : QWidget(parent)
{
    if (!name.isEmpty())
        set_image(name);
}

void logo_view::set_image(const QString &name)
{
    set_svg(vectorImagePath(name.section(QLatin1Char(';'), 0, 0)), 1);
}

void logo_view::set_zoom(float z)
{
    // Stored even without a picture, so the next set_svg uses it.
    zoom = z;
    if (!svg_path.isEmpty())
        set_svg(svg_path, scale);
}

bool logo_view::set_svg(const QString &path, double s)
{
    if (!QFile::exists(path))
        return false;
    scale = s;
    svg_path = path;
    const qreal ratio = qApp->devicePixelRatio();
    const QString look = QStringLiteral("logo %1 %2").arg(double(zoom)).arg(s);
    image = sharedLook<QImage>(lookKey(path, look, ratio), [&] {
        QSvgRenderer renderer(path);
        QImage picture(logoPixelSize(renderer.viewBoxF().size(), ratio, zoom, s), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        renderer.render(&painter);
        return picture;
    });
    // The picture is in device pixels: 46 at ratio 2 make a widget 23 wide. Equal minimum and
    // maximum keep a layout from stretching it.
    const QSize logical = roundedTimes(image.size(), 1.0 / ratio);
    setMinimumSize(logical);
    setMaximumSize(logical);
    return true;
}

void logo_view::paintEvent(QPaintEvent *)
{
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QRectF(rect()), image);
}

} // namespace dj::view

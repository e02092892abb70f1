#include "view/logos/logo_view.h"

#include "view/skin/skin_definition.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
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
    renderer.load(path);
    const qreal ratio = qApp->devicePixelRatio();
    const QSize pixels = logoPixelSize(renderer.viewBoxF().size(), ratio, zoom, s);
    const QSize logical = roundedTimes(pixels, 1.0 / ratio);
    setMinimumSize(logical);
    setMaximumSize(logical);
    image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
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

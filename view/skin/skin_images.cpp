#include "view/skin/skin_images.h"

#include <QPainter>
#include <QSvgRenderer>

namespace dj::view {

QImage renderElement(QSvgRenderer &renderer, const QString &id, qreal pixelRatio)
{
    const QRectF box = renderer.viewBoxF();
    const QSize size = (box.size() * pixelRatio).toSize();
    if (!renderer.elementExists(id) || size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QRectF bounds = renderer.transformForElement(id).mapRect(renderer.boundsOnElement(id));
    const qreal sx = size.width() / box.width();
    const qreal sy = size.height() / box.height();
    QPainter painter(&image);
    renderer.render(&painter, id,
                    QRectF((bounds.x() - box.x()) * sx, (bounds.y() - box.y()) * sy, bounds.width() * sx,
                           bounds.height() * sy));
    return image;
}

QImage loadPremultiplied(const QString &path)
{
    const QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace dj::view

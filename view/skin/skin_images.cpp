/*
 * Renders single SVG elements to images, shares parsed SVG documents between views, builds cache
 * keys and loads bitmaps. A view holds the pointer from sharedVectorDocument() for as long as it
 * draws, because the table keeps only weak references and a document dies with its last holder.
 */
#include "view/skin/skin_images.h"

#include <QHash>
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
    // The element's own bounds leave out its parents' transforms, so they are mapped into view box
    // coordinates before scaling to pixels.
    const QRectF bounds = renderer.transformForElement(id).mapRect(renderer.boundsOnElement(id));
    const qreal sx = size.width() / box.width();
    const qreal sy = size.height() / box.height();
    QPainter painter(&image);
    renderer.render(&painter, id,
                    QRectF((bounds.x() - box.x()) * sx, (bounds.y() - box.y()) * sy, bounds.width() * sx,
                           bounds.height() * sy));
    return image;
}

std::shared_ptr<QSvgRenderer> sharedVectorDocument(const QString &path)
{
    static QHash<QString, std::weak_ptr<QSvgRenderer>> documents;
    // An expired entry locks to null just as a new one does, so both are parsed and refilled in
    // place.
    std::weak_ptr<QSvgRenderer> &known = documents[path];
    std::shared_ptr<QSvgRenderer> document = known.lock();
    if (!document) {
        document = std::make_shared<QSvgRenderer>(path);
        known = document;
    }
    return document;
}

QString lookKey(const QString &path, const QString &look, qreal pixelRatio)
{
    return path + QLatin1Char('#') + look + QLatin1Char('@') + QString::number(pixelRatio);
}

QImage loadPremultiplied(const QString &path)
{
    const QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace dj::view

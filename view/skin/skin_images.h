#pragma once

#include <QImage>
#include <QString>

class QSvgRenderer;

namespace dj::view {

// One element of an SVG document, at its place in the view box, rendered at
// the screen's pixel ratio into a transparent premultiplied image; null when
// the document lacks it.
QImage renderElement(QSvgRenderer &renderer, const QString &id, qreal pixelRatio);

// A bitmap as premultiplied ARGB, the form skin views draw fastest; null
// when the file is missing.
QImage loadPremultiplied(const QString &path);

} // namespace dj::view

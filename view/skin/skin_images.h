#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <memory>

class QSvgRenderer;

namespace dj::view {

// One element of an SVG document, at its place in the view box, rendered at
// the screen's pixel ratio into a transparent premultiplied image; null when
// the document lacks it.
QImage renderElement(QSvgRenderer &renderer, const QString &id, qreal pixelRatio);

// The parsed SVG document at a path, shared by every view that draws it, so
// that the window's many buttons of one picture parse it once. GUI thread only;
// a document goes when its last view does.
std::shared_ptr<QSvgRenderer> sharedVectorDocument(const QString &path);

// The key of a look made from a skin image: the image's path, which look of it
// and the pixel ratio it was rendered at.
QString lookKey(const QString &path, const QString &look, qreal pixelRatio);

// What views draw from a skin image (rendered pictures with their places and
// sizes), made once per key and then handed to every view that asks for the
// same key, so that the window's many views of one picture parse and render
// it once and share its pixels. make() runs only for a key not asked for
// before. Looks are small and few, and stay for the program's life. GUI thread only.
template<typename Look>
QHash<QString, Look> &lookStore()
{
    static QHash<QString, Look> looks;
    return looks;
}

template<typename Look, typename Make>
Look sharedLook(const QString &key, Make make)
{
    QHash<QString, Look> &looks = lookStore<Look>();
    const auto known = looks.constFind(key);
    if (known != looks.cend())
        return *known;
    Look look = make();
    looks.insert(key, look);
    return look;
}

// A bitmap as premultiplied ARGB, the form skin views draw fastest; null
// when the file is missing.
QImage loadPremultiplied(const QString &path);

} // namespace dj::view

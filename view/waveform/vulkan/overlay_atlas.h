#pragma once

#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVector>

namespace dj::view::overlay {

// A picture of equal cells side by side, as the quad layers sample it: cell i
// starts at i × cellRatio of the picture's width.
struct GlyphAtlas
{
    QImage image;
    QSizeF cell;
    float cellRatio = 0.0f;
    QFont font;
};

// The bar counter's glyphs, in the order its text is looked up in.
const QVector<QString> &counterGlyphs();

// The bar counter's atlas: the 16 glyphs in the counter's colour, one cell
// each, then cell 16 filled with the counter's box colour. The font is the
// window's at 12 pixels (10 in a vertical view) times ratio.
GlyphAtlas counterAtlas(const QFont &windowFont, qreal ratio, bool vertical);

// The indicator atlas, 512 × 256 times ratio: slot 3 the song-position
// indicator, slot 4 its red variant, slots 5 to 12 the slice numbers 1 to 8
// in the top tenth of the picture; every slot one indicator wide. The numbers
// look as the OpenGL view draws them: each in a box numberStrip high (logical
// pixels, the strip of the band they sit in) and as wide as the number plus
// 6, in a font of the strip's height (at least 7), the box's bottom on the
// top tenth's. font: the window's font, in logical pixels.
GlyphAtlas indicatorAtlas(const QFont &font, qreal ratio, qreal numberStrip);

// The bar counter as the OpenGL view paints it: the text (" Bars" after it in
// a horizontal view) in the counter's colour, centred in its box of the
// counter's box colour. viewWidth: the view's width in logical pixels.
struct CounterPicture
{
    QImage image;
    // Where the picture's top left corner goes, in device pixels of the view.
    QPoint topLeft;
};
CounterPicture counterPicture(const QString &barBeat, const QFont &windowFont, qreal ratio, bool vertical,
                              qreal viewWidth);

// The veil over the slip half: the window's logical size in the counter's
// box colour at alpha 100.
QImage slipVeil(const QSize &logicalSize);

} // namespace dj::view::overlay

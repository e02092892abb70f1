#include "view/waveform/vulkan/overlay_atlas.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace dj::view::overlay {

namespace {

const QColor kCounterColour(96, 177, 214);
const QColor kCounterBox(26, 26, 26, 200);
const QColor kVeil(26, 26, 26, 100);
const QColor kSliceNumberColour(57, 255, 74);
const QColor kSliceNumberBox(64, 64, 64, 200);
const char *const kIndicator = ":/ResSkin/res/res_skin/vectorial/waveform/songpos_indicator.svg";
const char *const kIndicatorRed = ":/ResSkin/res/res_skin/vectorial/waveform/songpos_indicator_red.svg";
constexpr int kIndicatorSlot = 3;
constexpr int kFirstNumberSlot = 5;
constexpr int kSlices = 8;

// A rectangle of size centred on (x, y).
QRect centred(const QSize &size, int x, int y)
{
    return QRect(x - size.width() / 2, y - size.height() / 2, size.width(), size.height());
}

} // namespace

const QVector<QString> &counterGlyphs()
{
    static const QVector<QString> glyphs = {QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("r"),
                                            QStringLiteral("s"), QStringLiteral("."), QStringLiteral("-"),
                                            QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                            QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                                            QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                                            QStringLiteral("9")};
    return glyphs;
}

GlyphAtlas counterAtlas(const QFont &windowFont, qreal ratio, bool vertical)
{
    GlyphAtlas atlas;
    atlas.font = windowFont;
    atlas.font.setPixelSize(std::max(1, int(ratio * (vertical ? 10 : 12))));
    atlas.font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferQuality | QFont::PreferOutline));
    const QFontMetrics metrics(atlas.font);
    const QVector<QString> &glyphs = counterGlyphs();
    int widest = 0;
    for (const QString &glyph : glyphs)
        widest = std::max(widest, metrics.boundingRect(glyph).width());
    const int cellWidth = widest + 2;
    const int height = metrics.height() + 2;
    atlas.image = QImage((glyphs.size() + 1) * cellWidth, height, QImage::Format_ARGB32);
    atlas.image.fill(Qt::transparent);
    atlas.cell = QSizeF(cellWidth, height);
    atlas.cellRatio = float(cellWidth) / float(atlas.image.width());
    QPainter painter(&atlas.image);
    painter.setFont(atlas.font);
    painter.setPen(kCounterColour);
    const int y = int(metrics.height() * 0.5);
    for (int j = 0; j < glyphs.size(); ++j) {
        const QRect bounds = metrics.boundingRect(glyphs[j]);
        painter.drawText(centred(bounds.size() * 2, int(cellWidth * (j + 0.5)), y), Qt::AlignCenter, glyphs[j]);
    }
    // The counter's box behind the text.
    painter.fillRect(centred(QSize(cellWidth, height), int(cellWidth * (glyphs.size() + 0.5)), y), kCounterBox);
    return atlas;
}

GlyphAtlas indicatorAtlas(const QFont &font, qreal ratio, qreal numberStrip)
{
    GlyphAtlas atlas;
    atlas.font = font;
    atlas.image = QImage(int(512 * ratio), int(256 * ratio), QImage::Format_ARGB32);
    atlas.image.fill(Qt::transparent);
    QSvgRenderer indicator{QString(QLatin1String(kIndicator))};
    QSvgRenderer red{QString(QLatin1String(kIndicatorRed))};
    const QSize indicatorSize = (QSizeF(indicator.defaultSize()) * ratio).toSize();
    const int slot = std::max(1, indicatorSize.width());
    atlas.cell = QSizeF(slot, atlas.image.height());
    atlas.cellRatio = float(slot) / float(atlas.image.width());
    QPainter painter(&atlas.image);
    if (indicator.isValid())
        indicator.render(&painter, QRectF(QPointF(kIndicatorSlot * slot, 0), QSizeF(indicatorSize)));
    if (red.isValid())
        red.render(&painter, QRectF(QPointF((kIndicatorSlot + 1) * slot, 0), QSizeF(indicatorSize)));
    // In logical pixels from here, as the OpenGL view paints.
    painter.scale(ratio, ratio);
    const qreal slotWidth = slot / ratio;
    const qreal bottom = atlas.image.height() / 10 / ratio;
    const qreal height = std::min(numberStrip, bottom);
    QFont numbers = font;
    numbers.setPixelSize(std::max(7, int(height)));
    painter.setFont(numbers);
    const QFontMetricsF metrics(numbers);
    for (int n = 1; n <= kSlices; ++n) {
        const QString number = QString::number(n);
        const qreal left = slotWidth * (n + kFirstNumberSlot - 1);
        const qreal width = std::min(metrics.horizontalAdvance(number) + 6, slotWidth);
        const QRectF box(left + (slotWidth - width) / 2, bottom - height, width, height);
        painter.fillRect(box, kSliceNumberBox);
        painter.setPen(kSliceNumberColour);
        painter.drawText(box, Qt::AlignCenter, number);
    }
    return atlas;
}

CounterPicture counterPicture(const QString &barBeat, const QFont &windowFont, qreal ratio, bool vertical,
                              qreal viewWidth)
{
    if (barBeat.isEmpty())
        return {};
    QFont font = windowFont;
    font.setPixelSize(vertical ? 10 : 12);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferQuality | QFont::PreferOutline));
    const QFontMetricsF metrics(font);
    const QString text = vertical ? barBeat : barBeat + QStringLiteral(" Bars");
    QRectF box(0, 0, viewWidth, metrics.height());
    if (!vertical) {
        const qreal width = metrics.horizontalAdvance(text);
        box = QRectF(viewWidth / 2 - width - 20, 0, width + 10, metrics.height());
    }
    // The whole device pixels the box touches.
    const QRect pixels = QRectF(box.topLeft() * ratio, box.size() * ratio).toAlignedRect();
    CounterPicture picture{QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied), pixels.topLeft()};
    picture.image.fill(Qt::transparent);
    QPainter painter(&picture.image);
    painter.translate(-pixels.topLeft());
    painter.scale(ratio, ratio);
    painter.setFont(font);
    painter.fillRect(box, kCounterBox);
    painter.setPen(kCounterColour);
    painter.drawText(box, Qt::AlignCenter, text);
    return picture;
}

QImage slipVeil(const QSize &logicalSize)
{
    QImage veil(logicalSize.expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    veil.fill(kVeil);
    return veil;
}

} // namespace dj::view::overlay

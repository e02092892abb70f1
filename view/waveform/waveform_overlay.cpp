/*
 * Paints what lies over a deck's waveform: loop and slicer regions, beat marks, cues, slice
 * numbers, the position indicator and the bar.beat counter. paintWaveformOverlay() runs the
 * sequence for each pass of the frame, in unrotated coordinates under the frame's transform, then
 * draws the counter once in the view's own. Marks are images from WaveformArt, rendered for one
 * pixel ratio. CounterGlyphs offers the counter a second way, as an atlas of characters and the
 * pixel places to put them; it shares the box, font and text helpers with the painted counter, so
 * that the two agree.
 */
#include "view/waveform/waveform_overlay.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dj::view {

namespace {

const char *const kFolder = ":/ResSkin/res/res_skin/vectorial/waveform/";
// Flag colours in the order of a cue's colour index.
const char *const kFlagColours[] = {"blue", "cyan", "green", "lime", "red", "fuchsia", "white", "orange", "yellow"};
constexpr int kDefaultFlag = 4;
constexpr int kSlicesPerGroup = 8;
const QColor kCounterColour(0x60, 0xb1, 0xd6);
const QColor kCounterBox(26, 26, 26, 200);
const QColor kSlipShade(26, 26, 26, 100);
const QColor kSliceNumberColour(57, 255, 74);
const QColor kSliceNumberBox(64, 64, 64, 200);

// Null when the SVG can't be loaded; drawMarkerStrip() draws nothing for that. The image keeps a
// device pixel ratio of 1, so callers divide its size by ratio themselves.
QImage renderSvg(const QString &name, qreal ratio)
{
    QSvgRenderer renderer(QLatin1String(kFolder) + name + QStringLiteral(".svg"));
    if (!renderer.isValid())
        return QImage();
    const QSize size = (QSizeF(renderer.defaultSize()) * ratio).toSize();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// The logical size of an image rendered at ratio.
QSizeF logical(const QImage &image, qreal ratio)
{
    return QSizeF(image.size()) / ratio;
}

// Colours of the overlay of beatgrid regions: straight (not premultiplied) RGBA.
struct Rgba
{
    double r = 0, g = 0, b = 0, a = 0;
};

// c × keep + d × weight, channel by channel.
Rgba blend(const Rgba &c, double keep, const Rgba &d, double weight)
{
    return {c.r * keep + d.r * weight, c.g * keep + d.g * weight, c.b * keep + d.b * weight,
            c.a * keep + d.a * weight};
}

Rgba mix(const Rgba &c, const Rgba &d, double keep)
{
    return blend(c, keep, d, 1 - keep);
}

// The loop, slicer and track regions of one pass, as track fractions.
struct Regions
{
    double loopStart = 0, loopEnd = 0;
    double slicerStart = 0, slicerEnd = 0;
    double sliceLength = 0;
    double intro = 0, outro = 1;
    bool loop = false;
    bool slicer = false;

    Regions(const WaveformDisplay &display, double position)
        : intro(display.introPosition()), outro(display.outroPosition())
    {
        double loopOffset = 0;
        sliceLength = display.sliceLength();
        slicer = sliceLength > 0;
        if (slicer) {
            // The slicer and its selected slices follow the position in groups of eight slices.
            const double group = kSlicesPerGroup * sliceLength;
            // With slicerStart 0.2 and slices of 0.01 a group is 0.08 long; position 0.37 lies
            // 2.125 groups in, so the offset is 0.16 and the group shown runs from 0.36 to 0.44.
            // Truncation leaves a position less than one group before the start in the first
            // group.
            loopOffset = std::trunc((position - display.slicerStart()) / group) * group;
            slicerStart = display.slicerStart() + loopOffset;
            slicerEnd = slicerStart + group;
        }
        loop = display.loopLength() > 0;
        // The loop moves along with the slicer's group; without a slicer the offset is 0.
        loopStart = display.loopStart() + loopOffset;
        loopEnd = loopStart + display.loopLength();
    }

    // The colour at a fraction, in the band's lower strip where the slice
    // numbers sit, its lower half or its upper half (band 0, 1, 2).
    Rgba colour(double at, int band, double blink) const
    {
        // The slicer goes before the loop, then come the tint outside intro and outro and the
        // alert. Where none applies c stays fully transparent, and at pulse 1 the alert leaves it
        // so.
        const bool inLoop = loop && at >= loopStart && at <= loopEnd;
        Rgba c;
        if (slicer && at >= slicerStart && at <= slicerEnd) {
            if (inLoop)
                c = band == 0 ? Rgba{0.3, 0.3, 0.3, 0.7} : Rgba{0.08, 1, 0.08, 0.5};
            else
                c = band == 0 ? Rgba{0, 0, 0, 0.7} : Rgba{0.08, 0.42, 0.08, 0.5};
        } else if (inLoop) {
            c = {20 / 255.0, 96 / 255.0, 1, 127 / 255.0};
        }
        // mix() keeps 30% of the colour in the lower half and 50% in the upper, so the tint is
        // stronger below.
        if (at < intro || at > outro)
            c = mix(c, {1, 0.7, 0.7, 1}, band < 2 ? 0.3 : 0.5);
        // The song-end alert: the colour dims with the pulse while its red comes on top.
        return blend(c, blink * 0.8 + 0.2, {0.8, 0.32, 0.31, 0.8}, 1 - blink);
    }
};

// The strip at the bottom of the band where the slicer's slice numbers sit.
qreal numberStripHeight(const WaveformFrame &frame, const WaveformDisplay &display)
{
    // At most half the band, so that band 1 in paintRegions() can't get a negative height.
    return std::min(frame.bandHeight / 2, QFontMetricsF(display.font()).ascent() * 0.6);
}

} // namespace

void paintRegions(QPainter &painter, const WaveformFrame &frame, const WaveformDisplay &display, double position,
                  double blink)
{
    const Regions regions(display, position);
    const double left = frame.fractionAt(0, position);
    const double right = frame.fractionAt(frame.longSide, position);
    std::vector<double> edges = {left, right};
    for (double edge : {regions.loopStart, regions.loopEnd, regions.slicerStart, regions.slicerEnd, regions.intro,
                        regions.outro}) {
        if (edge > left && edge < right)
            edges.push_back(edge);
    }
    std::sort(edges.begin(), edges.end());
    const qreal numberStrip = numberStripHeight(frame, display);
    const qreal bottom = frame.bandTop + frame.bandHeight;
    // From the bottom up, as Regions::colour() numbers them. With the band's top at 11, a height
    // of 78 and a strip of 12, they span 77 to 89, 50 to 77 and 11 to 50.
    const qreal bandTops[3] = {bottom - numberStrip, frame.bandTop + frame.bandHeight / 2, frame.bandTop};
    const qreal bandBottoms[3] = {bottom, bottom - numberStrip, frame.bandTop + frame.bandHeight / 2};
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        const double middle = (edges[i] + edges[i + 1]) / 2;
        const qreal x0 = frame.x(edges[i], position);
        const qreal x1 = frame.x(edges[i + 1], position);
        for (int band = 0; band < 3; ++band) {
            const Rgba c = regions.colour(middle, band, blink);
            if (c.a <= 0 || bandBottoms[band] <= bandTops[band])
                continue;
            painter.fillRect(QRectF(x0, bandTops[band], x1 - x0, bandBottoms[band] - bandTops[band]),
                             QColor::fromRgbF(std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0),
                                              std::clamp(c.b, 0.0, 1.0), std::clamp(c.a, 0.0, 1.0)));
        }
    }
}

namespace {

void paintBeats(QPainter &painter, const WaveformFrame &frame, const WaveformDisplay &display, const WaveformArt &art,
                double position)
{
    const double interval = display.beatInterval();
    if (!(interval > 0))
        return;
    // Widens the range by a bar mark's width, so that a mark centred just outside the view still
    // shows its near half.
    const qreal margin = logical(art.barBeat(), art.ratio()).width();
    const double left = frame.fractionAt(-margin, position);
    const double right = frame.fractionAt(frame.longSide + margin, position);
    // More than one mark a pixel shows nothing more.
    if ((right - left) / interval > frame.longSide * frame.ratio)
        return;
    // Truncation goes toward the first beat: 3.7 starts at beat 3, just left of the range, and
    // -3.7 at beat -3, the first one inside it.
    const qint64 first = qint64((left - display.firstBeat()) / interval);
    for (qint64 i = first;; ++i) {
        // Multiplied out from the first beat, not summed up, so rounding errors do not grow along
        // the track.
        const double at = display.firstBeat() + double(i) * interval;
        if (at > right)
            break;
        // i % 4 is 0 for -4 and -8 too, so bars are also marked before the first beat.
        const QImage &mark = i == 0 ? art.firstBeat() : i % 4 == 0 ? art.barBeat() : art.otherBeat();
        drawMarkerStrip(painter, mark, art.ratio(), frame.x(at, position), frame.shortSide);
    }
}

void paintCues(QPainter &painter, const WaveformFrame &frame, const WaveformDisplay &display, const WaveformArt &art,
               double position)
{
    const QVector<CueMarker> &markers = display.cueMarkers();
    for (const CueMarker &marker : markers) {
        const qreal x = frame.x(marker.position, position);
        if (marker.mainCue) {
            const QSizeF size = logical(art.cueArrow(), art.ratio());
            painter.drawImage(QRectF(x - size.width() / 2, frame.shortSide - size.height(), size.width(),
                                     size.height()),
                              art.cueArrow());
        } else {
            drawMarkerStrip(painter, art.cueFlag(marker.type), art.ratio(), x, frame.shortSide);
        }
    }
    // Labels get a loop of their own, so they lie over the flags of all markers.
    const QImage &labels = display.cueLabels();
    const int size = display.cueLabelSize();
    if (labels.isNull() || size <= 0)
        return;
    const qreal side = size / frame.ratio;
    // Stops at the last complete square: with size 16 and an image 40 high only markers 0 and 1
    // have a label.
    for (int j = 0; j < markers.size() && (j + 1) * size <= labels.height(); ++j) {
        const qreal x = frame.x(markers[j].position, position);
        if (x < -side || x > frame.longSide)
            continue;
        const QRectF source(0, j * size, std::min(size, labels.width()), size);
        if (frame.vertical) {
            // Labels stay upright: drawn in the view's own coordinates.
            const QPointF at = frame.toWidget.map(QPointF(x, 0));
            painter.save();
            painter.resetTransform();
            // toWidget puts the cue at (shortSide, x), so the label sits at the view's right edge,
            // just below the cue's line.
            painter.drawImage(QRectF(at.x() - side, at.y(), side, side), labels, source);
            painter.restore();
        } else {
            painter.drawImage(QRectF(x, 0, side, side), labels, source);
        }
    }
}

void paintSliceNumbers(QPainter &painter, const WaveformFrame &frame, const WaveformDisplay &display, double position)
{
    const Regions regions(display, position);
    if (!regions.slicer)
        return;
    for (int j = 0; j < kSlicesPerGroup; ++j) {
        const qreal x = frame.x(regions.slicerStart + (j + 0.5) * regions.sliceLength, position);
        paintSliceNumber(painter, frame, display, j, x);
    }
}

} // namespace

// Stretches only the middle of the image, so its ends keep their shape. An image 40 pixels high at
// ratio 2 gives two ends of 10 units; at height 100 its row 19 fills the 80 between them. When the
// ends alone reach the height, the whole image is squeezed into it.
void drawMarkerStrip(QPainter &painter, const QImage &image, qreal ratio, qreal x, qreal height)
{
    if (image.isNull())
        return;
    const QSizeF size = logical(image, ratio);
    const qreal left = x - size.width() / 2;
    const int half = image.height() / 2;
    const qreal halfHeight = half / ratio;
    if (2 * halfHeight >= height) {
        painter.drawImage(QRectF(left, 0, size.width(), height), image);
        return;
    }
    const int w = image.width();
    painter.drawImage(QRectF(left, 0, size.width(), halfHeight), image, QRectF(0, 0, w, half));
    painter.drawImage(QRectF(left, halfHeight, size.width(), height - 2 * halfHeight), image,
                      QRectF(0, half - 1, w, 1));
    painter.drawImage(QRectF(left, height - halfHeight, size.width(), halfHeight), image,
                      QRectF(0, image.height() - half, w, half));
}

namespace {

QFont counterFont(const WaveformFrame &frame, const WaveformDisplay &display)
{
    QFont font = display.font();
    font.setPixelSize(frame.vertical ? 10 : 12);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferQuality | QFont::PreferOutline));
    return font;
}

QFont sliceNumberFont(const WaveformFrame &frame, const WaveformDisplay &display)
{
    QFont font = display.font();
    font.setPixelSize(std::max(7, int(numberStripHeight(frame, display))));
    return font;
}

QString counterText(const WaveformFrame &frame, const WaveformDisplay &display)
{
    return frame.vertical ? display.barBeatText() : display.barBeatText() + QStringLiteral(" Bars");
}

// The counter's font at the device's pixels: its cells are painted unscaled.
QFont counterPixelFont(const WaveformFrame &frame, const WaveformDisplay &display)
{
    QFont font = counterFont(frame, display);
    font.setPixelSize(std::max(1, qRound(font.pixelSize() * frame.ratio)));
    return font;
}

} // namespace

QRectF sliceNumberBox(const WaveformFrame &frame, const WaveformDisplay &display, int slice, qreal x)
{
    const qreal height = numberStripHeight(frame, display);
    const QFontMetricsF metrics(sliceNumberFont(frame, display));
    const qreal width = metrics.horizontalAdvance(QString::number(slice + 1)) + 6;
    return QRectF(x - width / 2, frame.bandTop + frame.bandHeight - height, width, height);
}

void paintSliceNumber(QPainter &painter, const WaveformFrame &frame, const WaveformDisplay &display, int slice,
                      qreal x)
{
    const QRectF box = sliceNumberBox(frame, display, slice, x);
    painter.setFont(sliceNumberFont(frame, display));
    painter.fillRect(box, kSliceNumberBox);
    painter.setPen(kSliceNumberColour);
    painter.drawText(box, Qt::AlignCenter, QString::number(slice + 1));
}

// The box is in the view's coordinates, not the rotated ones. In a horizontal view it ends 10
// units left of the centre: a long side of 400 and a text 60 wide give 120 to 190. It is empty
// without a beat grid, and in a vertical view while the slip waveform shows.
QRectF barCounterBox(const WaveformFrame &frame, const WaveformDisplay &display)
{
    if (display.barBeatText().isEmpty() || (display.slipVisible() && frame.vertical))
        return QRectF();
    const QFontMetricsF metrics(counterFont(frame, display));
    if (frame.vertical)
        return QRectF(0, 0, frame.shortSide, metrics.height());
    const qreal width = metrics.horizontalAdvance(counterText(frame, display));
    return QRectF(frame.longSide / 2 - width - 20, 0, width + 10, metrics.height());
}

void paintBarCounter(QPainter &painter, const WaveformFrame &frame, const WaveformDisplay &display)
{
    const QRectF box = barCounterBox(frame, display);
    if (box.isEmpty())
        return;
    painter.setFont(counterFont(frame, display));
    painter.setPen(kCounterColour);
    painter.fillRect(box, kCounterBox);
    painter.drawText(box, Qt::AlignCenter, counterText(frame, display));
}

// The order fixes the atlas cells. The space of the horizontal text is left out: places() finds no
// cell for it and skips it.
const QString &CounterGlyphs::characters()
{
    static const QString characters = QStringLiteral("Bars.-0123456789");
    return characters;
}

// m_glyphs is read from m_font, so m_font has to be declared first. Its indexes follow the order
// of characters(), which lets places() turn a glyph into a cell.
CounterGlyphs::CounterGlyphs(const WaveformFrame &frame, const WaveformDisplay &display)
    : m_font(counterFont(frame, display)), m_ratio(frame.ratio),
      m_glyphs(QRawFont::fromFont(m_font).glyphIndexesForString(characters()))
{
    const QFontMetrics metrics(counterPixelFont(frame, display));
    QRect ink;
    for (const QChar c : characters())
        ink |= metrics.boundingRect(c);
    // A pixel of room on every side of the widest and tallest character.
    m_origin = QPoint(std::max(0, -ink.left()) + 1, std::max(metrics.ascent(), -ink.top()) + 1);
    // One size for all cells. ink.right() is the last inked pixel counted from the pen, so the 2
    // adds that pixel and one of room.
    m_cell = QSize(m_origin.x() + std::max(ink.right(), metrics.maxWidth()) + 2,
                   m_origin.y() + std::max(metrics.descent(), ink.bottom()) + 2);
    m_atlas = QImage(m_cell.width() * cellCount(), m_cell.height(), QImage::Format_ARGB32_Premultiplied);
    m_atlas.fill(Qt::transparent);
    {
        // A scope of its own: this painter must end before the ratio changes and another opens on
        // the same image. It fills the box cell in whole pixels.
        QPainter painter(&m_atlas);
        painter.fillRect(QRect(QPoint(boxCell() * m_cell.width(), 0), m_cell), kCounterBox);
    }
    // Painted as the counter is, in the logical font scaled to the pixels.
    m_atlas.setDevicePixelRatio(m_ratio);
    QPainter painter(&m_atlas);
    painter.setFont(m_font);
    painter.setPen(kCounterColour);
    // A character takes kPhases cells side by side. With four phases cell 9 holds character 2 at
    // phase 1, its pen 1.0625 / 4, or about 0.27, of a pixel right of m_origin.
    for (int j = 0; j < boxCell(); ++j) {
        // Just past the quarter, where the font takes that quarter's picture.
        const QPointF pen(j * m_cell.width() + m_origin.x() + (j % kPhases + 1.0 / 16) / kPhases, m_origin.y());
        painter.drawText(pen / m_ratio, characters().at(j / kPhases));
    }
    painter.end();
    // The cells are placed by their pixels.
    m_atlas.setDevicePixelRatio(1);
}

// False once the ratio or the font differs, which a turn of the view causes too (10 against 12
// pixels); the atlas then has to be built again.
bool CounterGlyphs::matches(const WaveformFrame &frame, const WaveformDisplay &display) const
{
    return frame.ratio == m_ratio && counterFont(frame, display) == m_font;
}

QRect CounterGlyphs::boxPixels(const WaveformFrame &frame, const WaveformDisplay &display)
{
    const QRectF box = barCounterBox(frame, display);
    if (box.isEmpty())
        return QRect();
    // The pixels whose centres lie in the box, as a fill covers them.
    const QRectF pixels(box.topLeft() * frame.ratio, box.size() * frame.ratio);
    // QRect takes its corners inclusively, hence the - 1: a box from 10.4 to 20.6 covers pixels 10
    // to 20, whose centres are 10.5 to 20.5.
    return QRect(QPoint(qRound(pixels.left()), qRound(pixels.top())),
                 QPoint(qRound(pixels.right()) - 1, qRound(pixels.bottom()) - 1));
}

// Needs matches() to hold: the cells have the atlas's font and ratio, the places those of the
// frame.
QVector<CounterGlyphs::Place> CounterGlyphs::places(const WaveformFrame &frame, const WaveformDisplay &display) const
{
    QVector<Place> places;
    const QRectF box = barCounterBox(frame, display);
    if (box.isEmpty())
        return places;
    // Centred in the box as the painted text is, each character where the
    // text's layout in the logical font has it, scaled to the device's pixels.
    const QString text = counterText(frame, display);
    QTextLayout layout(text, counterFont(frame, display));
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const QPointF origin(box.left() + (box.width() - line.naturalTextWidth()) / 2,
                         box.top() + (box.height() - line.height()) / 2);
    for (const QGlyphRun &run : line.glyphRuns()) {
        const QVector<QPointF> positions = run.positions();
        const QVector<quint32> glyphs = run.glyphIndexes();
        for (int j = 0; j < positions.size(); ++j) {
            const int cell = m_glyphs.indexOf(glyphs[j]);
            if (cell < 0)
                continue;
            const QPointF pen = (origin + positions[j]) * frame.ratio;
            const qreal left = std::floor(pen.x());
            // With four phases a pen at 101.6 gets pixel 101 and phase 2, as int(0.6 × 4) is 2.
            // The minimum guards against a product rounded up to kPhases.
            const int phase = std::min(kPhases - 1, int((pen.x() - left) * kPhases));
            places.append({cell * kPhases + phase, QPoint(int(left), qRound(pen.y())) - m_origin});
        }
    }
    return places;
}

WaveformArt::WaveformArt(qreal ratio)
    : m_ratio(ratio), m_firstBeat(renderSvg(QStringLiteral("bit_first"), ratio)),
      m_barBeat(renderSvg(QStringLiteral("bit_measure"), ratio)),
      m_otherBeat(renderSvg(QStringLiteral("bit_other"), ratio)),
      m_cueArrow(renderSvg(QStringLiteral("cue_arrow_orange"), ratio)),
      m_indicator(renderSvg(QStringLiteral("songpos_indicator"), ratio)),
      m_indicatorRed(renderSvg(QStringLiteral("songpos_indicator_red"), ratio))
{
    for (size_t i = 0; i < m_cueFlags.size(); ++i)
        m_cueFlags[i] = renderSvg(QStringLiteral("cue_flag_%1").arg(QLatin1String(kFlagColours[i])), ratio);
}

const QImage &WaveformArt::cueFlag(int type) const
{
    // An index outside the array, such as -1, gets the red flag.
    return m_cueFlags[size_t(type >= 0 && type < int(m_cueFlags.size()) ? type : kDefaultFlag)];
}

void paintWaveformOverlay(QPainter &painter, const WaveformFrame &frame, const WaveformDisplay &display,
                          const WaveformArt &art, double blink)
{
    for (const WaveformPass &pass : frame.passes) {
        painter.save();
        // Set before the clip, whose rectangle is in the frame's unrotated coordinates.
        painter.setTransform(frame.toWidget);
        painter.setClipRect(pass.clip);
        paintRegions(painter, frame, display, pass.position, blink);
        paintBeats(painter, frame, display, art, pass.position);
        paintCues(painter, frame, display, art, pass.position);
        paintSliceNumbers(painter, frame, display, pass.position);
        // A pass centres its own position, so the indicator rests in the middle. During a hold the
        // picture stands still and the indicator travels to the held position.
        const qreal indicator =
            display.held() ? frame.x(display.heldPosition(), pass.position) : frame.longSide / 2;
        drawMarkerStrip(painter, art.indicator(display.indicatorHighlighted()), art.ratio(), indicator,
                        frame.shortSide);
        painter.restore();
    }
    // Comes after the restore, since barCounterBox() gives view coordinates.
    paintBarCounter(painter, frame, display);
    if (display.slipVisible()) {
        painter.save();
        painter.setTransform(frame.toWidget);
        // back() is the slip pass only if frame() ran with the slip waveform visible, so frame and
        // display must be of the same moment.
        painter.fillRect(frame.passes.back().clip, kSlipShade);
        painter.restore();
    }
}

} // namespace dj::view

/*
 * Draws waveform frames on the processor. A paint takes over changed texture rows together with
 * their chunk limits, then asks the display for a frame; for each pass it fills the layer image
 * column by column, blurs it and draws it through the frame's transform, and the overlay goes on
 * top at the end. LayerSampling ties a layer pixel to a texture column and to a place in the
 * track. The pictures are kept between paints and remade when their size or ratio no longer fits.
 */
#include "view/waveform/waveform_raster.h"

#include "view/waveform/waveform_overlay.h"
#include "view/waveform/waveform_overview_image.h"
#include "view/waveform/waveform_texture.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dj::view {

namespace {

// A colour through the matrix as the shaders apply it: the row vector
// (r, g, b, a) times the matrix, the matrix in QMatrix4x4 storage order.
QRgb mapped(const QMatrix4x4 &colours, float r, float g, float b, float a)
{
    // The fourth row of the matrix is not used: the result is opaque, whatever alpha comes in.
    const float *m = colours.constData();
    const auto channel = [&](int i) {
        const float v = m[4 * i] * r + m[4 * i + 1] * g + m[4 * i + 2] * b + m[4 * i + 3] * a;
        return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    return qRgb(channel(0), channel(1), channel(2));
}

// An amplitude code as the shaders read it from its two bytes.
float amplitude(int code)
{
    // The divisor is 65280, not 65535, so the highest 16-bit code gives slightly more than 1.
    return float(code) / (255.0f * 256.0f);
}

// Three neighbours weighted as the blur shader's Gaussian (sigma 0.7), in
// 256ths: red and blue in one lane pair, green in another.
QRgb weighed(QRgb before, QRgb at, QRgb after)
{
    constexpr quint32 kSide = 54;
    constexpr quint32 kMiddle = 148;
    // The weights add up to 256, so a flat colour stays as it is: 200 × 256 >> 8 is 200. Blue's
    // sum stays below 65536 and cannot run into red, and red's reaches at most 0xff000000, which
    // still fits 32 bits.
    const quint32 redBlue = ((before & 0xff00ff) * kSide + (at & 0xff00ff) * kMiddle + (after & 0xff00ff) * kSide) >> 8;
    const quint32 green = ((before & 0xff00) * kSide + (at & 0xff00) * kMiddle + (after & 0xff00) * kSide) >> 8;
    return 0xff000000 | (redBlue & 0xff00ff) | (green & 0xff00);
}

// The 3 × 3 Gaussian of the blur shader, edges repeated.
void blur(QImage &layer)
{
    const int w = layer.width();
    const int h = layer.height();
    // The horizontal pass goes to a buffer of its own because the vertical pass needs the row
    // above unblurred by itself; writing straight into the layer would feed finished rows back in.
    std::vector<QRgb> across(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        QRgb *out = &across[size_t(y) * size_t(w)];
        for (int x = 0; x < w; ++x)
            out[x] = weighed(line[std::max(x - 1, 0)], line[x], line[std::min(x + 1, w - 1)]);
    }
    for (int y = 0; y < h; ++y) {
        const QRgb *above = &across[size_t(std::max(y - 1, 0)) * size_t(w)];
        const QRgb *at = &across[size_t(y) * size_t(w)];
        const QRgb *below = &across[size_t(std::min(y + 1, h - 1)) * size_t(w)];
        QRgb *line = reinterpret_cast<QRgb *>(layer.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = weighed(above[x], at[x], below[x]);
    }
}

} // namespace

LayerSampling::LayerSampling(const WaveformFrame &frame, double position)
    : zoom(frame.zoom), chunkStart(frame.chunkStart), chunkLength(frame.chunkLength)
{
    // Position and chunk are fractions of the track: with a chunk from 0.2 to 0.6, position 0.3
    // lies a quarter into the zoomed window. An 800 pixel layer then begins 400 pixels before that
    // point, which may be negative. The chunk length must not be 0.
    const double centre = (position - chunkStart) / chunkLength * waveform::kColumns * zoom;
    firstPixel = centre - frame.layerWidth / 2.0;
}

int LayerSampling::column(int x) const
{
    const double k = std::floor(firstPixel + x + 0.5);
    // Floor rather than a cast keeps pixels left of the window out: at zoom 2, k = -1 gives column
    // -1, where a cast would give 0. Pixels 6 and 7 both show column 3.
    const double column = std::floor(k / zoom);
    return column >= 0 && column < waveform::kColumns ? int(column) : -1;
}

double LayerSampling::fraction(int x) const
{
    const double k = std::floor(firstPixel + x + 0.5);
    // Goes by the pixel and not by its column, so the overview picture keeps its detail when one
    // column covers several pixels.
    return k / (waveform::kColumns * zoom) * chunkLength + chunkStart;
}

void rasterWaveformLayer(const uint8_t *buffer, const WaveformFrame &frame, double position, const QImage &overview,
                         const QMatrix4x4 &colours, QImage &layer)
{
    layer.fill(Qt::black);
    const int w = layer.width();
    const int h = layer.height();
    const LayerSampling sampling(frame, position);
    const float pixel = 1.0f / float(h);
    const QRgb white = mapped(colours, 1.0f, 1.0f, 1.0f, 1.0f);
    // t of a row: 1 at the top, 0 at the bottom.
    const auto tOf = [h](int y) { return 1.0f - (float(y) + 0.5f) / float(h); };
    for (int x = 0; x < w; ++x) {
        const int column = sampling.column(x);
        if (column < 0)
            continue;
        const int largest = waveform::bandLevel(buffer, column, 3);
        if (largest == 0) {
            const double fraction = sampling.fraction(x);
            // Without a picture, or past the end of the track, the column keeps the black of the
            // fill.
            if (overview.isNull() || fraction > 1.0)
                continue;
            const int u = std::clamp(int(fraction * overview.width()), 0, overview.width() - 1);
            for (int y = 0; y < h; ++y) {
                // The overview picture has its small bounds in the upper rows, so it is read from
                // the bottom up: with 100 rows, layer row 0 has t = 0.995 and takes picture row
                // 99.
                const int v = std::min(int(tOf(y) * float(overview.height())), overview.height() - 1);
                const QRgb p = overview.pixel(u, v);
                reinterpret_cast<QRgb *>(layer.scanLine(y))[x] =
                    mapped(colours, qRed(p) / 255.0f, qGreen(p) / 255.0f, qBlue(p) / 255.0f, qAlpha(p) / 255.0f);
            }
            continue;
        }
        float top = amplitude(waveform::amplitudeMaximum(buffer, column));
        float bottom = amplitude(waveform::amplitudeMinimum(buffer, column));
        // A span thinner than a pixel could fall between two row centres and vanish. With 100
        // rows, 0.503 for both ends widens to 0.498..0.508: row 49 (t = 0.505) gets the colour,
        // and rows 48 and 50 beside it turn white.
        if (top - bottom < pixel) {
            const float middle = (top + bottom) / 2.0f;
            top = middle + pixel / 2.0f;
            bottom = middle - pixel / 2.0f;
        }
        const QRgb colour = mapped(colours, float(waveform::bandLevel(buffer, column, 0)) / float(largest),
                                   float(waveform::bandLevel(buffer, column, 1)) / float(largest),
                                   float(waveform::bandLevel(buffer, column, 2)) / float(largest), 1.0f);
        for (int y = 0; y < h; ++y) {
            const float t = tOf(y);
            if (t >= bottom && t <= top)
                reinterpret_cast<QRgb *>(layer.scanLine(y))[x] = colour;
            else if (t >= bottom - pixel && t <= top + pixel)
                reinterpret_cast<QRgb *>(layer.scanLine(y))[x] = white;
        }
    }
    blur(layer);
}

} // namespace dj::view

namespace dj::view {

WaveformRasterRenderer::WaveformRasterRenderer(WaveformDisplay *display)
    : m_display(display), m_textures(newTextureBuffer())
{
}

// Defined here, where WaveformArt is complete; the header only declares it, and the unique_ptr
// needs the full type to delete it.
WaveformRasterRenderer::~WaveformRasterRenderer() = default;

void WaveformRasterRenderer::paint(QPainter &painter, const QSize &size, qreal ratio)
{
    // Rows and chunk limits are taken in one step and before the frame is made, so that columns
    // are not placed by the limits of another chunk.
    m_display->reader()->textures().take([this](const WaveformTextureStore::Changes &changes) {
        copyTextureRows(changes.buffer, m_textures.get(), changes.amplitudeRows, changes.bandRows);
        m_display->setChunk(changes.start, changes.end);
    });
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    const WaveformFrame frame = m_display->frame(QSizeF(size), ratio);
    if (!frame.drawable())
        return;
    if (!m_art || m_art->ratio() != ratio)
        m_art = std::make_unique<WaveformArt>(ratio);
    // Rendered with the identity matrix because rasterWaveformLayer applies the display's colours
    // itself; they would count twice otherwise. The conversion undoes the premultiplied format,
    // which that function does not expect. Only a new height is noticed here, so new overview data
    // needs dropOverview().
    if (m_overview.isNull() || m_overview.height() != frame.layerHeight)
        m_overview = render_waveform_overview(m_display->overviewData(), frame.layerHeight, QMatrix4x4(), 1)
                         .convertToFormat(QImage::Format_ARGB32);
    if (m_layer.size() != QSize(frame.layerWidth, frame.layerHeight))
        m_layer = QImage(frame.layerWidth, frame.layerHeight, QImage::Format_RGB32);
    for (const WaveformPass &pass : frame.passes) {
        // One layer image serves all passes, so each has to be drawn before the next overwrites
        // it.
        rasterWaveformLayer(m_textures.get(), frame, pass.position, m_overview, m_display->colorMatrix(), m_layer);
        painter.save();
        painter.setTransform(frame.toWidget);
        // The clip is read in the transform in force when it is set, so it must follow
        // setTransform.
        painter.setClipRect(pass.clip);
        painter.drawImage(QRectF(0, frame.bandTop, frame.longSide, frame.bandHeight), m_layer);
        painter.restore();
    }
    paintWaveformOverlay(painter, frame, *m_display, *m_art, m_display->blink());
}

} // namespace dj::view

/*
 * Keeps what a deck's waveform shows and works out the geometry of each frame from it. Setters
 * store what the deck reports and emit changed(), on which the renderer repaints. The play
 * position lives in the reader; during a hold it goes to m_heldPosition instead, which freezes the
 * picture. setChunk() must have the window of the textures drawn before frame() is called, since
 * the scale between fractions and pixels rests on its length.
 */
#include "view/waveform/waveform_display.h"

#include "common/app_settings.h"
#include "common/time_profile.h"
#include "view/waveform/waveform_texture.h"

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

// The share of the short side the waveform band fills.
constexpr double kBandShare = 0.7878788;
constexpr double kBlinkPeriod = 0.75;

} // namespace

qreal WaveformFrame::x(double fraction, double position) const
{
    // At zoom 1 a texture column takes one device pixel; dividing by ratio gives view units. At
    // zoom 2 and ratio 1, a tenth of the window past position lies kColumns / 5 right of the
    // centre. chunkLength must not be 0.
    return longSide / 2 + (fraction - position) * waveform::kColumns * zoom / chunkLength / ratio;
}

double WaveformFrame::fractionAt(qreal at, double position) const
{
    return position + (at - longSide / 2) * ratio * chunkLength / (waveform::kColumns * zoom);
}

WaveformDisplay::WaveformDisplay(const QFont &font, QObject *parent)
    : QObject(parent), m_reader(new WaveformReaderThread(this)), m_font(font), m_clock(common::getTimeSeconds),
      m_colorMatrix(app_settings::instance().current_cfg_general.get()->waveform_color_matrix)
{
    connect(m_reader, &WaveformReaderThread::textureUpdated, this, &WaveformDisplay::textureUpdated);
}

WaveformDisplay::~WaveformDisplay()
{
    // The reader stops before anything it signals to goes.
    delete m_reader;
}

void WaveformDisplay::textureUpdated(double, double)
{
    emit changed();
}

void WaveformDisplay::setChunk(double start, double end)
{
    // No changed() here: the window is set during drawing, and a signal would ask for another
    // frame.
    m_chunkStart = start;
    m_chunkEnd = end;
}

void WaveformDisplay::setVeil(const QColor &colour)
{
    if (colour == m_veil)
        return;
    m_veil = colour;
    emit changed();
}

void WaveformDisplay::setPlayPosition(double position, double alertStart, double slipPosition)
{
    m_slipPosition = slipPosition;
    updateBarBeat(position);
    // While held the reader keeps its old position, so frame() stays centred there and blink()
    // judges the alert by it.
    if (m_hold)
        m_heldPosition = position;
    else
        m_reader->setPosition(position);
    m_alertStart = alertStart;
    emit changed();
}

QString barBeatText(double position, double firstBeat, double beatInterval)
{
    if (!(beatInterval > 0.0))
        return QString();
    const double b = (position - firstBeat) / beatInterval;
    if (!std::isfinite(b) || std::abs(b) > 1e9)
        return QString();
    const qint64 beat = qint64(b); // toward zero, as the remainders below
    // There is no bar 0: b = 5.5 gives 2.2, b = -0.5 gives -1.4, and b = -4.5 gives -2.4 (beat -4:
    // bar -1 - 1, remainder 0 + 4).
    const qint64 bar = b >= 0 ? beat / 4 + 1 : beat / 4 - 1;
    const qint64 inBar = b >= 0 ? beat % 4 + 1 : beat % 4 + 4;
    return QStringLiteral("%1.%2").arg(bar).arg(inBar);
}

void WaveformDisplay::updateBarBeat(double position)
{
    // Qualified, as the member barBeatText() hides the free function.
    m_barBeat = view::barBeatText(position, m_firstBeat, m_beatInterval);
}

void WaveformDisplay::setZoom(double tempoRatio)
{
    // True only for NaN, which std::clamp would pass on.
    if (!(tempoRatio == tempoRatio))
        return;
    m_zoom = 1.0 / std::clamp(tempoRatio, 0.1, 2.0);
    emit changed();
}

void WaveformDisplay::setHold(bool hold)
{
    // Only the change into hold takes the zoom; later tempo changes wait in m_zoom for the
    // release.
    if (hold && !m_hold)
        m_heldZoom = m_zoom;
    m_hold = hold;
    emit changed();
}

void WaveformDisplay::setSlipVisible(bool visible)
{
    m_slipVisible = visible;
    emit changed();
}

void WaveformDisplay::setIndicatorHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    emit changed();
}

void WaveformDisplay::setBeatGrid(double firstBeat, double interval)
{
    m_firstBeat = firstBeat;
    m_beatInterval = interval;
    emit changed();
}

void WaveformDisplay::setLoopRegions(double loopStart, double loopLength, double slicerStart, double sliceLength)
{
    m_loopStart = loopStart;
    m_loopLength = loopLength;
    m_slicerStart = slicerStart;
    m_sliceLength = sliceLength;
    emit changed();
}

void WaveformDisplay::setCueMarkers(const QVector<CueMarker> &markers, const QImage &labels, int labelHeight)
{
    m_markers = markers;
    m_labels = labels;
    m_labelSize = labelHeight;
    emit changed();
}

void WaveformDisplay::setOverviewData(const QByteArray &bytes)
{
    if (bytes != m_overview) {
        m_overview = bytes;
        emit overviewChanged();
    }
    emit changed();
}

void WaveformDisplay::unloadTrack()
{
    m_reader->unloadTrack();
    if (!m_overview.isEmpty()) {
        m_overview.clear();
        emit overviewChanged();
    }
    emit changed();
}

void WaveformDisplay::setColorMatrix(const QMatrix4x4 &matrix)
{
    m_colorMatrix = matrix;
    emit changed();
}

void WaveformDisplay::setVertical(bool vertical)
{
    m_vertical = vertical;
    emit changed();
}

double WaveformDisplay::blink(double now)
{
    if (m_reader->position() <= m_alertStart) {
        m_blinkStart = -1.0;
        return 1.0;
    }
    if (m_blinkStart < 0.0)
        m_blinkStart = now;
    // Starts at 1 on entering the alert: 0.1875 s later it is 0.5, at 0.375 s it is 0, at 0.75 s 1
    // again.
    return std::abs(2.0 * (std::fmod(now - m_blinkStart, kBlinkPeriod) / kBlinkPeriod) - 1.0);
}

WaveformFrame WaveformDisplay::frame(const QSizeF &size, qreal ratio) const
{
    WaveformFrame frame;
    frame.vertical = m_vertical;
    frame.longSide = m_vertical ? size.height() : size.width();
    frame.shortSide = m_vertical ? size.width() : size.height();
    frame.ratio = ratio;
    // A short side of 100 gives a band of 78; at ratio 1.5 its top is floor(16.5) / 1.5, which is
    // 16 device pixels.
    frame.bandHeight = int(frame.shortSide * kBandShare);
    // At a whole device pixel: the layer's rows fall on the view's rows, not between two.
    frame.bandTop = std::floor((frame.shortSide - frame.bandHeight) * ratio / 2) / ratio;
    frame.layerWidth = int(frame.longSide * ratio);
    frame.layerHeight = int(frame.bandHeight * ratio);
    frame.chunkStart = m_chunkStart;
    frame.chunkLength = m_chunkEnd - m_chunkStart;
    frame.zoom = currentZoom();
    // Takes (x, y) to (shortSide - y, x): the layout's top edge becomes the view's right edge.
    if (m_vertical)
        frame.toWidget = QTransform(0, 1, -1, 0, frame.shortSide, 0);
    const double playPosition = m_reader->position();
    // The slip pass comes last; paintWaveformOverlay() shades passes.back().
    if (m_slipVisible) {
        const qreal half = frame.shortSide / 2;
        frame.passes = {{playPosition, QRectF(0, 0, frame.longSide, half)},
                        {m_slipPosition, QRectF(0, half, frame.longSide, frame.shortSide - half)}};
    } else {
        frame.passes = {{playPosition, QRectF(0, 0, frame.longSide, frame.shortSide)}};
    }
    return frame;
}

} // namespace dj::view

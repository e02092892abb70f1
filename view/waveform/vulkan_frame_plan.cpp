/*
 * Computes where the quads of one view of a frame go, and draws nothing itself. The constructor
 * turns the frame size, zoom and position into one base matrix; toScreen sends track fractions
 * through it and fractionAt goes the other way. beatMarkers, cueMarkers and slipVeil return quads
 * with a slot, a matrix and an index for the caller to draw. The caller keeps slots apart between
 * two views by passing the first free one.
 */
#include "view/waveform/vulkan_frame_plan.h"

#include "view/waveform/vulkan/overlay_layers.h"
#include "view/waveform/waveform_texture.h"

#include <QVector3D>

#include <cmath>

namespace dj::view {

namespace {

constexpr int kArrow = 3;

// A grid so dense that its ticks would run into the thousands is not drawn.
constexpr int kMostBeatTicks = 4096;

// Keeps x, puts y = 1 at the top edge and maps z -7.5..-15 onto depth 0..1.
QMatrix4x4 screen()
{
    QMatrix4x4 matrix;
    matrix.ortho(-1, 1, 1, -1, 0, 15);
    return matrix;
}

} // namespace

// The range must not be empty when toScreen is used, since it divides by rangeEnd - rangeStart.
MarkerPlan::MarkerPlan(const QSizeF &frameSize, double ratio, bool vertical, double rangeStart, double rangeEnd,
                       double inverseZoom, double viewPosition)
    : m_frameSize(frameSize), m_ratio(ratio), m_vertical(vertical), m_rangeStart(rangeStart), m_rangeEnd(rangeEnd)
{
    m_halfSpan = float(2.0 * std::trunc(frameSize.width()) / waveform::kColumns / inverseZoom) * 0.5;
    m_base = viewMatrix(m_halfSpan, viewPosition);
}

QMatrix4x4 MarkerPlan::viewMatrix(double halfSpan, double position)
{
    QMatrix4x4 matrix;
    matrix.ortho(-1, float(2 * halfSpan) - 1, 1, -1, 4, 15);
    matrix.translate(float(halfSpan - 2 * position), 0, -10);
    return matrix;
}

double MarkerPlan::toScreen(double fraction) const
{
    const double x = (fraction - m_rangeStart) / (m_rangeEnd - m_rangeStart) * 2 - 1;
    return m_base.map(QVector3D(float(x), 0, 0)).x();
}

double MarkerPlan::fractionAt(double x) const
{
    const double e = m_base.inverted().map(QVector3D(float(x), 0, 0)).x();
    return (e + 1) * 0.5 * (m_rangeEnd - m_rangeStart) + m_rangeStart;
}

QMatrix4x4 MarkerPlan::screenMatrix(double x, double z) const
{
    QMatrix4x4 matrix = screen();
    if (m_vertical) {
        // Turned by -90 degrees, the long side runs downwards, so a marker at x = -1 sits at the
        // top edge and its own upper end points to the right.
        matrix.translate(0, float(-x), float(z));
        matrix.rotate(-90, 0, 0, 1);
    } else {
        matrix.translate(float(x), 0, float(z));
    }
    return matrix;
}

QVector<MarkerDraw> MarkerPlan::beatMarkers(double beatOrigin, double beatLength, int firstSlot,
                                            const PictureSize &pictureSize) const
{
    QVector<MarkerDraw> draws;
    // Written as negations so that a NaN length or range also ends here.
    if (!(beatLength > 0) || !(m_rangeEnd > m_rangeStart))
        return draws;
    const double w = m_frameSize.width();
    // The widest mark's half width beyond each edge.
    const double g = pictureSize(overlay::beatMarkerTexture(4)).width() / w;
    const double left = fractionAt(-1 - g);
    const double right = fractionAt(1 + g);
    if (!((right - left) / beatLength < kMostBeatTicks))
        return draws;
    // The first beat at or after the left limit: with left 0.30, origin 0.02 and length 0.1, 2.8
    // rounds up to 3 and the tick lies at 0.32.
    double n = std::ceil((left - beatOrigin) / beatLength);
    for (double a = n * beatLength + beatOrigin; a <= right; a += beatLength, ++n) {
        const double x = toScreen(a);
        if (x < -1 || x > 1)
            continue;
        QMatrix4x4 matrix = screenMatrix(x, -8);
        matrix.scale(float(pictureSize(overlay::beatMarkerTexture(qint64(n))).width() / w),
                     float(13 / fullHeight() * m_ratio));
        // Ticks that were skipped take no slot, so the slots have no gaps and the caller can go on
        // from firstSlot plus the list's size.
        draws.append({MarkerLayer::BeatMarkers, firstSlot + draws.size(), matrix, float(n)});
    }
    return draws;
}

QVector<MarkerDraw> MarkerPlan::cueMarkers(const QVector<CueMarker> &cues, int firstSlot,
                                           const PictureSize &pictureSize) const
{
    QVector<MarkerDraw> draws;
    const double w = m_frameSize.width();
    const double h = fullHeight();
    for (int i = 0; i < cues.size(); ++i) {
        const CueMarker &cue = cues[i];
        const double x = toScreen(cue.position);
        if (cue.mainCue) {
            // At the bottom edge.
            const QSizeF arrow = pictureSize(kArrow);
            QMatrix4x4 matrix = screenMatrix(x, (i + 1) * 0.01 - 8);
            // The two translations make y = -1 the fixed point of the scaling: -1 + 1 is 0, stays
            // 0 when scaled, and goes back to -1.
            matrix.translate(0, -1, 0);
            matrix.scale(float(arrow.width() / w), float(arrow.height() / h));
            matrix.translate(0, 1, 0);
            draws.append({MarkerLayer::MainCueArrow, firstSlot + i, matrix, float(kArrow)});
        } else {
            const int flag = overlay::cueFlagTexture(overlay::kFirstCueFlag + cue.type);
            // Later cues lie nearer to the eye: z is -7.999 for the first and -7.998 for the
            // second.
            QMatrix4x4 matrix = screenMatrix(x, (i + 1) * 0.001 - 8);
            matrix.scale(float(pictureSize(flag).width() / w), float(m_ratio * 43 / h));
            draws.append({MarkerLayer::CueFlags, firstSlot + i, matrix, float(flag)});
        }
    }
    return draws;
}

MarkerDraw MarkerPlan::slipVeil(const QSizeF &veilSize) const
{
    const double w = m_frameSize.width();
    const double h = fullHeight();
    QMatrix4x4 matrix = screen();
    // This matrix is not turned with the view, so for a vertical one the width is divided by the
    // short side and the height by the long side.
    matrix.translate(0, 0, -7.9f);
    matrix.scale(float(veilSize.width() / (m_vertical ? h : w)), float(veilSize.height() / (m_vertical ? w : h)));
    return {MarkerLayer::Quad, 0, matrix, 0};
}

QMatrix4x4 MarkerPlan::quadOver(const QRectF &rect, const QSizeF &viewSize, double z)
{
    // Vulkan's y runs downwards and the screen matrix turns it: y up here.
    QMatrix4x4 matrix = screen();
    // A rect of 100 x 50 at the origin of a 200 x 100 view has its centre at (-0.5, 0.5) and the
    // scale 0.5 both ways: the upper left quarter.
    matrix.translate(float(rect.center().x() / viewSize.width() * 2 - 1),
                     float(1 - rect.center().y() / viewSize.height() * 2), float(z));
    matrix.scale(float(rect.width() / viewSize.width()), float(rect.height() / viewSize.height()));
    return matrix;
}

} // namespace dj::view

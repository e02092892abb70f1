#pragma once

#include "view/waveform/waveform_display.h"

#include <QMatrix4x4>
#include <QSizeF>
#include <QVector>

#include <functional>

namespace dj::view {

// Which marker layer draws a quad of the Vulkan frame.
enum class MarkerLayer
{
    BeatMarkers,
    CueFlags,
    MainCueArrow,
    // A quad layer's picture: labels, the indicator, the counter, the veil.
    Quad,
};

// One quad a marker layer draws: its instance slot, its matrix and its
// texture (beat number, cue flag picture) or glyph offset.
struct MarkerDraw
{
    MarkerLayer layer;
    int slot;
    QMatrix4x4 matrix;
    float index;
};

// Where the markers of one view of a Vulkan frame go: the geometry all of
// them share, and the quads of each kind. The waveform area is frameSize (in
// device pixels, the long side first); view: its position and visible half
// width as fractions of the texture window [rangeStart, rangeEnd].
class MarkerPlan
{
public:
    // The share of the view's short side the waveform band takes.
    static constexpr double kBandShare = 0.7878788;

    MarkerPlan(const QSizeF &frameSize, double ratio, bool vertical, double rangeStart, double rangeEnd,
               double inverseZoom, double viewPosition);

    // The visible width as a fraction of the texture window, halved.
    double halfSpan() const { return m_halfSpan; }
    // The matrix that puts the texture window's -1..1 on the screen with
    // position (a fraction of it) in the middle: the tiles' for their anchors.
    static QMatrix4x4 viewMatrix(double halfSpan, double position);
    // Where a track fraction lies on the screen, -1..1 across the long side.
    double toScreen(double fraction) const;
    // The track fraction at screen x.
    double fractionAt(double x) const;

    // The size in device pixels of marker picture i (beat marks 0..2, the
    // main cue's arrow 3, the cue flags from 4); each marker is as wide as its picture.
    using PictureSize = std::function<QSizeF(int picture)>;

    // Beat ticks from the left edge to the right one, slots from firstSlot;
    // index: the beat's number (0 at the first beat, negative before it).
    QVector<MarkerDraw> beatMarkers(double beatOrigin, double beatLength, int firstSlot,
                                    const PictureSize &pictureSize) const;
    // A flag per cue (an arrow for the main cue), slot = list place + firstSlot;
    // index: the picture (a colour outside the nine takes the red flag).
    QVector<MarkerDraw> cueMarkers(const QVector<CueMarker> &cues, int firstSlot,
                                   const PictureSize &pictureSize) const;
    MarkerDraw slipVeil(const QSizeF &veilSize) const;
    // The matrix of a quad layer's quad over rect of a view of size (both
    // logical pixels, the view's own orientation) at depth z, the picture upright.
    static QMatrix4x4 quadOver(const QRectF &rect, const QSizeF &viewSize, double z);

private:
    QMatrix4x4 screenMatrix(double x, double z) const;
    // The full view's height and width in device pixels.
    double fullHeight() const { return m_frameSize.height() / kBandShare; }

    QSizeF m_frameSize;
    double m_ratio;
    bool m_vertical;
    double m_rangeStart;
    double m_rangeEnd;
    double m_halfSpan;
    QMatrix4x4 m_base;
};

} // namespace dj::view

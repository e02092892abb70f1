#pragma once

#include "view/waveform/waveform_display.h"

#include <QImage>

#include <array>

class QPainter;

namespace dj::view {

// The marker pictures of the waveform, rendered from the skin's vector images
// at one pixel ratio: beat and bar marks, cue flags in the nine cue colours,
// the main cue's arrow and the play position indicator (plain and red).
class WaveformArt
{
public:
    explicit WaveformArt(qreal ratio);

    qreal ratio() const { return m_ratio; }
    const QImage &firstBeat() const { return m_firstBeat; }
    const QImage &barBeat() const { return m_barBeat; }
    const QImage &otherBeat() const { return m_otherBeat; }
    // By colour index; indices outside 0..8 take the default flag.
    const QImage &cueFlag(int type) const;
    const QImage &cueArrow() const { return m_cueArrow; }
    const QImage &indicator(bool highlighted) const { return highlighted ? m_indicatorRed : m_indicator; }

private:
    qreal m_ratio;
    QImage m_firstBeat;
    QImage m_barBeat;
    QImage m_otherBeat;
    std::array<QImage, 9> m_cueFlags;
    QImage m_cueArrow;
    QImage m_indicator;
    QImage m_indicatorRed;
};

// Paints the loop and slicer regions, the tint outside the track and the
// song-end blink over the band of the pass at position, in the frame's coordinates.
void paintRegions(QPainter &painter, const WaveformFrame &frame, const WaveformDisplay &display, double position,
                  double blink);

// Draws a marker over the whole short side (height), centred on x: the upper
// and lower halves of the picture stay as they are, its middle row stretches
// between them.
void drawMarkerStrip(QPainter &painter, const QImage &image, qreal ratio, qreal x, qreal height);

// The slicer's number of slice (0..7) in its box at x along the long side, in the frame's coordinates.
QRectF sliceNumberBox(const WaveformFrame &frame, const WaveformDisplay &display, int slice, qreal x);
void paintSliceNumber(QPainter &painter, const WaveformFrame &frame, const WaveformDisplay &display, int slice,
                      qreal x);

// Where the bar.beat counter shows in the view (logical pixels), empty when it does not.
QRectF barCounterBox(const WaveformFrame &frame, const WaveformDisplay &display);
void paintBarCounter(QPainter &painter, const WaveformFrame &frame, const WaveformDisplay &display);

// Paints everything of a frame over the waveform layers: per pass the loop
// and slicer regions, the tint outside the track and the song-end blink over
// the band, the beat and bar marks, the cue flags, the main cue's arrow, the
// cue labels, the slicer's slice numbers and the position indicator; then the
// bar.beat counter and the shade over the slip half. painter: on the view, in
// its logical coordinates; blink: the display's pulse for this frame.
void paintWaveformOverlay(QPainter &painter, const WaveformFrame &frame, const WaveformDisplay &display,
                          const WaveformArt &art, double blink);

} // namespace dj::view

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

// The bar counter's characters, each painted once in cells of its own in the
// counter's font and colour at the frame's pixel ratio (one per quarter pixel
// the text may place it at, as the font draws it there), and the box's colour
// in the cell after them: a counter drawn from these cells takes nothing new
// when its text changes.
class CounterGlyphs
{
public:
    // The characters the counter's texts show, in the order of their cells.
    static const QString &characters();

    CounterGlyphs(const WaveformFrame &frame, const WaveformDisplay &display);

    // Whether the cells are the ones of the frame's font and pixel ratio.
    bool matches(const WaveformFrame &frame, const WaveformDisplay &display) const;
    const QImage &atlas() const { return m_atlas; }
    // Cells per character: the quarters of a pixel.
    static constexpr int kPhases = 4;
    // One cell in the atlas's pixels; the cells lie side by side.
    QSize cell() const { return m_cell; }
    int boxCell() const { return characters().size() * kPhases; }
    int cellCount() const { return boxCell() + 1; }

    struct Place
    {
        int cell;
        QPoint topLeft;
    };
    // Where the cells of the counter's characters go in the view's device
    // pixels, first to last; a character with no cell (the space) has none.
    QVector<Place> places(const WaveformFrame &frame, const WaveformDisplay &display) const;
    // The device pixels the counter's box fills, empty when it does not show.
    static QRect boxPixels(const WaveformFrame &frame, const WaveformDisplay &display);

private:
    QFont m_font;
    qreal m_ratio;
    // The font's glyph of each character, as the text's layout names them.
    QVector<quint32> m_glyphs;
    QImage m_atlas;
    QSize m_cell;
    // Where the pen starts a character in its cell (on the baseline).
    QPoint m_origin;
};

// Paints everything of a frame over the waveform layers: per pass the loop
// and slicer regions, the tint outside the track and the song-end blink over
// the band, the beat and bar marks, the cue flags, the main cue's arrow, the
// cue labels, the slicer's slice numbers and the position indicator; then the
// bar.beat counter and the shade over the slip half. painter: on the view, in
// its logical coordinates; blink: the display's pulse for this frame.
void paintWaveformOverlay(QPainter &painter, const WaveformFrame &frame, const WaveformDisplay &display,
                          const WaveformArt &art, double blink);

} // namespace dj::view

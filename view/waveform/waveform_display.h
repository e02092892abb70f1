#pragma once

#include "view/waveform/waveform_reader_thread.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMatrix4x4>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>

namespace dj::view {

// One cue as the waveform draws it: its position as a fraction of the track,
// whether it is a saved loop or the main cue, and its colour index.
struct CueMarker
{
    double position = -1.0;
    quint8 loop = 0;
    quint8 mainCue = 0;
    int type = 4;
};

// One picture of a frame: the waveform around a position, in a part of the view.
struct WaveformPass
{
    double position;
    // Where it shows, in the frame's unrotated coordinates.
    QRectF clip;
};

// The geometry of one frame of a waveform view. Everything is laid out along
// the long side as if the view were horizontal; toWidget turns that into the
// view (rotated a quarter turn, later track positions downwards, when vertical).
struct WaveformFrame
{
    qreal longSide = 0;
    qreal shortSide = 0;
    qreal ratio = 1;
    // The band the waveform fills, in the middle of the short side.
    qreal bandTop = 0;
    qreal bandHeight = 0;
    // The waveform layer in device pixels.
    int layerWidth = 0;
    int layerHeight = 0;
    double chunkStart = -1;
    double chunkLength = 0;
    double zoom = 1;
    bool vertical = false;
    QTransform toWidget;
    QVector<WaveformPass> passes;

    bool drawable() const { return chunkLength > 0 && layerWidth > 0 && layerHeight > 0; }
    // Where a track fraction lies along the long side while the pass shows position.
    qreal x(double fraction, double position) const;
    // The track fraction at the edge of the long side (0 left, longSide right).
    double fractionAt(qreal x, double position) const;
    // The texture coordinate of a track fraction (0..1 over the window's columns).
    double textureCoordinate(double fraction) const { return (fraction - chunkStart) / chunkLength; }
};

// "bar.beat" of position on a beat grid ("-1.4" half a beat before the
// first beat); empty without a grid.
QString barBeatText(double position, double firstBeat, double beatInterval);

// What one deck's scrolling waveform shows, whichever renderer draws it: the
// reader's window, the beat grid, loop and slicer regions, cues, the song-end
// alert, the slip position, the zoom that follows the tempo and the bar.beat
// counter. The deck waveform view feeds it; a renderer widget draws it and
// repaints on changed(). GUI thread only; it owns the deck's reader.
class WaveformDisplay : public QObject
{
    Q_OBJECT
public:
    // font: the cue labels' font, as the view has it.
    explicit WaveformDisplay(const QFont &font, QObject *parent = nullptr);
    ~WaveformDisplay() override;

    WaveformReaderThread *reader() const { return m_reader; }

    // position and slipPosition are track fractions; alertStart the fraction
    // from which the song-end alert blinks. While held, the waveform stays
    // and only the position indicator moves.
    void setPlayPosition(double position, double alertStart, double slipPosition);
    // The deck's playback-rate ratio: the zoom factor is its inverse, the
    // ratio limited to 0.1..2.
    void setZoom(double tempoRatio);
    void setHold(bool hold);
    void setSlipVisible(bool visible);
    void setIndicatorHighlighted(bool highlighted);
    // Fractions of the track; an interval of 0 or less: no beat grid.
    void setBeatGrid(double firstBeat, double interval);
    void setLoopRegions(double loopStart, double loopLength, double slicerStart, double sliceLength);
    // labels: the cue numbers, one labelHeight-high square each from the top, in marker order.
    void setCueMarkers(const QVector<CueMarker> &markers, const QImage &labels, int labelHeight);
    void setOverviewData(const QByteArray &bytes);
    // Drops the track: the reader zeroes the textures, the overview goes.
    void unloadTrack();
    void setColorMatrix(const QMatrix4x4 &matrix);
    void setVertical(bool vertical);
    // The veil the main window lays over itself while a dialog blocks it;
    // transparent for none. A renderer in a native window draws it itself.
    void setVeil(const QColor &colour);

    // The held zoom factor while held, else the zoom factor.
    double currentZoom() const { return m_hold ? m_heldZoom : m_zoom; }
    bool vertical() const { return m_vertical; }
    const QColor &veil() const { return m_veil; }
    bool held() const { return m_hold; }
    double heldPosition() const { return m_heldPosition; }
    bool slipVisible() const { return m_slipVisible; }
    double slipPosition() const { return m_slipPosition; }
    bool indicatorHighlighted() const { return m_highlighted; }
    double firstBeat() const { return m_firstBeat; }
    double beatInterval() const { return m_beatInterval; }
    double loopStart() const { return m_loopStart; }
    double loopLength() const { return m_loopLength; }
    double slicerStart() const { return m_slicerStart; }
    double sliceLength() const { return m_sliceLength; }
    double introPosition() const { return m_intro; }
    double outroPosition() const { return m_outro; }
    double alertStart() const { return m_alertStart; }
    const QVector<CueMarker> &cueMarkers() const { return m_markers; }
    const QImage &cueLabels() const { return m_labels; }
    int cueLabelSize() const { return m_labelSize; }
    const QByteArray &overviewData() const { return m_overview; }
    const QMatrix4x4 &colorMatrix() const { return m_colorMatrix; }
    const QFont &font() const { return m_font; }
    // "bar.beat" of the play position, empty without a beat grid.
    const QString &barBeatText() const { return m_barBeat; }
    double chunkStart() const { return m_chunkStart; }
    double chunkEnd() const { return m_chunkEnd; }

    // The alert's pulse at time now (seconds): 1 while the position is before
    // the alert start, else a triangle between 1 and 0 over 0.75 s.
    double blink(double now);
    // The pulse now, on the display's clock (seconds; tests may hold it).
    double blink() { return blink(m_clock()); }
    using Clock = double (*)();
    void setClock(Clock clock) { m_clock = clock; }
    // The window of the textures the renderer drew last; set as it takes them.
    void setChunk(double start, double end);
    WaveformFrame frame(const QSizeF &size, qreal ratio) const;

signals:
    // Something drawn changed: the renderer repaints.
    void changed();
    // The overview bytes changed: a renderer drops its overview picture.
    void overviewChanged();
    // The renderer's pixel ratio changed: the view draws its cue labels again.
    void updateCueTexture();

public slots:
    // From the reader: new texture rows wait to be taken.
    void textureUpdated(double startTexture01, double endTexture01);

private:
    void updateBarBeat(double position);

    WaveformReaderThread *m_reader;
    QFont m_font;
    double m_chunkStart = -1.0;
    double m_chunkEnd = -1.0;
    double m_firstBeat = -1.0;
    double m_beatInterval = -1.0;
    double m_loopStart = 0.0;
    double m_loopLength = 0.0;
    double m_slicerStart = 0.0;
    double m_sliceLength = 0.0;
    double m_intro = 0.0;
    double m_outro = 1.0;
    double m_alertStart = 1.0;
    double m_blinkStart = -1.0;
    Clock m_clock;
    double m_zoom = 1.0;
    double m_heldZoom = 1.0;
    bool m_hold = false;
    double m_heldPosition = 0.0;
    bool m_slipVisible = false;
    double m_slipPosition = 0.0;
    bool m_highlighted = false;
    bool m_vertical = true;
    QString m_barBeat;
    QByteArray m_overview;
    QVector<CueMarker> m_markers;
    QImage m_labels;
    int m_labelSize = 0;
    QMatrix4x4 m_colorMatrix;
    QColor m_veil = Qt::transparent;
};

} // namespace dj::view

#pragma once

#include "view/waveform/waveform_raster.h"

#include <QWidget>

namespace dj::view {

class WaveformDisplay;

// A deck's scrolling waveform drawn on the processor with QPainter: what the
// view shows where no OpenGL context can be made.
class PaintedWaveformWidget : public QWidget
{
    Q_OBJECT
public:
    PaintedWaveformWidget(WaveformDisplay *display, QWidget *parent);

    QSize sizeHint() const override { return QSize(200, 200); }
    QSize minimumSizeHint() const override { return QSize(50, 50); }

signals:
    // Its first frame is drawn (and goes to the screen when the paint ends).
    void firstPainted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WaveformDisplay *m_display;
    WaveformRasterRenderer m_renderer;
    qreal m_ratio;
    bool m_painted = false;
};

} // namespace dj::view

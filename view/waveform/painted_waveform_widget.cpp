/*
 * Repaints the waveform on the processor whenever the display reports a change, and signals its
 * first paint once so that the owner can swap in another renderer.
 */
#include "view/waveform/painted_waveform_widget.h"

#include "view/waveform/waveform_display.h"

#include <QPainter>

namespace dj::view {

PaintedWaveformWidget::PaintedWaveformWidget(WaveformDisplay *display, QWidget *parent)
    : QWidget(parent), m_display(display), m_renderer(display), m_ratio(devicePixelRatioF())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(display, &WaveformDisplay::changed, this, qOverload<>(&QWidget::update));
    connect(display, &WaveformDisplay::overviewChanged, this, [this] { m_renderer.dropOverview(); });
}

void PaintedWaveformWidget::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    if (ratio != m_ratio) {
        m_ratio = ratio;
        // The labels are drawn in device pixels, so a new ratio has them redrawn before this frame
        // paints.
        emit m_display->updateCueTexture();
    }
    QPainter painter(this);
    m_renderer.paint(painter, size(), ratio);
    if (!m_painted) {
        m_painted = true;
        emit firstPainted();
    }
}

} // namespace dj::view

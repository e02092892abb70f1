#include "audio/zpeffects/equalizer_graph_widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

// The graph's window always spans at least this much either side of 0 dB.
constexpr float kMinimumSpanDb = 24.0f;
// The blue level lines cover the lowest part of the span, in Hz.
constexpr double kLevelLineSpanHz = 1000.0;

// One pixel wide whatever the window's scale (the window is Hz by dB).
QPen cosmeticPen(const QColor &color)
{
    QPen pen(color);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

EqualizerGraphWidget::EqualizerGraphWidget(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void EqualizerGraphWidget::setCurve(const QPainterPath &curve, float cutoff)
{
    m_curve = curve;
    m_cutoff = cutoff;
    update();
}

EqualizerGraphWindow EqualizerGraphWidget::windowFor(const QRectF &bounds)
{
    EqualizerGraphWindow graph;
    if (bounds.height() == 0.0) {
        graph.window = QRect(int(bounds.x()), int(bounds.y() - 1.0), int(bounds.width()), 2);
        return graph;
    }
    graph.level = float(std::max(std::abs(bounds.y() + bounds.height()), std::abs(bounds.y())));
    float top = -1.2f * graph.level;
    if (!(top < -kMinimumSpanDb))
        top = -kMinimumSpanDb;
    const int t = int(top);
    graph.window = QRect(int(bounds.x()), t, int(bounds.width()), 2 * std::abs(t));
    return graph;
}

QString EqualizerGraphWidget::legendText(float level)
{
    return QStringLiteral("green line represents Fc blue lines mean +/-") + QString::number(double(level), 'f', 2) +
           QStringLiteral(" dB");
}

void EqualizerGraphWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = m_curve.boundingRect();
    // No curve, or one without a frequency span, has nothing to scale a window to.
    if (m_curve.isEmpty() || bounds.width() < 1.0)
        return;
    const EqualizerGraphWindow graph = windowFor(bounds);
    painter.setWindow(graph.window);
    const int left = int(bounds.x());
    if (graph.level != 0.0f) {
        const int top = int(-graph.level);
        const int bottom = int(graph.level);
        const int levelEnd = int(bounds.x() + kLevelLineSpanHz);
        painter.setPen(cosmeticPen(Qt::blue));
        painter.drawLine(left, top, levelEnd, top);
        painter.drawLine(left, bottom, levelEnd, bottom);
        if (m_cutoff > 0.0f) {
            painter.setPen(cosmeticPen(Qt::green));
            painter.drawLine(int(m_cutoff), top, int(m_cutoff), bottom);
        }
    }
    painter.setPen(cosmeticPen(Qt::black));
    painter.drawLine(left, 0, int(bounds.x() + bounds.width()), 0);
    painter.setPen(QPen(m_curveBrush, 0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(m_curve);

    painter.setWindow(rect());
    painter.setPen(Qt::black);
    if (graph.level != 0.0f)
        painter.drawText(QPoint(30, 10 + painter.fontMetrics().ascent() / 2), legendText(graph.level));
}

} // namespace dj::audio

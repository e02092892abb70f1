#pragma once

#include <QBrush>
#include <QPainterPath>
#include <QRect>
#include <QWidget>

namespace dj::audio {

// Where the response graph draws: the painter window over the curve (x in Hz,
// y in -dB, 0 dB in the middle, at least +/-24 dB) and the curve's largest
// boost or cut (0 for a flat curve, which gets a 2 dB window and no legend).
struct EqualizerGraphWindow
{
    QRect window;
    float level = 0.0f;
};

// The magnitude response of an equaliser section: a path of (frequency,
// -magnitude in dB) points in red over white, with a black 0 dB line, blue lines
// at the curve's +/- peak level and a green line at the cutoff frequency.
class EqualizerGraphWidget : public QWidget
{
public:
    explicit EqualizerGraphWidget(QWidget *parent = nullptr);

    // The curve and the cutoff (0: no green line); repaints.
    void setCurve(const QPainterPath &curve, float cutoff);
    const QPainterPath &curve() const { return m_curve; }
    float cutoff() const { return m_cutoff; }

    // The window the graph uses for a curve with these bounds.
    static EqualizerGraphWindow windowFor(const QRectF &bounds);
    // The legend beside a curve whose peak level is `level`.
    static QString legendText(float level);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QBrush m_curveBrush{Qt::red, Qt::SolidPattern};
    QPainterPath m_curve;
    float m_cutoff = 0.0f;
};

} // namespace dj::audio

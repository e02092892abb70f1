#pragma once

// The small picture of the two crossfader curves on the mixer page: one
// curve per side over the crossfader's travel, on a dark shaded background
// with a dotted centre line.

#include "common/app_settings.h"
#include "settings/general/hover_points.h"

#include <QImage>
#include <QWidget>

namespace dj {

class MixerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MixerWidget(QWidget *parent = nullptr);

    QSize sizeHint() const override;

    // Shows curveA with round handles and red lines, curveB with square
    // handles and blue lines (fractions of width and height, y = 0 at the
    // top). Each curve's ends stay on the left and right edges; editable
    // false lets the mouse neither move nor add points. Emits nothing.
    void setCurves(const QPolygonF &curveA, const QPolygonF &curveB, bool editable);

    QPolygonF curveA() const { return m_hoverA.points(); }
    QPolygonF curveB() const { return m_hoverB.points(); }

signals:
    // A curve changed under the mouse.
    void colorsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setUpCurve(HoverPoints &hover, const QPolygonF &points);

    QImage m_shade;
    HoverPoints m_hoverA;
    HoverPoints m_hoverB;
};

// Hands preview the engine's curves for the mixer record: those of its
// crossfader type, the sides swapped with hamster; read-only.
void showCrossfaderCurves(MixerWidget &preview, const cfg_mixer &values);

} // namespace dj

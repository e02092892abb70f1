/*
 * Paints a small preview of two crossing curves: the widget draws background, shading, frame and
 * centre line itself, and two HoverPoints overlays add the curves and handles. The constructor and
 * setCurves both fill the overlays through setUpCurve; showCrossfaderCurves feeds them from the
 * audio engine's tables.
 */
#include "settings/general/mixer_widget.h"

#include "audio/engine/crossfader_curves.h"

#include <QLinearGradient>
#include <QPainter>

namespace dj {

namespace {

// Half a handle and its outline: the curves' ends and flat parts lie on the
// edges of the travel and are drawn whole inside the frame.
constexpr qreal kCurveInset = 6;

} // namespace

MixerWidget::MixerWidget(QWidget *parent)
    : QWidget(parent)
    , m_hoverA(this, HoverPoints::CircleShape)
    , m_hoverB(this, HoverPoints::RectangleShape)
{
    QLinearGradient background(1, 0, 1, 1);
    background.setCoordinateMode(QGradient::StretchToDeviceMode);
    background.setColorAt(0, QColor(QStringLiteral("#1f1f1f")));
    background.setColorAt(1, QColor(QStringLiteral("#3d3e40")));
    QPalette palette = this->palette();
    palette.setBrush(backgroundRole(), background);
    setPalette(palette);
    setAutoFillBackground(true);

    for (HoverPoints *hover : {&m_hoverA, &m_hoverB}) {
        hover->setConnectionStyle(HoverPoints::LineConnection);
        hover->setSortOrder(HoverPoints::XSort);
        hover->setInset(kCurveInset);
        connect(hover, &HoverPoints::pointsChanged, this, &MixerWidget::colorsChanged);
    }
    const qreal third = 1.0 / 3.0;
    // With y = 0 at the top, curve A lies on the top edge over the left third, falls across the
    // middle third and ends on the bottom edge; B mirrors it, so they meet at (0.5, 0.5).
    setUpCurve(m_hoverA, QPolygonF() << QPointF(0, 0) << QPointF(third, 0) << QPointF(2 * third, 1) << QPointF(1, 1));
    setUpCurve(m_hoverB, QPolygonF() << QPointF(0, 1) << QPointF(third, 1) << QPointF(2 * third, 0) << QPointF(1, 0));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize MixerWidget::sizeHint() const
{
    return QSize(250, 100);
}

void MixerWidget::setUpCurve(HoverPoints &hover, const QPolygonF &points)
{
    // Points go in before the locks, because setPoints unlocks them all.
    hover.setPoints(points);
    hover.setLockFlags(0, HoverPoints::LockToLeft);
    hover.setLockFlags(int(points.size()) - 1, HoverPoints::LockToRight);
}

void MixerWidget::setCurves(const QPolygonF &curveA, const QPolygonF &curveB, bool editable)
{
    setUpCurve(m_hoverA, curveA);
    setUpCurve(m_hoverB, curveB);
    m_hoverA.setEditable(editable);
    m_hoverB.setEditable(editable);
    // setPoints does not repaint, so the widget asks for it here.
    update();
}

void MixerWidget::paintEvent(QPaintEvent *)
{
    // The shading is kept as an image and rendered again only at the first paint or after a size
    // change.
    if (m_shade.isNull() || m_shade.size() != size()) {
        m_shade = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        m_shade.fill(Qt::transparent);
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, QColor(0, 0, 0, 255));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        QPainter shadePainter(&m_shade);
        shadePainter.fillRect(m_shade.rect(), fade);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_shade);
    // A one-pixel outline reaches one pixel past the given size, hence the - 1 to keep the right
    // and bottom edges visible.
    painter.drawRect(0, 0, width() - 1, height() - 1);
    painter.setPen(QPen(QColor(146, 146, 146), 1, Qt::DotLine));
    painter.drawLine(width() / 2, 0, width() / 2, height());
}

void MixerWidget::resizeEvent(QResizeEvent *)
{
    // The curves are fractions and the shading follows at the next paint.
}

void showCrossfaderCurves(MixerWidget &preview, const cfg_mixer &values)
{
    // Holding the shared pointer keeps the tables alive while the sides are picked from them.
    const std::shared_ptr<const audio::CrossfaderCurveTables> tables = audio::crossfaderCurveTables().get();
    const audio::CrossfaderSides sides =
        audio::crossfaderSides(*tables, values.crossfader_curve, values.hamster_enabled);
    preview.setCurves(sides.first, sides.second, false);
}

} // namespace dj

#include "audio/zpeffects/float_triple_slider.h"

// Placeholder: keeps what it is given and reports nothing.

CustomSlider::CustomSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}
void CustomSlider::setNewValue(float value) { floatValue = value; }
void CustomSlider::newValue(int) {}
void CustomSlider::setFloatRange(float a, float b)
{
    floatMin = qMin(a, b);
    floatMax = qMax(a, b);
}
void CustomSlider::setLimit(float, float, float, float) {}
void CustomSlider::sliderChange(QAbstractSlider::SliderChange change) { QSlider::sliderChange(change); }
void CustomSlider::mouseMoveEvent(QMouseEvent *event) { QSlider::mouseMoveEvent(event); }

SinglePopUp::SinglePopUp(QWidget *parent) : QFrame(parent) {}
void SinglePopUp::updateVal(float) {}
void SinglePopUp::updateCursor(float, float, float) {}
bool SinglePopUp::eventFilter(QObject *watched, QEvent *event) { return QFrame::eventFilter(watched, event); }
void SinglePopUp::paintEvent(QPaintEvent *event) { QFrame::paintEvent(event); }

struct FloatTripleSlider::Form
{
};

FloatTripleSlider::FloatTripleSlider(QWidget *parent) : QWidget(parent) {}
FloatTripleSlider::~FloatTripleSlider() = default;

void FloatTripleSlider::setValues(float, float, float minCursor, float maxCursor, float value, QVector<QPointF> curve)
{
    m_min = minCursor;
    m_max = maxCursor;
    m_value = value;
    m_curve = curve;
}
void FloatTripleSlider::setIntegerSteps(bool on) { m_integerMode = on; }
void FloatTripleSlider::setLimitCursorsEnabled(bool) {}
void FloatTripleSlider::setReportsBlocked(bool blocked) { m_reportsBlocked = blocked; }
float FloatTripleSlider::value() const { return m_value; }
float FloatTripleSlider::minimumValue() const { return m_min; }
float FloatTripleSlider::maximumValue() const { return m_max; }
QVector<QPointF> FloatTripleSlider::curve() const { return m_curve; }
bool FloatTripleSlider::integerSteps() const { return m_integerMode; }
void FloatTripleSlider::setPopUpMin(float) {}
void FloatTripleSlider::setPopUpMax(float) {}
void FloatTripleSlider::setPopUpVal(float) {}
void FloatTripleSlider::popUpOn(int) {}
void FloatTripleSlider::setCursorValue(float) {}
void FloatTripleSlider::setLimitCursorValue(float) {}
void FloatTripleSlider::showIntervalWindow() {}
void FloatTripleSlider::intervalWindowResults(QVector<QPointF> points) { m_curve = points; }
void FloatTripleSlider::paintEvent(QPaintEvent *event) { QWidget::paintEvent(event); }

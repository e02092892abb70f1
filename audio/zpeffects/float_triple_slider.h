#pragma once

#include <QFrame>
#include <QPointF>
#include <QSlider>
#include <QString>
#include <QVector>
#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSignalMapper;

namespace dj::audio {
class IntermediatePointsWidget;
}

// One cursor of a FloatTripleSlider: a QSlider that carries a float value
// beside its integer position.
class CustomSlider : public QSlider
{
    Q_OBJECT

public:
    explicit CustomSlider(QWidget *parent = nullptr);

    bool isValueCursor = false;
    bool integerMode = false;
    float floatValue = 0.0f;
    float targetPosition = 0.0f;
    float floatMin = 0.0f;
    float floatMax = 0.0f;
    float limitMin = 0.0f;
    float limitMax = 0.0f;
    float limitMinFloat = 0.0f;
    float limitMaxFloat = 0.0f;
    bool skipRecalc = false;

signals:
    void floatValueChanged(float value);

public slots:
    void setNewValue(float value);
    void newValue(int position);
    void setFloatRange(float a, float b);
    void setLimit(float min, float max, float minFloat, float maxFloat);
    void sliderChange(QAbstractSlider::SliderChange change) override;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
};

// The value pop-up every FloatTripleSlider shares: the number of the cursor
// being dragged, editable.
class SinglePopUp : public QFrame
{
    Q_OBJECT

public:
    explicit SinglePopUp(QWidget *parent);

    QDoubleSpinBox *spin = nullptr;
    QLabel *label = nullptr;
    float lastValue = 0.0f;
    QObject *target = nullptr;

signals:
    void sendUpdate(float value);

public slots:
    void updateVal(float value);
    void updateCursor(float value, float min, float max);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// The row that edits one effect-filter parameter in the filter settings
// panes: a min-limit cursor, a max-limit cursor and a value cursor kept
// between them over one float range, and a button that opens the curve editor
// of the parameter's intermediate points. Every change is one
// signalChangeValue (value, min limit, max limit, change flags: 1 value,
// 2 min, 4 max, curve).
class FloatTripleSlider : public QWidget
{
    Q_OBJECT

public:
    explicit FloatTripleSlider(QWidget *parent = nullptr);
    ~FloatTripleSlider() override;

    // The float range of the three cursors (it may run downward), the two
    // limit cursors, the value cursor and the curve. The first call after
    // construction reports nothing; later calls report a value cursor that
    // ends at a different value.
    void setValues(float rangeMin, float rangeMax, float minCursor, float maxCursor, float value,
                   QVector<QPointF> curve);
    // On: whole-number steps over the float range; off: 0..10000 steps.
    void setIntegerSteps(bool on);
    // The limit cursors only; the value cursor stays usable.
    void setLimitCursorsEnabled(bool on);
    // While set, the slider keeps its cursors in step but sends no
    // signalChangeValue: a pane filling itself from its filter sets it, so the
    // fill never echoes back into the filters connected to the pane.
    void setReportsBlocked(bool blocked);

    float value() const;
    float minimumValue() const;
    float maximumValue() const;
    QVector<QPointF> curve() const;
    bool integerSteps() const;

signals:
    void signalChangeValue(float value, float min, float max, int flags, QVector<QPointF> curve);
    void signalChangeThePopUp(float value, float min, float max);
    void updateValLimit(float minPosition, float maxPosition, float minValue, float maxValue);

public slots:
    void setPopUpMin(float value);
    void setPopUpMax(float value);
    void setPopUpVal(float value);
    void popUpOn(int cursor);
    void setCursorValue(float value);
    void setLimitCursorValue(float value);
    void showIntervalWindow();
    void intervalWindowResults(QVector<QPointF> points);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Form;
    Form *ui = nullptr;
    QVector<QPointF> m_curve;
    bool m_reportsBlocked = false;
    // The placeholder's state until the cursors exist.
    float m_value = 0.0f;
    float m_min = 0.0f;
    float m_max = 0.0f;
    bool m_integerMode = false;
};

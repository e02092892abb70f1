#pragma once

#include <QFrame>
#include <QPointF>
#include <QPointer>
#include <QSlider>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>
#include <optional>

class QDoubleSpinBox;
class QLabel;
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

    // The value cursor obeys the limits (the positions of the two limit cursors).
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
    // The next position change keeps floatValue.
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
// being dragged, editable. Return or a click elsewhere sends a changed number
// to the cursor; Escape discards it.
class SinglePopUp : public QFrame
{
    Q_OBJECT

public:
    explicit SinglePopUp(QWidget *parent);
    ~SinglePopUp() override;

    // Shows `value` for `cursor` under the label `text` ("Min", "Max" or "Center").
    void openFor(CustomSlider *cursor, const QString &text, float value, bool integerMode);
    void accept();
    void cancel();
    CustomSlider *target() const { return m_target; }

signals:
    void sendUpdate(float value);

public slots:
    void updateVal(float value);
    void updateCursor(float value, float min, float max);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void dismiss();

    QDoubleSpinBox *m_spin = nullptr;
    QLabel *m_label = nullptr;
    // The number shown when it opened.
    float m_lastValue = 0.0f;
    QPointer<CustomSlider> m_target;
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
    bool reportsBlocked() const { return m_reportsBlocked; }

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

    // A limit cursor's report: flag 2 with lastMin and "Min", or flag 4 with lastMax and "Max".
    void limitReport(CustomSlider *cursor, float value, int flag, float &last, const QString &label);
    // Places the limit cursors, then the value cursor between them.
    void placeCursors(float minCursor, float maxCursor, float value);
    void report(float value);
    bool ownsCursor(const CustomSlider *cursor) const;
    bool anyCursorDown() const;
    bool inInterval(float value) const;
    float clampToInterval(float value) const;
    // The pop-up over `cursor` at `value`, when it is free or serves this slider.
    void placePopUp(CustomSlider *cursor, float value);
    void openPopUp(CustomSlider *cursor, const QString &label, float value);
    bool popUpShows(CustomSlider *cursor, const QString &label) const;
    QWidget *popupHost() const;

    std::unique_ptr<Form> ui;
    QString m_popupCursor;
    std::optional<float> m_lastValue;
    float m_lastMin = 999999.0f;
    float m_lastMax = -999999.0f;
    QVector<QPointF> m_curve;
    QSignalMapper *m_cursorMapper = nullptr;
    int m_changeFlags = 0;
    bool m_silent = true;
    bool m_integerMode = false;
    bool m_reportsBlocked = false;
    // Set while the value cursor is being pulled into its limits, so that its report does not pull it again.
    bool m_placingValue = false;
    QPointer<dj::audio::IntermediatePointsWidget> m_intervalWindow;
};

/*
 * Implements a slider with three cursors, a minimum, a maximum and a value, over a painted band
 * that shows the interval, and one shared pop-up for typing a cursor's number. Cursors are integer
 * sliders that keep an exact float beside their position. A move goes from floatValueChanged to
 * setPopUpMin, setPopUpMax or setPopUpVal; a changed limit first reaches the value cursor through
 * updateValLimit and then pulls the value inside. report sends the outcome to listeners with
 * change bits: 1 for the value, 2 for the minimum, 4 for the maximum.
 */
#include "audio/zpeffects/float_triple_slider.h"

#include "audio/zpeffects/curve_editor.h"
#include "audio/zpeffects/filter_pane.h"
#include "common/settings_manager.h"
#include "common/settings_window_base.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSignalMapper>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

const char kCursorStyle[] =
    "QSlider::handle:horizontal {  background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #d4d4d4, stop:1 "
    "#afafaf); border: 1px solid #5c5c5c;  width: 18px;  margin: -2px 0; border-radius: 3px; "
    "}QSlider::groove:horizontal {border: 0px solid #999999;background: transparent;margin: 0px "
    "0;}QSlider::add-page:horizontal {  background: transparent; border: 0px solid "
    "#999999;}QSlider::handle:horizontal:disabled {  background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 "
    "#b4b4b4, stop:1 #8f8f8f); border: 1px solid #5c5c5c;  width: 18px;  margin: -2px 0; border-radius: 3px; "
    "}QSlider::add-page:horizontal:disabled {  background: transparent; border: 0px solid "
    "#999999;}QSlider::sub-page:horizontal:disabled {  background: transparent; border: 0px solid #999999;}"
    // The band the slider paints shows through its cursors, whatever the pane's sheet gives widgets.
    "QSlider { background: transparent; }";

// These texts are shown in the pop-up and also compared: openFor picks the receiver of a typed
// number by kCenter, and popUpShows tests the label.
const QString kCenter = QStringLiteral("Center");
const QString kMin = QStringLiteral("Min");
const QString kMax = QStringLiteral("Max");

// One pop-up for every slider of the program, made when a cursor first needs it.
QPointer<SinglePopUp> &sharedPopUp()
{
    // A QPointer, so when the window that holds the pop-up is deleted this reads null and
    // openPopUp makes a new one.
    static QPointer<SinglePopUp> popUp;
    return popUp;
}

// A new integer range of a cursor; the caller places the cursor afterwards, so
// the clamp of its old position reports nothing.
void setIntegerRange(CustomSlider *cursor, float a, float b)
{
    // With signals blocked newValue does not run, so floatValue survives the clamp. The ends may
    // come in either order and lose their fraction towards zero: 5.9 and -2.7 give -2 to 5.
    const QSignalBlocker blocker(cursor);
    cursor->setRange(int(std::trunc(qMin(a, b))), int(std::trunc(qMax(a, b))));
}

} // namespace

CustomSlider::CustomSlider(QWidget *parent)
    : QSlider(parent), floatValue(float(value())), floatMin(float(minimum())), floatMax(float(maximum())),
      limitMin(float(minimum())), limitMax(float(maximum()))
{
    connect(this, &QSlider::valueChanged, this, &CustomSlider::newValue);
}

// Places the cursor at the position nearest to a float and keeps the float itself exact. With
// positions 0 to 10000 and a range of -12 to 12, the value 6 lands on 18 * 10000 / 24 = 7500.
// Values outside the range are clamped, and an empty range leaves the cursor at its minimum
// position.
void CustomSlider::setNewValue(float value)
{
    if (integerMode)
        value = std::floor(value + 0.5f);
    value = qBound(floatMin, value, floatMax);
    int position = minimum();
    if (floatMax != floatMin) {
        const float quotient = (value - floatMin) * float(maximum() - minimum()) / (floatMax - floatMin);
        position = int(std::floor(double(minimum()) + double(quotient) + 0.5));
    }
    floatValue = value;
    targetPosition = float(position);
    // setValue sends nothing for an unchanged position, so the float is announced here. skipRecalc
    // must stay clear on this path, or the next move would keep an outdated float.
    if (this->value() == position) {
        emit floatValueChanged(floatValue);
        return;
    }
    // Read by newValue, which runs before setValue returns. Without it the rounded position would
    // replace the value: 1 in a range of 0 to 3 sits at 3333 and would read back as 0.9999.
    skipRecalc = true;
    setValue(position);
}

// Turns a position into the float and announces it. A value cursor beyond a limit is sent back to
// that limit first; the move to the limit makes its own announcement, so the outer call just
// returns.
void CustomSlider::newValue(int position)
{
    if (isValueCursor && position < limitMin) {
        setValue(int(limitMin));
        return;
    }
    if (isValueCursor && position > limitMax) {
        setValue(int(limitMax));
        return;
    }
    targetPosition = float(position);
    if (skipRecalc) {
        skipRecalc = false;
    } else if (minimum() == maximum()) {
        floatValue = floatMin;
    } else if (position == maximum()) {
        // The far end reads as the range's end itself, never a rounded neighbour.
        floatValue = floatMax;
    } else {
        floatValue = floatMin + (floatMax - floatMin) * float(position - minimum()) / float(maximum() - minimum());
    }
    // On a limit's position the value cursor takes over the limit's exact float. A float worked
    // out from the rounded position could lie just outside the interval, and setPopUpVal would
    // then clamp it again.
    if (isValueCursor && position == limitMin)
        floatValue = limitMinFloat;
    if (isValueCursor && position == limitMax)
        floatValue = limitMaxFloat;
    // The parent draws the band from the cursors' positions, and repaint does so at once, before
    // listeners hear of the change.
    if (parentWidget())
        parentWidget()->repaint();
    emit floatValueChanged(floatValue);
}

// Resets floatValue without moving the cursor or announcing anything, so a placement has to
// follow, as setValues does with placeCursors.
void CustomSlider::setFloatRange(float a, float b)
{
    floatMin = qMin(a, b);
    floatMax = qMax(a, b);
    floatValue = floatMin;
}

// Takes the limits both as positions and as values. Each pair is sorted because the minimum cursor
// may stand to the right of the maximum cursor. The cursor itself is not moved here; limitReport
// pulls it inside afterwards.
void CustomSlider::setLimit(float min, float max, float minFloat, float maxFloat)
{
    limitMin = qMin(min, max);
    limitMax = qMax(min, max);
    limitMinFloat = qMin(minFloat, maxFloat);
    limitMaxFloat = qMax(minFloat, maxFloat);
    update();
}

// Holds the value cursor within its limits as soon as its position changes, before valueChanged
// goes out. The base class, which would redraw the slider, is bypassed for these changes; the
// redraw comes from newValue repainting the parent.
void CustomSlider::sliderChange(QAbstractSlider::SliderChange change)
{
    if (!isValueCursor || change != QAbstractSlider::SliderValueChange) {
        QSlider::sliderChange(change);
        return;
    }
    if (value() < limitMin)
        setValue(int(limitMin));
    else if (value() > limitMax)
        setValue(int(limitMax));
}

// Dragging on past an end leaves the position unchanged, so valueChanged stays quiet. This sends
// the end's exact float instead; FloatTripleSlider compares it with the last one it saw, so
// repeats cause no second report.
void CustomSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (isSliderDown()) {
        const int position = sliderPosition();
        const float low = isValueCursor ? limitMin : float(minimum());
        const float high = isValueCursor ? limitMax : float(maximum());
        if (position == low || position == high) {
            if (isValueCursor)
                floatValue = position == low ? limitMinFloat : limitMaxFloat;
            else
                floatValue = position == low ? floatMin : floatMax;
            emit floatValueChanged(floatValue);
        }
    }
    QSlider::mouseMoveEvent(event);
}

SinglePopUp::SinglePopUp(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Box | QFrame::Raised);
    resize(100, 45);
    setStyleSheet(dj::audio::effectPaneStyleSheet());
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_spin = new QDoubleSpinBox(this);
    m_spin->setRange(-90000, 90000);
    m_spin->setDecimals(4);
    m_spin->setGeometry(5, 20, 90, 20);
    m_label = new QLabel(this);
    m_label->setGeometry(5, 2, 90, 17);
    m_label->setBuddy(m_spin);
    hide();
    qApp->installEventFilter(this);
}

SinglePopUp::~SinglePopUp()
{
    qApp->removeEventFilter(this);
}

void SinglePopUp::openFor(CustomSlider *cursor, const QString &text, float value, bool integerMode)
{
    // Decimals come first, because the spin box rounds a value to them when it is set.
    m_spin->setDecimals(integerMode ? 0 : 4);
    disconnect(this, &SinglePopUp::sendUpdate, nullptr, nullptr);
    m_target = cursor;
    m_label->setText(text);
    m_spin->setValue(value);
    // Read back after rounding, so that 0.123456 shown as 0.1235 does not count as an edit in
    // accept.
    m_lastValue = float(m_spin->value());
    auto *slider = qobject_cast<FloatTripleSlider *>(cursor->parentWidget());
    // A typed value goes through the slider, which clamps it to the interval and reports it; a
    // typed limit goes straight to its cursor, whose announcement does the rest.
    if (text == kCenter && slider)
        connect(this, &SinglePopUp::sendUpdate, slider, &FloatTripleSlider::setCursorValue);
    else
        connect(this, &SinglePopUp::sendUpdate, cursor, &CustomSlider::setNewValue);
    show();
}

// An unchanged number is not sent, so closing the pop-up does not replace a cursor's exact float
// by its rounded text.
void SinglePopUp::accept()
{
    const float typed = float(m_spin->value());
    if (typed != m_lastValue)
        emit sendUpdate(typed);
    dismiss();
}

void SinglePopUp::cancel()
{
    dismiss();
}

void SinglePopUp::dismiss()
{
    disconnect(this, &SinglePopUp::sendUpdate, nullptr, nullptr);
    hide();
}

void SinglePopUp::updateVal(float value)
{
    m_spin->setValue(value);
}

void SinglePopUp::updateCursor(float value, float, float)
{
    m_spin->setValue(value);
}

// Returning true swallows the event: a confirming or discarding one is used up here, while a press
// outside also goes on to the widget it was meant for.
bool SinglePopUp::eventFilter(QObject *watched, QEvent *event)
{
    switch (dj::audio::popUpCloseReason(this, watched, event)) {
    case dj::audio::PopUpClose::None:
        return false;
    case dj::audio::PopUpClose::PressOutside:
        accept();
        return false;
    case dj::audio::PopUpClose::Confirm:
        accept();
        return true;
    case dj::audio::PopUpClose::Discard:
        cancel();
        return true;
    case dj::audio::PopUpClose::Deactivate:
        cancel();
        return false;
    }
    return false;
}

void SinglePopUp::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(QStringLiteral("#595959")));
    // The painter has to end first, since the base class opens its own on the same widget.
    painter.end();
    QFrame::paintEvent(event);
}

struct FloatTripleSlider::Form
{
    QHBoxLayout *horizontalLayout = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    CustomSlider *_minFloatSlider = nullptr;
    CustomSlider *_maxFloatSlider = nullptr;
    CustomSlider *_valFloatSlider = nullptr;
    QPushButton *button_intervals = nullptr;

    // Creates one cursor and stacks it in verticalLayout, which must exist by then. The height
    // limit of 8 lets three cursors fit the form's height of 26, and positions 0 to 10000 make a
    // step one ten-thousandth of the range.
    CustomSlider *cursor(QWidget *form, const char *name)
    {
        auto *slider = new CustomSlider(form);
        slider->setObjectName(QString::fromLatin1(name));
        slider->setOrientation(Qt::Horizontal);
        slider->setMaximumSize(16777215, 8);
        slider->setRange(0, 10000);
        slider->setStyleSheet(QString::fromLatin1(kCursorStyle));
        verticalLayout->addWidget(slider);
        return slider;
    }

    void setupUi(QWidget *form)
    {
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("FloatTripleSlider"));
        form->resize(442, 26);
        horizontalLayout = new QHBoxLayout(form);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(0);
        horizontalLayout->setContentsMargins(0, 0, 0, 0);
        verticalLayout = new QVBoxLayout();
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(0);
        _minFloatSlider = cursor(form, "_minFloatSlider");
        _maxFloatSlider = cursor(form, "_maxFloatSlider");
        _valFloatSlider = cursor(form, "_valFloatSlider");
        _valFloatSlider->isValueCursor = true;
        horizontalLayout->addLayout(verticalLayout);
        button_intervals = new QPushButton(form);
        button_intervals->setObjectName(QStringLiteral("button_intervals"));
        button_intervals->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button_intervals->setMaximumSize(30, 30);
        horizontalLayout->addWidget(button_intervals);
        retranslateUi(form);
    }

    void retranslateUi(QWidget *form)
    {
        form->setWindowTitle(QCoreApplication::translate("FloatTripleSlider", "Form"));
        button_intervals->setText(QCoreApplication::translate("FloatTripleSlider", "I"));
    }
};

FloatTripleSlider::FloatTripleSlider(QWidget *parent) : QWidget(parent), ui(std::make_unique<Form>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_cursorMapper = new QSignalMapper(this);

    // The shared pop-up follows only the cursor it serves, so a number shown
    // for one cursor never lands in another when the pop-up closes.
    auto feedPopUp = [](CustomSlider *source) {
        return [source](float value) {
            SinglePopUp *popUp = sharedPopUp();
            if (popUp && popUp->target() == source)
                popUp->updateVal(value);
        };
    };
    // The value cursor feeds the pop-up through this signal rather than floatValueChanged, because
    // setPopUpVal sends it after clamping the number to the interval.
    connect(this, &FloatTripleSlider::signalChangeThePopUp, this, feedPopUp(ui->_valFloatSlider));
    connect(ui->_minFloatSlider, &CustomSlider::floatValueChanged, this, feedPopUp(ui->_minFloatSlider));
    connect(ui->_maxFloatSlider, &CustomSlider::floatValueChanged, this, feedPopUp(ui->_maxFloatSlider));
    connect(ui->button_intervals, &QPushButton::clicked, this, &FloatTripleSlider::showIntervalWindow);
    connect(this, &FloatTripleSlider::updateValLimit, ui->_valFloatSlider, &CustomSlider::setLimit);
    connect(ui->_minFloatSlider, &CustomSlider::floatValueChanged, this, &FloatTripleSlider::setPopUpMin);
    connect(ui->_maxFloatSlider, &CustomSlider::floatValueChanged, this, &FloatTripleSlider::setPopUpMax);
    connect(ui->_valFloatSlider, &CustomSlider::floatValueChanged, this, &FloatTripleSlider::setPopUpVal);
    CustomSlider *const cursors[] = {ui->_minFloatSlider, ui->_maxFloatSlider, ui->_valFloatSlider};
    // The array's order gives the numbers popUpOn expects: 0 minimum, 1 maximum, 2 value.
    for (int i = 0; i < 3; ++i) {
        connect(cursors[i], &QSlider::sliderPressed, m_cursorMapper, QOverload<>::of(&QSignalMapper::map));
        m_cursorMapper->setMapping(cursors[i], i);
    }
    connect(m_cursorMapper, &QSignalMapper::mappedInt, this, &FloatTripleSlider::popUpOn);
}

// Cancelling discards a typed number instead of sending it to a cursor about to be deleted. It
// happens here while the cursors still exist, as they are destroyed after this body.
FloatTripleSlider::~FloatTripleSlider()
{
    SinglePopUp *popUp = sharedPopUp();
    if (popUp && ownsCursor(popUp->target()))
        popUp->cancel();
    delete m_intervalWindow.data();
}

// In integer mode the positions get the same range as the values, so one step is one unit.
// m_silent is cleared after the placement, so a slider still silent takes these values without a
// report; a later refill reports unless setReportsBlocked holds it back.
void FloatTripleSlider::setValues(float rangeMin, float rangeMax, float minCursor, float maxCursor, float value,
                                  QVector<QPointF> curve)
{
    CustomSlider *const cursors[] = {ui->_minFloatSlider, ui->_maxFloatSlider, ui->_valFloatSlider};
    for (CustomSlider *cursor : cursors) {
        if (m_integerMode)
            setIntegerRange(cursor, rangeMin, rangeMax);
        cursor->setFloatRange(rangeMin, rangeMax);
    }
    placeCursors(minCursor, maxCursor, value);
    m_silent = false;
    m_curve = curve;
}

void FloatTripleSlider::placeCursors(float minCursor, float maxCursor, float value)
{
    // A new float range leaves every cursor at the range's start until it is
    // placed; starting from the targets, each report sees the interval the
    // cursors end in, never a value pushed against that start.
    CustomSlider *val = ui->_valFloatSlider;
    const std::pair<CustomSlider *, float> targets[] = {
        {ui->_minFloatSlider, minCursor}, {ui->_maxFloatSlider, maxCursor}, {val, value}};
    // When a range of -12 to 12 is loaded with limits -6 and 6 and value 3, placing the minimum
    // already sees the interval -6 to 6 and the value 3. Without this the value would first be
    // reported as -12.
    for (const auto &[cursor, target] : targets)
        cursor->floatValue = qBound(cursor->floatMin, target, cursor->floatMax);
    ui->_minFloatSlider->setNewValue(minCursor);
    ui->_maxFloatSlider->setNewValue(maxCursor);
    // A new range moves the limit cursors even where their values stay: the
    // value cursor gets their new positions before it is placed.
    emit updateValLimit(float(ui->_minFloatSlider->value()), float(ui->_maxFloatSlider->value()),
                        ui->_minFloatSlider->floatValue, ui->_maxFloatSlider->floatValue);
    val->setNewValue(value);
}

void FloatTripleSlider::setIntegerSteps(bool on)
{
    m_integerMode = on;
    CustomSlider *const cursors[] = {ui->_minFloatSlider, ui->_maxFloatSlider, ui->_valFloatSlider};
    if (on) {
        const CustomSlider *val = ui->_valFloatSlider;
        // When the positions already match the float range, nothing needs placing. Otherwise a
        // range of 1 to 16 on positions 0 to 10000 becomes positions 1 to 16, and a value of 4.7
        // becomes 4.
        if (val->floatMin != float(val->minimum()) || val->floatMax != float(val->maximum())) {
            const float minCursor = std::trunc(ui->_minFloatSlider->floatValue);
            const float maxCursor = std::trunc(ui->_maxFloatSlider->floatValue);
            const float value = std::trunc(val->floatValue);
            const float rangeMin = val->floatMin;
            const float rangeMax = val->floatMax;
            for (CustomSlider *cursor : cursors)
                setIntegerRange(cursor, rangeMin, rangeMax);
            placeCursors(minCursor, maxCursor, value);
        }
    }
    for (CustomSlider *cursor : cursors) {
        cursor->integerMode = on;
        if (!on)
            setIntegerRange(cursor, 0, 10000);
        cursor->setPageStep(on ? 1 : 10);
    }
}

void FloatTripleSlider::setLimitCursorsEnabled(bool on)
{
    ui->_minFloatSlider->setEnabled(on);
    ui->_maxFloatSlider->setEnabled(on);
}

// Holds back signalChangeValue alone. Limits, cursors and pop-up keep working, so a quiet fill
// still places everything.
void FloatTripleSlider::setReportsBlocked(bool blocked)
{
    m_reportsBlocked = blocked;
    // What a quiet fill changed is the filter's own state, never the next user report's.
    m_changeFlags = 0;
}

float FloatTripleSlider::value() const
{
    return ui->_valFloatSlider->floatValue;
}

float FloatTripleSlider::minimumValue() const
{
    return ui->_minFloatSlider->floatValue;
}

float FloatTripleSlider::maximumValue() const
{
    return ui->_maxFloatSlider->floatValue;
}

QVector<QPointF> FloatTripleSlider::curve() const
{
    return m_curve;
}

bool FloatTripleSlider::integerSteps() const
{
    return m_integerMode;
}

void FloatTripleSlider::report(float value)
{
    if (!m_reportsBlocked)
        emit signalChangeValue(value, minimumValue(), maximumValue(), m_changeFlags, m_curve);
}

bool FloatTripleSlider::ownsCursor(const CustomSlider *cursor) const
{
    return cursor && cursor->parentWidget() == this;
}

bool FloatTripleSlider::anyCursorDown() const
{
    return ui->_minFloatSlider->isSliderDown() || ui->_maxFloatSlider->isSliderDown() ||
           ui->_valFloatSlider->isSliderDown();
}

bool FloatTripleSlider::inInterval(float value) const
{
    return value == clampToInterval(value);
}

// The ends are sorted, since the minimum cursor may hold the larger number: with 8 and 2, a value
// of 9 becomes 8.
float FloatTripleSlider::clampToInterval(float value) const
{
    const float a = minimumValue();
    const float b = maximumValue();
    return qBound(qMin(a, b), value, qMax(a, b));
}

void FloatTripleSlider::setPopUpVal(float value)
{
    if (!inInterval(value)) {
        value = clampToInterval(value);
        // Limit cursors whose positions disagree with their values (a value outside
        // limits that a new range crossed) would push the cursor back here without end.
        if (!m_placingValue) {
            m_placingValue = true;
            // This announces the clamped value and enters setPopUpVal again. Once that inner call
            // has stored it in m_lastValue, the outer one finds no difference and does not report
            // twice.
            ui->_valFloatSlider->setNewValue(value);
            m_placingValue = false;
        }
    }
    if (value != m_lastValue && !m_silent) {
        m_changeFlags |= 1;
        report(value);
        m_changeFlags = 0;
    }
    // While a limit cursor is dragged the pop-up belongs to it, so a value pushed along must not
    // take it over.
    if (ui->_minFloatSlider->isSliderDown() || ui->_maxFloatSlider->isSliderDown() || value == m_lastValue)
        return;
    emit signalChangeThePopUp(value, minimumValue(), maximumValue());
    m_lastValue = value;
    placePopUp(ui->_valFloatSlider, value);
    if (!m_silent && anyCursorDown() && !popUpShows(ui->_valFloatSlider, kCenter))
        openPopUp(ui->_valFloatSlider, kCenter, value);
}

void FloatTripleSlider::setPopUpMin(float value)
{
    limitReport(ui->_minFloatSlider, value, 2, m_lastMin, kMin);
}

void FloatTripleSlider::setPopUpMax(float value)
{
    limitReport(ui->_maxFloatSlider, value, 4, m_lastMax, kMax);
}

// Common path of both limit cursors; `last` is m_lastMin or m_lastMax. If the minimum rises from 0
// to 5 while the value is 3, the value cursor moves to 5 and the report carries bits 2 and 1, so
// 3. With a value of 7 the value cursor stays and the report carries 2.
void FloatTripleSlider::limitReport(CustomSlider *cursor, float value, int flag, float &last, const QString &label)
{
    if (value != last) {
        m_changeFlags |= flag;
        last = value;
        // The value cursor learns the new limits before it is pulled inside them.
        emit updateValLimit(float(ui->_minFloatSlider->value()), float(ui->_maxFloatSlider->value()),
                            minimumValue(), maximumValue());
        setLimitCursorValue(ui->_valFloatSlider->floatValue);
    }
    placePopUp(cursor, value);
    if (!m_silent && anyCursorDown() && !popUpShows(cursor, label))
        openPopUp(cursor, label, value);
}

void FloatTripleSlider::setLimitCursorValue(float value)
{
    // Storing the old value makes the clamped one differ from it, so setPopUpVal reports the move
    // below.
    m_lastValue = value;
    const float inside = clampToInterval(value);
    if (inside != value) {
        ui->_valFloatSlider->setNewValue(inside);
        return;
    }
    if (!m_silent) {
        report(inside);
        m_changeFlags &= ~6;
    }
}

void FloatTripleSlider::setCursorValue(float value)
{
    if (!std::isfinite(value))
        return;
    const float inside = clampToInterval(value);
    if (inside == m_lastValue)
        return;
    // Stored before the cursor moves, so the setPopUpVal call caused by the move sees no change
    // and the typed value is reported once.
    m_lastValue = inside;
    m_changeFlags |= 1;
    report(inside);
    m_changeFlags = 0;
    ui->_valFloatSlider->setNewValue(inside);
}

// A press without a move leaves the values as they are, so for a limit cursor limitReport just
// places and opens the pop-up. The value cursor is handled directly, because setPopUpVal returns
// early for an unchanged value.
void FloatTripleSlider::popUpOn(int cursor)
{
    if (cursor == 0) {
        setPopUpMin(minimumValue());
    } else if (cursor == 1) {
        setPopUpMax(maximumValue());
    } else if (cursor == 2) {
        const float value = ui->_valFloatSlider->floatValue;
        placePopUp(ui->_valFloatSlider, value);
        if (!m_silent && anyCursorDown() && !popUpShows(ui->_valFloatSlider, kCenter))
            openPopUp(ui->_valFloatSlider, kCenter, value);
    }
}

QWidget *FloatTripleSlider::popupHost() const
{
    QWidget *settingsWindow = dj::settings_manager::instance()->window();
    if (settingsWindow && settingsWindow->isAncestorOf(this))
        return settingsWindow;
    return window();
}

void FloatTripleSlider::placePopUp(CustomSlider *cursor, float value)
{
    SinglePopUp *popUp = sharedPopUp();
    // A pop-up open for another slider's cursor is left where it is.
    if (!popUp || (popUp->isVisible() && popUp->target() && !ownsCursor(popUp->target())))
        return;
    QWidget *host = popUp->parentWidget();
    const QPoint origin = host->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    int x = origin.x() - 20;
    // A cursor 400 wide in a slider at x = 100, with a range of 0 to 10 and value 5, gives 200 +
    // 100 - 20 = 280.
    if (cursor->floatMax != cursor->floatMin)
        x = int(float(cursor->width()) * (value - cursor->floatMin) / (cursor->floatMax - cursor->floatMin) +
                float(origin.x()) - 20.0f);
    const int y = origin.y() - popUp->height();
    // Kept inside its host, so a slider at the host's edge still shows its number.
    popUp->move(qBound(0, x, qMax(0, host->width() - popUp->width())),
                qBound(0, y, qMax(0, host->height() - popUp->height())));
}

void FloatTripleSlider::openPopUp(CustomSlider *cursor, const QString &label, float value)
{
    QWidget *host = popupHost();
    QPointer<SinglePopUp> &popUp = sharedPopUp();
    if (!popUp) {
        popUp = new SinglePopUp(host);
    } else if (popUp->parentWidget() != host) {
        popUp->hide();
        popUp->setParent(host);
    }
    m_popupCursor = label;
    placePopUp(cursor, value);
    popUp->openFor(cursor, label, value, m_integerMode);
    popUp->raise();
}

// Keeps a drag from reopening the pop-up at each step, which would reset the number accept
// compares with.
bool FloatTripleSlider::popUpShows(CustomSlider *cursor, const QString &label) const
{
    const SinglePopUp *popUp = sharedPopUp();
    return popUp && popUp->isVisible() && popUp->target() == cursor && m_popupCursor == label;
}

void FloatTripleSlider::showIntervalWindow()
{
    delete m_intervalWindow.data();
    // An empty curve becomes the straight line from (0, 0) to (1, 1), which later reports then
    // carry too.
    if (m_curve.isEmpty())
        m_curve = {QPointF(0, 0), QPointF(1, 1)};
    m_intervalWindow = new dj::audio::IntermediatePointsWidget(this, m_curve, m_lastMin, m_lastMax);
    connect(m_intervalWindow.data(), &dj::audio::IntermediatePointsWidget::pointsSaved, this,
            &FloatTripleSlider::intervalWindowResults);
    m_intervalWindow->show();
}

void FloatTripleSlider::intervalWindowResults(QVector<QPointF> points)
{
    m_curve = points;
    // Sends the new curve with the last value handled, or with the cursor's own when there has
    // been none.
    report(m_lastValue.value_or(value()));
}

void FloatTripleSlider::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(QStringLiteral("#595959")));
    const CustomSlider *min = ui->_minFloatSlider;
    const CustomSlider *max = ui->_maxFloatSlider;
    // Positions become pixels: 2500 of 0 to 10000 in a width of 400 is 100.
    const int pMin = QStyle::sliderPositionFromValue(min->minimum(), min->maximum(), min->value(), width());
    const int pMax = QStyle::sliderPositionFromValue(max->minimum(), max->maximum(), max->value(), width());
    // The band changes colour when the minimum cursor stands to the right of the maximum.
    const QColor band = pMin <= pMax ? QColor(144, 238, 144) : QColor(142, 229, 183);
    painter.fillRect(QRect(qMin(pMin, pMax), 0, qAbs(pMax - pMin), height()), band);
    painter.end();
    QWidget::paintEvent(event);
}

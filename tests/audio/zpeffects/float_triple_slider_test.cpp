// The three-cursor value slider: float/position conversions, what setValues,
// drags, keys and the wheel report, integer steps, the shared value pop-up and
// the curve editor it opens.

#include "audio/zpeffects/curve_editor.h"
#include "audio/zpeffects/float_triple_slider.h"
#include "common/settings_manager.h"
#include "common/settings_window_base.h"
#include "tests/audio/zpeffects/mouse_drag.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dj::audio {
namespace {

// One emission of signalChangeValue. In flags, bit 1 marks the value, bit 2 the minimum and bit 4
// the maximum as changed, so 6 means both limits and 3 a minimum that took the value along with
// it. A changed curve has no bit that these tests look for.
struct Report
{
    float value;
    float min;
    float max;
    int flags;
    QVector<QPointF> curve;
};

// Where the style draws the slider's handle, in the slider's own pixels. QSlider's initStyleOption
// is protected, so the option is filled by hand from the public getters. A press must land inside
// this rectangle to grab the handle, and it moves with the position, so ask for it again after
// each move.
QRect handleRect(QSlider *slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.state |= QStyle::State_Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.subControls = QStyle::SC_None;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

class SliderTest : public ::testing::Test
{
protected:
    // The geometry is part of the expectations: the pop-up test computes its place from the
    // slider's left edge at 50 and top at 100. The host is shown because the tests send real mouse
    // and key events and check what is visible.
    void SetUp() override
    {
        host.resize(600, 300);
        slider = new FloatTripleSlider(&host);
        slider->setGeometry(50, 100, 442, 26);
        host.show();
        // The slider is also the connection's context object, so deleting it inside a test ends
        // the recording.
        QObject::connect(slider, &FloatTripleSlider::signalChangeValue, slider,
                         [this](float value, float min, float max, int flags, QVector<QPointF> curve) {
                             reports.push_back({value, min, max, flags, curve});
                         });
    }

    // The pane's first fill (silent), then a quiet refill as a connected pane makes it: no flag is left over.
    void fill(float rangeMin, float rangeMax, float min, float max, float value)
    {
        slider->setValues(rangeMin, rangeMax, min, max, value, {});
        // The first setValues sends nothing but leaves its limit flags pending, and they would
        // join the next report: a minimum dragged over the value would then show 7 instead of 3.
        // The same fill made while reports are blocked drops them.
        slider->setReportsBlocked(true);
        slider->setValues(rangeMin, rangeMax, min, max, value, {});
        slider->setReportsBlocked(false);
        reports.clear();
    }

    // Finds a cursor by its object name, so these names are fixed for the tests; a renamed cursor
    // comes back as null.
    CustomSlider *cursor(const char *name) const { return slider->findChild<CustomSlider *>(QLatin1String(name)); }
    CustomSlider *minCursor() const { return cursor("_minFloatSlider"); }
    CustomSlider *maxCursor() const { return cursor("_maxFloatSlider"); }
    CustomSlider *valCursor() const { return cursor("_valFloatSlider"); }
    // Searches the host and not the slider, because the pop-up belongs to the window and stays
    // there after the slider is deleted. Null until a cursor has been pressed for the first time.
    SinglePopUp *popUp() const { return host.findChild<SinglePopUp *>(); }

    // Presses a cursor's handle, moves the held mouse to x (slider pixels) and releases there.
    void drag(CustomSlider *target, int x)
    {
        // The vertical position stays at the handle's centre and only x changes. Callers pass -100
        // or 1000 to leave the 442 pixel wide slider on either side, which takes the cursor as far
        // as it can go without depending on the handle's width.
        const QPoint start = handleRect(target).center();
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, start);
        test::dragMove(target, QPoint(x, start.y()));
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(x, start.y()));
    }

    // Declared first, so it is set up before the host and outlives it together with the slider,
    // which is the host's child.
    test::TempHome home;
    QWidget host;
    FloatTripleSlider *slider = nullptr;
    std::vector<Report> reports;
};

TEST(CustomSliderConversion, FloatValuesAndPositions)
{
    struct Case
    {
        float floatMin, floatMax;
        int low, high;
        bool integer;
        float value;
        int position;
        float readBack;
    };
    // A position is the value's share of the float range, rounded to a whole step: 0.123456 of
    // 10000 steps is 1234.56, so 1235, which reads back as 0.1235. Halves go upwards on both sides
    // of zero, so 2.5 gives 3 and -2.5 gives -2. In the integer rows the position is the value
    // itself.
    const Case cases[] = {
        {0.0f, 1.0f, 0, 10000, false, 0.123456f, 1235, 0.1235f},
        {0.0f, 1.0f, 0, 10000, false, 7.0f, 10000, 1.0f},   // clamped to the range
        {0.0f, 1.0f, 0, 10000, false, -3.0f, 0, 0.0f},
        {0.5f, 0.5f, 0, 10000, false, 0.9f, 0, 0.5f},       // equal ends: every value at the minimum
        {-5.0f, 5.0f, -5, 5, true, 2.5f, 3, 3.0f},
        {-5.0f, 5.0f, -5, 5, true, -2.5f, -2, -2.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        CustomSlider slider;
        slider.setRange(c.low, c.high);
        slider.setFloatRange(c.floatMax, c.floatMin); // either order
        slider.integerMode = c.integer;
        // NaN equals nothing, so the comparisons with reported fail if the signal never came.
        float reported = NAN;
        QObject::connect(&slider, &CustomSlider::floatValueChanged, [&reported](float v) { reported = v; });
        slider.setNewValue(c.value);
        EXPECT_EQ(slider.value(), c.position);
        // Compared with floatValue and not with the table: here only the signal and the field have
        // to agree. The rounded number is checked below, once the position alone has set it.
        EXPECT_EQ(reported, slider.floatValue);
        // Back from the position alone (a move of the slider itself).
        slider.setValue(c.low == c.position ? c.high : c.low);
        // The slider was first sent to another position, since setting the position it already has
        // changes nothing and would leave floatValue from setNewValue unchecked. For position 0
        // the detour goes to the high end, for all others to the low end.
        slider.setValue(c.position);
        EXPECT_FLOAT_EQ(slider.floatValue, c.readBack);
        EXPECT_EQ(reported, slider.floatValue);
    }
}

// With a range of zero width a position has no share to convert, so both ends and the steps
// between them have to give the one value there is.
TEST(CustomSliderConversion, EqualEndsReadEveryPositionAsThatValue)
{
    CustomSlider slider;
    slider.setRange(0, 10000);
    slider.setFloatRange(0.25f, 0.25f);
    for (int position : {0, 1, 5000, 10000}) {
        slider.setValue(position);
        EXPECT_EQ(slider.floatValue, 0.25f);
    }
}

TEST_F(SliderTest, FirstSetValuesIsSilentAndCarriesItsLimitFlagsIntoTheFirstReport)
{
    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.5f, {});
    EXPECT_TRUE(reports.empty());
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    EXPECT_FLOAT_EQ(slider->minimumValue(), 0.2f);
    EXPECT_FLOAT_EQ(slider->maximumValue(), 0.8f);

    // The second call changes only the value and the curve, yet the report says 7: bit 1 for 0.5
    // to 0.6, plus bits 2 and 4 kept from the silent first call. Once sent they are cleared, so
    // the later change to 0.4 reports 1.
    const QVector<QPointF> curve{QPointF(0, 0), QPointF(0.5, 0.9), QPointF(1, 1)};
    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.6f, curve);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FLOAT_EQ(reports[0].value, 0.6f);
    EXPECT_EQ(reports[0].flags, 7);
    EXPECT_EQ(slider->curve(), curve);

    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.6f, curve);
    EXPECT_EQ(reports.size(), 1u) << "nothing changed, nothing reported";
    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.4f, curve);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].flags, 1);
}

TEST_F(SliderTest, LaterSetValuesReportLimitsAndPushTheValue)
{
    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.5f, {});

    struct Case
    {
        float min;
        int flags;
        float value;
    };
    // The first report also carries the maximum's flag collected while silent.
    const Case cases[] = {{0.3f, 6, 0.5f}, {0.35f, 2, 0.5f}, {0.7f, 3, 0.7f}};
    // The rows build on each other, as the slider keeps its state between them. Moving the minimum
    // to 0.3 gives 2 plus the pending 4, so 6; 0.35 gives 2 alone; 0.7 passes the requested 0.5,
    // so the value is lifted to 0.7 and bit 1 joins in, giving 3.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.min);
        reports.clear();
        slider->setValues(0.0f, 1.0f, c.min, 0.8f, 0.5f, {});
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].flags, c.flags);
        EXPECT_FLOAT_EQ(reports[0].value, c.value);
        EXPECT_FLOAT_EQ(reports[0].min, c.min);
        EXPECT_FLOAT_EQ(slider->value(), c.value);
    }
}

TEST_F(SliderTest, ANewRangeKeepsTheValueWhenTheLimitsKeepTheirValues)
{
    slider->setValues(0.0f, 20.0f, 0.0f, 5.0f, 4.0f, {});
    // Halving the range moves every cursor although no number changes: 4 of 20 is position 2000, 4
    // of 10 is position 4000. The moves must neither alter the value through rounding nor count as
    // a change to report.
    slider->setValues(0.0f, 10.0f, 0.0f, 5.0f, 4.0f, {});
    EXPECT_FLOAT_EQ(slider->value(), 4.0f);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(valCursor()->value(), 4000);
}

TEST_F(SliderTest, DownwardRangesWorkInBothModes)
{
    for (bool integer : {false, true}) {
        SCOPED_TRACE(integer);
        // A new slider for each mode, so neither the steps nor the earlier fill carry over. It
        // lives on the stack with the host as parent, which works because it is destroyed first
        // and takes itself off the host's list of children.
        FloatTripleSlider row(&host);
        row.setIntegerSteps(integer);
        // The range runs from 0 down to -120 while the limits are given in rising order, -60 below
        // -10. All three numbers must read back as given, without the limits swapping or the value
        // being pushed to one of them.
        row.setValues(0.0f, -120.0f, -60.0f, -10.0f, -30.0f, {});
        EXPECT_FLOAT_EQ(row.value(), -30.0f);
        EXPECT_FLOAT_EQ(row.minimumValue(), -60.0f);
        EXPECT_FLOAT_EQ(row.maximumValue(), -10.0f);
    }
}

TEST_F(SliderTest, QuietFillLeaksNoFlagIntoTheNextUserReport)
{
    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.5f, {});
    slider->setReportsBlocked(true);
    // All three numbers change while reports are blocked, which would amount to flags 7. The key
    // step after it must show 1 only, and the minimum it carries must already be the new 0.1.
    slider->setValues(0.0f, 1.0f, 0.1f, 0.9f, 0.6f, {});
    EXPECT_TRUE(reports.empty());
    EXPECT_FLOAT_EQ(slider->value(), 0.6f);
    EXPECT_FLOAT_EQ(slider->minimumValue(), 0.1f);
    slider->setReportsBlocked(false);

    // One key step is one position: 0.6 is 6000, so the report carries 6001 of 10000, or 0.6001.
    QTest::keyClick(valCursor(), Qt::Key_Right);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].flags, 1);
    EXPECT_FLOAT_EQ(reports[0].value, 0.6001f);
    EXPECT_FLOAT_EQ(reports[0].min, 0.1f);
}

TEST_F(SliderTest, TheValueCursorStopsAtALimitWithTheLimitsExactValue)
{
    // The limit is chosen to fall between two positions: 0.31234 rounds to 3123, which alone would
    // read back as 0.3123. The comparison is exact, so the value has to be taken from the limit
    // and not from the cursor's position.
    slider->setValues(0.0f, 1.0f, 0.31234f, 0.8f, 0.5f, {});
    drag(valCursor(), -100);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().value, 0.31234f);
    // Only bit 1 is tested, because this slider was filled without the quiet refill and its first
    // report also carries the pending limit flags.
    EXPECT_EQ(reports.back().flags & 1, 1);
    EXPECT_EQ(valCursor()->value(), 3123);

    drag(valCursor(), 1000);
    EXPECT_EQ(reports.back().value, 0.8f);
    EXPECT_EQ(valCursor()->value(), 8000);
}

TEST_F(SliderTest, ALimitCursorAtTheFarEndReportsTheRangesEndExactly)
{
    // Ends such as 1.1 and 3.3 have no exact float form, so working the end out from the start and
    // the width can miss it by a rounding error. The exact comparisons require the range's own
    // numbers at both extremes.
    slider->setValues(1.1f, 3.3f, 1.5f, 2.5f, 2.0f, {});
    drag(maxCursor(), 1000);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().max, 3.3f);
    EXPECT_EQ(reports.back().flags & 4, 4);
    EXPECT_EQ(slider->maximumValue(), 3.3f);

    drag(minCursor(), -100);
    EXPECT_EQ(reports.back().min, 1.1f);
    EXPECT_EQ(reports.back().flags & 2, 2);

    reports.clear();
    // End takes the minimum to the far end of the range, not just up to the value: a limit cursor
    // is not held back by the others.
    QTest::keyClick(minCursor(), Qt::Key_End);
    EXPECT_EQ(slider->minimumValue(), 3.3f);
}

TEST_F(SliderTest, DraggingALimitAcrossTheValuePushesIt)
{
    struct Case
    {
        const char *cursor;
        int x;
        int flags;
        float value;
    };
    // A limit cursor may pass the other one: the value stays at the nearer end of the interval.
    const Case cases[] = {{"_minFloatSlider", 1000, 3, 0.8f}, {"_maxFloatSlider", -100, 5, 0.2f}};
    // At the right end the minimum is 1.0 and the maximum still 0.8, so the allowed interval is
    // 0.8 to 1.0 and the value 0.5 goes to its nearer end, 0.8. The maximum at 0 leaves 0 to 0.2,
    // so the value drops to 0.2. The first report must already hold both the limit's bit and the
    // value's.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cursor);
        fill(0.0f, 1.0f, 0.2f, 0.8f, 0.5f);
        drag(cursor(c.cursor), c.x);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.front().flags, c.flags);
        EXPECT_EQ(reports.front().value, c.value);
        EXPECT_EQ(slider->value(), c.value);
        EXPECT_EQ(reports.back().value, c.value);
    }
}

TEST_F(SliderTest, AMinimumRightOfTheMaximumKeepsTheValueBetweenAndTurnsTheBand)
{
    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.5f, {});
    QImage normal(slider->size(), QImage::Format_RGB32);
    // Without the DrawChildren flag only the slider's own background is drawn, so no cursor can
    // cover the pixels read here. The middle lies between the limits, and x 5 is left of the
    // minimum at 0.2.
    slider->render(&normal, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    EXPECT_EQ(normal.pixelColor(slider->width() / 2, 1), QColor(144, 238, 144));
    EXPECT_EQ(normal.pixelColor(5, 1), QColor(0x59, 0x59, 0x59));

    slider->setValues(0.0f, 1.0f, 0.9f, 0.1f, 0.95f, {});
    // With the limits crossed the interval is 0.1 to 0.9, so 0.95 is cut to 0.9, which is the
    // minimum's number. Home below goes to 0.1, the lower end, although that is the maximum's.
    EXPECT_FLOAT_EQ(slider->value(), 0.9f);
    QImage turned(slider->size(), QImage::Format_RGB32);
    slider->render(&turned, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    EXPECT_EQ(turned.pixelColor(slider->width() / 2, 1), QColor(142, 229, 183));

    QTest::keyClick(valCursor(), Qt::Key_Home);
    EXPECT_FLOAT_EQ(slider->value(), 0.1f);
}

TEST_F(SliderTest, KeysAndTheWheelStepTheValueCursor)
{
    fill(0.0f, 1.0f, 0.2f, 0.8f, 0.5f);

    QTest::keyClick(valCursor(), Qt::Key_Right);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FLOAT_EQ(reports.back().value, 0.5001f);
    EXPECT_EQ(reports.back().flags, 1);
    // A page is ten positions, so 5001 becomes 5011.
    QTest::keyClick(valCursor(), Qt::Key_PageUp);
    EXPECT_FLOAT_EQ(reports.back().value, 0.5011f);

    const int before = valCursor()->value();
    // An angle delta of 120 is one notch of a common wheel. Qt turns it into as many single steps
    // as the application's scroll lines, so the expectation asks for that setting instead of
    // assuming a number.
    QWheelEvent wheel(QPointF(5, 4), valCursor()->mapToGlobal(QPoint(5, 4)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(valCursor(), &wheel);
    EXPECT_EQ(valCursor()->value(), before + QApplication::wheelScrollLines());
    EXPECT_FLOAT_EQ(reports.back().value, (before + QApplication::wheelScrollLines()) / 10000.0f);

    // At a limit the keys move nothing and report nothing.
    QTest::keyClick(valCursor(), Qt::Key_End);
    // The cursor's own range goes on to 10000, so Right could still move it from 8000; the limit
    // has to hold it there without a report.
    const size_t atLimit = reports.size();
    EXPECT_FLOAT_EQ(slider->value(), 0.8f);
    QTest::keyClick(valCursor(), Qt::Key_Right);
    EXPECT_EQ(reports.size(), atLimit);
}

TEST_F(SliderTest, IntegerStepsTruncateAndStepByWholeNumbers)
{
    fill(0.0f, 10.0f, 2.7f, 8.2f, 5.4f);

    // Switching to whole steps cuts the present numbers down, 2.7 to 2, 8.2 to 8 and 5.4 to 5, and
    // reports the result at once. The positions then run over the range itself, 0 to 10, and a
    // page is a single step.
    slider->setIntegerSteps(true);
    EXPECT_TRUE(slider->integerSteps());
    EXPECT_EQ(slider->minimumValue(), 2.0f);
    EXPECT_EQ(slider->maximumValue(), 8.0f);
    EXPECT_EQ(slider->value(), 5.0f);
    EXPECT_EQ(valCursor()->minimum(), 0);
    EXPECT_EQ(valCursor()->maximum(), 10);
    EXPECT_EQ(valCursor()->pageStep(), 1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().value, 5.0f);

    QTest::keyClick(valCursor(), Qt::Key_PageUp);
    EXPECT_EQ(reports.back().value, 6.0f);
    // A value set during whole steps is rounded, not cut: 2.5 becomes 3 here, whereas the switch
    // above truncates.
    slider->setValues(0.0f, 10.0f, 0.0f, 10.0f, 2.5f, {});
    EXPECT_EQ(slider->value(), 3.0f);

    slider->setIntegerSteps(false);
    EXPECT_FALSE(slider->integerSteps());
    EXPECT_EQ(valCursor()->maximum(), 10000);
    EXPECT_EQ(valCursor()->pageStep(), 10);
    EXPECT_EQ(slider->value(), 3.0f) << "values stay until the next setValues";
    slider->setValues(0.0f, 10.0f, 0.0f, 10.0f, 2.5f, {});
    EXPECT_EQ(slider->value(), 2.5f);
    EXPECT_EQ(valCursor()->value(), 2500);
}

// The colour at the middle of a cursor's handle, as the slider paints it.
QColor handleColour(CustomSlider *cursor)
{
    QImage image(cursor->size(), QImage::Format_RGB32);
    cursor->render(&image);
    // Asks for the handle's place at the time of painting, so the colour is found wherever the
    // cursor stands.
    return image.pixelColor(handleRect(cursor).center());
}

TEST_F(SliderTest, DisabledLimitCursorsLeaveTheValueCursorUsable)
{
    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.5f, {});
    // Taken while the limit cursors are still enabled, as the reference for the greyed handles and
    // for the value cursor, which must keep exactly this colour.
    const QColor usable = handleColour(minCursor());
    slider->setLimitCursorsEnabled(false);
    EXPECT_FALSE(minCursor()->isEnabled());
    EXPECT_FALSE(maxCursor()->isEnabled());
    EXPECT_TRUE(valCursor()->isEnabled());
    // The greyed handles are darker than the usable one.
    for (CustomSlider *limit : {minCursor(), maxCursor()})
        EXPECT_LT(handleColour(limit).lightness(), usable.lightness() - 20);
    EXPECT_EQ(handleColour(valCursor()), usable);

    drag(minCursor(), 1000);
    EXPECT_FLOAT_EQ(slider->minimumValue(), 0.2f);
    EXPECT_TRUE(reports.empty());
    // Disabling the limit cursors blocks the mouse but not the limits: the value still stops at
    // 0.8.
    drag(valCursor(), 1000);
    EXPECT_FLOAT_EQ(slider->value(), 0.8f);

    slider->setLimitCursorsEnabled(true);
    EXPECT_TRUE(minCursor()->isEnabled());
}

TEST_F(SliderTest, PressingACursorOpensThePopUpOverIt)
{
    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.5f, {});
    QTest::mousePress(valCursor(), Qt::LeftButton, Qt::NoModifier, handleRect(valCursor()).center());
    ASSERT_NE(popUp(), nullptr) << "without a settings window the slider's own window hosts the pop-up";
    EXPECT_TRUE(popUp()->isVisible());
    EXPECT_EQ(popUp()->findChild<QLabel *>()->text(), QStringLiteral("Center"));
    EXPECT_DOUBLE_EQ(popUp()->findChild<QDoubleSpinBox *>()->value(), 0.5);
    // Half of the cursor's width for the value 0.5, plus the slider's left edge in the host, minus
    // the pop-up's offset of 20. Vertically its lower edge meets the slider's top at 100.
    const int x = int(float(valCursor()->width()) * 0.5f + 50.0f - 20.0f);
    EXPECT_EQ(popUp()->pos(), QPoint(x, 100 - popUp()->height()));
    QTest::mouseRelease(valCursor(), Qt::LeftButton, Qt::NoModifier, handleRect(valCursor()).center());
    EXPECT_TRUE(reports.empty()) << "a press alone reports nothing";

    // A press elsewhere takes the number as it stands: unchanged, nothing is sent.
    QTest::mousePress(&host, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(popUp()->isVisible());
    EXPECT_TRUE(reports.empty());

    QTest::mousePress(maxCursor(), Qt::LeftButton, Qt::NoModifier, handleRect(maxCursor()).center());
    EXPECT_TRUE(popUp()->isVisible());
    EXPECT_EQ(popUp()->findChild<QLabel *>()->text(), QStringLiteral("Max"));
    // The same pop-up now serves another cursor, so its label and target must both have changed.
    EXPECT_EQ(popUp()->target(), maxCursor());

    // The pop-up goes with the slider it serves.
    delete slider;
    // The pointer is cleared so that nothing reaches the deleted slider through it. The host has
    // already dropped the child and will not delete it again.
    slider = nullptr;
    EXPECT_FALSE(popUp()->isVisible());
}

// A settings window with nothing behind its controls.
class BareSettingsWindow : public settings_window_base
{
public:
    // The overrides do nothing: the test only needs a widget of the settings window's type for the
    // pop-up to live in.
    void addPanelTab(const QString &, settings_panel *) override {}
    void removePanelTab(settings_panel *) override {}
    void clearTabs() override {}
    void updateTabStyle() override {}
    bool show_page(QWidget *) override { return false; }
    void show_window(bool) override {}
    void hide_window(bool) override {}
    void retranslate() override {}
    void apply_settings() override {}
    void cancel_settings() override {}
};

TEST_F(SliderTest, InsideTheSettingsWindowThePopUpLivesThere)
{
    // The factory has to be set before window() is called, since that call is what asks for the
    // window.
    settings_manager::set_window_factory([] { return new BareSettingsWindow; });
    QPointer<settings_window_base> window = settings_manager::instance()->window();
    ASSERT_FALSE(window.isNull());
    window->resize(700, 400);
    auto *page = new QWidget(window);
    page->setGeometry(10, 150, 600, 200);
    auto *row = new FloatTripleSlider(page);
    row->setGeometry(20, 60, 442, 26);
    window->show();
    row->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.5f, {});
    auto *val = row->findChild<CustomSlider *>(QStringLiteral("_valFloatSlider"));
    QTest::mousePress(val, Qt::LeftButton, Qt::NoModifier, handleRect(val).center());
    auto *shared = window->findChild<SinglePopUp *>();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->isVisible());
    // Placed in the window's coordinates, above the slider.
    EXPECT_EQ(shared->y(), 150 + 60 - shared->height());
    QTest::mouseRelease(val, Qt::LeftButton, Qt::NoModifier, handleRect(val).center());

    // A slider outside the window keeps the pop-up in its own window.
    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.5f, {});
    QTest::mousePress(valCursor(), Qt::LeftButton, Qt::NoModifier, handleRect(valCursor()).center());
    // There is a single pop-up that moves between windows: the pointer found in the settings
    // window now has the host as parent. It therefore survives the deletion of that window at the
    // end of the test.
    EXPECT_EQ(shared->parentWidget(), &host);
    EXPECT_TRUE(shared->isVisible());
    QTest::mouseRelease(valCursor(), Qt::LeftButton, Qt::NoModifier, handleRect(valCursor()).center());

    // Removes the factory so that later tests do not get this window. Deleting the window takes
    // the page and its slider along.
    settings_manager::set_window_factory({});
    delete window.data();
}

TEST_F(SliderTest, ThePopUpSendsATypedNumberOnReturnAndDiscardsItOnEscape)
{
    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.5f, {});
    // Presses and releases on the handle without moving, which opens the pop-up and changes
    // nothing, then returns the number field to type into.
    auto openOn = [this](CustomSlider *target) {
        const QPoint centre = handleRect(target).center();
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, centre);
        return popUp()->findChild<QDoubleSpinBox *>();
    };

    QDoubleSpinBox *spin = openOn(valCursor());
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_FALSE(popUp()->isVisible());
    EXPECT_TRUE(reports.empty()) << "Return with the number unchanged";

    spin = openOn(valCursor());
    spin->setValue(0.25);
    QTest::keyClick(spin, Qt::Key_Return);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FLOAT_EQ(reports[0].value, 0.25f);
    EXPECT_EQ(reports[0].flags & 1, 1);
    EXPECT_FLOAT_EQ(slider->value(), 0.25f);

    // Escape must drop the typed 0.75: the report count stays at 1 and the value at 0.25.
    spin = openOn(valCursor());
    spin->setValue(0.75);
    QTest::keyClick(spin, Qt::Key_Escape);
    EXPECT_FALSE(popUp()->isVisible());
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FLOAT_EQ(slider->value(), 0.25f);

    // A typed limit moves its cursor; a value outside the limits is kept between them.
    spin = openOn(minCursor());
    spin->setValue(0.4);
    QTest::keyClick(spin, Qt::Key_Enter);
    EXPECT_FLOAT_EQ(slider->minimumValue(), 0.4f);
    EXPECT_FLOAT_EQ(slider->value(), 0.4f);
    // The minimum typed as 0.4 passes the value 0.25 and lifts it, so bits 2 and 1 make 3. Bit 4
    // is absent because the flags left from the first fill went out with the earlier report.
    EXPECT_EQ(reports.back().flags, 3);
}

TEST_F(SliderTest, SetCursorValueKeepsTheValueBetweenTheLimits)
{
    slider->setCursorValue(0.5f);
    EXPECT_EQ(reports.size(), 1u) << "reports also before the first setValues";
    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.5f, {});
    reports.clear();
    struct Case
    {
        float typed;
        float kept;
        bool reported;
    };
    // The rows run in order on one slider: 0.9 is cut to 0.8 and reported, 0.8 again is no change,
    // 0.3 is taken as it is, and NaN is ignored, leaving 0.3 without a report.
    const Case cases[] = {{0.9f, 0.8f, true}, {0.8f, 0.8f, false}, {0.3f, 0.3f, true}, {NAN, 0.3f, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t before = reports.size();
        slider->setCursorValue(c.typed);
        EXPECT_FLOAT_EQ(slider->value(), c.kept);
        EXPECT_EQ(reports.size(), before + (c.reported ? 1 : 0));
        if (c.reported) {
            EXPECT_FLOAT_EQ(reports.back().value, c.kept);
        }
    }
}

TEST_F(SliderTest, TheCurveEditorReportsOnOkOnlyAndIsReplacedWhenOpenedAgain)
{
    slider->setValues(0.0f, 1.0f, 0.2f, 0.8f, 0.5f, {});
    auto *button = slider->findChild<QPushButton *>(QStringLiteral("button_intervals"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("I"));

    QTest::mouseClick(button, Qt::LeftButton);
    QPointer<IntermediatePointsWidget> first = slider->findChild<IntermediatePointsWidget *>();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    // The empty curve opens as its two ends, in the limits' values.
    auto *renderer = first->findChild<PathStrokeRenderer *>();
    EXPECT_EQ(renderer->getValuePoints(), (QVector<QPointF>{QPointF(0, 0.2f), QPointF(1, 0.8f)}));

    QTest::mouseClick(button, Qt::LeftButton);
    // The old editor is already gone when the click returns, so pointers to its buttons or
    // renderer must not be used after opening another.
    EXPECT_TRUE(first.isNull());
    auto *second = slider->findChild<IntermediatePointsWidget *>();
    ASSERT_NE(second, nullptr);

    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;
    // Sorts the editor's buttons by text: OK goes to ok, whatever else there is to cancel.
    for (QPushButton *b : second->findChildren<QPushButton *>())
        (b->text() == QStringLiteral("OK") ? ok : cancel) = b;
    renderer = second->findChild<PathStrokeRenderer *>();
    // Despite its name the call changes the curve: it puts point 1 at x 1.0 and value 0.5, as the
    // curve reported after OK shows.
    renderer->getAdjustedValues(1, 1.0, 0.5);
    // Only a press is sent, without a release, so the buttons have to act on the press.
    QTest::mousePress(cancel, Qt::LeftButton);
    EXPECT_TRUE(reports.empty());

    QTest::mouseClick(button, Qt::LeftButton);
    auto *third = slider->findChild<IntermediatePointsWidget *>();
    for (QPushButton *b : third->findChildren<QPushButton *>())
        (b->text() == QStringLiteral("OK") ? ok : cancel) = b;
    // The same edit as the one cancelled before, so the button alone decides whether it is
    // reported.
    third->findChild<PathStrokeRenderer *>()->getAdjustedValues(1, 1.0, 0.5);
    QTest::mousePress(ok, Qt::LeftButton);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FLOAT_EQ(reports[0].value, 0.5f);
    EXPECT_FLOAT_EQ(reports[0].min, 0.2f);
    EXPECT_FLOAT_EQ(reports[0].max, 0.8f);
    ASSERT_EQ(reports[0].curve.size(), 2);
    EXPECT_NEAR(reports[0].curve[1].y(), 0.5, 1e-6);
    EXPECT_EQ(slider->curve(), reports[0].curve);
    EXPECT_FALSE(third->isVisible());
}

TEST_F(SliderTest, TheFormCarriesItsNames)
{
    // A slider without parent or geometry shows the form's own size, the 442 by 26 that SetUp also
    // gives to the tested one.
    FloatTripleSlider fresh;
    EXPECT_EQ(fresh.objectName(), QStringLiteral("FloatTripleSlider"));
    EXPECT_EQ(fresh.size(), QSize(442, 26));
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Form"));
    EXPECT_TRUE(valCursor()->isValueCursor);
    EXPECT_FALSE(minCursor()->isValueCursor);
    for (CustomSlider *c : {minCursor(), maxCursor(), valCursor()}) {
        EXPECT_EQ(c->maximum(), 10000);
        EXPECT_EQ(c->orientation(), Qt::Horizontal);
    }
}

} // namespace
} // namespace dj::audio

// The value editor: what it shows for the caller's variables, what each
// control writes into them at once, and the action string it previews.

#include "settings/controllers/value_edit.h"

#include "common/ui_actions.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace dj {
namespace {

// Opens the value editor on a set of variables that stand in for the caller's and checks that
// widgets and variables stay in step. A test sets the variables, calls open, works the widgets by
// object name and then reads the variables or the preview label. The order matters, because the
// widgets take their first state from the variables when the editor is built. After that, each
// accepted change goes straight into the variables, without an OK step.
class ValueEditor : public ::testing::Test
{
protected:
    // Opens the editor on the variables as they are now.
    void open()
    {
        // The editor works on these very members, not on copies. A second call builds the new
        // editor before the old one is destroyed.
        editor = std::make_unique<value_edit>(action, channel, value, conditions);
    }

    template<class Widget>
    Widget *child(const char *name) const
    {
        auto *widget = editor->findChild<Widget *>(QLatin1String(name));
        // ASSERT cannot be used in a function that returns a value, so a missing widget is
        // reported here and null is handed back.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QComboBox *box(const char *name) const { return child<QComboBox>(name); }

    void choose(const char *boxName, const QString &text) const
    {
        QComboBox *combo = box(boxName);
        // Looked up by text, because the entries are sorted and an index says nothing about the
        // action number.
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
    }

    QString preview() const { return child<QLabel>("_outputStringLabel")->text(); }

    // The variables are declared before the editor, so they are destroyed after it and outlast its
    // references.
    int action = UI_PLAY;
    int channel = 1;
    control_value value;
    // Here -1 stands for no condition; the box shows it as "-" and the preview leaves it out.
    int conditions[4] = {-1, -1, -1, -1};
    std::unique_ptr<value_edit> editor;
};

TEST_F(ValueEditor, ShowsTheVariablesAndPreviewsTheirActionString)
{
    value.kind = CV_SET;
    value.value = 100;
    open();
    EXPECT_EQ(box("_actionComboBox")->currentText(), QStringLiteral("play"));
    EXPECT_EQ(box("_deckComboBox")->currentText(), QStringLiteral("1"));
    EXPECT_EQ(box("_typeComboBox")->currentText(), QStringLiteral("set"));
    EXPECT_EQ(child<QSpinBox>("_valueIntSpinBox")->value(), 100);
    EXPECT_EQ(preview(), QStringLiteral("chann=1  action=play value=\"100\""));
    EXPECT_EQ(box("_actionComboBox")->count(), int(UI_ACTION_COUNT));
    // Sorted case-sensitively: capitals first.
    EXPECT_LT(box("_actionComboBox")->findText(QStringLiteral("BPM_tap")),
              box("_actionComboBox")->findText(QStringLiteral("play")));
    EXPECT_EQ(box("_typeComboBox")->findText(QStringLiteral("temporary")), -1);
}

TEST_F(ValueEditor, ChangesReachTheVariablesAtOnceEvenWhenCancelled)
{
    open();
    choose("_deckComboBox", QStringLiteral("active"));
    choose("_actionComboBox", QStringLiteral("stop"));
    // Cancelling takes nothing back. "active" has already been stored as channel -1.
    editor->reject();
    EXPECT_EQ(channel, -1);
    EXPECT_EQ(action, int(UI_STOP));
}

TEST_F(ValueEditor, AFractionStaysUnlessTheSpinBoxIsTouched)
{
    value.kind = CV_SET;
    value.value = 0.5;
    open();
    // The whole-number box can only show 0 for 0.5. Opening must not write that 0 back; only a
    // change in the box replaces the fraction.
    EXPECT_EQ(child<QSpinBox>("_valueIntSpinBox")->value(), 0);
    EXPECT_DOUBLE_EQ(value.value, 0.5);
    child<QSpinBox>("_valueIntSpinBox")->setValue(7);
    EXPECT_DOUBLE_EQ(value.value, 7);
}

TEST_F(ValueEditor, NumbersStayInsideTheSpinBoxRange)
{
    open();
    choose("_typeComboBox", QStringLiteral("decrement"));
    QSpinBox *number = child<QSpinBox>("_valueIntSpinBox");
    // The spin box clamps to 0 through 16384, so -3 becomes 0 and 20000 becomes 16384.
    number->setValue(-3);
    EXPECT_EQ(number->value(), 0);
    number->setValue(20000);
    EXPECT_EQ(number->value(), 16384);
    number->setValue(5);
    EXPECT_EQ(value.kind, CV_DECREMENT);
    EXPECT_DOUBLE_EQ(value.value, 5);
}

TEST_F(ValueEditor, RangeTextsSetTheLimitsOnlyWithTwoParts)
{
    struct Case
    {
        const char *typed;
        double minimum, maximum;
    };
    // "10-20" splits at the dash into two parts and sets both limits. "-5-5" gives three, the
    // first of them empty, so the limits stay at 1 and 2. "a-9" has two parts, and the one that is
    // no number reads as 0. The typed text is stored in all three cases.
    for (const Case &c : {Case{"10-20", 10, 20}, Case{"-5-5", 1, 2}, Case{"a-9", 0, 9}}) {
        // Starts each case afresh with limits of 1 and 2, so that untouched limits can be told
        // from parsed ones.
        value = control_value();
        value.rangeMin = 1;
        value.rangeMax = 2;
        open();
        choose("_typeComboBox", QStringLiteral("range"));
        child<QLineEdit>("_valueStringLineEdit")->setText(QLatin1String(c.typed));
        EXPECT_EQ(value.text, QLatin1String(c.typed)) << c.typed;
        EXPECT_DOUBLE_EQ(value.rangeMin, c.minimum) << c.typed;
        EXPECT_DOUBLE_EQ(value.rangeMax, c.maximum) << c.typed;
    }
}

TEST_F(ValueEditor, TextIsIgnoredUnlessTheTypeTakesOne)
{
    value.kind = CV_SET;
    open();
    child<QLineEdit>("_valueStringLineEdit")->setText(QStringLiteral("hello"));
    EXPECT_TRUE(value.text.isEmpty());
    choose("_typeComboBox", QStringLiteral("string"));
    // The text must differ from the "hello" already in the field, since setting equal text sends
    // no change signal.
    child<QLineEdit>("_valueStringLineEdit")->setText(QStringLiteral("hello!"));
    EXPECT_EQ(value.text, QStringLiteral("hello!"));
}

TEST_F(ValueEditor, ValueWidgetsFollowTheType)
{
    open();
    // Child widgets report as visible only when their window is shown.
    editor->show();
    struct Case
    {
        const char *type;
        bool label, number, text;
    };
    // Types with a number show the spin box, types with text show the line edit, and the label
    // goes with either. Types without a value hide all three.
    for (const Case &c : {Case{"increment", true, true, false}, Case{"set", true, true, false},
                          Case{"string", true, false, true}, Case{"range", true, false, true},
                          Case{"reset", false, false, false}, Case{"boost", false, false, false}}) {
        choose("_typeComboBox", QLatin1String(c.type));
        EXPECT_EQ(child<QLabel>("_valueLabel")->isVisible(), c.label) << c.type;
        EXPECT_EQ(child<QSpinBox>("_valueIntSpinBox")->isVisible(), c.number) << c.type;
        EXPECT_EQ(child<QLineEdit>("_valueStringLineEdit")->isVisible(), c.text) << c.type;
    }
}

TEST_F(ValueEditor, ASamplerChannelShowsActiveButKeepsItsNumber)
{
    // The deck box has no entry for 1001 and falls back to "active". That fallback must not be
    // stored as -1, and the preview keeps the real number.
    channel = 1001;
    open();
    EXPECT_EQ(box("_deckComboBox")->currentText(), QStringLiteral("active"));
    EXPECT_EQ(channel, 1001);
    EXPECT_TRUE(preview().startsWith(QStringLiteral("chann=1001  ")));
}

TEST_F(ValueEditor, ATemporaryKindBecomesResetAtOnce)
{
    // The type box offers no "temporary" entry, so the kind is rewritten on opening, before any
    // widget is touched.
    value.kind = CV_TEMPORARY;
    open();
    EXPECT_EQ(value.kind, CV_RESET);
    EXPECT_EQ(box("_typeComboBox")->currentText(), QStringLiteral("reset"));
}

TEST_F(ValueEditor, TemporaryAndConditionsAppearInThePreview)
{
    value.kind = CV_RESET;
    open();
    child<QRadioButton>("_temporaryYesRadioButton")->click();
    EXPECT_TRUE(value.temporary);
    box("comboBoxCondition1")->setCurrentIndex(1);
    // Entry 0 of a condition box is "-", so a stored value is the index less one: index 1 stores 0
    // and index 9 stores 8. The untouched second condition stays at -1 and is missing from the
    // preview.
    box("comboBoxCondition3")->setCurrentIndex(9);
    EXPECT_EQ(conditions[0], 0);
    EXPECT_EQ(conditions[1], -1);
    EXPECT_EQ(conditions[2], 8);
    EXPECT_EQ(preview(),
              QStringLiteral("chann=1  action=play value=\"reset temporary\" condition1=\"0\" condition3=\"8\""));
    child<QRadioButton>("_temporaryNoRadioButton")->click();
    EXPECT_FALSE(value.temporary);
}

TEST_F(ValueEditor, ConditionsShowTheCallersValues)
{
    // The array counts from 0 and the boxes from 1, so this value belongs to comboBoxCondition2.
    conditions[1] = 3;
    open();
    EXPECT_EQ(box("comboBoxCondition1")->currentText(), QStringLiteral("-"));
    EXPECT_EQ(box("comboBoxCondition2")->currentText(), QStringLiteral("3"));
}

} // namespace
} // namespace dj

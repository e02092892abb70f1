/*
 * Checks the base class of the settings pages: its do-nothing defaults, when a page builds its
 * form, and the help it emits as the mouse crosses its children. Small page subclasses open
 * protected state or log the build so the tests can compare it. The hover part runs from data: for
 * each step of a HoverCase the test moves the cursor, sends one event to a watched child and
 * compares the signal. Step order matters, because the page carries its stack of entered names
 * from one step to the next, and that stack is compared at the end.
 */
#include "common/settings_panel.h"
#include "common/settings_category.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QHoverEvent>
#include <QMap>
#include <QSignalSpy>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <vector>

using dj::settings_panel;

namespace {

// A page that overrides nothing, with its protected state open to the tests.
class BarePage : public settings_panel
{
public:
    explicit BarePage(int category = SETTINGS_GENERAL)
        : settings_panel(category)
    {
    }
    using settings_panel::helpTexts;
    using settings_panel::hoverStack;
    using settings_panel::labelFont;
};

// A page that builds its form on first show; its form is one child widget.
class LazyPage : public settings_panel
{
public:
    explicit LazyPage(QStringList &log)
        : settings_panel(SETTINGS_DECK, Form::OnFirstShow)
        , m_log(log)
    {
    }

protected:
    void buildForm() override
    {
        m_log << QStringLiteral("build");
        new QWidget(this);
    }

private:
    // Held by reference, so the list must outlive the page. The test declares its log before the
    // page for that reason.
    QStringList &m_log;
};

// Turns the C strings of an entry into QStrings, so that a comparison looks at their content and
// not at pointer addresses.
QStringList texts(const settings_panel::HelpTexts &entry)
{
    QStringList list;
    for (const char *text : entry)
        list << QString::fromUtf8(text);
    return list;
}

} // namespace

TEST(SettingsPanel, APageOverridingNothingPassesItsCheckAndChangesNothing)
{
    // Differs from the default category of BarePage, so the check of page.category below proves
    // that the constructor argument arrives.
    BarePage page(SETTINGS_MIXER);
    QSignalSpy info(&page, &settings_panel::updateInfo);
    page.load_settings();
    page.save_settings();
    page.revert_settings();
    page.default_settings();
    page.audio_property_changed(dj::AUDIOEnum(0), 1, QVariant(2));
    EXPECT_TRUE(page.check_settings());
    EXPECT_EQ(page.category, SETTINGS_MIXER);
    EXPECT_TRUE(page.helpTexts.isEmpty());
    EXPECT_TRUE(page.hoverStack.isEmpty());
    EXPECT_EQ(info.count(), 0);
    EXPECT_EQ(page.parentWidget(), nullptr);
}

TEST(SettingsPanel, APageBuildsItsFormOnceWhenFirstShownAndThenRunsTheStepsWaitingForIt)
{
    QStringList log;
    LazyPage page(log);
    page.whenFormBuilt([&log] { log << QStringLiteral("first step"); });
    page.whenFormBuilt([&log] { log << QStringLiteral("second step"); });
    EXPECT_FALSE(page.hasForm());
    EXPECT_TRUE(log.isEmpty());
    page.hide();
    EXPECT_FALSE(page.hasForm());

    page.show();
    EXPECT_TRUE(page.hasForm());
    EXPECT_EQ(log, QStringList({"build", "first step", "second step"}));
    // The form's controls show with the page.
    ASSERT_EQ(page.findChildren<QWidget *>().size(), 1);
    // Qt leaves a child hidden when it is created under a parent that is already visible. This
    // check therefore fails if the form is built too late in show() without its widgets being
    // shown explicitly.
    EXPECT_TRUE(page.findChild<QWidget *>()->isVisible());

    // Neither a second show() nor ensureForm() may build again or repeat the steps that already
    // ran. A step handed over now runs at once, so the log grows only from three entries to four.
    page.hide();
    page.show();
    page.ensureForm();
    page.whenFormBuilt([&log] { log << QStringLiteral("later step"); });
    EXPECT_EQ(log, QStringList({"build", "first step", "second step", "later step"}));
}

TEST(SettingsPanel, APageBuiltInItsConstructorRunsAStepAtOnce)
{
    BarePage page;
    EXPECT_TRUE(page.hasForm());
    bool ran = false;
    page.whenFormBuilt([&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(SettingsPanel, LabelFontIsRobotoBlackElevenPixelsWideSpaced)
{
    const BarePage page;
    EXPECT_EQ(page.labelFont.family(), QStringLiteral("roboto"));
    EXPECT_EQ(page.labelFont.weight(), 87);
    EXPECT_EQ(page.labelFont.pixelSize(), 11);
    EXPECT_EQ(page.labelFont.letterSpacingType(), QFont::PercentageSpacing);
    // With percentage spacing 100 means unchanged, so 125 adds a quarter of each character's width
    // after it.
    EXPECT_DOUBLE_EQ(page.labelFont.letterSpacing(), 125.0);
}

TEST(SettingsPanel, SetHelpReplacesTheEntryOfTheSameNameOnly)
{
    BarePage page;
    page.setHelp(QStringLiteral("box"), {"one", "<br>", "two"});
    page.setHelp(QStringLiteral("Box"), {"other"});
    page.setHelp(QStringLiteral("box"), {"three"});
    // Had the third call appended, "box" would hold four texts. Had names been compared without
    // case, only one entry would be left.
    ASSERT_EQ(page.helpTexts.size(), 2);
    EXPECT_EQ(texts(page.helpTexts.value(QStringLiteral("box"))), QStringList{"three"});
    EXPECT_EQ(texts(page.helpTexts.value(QStringLiteral("Box"))), QStringList{"other"});
}

namespace {

const char kColumn0[] = "Double click on a cell to assign a Keyboard Key to a command";
// HelpPage never registers this text with setHelp(), so a step that expects it tests the panel's
// own handling of the table's second column.
const char kColumn1[] = "Double click on a cell to edit the action assigned to the Keyboard key";

// Points of the page (400 x 300) over its watched children.
const QPoint kOverOuter(10, 10);
const QPoint kOverInner(60, 40);
const QPoint kOverFirstTwin(10, 120);
// Lies over the second twin only. Cases use it to leave another widget while the name on the stack
// came from the first twin.
const QPoint kOverSecondTwin(110, 120);
const QPoint kOverMixedCaseTable(250, 20);
const QPoint kOverColumn0(50, 170);
const QPoint kOverColumn1(150, 170);
const QPoint kOverColumn2(250, 170);
const QPoint kOverNothing(350, 280);

// One event sent to a watched child, the mouse at a point of the page, and
// the help it emits (nullptr: nothing emitted).
struct HoverStep
{
    QEvent::Type type;
    const char *child;
    QPoint cursor;
    // Any text other than nullptr, even an empty one, demands exactly one signal carrying that
    // text.
    const char *emitted;
};

struct HoverCase
{
    const char *name;
    std::vector<HoverStep> steps;
    // Object names from the oldest entry to the newest, not the labels used in the steps. Both
    // twins therefore appear as "twin".
    QStringList stackAfter;
    // A child's label, which must belong to a widget because the test casts it to QWidget before
    // hiding it.
    const char *hiddenChild = nullptr;
};

// A page watching an outer widget with an inner one, two children of one
// name, the shortcut table and a table named like it but for one letter.
class HelpPage : public BarePage
{
public:
    HelpPage()
    {
        // Lets show() make the page and its children visible as far as Qt is concerned, without a
        // window appearing on the screen.
        setAttribute(Qt::WA_DontShowOnScreen);
        resize(400, 300);
        auto *outer = watch("outer", "outer", new QWidget(this), QRect(0, 0, 200, 100));
        // Geometry is relative to outer, which sits at the page's origin, so inner covers x 50 to
        // 99 and y 25 to 74 of the page. kOverInner (60, 40) falls inside both widgets, kOverOuter
        // (10, 10) only inside outer.
        watch("inner", "inner", new QWidget(outer), QRect(50, 25, 50, 50));
        watch("firstTwin", "twin", new QWidget(this), QRect(0, 110, 50, 30));
        watch("secondTwin", "twin", new QWidget(this), QRect(100, 110, 50, 30));
        watch("stranger", "stranger", new QWidget(this), QRect(300, 110, 50, 30));
        watch("mixedCase", "hKeyboardtable", table(1), QRect(210, 0, 100, 50));
        watch("table", "hKeyboardTable", table(3), QRect(0, 150, 300, 60));
        // A plain QObject has no geometry and cannot go through watch(), so it is stored and
        // filtered by hand.
        m_children.insert(QStringLiteral("object"), new QObject(this));
        m_children.value(QStringLiteral("object"))->installEventFilter(this);
        setHelp(QStringLiteral("outer"), {"Outer", "<br>", "help"});
        setHelp(QStringLiteral("twin"), {"Twin"});
        setHelp(QStringLiteral("hKeyboardtable"), {"Mixed"});
        setHelp(QStringLiteral("hKeyboardTable"), {kColumn0});
        // Comes after all children exist, because show() makes visible only those already created.
        show();
    }

    // Looks up by label because object names are not unique here. An unknown label gives nullptr.
    QObject *child(const char *label) const { return m_children.value(QLatin1String(label)); }

private:
    QWidget *watch(const char *label, const char *name, QWidget *child, const QRect &geometry)
    {
        child->setObjectName(QLatin1String(name));
        child->setGeometry(geometry);
        child->installEventFilter(this);
        m_children.insert(QLatin1String(label), child);
        return child;
    }

    QTableWidget *table(int columns)
    {
        auto *table = new QTableWidget(1, columns, this);
        // Without headers and frame the cells start at the table's left edge. At 100 pixels a
        // column, x 150 falls in column 1 and x 250 in column 2.
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->setFrameShape(QFrame::NoFrame);
        for (int column = 0; column < columns; ++column) {
            table->setColumnWidth(column, 100);
            table->setItem(0, column, new QTableWidgetItem(QString::number(column)));
        }
        return table;
    }

    QMap<QString, QObject *> m_children;
};

// Delivers the event synchronously, so the page's event filter has run when this returns. Enter
// and Leave go out as plain QEvents without a position, which leaves the global cursor as the only
// source for it; the point is used for hover events alone.
void send(QObject *child, QEvent::Type type, const QPoint &at)
{
    if (type == QEvent::Enter || type == QEvent::Leave) {
        QEvent event(type);
        QCoreApplication::sendEvent(child, &event);
        return;
    }
    QHoverEvent event(type, at, at);
    QCoreApplication::sendEvent(child, &event);
}

class SettingsPanelHelp : public ::testing::TestWithParam<HoverCase>
{
};

} // namespace

TEST_P(SettingsPanelHelp, EmitsTheHelpOfTheWidgetUnderTheMouse)
{
    const HoverCase &c = GetParam();
    // A new page for each case, so that no stack or column state leaks from one case into another.
    HelpPage page;
    if (c.hiddenChild)
        static_cast<QWidget *>(page.child(c.hiddenChild))->hide();
    QSignalSpy info(&page, &settings_panel::updateInfo);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const HoverStep &step = c.steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << " on " << step.child);
        QCursor::setPos(page.mapToGlobal(step.cursor));
        // Drops the signals of earlier steps, so the count below belongs to this step alone.
        info.clear();
        send(page.child(step.child), step.type, step.cursor);
        if (!step.emitted) {
            EXPECT_EQ(info.count(), 0);
            continue;
        }
        // Stops the case here when the count is wrong, since at(0) needs a recorded signal and
        // later steps build on this one.
        ASSERT_EQ(info.count(), 1);
        EXPECT_EQ(info.at(0).at(0).toString(), QString::fromUtf8(step.emitted));
    }
    // In LeavingDropsTheNamesEnteredLater the stack grows to outer, inner, stranger. Leaving inner
    // removes it and stranger above it, and outer stays because the cursor is still over it. With
    // the cursor over nothing, outer would go as well, as in LeavingInnerAndOuterAtOnce.
    EXPECT_EQ(page.hoverStack, c.stackAfter);
}

// In the table case hover events emit only when the text changes: column 0 is silent, column 1
// emits kColumn1 once, and a repeat or a move to column 2 is silent. HoverLeave restores kColumn0,
// so entering column 0 again emits nothing. The final Enter emits kColumn1 although it was the
// last text sent, and it alone puts the table's name on the stack.
INSTANTIATE_TEST_SUITE_P(
    Steps, SettingsPanelHelp,
    testing::Values(
        HoverCase{"OuterInnerLeave",
                  {{QEvent::Enter, "outer", kOverOuter, "Outer<br>help"},
                   {QEvent::Enter, "inner", kOverInner, ""},
                   {QEvent::Leave, "inner", kOverInner, "Outer<br>help"},
                   {QEvent::Leave, "outer", kOverNothing, ""}},
                  {}},
        HoverCase{"LeavingInnerAndOuterAtOnce",
                  {{QEvent::Enter, "outer", kOverOuter, "Outer<br>help"},
                   {QEvent::Enter, "inner", kOverInner, ""},
                   {QEvent::Leave, "inner", kOverNothing, ""}},
                  {}},
        HoverCase{"LeavingAWidgetNeverEntered",
                  {{QEvent::Enter, "outer", kOverOuter, "Outer<br>help"},
                   {QEvent::Leave, "stranger", kOverOuter, ""}},
                  {}},
        HoverCase{"LeavingDropsTheNamesEnteredLater",
                  {{QEvent::Enter, "outer", kOverOuter, "Outer<br>help"},
                   {QEvent::Enter, "inner", kOverInner, ""},
                   {QEvent::Enter, "stranger", kOverInner, ""},
                   {QEvent::Leave, "inner", kOverOuter, "Outer<br>help"}},
                  {"outer"}},
        HoverCase{"TwinsShareOneEntry",
                  {{QEvent::Enter, "firstTwin", kOverFirstTwin, "Twin"},
                   {QEvent::Enter, "inner", kOverInner, ""},
                   {QEvent::Leave, "inner", kOverSecondTwin, "Twin"}},
                  {"twin"}},
        HoverCase{"AHiddenTwinIsNotUnderTheMouse",
                  {{QEvent::Enter, "firstTwin", kOverFirstTwin, "Twin"},
                   {QEvent::Enter, "inner", kOverInner, ""},
                   {QEvent::Leave, "inner", kOverSecondTwin, ""}},
                  {},
                  "secondTwin"},
        HoverCase{"AnObjectThatIsNoWidgetClearsTheDisplay",
                  {{QEvent::Enter, "object", kOverNothing, ""}, {QEvent::Leave, "object", kOverNothing, ""}},
                  {}},
        HoverCase{"NamesAreCaseSensitive",
                  {{QEvent::HoverMove, "mixedCase", kOverMixedCaseTable, nullptr},
                   {QEvent::HoverEnter, "mixedCase", kOverMixedCaseTable, nullptr},
                   {QEvent::Enter, "mixedCase", kOverMixedCaseTable, "Mixed"}},
                  {"hKeyboardtable"}},
        HoverCase{"TheShortcutTableFollowsTheColumn",
                  {{QEvent::HoverMove, "table", kOverColumn0, nullptr},
                   {QEvent::HoverMove, "table", kOverColumn1, kColumn1},
                   {QEvent::HoverMove, "table", kOverColumn1, nullptr},
                   {QEvent::HoverMove, "table", kOverColumn2, nullptr},
                   {QEvent::HoverLeave, "table", kOverColumn0, kColumn0},
                   {QEvent::HoverEnter, "table", kOverColumn0, nullptr},
                   {QEvent::HoverEnter, "table", kOverColumn1, kColumn1},
                   {QEvent::Enter, "table", kOverColumn1, kColumn1}},
                  {"hKeyboardTable"}}),
    [](const testing::TestParamInfo<HoverCase> &info) { return std::string(info.param.name); });

// The effects page's companions: the deck command row with its curve editor,
// the dialog that chooses the text under an effect's first pot, the filter tab
// widget and the style that keeps its "+" corner button in sight.

#include "audio/zpeffects/curve_editor.h"
#include "common/ui_actions.h"
#include "settings/effects/deck_effect_widget.h"
#include "settings/effects/filter_tab_widget.h"
#include "settings/effects/select_effect_param_text.h"
#include "tests/settings/effects/popup_answers.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include <gtest/gtest.h>

#include <memory>

namespace dj {

// Entries compare and print whole, for the expectations below.
static bool operator==(const DeckEffectConfig &a, const DeckEffectConfig &b)
{
    // Points are compared in order, and QPointF allows a tiny rounding difference in each
    // coordinate, so a curve that went through the editor can still equal one written here as
    // literals.
    return a.action == b.action && a.curve == b.curve && a.option == b.option;
}

static std::ostream &operator<<(std::ostream &out, const DeckEffectConfig &c)
{
    // GoogleTest prints a failed expectation through this operator. An entry with action 98 on the
    // straight curve reads {98, (0,0) (1,1), 0}, and one with an empty curve reads {98,, 0}.
    out << "{" << c.action << ",";
    for (const QPointF &p : c.curve)
        out << " (" << p.x() << "," << p.y() << ")";
    return out << ", " << c.option << "}";
}

namespace {

using audio::IntermediatePointsWidget;
using audio::PathStrokeRenderer;

const QVector<QPointF> kStraight = {QPointF(0, 0), QPointF(1, 1)};
// Starts off the diagonal and has a middle point, so a row that fell back to the straight curve
// cannot pass for one that kept this curve.
const QVector<QPointF> kBent = {QPointF(0, 0.2), QPointF(0.5, 0.9), QPointF(1, 1)};

// EXPECT is used because ASSERT cannot appear in a function that returns a value. A missing widget
// is therefore reported by name and null is returned, and a caller that dereferences the result
// crashes right after that message.
template <typename T>
T *child(QWidget &parent, const char *name)
{
    auto *widget = parent.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

TEST(DeckEffectRow, OffersTheSixDeckControlsByKeyword)
{
    DeckEffectWidget row;
    auto *box = child<QComboBox>(row, "_commandComboBox");
    const QStringList keywords = {"key", "level", "crossfader", "bass", "medium", "high"};
    const QVector<int> actions = {UI_KEY, UI_LEVEL, UI_CROSSFADER, UI_BASS, UI_MEDIUM, UI_HIGH};
    // Must stop the test on a mismatch, since the loop reads both lists with the box's own
    // indices.
    ASSERT_EQ(box->count(), keywords.size());
    for (int i = 0; i < box->count(); ++i) {
        EXPECT_EQ(box->itemText(i), keywords.at(i));
        // The command number travels as item data beside the keyword. Reordering the entries means
        // changing both lists above in step.
        EXPECT_EQ(box->itemData(i).toInt(), actions.at(i));
    }
}

TEST(DeckEffectRow, ShowsEntriesWithoutReportingThem)
{
    const struct
    {
        const char *name;
        // Loaded first to give the row a known state; left as {} the row stays as constructed.
        DeckEffectConfig before;
        DeckEffectConfig shown;
        // What config() must return afterwards, which differs from `shown` where the row refuses
        // or fills in a part.
        DeckEffectConfig expected;
    } cases[] = {
        // A default entry shows the first command, the straight curve and "Snap to center".
        {"default entry", {}, {0, {}, 0}, {UI_KEY, kStraight, 0}},
        {"full entry", {}, {UI_BASS, kBent, 1}, {UI_BASS, kBent, 1}},
        {"an empty curve is taken as it is", {}, {UI_HIGH, {}, 0}, {UI_HIGH, {}, 0}},
        // A command the box does not offer keeps command and curve; the off behaviour still applies.
        {"unknown command", {UI_LEVEL, kBent, 0}, {999, kStraight, 1}, {UI_LEVEL, kBent, 1}},
        {"unknown off behaviour", {UI_LEVEL, kBent, 1}, {UI_MEDIUM, kStraight, 7}, {UI_MEDIUM, kStraight, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh row for each case keeps one case's command, curve or option from leaking into
        // the next.
        DeckEffectWidget row;
        // Action 0 marks a case without an earlier entry.
        if (c.before.action)
            row.setConfig(c.before);
        // Connected after the earlier entry is loaded, so the count covers the second setConfig()
        // alone.
        QSignalSpy changed(&row, &DeckEffectWidget::deckEffectChanged);
        row.setConfig(c.shown);
        // Each part is judged separately: a row at option 1 that is given {UI_MEDIUM, kStraight,
        // 7} takes the command and the curve but stays at 1.
        EXPECT_EQ(row.config(), c.expected);
        EXPECT_EQ(changed.count(), 0);
    }
}

TEST(DeckEffectRow, EveryUserChoiceReportsTheWholeEntry)
{
    DeckEffectWidget row;
    row.setConfig({UI_KEY, kBent, 0});
    QSignalSpy changed(&row, &DeckEffectWidget::deckEffectChanged);
    QSignalSpy removed(&row, &DeckEffectWidget::removeDeckEffect);

    // Index 2 is "crossfader". Setting it from code emits the box's change signal just as a user's
    // choice does, provided the index really changes; the row stood at 0 here.
    child<QComboBox>(row, "_commandComboBox")->setCurrentIndex(2);
    // A radio button already checked still reports its click.
    child<QRadioButton>(row, "_snapToCenterRadioButton")->click();
    child<QRadioButton>(row, "_doNothingRadioButton")->click();
    ASSERT_EQ(changed.count(), 3);
    // The reported entry carries the bent curve too, although just the command was touched, so a
    // receiver can store it without asking the row for the rest.
    EXPECT_EQ(changed.at(0).at(0).value<DeckEffectConfig>(), (DeckEffectConfig{UI_CROSSFADER, kBent, 0}));
    EXPECT_EQ(changed.at(1).at(0).value<DeckEffectConfig>(), (DeckEffectConfig{UI_CROSSFADER, kBent, 0}));
    EXPECT_EQ(changed.at(2).at(0).value<DeckEffectConfig>(), (DeckEffectConfig{UI_CROSSFADER, kBent, 1}));

    child<QPushButton>(row, "_removePushButton")->click();
    EXPECT_EQ(removed.count(), 1);
    // Removal has its own signal and must not report the entry once more as changed.
    EXPECT_EQ(changed.count(), 3);
}

// Opens the row's curve editor; `edit` acts on the editor's drawing area
// before `button` ("OK" or "Cancel", or the key "Escape") is pressed. The points the editor opened with.
QVector<QPointF> runCurveEditor(DeckEffectWidget &row, const QString &button,
                                std::function<void(PathStrokeRenderer *)> edit = {})
{
    // Filled through the reference captured below. It is complete on return because the button's
    // click comes back after the editor has closed; it stays empty if no editor opened.
    QVector<QPointF> opened;
    // Has to be armed before the click, which does not return while the editor is open. The answer
    // then runs from the editor's own event loop.
    test::answerNextDialog<IntermediatePointsWidget>([&](IntermediatePointsWidget *editor) {
        auto *renderer = editor->findChild<PathStrokeRenderer *>();
        opened = renderer->getValuePoints();
        // An empty std::function tests false, so callers that just open and close the editor pass
        // no edit.
        if (edit)
            edit(renderer);
        if (button == QLatin1String("Escape"))
            QTest::keyClick(editor, Qt::Key_Escape);
        // Buttons are found by their label. "Escape" matches none of them, so after the key press
        // this loop clicks nothing.
        for (QPushButton *b : editor->findChildren<QPushButton *>()) {
            if (b->text() == button)
                QTest::mouseClick(b, Qt::LeftButton);
        }
    });
    child<QPushButton>(row, "_intervalsButton")->click();
    return opened;
}

TEST(DeckEffectRow, TheCurveEditorReportsOnOkOnly)
{
    DeckEffectWidget row;
    row.setConfig({UI_LEVEL, {}, 0});
    QSignalSpy changed(&row, &DeckEffectWidget::deckEffectChanged);

    // An empty curve opens as its two ends and keeps them when the editor is cancelled.
    EXPECT_EQ(runCurveEditor(row, QStringLiteral("Cancel")), kStraight);
    // Moves the point at index 0 from (0, 0) to (0, 0.25) and leaves the end at (1, 1), the same
    // bend for the refused and the accepted run.
    const auto bend = [](PathStrokeRenderer *r) { r->getAdjustedValues(0, 0.0, 0.25); };
    runCurveEditor(row, QStringLiteral("Escape"), bend);
    EXPECT_EQ(changed.count(), 0);
    // The row was loaded with an empty curve. It now holds the two end points, yet no change was
    // reported for that and the bend is not in it.
    EXPECT_EQ(row.config().curve, kStraight);

    runCurveEditor(row, QStringLiteral("OK"), bend);
    ASSERT_EQ(changed.count(), 1);
    // The accepted edit starts again from the straight curve, so the bend dropped by Escape has
    // not piled up.
    const QVector<QPointF> bent = {QPointF(0, 0.25), QPointF(1, 1)};
    EXPECT_EQ(changed.at(0).at(0).value<DeckEffectConfig>(), (DeckEffectConfig{UI_LEVEL, bent, 0}));
    EXPECT_EQ(row.config().curve, bent);
    // The editor is gone once it has answered.
    EXPECT_EQ(row.findChild<IntermediatePointsWidget *>(), nullptr);
}

TEST(ParamTextDialog, FirstOffersNoTextAndReturnsTheCheckedOption)
{
    SelectEffectParamText dialog;
    // Asks the dialog anew on each call, because addTextOption() adds buttons and an earlier list
    // would miss them. The buttons come in the order they were added, which the indices below rely
    // on.
    auto options = [&] { return dialog.findChildren<QRadioButton *>(); };
    ASSERT_EQ(options().size(), 1);
    EXPECT_EQ(options().at(0)->text(), QStringLiteral("No text"));
    // The result is a pair of numbers joined by a semicolon, and "-1;-1" stands for no text.
    EXPECT_EQ(dialog.selectedParamId(), QStringLiteral("-1;-1"));

    dialog.addTextOption(QStringLiteral("8 bits"), QStringLiteral("BitCrush"), QStringLiteral("kBitCrushOutputBits"),
                         QStringLiteral("0;1"), false);
    // With neither filter nor parameter name the text is shown bare, without the sentence around
    // it.
    dialog.addTextOption(QStringLiteral("bare"), QString(), QString(), QStringLiteral("1;0"), false);
    ASSERT_EQ(options().size(), 3);
    EXPECT_EQ(options().at(1)->text(),
              QStringLiteral("Text: \"8 bits\" from filter BitCrush and parameter kBitCrushOutputBits"));
    EXPECT_EQ(options().at(2)->text(), QStringLiteral("bare"));
    // Nothing else checked: still no text.
    EXPECT_EQ(dialog.selectedParamId(), QStringLiteral("-1;-1"));

    options().at(1)->click();
    EXPECT_EQ(dialog.selectedParamId(), QStringLiteral("0;1"));
    // The option checked last wins.
    dialog.addTextOption(QStringLiteral("x"), QStringLiteral("Delay"), QStringLiteral("p"), QStringLiteral("2;3"),
                         true);
    // Adding an option as checked takes the check from "0;1", which was clicked before; the
    // buttons exclude each other.
    EXPECT_EQ(dialog.selectedParamId(), QStringLiteral("2;3"));
}

TEST(ParamTextDialog, OkAcceptsAndCancelRejects)
{
    for (const char *button : {"_okButton", "_cancelButton"}) {
        SCOPED_TRACE(button);
        SelectEffectParamText dialog;
        // exec() blocks until the dialog ends, so the click must be queued first.
        test::answerNextDialog<SelectEffectParamText>(
            [button](SelectEffectParamText *d) { QTest::mouseClick(child<QPushButton>(*d, button), Qt::LeftButton); });
        // 1 and 0 are QDialog::Accepted and QDialog::Rejected.
        EXPECT_EQ(dialog.exec(), QString::fromLatin1(button) == QLatin1String("_okButton") ? 1 : 0);
    }
}

TEST(FilterTabs, ATabMovedIsReported)
{
    FilterTabWidget tabs;
    for (const char *name : {"a", "b", "c"})
        tabs.addTab(new QWidget, QString::fromLatin1(name));
    QSignalSpy moved(&tabs, &FilterTabWidget::tabMoved);
    // A jump over two places must arrive as one signal with the start and the final index, not as
    // two single steps.
    tabs.tabBar()->moveTab(0, 2);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 0);
    EXPECT_EQ(moved.at(0).at(1).toInt(), 2);
}

TEST(FilterTabs, TheCornerButtonStaysTopRightWithOrWithoutTabs)
{
    audio::AlwaysShowCornerWidgetStyle corner;
    // The plain style serves as the reference: whatever the corner style does not change must
    // match it exactly.
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("windows")));
    FilterTabWidget tabs;
    tabs.resize(300, 200);
    for (int count : {0, 2}) {
        SCOPED_TRACE(count);
        // The first pass adds nothing and so tests the empty widget; the second fills it up to two
        // tabs.
        while (tabs.count() < count)
            tabs.addTab(new QWidget, QStringLiteral("tab"));
        QStyleOptionTabWidgetFrame option;
        option.initFrom(&tabs);
        // initFrom() fills just the general widget state, so the bar's size is set by hand. The
        // corner widget's size stays unset, and the style must still reserve its place.
        option.tabBarSize = tabs.tabBar()->sizeHint();
        // On a widget 300 wide the button starts 22 pixels before the right edge, at the same spot
        // in both passes.
        EXPECT_EQ(corner.subElementRect(QStyle::SE_TabWidgetRightCorner, &option, &tabs), QRect(278, 0, 24, 24));
        // The tabs end where the corner begins.
        const QRect bar = corner.subElementRect(QStyle::SE_TabWidgetTabBar, &option, &tabs);
        const QRect windowsBar = windows->subElementRect(QStyle::SE_TabWidgetTabBar, &option, &tabs);
        EXPECT_EQ(bar.topLeft(), windowsBar.topLeft());
        // 277 is the last pixel before the corner at 278.
        EXPECT_LE(bar.right(), 277);
        // These elements pass through unchanged, including one that has nothing to do with tabs.
        for (QStyle::SubElement element : {QStyle::SE_TabWidgetTabPane, QStyle::SE_TabWidgetTabContents,
                                           QStyle::SE_TabWidgetLeftCorner, QStyle::SE_PushButtonContents})
            EXPECT_EQ(corner.subElementRect(element, &option, &tabs), windows->subElementRect(element, &option, &tabs));
    }
}

} // namespace
} // namespace dj

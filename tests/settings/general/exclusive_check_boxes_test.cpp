// Check boxes linked by makeExclusive behave like radio buttons.

#include "common/settings_panel.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_check_box.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using dj::settings_panel;
using dj::view::SvgButton;
using dj::view::SvgCheckBox;

namespace {

// One change to a linked group: before and after hold one state per box in the same order, member
// is the index of the box that changes, and check is the state it is given.
struct ExclusiveCase
{
    const char *name;
    std::vector<bool> before;
    int member;
    bool check;
    std::vector<bool> after;
};

class ExclusiveCheckBoxes : public ::testing::TestWithParam<ExclusiveCase>
{
};

} // namespace

TEST_P(ExclusiveCheckBoxes, ExactlyOneStaysChecked)
{
    const ExclusiveCase &c = GetParam();
    QWidget page;
    QList<SvgCheckBox *> group;
    for (bool checked : c.before) {
        group << new SvgCheckBox(&page);
        // The states are set before the boxes are linked, so a group can start with none or two
        // checked without the links stepping in.
        group.last()->setChecked(checked);
    }
    for (SvgCheckBox *member : group)
        settings_panel::makeExclusive(member->svgButton(), group);

    SvgButton *changed = group.at(c.member)->svgButton();
    // The spy is made after the setup, so it counts just the toggles that follow from the one
    // setChecked below.
    QSignalSpy toggles(changed, &SvgButton::toggled);
    changed->setChecked(c.check);

    std::vector<bool> boxes;
    for (SvgCheckBox *member : group) {
        boxes.push_back(member->isChecked());
        EXPECT_EQ(member->svgButton()->isChecked(), member->isChecked());
    }
    EXPECT_EQ(boxes, c.after);
    // The member that was turned off alone turns on again, and says so.
    if (!c.check && c.after[c.member]) {
        // The first signal is the box going off, the second its return: unchecking member 1 of
        // {false, true, false} gives both. When another box stays checked, after holds false for
        // the member and the count is not tested.
        EXPECT_EQ(toggles.count(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExclusiveCheckBoxes,
    testing::Values(ExclusiveCase{"CheckingOneOfNone", {false, false, false}, 1, true, {false, true, false}},
                    ExclusiveCase{"CheckingAnotherUnchecksTheFirst", {true, false, false}, 2, true, {false, false, true}},
                    ExclusiveCase{"UncheckingTheOnlyCheckedOneChecksItAgain",
                                  {false, true, false}, 1, false, {false, true, false}},
                    ExclusiveCase{"UncheckingOneOfTwoLeavesTheOther", {true, true, false}, 0, false, {false, true, false}},
                    ExclusiveCase{"ASingleBoxCannotBeUnchecked", {true}, 0, false, {true}}),
    [](const testing::TestParamInfo<ExclusiveCase> &info) { return std::string(info.param.name); });

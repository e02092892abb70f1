/*
 * Checks the tempo dialog by pressing its real buttons and comparing three things: the text in its
 * line, the track record and the record's modified flag. The step, halve and double buttons change
 * the text alone. OK is the point where the text is checked and written to the record, and Cancel
 * drops it. Tests build a fresh record and dialog for each case, so no case sees the edits of
 * another.
 */
#include "tests/support/message_box_answerer.h"
#include "view/browser/edit_bpm_dialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

namespace dj::test {
namespace {

using dbase::EditBPMDialog;
using dbase::TrackField;
using dbase::TrackPtr;

// The flag is cleared after the tempo is set, so a flag found true later was set by the dialog.
TrackPtr trackWithBpm(const QString &bpm)
{
    const TrackPtr track = TrackPtr::create();
    track->setValue(TrackField::bpm, bpm);
    track->modified = false;
    return track;
}

QLineEdit *bpmEdit(EditBPMDialog &dialog)
{
    return dialog.findChild<QLineEdit *>(QStringLiteral("m_bpm"));
}

void press(EditBPMDialog &dialog, const char *button)
{
    dialog.findChild<QPushButton *>(QLatin1String(button))->click();
}

// OK belongs to the button box and is asked for by its standard role, not by an object name.
void pressOk(EditBPMDialog &dialog)
{
    dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
}

TEST(EditBPMDialog, TheFormShowsTheTracksTempo)
{
    EditBPMDialog dialog(trackWithBpm(QStringLiteral("128")), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit BPM"));
    EXPECT_EQ(dialog.size(), QSize(320, 94));
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    EXPECT_EQ(bpmEdit(dialog)->text(), QStringLiteral("128"));
    EXPECT_EQ(bpmEdit(dialog)->geometry(), QRect(60, 10, 111, 30));
    const struct
    {
        const char *name, *text, *tip;
        QRect place;
    } buttons[] = {
        {"decresebpm", "<", "Decrease", {30, 10, 30, 30}},
        {"incresebpm", ">", "Increase", {172, 10, 30, 30}},
        {"halfbpm", "/ 2", "", {220, 10, 30, 30}},
        {"doublebpm", "x 2", "", {260, 10, 30, 30}},
    };
    for (const auto &button : buttons) {
        const auto *widget = dialog.findChild<QPushButton *>(QLatin1String(button.name));
        ASSERT_NE(widget, nullptr) << button.name;
        EXPECT_EQ(widget->text(), QLatin1String(button.text));
        EXPECT_EQ(widget->toolTip(), QLatin1String(button.tip));
        EXPECT_EQ(widget->geometry(), button.place) << button.name;
    }
}

TEST(EditBPMDialog, TheButtonsStepHalveAndDouble)
{
    // A step is 0.04 and results have two decimals. Going down stops at zero: 0.03 - 0.04 shows
    // 0.00. A comma is read as a point, so 140,5 becomes 140.54, and text that is no number counts
    // as 0. There is no upper stop: 999.98 steps to 1000.02, and the limit of 999 applies on OK.
    const struct
    {
        const char *start, *button, *shown;
    } steps[] = {
        {"128", "incresebpm", "128.04"},   {"128", "decresebpm", "127.96"}, {"0.03", "decresebpm", "0.00"},
        {"0.00", "decresebpm", "0.00"},    {"125", "halfbpm", "62.50"},     {"125.00", "halfbpm", "62.50"},
        {"62.50", "doublebpm", "125.00"},  {"140,5", "incresebpm", "140.54"}, {"fast", "incresebpm", "0.04"},
        {"fast", "halfbpm", "0.00"},       {"fast", "doublebpm", "0.00"},   {"", "incresebpm", "0.04"},
        {"999.98", "incresebpm", "1000.02"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(std::string(step.start) + " " + step.button);
        const TrackPtr track = trackWithBpm(QLatin1String(step.start));
        EditBPMDialog dialog(track, nullptr);
        press(dialog, step.button);
        EXPECT_EQ(bpmEdit(dialog)->text(), QLatin1String(step.shown));
        // The record keeps its starting text, since a button press stores nothing.
        EXPECT_EQ(track->value(TrackField::bpm), QLatin1String(step.start));
    }
}

// OK stores a tempo of 0 or 20 to 999 with a point for a comma; any other
// text is refused with a message, the dialog stays open and the record as it was.
TEST(EditBPMDialog, OkStoresOnlyATempoTheProgramCanUse)
{
    // Blanks around the number are dropped but its zeros stay, so 124.00 is stored as typed.
    // Digits are needed on both sides of the point, which refuses .5 and 120. while 1e2 is refused
    // although it would mean 100. 0,5 is well formed but falls in the gap between 0 and 20.
    const struct
    {
        const char *typed, *stored; // stored null: refused
    } cases[] = {
        {"140,5", "140.5"}, {"128", "128"},  {" 124.00 ", "124.00"}, {"0", "0"},       {"0.00", "0.00"},
        {"20", "20"},       {"999", "999"},  {"19.99", nullptr},     {"999.01", nullptr}, {"1000", nullptr},
        {"-5", nullptr},    {"", nullptr},   {"fast", nullptr},      {"1e2", nullptr},  {"12,5,3", nullptr},
        {"0,5", nullptr},   {".5", nullptr}, {"120.", nullptr},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.typed);
        // No case stores 90, so finding it afterwards means that nothing was written.
        const TrackPtr track = trackWithBpm(QStringLiteral("90"));
        EditBPMDialog dialog(track, nullptr);
        // The dialog must be shown first, or its visibility could not tell a closed dialog from
        // one left open.
        dialog.show();
        bpmEdit(dialog)->setText(QLatin1String(entry.typed));
        // The answerer must exist before OK is pressed, because the warning opens and is closed
        // during that click.
        MessageBoxAnswerer answerer;
        pressOk(dialog);
        if (entry.stored) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(track->value(TrackField::bpm), QLatin1String(entry.stored));
            EXPECT_TRUE(track->modified);
            EXPECT_TRUE(answerer.seen().isEmpty());
        } else {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(track->value(TrackField::bpm), QStringLiteral("90"));
            EXPECT_FALSE(track->modified);
            // A failed size check ends the test before the list is indexed.
            ASSERT_EQ(answerer.seen().size(), 1);
            EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("The BPM must be 0 or a number from 20 to 999."));
            EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Warning);
        }
    }
}

TEST(EditBPMDialog, CancelAfterStepsLeavesTheRecord)
{
    const TrackPtr track = trackWithBpm(QStringLiteral("128"));
    EditBPMDialog dialog(track, nullptr);
    dialog.show();
    // The line goes from 128 to 256.00 and then 256.04, so Cancel has a real change to drop.
    press(dialog, "doublebpm");
    press(dialog, "incresebpm");
    dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(track->value(TrackField::bpm), QStringLiteral("128"));
    EXPECT_FALSE(track->modified);
}

} // namespace
} // namespace dj::test

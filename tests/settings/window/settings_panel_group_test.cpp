/*
 * Checks that a settings group passes the page operations on to its pages in the order they were
 * added. The test pages write "name:operation" entries into one shared log, and the tests compare
 * that log with the exact list they expect. Further tests check the combined answer of several
 * pages, the Default button, the nesting of the layouts and the forwarding of the help signal. The
 * group is never shown.
 */
#include "settings/window/settings_panel_group.h"

#include "common/settings_category.h"
#include "tests/support/recording_settings_page.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using dj::settings_panel_group;
using dj::test::RecordingSettingsPage;

namespace {

class PanelGroupTest : public ::testing::Test
{
protected:
    // The group becomes an ancestor of the page and deletes it, so callers may use the returned
    // pointer but must not delete it.
    RecordingSettingsPage *add(const char *name, bool accepts = true)
    {
        auto *page = new RecordingSettingsPage(SETTINGS_DECK, QString::fromLatin1(name), log, accepts);
        group.addPanel(page);
        return page;
    }

    // Declared ahead of the group, so it is destroyed after the group and the pages the group
    // deletes.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    settings_panel_group group;
};

// With no page to refuse, the check has to answer true.
TEST_F(PanelGroupTest, AnEmptyGroupAcceptsAndDoesNothing)
{
    EXPECT_TRUE(group.check_settings());
    group.load_settings();
    group.save_settings();
    group.revert_settings();
    group.default_settings();
    EXPECT_EQ(group.category, SETTINGS_GENERAL);
}

// The log must hold both checks even when the first page refuses, so the group may not stop at the
// first false. The two mixed cases differ in order: returning just the last answer would fail the
// first case, and returning just the first answer would fail the second.
TEST_F(PanelGroupTest, EveryPageIsAskedAndOneRefusalRefuses)
{
    const struct
    {
        bool firstAccepts;
        bool secondAccepts;
        bool accepted;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstAccepts << c.secondAccepts);
        // Each case needs its own group, because pages added to the shared one would pile up from
        // case to case.
        settings_panel_group pair;
        pair.addPanel(new RecordingSettingsPage(0, QStringLiteral("a"), log, c.firstAccepts));
        pair.addPanel(new RecordingSettingsPage(0, QStringLiteral("b"), log, c.secondAccepts));
        // The log is shared by the cases, so entries left by the previous pair are dropped first.
        log->clear();
        EXPECT_EQ(pair.check_settings(), c.accepted);
        EXPECT_EQ(*log, QStringList({"a:check", "b:check"}));
    }
}

TEST_F(PanelGroupTest, OperationsRunOnThePagesInOrderButEnginePropertiesStop)
{
    add("a");
    add("b");
    group.load_settings();
    group.save_settings();
    group.revert_settings();
    // The comparison below is exact and holds no entry for this call, which shows that the group
    // does not pass it to the pages.
    group.audio_property_changed(dj::AUDIOEnum(1), 2, QVariant(3));
    EXPECT_EQ(*log, QStringList({"a:load", "b:load", "a:save", "b:save", "a:revert", "b:revert"}));
}

TEST_F(PanelGroupTest, TheDefaultButtonResetsEveryPage)
{
    add("a");
    add("b");
    auto *button = group.findChild<QPushButton *>(QStringLiteral("btnDefault"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Default"));
    EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("min-width: 90px")));
    EXPECT_EQ(button->font().letterSpacing(), 125);
    // The exact log also shows that the reset is not followed by a load or a save.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(*log, QStringList({"a:default", "b:default"}));
}

TEST_F(PanelGroupTest, TheFormHoldsThePagesAboveTheButtonRow)
{
    RecordingSettingsPage *page = add("a");
    auto *pages = group.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    auto *row = group.findChild<QHBoxLayout *>(QStringLiteral("defaultHorizontalLayout"));
    auto *column = group.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout0"));
    auto *outer = group.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout_2"));
    // The lines below follow these pointers, so a renamed layout must end the test here.
    ASSERT_TRUE(pages && row && column && outer);
    EXPECT_EQ(pages->indexOf(page), 0);
    EXPECT_EQ(column->itemAt(0)->layout(), pages);
    EXPECT_EQ(column->itemAt(1)->layout(), row);
    // The pages take the spare height, which keeps the button row at the bottom.
    EXPECT_EQ(column->stretch(0), 1);
    EXPECT_EQ(row->spacing(), 0);
    EXPECT_EQ(outer->contentsMargins(), QMargins());
    // The page sits two levels down: its parent is the content widget, whose parent is the group.
    QWidget *content = page->parentWidget();
    EXPECT_EQ(content->parentWidget(), &group);
    EXPECT_EQ(content->objectName(), QStringLiteral("settings_panel_group"));
    EXPECT_EQ(group.panels(), QList<dj::settings_panel *>({page}));
}

TEST_F(PanelGroupTest, ThePagesHelpReachesTheGroup)
{
    RecordingSettingsPage *page = add("a");
    QSignalSpy info(&group, &dj::settings_panel::updateInfo);
    emit page->updateInfo(QStringLiteral("help"));
    // Exactly one signal, so the page is connected once; the next line needs the entry to exist.
    ASSERT_EQ(info.count(), 1);
    EXPECT_EQ(info.at(0).at(0).toString(), QStringLiteral("help"));
}

} // namespace

#include "tests/view/skin_harness.h"
#include "view/browser/browser_view.h"
#include "view/catalogue/browser_elements.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTableView>

namespace {

QStringList shownHeads(const QTableView &table)
{
    const QHeaderView *header = table.horizontalHeader();
    QStringList heads;
    for (int position = 0; position < header->count(); ++position) {
        const int column = header->logicalIndex(position);
        if (!header->isSectionHidden(column))
            heads << table.model()->headerData(column, Qt::Horizontal).toString();
    }
    return heads;
}

} // namespace

// The panel's panes stand side by side and the track table shows the column
// heads of a first start, in their order and widths, before any track is listed.
TEST(BrowserPanel, ThePanesAndTheTableHeadsOfAFirstStart)
{
    dj::test::SkinHarness harness;
    dj::view::main_browser browser(nullptr);
    browser.resize(1600, 400);
    browser.show();

    const auto *splitter = browser.findChild<QSplitter *>();
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->count(), 3);
    EXPECT_EQ(splitter->widget(0)->objectName(), QStringLiteral("libraryColumn"));
    EXPECT_EQ(splitter->widget(1)->objectName(), QStringLiteral("treePane"));
    EXPECT_EQ(splitter->widget(2)->objectName(), QStringLiteral("pageStack"));
    const auto *library = splitter->widget(0)->findChild<QLabel *>();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->text(), QStringLiteral("LIBRARY"));
    // The table takes most of the width.
    EXPECT_GT(splitter->widget(2)->width(), browser.width() / 2);

    ASSERT_NE(browser.search_bar(), nullptr);
    EXPECT_EQ(browser.search_bar()->objectName(), QStringLiteral("searchbar"));
    EXPECT_EQ(browser.search_bar()->size(), QSize(208, 17));

    const QTableView *table = browser.track_list();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->columnCount(), 36);
    EXPECT_EQ(table->model()->rowCount(), 0);
    EXPECT_EQ(shownHeads(*table),
              (QStringList{"Track Icon", "Coverimage", "Track Status", "#", "Title", "Artist", "Length", "Bpm",
                           "Key", "Genre", "Album", "First Seen"}));
    // Fixed columns take their fixed width, the others their first width (100 when none).
    const QHeaderView *header = table->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 232);
    EXPECT_EQ(header->sectionSize(2), 67);
    EXPECT_EQ(header->sectionSize(6), 100);
    EXPECT_EQ(header->sectionSize(31), 30);
}

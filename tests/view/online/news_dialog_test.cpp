// The news popup: its size, and links handed to the owner.

#include "view/online/news_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// With a parent, the dialog takes two thirds of each side as whole pixels: 1280 gives 853.33, cut
// to 853, and 720 gives 480.
TEST(NewsDialog, TakesTwoThirdsOfItsParentOrKeepsItsFormSize)
{
    QWidget parent;
    parent.resize(1280, 720);
    const NewsDialog child(&parent);
    EXPECT_EQ(child.size(), QSize(853, 480));
    EXPECT_TRUE(child.windowFlags() & Qt::FramelessWindowHint);
    const NewsDialog alone;
    EXPECT_EQ(alone.size(), QSize(464, 450));
}

TEST(NewsDialog, ALinkGoesToTheOwnerAndClosesTheDialog)
{
    NewsDialog dialog;
    dialog.setHtml(QStringLiteral("<a href=\"cmd://learning\">Learn</a>"));
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("labelInfo"));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().contains(QStringLiteral("cmd://learning")));
    QSignalSpy links(&dialog, &NewsDialog::linkAccesed);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    // The label's signal is emitted directly, so the test does not depend on where the link's text
    // lands on the screen.
    emit label->linkActivated(QStringLiteral("cmd://learning"));
    EXPECT_EQ(links.count(), 1);
    EXPECT_EQ(links.at(0).at(0).toString(), QStringLiteral("cmd://learning"));
    EXPECT_EQ(accepted.count(), 1);

    // Close only closes.
    dialog.show();
    dialog.findChild<QPushButton *>(QStringLiteral("buttonClose"))->click();
    EXPECT_EQ(links.count(), 1);
    // The count goes from 1 to 2 because Close accepts the dialog just as a link does, so an owner
    // tells the two apart by linkAccesed.
    EXPECT_EQ(accepted.count(), 2);
}

} // namespace

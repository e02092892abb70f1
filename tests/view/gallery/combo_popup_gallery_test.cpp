// A dark combo box with its popup open and one item held down by the mouse,
// saved as a picture for a person to look at.

#include "tests/support/screen_shot.h"
#include "view/popups/super_view.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

namespace {

using dj::view::SuperViewComboBox;

// The grey level in the middle of a row's left margin, where no text is drawn.
int rowBackground(const QImage &popup, const QRect &row)
{
    return qGray(popup.pixel(row.left() + 3, row.center().y()));
}

// Opens the popup, holds the third item down while both windows are photographed, then releases it
// and checks the choice.
TEST(ComboPopupGallery, APressedItemShowsDarker)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Combo popup gallery"));
    window.setStyleSheet(QStringLiteral("background-color: #303030;"));
    window.setGeometry(100, 100, 260, 320);
    auto *box = new SuperViewComboBox(&window);
    for (const char *text : {"Off", "Speakers", "Headphones", "Booth", "Line out 3/4", "Line out 5/6"})
        box->addItem(QLatin1String(text));
    box->setGeometry(20, 20, 220, 26);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    box->showPopup();
    // The popup is a top-level window of its own, so it needs its own wait and its own shot.
    QWidget *popup = box->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    const QModelIndex pressed = box->model()->index(2, 0);
    // Item views take mouse events on their viewport, and visualRect is in the same coordinates.
    // The button stays down until the release near the end.
    QTest::mousePress(box->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      box->view()->visualRect(pressed).center());
    // Gives the pressed look time to be painted.
    QTest::qWait(50);

    const QImage popupShot = dj::test::screenShot(*popup);
    const QImage windowShot = dj::test::screenShot(window);
    QImage picture(window.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.drawImage(0, 0, windowShot);
    // The popup goes where it sits on screen relative to the window; whatever reaches past the
    // window's size is cut off.
    painter.drawImage(window.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popupShot);
    painter.end();
    const QString path = QString::fromLocal8Bit(qgetenv("QUAVEX_COMBO_POPUP_PNG"));
    // An unset variable and an empty one both lead to the default path.
    const QString target = path.isEmpty() ? QStringLiteral(QUAVEX_COMBO_POPUP_DEFAULT_PNG) : path;
    EXPECT_TRUE(picture.save(target)) << target.toStdString();

    // Row rectangles are relative to the viewport but the shot starts at the popup's corner, so
    // they are shifted by the viewport's offset.
    const QPoint viewInPopup = box->view()->viewport()->mapTo(popup, QPoint(0, 0));
    const auto rowInShot = [&](int row) {
        return box->view()->visualRect(box->model()->index(row, 0)).translated(viewInPopup);
    };
    // Row 2 is held down and must be grey 20; row 4 is untouched and keeps grey 25.
    EXPECT_EQ(rowBackground(popupShot, rowInShot(2)), qGray(0x141414));
    EXPECT_EQ(rowBackground(popupShot, rowInShot(4)), qGray(0x191919));
    // Releasing over the same row completes the click. The box started at index 0, so 2 can only
    // come from this click.
    QTest::mouseRelease(box->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                        box->view()->visualRect(pressed).center());
    EXPECT_EQ(box->currentIndex(), 2);
}

} // namespace

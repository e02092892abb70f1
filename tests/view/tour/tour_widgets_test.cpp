/*
 * Builds the tour's buttons, picture and background widgets and checks their state, their sizes
 * and single pixels of what they paint. Nothing is shown on screen: each painted check renders the
 * widget into a QImage and reads the pixel back. Qt requires a QApplication to exist before these
 * widgets are made.
 */
#include "view/tour/tour_widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

using namespace dj::view;

TEST(TourWidgets, ArrowButtonsHaveArrowsOnlyForBackAndNext)
{
    QWidget parent;
    ArrowButton back(QStringLiteral("Back"), &parent);
    ArrowButton next(QStringLiteral("Next"), &parent);
    ArrowButton test(QStringLiteral("Click to test"), &parent);
    ArrowButton other(QStringLiteral("Mix"), &parent);
    EXPECT_TRUE(back.hasArrow());
    EXPECT_TRUE(next.hasArrow());
    EXPECT_FALSE(test.hasArrow());
    EXPECT_FALSE(other.hasArrow());
    // The caption also decides the size: the test button is 190 wide where Back gets 80.
    EXPECT_EQ(test.size(), QSize(190, 30));
    EXPECT_EQ(back.size(), QSize(80, 30));
    back.hideArrow();
    EXPECT_FALSE(back.hasArrow());
    // Only the caption is drawn where the arrow was.
    QImage picture(back.size(), QImage::Format_RGB32);
    back.render(&picture);
    EXPECT_EQ(QColor(picture.pixel(12, 15)), QColor(QStringLiteral("#191919")));
}

TEST(TourWidgets, AnImageTakesItsPictureSizeOrKeepsItsOwn)
{
    QWidget parent;
    EasyImage image(&parent);
    image.hide();
    image.setSvg(QStringLiteral(":/nowhere/missing.svg"), false);
    EXPECT_FALSE(image.hasImage());
    EXPECT_TRUE(image.isHidden());

    image.setSvg(QStringLiteral(":/help/res/help/arrow_next_help.svg"), false);
    EXPECT_TRUE(image.hasImage());
    EXPECT_EQ(image.size(), QSize(7, 8));
    // isHidden reads the widget's own flag, so it turns false although the parent is never shown.
    EXPECT_FALSE(image.isHidden());

    EasyImage framed(&parent);
    framed.resize(60, 40);
    framed.setSvg(QStringLiteral(":/prepare/res/prepare/keyboard_prepare.svg"), true);
    // With true as the second argument the 60 x 40 set beforehand stays; with false above, the
    // picture's 7 x 8 replaced the widget's size.
    EXPECT_EQ(framed.size(), QSize(60, 40));
    QImage picture(framed.size(), QImage::Format_RGB32);
    framed.render(&picture);
    EXPECT_EQ(QColor(picture.pixel(0, 0)), QColor(Qt::black));
}

TEST(TourWidgets, ABackgroundFillsWithItsColour)
{
    EasyBackground background(nullptr);
    EXPECT_EQ(background.color(), QColor(0, 0, 0, 128));
    background.setColor(Qt::red);
    background.resize(10, 10);
    QImage picture(background.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared to be sure the red comes from render.
    picture.fill(Qt::transparent);
    background.render(&picture);
    EXPECT_EQ(QColor(picture.pixel(5, 5)), QColor(Qt::red));
}

#pragma once

#include "common/maker_address.h"
#include "common/settings_category.h"

#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

// The product logo of the about page and of the credits overlay, drawn for
// the screen's pixel ratio with its top-left corner at (x, 30). A missing or
// broken logo draws nothing.
class Banner : public QWidget
{
public:
    static constexpr const char *logoPath = ":/about/res/logo_about.svg";

    Banner(QWidget *parent, int x, const QString &logo = QLatin1String(logoPath));

    const QImage &image() const { return logoImage; }
    QRect imageRect() const { return logoRect; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage logoImage;
    QRect logoRect;
};

// A link button that shows the pointing hand while the pointer is over it.
class SuperButton : public QPushButton
{
public:
    explicit SuperButton(QWidget *parent);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

namespace dj {


// A "roboto" font of the pixel size and weight; spaced adds 25 % letter spacing.
QFont robotoFont(int pixels, int weight, bool spaced = false);


// The query the about page adds to the maker's addresses.
inline constexpr char aboutQuery[] = "?utm_source=quavex&utm_medium=about";

} // namespace dj

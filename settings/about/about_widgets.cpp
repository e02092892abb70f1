/*
 * Supplies the pieces the about page and the credits share: a logo widget that renders its SVG
 * once in the constructor and afterwards paints the stored image, a button that changes the cursor
 * on enter and leave, and a font maker.
 */
#include "settings/about/about_widgets.h"

#include "common/settings_manager.h"
#include "view/buttons/svg_button.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

Banner::Banner(QWidget *parent, int x, const QString &logo)
    : QWidget(parent)
{
    const qreal ratio = qApp->devicePixelRatio();
    // Both early returns leave logoImage null, which paintEvent checks.
    if (!QFile::exists(logo))
        return;
    QSvgRenderer renderer(logo);
    if (!renderer.isValid())
        return;
    logoImage = dj::view::SvgButton::renderElement(QString(), renderer.viewBoxF(), ratio, renderer);
    // Dividing by the ratio turns image pixels into widget units: 300 pixels at ratio 2 take 150.
    logoRect = QRect(x, 30, qRound(logoImage.width() / ratio), qRound(logoImage.height() / ratio));
}

void Banner::paintEvent(QPaintEvent *)
{
    if (logoImage.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(logoRect, logoImage);
}

SuperButton::SuperButton(QWidget *parent)
    : QPushButton(parent)
{
}

void SuperButton::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QPushButton::enterEvent(event);
}

void SuperButton::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QPushButton::leaveEvent(event);
}


QFont dj::robotoFont(int pixels, int weight, bool spaced)
{
    QFont font(QStringLiteral("roboto"));
    font.setPixelSize(pixels);
    font.setWeight(weight);
    if (spaced)
        font.setLetterSpacing(QFont::PercentageSpacing, 125);
    return font;
}


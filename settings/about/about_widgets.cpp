#include "settings/about/about_widgets.h"

#include "common/settings_manager.h"
#include "view/buttons/svg_button.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

Banner::Banner(QWidget *parent, int x, const QString &logo)
    : QWidget(parent)
{
    const qreal ratio = qApp->devicePixelRatio();
    if (!QFile::exists(logo))
        return;
    QSvgRenderer renderer(logo);
    if (!renderer.isValid())
        return;
    logoImage = dj::view::SvgButton::renderElement(QString(), renderer.viewBoxF(), ratio, renderer);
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

namespace dj::maker_address {

namespace {

QString stored(const char *key, const char *placeholder)
{
    const QString address = settings_manager::instance()->get_value(SETTINGS_ABOUT, QLatin1String(key));
    return address.isEmpty() ? QLatin1String(placeholder) : address;
}

} // namespace

QString site()
{
    QString address = stored("maker-site", "https://www.example.invalid/");
    if (!address.endsWith(QLatin1Char('/')))
        address += QLatin1Char('/');
    return address;
}

QString facebook()
{
    return stored("maker-facebook", "https://social.example.invalid/quavex");
}

QString twitter()
{
    return stored("maker-twitter", "https://posts.example.invalid/quavex");
}

QString youtubeChannel()
{
    return stored("maker-youtube", "https://video.example.invalid/quavex");
}

} // namespace dj::maker_address

QFont dj::robotoFont(int pixels, int weight, bool spaced)
{
    QFont font(QStringLiteral("roboto"));
    font.setPixelSize(pixels);
    font.setWeight(weight);
    if (spaced)
        font.setLetterSpacing(QFont::PercentageSpacing, 125);
    return font;
}

bool dj::openAboutLink(const QString &link)
{
    const QUrl url(link);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")
                           && scheme != QLatin1String("file")))
        return false;
    return QDesktopServices::openUrl(url);
}

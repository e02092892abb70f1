#include "main/splash_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dj::common {

SplashScreen::SplashScreen(const QString &version)
    : QSplashScreen(QPixmap(QStringLiteral(":/main/res/splashscreen.png")))
{
    setObjectName(QStringLiteral("dj__common__SplashScreen"));
    const QSize size(395, 300);
    setMinimumSize(size);
    setMaximumSize(size);
    setFixedSize(size);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont scaled = font();
    const int dpi = logicalDpiY();
    if (dpi > 0 && scaled.pointSizeF() > 0)
        scaled.setPointSizeF(scaled.pointSizeF() * 96.0 / dpi);
    setFont(scaled);

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_labelVersion = new QLabel(this);
    m_labelVersion->setObjectName(QStringLiteral("labelVersion"));
    m_labelVersion->setStyleSheet(QStringLiteral("QLabel{color:#ffffff;}"));
    m_labelVersion->setText(tr("Version: %1").arg(version));
    layout->addWidget(m_labelVersion, 0, Qt::AlignHCenter | Qt::AlignVCenter);
}

} // namespace dj::common

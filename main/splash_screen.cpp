/*
 * Shows the start-up picture with the version text and takes it away once another window has
 * reached the screen. The waiting in handOverTo is a local event loop, ended by an event filter on
 * that window or by a timer, whichever comes first. Other events are handled meanwhile, so
 * unrelated slots can run before it returns.
 */
#include "main/splash_screen.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace dj::common {

namespace {

// Ends a wait once the watched window is exposed; its first frame is drawn
// as the exposure is delivered.
class ExposureWatch : public QObject
{
public:
    ExposureWatch(QWindow *window, QEventLoop *wait) : m_window(window), m_wait(wait)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An expose event also arrives when a window gets covered or hidden, so the state is asked
        // as well.
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed())
            m_wait->quit();
        // Passing the event on lets the window still draw its frame.
        return false;
    }

private:
    QWindow *m_window;
    QEventLoop *m_wait;
};

} // namespace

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
    // Keeps the text the same size in pixels at any resolution: 12 points at 120 dpi become 9.6. A
    // font sized in pixels reports -1 points and stays as it is.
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

void SplashScreen::handOverTo(QWidget *window, int waitMs)
{
    if (window) {
        // A widget has no window handle to watch until its native window exists.
        if (!window->windowHandle())
            window->createWinId();
        QWindow *handle = window->windowHandle();
        if (!handle->isExposed()) {
            QEventLoop wait;
            const ExposureWatch watch(handle, &wait);
            // With the loop as its context, the timer cannot fire after the loop is gone.
            QTimer::singleShot(waitMs, &wait, &QEventLoop::quit);
            wait.exec();
        }
    }
    close();
}

} // namespace dj::common

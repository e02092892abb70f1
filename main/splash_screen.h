#pragma once

#include <QSplashScreen>
#include <QString>

class QLabel;

namespace dj::common {

// The splash screen shown while the program starts: the splash picture with
// the version centred on it. The start-up steps draw their messages on it.
class SplashScreen : public QSplashScreen
{
    Q_OBJECT
public:
    explicit SplashScreen(const QString &version);

    // Closes once window is on the screen, or after waitMs. Unlike
    // QSplashScreen::finish, which sleeps 10 ms between its looks, it goes on
    // the moment the window's first frame is drawn.
    void handOverTo(QWidget *window, int waitMs = 1000);

private:
    QLabel *m_labelVersion;
};

} // namespace dj::common

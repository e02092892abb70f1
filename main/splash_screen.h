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

private:
    QLabel *m_labelVersion;
};

} // namespace dj::common

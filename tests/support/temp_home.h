#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace dj::test {

// A private home folder for one test: HOME and the XDG folders point into a
// temporary directory for the object's lifetime, so the program's data folder
// (Documents/QUAVEX) and settings never touch the real user's files.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString home() const;
    // Documents/QUAVEX inside the temporary home, created on construction.
    QString dataFolder() const;
    // A path below the temporary home.
    QString path(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QMap<QByteArray, QByteArray> m_saved;
    QMap<QByteArray, bool> m_wasSet;
};

} // namespace dj::test

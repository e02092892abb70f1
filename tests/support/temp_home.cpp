/*
 * Points the home and XDG variables of the whole process at folders in a temporary directory, and
 * puts the former values back on destruction. The environment is shared by the process, so code
 * that read a variable before construction keeps the old path.
 */
#include "tests/support/temp_home.h"

#include <QDir>

namespace dj::test {

namespace {
const char *const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                  "XDG_RUNTIME_DIR"};
}

TempHome::TempHome()
{
    for (const char *name : kVariables) {
        // Kept apart from the value because qgetenv returns an empty array both for an unset
        // variable and for one set to nothing.
        m_wasSet[name] = qEnvironmentVariableIsSet(name);
        m_saved[name] = qgetenv(name);
    }
    const QString root = m_dir.path();
    QDir(root).mkpath(QStringLiteral("Documents/QUAVEX"));
    QDir(root).mkpath(QStringLiteral(".config"));
    QDir(root).mkpath(QStringLiteral(".local/share"));
    QDir(root).mkpath(QStringLiteral(".cache"));
    QDir(root).mkpath(QStringLiteral("run"));
    // The XDG rules ask for a runtime folder that only its owner can access.
    QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/run")).toLocal8Bit());
}

TempHome::~TempHome()
{
    // This runs before m_dir is destroyed, so the variables no longer name the folder when it is
    // removed.
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (m_wasSet.value(it.key()))
            qputenv(it.key().constData(), it.value());
        else
            qunsetenv(it.key().constData());
    }
}

QString TempHome::home() const
{
    return m_dir.path();
}

QString TempHome::dataFolder() const
{
    return path(QStringLiteral("Documents/QUAVEX"));
}

QString TempHome::path(const QString &relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}

} // namespace dj::test

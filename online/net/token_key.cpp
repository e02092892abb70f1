/*
 * Supplies the 64-bit token key from a small hex file, and makes and saves a random one when the
 * file yields none. tokenKey keeps the result in static variables under a lock, so the file is
 * read again only when its path changes. A new key is returned even if saving it failed.
 */
#include "online/net/token_key.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <mutex>

namespace dj::net {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool readKey(quint64 &key)
{
    QFile file(tokenKeyPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = QByteArray::fromHex(file.read(64).trimmed());
    // fromHex skips characters that are no hex digits, so this length is the check of the content:
    // 16 digits make the 8 bytes.
    if (bytes.size() != 8)
        return false;
    key = qFromBigEndian<quint64>(bytes.constData());
    return true;
}

quint64 makeKey()
{
    const quint64 key = QRandomGenerator::system()->generate64();
    QDir().mkpath(QFileInfo(tokenKeyPath()).absolutePath());
    QSaveFile file(tokenKeyPath());
    char bytes[8];
    qToBigEndian(key, bytes);
    // Permissions are set before the key is written, and the real file is replaced only by commit,
    // so a failure on the way leaves no half-written key.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly)
        || file.write(QByteArray(bytes, 8).toHex() + '\n') < 0 || !file.commit())
        qWarning().noquote() << "token key: cannot write" << tokenKeyPath()
                             << "- service sign-ins last until the program ends";
    return key;
}

} // namespace

QString tokenKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/token.key");
}

quint64 tokenKey()
{
    static std::mutex lock;
    static QString path;
    static quint64 key = 0;
    const std::lock_guard<std::mutex> guard(lock);
    // Kept per path: a test that moves the home folder gets that home's key.
    if (path != tokenKeyPath()) {
        path = tokenKeyPath();
        if (!readKey(key)) {
            // A file that does not exist is the normal first use and gives no warning.
            if (QFile::exists(path))
                qWarning().noquote() << "token key: unreadable" << path << "- sign in again";
            key = makeKey();
        }
    }
    return key;
}

} // namespace dj::net

#include "audio/tags/tag_file_transaction.h"

#include "platform/durable_files.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace dj::audio {

namespace {

constexpr int TokenLength = 8;
constexpr qint64 CopyChunk = 1 << 20;
const QString CopySuffix = QStringLiteral(".tagwrite");

QString randomToken()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString token;
    for (int i = 0; i < TokenLength; ++i)
        token += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
    return token;
}

// ".<name>.<token>.tagwrite": the form of every copy of the file called name.
bool isCopyOf(const QString &entry, const QString &name)
{
    const QString prefix = QLatin1Char('.') + name + QLatin1Char('.');
    if (entry.size() != prefix.size() + TokenLength + CopySuffix.size() || !entry.startsWith(prefix)
        || !entry.endsWith(CopySuffix))
        return false;
    for (const QChar c : entry.midRef(prefix.size(), TokenLength))
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    return true;
}

// Copies written by earlier writes of the file that never reached their rename.
void removeLeftoverCopies(const QFileInfo &file)
{
    QDir folder = file.absoluteDir();
    const QStringList entries = folder.entryList({QLatin1Char('*') + CopySuffix}, QDir::Files | QDir::Hidden);
    for (const QString &entry : entries)
        if (isCopyOf(entry, file.fileName()))
            folder.remove(entry);
}

bool copyContents(QFile &source, QFile &target)
{
    QByteArray buffer;
    while (!source.atEnd()) {
        buffer = source.read(CopyChunk);
        if (buffer.isEmpty() || target.write(buffer) != buffer.size())
            return false;
    }
    return target.flush();
}

} // namespace

TagFileTransaction::TagFileTransaction(const QString &path)
    : m_target(path)
{
}

TagFileTransaction::~TagFileTransaction()
{
    discard();
}

bool TagFileTransaction::begin()
{
    const QFileInfo given(m_target);
    // A link is written through: its target gets the new file, the link stays a link.
    const QFileInfo target(given.canonicalFilePath());
    // A file without any write permission is left alone, also by a user whom permissions do not stop.
    const bool writePermitted = target.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
    if (!target.isFile() || !target.isWritable() || !writePermitted) {
        qDebug() << "Tag write: not a writable file" << m_target;
        return false;
    }
    m_target = target.absoluteFilePath();
    removeLeftoverCopies(target);

    QFile source(m_target);
    if (!source.open(QIODevice::ReadOnly)) {
        qDebug() << "Tag write: file not readable" << m_target;
        return false;
    }
    QFile copy;
    do {
        copy.setFileName(target.absoluteDir().filePath(QLatin1Char('.') + target.fileName() + QLatin1Char('.')
                                                       + randomToken() + CopySuffix));
    } while (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly) && copy.exists());
    if (!copy.isOpen()) {
        qDebug() << "Tag write: no room for a copy beside" << m_target << copy.errorString();
        return false;
    }
    m_workPath = copy.fileName();
    // Private until the file's own permissions are put on it.
    copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (!copyContents(source, copy)) {
        qDebug() << "Tag write: copy of" << m_target << "failed" << copy.errorString();
        copy.close();
        discard();
        return false;
    }
    return true;
}

bool TagFileTransaction::commit()
{
    if (m_workPath.isEmpty() || m_committed)
        return false;
    // File systems without permissions of their own (FAT and exFAT sticks) refuse this; their files share one mode.
    if (!QFile::setPermissions(m_workPath, QFileInfo(m_target).permissions()))
        qDebug() << "Tag write: the permissions of" << m_target << "could not be copied";
    if (!platform::syncFileToDisk(m_workPath) || !platform::replaceFileAtomically(m_workPath, m_target)) {
        qDebug() << "Tag write: the written copy could not replace" << m_target;
        discard();
        return false;
    }
    m_committed = true;
    return true;
}

void TagFileTransaction::discard()
{
    if (!m_committed && !m_workPath.isEmpty())
        QFile::remove(m_workPath);
    m_workPath.clear();
}

} // namespace dj::audio

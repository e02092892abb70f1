#include "common/lib_loader.h"

#include "platform/current_user.h"
#include "platform/private_folder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QResource>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace dj::common {

namespace {

constexpr int maxCopyPathLength = 255;

constexpr QFile::Permissions othersAccess = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

constexpr QFile::Permissions othersWrite = QFile::WriteGroup | QFile::WriteOther;

// Creates the folder when missing and accepts it only when it is a real folder
// of the current user that nobody else could have written into; group and
// others lose any read access they had to it.
bool ensurePrivateFolder(const QString &path)
{
    dj::platform::createPrivateFolder(path);
    const QFileInfo info(path);
    const char *problem = nullptr;
    if (info.isSymLink())
        problem = "is a symbolic link";
    else if (!info.isDir())
        problem = "is not a folder";
    else if (info.ownerId() != dj::platform::currentUserId())
        problem = "belongs to another user";
    else if (info.permissions() & othersWrite)
        problem = "is writable by others";
    else if ((info.permissions() & othersAccess)
             && !QFile::setPermissions(path, info.permissions() & ~othersAccess))
        problem = "cannot be made private";
    if (problem)
        qDebug().noquote().nospace() << "library folder " << path << ' ' << problem;
    return !problem;
}

// The user's own folder under the shared temporary folder, named for the user
// so that another user's folder there never stands in the way.
QString userTempFolder()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("QUAVEX-%1").arg(dj::platform::currentUserId()));
}

// The folder in the user's runtime folder, which nobody else can create; empty
// when the user has no usable runtime folder.
QString userRuntimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString() : QDir(runtime).filePath(QStringLiteral("QUAVEX"));
}

// The folders tried in turn for the copies: the runtime folder serves when even
// the user's own name under the temporary folder is taken.
constexpr QString (*copyFolderBases[])() = {userTempFolder, userRuntimeFolder};

// The path for the copy of that file in the first private copy folder that
// can be used, the folders created on the way; empty when none can.
QString privateCopyPath(const QString &fileName)
{
    for (const auto &base : copyFolderBases) {
        const QString quavexFolder = base();
        if (quavexFolder.isEmpty())
            continue;
        const QString copyFolder = quavexFolder + QStringLiteral("/x64");
        const QString copyPath = copyFolder + QLatin1Char('/') + fileName;
        if (copyPath.size() > maxCopyPathLength)
            qDebug().noquote().nospace() << "library copy path too long: " << copyPath;
        else if (ensurePrivateFolder(quavexFolder) && ensurePrivateFolder(copyFolder))
            return copyPath;
    }
    return {};
}

// True when a copy with exactly these bytes is already in place. The checksum
// is only logged: an equal checksum does not prove equal content.
// The resource's bytes: read in place when stored uncompressed, not copied.
QByteArray resourceBytes(QFile &opened)
{
    const QResource resource(opened.fileName());
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data())
        return QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), int(resource.size()));
    return opened.readAll();
}

bool copyMatches(const QString &copyPath, const QString &resourcePath, const QByteArray &content)
{
    QFile existing(copyPath);
    if (!existing.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = existing.readAll();
    qDebug().noquote().nospace() << "crc " << resourcePath << " :"
                                 << qChecksum(bytes.constData(), uint(bytes.size()), Qt::ChecksumIso3309);
    return bytes == content;
}

// Writes the content to a new file beside the copy and renames it into place,
// so that a failed write never leaves a partial copy under the final name.
bool writeCopy(const QString &copyPath, const QString &resourcePath, const QByteArray &content)
{
    QTemporaryFile file(copyPath + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        qDebug().noquote() << "LibLoader::LibLoader" << "error CreateFile" << file.errorString();
        return false;
    }
    if (file.write(content) != content.size() || !file.flush()) {
        qDebug().noquote().nospace() << "could not open temp file: " << resourcePath;
        return false;
    }
    file.close();
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(),
                            QFile::encodeName(copyPath).toStdString(), error);
    if (error) {
        qDebug().noquote() << "LibLoader::LibLoader" << "error CreateFile"
                           << QString::fromStdString(error.message());
        return false;
    }
    file.setAutoRemove(false);
    return true;
}

} // namespace

LibLoader::LibLoader(const char *resourcePath)
{
    copyAndLoad(QString::fromLatin1(resourcePath));
}

LibLoader::~LibLoader()
{
    if (!m_holdsHandle)
        return;
    m_library.unload();
    m_bindings.unload();
    QFile::remove(m_copyPath);
}

bool LibLoader::isLoaded() const
{
    return m_loaded;
}

bool LibLoader::unload()
{
    if (!m_holdsHandle)
        return false;
    m_library.unload();
    m_loaded = false;
    return true;
}

QFunctionPointer LibLoader::resolve(const char *symbol)
{
    if (!m_loaded)
        return nullptr;
    m_bindings.load();
    return m_bindings.resolve(symbol);
}

void LibLoader::copyAndLoad(const QString &resourcePath)
{
    QFile resource(resourcePath);
    if (!QFileInfo(resourcePath).isFile() || !resource.open(QIODevice::ReadOnly)) {
        qDebug().noquote().nospace() << "resorce not found: " << resourcePath;
        return;
    }
    const QByteArray content = resourceBytes(resource);

    const QString copyPath = privateCopyPath(resourcePath.mid(resourcePath.lastIndexOf(QLatin1Char('/')) + 1));
    if (copyPath.isEmpty())
        return;
    if (!copyMatches(copyPath, resourcePath, content) && !writeCopy(copyPath, resourcePath, content))
        return;
    load(copyPath);
}

void LibLoader::load(const QString &copyPath)
{
    m_copyPath = copyPath;
    m_library.setFileName(copyPath);
    if (!m_library.load()) {
        qDebug().noquote().nospace() << "LoadLibrary failed with code: " << m_library.errorString();
        return;
    }
    m_bindings.setFileName(copyPath);
    m_holdsHandle = true;
    m_loaded = true;
}

} // namespace dj::common

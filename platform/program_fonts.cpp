/*
 * Adds a folder's .ttf files to fontconfig's current configuration, except those the system set
 * already has. registerProgramFonts lists the folder, indexes the system fonts by base name
 * through systemFontFiles, and asks heldBySystem about each file before adding it. Paths that
 * fontconfig refuses are collected and returned, so an empty list means no refusals, or no fonts
 * in the folder.
 */
#include "platform/program_fonts.h"

#include <fontconfig/fontconfig.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace dj::platform {

namespace {

// The system's font files by file name.
QMultiHash<QString, QString> systemFontFiles()
{
    QMultiHash<QString, QString> files;
    FcFontSet *system = FcConfigGetFonts(nullptr, FcSetSystem);
    for (int i = 0; system && i < system->nfont; ++i) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(system->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        const QString path = QFile::decodeName(reinterpret_cast<const char *>(file));
        // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name.
        files.insert(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), path);
    }
    return files;
}

bool heldBySystem(const QFileInfo &font, const QMultiHash<QString, QString> &system)
{
    // Several system files can share a name, so sizes are compared across the run of equal keys,
    // which the hash keeps adjacent.
    for (auto it = system.find(font.fileName()); it != system.end() && it.key() == font.fileName(); ++it) {
        if (QFileInfo(it.value()).size() == font.size())
            return true;
    }
    return false;
}

} // namespace

QStringList registerProgramFonts(const QString &folder)
{
    const QFileInfoList fonts =
        QDir(folder).entryInfoList({QStringLiteral("*.ttf")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                                   QDir::Name | QDir::Reversed | QDir::IgnoreCase);
    QStringList unreadable;
    if (fonts.isEmpty())
        return unreadable;
    const QMultiHash<QString, QString> system = systemFontFiles();
    for (const QFileInfo &font : fonts) {
        if (heldBySystem(font, system))
            continue;
        const QByteArray path = QFile::encodeName(font.canonicalFilePath());
        if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8 *>(path.constData())))
            unreadable.append(font.canonicalFilePath());
    }
    return unreadable;
}

} // namespace dj::platform

#include "settings/controllers/settings_mapping.h"

#include "common/app_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dj {

settings_mapping::settings_mapping(QWidget *parent)
    : settings_panel(SETTINGS_MAPPING, parent)
{
}

bool settings_mapping::importMidiMappingFile(QString path)
{
    const QFileInfo source(path);
    if (!source.isFile() || source.suffix().compare(QLatin1String("djm"), Qt::CaseInsensitive) != 0)
        return false;
    const QString folder = common::getAppDataPath() + QStringLiteral("/Mappings");
    QDir().mkpath(folder);
    // Only the file name is kept: the copy stays inside the mapping folder.
    const QString target = folder + QLatin1Char('/') + source.fileName();
    QFile::remove(target);
    return QFile::copy(source.absoluteFilePath(), target);
}

} // namespace dj

/*
 * Checks where a sample file may be moved and moves it. Both functions answer with a translated
 * reason, or an empty string when there is no objection; moveSampleFile runs the check itself
 * before it renames.
 */
#include "audio/sampler/sample_saving.h"

#include "common/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dj::audio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("dj::audio::BassSample3", text);
}

// folder and what lies below it, by canonical paths; a missing folder holds nothing.
bool isInside(const QString &canonicalFolder, const QString &folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The slash keeps a sibling out: /music/samples2 starts with /music/samples but is not below
    // it.
    return !root.isEmpty() && (canonicalFolder == root || canonicalFolder.startsWith(root + QLatin1Char('/')));
}

} // namespace

QString sampleSaveRefusal(const QString &source, const QString &target)
{
    const QFileInfo from(source);
    const QFileInfo to(target);
    if (source.isEmpty() || !from.isFile())
        return tr("No sample to save");
    // Tested before absoluteDir(), which would resolve a relative path against the working
    // directory.
    if (target.isEmpty() || to.isRelative())
        return tr("Cannot save the sample to %1").arg(target);
    // exists() follows links and is false for a dangling one, so links are tested separately.
    if (to.exists() || to.isSymLink())
        return tr("The file %1 already exists").arg(target);
    if (to.suffix().compare(from.suffix(), Qt::CaseInsensitive) != 0)
        return tr("A sample keeps its file type: %1 must end with .%2").arg(target, from.suffix());
    // Resolves links and ".." before the comparison; it is empty when the folder does not exist,
    // which is refused too.
    const QString folder = to.absoluteDir().canonicalPath();
    if (folder.isEmpty()
        || !(isInside(folder, common::getSamplesPath()) || isInside(folder, common::getRecordedSamplesPath())
             || isInside(folder, from.absolutePath())))
        return tr("Samples are saved in the samples folder: %1 is not there").arg(target);
    return {};
}

QString moveSampleFile(const QString &source, const QString &target)
{
    const QString refusal = sampleSaveRefusal(source, target);
    if (!refusal.isEmpty())
        return refusal;
    QFile file(source);
    // QFile::rename does not overwrite, so a target that appeared since the check makes it fail.
    if (!file.rename(target))
        return tr("Cannot save the sample to %1: %2").arg(target, file.errorString());
    return {};
}

} // namespace dj::audio

/*
 * Collects mapping file paths, reads each file on the worker thread and reports in one signal
 * those whose controller id equals the wanted one.
 */
#include "settings/controllers/midi_finder_thread.h"

#include "midi/mapping_files.h"
#include "settings/controllers/mapping_headers.h"

#include <QDir>

namespace dj {

QStringList MidiFinderThread::mappingFiles()
{
    const midi::MappingFolders folders = midi::mappingFolders();
    QStringList files;
    for (const QString &folder : {folders.builtIn, folders.user}) {
        const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.djm"), QStringLiteral("*.xml")},
                                                                 QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &entry : entries)
            files.append(entry.absoluteFilePath());
    }
    return files;
}

void MidiFinderThread::run()
{
    // Taken once at the start, so the whole run compares with one id.
    const console_id wanted = device;
    QList<ConsoleMapping> found;
    for (const QString &path : mappingFiles()) {
        const ConsoleMapping mapping = readConsoleMapping(path);
        if (!mapping.file.isEmpty() && mapping.id == wanted)
            found.append(mapping);
    }
    // Sent even when nothing matched, so a listener learns of the end with an empty list.
    emit midi_finder_finished(found);
}

} // namespace dj

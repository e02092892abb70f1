#pragma once

#include "common/console_id.h"
#include "midi/mapping_model.h"

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Controller mapping files: "MidiML" documents with the root "midi", kept in the
// user's data folder + "/midi" and, for those that come with the program, in the
// program's folder + "/midi".

namespace dj {

// The best matching mapping file of the folder (a default map wins, else the
// last matching file in name order), or an empty text. Creates a missing folder.
QString get_midi_device_file_path(const console_id &device, const QString &folder);

} // namespace dj

namespace dj::midi {

// The folders searched for a controller's mapping file, in this order.
struct MappingFolders
{
    QString user;
    QString builtIn;
};

// The user's data folder + "/midi" and the program's folder + "/midi".
MappingFolders mappingFolders();

// True when path names a file directly inside one of the folders.
bool inMappingFolder(const QString &path, const MappingFolders &folders = mappingFolders());

// The controller's mapping file: the user's folder first, then the built-in one.
// With newNameAllowed and no match: the path of a new file in the user's folder.
QString find_mapping_file(const console_id &device, bool newNameAllowed,
                          const MappingFolders &folders = mappingFolders());

// Reads and checks a mapping file as every reader does: false, with why in
// error, when it cannot be opened, is larger than 4 MiB, declares entities, is
// not XML, has a root other than "midi" or holds a number out of range.
bool load_mapping_document(const QString &path, QDomDocument &document, QString *error);

// Sets the root's "map-name", "description" and "version" of a mapping file
// that reads, replacing the file in one step; a file that does not read or
// cannot be written stays as it was (false).
bool write_mapping_header(const QString &path, const QString &mapName, const QString &description,
                          const QString &version);

// The identity a mapping file's root element describes.
console_id read_mapping_header(const QDomElement &root);

// Reads a mapping file into the outputs, which keep what they held where the
// file has no entry for it. A file that cannot be read whole (not XML, another
// root, no "midi-device" or "midi-map") is refused with a log line and changes
// nothing; a file that cannot be opened clears master. Why a file was not read
// goes to error when given. The identity's names, ids, pattern and HID flag
// come from the caller and decide how entries are read.
bool read_mapping_file(QString &helpUrl, QString &picture, QString &sysex, QStringList &onStart, QStringList &onExit,
                       QHash<QString, MappingColor> &colors, QHash<QString, MidiControl> &controls,
                       QList<ControlMapping> &mappings, ConsoleMapping &header, bool &master, console_id &device,
                       const QString &path, bool fillHeader, QString *error = nullptr);

// Reads a controller's mapping file into data (data.device is the controller
// and takes what the header tells) and, when the whole file reads, hands its
// bindings, header, master flag, start and exit lists, help text and colours to
// the controller's entries of the loaded lists. A file that does not read
// changes neither data nor the lists.
bool load_device_mapping(MappingData &data, const QString &path, bool withHeader);

// Writes a mapping file, replacing the target in one step. The target is the
// header's file when a header is given, else path, else the controller's file
// (a new one in the user's folder when it has none). False, with any old file
// left as it was, when the file cannot be written.
bool write_mapping_file(const QString &helpUrl, const QString &picture, const QString &sysex,
                        const QStringList &onStart, const QStringList &onExit,
                        const QHash<QString, MappingColor> &colors, const QHash<QString, MidiControl> &controls,
                        const QList<ControlMapping> &mappings, bool master, console_id device, QString path,
                        const ConsoleMapping *header = nullptr);

} // namespace dj::midi

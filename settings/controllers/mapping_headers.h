#pragma once

#include "midi/mapping_model.h"

#include <QList>
#include <QString>

// The headers of the mapping files as the mapping page lists them.
namespace dj {

// The header of the mapping file at path, from a process-wide cache kept
// fresh by the files' modification times; any thread. A file that cannot be
// opened gives an empty file; one that does not read keeps the default fields.
ConsoleMapping readConsoleMapping(const QString &path);

// Writes the mapping's name, description and version into its file; a file
// that does not read is not changed.
bool writeMappingHeader(const ConsoleMapping &mapping);

// Stores the mapping file of every controller (midi::deviceHeaders) in "midi-device-map-pairs".
void saveDeviceMappingPairs();

// The number of a new mapping named prefix + " " + number: one above the
// highest number that follows prefix in the names; 100 or more means none is left.
int nextMappingNumber(const QList<ConsoleMapping> &mappings, const QString &prefix);

} // namespace dj

#pragma once

#include <QString>

namespace dj::dbase {

// Paths in a removable volume's database are stored without the volume's
// root: "#" stands for it, so the volume keeps its library on any machine.

// The stored form of a path: its leading root replaced by "#"; unchanged when
// the root is empty or does not start it.
QString storedForm(const QString &path, const QString &root);

// The full path of a stored text: "#" and a path below the root becomes the
// root followed by that path, normalised; any other text is normalised as it is.
QString joinStoredPath(const QString &root, const QString &stored);

// Whether a joined path stays inside the volume root ("#../x" does not).
bool staysOnVolume(const QString &path, const QString &root);

} // namespace dj::dbase

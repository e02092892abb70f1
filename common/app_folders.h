#pragma once

#include <QString>

namespace dj::common {

// The user's Documents folder as the system reports it; empty when the system
// cannot tell.
QString getDocumentsPath();
// The user's Music folder as the system reports it; empty when the system
// cannot tell.
QString getMyMusicPath();

// The folder of the program file, with "/" separators and no trailing "/".
QString getApplicationPath();
// The program folder + "/plugins", where the audio layer's plug-ins lie.
QString getPluginsPath();

// The data folder, Documents + "/QUAVEX", holding everything the program
// writes for the user. Created when missing; a failure to create it is not
// reported (later file operations fail instead). Without a Documents folder
// the home folder stands in for it. In store demonstration mode it is
// Documents + "/QUAVEX-store".
QString getAppDataPath();

// Store demonstration mode keeps its data in a folder of its own, which it
// deletes for every new visitor: the user's library, recordings and mappings
// are never touched. Set once at start, before the data folder is first used.
void useStoreDataFolder(bool on);
// Whether the folder is a store demonstration data folder, the only kind the
// program may delete as a whole.
bool isStoreDataFolder(const QString &path);

// The demo songs: data folder + "/Demo", or the program folder + "/Demo" for
// the installed copy. Not created.
QString getDemoPath(bool inDataFolder = true);
// data folder + "/Samples", not created.
QString getSamplesPath();
// data folder + "/Samples/Packs", not created.
QString getSamplePacksPath();
// data folder + "/Records/Samples", created (both levels) when missing.
QString getRecordedSamplesPath();
// data folder + "/Records/Mix", created (both levels) when missing.
QString getRecordedMixPath();

// True when the program was started with both "-debug" and
// "-loadConfigFromFile": built-in configuration files are then read from the
// data folder instead of the program's resources.
bool isLoadConfigFromFileMode();

// "QUAVEX/<version> (<OS family>; <product> <major>.<minor>; <w>x<h>; <locale> )"
// for the online services, for example
// "QUAVEX/1.0.0 (Other OS; Debian 12.0; 1920x1040; en_US )".
QString getSystemInfo();
// Its pieces: the distribution ("Debian", the kernel's name without a known
// distribution), its "<major>.<minor>", the primary screen's available
// "<w>x<h>" and the program's "<major>.<minor>.<micro>".
QString operatingSystemName();
QString operatingSystemVersion();
QString primaryScreenSize();
QString programVersion();

// The "drive" of a path: the root of the mounted volume that holds it, ending
// with "/" ("/", "/media/u/USB/"). Empty for an empty path. The library and
// the removable-volume handling use this for every drive question.
QString driveOfPath(const QString &path);

// True when the path lies on a removable volume (one mounted under "/media"
// or "/run/media").
bool isRemovableDrive(const QString &mountPoint);

} // namespace dj::common

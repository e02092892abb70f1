#pragma once

#include <QLibrary>
#include <QString>

namespace dj::common {

// Copies one shared library carried in the program's resources into a private
// folder of the user, <temp>/QUAVEX-<user id>/x64 or else <runtime>/QUAVEX/x64,
// and loads it from there. The outcome is read with isLoaded(); failures are
// reported only as debug log lines.
class LibLoader
{
public:
    explicit LibLoader(const char *resourcePath);
    ~LibLoader();
    LibLoader(const LibLoader &) = delete;
    LibLoader &operator=(const LibLoader &) = delete;

    bool isLoaded() const;
    // Releases the loader's own reference; false when nothing was ever loaded.
    // The library stays mapped while resolved functions may still be called.
    bool unload();
    // A function of the loaded library, null when not loaded or not found.
    // The first call takes the reference that keeps resolved functions valid
    // after unload(); destruction releases it.
    QFunctionPointer resolve(const char *symbol);

private:
    void copyAndLoad(const QString &resourcePath);
    void load(const QString &copyPath);

    // Two references to one library: the loader's own, released by unload(),
    // and the one taken for resolved functions, released at destruction.
    QLibrary m_library;
    QLibrary m_bindings;
    QString m_copyPath;
    bool m_holdsHandle = false;
    bool m_loaded = false;
};

} // namespace dj::common

#pragma once

// Marks a track file in use while a stream reads it from disk, so that the
// tag writer keeps away from it. Files the track loader holds in memory and
// Qobuz cache entries are not read from disk and are left unmarked.

#include <QString>

namespace dj::audio {

class FileInUseGuard
{
public:
    explicit FileInUseGuard(const QString &path);
    ~FileInUseGuard();
    FileInUseGuard(const FileInUseGuard &) = delete;
    FileInUseGuard &operator=(const FileInUseGuard &) = delete;

    // Whether this guard marked the file (and will clear the mark).
    bool marked() const { return m_marked; }

private:
    QString m_path;
    bool m_marked = false;
};

} // namespace dj::audio

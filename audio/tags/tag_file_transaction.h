#pragma once

// A tag write that cannot tear the audio file: the tags are written into a
// copy beside the file, and the copy replaces the file in one rename once it
// is complete and on disk. A crash before the rename leaves the old file and
// a hidden leftover copy, which the next write of that file removes.

#include <QString>

namespace dj::audio {

class TagFileTransaction
{
public:
    explicit TagFileTransaction(const QString &path);
    // Removes the copy unless it was committed.
    ~TagFileTransaction();
    TagFileTransaction(const TagFileTransaction &) = delete;
    TagFileTransaction &operator=(const TagFileTransaction &) = delete;

    // Copies the file (its real target when the path is a symbolic link)
    // into a hidden file in its folder, with the file's permissions; false,
    // logged, when the file cannot be read or the copy cannot be written.
    bool begin();
    // The copy to open and save with the tag library.
    QString workPath() const { return m_workPath; }
    // Puts the saved copy in place of the file; false, with the file
    // untouched and the copy removed, when that fails.
    bool commit();
    // Drops the copy; the file stays as it was.
    void discard();

private:
    QString m_target;
    QString m_workPath;
    bool m_committed = false;
};

} // namespace dj::audio

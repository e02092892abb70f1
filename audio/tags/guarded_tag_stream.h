#pragma once

// The file stream a tag write saves through. TagLib moves the bytes of a file
// by the offsets and sizes the file itself declares, and it does not look at
// the result of a write. So a lying size (an ASF header longer than the file)
// sends its save into a loop that writes without end, and a full disk leaves a
// half-moved file that TagLib reports as saved. This stream refuses any block
// operation outside the file and any write beyond a budget, checks every
// write, and remembers a refusal or an error, so that the caller drops the
// file it was writing.

#include <QByteArray>
#include <QFile>

#include <taglib/tiostream.h>

namespace dj::audio {

class GuardedTagStream : public TagLib::IOStream
{
public:
    // Opens the file for reading and writing.
    explicit GuardedTagStream(const QString &path);

    // Whether an operation was refused or failed: the file's contents are not to be trusted.
    bool failed() const { return m_failed; }

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector &data) override;
    void insert(const TagLib::ByteVector &data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    // Whether the block lies inside the file and its new bytes fit the budget; a failure when not.
    bool allow(qint64 start, qint64 length, qint64 newBytes);
    // Moves the bytes from `from` to the end of the file to `to`.
    bool moveTail(qint64 from, qint64 to);
    bool writeAt(qint64 position, const char *data, qint64 size);
    void fail(const char *what);

    QFile m_file;
    QByteArray m_name;
    qint64 m_budget = 0;
    bool m_failed = false;
};

} // namespace dj::audio

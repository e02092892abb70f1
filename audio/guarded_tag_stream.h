#pragma once

// The file stream a tag write saves through. TagLib moves the bytes of a file
// by the offsets and sizes the file itself declares; a lying size (an ASF
// header longer than the file) sends its save into a loop that writes without
// end. This stream refuses any block operation outside the file and any write
// beyond a budget, and remembers that it did, so that the caller drops the
// file it was writing.

#include <QByteArray>

#include <taglib/tfilestream.h>

namespace dj::audio {

class GuardedTagStream : public TagLib::IOStream
{
public:
    // Opens the file for reading and writing.
    explicit GuardedTagStream(const QByteArray &encodedName);

    // Whether an operation was refused: the file's contents are not to be trusted.
    bool refused() const { return m_refused; }

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector &data) override;
    void insert(const TagLib::ByteVector &data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    void clear() override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    // Whether the block lies inside the file and its new bytes fit the budget; refuses it when not.
    bool allow(unsigned long start, unsigned long length, unsigned long newBytes);

    TagLib::FileStream m_file;
    unsigned long m_budget;
    bool m_refused = false;
};

} // namespace dj::audio

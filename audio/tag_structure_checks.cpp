/*
 * Checks that the sizes written in MP4 and ASF files fit inside one another before their contents
 * are relied on. Both checks read only headers, seek from one to the next by the stated size, and
 * leave the stream at position 0.
 */
#include "audio/tag_structure_checks.h"

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <algorithm>
#include <iterator>

namespace dj::audio {

namespace {

// Atoms that TagLib walks into; "meta" has 4 bytes of version and flags first.
const char *const kMp4Containers[] = {"moov", "trak", "mdia", "minf", "stbl", "udta", "edts", "dinf", "ilst", "meta"};
constexpr int kMaxMp4Depth = 16;
constexpr long long kAtomTerminator = 8; // trailing bytes shorter than an atom header

bool isMp4Container(const TagLib::ByteVector &type)
{
    return std::any_of(std::begin(kMp4Containers), std::end(kMp4Containers),
                       [&](const char *name) { return type == TagLib::ByteVector(name, 4); });
}

// Walks the atoms side by side in [begin, end) and calls itself for containers. With items set, as
// inside "ilst", it enters every atom whatever its type.
bool atomsNest(TagLib::IOStream *stream, long long begin, long long end, long long fileLength, bool items,
               int depth)
{
    if (depth > kMaxMp4Depth)
        return false;
    long long at = begin;
    while (end - at >= kAtomTerminator) {
        stream->seek(long(at));
        const TagLib::ByteVector header = stream->readBlock(16);
        if (header.size() < 8)
            return false;
        long long size = header.toUInt(0U, true);
        long long headerSize = 8;
        // Size 1 means that the real size is the 64-bit number after the type.
        if (size == 1) {
            if (header.size() < 16)
                return false;
            size = header.toLongLong(8U, true);
            headerSize = 16;
        } else if (size == 0) {
            size = fileLength - at; // to the end of the file, as TagLib reads it
        }
        // Also keeps the loop moving: a zero or negative step could never reach end.
        if (size < headerSize || size > end - at)
            return false;
        const TagLib::ByteVector type = header.mid(4, 4);
        const bool meta = type == TagLib::ByteVector("meta", 4);
        if ((items || isMp4Container(type))
            && !atomsNest(stream, at + headerSize + (meta ? 4 : 0), at + size, fileLength,
                          type == TagLib::ByteVector("ilst", 4), depth + 1)) {
            return false;
        }
        at += size;
    }
    return true;
}

constexpr long long kAsfHeaderSize = 30;   // GUID, size, object count, two reserved bytes
constexpr long long kAsfObjectHeader = 24; // GUID, size

} // namespace

bool mp4AtomsNest(TagLib::IOStream *stream)
{
    const long long length = stream->length();
    const bool nest = atomsNest(stream, 0, length, length, false, 0);
    stream->seek(0);
    return nest;
}

bool asfHeaderHolds(TagLib::IOStream *stream)
{
    const long long length = stream->length();
    stream->seek(0);
    const TagLib::ByteVector header = stream->readBlock(kAsfHeaderSize);
    bool holds = header.size() == kAsfHeaderSize;
    // ASF numbers are little-endian, unlike those of MP4.
    const long long size = holds ? header.toLongLong(16U, false) : 0;
    const unsigned int count = holds ? header.toUInt(24U, false) : 0;
    holds = holds && size >= kAsfHeaderSize && size <= length;
    long long at = kAsfHeaderSize;
    for (unsigned int i = 0; holds && i < count; ++i) {
        stream->seek(long(at + 16));
        const long long objectSize = stream->readBlock(8).toLongLong(false);
        // Measured against what is left of the header, so at never passes size.
        holds = objectSize >= kAsfObjectHeader && objectSize <= size - at;
        at += objectSize;
    }
    stream->seek(0);
    // The objects must fill the header exactly: with size 100, two objects of 30 and 40 bytes end
    // at 30 + 30 + 40.
    return holds && at == size;
}

} // namespace dj::audio

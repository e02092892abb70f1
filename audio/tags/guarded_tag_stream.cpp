/*
 * Backs TagLib's stream interface with an unbuffered QFile. An operation that changes the file
 * first asks allow(), which checks its range against the current size and charges its new bytes to
 * the budget, and then works through moveTail() and writeAt(). A refused range or a failed write
 * sets m_failed, and from then on allow() turns down further changes, while reads and seeks go on
 * as before. TagLib's calls return no result for this, so the caller has to ask failed() after the
 * save.
 */
#include "audio/tags/guarded_tag_stream.h"

#include <QDebug>

#include <taglib/tbytevector.h>

#include <algorithm>

namespace dj::audio {

namespace {

// Room for any tag a save adds (covers and waveforms included) beyond the file's own size.
constexpr qint64 TagBudget = 64 << 20;
// The tail is moved in pieces of this size, so a large audio file is not held in memory as a
// whole.
constexpr qint64 MoveChunk = 1 << 20;

} // namespace

GuardedTagStream::GuardedTagStream(const QString &path)
    : m_file(path)
    , m_name(QFile::encodeName(path))
{
    // The budget covers the whole life of the stream: a 10 MiB file allows 74 MiB of written data
    // in total. A file that does not open keeps a budget of 0 and shows in isOpen() and
    // readOnly(), not in failed().
    if (m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        m_budget = m_file.size() + TagBudget;
}

TagLib::FileName GuardedTagStream::name() const
{
    // The encoded path is a member so that this pointer stays valid while the stream lives.
    return m_name.constData();
}

TagLib::ByteVector GuardedTagStream::readBlock(unsigned long length)
{
    // Limited to 1 GiB and to the bytes left, so that a huge declared length does not become a
    // huge allocation. A position past the end gives 0.
    const qint64 wanted = std::min<qint64>(qint64(std::min<unsigned long>(length, 1ul << 30)),
                                           std::max<qint64>(0, m_file.size() - m_file.pos()));
    TagLib::ByteVector block(static_cast<unsigned int>(wanted));
    const qint64 read = wanted > 0 ? m_file.read(block.data(), wanted) : 0;
    // Shrinks the block to what arrived; a read error (-1) gives an empty block.
    block.resize(static_cast<unsigned int>(std::max<qint64>(0, read)));
    return block;
}

void GuardedTagStream::writeBlock(const TagLib::ByteVector &data)
{
    // A write may extend the file at its end, never start past it.
    const qint64 position = m_file.pos();
    if (allow(position, 0, data.size()))
        writeAt(position, data.data(), data.size());
}

void GuardedTagStream::insert(const TagLib::ByteVector &data, unsigned long start, unsigned long replace)
{
    const qint64 from = qint64(start);
    const qint64 replaced = qint64(std::min<unsigned long>(replace, 1ul << 62));
    if (!allow(from, replaced, data.size()))
        return;
    // The tail has to move before the data is written, or longer data would overwrite bytes not
    // yet moved. Putting 10 bytes in place of 4 at offset 100 first moves the bytes from 104 on to
    // 110.
    if (qint64(data.size()) != replaced && !moveTail(from + replaced, from + data.size()))
        return;
    writeAt(from, data.data(), data.size());
}

void GuardedTagStream::removeBlock(unsigned long start, unsigned long length)
{
    const qint64 from = qint64(start);
    const qint64 removed = qint64(std::min<unsigned long>(length, 1ul << 62));
    // Nothing new is charged to the budget. When the range reaches the end of the file there is no
    // tail to move, and moveTail() just cuts the file.
    if (allow(from, removed, 0))
        moveTail(from + removed, from);
}

bool GuardedTagStream::readOnly() const
{
    return !m_file.isOpen();
}

bool GuardedTagStream::isOpen() const
{
    return m_file.isOpen();
}

void GuardedTagStream::seek(long offset, Position p)
{
    const qint64 base = p == Beginning ? 0 : p == Current ? m_file.pos() : m_file.size();
    // A position before the start stays where it was, as with fseek.
    if (base + offset >= 0)
        m_file.seek(base + offset);
}

long GuardedTagStream::tell() const
{
    return long(m_file.pos());
}

long GuardedTagStream::length()
{
    return long(m_file.size());
}

void GuardedTagStream::truncate(long length)
{
    // The new length is checked as a start position, so it can shorten the file but not extend it.
    if (allow(length, 0, 0) && !m_file.resize(length))
        fail("truncate");
}

bool GuardedTagStream::allow(qint64 start, qint64 length, qint64 newBytes)
{
    const qint64 size = m_file.size();
    if (m_failed || !m_file.isOpen())
        return false;
    // The length is compared with size - start because start + length could overflow; start <=
    // size, tested before it, keeps that difference from being negative. Replaced bytes count as
    // new ones, and the budget is never given back.
    if (start >= 0 && start <= size && length >= 0 && length <= size - start && newBytes <= m_budget) {
        m_budget -= newBytes;
        return true;
    }
    fail("a block outside the file");
    return false;
}

bool GuardedTagStream::moveTail(qint64 from, qint64 to)
{
    if (to == from)
        return true;
    const qint64 end = m_file.size();
    QByteArray chunk;
    // Towards the end the bytes are moved from the last chunk back, towards the start from the first chunk on.
    for (qint64 done = 0; done < end - from;) {
        const qint64 size = std::min(MoveChunk, end - from - done);
        // The source and target ranges may overlap, and this order reads each chunk before a write
        // can reach it.
        const qint64 offset = to > from ? end - done - size : from + done;
        if (!m_file.seek(offset) || (chunk = m_file.read(size)).size() != size
            || !writeAt(offset + to - from, chunk.constData(), size))
            return false;
        done += size;
    }
    // The file is cut only after the whole tail has moved down; when the tail moves up, the writes
    // themselves extend the file.
    if (to < from && !m_file.resize(end - (from - to))) {
        fail("truncate");
        return false;
    }
    return true;
}

bool GuardedTagStream::writeAt(qint64 position, const char *data, qint64 size)
{
    if (!m_file.seek(position) || m_file.write(data, size) != size) {
        fail("write");
        return false;
    }
    return true;
}

void GuardedTagStream::fail(const char *what)
{
    // Only the first failure is logged; later ones usually follow from it.
    if (!m_failed)
        qDebug() << "Tag write:" << what << "failed in" << m_file.fileName() << m_file.errorString();
    m_failed = true;
}

} // namespace dj::audio

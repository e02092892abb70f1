/*
 * Passes TagLib's stream calls on to a real file stream, but lets a change through only after
 * allow() has checked it against the current file length and a budget of new bytes. Reads, seeks
 * and queries go straight through. The first block that allow() refuses closes the gate for good:
 * later changes are dropped without an error to TagLib, so the caller has to ask refused() once
 * the save is over.
 */
#include "audio/guarded_tag_stream.h"

#include <QDebug>

#include <algorithm>

namespace dj::audio {

namespace {

// Room for any tag a save adds (covers and waveforms included) beyond the file's own size.
constexpr unsigned long TagBudget = 64ul << 20;

} // namespace

GuardedTagStream::GuardedTagStream(const QByteArray &encodedName)
    : m_file(encodedName.constData())
    , m_budget(0)
{
    m_budget = (m_file.isOpen() ? static_cast<unsigned long>(std::max(0l, m_file.length())) : 0ul) + TagBudget;
}

TagLib::FileName GuardedTagStream::name() const
{
    return m_file.name();
}

TagLib::ByteVector GuardedTagStream::readBlock(unsigned long length)
{
    return m_file.readBlock(length);
}

void GuardedTagStream::writeBlock(const TagLib::ByteVector &data)
{
    // A write may extend the file at its end, never start past it.
    const long position = m_file.tell();
    if (position >= 0 && allow(static_cast<unsigned long>(position), 0, data.size()))
        m_file.writeBlock(data);
}

void GuardedTagStream::insert(const TagLib::ByteVector &data, unsigned long start, unsigned long replace)
{
    if (allow(start, replace, data.size()))
        m_file.insert(data, start, replace);
}

void GuardedTagStream::removeBlock(unsigned long start, unsigned long length)
{
    if (allow(start, length, 0))
        m_file.removeBlock(start, length);
}

bool GuardedTagStream::readOnly() const
{
    return m_file.readOnly();
}

bool GuardedTagStream::isOpen() const
{
    return m_file.isOpen();
}

void GuardedTagStream::seek(long offset, Position p)
{
    m_file.seek(offset, p);
}

void GuardedTagStream::clear()
{
    m_file.clear();
}

long GuardedTagStream::tell() const
{
    return m_file.tell();
}

long GuardedTagStream::length()
{
    return m_file.length();
}

void GuardedTagStream::truncate(long length)
{
    if (length >= 0 && allow(static_cast<unsigned long>(length), 0, 0))
        m_file.truncate(length);
}

bool GuardedTagStream::allow(unsigned long start, unsigned long length, unsigned long newBytes)
{
    const long size = m_file.length();
    const unsigned long fileSize = size > 0 ? static_cast<unsigned long>(size) : 0ul;
    // start is tested first so that fileSize - start cannot wrap around. In a file of 1000 bytes,
    // start 900 with length 200 fails, as 200 exceeds the 100 bytes left; start 1000 with length 0
    // passes, which allows appending.
    if (!m_refused && start <= fileSize && length <= fileSize - start && newBytes <= m_budget) {
        // New bytes are charged in full, even when they replace old ones, and removals give
        // nothing back.
        m_budget -= newBytes;
        return true;
    }
    if (!m_refused)
        qDebug() << "Tag write: a block outside the file was refused in" << QString::fromLocal8Bit(m_file.name());
    m_refused = true;
    return false;
}

} // namespace dj::audio

/*
 * Keeps the target path, but begin and commit return false without touching a file, and discard
 * does nothing.
 */
#include "audio/tag_file_transaction.h"

namespace dj::audio {

TagFileTransaction::TagFileTransaction(const QString &path)
    : m_target(path)
{
}

TagFileTransaction::~TagFileTransaction()
{
    discard();
}

bool TagFileTransaction::begin()
{
    return false;
}

bool TagFileTransaction::commit()
{
    return false;
}

void TagFileTransaction::discard() {}

} // namespace dj::audio

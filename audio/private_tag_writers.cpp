/*
 * Functions that compare private data waiting to be written with ID3v2, Xiph, MP4 and ASF tags, or
 * write it into them. The bool functions return false for any input and removeGeobFrames has an
 * empty body, so a call leaves both the tag and the pending write as they were. They share no
 * state and can be called in any order.
 */
#include "audio/private_tag_writers.h"

namespace dj::audio {

bool standardFieldsDiffer(const TagLib::Tag *, const QVector<QString> &)
{
    return false;
}

bool id3PrivateFramesChanged(const TagLib::ID3v2::Tag *, const PendingTagWrite &)
{
    return false;
}

bool writeId3PrivateFrames(TagLib::ID3v2::Tag *, int, const PendingTagWrite &)
{
    return false;
}

void removeGeobFrames(TagLib::ID3v2::Tag *, const char *)
{
}

bool xiphPrivateFieldsChanged(const TagLib::Ogg::XiphComment *, const PendingTagWrite &)
{
    return false;
}

bool writeXiphPrivateFields(TagLib::Ogg::XiphComment *, const PendingTagWrite &)
{
    return false;
}

bool writeOggPrivateFields(TagLib::Ogg::XiphComment *, const PendingTagWrite &)
{
    return false;
}

bool writeFlacPrivateFields(TagLib::Ogg::XiphComment *, bool, const PendingTagWrite &)
{
    return false;
}

bool mp4PrivateItemsChanged(const TagLib::MP4::Tag *, const PendingTagWrite &)
{
    return false;
}

bool writeMp4PrivateItems(TagLib::MP4::Tag *, const PendingTagWrite &)
{
    return false;
}

bool asfPrivateAttributesChanged(const TagLib::ASF::Tag *, const PendingTagWrite &)
{
    return false;
}

bool writeAsfPrivateAttributes(TagLib::ASF::Tag *, const PendingTagWrite &)
{
    return false;
}

} // namespace dj::audio

#pragma once

// The writers of the program's private tag fields, one per container: each
// first tests whether the tag already holds the values of the write and, when
// it does not, replaces the private fields and the container's own tempo and
// rating items in the tag in memory. Saving the file is the caller's.
// Every writer returns true when it changed the tag, false when there was
// nothing to change. A change test is true when the write, with the standard
// fields step after it, would leave the tag other than it is.

#include "audio/tags/pending_tag_write.h"

namespace TagLib {
class Tag;
namespace ID3v2 {
class Tag;
}
namespace Ogg {
class XiphComment;
}
namespace MP4 {
class Tag;
}
namespace ASF {
class Tag;
}
} // namespace TagLib

namespace dj::audio {

// Whether title, artist, album, genre, year or comment of the tag differ from
// the texts of the write (the year as the number a write stores, 0 for none).
bool standardFieldsDiffer(const TagLib::Tag *tag, const QVector<QString> &fields);

// ID3v2 (MP3, WAV, AIFF). savedMajorVersion is the ID3v2 version the caller
// saves the tag with; the private payloads take that version's form.
bool id3PrivateFramesChanged(const TagLib::ID3v2::Tag *tag, const PendingTagWrite &write);
bool writeId3PrivateFrames(TagLib::ID3v2::Tag *tag, int savedMajorVersion, const PendingTagWrite &write);
// Removes every GEOB frame whose description is exactly the text.
void removeGeobFrames(TagLib::ID3v2::Tag *tag, const char *description);

// Xiph comments (Ogg Vorbis, FLAC).
bool xiphPrivateFieldsChanged(const TagLib::Ogg::XiphComment *comment, const PendingTagWrite &write);
bool writeXiphPrivateFields(TagLib::Ogg::XiphComment *comment, const PendingTagWrite &write);
bool writeOggPrivateFields(TagLib::Ogg::XiphComment *comment, const PendingTagWrite &write);
// commentWasMissing: the caller has just created the comment; that counts as a change.
bool writeFlacPrivateFields(TagLib::Ogg::XiphComment *comment, bool commentWasMissing, const PendingTagWrite &write);

// MP4 item lists (M4A).
bool mp4PrivateItemsChanged(const TagLib::MP4::Tag *tag, const PendingTagWrite &write);
bool writeMp4PrivateItems(TagLib::MP4::Tag *tag, const PendingTagWrite &write);

// ASF attributes (WMA).
bool asfPrivateAttributesChanged(const TagLib::ASF::Tag *tag, const PendingTagWrite &write);
bool writeAsfPrivateAttributes(TagLib::ASF::Tag *tag, const PendingTagWrite &write);

} // namespace dj::audio

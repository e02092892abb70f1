#pragma once

// Checks that a file's own sizes hold before TagLib saves it. TagLib's MP4 and
// ASF savers move and copy bytes by the sizes the file declares; an atom or
// object that claims more than its parent holds makes them crash, write a
// tag that no reader finds, or shift the audio offsets.

namespace TagLib {
class IOStream;
}

namespace dj::audio {

// Whether every atom down to the item list fits in its parent (a zero size
// only at the end of the file, up to 7 bytes of terminator after the last
// child).
bool mp4AtomsNest(TagLib::IOStream *stream);

// Whether the ASF header lies inside the file and its objects, as many as it
// declares, fill it exactly.
bool asfHeaderHolds(TagLib::IOStream *stream);

} // namespace dj::audio

#pragma once

// A folder of odd and broken files for every tag container: empty files, cut
// files, garbage, doubled tags, invalid ID3v2 frames, lying chunk, block,
// atom, object and field sizes, corrupt private cue fields. Made from the tag
// fixtures by byte surgery and with TagLib. Each file's name says what is
// wrong with it; its suffix is the container's.

#include <QStringList>

namespace dj::test {

// The text every tagged corpus file carries as its title.
extern const char kCorpusTitle[];

// Writes the corpus into folder and returns the paths; empty when a fixture
// could not be made.
QStringList makeTagCorpus(const QString &folder);

} // namespace dj::test

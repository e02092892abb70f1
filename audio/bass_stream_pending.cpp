// Placeholders of deck operations while they are being written; each group
// goes when its own source file lands.

#include "audio/bass_stream.h"

namespace dj::audio {



} // namespace dj::audio

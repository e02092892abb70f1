/*
 * Holds the constant names under which private track data such as waveforms, cues and gain is
 * stored in audio tags, together with helper functions for tag values. The helpers keep no state
 * and do not depend on one another. Those that return a value give an empty object or zero
 * whatever the argument, apart from ratingFromPopmFrames.
 */
#include "audio/private_tag_fields.h"

#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

namespace dj::audio {

namespace privatefields {
// In these tables the first two names are equal, the third has the freeform form "----:mean:name"
// of MP4 items and the fourth uses a slash. The order of the strings decides which name is which.
const PrivateFieldNames waveform{"QUAVEX_WAVEFORM_DATA", "QUAVEX_WAVEFORM_DATA", "----:com.MORVELLAN.QUAVEX:WAVEFORM",
                                 "QUAVEX/WAVEFORM"};
const PrivateFieldNames key{"QUAVEX_KEY_DATA", "QUAVEX_KEY_DATA", "----:com.MORVELLAN.QUAVEX:KEY", "QUAVEX/KEY"};
const PrivateFieldNames cues{"QUAVEX_CUE_DATA", "QUAVEX_CUE_DATA", "----:com.MORVELLAN.QUAVEX:CUE-DATA",
                             "QUAVEX/CUE-DATA"};
const PrivateFieldNames firstBeat{"QUAVEX_FIRST_BEAT_DATA", "QUAVEX_FIRST_BEAT_DATA",
                                  "----:com.MORVELLAN.QUAVEX:FIRST-BEAT", "QUAVEX/FIRST-BEAT"};
const PrivateFieldNames gain{"QUAVEX_GAIN_DATA", "QUAVEX_GAIN_DATA", "----:com.MORVELLAN.QUAVEX:GAIN", "QUAVEX/GAIN"};
const PrivateFieldNames danceability{"QUAVEX_DANCEABILITY", "QUAVEX_DANCEABILITY",
                                     "----:com.MORVELLAN.QUAVEX:DANCEABILITY", "QUAVEX/DANCEABILITY"};
const PrivateFieldNames rating{"QUAVEX_RATING_DATA", "QUAVEX_RATING_DATA", "----:com.MORVELLAN.QUAVEX:RATING",
                               "QUAVEX/RATING"};
// Only the third name is set; code that walks the names must test for null first.
const PrivateFieldNames tempo{nullptr, nullptr, "----:com.MORVELLAN.QUAVEX:BPM", nullptr};
} // namespace privatefields

const char *const kRaterEmail = "QUAVEX";

QByteArray geobPayload(const TagLib::ID3v2::Tag *, const TagLib::ByteVector &)
{
    return {};
}

void setGeobObject(TagLib::ID3v2::GeneralEncapsulatedObjectFrame *, int, const QByteArray &) {}

// The result is the value passed in: a current rating of 3 comes back as 3.
int ratingFromPopmFrames(const TagLib::ID3v2::Tag *, int current)
{
    return current;
}

QByteArray decodeBase64Lenient(const QByteArray &)
{
    return {};
}

QString tagNumberText(double)
{
    return {};
}

double parseTagNumber(const QString &)
{
    return 0.0;
}

int parseTagInteger(const QString &)
{
    return 0;
}

QByteArray toQByteArray(const TagLib::ByteVector &)
{
    return {};
}

TagLib::ByteVector toByteVector(const QByteArray &)
{
    return {};
}

QString toQString(const TagLib::String &)
{
    return {};
}

TagLib::String toTagString(const QString &)
{
    return {};
}

} // namespace dj::audio

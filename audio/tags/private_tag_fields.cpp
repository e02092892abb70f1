/*
 * Holds the names of the private values and converts them between Qt types and the forms TagLib
 * stores, so that readers and writers share one encoding. geobPayload and setGeobObject mirror
 * each other and have to change together, but the first goes by the version in the tag's header
 * and the second by the version the caller is about to save. The number helpers turn unreadable
 * text into 0, so a caller cannot tell it from a stored 0.
 */
#include "audio/tags/private_tag_fields.h"

#include <cmath>

#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

namespace dj::audio {

namespace privatefields {
// The entries follow the member order id3, xiph, mp4, asf. These strings are the keys inside files
// already written: after a change to one, the values stored under the old name are no longer
// found.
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
// The null names must not reach a lookup; only the mp4 member may be used.
const PrivateFieldNames tempo{nullptr, nullptr, "----:com.MORVELLAN.QUAVEX:BPM", nullptr};
} // namespace privatefields

const char *const kRaterEmail = "QUAVEX";

QByteArray geobPayload(const TagLib::ID3v2::Tag *tag, const TagLib::ByteVector &object)
{
    switch (tag->header()->majorVersion()) {
    case 2:
    case 3:
        return decodeBase64Lenient(toQByteArray(object));
    case 4:
        return toQByteArray(object);
    default:
        return {};
    }
}

void setGeobObject(TagLib::ID3v2::GeneralEncapsulatedObjectFrame *frame, int majorVersion, const QByteArray &payload)
{
    // Any other version leaves the frame's object as it was.
    if (majorVersion == 4)
        frame->setObject(toByteVector(payload));
    else if (majorVersion == 2 || majorVersion == 3)
        frame->setObject(toByteVector(payload.toBase64()));
}

int ratingFromPopmFrames(const TagLib::ID3v2::Tag *tag, int current)
{
    for (TagLib::ID3v2::Frame *frame : tag->frameList("POPM")) {
        const auto *popm = dynamic_cast<const TagLib::ID3v2::PopularimeterFrame *>(frame);
        if (!popm)
            continue;
        // The floating-point divisor matters: 128 / 51.0 is 2.51 and gives 3 stars, where an
        // integer division would give 2. A byte of 1 gives 1 star and 255 gives 5. Each frame
        // overwrites the result, so without the program's own frame the last one decides.
        current = int(std::ceil(popm->rating() / 51.0));
        if (popm->email() == kRaterEmail)
            break;
    }
    return current;
}

QByteArray decodeBase64Lenient(const QByteArray &text)
{
    // Without AbortOnBase64DecodingErrors Qt skips every character outside the alphabet.
    return QByteArray::fromBase64(text);
}

QString tagNumberText(double value)
{
    // For example 128.123456 becomes "128.123" and 0.00001 becomes "1e-05", so a value read back
    // may differ from the one written.
    return QString::number(value, 'g', 6);
}

double parseTagNumber(const QString &text)
{
    // QString's conversion always uses the C locale and rejects digit grouping.
    bool ok = false;
    const double value = text.toDouble(&ok);
    // The flag decides, not the returned value, so a number too large for a double also gives 0
    // instead of infinity.
    return ok ? value : 0.0;
}

// The whole text has to be an integer: "4" gives 4, but "4.0" gives 0.
int parseTagInteger(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

QByteArray toQByteArray(const TagLib::ByteVector &bytes)
{
    // The size is passed along, so binary payloads keep their zero bytes; the result is a copy of
    // its own.
    return QByteArray(bytes.data(), int(bytes.size()));
}

TagLib::ByteVector toByteVector(const QByteArray &bytes)
{
    return TagLib::ByteVector(bytes.constData(), unsigned(bytes.size()));
}

QString toQString(const TagLib::String &text)
{
    const std::string utf8 = text.to8Bit(true);
    return QString::fromUtf8(utf8.data(), int(utf8.size()));
}

TagLib::String toTagString(const QString &text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

} // namespace dj::audio

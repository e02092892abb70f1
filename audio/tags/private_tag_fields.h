#pragma once

// The program's private tag fields (waveform overview, key, cues, first beat,
// gain, danceability, rating and, in MP4 files, the exact tempo): their names
// in every tag container and the encodings of their payloads, shared by the
// tag readers and writers. Only the tag sources include this header.

#include <QByteArray>
#include <QString>

namespace TagLib {
class ByteVector;
class String;
namespace ID3v2 {
class Tag;
class GeneralEncapsulatedObjectFrame;
} // namespace ID3v2
} // namespace TagLib

namespace dj::audio {

// One private value's names: the GEOB description in ID3v2, the Xiph comment
// field, the MP4 freeform item and the ASF attribute (null where the
// container carries the value in a standard field instead).
struct PrivateFieldNames
{
    const char *id3;
    const char *xiph;
    const char *mp4;
    const char *asf;
};

namespace privatefields {
extern const PrivateFieldNames waveform;
extern const PrivateFieldNames key;
extern const PrivateFieldNames cues;
extern const PrivateFieldNames firstBeat;
extern const PrivateFieldNames gain;
extern const PrivateFieldNames danceability;
extern const PrivateFieldNames rating;
extern const PrivateFieldNames tempo; // only the MP4 item
} // namespace privatefields

// The rater e-mail address of the program's own POPM frame.
extern const char *const kRaterEmail;

// The payload of a private GEOB frame's object by the tag's major version:
// raw for 4, Base64-decoded for 2 and 3, empty otherwise.
QByteArray geobPayload(const TagLib::ID3v2::Tag *tag, const TagLib::ByteVector &object);
// Sets the frame's object from the payload in the form of the major version
// the tag will be saved with (raw for 4, Base64 text for 2 and 3, nothing else).
void setGeobObject(TagLib::ID3v2::GeneralEncapsulatedObjectFrame *frame, int majorVersion, const QByteArray &payload);

// The star rating 0..5 from the POPM frames: ceil(rating / 51) of each frame in
// tag order, stopping at the program's own frame; current when there is none.
int ratingFromPopmFrames(const TagLib::ID3v2::Tag *tag, int current);

// Lenient Base64: characters outside the alphabet are skipped.
QByteArray decodeBase64Lenient(const QByteArray &text);
// A number as tag text: six significant digits, a point as separator, no
// grouping, exponent form below 1e-4 and from 1e6 ('g' format).
QString tagNumberText(double value);
// A number from tag text, locale-independent; 0 when it does not parse.
double parseTagNumber(const QString &text);
// An integer from tag text in base 10; 0 when it does not parse.
int parseTagInteger(const QString &text);

// Conversions between Qt and TagLib texts and bytes (texts as UTF-8).
QByteArray toQByteArray(const TagLib::ByteVector &bytes);
TagLib::ByteVector toByteVector(const QByteArray &bytes);
QString toQString(const TagLib::String &text);
TagLib::String toTagString(const QString &text);

} // namespace dj::audio

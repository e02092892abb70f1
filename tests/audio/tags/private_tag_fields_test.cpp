/*
 * Checks the helpers that carry the program's own data in tags: binary objects in ID3v2 frames,
 * star ratings, lenient base64, number texts, and conversions between Qt and TagLib types. Most
 * tests run a table of inputs against fixed results and, where there is a reverse helper, send the
 * value back through it. The number tests change the process-wide default locale and put it back
 * at their end, so they use EXPECT checks, which do not leave the test early.
 */
#include "audio/tags/private_tag_fields.h"

#include <QLocale>

#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

#include <gtest/gtest.h>

#include <cmath>

namespace dj::audio {
namespace {

// The 4 little-endian bytes of key 11.
const QByteArray kKeyBytes("\x0b\x00\x00\x00", 4);

// Versions 2 and 3 hold the bytes as base64 text, version 4 holds them raw, and other versions get
// an empty object. The version 3 case spells the text out, so the encoding is not only checked
// against Qt's own.
TEST(PrivateTagFields, GeobObjectTakesTheFormOfTheTagsMajorVersion)
{
    struct Case
    {
        int version;
        QByteArray object;
    } cases[] = {
        {2, kKeyBytes.toBase64()},
        {3, QByteArray("CwAAAA==")},
        {4, kKeyBytes},
        {1, QByteArray()},
        {5, QByteArray()},
    };
    for (const Case &c : cases) {
        TagLib::ID3v2::Tag tag;
        // The writer is told the version, but the reader takes it from the tag's header, so both
        // must agree for the payload to come back.
        tag.header()->setMajorVersion(c.version);
        TagLib::ID3v2::GeneralEncapsulatedObjectFrame frame;
        setGeobObject(&frame, c.version, kKeyBytes);
        EXPECT_EQ(toQByteArray(frame.object()), c.object) << c.version;
        EXPECT_EQ(geobPayload(&tag, frame.object()), c.object.isEmpty() ? QByteArray() : kKeyBytes) << c.version;
    }
}

// The object is valid base64, so an empty answer can come only from the version.
TEST(PrivateTagFields, GeobPayloadOfAnUnknownVersionIsEmptyWhateverTheObject)
{
    TagLib::ID3v2::Tag tag;
    tag.header()->setMajorVersion(7);
    EXPECT_TRUE(geobPayload(&tag, TagLib::ByteVector("CwAAAA==")).isEmpty());
}

// Ratings of 0 to 255 map to 0 to 5 stars, 51 to a star: 102 gives 2 and 153 gives 3. Values
// between still count, 196 as 4 and even 1 as one star; only 0 means none.
TEST(PrivateTagFields, RatingFollowsTheOwnPopmFrameElseTheLastOne)
{
    struct Frame
    {
        const char *email;
        int rating;
    };
    struct Case
    {
        const char *what;
        std::vector<Frame> frames;
        int stars;
    } cases[] = {
        {"none keeps the current rating", {}, 3},
        {"51 is one star", {{"other@example.invalid", 51}}, 1},
        {"1 is one star", {{"other@example.invalid", 1}}, 1},
        {"255 is five stars", {{"a", 255}}, 5},
        {"0 is none", {{"a", 0}}, 0},
        {"others only: the last decides", {{"a", 255}, {"b", 196}}, 4},
        {"the own frame wins over later ones", {{"a", 51}, {kRaterEmail, 153}, {"b", 255}}, 3},
        {"the own frame wins over earlier ones", {{"a", 255}, {kRaterEmail, 102}}, 2},
    };
    for (const Case &c : cases) {
        TagLib::ID3v2::Tag tag;
        for (const Frame &f : c.frames) {
            // The tag takes ownership of an added frame and deletes it, so there is no delete
            // here.
            auto *popm = new TagLib::ID3v2::PopularimeterFrame;
            popm->setEmail(f.email);
            popm->setRating(f.rating);
            tag.addFrame(popm);
        }
        // The 3 is the current rating, handed back when the tag has no such frame.
        EXPECT_EQ(ratingFromPopmFrames(&tag, 3), c.stars) << c.what;
    }
}

TEST(PrivateTagFields, Base64DecodingSkipsCharactersOutsideTheAlphabet)
{
    // The length is given because the payload starts with a zero byte, which would otherwise end
    // the text at once.
    const QByteArray payload("\x00\x01\xfe\xff waveform", 13);
    const QByteArray clean = payload.toBase64();
    QByteArray noisy = clean;
    // The noise splits the text between two groups of four and also stands before and after it,
    // with a zero byte among it; decoding must neither stop there nor lose count of the groups.
    noisy.insert(4, "\r\n *");
    noisy.insert(0, "\x01#");
    noisy.append("\n\0", 2);
    EXPECT_EQ(decodeBase64Lenient(clean), payload);
    EXPECT_EQ(decodeBase64Lenient(noisy), payload);
    EXPECT_EQ(decodeBase64Lenient(QByteArray("CwAAAA")), kKeyBytes); // no padding
    EXPECT_EQ(decodeBase64Lenient("MTE="), QByteArray("11"));
    EXPECT_TRUE(decodeBase64Lenient(QByteArray()).isEmpty());
    EXPECT_TRUE(decodeBase64Lenient("!!!").isEmpty());
}

// Six significant digits, with an exponent for very small or large values: 0.0001 stays plain but
// 0.00001 becomes 1e-05, and 999999 stays whole while 1234567 becomes 1.23457e+06. German writes a
// decimal comma, so a text made with the default locale would fail here.
TEST(PrivateTagFields, NumberTextsKeepSixDigitsWhateverTheLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case
    {
        double value;
        const char *text;
    } cases[] = {
        {123.456789, "123.457"}, {128.0, "128"},   {0.5, "0.5"},       {-9999.0, "-9999"},
        {0.00001, "1e-05"},      {0.0001, "0.0001"}, {1234567.0, "1.23457e+06"}, {999999.0, "999999"},
        {1e100, "1e+100"},       {0.0, "0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tagNumberText(c.value), QString::fromLatin1(c.text)) << c.text;
        EXPECT_EQ(parseTagNumber(QString::fromLatin1(c.text)), QString::fromLatin1(c.text).toDouble()) << c.text;
    }
    QLocale::setDefault(saved);
}

TEST(PrivateTagFields, NumberParsingIsLocaleIndependentAndZeroOnFailure)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(parseTagNumber(QStringLiteral("127.53")), 127.53);
    EXPECT_EQ(parseTagNumber(QStringLiteral(" 1e-05 ")), 1e-05);
    // The whole text has to be a number: a comma gives 0, not the 127 before it, even though
    // French uses it as the decimal sign.
    EXPECT_EQ(parseTagNumber(QStringLiteral("127,53")), 0.0);
    EXPECT_EQ(parseTagNumber(QStringLiteral("1,270")), 0.0);
    EXPECT_EQ(parseTagNumber(QStringLiteral("fast")), 0.0);
    EXPECT_EQ(parseTagNumber(QString()), 0.0);
    // NaN parses as a number and is passed on, so a caller cannot count on a finite result.
    EXPECT_TRUE(std::isnan(parseTagNumber(QStringLiteral("nan"))));
    EXPECT_EQ(parseTagInteger(QStringLiteral("11")), 11);
    EXPECT_EQ(parseTagInteger(QStringLiteral("-1")), -1);
    // Integers are read in base 10 and whole: a hex prefix or a fraction gives 0, as does
    // 99999999999, which does not fit 32 bits.
    EXPECT_EQ(parseTagInteger(QStringLiteral("0x10")), 0);
    EXPECT_EQ(parseTagInteger(QStringLiteral("3.5")), 0);
    EXPECT_EQ(parseTagInteger(QStringLiteral("99999999999")), 0);
    EXPECT_EQ(parseTagInteger(QString()), 0);
    QLocale::setDefault(saved);
}

TEST(PrivateTagFields, TextsAndBytesCrossBetweenQtAndTagLibUnchanged)
{
    // These characters take two, three and four bytes in UTF-8, the last one being a surrogate
    // pair in QString.
    const QString text = QStringLiteral("Caf\u00e9 \u00df \u4e2d \U0001F3B5");
    EXPECT_EQ(toQString(toTagString(text)), text);
    EXPECT_EQ(toTagString(text).to8Bit(true), text.toStdString());
    EXPECT_TRUE(toQString(TagLib::String()).isEmpty());

    // Zero bytes at the start and inside show that the conversions go by length, and 0x80 and 0xff
    // that high bytes are not treated as text.
    const QByteArray bytes("\x00\x80\xff\x00z", 5);
    EXPECT_EQ(toQByteArray(toByteVector(bytes)), bytes);
    EXPECT_EQ(toByteVector(bytes).size(), 5u);
    EXPECT_TRUE(toQByteArray(TagLib::ByteVector()).isEmpty());
}

} // namespace
} // namespace dj::audio

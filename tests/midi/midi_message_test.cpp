/*
 * Checks how a text template such as B{channel1}7F{value} becomes bit masks, and how those masks
 * accept or refuse a received MIDI message. The tests build a message through the compiled helper
 * or through fromReceived, read back its bits and masks, then hand a short message to match, which
 * returns the value or -1. Two byte orders meet here: match takes the status byte lowest,
 * fromReceived takes it highest, and swapMessageBytes converts between them. The last test holds
 * random templates to the same mask rules, and one test covers when a HIDMessage field is valid.
 */
#include "midi/midi_message.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <random>

using dj::midi::HIDMessage;
using dj::midi::MidiMessage;
using dj::midi::swapMessageBytes;

namespace {

// Returns the object even when the text does not compile, so that tests can read isValid() and
// text() of a refused template.
MidiMessage compiled(const QString &text)
{
    MidiMessage message;
    message.parse(text);
    return message;
}

// A received short message, status byte lowest.
quint32 received(quint32 status, quint32 data1, quint32 data2)
{
    // Puts data1 in bits 8 to 15 and data2 in bits 16 to 23: received(0xb0, 0x7f, 0x40) is
    // 0x407fb0. The top byte stays zero as long as the arguments fit in a byte.
    return status | (data1 << 8) | (data2 << 16);
}

} // namespace

TEST(MidiMessage, SwappingTheOuterBytesTwiceGivesTheMessageBack)
{
    // Only the lowest and the third byte change places, 0x44 with 0x22; 0x33 and the top byte 0x11
    // stay. A 24-bit 0xb07f40 thus becomes 0x407fb0.
    EXPECT_EQ(swapMessageBytes(0x11223344u), 0x11443322u);
    EXPECT_EQ(swapMessageBytes(swapMessageBytes(0x00b07f40u)), 0x00b07f40u);
}

TEST(MidiMessage, TemplatesCompileIntoMasks)
{
    // Placeholders leave zeros in the bits, so B{channel1}7F{value} is read as B0 7F 00 and stored
    // as 0x007fb0, first text byte lowest. The fixed mask is what the value and channel masks
    // leave over, the top byte included. channelOffset is the placeholder's number less one, so
    // {channel3} gives 2, while {channel} and {channel0} give -1. A channel digit in the text sets
    // channel instead. Without a value placeholder the last byte is still the value: 903C7F has
    // value mask 0xff0000 yet keeps 7f in its bits.
    const struct
    {
        const char *text;
        quint32 bits, valueMask, channelMask, fixedMask;
        int channel, channelOffset;
    } cases[] = {
        {"B{channel1}7F{value}", 0x007fb0u, 0xff0000u, 0xfu, ~0xff000fu, -1, 0},
        {"b{CHANNEL1}7f{VALUE}", 0x007fb0u, 0xff0000u, 0xfu, ~0xff000fu, -1, 0},
        {"B{channel}7F{value}", 0x007fb0u, 0xff0000u, 0xfu, ~0xff000fu, -1, -1},
        {"B{channel0}7F{value}", 0x007fb0u, 0xff0000u, 0xfu, ~0xff000fu, -1, -1},
        {"B{channel3}7F{value}", 0x007fb0u, 0xff0000u, 0xfu, ~0xff000fu, -1, 2},
        {"90 3C {value}", 0x003c90u, 0xff0000u, 0u, 0xff00ffffu, 0, -1},
        {"903C7F", 0x7f3c90u, 0xff0000u, 0u, 0xff00ffffu, 0, -1},
        {"9{channel1}{value}7F", 0x7f0090u, 0x00ff00u, 0xfu, ~0x00ff0fu, -1, 0},
        // The value placeholder in front of the channel one moves the channel digit.
        {"{value}9{channel1}7F", 0x7f9000u, 0x0000ffu, 0x000f00u, ~0x000fffu, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const MidiMessage message = compiled(QString::fromLatin1(c.text));
        EXPECT_TRUE(message.isValid());
        // The text is kept as typed, letter case and spaces included, although both spellings
        // compile to the same bits.
        EXPECT_EQ(message.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(message.messageBits(), c.bits);
        EXPECT_EQ(message.valueMask(), c.valueMask);
        EXPECT_EQ(message.channelMask(), c.channelMask);
        EXPECT_EQ(message.fixedMask(), c.fixedMask);
        EXPECT_EQ(message.channel(), c.channel);
        EXPECT_EQ(message.channelOffset(), c.channelOffset);
    }
}

TEST(MidiMessage, TemplatesThatDoNotCompileAreLoggedAndNeverMatch)
{
    // The groups fail at different checks. C0{value} comes to four digits when the placeholder
    // counts as two, and a text that is too short gets the same log line as one that is too long.
    // +B07F0 and 0xB07F are exactly six characters long, so they pass the length check and must be
    // refused for the sign and the prefix.
    const struct
    {
        const char *text;
        const char *logged;
    } cases[] = {
        {"C0{value}", "which is longer then 6 chars"},
        {"B07F0000", "which is longer then 6 chars"},
        {"", "which is longer then 6 chars"},
        {"B{channelx}7F{value}", "invalid channel number in midi message"},
        {"B{channel1.5}7F{value}", "invalid channel number in midi message"},
        {"B{channel17F", "invalid channel number in midi message"},
        {"B{channel99999999999}7F{value}", "invalid channel number in midi message"},
        {"B07G00", "which is not a hex number"},
        {"+B07F0", "which is not a hex number"},
        {"0xB07F", "which is not a hex number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        dj::test::LogCapture log;
        const MidiMessage message = compiled(QString::fromLatin1(c.text));
        EXPECT_FALSE(message.isValid());
        // A hard assertion, since first() below needs a line to read. A refused template gives one
        // log line.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().contains(QLatin1String(c.logged))) << log.lines().first().toStdString();
        // Channel -1 skips the channel test, so the refused template itself has to turn down each
        // of the 128 status bytes.
        for (quint32 status = 0x80; status <= 0xff; ++status)
            EXPECT_EQ(message.match(received(status, 0x7f, 0x40), -1), -1);
    }
}

TEST(MidiMessage, MatchTestsFixedBitsAndTheChannel)
{
    // The expected channel is the base channel passed in plus the template's offset: {channel3}
    // has offset 2, so base 1 accepts status b3. Base -1 skips that test, and base 127 gives the
    // same results here as base 0. With {channel} the offset is -1, so base 0 leads to no channel
    // and only the skipped test matches. A channel digit written in the template belongs to the
    // fixed bits, which is why 90 3C {value} accepts 0x90 with base 5 but refuses 0x91 with base
    // 1.
    const struct
    {
        const char *text;
        quint32 message;
        int channel;
        int expected;
    } cases[] = {
        {"B{channel1}7F{value}", received(0xb0, 0x7f, 0x40), 0, 64},
        {"B{channel1}7F{value}", received(0xb0, 0x7f, 0x40), 127, 64},
        {"B{channel1}7F{value}", received(0xb0, 0x7f, 0x40), -1, 64},
        {"B{channel1}7F{value}", received(0xb0, 0x7f, 0x40), 1, -1},
        {"B{channel1}7F{value}", received(0xb1, 0x7f, 0x40), 1, 64},
        {"B{channel1}7F{value}", received(0xb1, 0x7f, 0x40), 0, -1},
        {"B{channel1}7F{value}", received(0xb0, 0x7e, 0x40), 0, -1},
        {"B{channel1}7F{value}", received(0x90, 0x7f, 0x40), 0, -1},
        {"B{channel3}7F{value}", received(0xb3, 0x7f, 0x10), 1, 16},
        // A channel offset far from the base channel never overflows into a match.
        {"B{channel2147483647}7F{value}", received(0xb0, 0x7f, 0x10), 2000, -1},
        // A second data byte above 127 gives its low 7 bits.
        {"B{channel1}7F{value}", received(0xb0, 0x7f, 0xc1), 0, 0x41},
        // The top byte belongs to the fixed bits.
        {"B{channel1}7F{value}", received(0xb0, 0x7f, 0x40) | 0x01000000u, 0, -1},
        {"B{channel}7F{value}", received(0xb0, 0x7f, 0x40), -1, 64},
        {"B{channel}7F{value}", received(0xb0, 0x7f, 0x40), 0, -1},
        {"B{channel}7F{value}", received(0xb0, 0x7f, 0x40), 127, -1},
        {"90 3C {value}", received(0x90, 0x3c, 0x7f), 0, 127},
        {"90 3C {value}", received(0x90, 0x3c, 0x7f), 5, 127},
        {"90 3C {value}", received(0x91, 0x3c, 0x7f), 1, -1},
        {"90 3C {value}", received(0x90, 0x3d, 0x7f), 0, -1},
        {"903C7F", received(0x90, 0x3c, 0x12), 0, 0x12},
        {"903C7F", received(0x90, 0x3c, 0x00), 0, 0},
        // Wherever the value placeholder stands, the value is the second data byte.
        {"9{channel1}{value}7F", received(0x92, 0x33, 0x7f), 2, 0x7f},
        {"9{channel1}{value}7F", received(0x92, 0x33, 0x7e), 2, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << std::hex << c.message << " channel " << std::dec
                                        << c.channel);
        EXPECT_EQ(compiled(QString::fromLatin1(c.text)).match(c.message, c.channel), c.expected);
    }
    // A message that was never parsed must not pass off its zero bits as a template, or the
    // all-zero message would match it.
    EXPECT_EQ(MidiMessage().match(0, -1), -1);
}

TEST(MidiMessage, LearnedTemplatesMatchTheSameStatusAndFirstDataByte)
{
    // The text is the three bytes in lower-case hex, and channel is the low digit of the status
    // byte, 14 for 0x9E. setValuePlaceholder replaces a last byte of 00 but leaves the 40 of the
    // second row.
    const struct
    {
        quint32 message; // status byte highest
        const char *text;
        const char *withPlaceholder;
        int channel;
    } cases[] = {
        {0xB07F00u, "b0 7f 00", "b0 7f {value}", 0},
        {0x903C40u, "90 3c 40", "90 3c 40", 0},
        {0x0000u, "00 00 00", "00 00 {value}", 0},
        {0x9E0100u, "9e 01 00", "9e 01 {value}", 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        MidiMessage message;
        message.fromReceived(c.message);
        EXPECT_TRUE(message.isValid());
        EXPECT_EQ(message.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(message.channel(), c.channel);
        EXPECT_EQ(message.channelOffset(), -1);
        EXPECT_EQ(message.channelMask(), 0u);
        EXPECT_EQ(message.valueMask(), 0xff0000u);
        EXPECT_EQ(message.fixedMask(), 0xff00ffffu);
        EXPECT_EQ(message.messageBits(), swapMessageBytes(c.message));
        // Status and first data byte in the order match expects, with the learned value cut off:
        // 0xB07F00 becomes 0x7fb0. A new value of 0x33 is then put above them, so a match shows
        // that the learned value is not compared.
        const quint32 again = swapMessageBytes(c.message) & 0x00ffffu;
        EXPECT_EQ(message.match(again | (0x33u << 16), -1), 0x33);
        EXPECT_EQ(message.match(again | (0x33u << 16), c.channel), 0x33);
        // Flipping bit 8 changes just the first data byte, for example 7f into 7e, and that byte
        // is among the fixed bits.
        EXPECT_EQ(message.match((again ^ 0x100u) | (0x33u << 16), -1), -1);
        // The learned text compiles to the same template.
        EXPECT_EQ(compiled(message.text()), message);
        message.setValuePlaceholder();
        EXPECT_EQ(message.text(), QString::fromLatin1(c.withPlaceholder));
    }
}

TEST(MidiMessage, AReceivedValueWiderThan24BitsIsRefused)
{
    dj::test::LogCapture log;
    MidiMessage message;
    // 0x1B07F00 has bit 24 set, one bit more than three bytes can hold. The text is still stored,
    // as bare hex digits without the spaces of an accepted message.
    message.fromReceived(0x1B07F00u);
    EXPECT_FALSE(message.isValid());
    EXPECT_EQ(message.text(), QStringLiteral("1b07f00"));
    EXPECT_EQ(log.lines(QtWarningMsg), QStringList{QStringLiteral("received MIDI message biger then 24 bits")});
}

TEST(MidiMessage, TemplatesCompareTheirTextWithoutCase)
{
    EXPECT_EQ(compiled(QStringLiteral("B{channel1}7F{value}")), compiled(QStringLiteral("b{CHANNEL1}7f{VALUE}")));
    // Both texts compile to the same masks, so the extra space alone makes them unequal: equality
    // looks at the text, not just at what it matches.
    EXPECT_NE(compiled(QStringLiteral("B{channel1}7F{value}")), compiled(QStringLiteral("B{channel1} 7F {value}")));
    EXPECT_NE(compiled(QStringLiteral("B{channel1}7F{value}")), compiled(QStringLiteral("B{channel2}7F{value}")));
    EXPECT_EQ(MidiMessage(), MidiMessage());
}

TEST(HIDMessage, AFieldIsValidWithALengthAnOffsetAndAReportId)
{
    // Validity asks for a report id and a bit offset of at least 0 and a message length above 0.
    // The report length does not count: the first row is valid with a length of 0.
    const struct
    {
        int reportId, reportLength, bitOffset, messageLength;
        bool valid;
    } cases[] = {
        {0, 0, 0, 1, true},   {0, 64, 0, 1, true},    {0, 64, 0, 0, false}, {-1, 64, 0, 1, false},
        {0, 64, -1, 1, false}, {3, 0, 17, 16, true}, {-1, 0, -1, 0, false},
    };
    for (const auto &c : cases) {
        HIDMessage field;
        field.setReportId(c.reportId);
        field.setReportLength(c.reportLength);
        field.setBitOffset(c.bitOffset);
        field.setMessageLength(c.messageLength);
        EXPECT_EQ(field.isValid(), c.valid) << c.reportId << " " << c.bitOffset << " " << c.messageLength;
        EXPECT_EQ(field.reportLength(), c.reportLength);
    }
    const HIDMessage defaults;
    EXPECT_EQ(defaults.reportId(), -1);
    EXPECT_EQ(defaults.reportLength(), 0);
    EXPECT_EQ(defaults.bitOffset(), -1);
    EXPECT_EQ(defaults.messageLength(), 0);
    EXPECT_FALSE(defaults.isValid());
}

TEST(MidiMessage, RandomTemplatesCompileConsistentlyOrAreRefused)
{
    std::mt19937 random(dj::test::testSeed(1618));
    // Broken placeholders such as {val and ue} are among the pieces and can also join up into a
    // whole one, which exercises the parser at its edges.
    const char *pieces[] = {"0", "9", "B", "f", "7F", "3c", "{channel", "{CHANNEL", "}", "1", "16", "{value}",
                            "{VALUE}", " ", "x", "-", "{", "{val", "ue}", "\t"};
    dj::test::LogCapture log;
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // n starts between 0 and 8, so a text without pieces can come up too.
        for (std::size_t n = random() % 9; n > 0; --n)
            text += QString::fromLatin1(pieces[random() % std::size(pieces)]);
        SCOPED_TRACE(text.toStdString());
        const MidiMessage message = compiled(text);
        EXPECT_EQ(message.text(), text);
        const quint32 other = quint32(random()) & 0xffffffu;
        // The channel runs from -2 to 127, which takes in one value below the -1 that skips the
        // test. The result has to stay within -1 and 127 even for a refused template.
        const int result = message.match(other, int(random() % 130) - 2);
        EXPECT_GE(result, -1);
        EXPECT_LE(result, 127);
        if (!message.isValid())
            continue;
        // Every bit outside the two placeholder masks is fixed. The channel digit stays zero in
        // the template, because the base channel comes in only when matching.
        EXPECT_EQ(message.fixedMask(), ~(message.valueMask() | message.channelMask()));
        EXPECT_EQ(message.messageBits() & 0xff000000u, 0u);
        EXPECT_EQ(message.messageBits() & message.channelMask(), 0u);
        // Any message that keeps the fixed bits matches when the channel test is skipped.
        const quint32 fitting = (message.messageBits() & message.fixedMask()) | (other & ~message.fixedMask());
        // fitting takes the fixed bits from the template and the rest from the random number. The
        // value is read from bits 16 to 22, wherever the placeholder stood.
        EXPECT_EQ(message.match(fitting & 0xffffffu, -1), int((fitting >> 16) & 0x7f));
    }
}

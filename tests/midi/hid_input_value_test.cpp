// Fields read from HID reports, and the raw values HID inputs take from a
// report and the last one of its report id.

#include "midi/midi_input_thread.h"

#include <gtest/gtest.h>

namespace dj::midi {
namespace {

HIDMessage field(int reportId, int bitOffset, int length)
{
    HIDMessage message;
    message.setReportId(reportId);
    message.setBitOffset(bitOffset);
    message.setMessageLength(length);
    return message;
}

QByteArray report(std::initializer_list<int> bytes)
{
    QByteArray data;
    for (const int byte : bytes)
        data.append(char(byte));
    return data;
}

TEST(HidFieldReading, BitsBytesAndWordsOfAReport)
{
    const QByteArray data = report({0x01, 0xA5, 0x34, 0x12, 0xFF, 0xEE, 0xDD, 0xCC});
    const struct
    {
        HIDMessage field;
        qint64 value;
    } cases[] = {
        {field(1, 8, 1), 1},          {field(1, 9, 1), 0},           {field(1, 13, 3), 5},
        {field(1, 8, 8), 0xA5},       {field(1, 16, 16), 0x1234},    {field(1, 32, 32), 0xCCDDEEFF},
        {field(1, 0, 8), 0x01},
        // Another report, a field past the report's end, a field wider than four bytes.
        {field(2, 8, 8), -1},         {field(1, 56, 16), -1},        {field(1, 8, 40), -1},
        // Fields that are not valid.
        {field(1, 8, 0), -1},         {field(-1, 8, 8), -1},         {field(1, -1, 8), -1},
        {field(1, 0x7FFFFFF8, 8), -1}, {field(1, 8, 0x7FFFFFFF), -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MidiInputThread::readHIDValue(c.field, data), c.value)
            << "offset " << c.field.bitOffset() << " length " << c.field.messageLength();
    }
    EXPECT_EQ(MidiInputThread::readHIDValue(field(0, 0, 8), QByteArray()), -1);
}

TEST(HidFieldReading, AbsoluteFieldsReportOnlyChanges)
{
    ControlInput input;
    input.hidField = field(1, 8, 8);
    const QByteArray first = report({1, 10, 0});
    EXPECT_EQ(MidiInputThread::hidInputValue(input, first, QByteArray()), 10);
    EXPECT_EQ(MidiInputThread::hidInputValue(input, first, first), -1);
    EXPECT_EQ(MidiInputThread::hidInputValue(input, report({1, 11, 0}), first), 11);
    // A stored report of another length does not count as the last reading.
    EXPECT_EQ(MidiInputThread::hidInputValue(input, first, report({1, 10})), 10);
}

TEST(HidFieldReading, CountersStepAcrossTheirWrap)
{
    ControlInput input;
    input.incremental = true;
    input.min = 0;
    input.max = 255;
    input.hidField = field(1, 8, 8);
    const struct
    {
        int before;
        int now;
        qint64 raw; // in the default up (01..3F) or down (7F..40) range
    } cases[] = {
        {255, 0, 0x01}, {0, 255, 0x7F}, {10, 14, 0x04}, {14, 10, 0x7C}, {250, 3, 0x09}, {3, 250, 0x77},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MidiInputThread::hidInputValue(input, report({1, c.now}), report({1, c.before})), c.raw)
            << c.before << " to " << c.now;
    }
    // Without a last reading a counter has moved by nothing known yet.
    EXPECT_EQ(MidiInputThread::hidInputValue(input, report({1, 5}), QByteArray()), -1);
}

} // namespace
} // namespace dj::midi

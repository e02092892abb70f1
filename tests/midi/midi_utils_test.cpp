/*
 * Exercises the identity query, the firmware and serial query and the model start message against
 * a fake MIDI port, without real waiting. A test sets a responder on the port or leaves it silent;
 * the code under test then writes SysEx, and the responder pushes bytes back at once or schedules
 * them on the fake clock. Results are judged by the returned text, the number of SysEx messages
 * written, the captured log and the streams left open. The fixture installs its clock through a
 * static function, so it is removed again when a test ends.
 */
#include "midi/midi_utils.h"

#include "tests/support/fake_controllers.h"
#include "tests/support/log_capture.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using dj::midi::MidiClock;
using dj::midi::MidiUtils;
using dj::test::FakeMidiBackend;

const QString kPort = QStringLiteral("Deck Controller");
// Device numbers of the port's input and output once the backend is initialised.
constexpr int kIn = 0;
constexpr int kOut = 1;

const QByteArray kIdentityRequest = QByteArray::fromHex("F07E7F0601F7");
const QByteArray kIdentityReply = QByteArray::fromHex("F07E0006020000002A0001000100000000F7");

// A clock that moves only when the code under test sleeps; things scheduled
// for a time arrive once the clock passes it.
class FakeClock
{
public:
    FakeClock()
    {
        MidiClock::install([this] { return m_now; },
                           [this](int milliseconds) {
                               // Time moves before the due actions run, so an action sees the time
                               // after the whole sleep, not the time it was scheduled for.
                               m_now += milliseconds / 1000.0;
                               m_slept += milliseconds;
                               while (!m_due.empty() && m_due.begin()->first <= m_now) {
                                   // The action is copied and its entry erased before the call,
                                   // because an action may call at() and put a new entry at the
                                   // front of the map.
                                   const auto action = m_due.begin()->second;
                                   m_due.erase(m_due.begin());
                                   action();
                               }
                           });
    }
    // The installed functions capture this, so they must be replaced before the object goes away.
    ~FakeClock() { MidiClock::install({}, {}); }

    double now() const { return m_now; }
    // Actions run only from the sleep function, so one scheduled for a time already reached waits
    // for the next sleep. Equal times keep their insertion order.
    void at(double seconds, std::function<void()> action) { m_due.emplace(seconds, std::move(action)); }

private:
    // Starting between whole seconds makes the first waiting window a partial one, 0.75 seconds
    // long.
    double m_now = 100.25;
    int m_slept = 0;
    std::multimap<double, std::function<void()>> m_due;
};

class MidiUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_backend.addPort(kPort);
        m_backend.initialize();
    }

    // Counts every SysEx message written to the port since the start or the last clearWritten(),
    // not just identity requests.
    int requestsSent() const { return m_backend.sysExMessages(kPort).size(); }

    FakeMidiBackend m_backend;
    FakeClock m_clock;
};

TEST_F(MidiUtilsTest, AControllerAnsweringAtOnceIsAskedOnce)
{
    m_backend.setSysExResponder(kPort, [this](const QByteArray &sysex) {
        if (sysex == kIdentityRequest)
            m_backend.pushSysEx(kPort, kIdentityReply);
    });
    EXPECT_EQ(MidiUtils::requestIdentity(kIn, kOut), QString::fromLatin1(kIdentityReply.toHex().toUpper()));
    EXPECT_EQ(requestsSent(), 1);
    EXPECT_EQ(m_backend.openStreams(kPort), 0);
    EXPECT_EQ(m_backend.aborts(kPort), 1);
}

TEST_F(MidiUtilsTest, AReplyArrivingInPiecesIsCollectedIntoOneText)
{
    // Junk before the reply, then the reply in three pieces arriving over half a second.
    m_backend.setSysExResponder(kPort, [this](const QByteArray &) {
        // The 18-byte reply is cut into 4, 8 and 6 bytes, the last due at about 100.75. That is
        // before the first window ends at 101, so one request must be enough.
        m_backend.push(kPort, dj::test::shortMessage(0x12, 0x34));
        m_clock.at(m_clock.now() + 0.1, [this] { m_backend.pushSysEx(kPort, kIdentityReply.left(4)); });
        m_clock.at(m_clock.now() + 0.3, [this] { m_backend.pushSysEx(kPort, kIdentityReply.mid(4, 8)); });
        m_clock.at(m_clock.now() + 0.5, [this] { m_backend.pushSysEx(kPort, kIdentityReply.mid(12)); });
    });
    dj::test::LogCapture log;
    EXPECT_EQ(MidiUtils::requestIdentity(kIn, kOut), QString::fromLatin1(kIdentityReply.toHex().toUpper()));
    EXPECT_EQ(requestsSent(), 1);
    // Exactly four such lines in all means that the later pieces, which do not begin with F0
    // either, must not be reported as bad starts.
    EXPECT_EQ(log.lines().filter(QStringLiteral("a valid sysex must start with F0 but")).size(), 4);
    EXPECT_EQ(log.lines().filter(QStringLiteral("a valid sysex must start with F0 but 34 was received")).size(), 1);
}

TEST_F(MidiUtilsTest, ASilentControllerIsAskedTwiceAndGivesNothing)
{
    // From 100.25 the windows end at 101, 102, 103 and 104, which is 3.75 seconds and lies within
    // the bounds below.
    const double start = m_clock.now();
    EXPECT_EQ(MidiUtils::requestIdentity(kIn, kOut), QString());
    EXPECT_EQ(requestsSent(), 2);
    EXPECT_EQ(m_backend.sysExMessages(kPort).value(1), kIdentityRequest);
    // Four windows, each ending at the next whole second.
    EXPECT_GE(m_clock.now() - start, 3.0);
    EXPECT_LE(m_clock.now() - start, 4.01);
}

// The request count stands in for acceptance: a rejected reply leads to a second request, an
// accepted one does not. Digits are hex digits, two per byte, so the six-byte reply has 12 and the
// ten-byte ones have 20.
TEST_F(MidiUtilsTest, OnlyAnIdentityReplyOfSixteenDigitsOrMoreIsAccepted)
{
    struct Case
    {
        const char *reply;
        int requests;
    };
    const Case cases[] = {
        {"F07E000602F7", 2},             // too short, whatever it holds
        {"F07E00060300000000F7", 2},     // no identity reply
        {"F07E00060200000000F7", 1},
    };
    for (const Case &c : cases) {
        // Without this the count would include requests from earlier cases.
        m_backend.clearWritten(kPort);
        const QByteArray reply = QByteArray::fromHex(c.reply);
        m_backend.setSysExResponder(kPort, [this, reply](const QByteArray &) { m_backend.pushSysEx(kPort, reply); });
        MidiUtils::requestIdentity(kIn, kOut);
        EXPECT_EQ(requestsSent(), c.requests) << c.reply;
    }
}

TEST_F(MidiUtilsTest, TheSecondRequestCanStillBeAnswered)
{
    int requests = 0;
    m_backend.setSysExResponder(kPort, [this, &requests](const QByteArray &) {
        if (++requests == 2)
            m_backend.pushSysEx(kPort, kIdentityReply);
    });
    EXPECT_EQ(MidiUtils::requestIdentity(kIn, kOut), QString::fromLatin1(kIdentityReply.toHex().toUpper()));
    EXPECT_EQ(requests, 2);
}

TEST_F(MidiUtilsTest, PortsThatCannotBeOpenedGiveNoIdentity)
{
    dj::test::LogCapture log;
    EXPECT_EQ(MidiUtils::requestIdentity(-1, kOut), QString());
    EXPECT_EQ(MidiUtils::requestIdentity(kIn, -1), QString());
    EXPECT_EQ(MidiUtils::requestIdentity(kIn, 57), QString());
    // The log covers all three calls above, yet only one line about the output may appear.
    EXPECT_EQ(log.lines().filter(QStringLiteral("failed opening MIDI output")).size(), 1);
    EXPECT_EQ(m_backend.openStreams(kPort), 0);

    m_backend.setOpenFails(kPort, true);
    EXPECT_EQ(MidiUtils::requestIdentity(kIn, kOut), QString());
    // The capture began before the first calls, so this also shows that none of them reported a
    // failed input.
    EXPECT_EQ(log.lines().filter(QStringLiteral("failed opening MIDI input")).size(), 1);
    EXPECT_EQ(requestsSent(), 0);
}

TEST_F(MidiUtilsTest, AnEndlessReplyIsCutOff)
{
    m_backend.setSysExResponder(kPort, [this](const QByteArray &) {
        // 4001 bytes without a closing F7 would make 8002 hex digits, far over the 512 characters
        // allowed.
        m_backend.pushSysEx(kPort, QByteArray(1, char(0xF0)) + QByteArray(4000, '\x11'));
    });
    dj::test::LogCapture log;
    const QString reply = MidiUtils::requestIdentity(kIn, kOut);
    EXPECT_LE(reply.size(), 512);
    EXPECT_FALSE(log.lines().filter(QStringLiteral("cut off")).isEmpty());
}

TEST_F(MidiUtilsTest, APortVanishingMidReplyGivesNoIdentity)
{
    m_backend.setSysExResponder(kPort, [this](const QByteArray &) {
        // These eight bytes already give 16 digits and include the 06 02 of an identity reply, so
        // length and content alone cannot be why the result is empty.
        m_backend.pushSysEx(kPort, kIdentityReply.left(8));
        m_backend.setVanished(kPort, true);
    });
    EXPECT_EQ(MidiUtils::requestIdentity(kIn, kOut), QString());
    EXPECT_EQ(m_backend.openStreams(kPort), 0);
}

// The serial reply: bytes 10-13 the firmware version, 14-21 the serial word S,
// 22-27 the serial word U, each 16-bit half spread over seven-bit bytes.
QByteArray serialReply(int major, int minor, quint32 s, quint32 u)
{
    QByteArray reply(31, '\0');
    reply[0] = char(0xF0);
    reply[10] = char(major);
    reply[12] = char(minor);
    // Bits 7 and 15 travel in bytes of their own, since SysEx data bytes must stay below 80 hex.
    // For example, CD15 becomes 15 00 4D 01.
    auto spread = [&reply](int at, quint32 half) {
        reply[at] = char(half & 0x7F);
        reply[at + 1] = char(half >> 7 & 1);
        reply[at + 2] = char(half >> 8 & 0x7F);
        reply[at + 3] = char(half >> 15 & 1);
    };
    spread(14, s & 0xFFFF);
    spread(18, s >> 16);
    spread(22, u & 0xFFFF);
    // The upper part of u is laid out differently, as two seven-bit groups holding bits 16 to 22
    // and 23 to 29. Bits 30 and 31 are not carried, so u must stay below 2^30.
    reply[26] = char(u >> 16 & 0x7F);
    reply[27] = char(u >> 23 & 0x7F);
    reply[30] = char(0xF7);
    return reply;
}

// The top two bits of s choose the text layout: 01 and 10 each have one, while 00 and 11 give an
// empty serial. The firmware must be decoded in every case. In the third row 1234567 is padded to
// ten digits and the 3 from u follows, giving 0-00123-45673.
TEST_F(MidiUtilsTest, SerialRepliesDecodeIntoSerialNumberTexts)
{
    constexpr quint32 kTop01 = 1u << 30;
    constexpr quint32 kTop10 = 1u << 31;
    struct Case
    {
        quint32 s;
        quint32 u;
        const char *serial;
    };
    const Case cases[] = {
        // 12, 34, 56789 and 654321 with the check digit 6: 3 x 30 + 26 = 116.
        {kTop01 | 123456789u, 6543216u, "12-34-56789-654321-6 "},
        {kTop01 | 123456789u, 6543217u, "12-34-56789-654321-7F"},
        {kTop10 | 1234567u, 3u, "0-00123-45673"},
        {kTop10 | 1234567u, 12u, "0-00000-00000"},
        {1234567u, 3u, ""},
        {kTop01 | kTop10 | 1234567u, 3u, ""},
    };
    for (const Case &c : cases) {
        // The case is captured by value, as the responder stays installed after the loop variable
        // is gone.
        m_backend.setSysExResponder(kPort, [this, c](const QByteArray &) {
            m_backend.pushSysEx(kPort, serialReply(1, 5, c.s, c.u));
        });
        QString firmware;
        EXPECT_EQ(MidiUtils::requestFirmwareAndSerial(kIn, kOut, QStringLiteral("2A"), firmware),
                  QString::fromLatin1(c.serial));
        EXPECT_EQ(firmware, QStringLiteral("1.5"));
    }
}

TEST_F(MidiUtilsTest, TheSerialQueryNamesTheModelAndLogsTheFirmware)
{
    m_backend.setSysExResponder(kPort, [this](const QByteArray &) {
        m_backend.pushSysEx(kPort, serialReply(1, 5, 0, 0));
    });
    dj::test::LogCapture log;
    QString firmware;
    // The model is passed in lower case here and must still arrive as the byte 2A.
    MidiUtils::requestFirmwareAndSerial(kIn, kOut, QStringLiteral("2a"), firmware);
    // Stops the test here if nothing was written, because first() must not be called on an empty
    // list.
    ASSERT_EQ(requestsSent(), 1);
    const QByteArray query = m_backend.sysExMessages(kPort).first();
    ASSERT_EQ(query.size(), 15);
    EXPECT_EQ(quint8(query.at(0)), 0xF0);
    EXPECT_EQ(quint8(query.at(4)), 0x2A);
    EXPECT_EQ(quint8(query.at(14)), 0xF7);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Controller firmware version 01.05")));
}

TEST_F(MidiUtilsTest, SmallOrMalformedModelBytesAskNothing)
{
    // 18 is read as hex like the accepted 2A and is too small, while 80 does not fit in a
    // seven-bit data byte. A rejected model must leave the caller's firmware text untouched.
    for (const char *model : {"", "18", "5", "zz", "80"}) {
        QString firmware = QStringLiteral("unchanged");
        EXPECT_EQ(MidiUtils::requestFirmwareAndSerial(kIn, kOut, QString::fromLatin1(model), firmware), QString());
        EXPECT_EQ(firmware, QStringLiteral("unchanged")) << model;
    }
    EXPECT_EQ(requestsSent(), 0);
}

TEST_F(MidiUtilsTest, WithoutPortsTheSerialQueryDecodesNothing)
{
    QString firmware;
    EXPECT_EQ(MidiUtils::requestFirmwareAndSerial(-1, kOut, QStringLiteral("2A"), firmware), QString());
    // Unlike a rejected model, a missing input still overwrites the firmware text, here with
    // zeros.
    EXPECT_EQ(firmware, QStringLiteral("0.0"));
    EXPECT_EQ(requestsSent(), 0);
}

TEST_F(MidiUtilsTest, TheModelStartMessageIsOneFixedSysEx)
{
    // A negative device number must send nothing; this is checked first so that the later count of
    // one belongs to the second call alone.
    dj::midi::sendModelStartMessage(-1);
    EXPECT_EQ(requestsSent(), 0);
    dj::midi::sendModelStartMessage(kOut);
    ASSERT_EQ(requestsSent(), 1);
    const QByteArray message = m_backend.sysExMessages(kPort).first();
    EXPECT_EQ(message.size(), 15);
    EXPECT_EQ(quint8(message.at(0)), 0xF0);
    EXPECT_EQ(quint8(message.at(14)), 0xF7);
    EXPECT_EQ(m_backend.openStreams(kPort), 0);
}

} // namespace

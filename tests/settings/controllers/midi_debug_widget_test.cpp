// The MIDI monitor over fake controllers: the lines of the last ten messages
// of the watched controller, the hexadecimal input and sending it.

#include "settings/controllers/midi_debug_widget.h"
#include "tests/settings/controllers/controller_rig.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

namespace dj {
namespace {

using test::shortMessage;

// The first line of the log once a message has been shown. A monitor that has received nothing has
// no header either: its lines() is an empty list.
const QString kHeader = QStringLiteral("STATUS\tDATA1\tDATA2\tTIMESTAMP");

// SetUp plugs in two fake controllers but opens no monitor, so that each test picks the watched
// port and the moment from which messages count.
class MidiMonitor : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(rig.plugIn({QStringLiteral("One"), QStringLiteral("Two")})); }

    void open(const QString &port = QStringLiteral("One"))
    {
        // The new widget is built before the assignment destroys the old one. A test that must not
        // have two monitors alive at once calls monitor.reset() first.
        monitor = std::make_unique<midiDebugWidget>(test::consoleNamed(port));
        monitor->show();
    }

    QStringList lines() const
    {
        QStringList shown = monitor->findChild<QTextEdit *>(QStringLiteral("_logTextEdit"))->toPlainText().split(
            QLatin1Char('\n'));
        // A log that ends in a line break, or an empty one, splits into a list with an empty last
        // string. It is dropped so that sizes count real lines.
        if (!shown.isEmpty() && shown.last().isEmpty())
            shown.removeLast();
        return shown;
    }

    // Waits until the monitor shows the line as its last one.
    bool waitForLastLine(const QString &line)
    {
        return test::waitFor([&] { return !lines().isEmpty() && lines().last() == line; });
    }

    QLineEdit *input() const { return monitor->findChild<QLineEdit *>(QStringLiteral("_inputLineEdit")); }
    QPushButton *send() const { return monitor->findChild<QPushButton *>(QStringLiteral("_sendPushButton")); }

    test::ControllerRig rig;
    std::unique_ptr<midiDebugWidget> monitor;
};

TEST_F(MidiMonitor, ShowsAMessageAsItsBytesAndTimestampInHexadecimal)
{
    open();
    rig.midi.push(QStringLiteral("One"), shortMessage(0x90, 0x0c, 0x7f), 4096);
    // Data bytes are padded to two lowercase digits, the timestamp is not padded: 12 shows as 0c
    // and 4096 as 1000.
    ASSERT_TRUE(waitForLastLine(QStringLiteral("90\t0c\t7f\t1000")));
    EXPECT_EQ(lines(), (QStringList{kHeader, QStringLiteral("90\t0c\t7f\t1000")}));
    EXPECT_EQ(monitor->windowTitle(), QStringLiteral("MIDI debug tool"));
}

TEST_F(MidiMonitor, TheEleventhMessagePushesTheFirstOut)
{
    open();
    rig.midi.push(QStringLiteral("One"), shortMessage(0xB0, 0x01, 0x00), 1);
    // Waiting here proves that the first message was shown, so its absence at the end means it was
    // pushed out.
    ASSERT_TRUE(waitForLastLine(QStringLiteral("b0\t01\t00\t1")));
    for (int timestamp = 2; timestamp <= 11; ++timestamp)
        rig.midi.push(QStringLiteral("One"), shortMessage(0xB0, 0x01, timestamp), timestamp);
    ASSERT_TRUE(waitForLastLine(QStringLiteral("b0\t01\t0b\tb")));
    const QStringList shown = lines();
    // The header plus ten messages. Timestamps 1 to 11 were sent, so the oldest line left is that
    // of timestamp 2.
    ASSERT_EQ(shown.size(), 11);
    EXPECT_EQ(shown.at(0), kHeader);
    EXPECT_EQ(shown.at(1), QStringLiteral("b0\t01\t02\t2"));
}

TEST_F(MidiMonitor, MessagesOfOtherControllersNeverAppear)
{
    open();
    rig.midi.push(QStringLiteral("Two"), shortMessage(0x90, 0x01, 0x01), 5);
    rig.midi.push(QStringLiteral("One"), shortMessage(0x90, 0x02, 0x02), 6);
    ASSERT_TRUE(waitForLastLine(QStringLiteral("90\t02\t02\t6")));
    // Two's message was read before One's: had it been taken, it would show.
    rig.midi.push(QStringLiteral("One"), shortMessage(0x90, 0x03, 0x03), 7);
    ASSERT_TRUE(waitForLastLine(QStringLiteral("90\t03\t03\t7")));
    // The header and One's two messages; a line from Two would make it four.
    EXPECT_EQ(lines().size(), 3);
}

TEST_F(MidiMonitor, AMonitorOpenedAgainShowsOnlyWhatCameSince)
{
    open();
    monitor.reset();
    open(QStringLiteral("Two"));
    rig.midi.push(QStringLiteral("One"), shortMessage(0x90, 0x01, 0x01), 1);
    rig.midi.push(QStringLiteral("Two"), shortMessage(0x90, 0x02, 0x02), 2);
    ASSERT_TRUE(waitForLastLine(QStringLiteral("90\t02\t02\t2")));
    monitor.reset();
    open();
    rig.midi.push(QStringLiteral("One"), shortMessage(0x90, 0x03, 0x03), 3);
    ASSERT_TRUE(waitForLastLine(QStringLiteral("90\t03\t03\t3")));
    // The header and message 3. Message 1 came from One too, but while the monitor was watching
    // Two.
    EXPECT_EQ(lines().size(), 2);
}

TEST_F(MidiMonitor, TypedDigitsPairThemselvesAndSendOneMessage)
{
    open();
    // Forgets what was written to One so far, because the comparison after the click expects
    // exactly one message in the list.
    rig.midi.clearWritten(QStringLiteral("One"));
    QTest::keyClicks(input(), QStringLiteral("903c7"));
    EXPECT_EQ(input()->text(), QStringLiteral("90 3c 7"));
    // Five digits leave the third byte half typed, so there is no whole message to send yet.
    EXPECT_FALSE(send()->isEnabled());
    QTest::keyClicks(input(), QStringLiteral("F"));
    EXPECT_EQ(input()->text(), QStringLiteral("90 3c 7F"));
    ASSERT_TRUE(send()->isEnabled());
    // A seventh digit would begin a fourth byte and is refused, leaving the text as it was.
    QTest::keyClicks(input(), QStringLiteral("1"));
    EXPECT_EQ(input()->text(), QStringLiteral("90 3c 7F"));
    send()->click();
    EXPECT_EQ(rig.midi.shortMessages(QStringLiteral("One")), QList<quint32>{shortMessage(0x90, 0x3c, 0x7f)});
    // Two's written messages were not cleared, so this looks for the one message instead of
    // expecting an empty list.
    EXPECT_FALSE(rig.midi.shortMessages(QStringLiteral("Two")).contains(shortMessage(0x90, 0x3c, 0x7f)));
    EXPECT_TRUE(input()->text().isEmpty());
    EXPECT_FALSE(send()->isEnabled());
    // A sent message is no received one.
    EXPECT_EQ(lines(), QStringList());
}

TEST(HexStringValidator, KeepsTextInHexadecimalPairs)
{
    struct Case
    {
        const char *typed;
        QValidator::State state;
        const char *result;
    };
    const HexStringValidator validator;
    // Half a pair is acceptable while typing, a missing space is put in and a trailing one taken
    // off. A fourth byte, a digit outside hexadecimal and a double space are invalid. Upper and
    // lower case stay as typed.
    for (const Case &c : {Case{"", QValidator::Acceptable, ""}, Case{"9", QValidator::Acceptable, "9"},
                          Case{"90", QValidator::Acceptable, "90"}, Case{"90 ", QValidator::Acceptable, "90"},
                          Case{"903", QValidator::Acceptable, "90 3"}, Case{"90 3C 7", QValidator::Acceptable, "90 3C 7"},
                          Case{"90 3c 7f", QValidator::Acceptable, "90 3c 7f"},
                          Case{"90 3c 7f1", QValidator::Invalid, "90 3c 7f1"}, Case{"9g", QValidator::Invalid, "9g"},
                          Case{"90  3", QValidator::Invalid, "90  3"}, Case{"aB cD", QValidator::Acceptable, "aB cD"}}) {
        // validate() rewrites the text it is given, so each case needs its own modifiable copy.
        QString text = QLatin1String(c.typed);
        int position = text.size();
        EXPECT_EQ(validator.validate(text, position), c.state) << c.typed;
        // The result column is compared for accepted texts; for an invalid one the state alone
        // counts.
        if (c.state == QValidator::Acceptable)
            EXPECT_EQ(text, QLatin1String(c.result)) << c.typed;
    }
}

} // namespace
} // namespace dj

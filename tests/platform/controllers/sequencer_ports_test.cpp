/*
 * Checks the parser for the ALSA sequencer's text list of clients and ports, and the digest that
 * uses such text to tell when controllers come or go. Sample fragments are joined into complete
 * lists, so a case can add, drop or alter one client. The digest gets its text from a callback,
 * and take() records the state that changed() is first measured against.
 */
#include "platform/controllers/sequencer_ports.h"

#include <gtest/gtest.h>

namespace dj::platform {
namespace {

const QByteArray header = "Client info\n  cur  clients : 4\n  peak clients : 4\n  max  clients : 192\n\n";
// Some of these ports carry the same capital letters as a controller's, so the letters alone
// cannot rule them out.
const QByteArray systemClients = "Client   0 : \"System\" [Kernel]\n"
                                 "  Port   0 : \"Timer\" (Rwe-)\n"
                                 "  Port   1 : \"Announce\" (R-e-)\n"
                                 "Client  14 : \"Midi Through\" [Kernel]\n"
                                 "  Port   0 : \"Midi Through Port-0\" (RWe-)\n";
// The quotes inside the name mean it has to be read up to the last quote on the line, not the next
// one. The text after the flags and the connection lines must not disturb the result.
const QByteArray controller = "Client  24 : \"DJ \"Pro\" 2\" [Kernel]\n"
                              "  Port   0 : \"DJ \"Pro\" 2 MIDI 1\" (RWeX) [In/Out]\n"
                              "    Connecting To: 129:0\n"
                              "    Connected From: 129:1\n"
                              "  Port   1 : \"DJ Pro 2 Lights\" (-We-)\n";
// The program's own client: PortMidi's stream ports are not open to subscription.
const QByteArray ownClient = "Client 129 : \"Client-129\" [User]\n"
                             "  Port   0 : \"port-0\" (r-e-)\n"
                             "  Port   1 : \"port-1\" (-we-)\n";

TEST(SequencerPorts, ListsThePortsOthersMaySubscribeToWithoutTheSystemsOwn)
{
    const auto ports = parseSequencerPorts(header + systemClients + controller + ownClient);
    // Only client 24 contributes. A capital R makes a port an input and a capital W an output, so
    // (-We-) is an output alone.
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(ports[0].client, 24);
    EXPECT_EQ(ports[0].name, "DJ \"Pro\" 2 MIDI 1");
    EXPECT_TRUE(ports[0].input);
    EXPECT_TRUE(ports[0].output);
    EXPECT_EQ(ports[1].name, "DJ Pro 2 Lights");
    EXPECT_FALSE(ports[1].input);
    EXPECT_TRUE(ports[1].output);

    EXPECT_TRUE(isSystemPortName("Midi Through Port-0"));
    EXPECT_FALSE(isSystemPortName("DJ Pro 2 MIDI 1"));
}

TEST(SequencerPorts, SurvivesTextThatIsNotAClientList)
{
    // The explicit length of 16 keeps the NUL byte and the newline after it in the last text;
    // without it the array would end at the NUL.
    const QByteArray texts[] = {{}, "\n\n\n", "  Port   0 : \"orphan\" (RW", QByteArray(4096, '\xff'),
                                "Client x : \"a\"\n  Port : \"b\" (RW)\n", QByteArray("Client 3 : \"a\"\0\n", 16)};
    for (const QByteArray &text : texts) {
        EXPECT_TRUE(parseSequencerPorts(text).isEmpty()) << text.left(40).toStdString();
    }
}

TEST(SequencerPortDigest, ChangesWithTheControllerPortsOnly)
{
    QByteArray now = header + systemClients + controller;
    // The callback captures the text by reference, so assigning to it later is what the digest
    // sees as a new list.
    SequencerPortDigest digest([&] { return now; });
    digest.take();
    EXPECT_FALSE(digest.changed());

    const struct
    {
        const char *what;
        QByteArray text;
        bool changed;
    } cases[] = {
        {"the same list again", header + systemClients + controller, false},
        {"the program opened streams", header + systemClients + controller + ownClient, false},
        {"a second through port", header + systemClients + "  Port   1 : \"Midi Through Port-1\" (RWe-)\n" + controller,
         false},
        {"the controller unplugged", header + systemClients, true},
        {"a port renamed", QByteArray(header + systemClients + controller).replace("Lights", "Light"), true},
        {"a port now only an output", QByteArray(header + systemClients + controller).replace("(RWeX)", "(-WeX)"),
         true},
        {"no sequencer any more", {}, true},
    };
    // take() is not repeated between cases; the unchanged lists come first, followed by those that
    // must count as a change.
    for (const auto &c : cases) {
        now = c.text;
        EXPECT_EQ(digest.changed(), c.changed) << c.what;
    }
}

TEST(SequencerPortDigest, WithoutASequencerNothingEverChanges)
{
    SequencerPortDigest digest([] { return QByteArray(); });
    digest.take();
    EXPECT_FALSE(digest.changed());
}

} // namespace
} // namespace dj::platform

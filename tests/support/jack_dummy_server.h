#pragma once

#include <QLockFile>
#include <QProcess>

namespace dj::test {

// A JACK dummy server (Debian's jackd2) under a name of its own, set as
// JACK_DEFAULT_SERVER for this process and the programs it starts, so that it
// meets no other server of this user. Killed when the object goes. The tests'
// servers take turns: two starting side by side break each other's first
// clients in JACK's shared registry of servers.
class JackDummyServer
{
public:
    JackDummyServer();
    ~JackDummyServer();
    JackDummyServer(const JackDummyServer &) = delete;
    JackDummyServer &operator=(const JackDummyServer &) = delete;

    static bool installed();
    // Whether the server takes clients, within the tests' patience.
    bool answers();
    // Ends the server at once: for its clients, as a crash or a pulled plug does.
    void kill();

private:
    QLockFile m_turn;
    QProcess m_server;
    QByteArray m_previousName;
    bool m_hadName = false;
};

} // namespace dj::test

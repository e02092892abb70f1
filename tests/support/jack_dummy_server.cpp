#include "tests/support/jack_dummy_server.h"

#include "tests/support/wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace dj::test {

namespace {

QString program(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

} // namespace

JackDummyServer::JackDummyServer() : m_turn(QDir::temp().filePath(QStringLiteral("quavex-test-jack-server.lock")))
{
    // A test that died leaves a lock whose process is gone, which the next one takes over;
    // a living holder keeps its turn longer than any test's patience.
    m_turn.setStaleLockTime(10 * 60 * 1000);
    m_hadName = qEnvironmentVariableIsSet("JACK_DEFAULT_SERVER");
    m_previousName = qgetenv("JACK_DEFAULT_SERVER");
    if (!installed())
        return;
    m_turn.lock();
    qputenv("JACK_DEFAULT_SERVER", "quavex-test-" + QByteArray::number(QCoreApplication::applicationPid()));
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.start(program("jackd"), {QStringLiteral("--no-realtime"), QStringLiteral("-d"), QStringLiteral("dummy"),
                                      QStringLiteral("-r"), QStringLiteral("48000")});
    m_server.waitForStarted(patienceMs());
}

JackDummyServer::~JackDummyServer()
{
    kill();
    if (m_hadName)
        qputenv("JACK_DEFAULT_SERVER", m_previousName);
    else
        qunsetenv("JACK_DEFAULT_SERVER");
}

bool JackDummyServer::installed()
{
    return !program("jackd").isEmpty() && !program("jack_wait").isEmpty();
}

bool JackDummyServer::answers()
{
    if (m_server.state() != QProcess::Running)
        return false;
    QProcess wait;
    wait.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wait.setStandardOutputFile(QProcess::nullDevice());
    wait.start(program("jack_wait"), {QStringLiteral("-w"), QStringLiteral("-t"),
                                      QString::number(patienceMs() / 1000)});
    return wait.waitForFinished(patienceMs() + 1000) && wait.exitCode() == 0;
}

// A termination, not a kill: its clients lose the server at once all the
// same, and the server gives back its place in JACK's registry of servers,
// which holds only a few (a killed server keeps its place for good).
void JackDummyServer::kill()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(patienceMs())) {
        m_server.kill();
        m_server.waitForFinished(patienceMs());
    }
}

} // namespace dj::test

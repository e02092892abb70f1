#include "platform/controllers/sequencer_ports.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <mutex>

namespace dj::platform {

namespace {

const QString throughClient = QStringLiteral("Midi Through");
// The client list of a busy machine is a few kilobytes; anything far beyond is not that file.
constexpr qint64 maxClientListSize = 1 << 20;

} // namespace

QList<SequencerPort> parseSequencerPorts(const QByteArray &clients)
{
    static const QRegularExpression clientLine(QLatin1String(R"re(^Client\s+(\d+)\s*:\s*"(.*)")re"));
    static const QRegularExpression portLine(QLatin1String(R"re(^\s+Port\s+\d+\s*:\s*"(.*)"\s*\((.)(.))re"));
    QList<SequencerPort> ports;
    int client = -1;
    QString clientName;
    for (const QByteArray &raw : clients.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (const auto match = clientLine.match(line); match.hasMatch()) {
            client = match.captured(1).toInt();
            clientName = match.captured(2);
            continue;
        }
        const auto match = portLine.match(line);
        if (!match.hasMatch() || client <= 0 || clientName == throughClient) {
            continue;
        }
        // Upper-case R and W: readable or writable and open to subscription, the ports PortMidi lists.
        SequencerPort port{client, clientName, match.captured(1), match.captured(2) == "R", match.captured(3) == "W"};
        if (port.input || port.output) {
            ports.append(port);
        }
    }
    return ports;
}

bool isSystemPortName(const QString &name)
{
    return name.startsWith(throughClient);
}

SequencerPortDigest::SequencerPortDigest(Source source)
    : m_source(std::move(source))
{
}

void SequencerPortDigest::take()
{
    const QByteArray digest = current();
    std::lock_guard<std::mutex> locker(m_lock);
    m_digest = digest;
}

bool SequencerPortDigest::changed() const
{
    const QByteArray digest = current();
    std::lock_guard<std::mutex> locker(m_lock);
    return digest != m_digest;
}

QByteArray SequencerPortDigest::current() const
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const SequencerPort &port : parseSequencerPorts(m_source())) {
        // The direction and a separator go in with each name, so that a port
        // changing sides or two names running together give another digest.
        hash.addData(port.name.toUtf8());
        const char tail[] = {char(port.input ? 'I' : '-'), char(port.output ? 'O' : '-'), '\0'};
        hash.addData(tail, sizeof tail);
    }
    return hash.result();
}

QByteArray SequencerPortDigest::readProcClients()
{
    QFile file(QStringLiteral("/proc/asound/seq/clients"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(maxClientListSize);
}

} // namespace dj::platform

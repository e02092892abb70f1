#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>

namespace dj::platform {

// A port of the ALSA sequencer as its client list in /proc shows it.
struct SequencerPort
{
    int client = 0;
    QString clientName;
    QString name;
    bool input = false;  // others may read from it: a MIDI input to us
    bool output = false; // others may write to it: a MIDI output to us
};

// The ports of the sequencer's client list text (/proc/asound/seq/clients),
// leaving out the system's own: the "System" client and the "Midi Through" ports.
QList<SequencerPort> parseSequencerPorts(const QByteArray &clients);

// Whether PortMidi's device of this name is one of the system's own ports.
bool isSystemPortName(const QString &name);

// The MD5 digest of the MIDI ports present, taken when PortMidi registers its
// devices and compared with the ports present later without re-initialising it.
class SequencerPortDigest
{
public:
    // Gives the text of the sequencer's client list; empty when there is none.
    using Source = std::function<QByteArray()>;

    explicit SequencerPortDigest(Source source);

    void take();
    bool changed() const;

    static QByteArray readProcClients();

private:
    QByteArray current() const;

    const Source m_source;
    mutable std::mutex m_lock;
    QByteArray m_digest;
};

} // namespace dj::platform

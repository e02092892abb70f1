#include "midi/midi_message.h"

namespace dj::midi {

quint32 swapMessageBytes(quint32 message)
{
    return (message & 0xff00ff00u) | ((message & 0xffu) << 16) | ((message >> 16) & 0xffu);
}

void MidiMessage::parse(const QString &text)
{
    m_text = text;
}

void MidiMessage::fromReceived(quint32) {}

void MidiMessage::setValuePlaceholder() {}

bool MidiMessage::isValid() const
{
    return m_valid;
}

int MidiMessage::match(quint32, int) const
{
    return -1;
}

QString MidiMessage::text() const
{
    return m_text;
}

quint32 MidiMessage::messageBits() const
{
    return m_bits;
}

quint32 MidiMessage::valueMask() const
{
    return m_valueMask;
}

quint32 MidiMessage::channelMask() const
{
    return m_channelMask;
}

quint32 MidiMessage::fixedMask() const
{
    return m_fixedMask;
}

int MidiMessage::channel() const
{
    return m_channel;
}

int MidiMessage::channelOffset() const
{
    return m_channelOffset;
}

} // namespace dj::midi

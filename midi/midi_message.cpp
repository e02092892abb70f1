/*
 * Compiles a six-digit MIDI template into the bits to compare and masks that say which of them
 * count, then tests received messages against those. parse() works on the text with its status
 * byte first and swaps the bytes at the end, because match() gets messages with the status byte
 * lowest. fromReceived() fills the same fields from a live message. A template that fails to
 * compile keeps its text, but match() answers -1 for it.
 */
#include "midi/midi_message.h"

#include <QDebug>

#include <limits>

namespace dj::midi {

namespace {

int hexDigit(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Only plain hex digits: no sign, prefix or white space.
bool readHex(const QString &text, quint32 &number)
{
    quint32 read = 0;
    for (const QChar ch : text) {
        const int digit = hexDigit(ch);
        if (digit < 0)
            return false;
        read = (read << 4) | quint32(digit);
    }
    // Written only on success, so a failed read leaves the caller's number as it was.
    number = read;
    return true;
}

// Reads the decimal number of a channel placeholder; false when it is none.
bool readChannelNumber(const QString &text, qint32 &number)
{
    bool ok = false;
    const qint64 read = text.toLongLong(&ok, 10);
    // The offset (number - 1) must stay an int32.
    if (!ok || read <= std::numeric_limits<qint32>::min() || read > std::numeric_limits<qint32>::max())
        return false;
    number = qint32(read);
    return true;
}

// Three bytes at two hex digits each; parse() demands this length and fromReceived() pads to it.
constexpr int templateDigits = 6;

} // namespace

quint32 swapMessageBytes(quint32 message)
{
    // The swap is its own inverse: 0x90407F becomes 0x7F4090 and back again. The middle byte and
    // bits 24-31 keep their places.
    return (message & 0xff00ff00u) | ((message & 0xffu) << 16) | ((message >> 16) & 0xffu);
}

void MidiMessage::parse(const QString &text)
{
    m_text = text;
    QString copy = text;
    copy.remove(QLatin1Char(' '));

    int channelPosition = -1;
    const QString channelKey = QStringLiteral("{channel");
    const int p = copy.indexOf(channelKey, 0, Qt::CaseInsensitive);
    if (p < 0) {
        // Without a channel placeholder the second digit is the channel, so "914000" gives 1.
        if (copy.size() > 2)
            m_channel = hexDigit(copy.at(1));
    } else {
        copy.remove(p, channelKey.size());
        const int close = copy.indexOf(QLatin1Char('}'), p);
        qint32 number = 0;
        if (close == p) {
            m_channelOffset = -1;
        } else if (close > p && readChannelNumber(copy.mid(p, close - p), number)) {
            // Templates count channels from 1, so "{channel1}" is offset 0 from the device's base
            // channel.
            m_channelOffset = number - 1;
        } else {
            m_valid = false;
            qDebug().noquote().nospace() << "invalid channel number in midi message \"" << text << '"';
            return;
        }
        copy.remove(p, close - p + 1);
        // A single 0 holds the channel's place, so that positions and length count as in a
        // template of plain digits.
        copy.insert(p, QLatin1Char('0'));
        channelPosition = p;
    }

    const QString valueKey = QStringLiteral("{value}");
    const int valuePosition = copy.indexOf(valueKey, 0, Qt::CaseInsensitive);
    if (valuePosition >= 0) {
        copy.replace(valuePosition, valueKey.size(), QStringLiteral("00"));
        // The channel digit moves with the shorter text in front of it.
        if (channelPosition > valuePosition)
            channelPosition -= valueKey.size() - 2;
    }

    // Texts that are too short end here too. The exact length also bounds both positions, which
    // keeps the shifts below from going negative.
    if (copy.size() != templateDigits) {
        m_valid = false;
        qDebug().noquote().nospace() << "invalid midi message \"" << text << "\" converted to \"" << copy
                                     << "\" which is longer then 6 chars";
        return;
    }
    quint32 number = 0;
    m_valid = readHex(copy, number);
    m_bits = m_valid ? swapMessageBytes(number) : 0;
    if (!m_valid) {
        qDebug().noquote().nospace() << "invalid midi message \"" << text << "\" converted to \"" << copy
                                     << "\" which is not a hex number";
        return;
    }

    // Digit p of the text starts at bit 4 * (5 - p). "B{channel1}7F{value}" has become "B07F00":
    // the channel digit at 1 gives 0xF << 16, swapped to 0x0F, and the value at 4 gives 0xFF,
    // swapped to 0xFF0000.
    m_channelMask = channelPosition < 0 ? 0 : swapMessageBytes(0xFu << (4 * (5 - channelPosition)));
    // Without a value placeholder the last byte still counts as the value, so "904000" matches
    // whatever that byte holds.
    m_valueMask = valuePosition < 0 ? 0xff0000u : swapMessageBytes(0xFFu << (4 * (4 - valuePosition)));
    // Bits 24-31 count as fixed and are 0 in m_bits, so a message wider than 24 bits cannot match.
    m_fixedMask = ~(m_valueMask | m_channelMask);
}

void MidiMessage::fromReceived(quint32 message)
{
    if (message > 0xffffffu) {
        qWarning().noquote() << "received MIDI message biger then 24 bits";
        // No short message is that wide: the template names it but never matches.
        m_text = QString::number(message, 16);
        m_valid = false;
        return;
    }
    // With m_channelMask at 0 the channel is also part of the fixed bits: 0x914064 gives channel 1
    // and m_bits 0x644091.
    m_channel = qint32((message >> 16) & 0xFu);
    m_channelOffset = -1;
    m_channelMask = 0;
    m_valueMask = 0xff0000u;
    m_fixedMask = 0xff00ffffu;
    m_valid = true;
    // Padding keeps leading zeros, without which the three pairs would be cut at the wrong digits.
    const QString digits = QStringLiteral("%1").arg(message, templateDigits, 16, QLatin1Char('0'));
    m_text = digits.left(2) + QLatin1Char(' ') + digits.mid(2, 2) + QLatin1Char(' ') + digits.mid(4, 2);
    m_bits = swapMessageBytes(message);
}

void MidiMessage::setValuePlaceholder()
{
    if (m_text.endsWith(QLatin1String("00"))) {
        m_text.chop(2);
        m_text += QStringLiteral("{value}");
    }
}

bool MidiMessage::isValid() const
{
    return m_valid;
}

int MidiMessage::match(quint32 received, int channel) const
{
    if (!m_valid || (received & m_fixedMask) != (m_bits & m_fixedMask))
        return -1;
    const int value = int((received >> 16) & 0x7Fu);
    if (channel < 0)
        return value;
    const qint64 messageChannel = received & 0xFu;
    if (m_channelOffset == -1)
        return messageChannel == m_channel ? value : -1;
    // An offset of 1 on base channel 3 needs message channel 4. The sum is made in 64 bits, so a
    // large offset cannot overflow it.
    return channel == 127 || messageChannel == qint64(channel) + m_channelOffset ? value : -1;
}

bool MidiMessage::operator==(const MidiMessage &other) const
{
    // Blanks count in the text: "904000" and "90 40 00" compile alike but are not equal.
    return m_bits == other.m_bits && m_valueMask == other.m_valueMask && m_channelMask == other.m_channelMask
        && m_fixedMask == other.m_fixedMask && m_channel == other.m_channel
        && m_channelOffset == other.m_channelOffset && m_valid == other.m_valid
        && m_text.compare(other.m_text, Qt::CaseInsensitive) == 0;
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

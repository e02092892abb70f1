#pragma once

#include <QString>
#include <QtGlobal>

namespace dj::midi {

// Swaps bits 0-7 with bits 16-23: between a received message (status byte
// lowest) and the order a template text is written in (status byte first).
quint32 swapMessageBytes(quint32 message);

// A MIDI message template such as "B{channel1}7F{value}", compiled into masks
// so that a received message is tested with two ANDs and a channel compare.
class MidiMessage
{
public:
    MidiMessage() = default;

    // Compiles a template text; applied once, to a default-constructed template.
    void parse(const QString &text);
    // A template matching a message just received, given status byte highest.
    void fromReceived(quint32 message);
    // A text ending in "00" gets "{value}" in their place; the compiled form stays.
    void setValuePlaceholder();
    bool isValid() const;
    // The value (0-127) of a received message (status byte lowest), or -1.
    // channel: the device's base channel, 127 for any, negative to skip the test.
    int match(quint32 received, int channel) const;
    // Same compiled form and the same text, compared without regard to case.
    bool operator==(const MidiMessage &other) const;
    bool operator!=(const MidiMessage &other) const { return !(*this == other); }

    QString text() const;
    quint32 messageBits() const;
    quint32 valueMask() const;
    quint32 channelMask() const;
    quint32 fixedMask() const;
    int channel() const;
    int channelOffset() const;

private:
    quint32 m_bits = 0;
    quint32 m_valueMask = 0;
    quint32 m_channelMask = 0;
    quint32 m_fixedMask = 0;
    qint32 m_channel = -1;
    qint32 m_channelOffset = -1;
    QString m_text;
    bool m_valid = false;
};

// A field of a few bits inside a numbered HID report.
class HIDMessage
{
public:
    HIDMessage() = default;

    qint32 reportId() const { return m_reportId; }
    void setReportId(qint32 id) { m_reportId = id; }
    qint32 reportLength() const { return m_reportLength; }
    void setReportLength(qint32 length) { m_reportLength = length; }
    qint32 bitOffset() const { return m_bitOffset; }
    void setBitOffset(qint32 offset) { m_bitOffset = offset; }
    qint32 messageLength() const { return m_messageLength; }
    void setMessageLength(qint32 length) { m_messageLength = length; }
    bool isValid() const { return m_messageLength > 0 && m_bitOffset >= 0 && m_reportId >= 0; }
    bool operator==(const HIDMessage &other) const
    {
        return m_reportId == other.m_reportId && m_reportLength == other.m_reportLength
            && m_bitOffset == other.m_bitOffset && m_messageLength == other.m_messageLength;
    }
    bool operator!=(const HIDMessage &other) const { return !(*this == other); }

private:
    qint32 m_reportId = -1;
    qint32 m_reportLength = 0;
    qint32 m_bitOffset = -1;
    qint32 m_messageLength = 0;
};

} // namespace dj::midi

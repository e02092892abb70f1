#pragma once

#include "common/decks_config.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

namespace dj {

// The sound card built into a controller, from its mapping's "soundcard"
// element: the card's device names and which of the program's volumes the
// controller's own knobs take over.
struct console_soundcard
{
    QStringList deviceNames;
    bool volume = false;
    bool master = false;
    bool headphones = false;
    bool cue2mix = false;
};

// The identity of one controller, carried by value (also in queued signals).
struct console_id
{
    // Port names under which the controller shows up.
    QStringList names;
    // USB ids; 0 when absent.
    quint16 vendorId = 0;
    quint16 productId = 0;
    // Hex text of the identity reply; "?" marks a digit that does not count.
    QString sysex;
    // Hex texts of the messages that switch the hardware input mix on and off.
    QString hwInMixOn;
    QString hwInMixOff;
    // As the controller reported them.
    QString serial;
    QString firmwareVersion;
    bool hid = false;
    // Serial number a HID controller is opened by; empty opens the first one.
    QString extraText1;
    QString extraText2;
    // Read from a mapping file that is the default map for matching controllers.
    bool isDefault = false;
    // The decks layout that comes with the controller's mapping.
    decks_config decks;
    console_soundcard soundcard;

    // The device match rule: identity patterns, else USB ids, else port names.
    bool operator==(const console_id &other) const;
    bool operator!=(const console_id &other) const { return !(*this == other); }
    // The key text naming the controller in the settings.
    QString toString() const;
};

// Values kept per controller: ordered pairs of an identity and its value.
template<class Value>
using ConsoleKeyedList = QList<QPair<console_id, Value>>;

} // namespace dj

Q_DECLARE_METATYPE(dj::console_id)

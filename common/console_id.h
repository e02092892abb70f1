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
    // As the controller reported it.
    QString firmwareVersion;
    bool hid = false;
    // The decks layout that comes with the controller's mapping.
    decks_config decks;
    console_soundcard soundcard;
};

// Values kept per controller: ordered pairs of an identity and its value.
template<class Value>
using ConsoleKeyedList = QList<QPair<console_id, Value>>;

} // namespace dj

Q_DECLARE_METATYPE(dj::console_id)

#pragma once

#include "common/decks_config.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace dj {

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
    // The controller's built-in sound card, from its mapping's "soundcard"
    // element: its channel count (0: none) and which volumes its own knobs take
    // over. The card's audio devices carry the controller's port names.
    qint32 channels = 0;
    bool volume = false;
    bool master = false;
    bool headphones = false;
    bool cue2mix = false;
    bool gain = false;
    // The decks layout that comes with the controller's mapping.
    decks_config decks;

    // The device match rule: identity patterns, else USB ids, else port names.
    bool operator==(const console_id &other) const;
    bool operator!=(const console_id &other) const { return !(*this == other); }
    // The key text naming the controller in the settings.
    QString toString() const;
    // Reads a key text into a default identity; false (id left default) when it is none.
    static bool fromString(const QString &text, console_id &id);
};

} // namespace dj

Q_DECLARE_METATYPE(dj::console_id)

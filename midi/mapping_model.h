#pragma once

#include "common/console_id.h"
#include "common/control_value.h"
#include "midi/midi_message.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <array>

namespace dj::midi {

// The type of a message record; the words are those of the mapping files.
enum ControlType : qint32 {
    CT_TOGGLE = 0,       // "toggle": buttons
    CT_INTERVAL = 1,     // "interval"
    CT_PAD_INTERVAL = 2, // "pad_interval"
    CT_COLOR = 3,        // "color": outputs only
    CT_SET = 4,          // "set": outputs only
};

// What every message record of a control shares.
struct ControlMessage
{
    qint32 type = CT_TOGGLE;
    qint32 min = 0;
    qint32 max = 127;
    QList<qint32> values;
    MidiMessage midi;
    HIDMessage hidField;

    bool operator==(const ControlMessage &other) const;
    bool operator!=(const ControlMessage &other) const { return !(*this == other); }
};

struct ControlInput : ControlMessage
{
    bool incremental = false;
    quint8 downFirst = 0x7F;
    quint8 downLast = 0x40;
    quint8 upFirst = 0x01;
    quint8 upLast = 0x3F;
    bool inverted = false;
    bool velocity = false;
    qint32 repeatInterval = 0;
    qint32 stepsPerTurn = 128;

    bool operator==(const ControlInput &other) const;
    bool operator!=(const ControlInput &other) const { return !(*this == other); }
};

struct ControlOutput : ControlMessage
{
    bool note = false;
    QString name;

    bool operator==(const ControlOutput &other) const;
    bool operator!=(const ControlOutput &other) const { return !(*this == other); }
};

// What the running system keeps per control while it repeats (shared by the
// copies of one control; empty in every control read from or written to a file).
struct ControlRepeat;

// One physical control of a controller.
struct MidiControl
{
    QString name;
    QList<ControlInput> inputs;
    QList<ControlMessage> lsbInputs;
    QList<ControlOutput> outputs;
    QSharedPointer<ControlRepeat> repeat;

    bool operator==(const MidiControl &other) const;
    bool operator!=(const MidiControl &other) const { return !(*this == other); }
};

// One entry of a mapping's colour table.
struct MappingColor
{
    QString name;
    QString on;
    QString off;
};

// One binding of a control to a user action.
struct ControlMapping
{
    qint32 action = 0;
    qint32 channel = 0;
    control_value value;
    std::array<qint32, 4> conditions{{-1, -1, -1, -1}};
    bool takeover = false;
    QStringList takeoverBuddies;
    QList<ControlMapping> buddyMappings;
    MidiControl control;
    float lastValue = -1.0f;
    bool outputEnabled = true;
};

} // namespace dj::midi

// The header of one mapping file, as the mapping page lists it.
struct ConsoleMapping
{
    QString file = QStringLiteral("error");
    dj::console_id id;
    QString mapName;
    QString description;
    QString version;
};

// The content of one mapping file as the editors hold it.
class MappingData
{
public:
    QString picture;
    QString sysex;
    QStringList onStart;
    QStringList onExit;
    QHash<QString, dj::midi::MappingColor> colors;
    QHash<QString, dj::midi::MidiControl> controls;
    bool master = false;
    QList<dj::midi::ControlMapping> mappings;
    ConsoleMapping header;
    dj::console_id device;
    QString helpUrl;
};

namespace dj::midi {

// Two control tables are equal when they hold the same names with equal controls.
bool sameControls(const QHash<QString, MidiControl> &a, const QHash<QString, MidiControl> &b);

// The text form of a binding's action part, as a mapping file's "action" attribute holds it.
QString write_action_string(const ControlMapping &mapping);
// Parses an action text; value and buddies keep what the caller passed when
// their keys are missing. False when the text gives no binding.
bool parse_action_string(const QString &text, qint32 &action, qint32 &channel, control_value &value,
                         std::array<qint32, 4> &conditions, bool &takeover, QStringList &buddies);

// Lists kept per controller: (identity, value) pairs matched with console_id::operator==.
template<class Value>
using DeviceList = QList<QPair<console_id, Value>>;

// The value of the first pair whose key matches device; a default pair is
// appended when none does. The reference holds until the list next changes.
template<class Value>
Value &entryForDevice(DeviceList<Value> &list, const console_id &device)
{
    for (auto &pair : list) {
        if (pair.first == device)
            return pair.second;
    }
    list.append(qMakePair(device, Value()));
    return list.last().second;
}

template<class Value>
bool containsDevice(const DeviceList<Value> &list, const console_id &device)
{
    for (const auto &pair : list) {
        if (pair.first == device)
            return true;
    }
    return false;
}

// Removes every pair whose key matches; returns how many went.
template<class Value>
int removeDevice(DeviceList<Value> &list, const console_id &device)
{
    int removed = 0;
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).first == device) {
            list.removeAt(i);
            ++removed;
        }
    }
    return removed;
}

// What is loaded for each controller; GUI thread only.
extern DeviceList<QList<ControlMapping>> deviceMappings;
extern DeviceList<ConsoleMapping> deviceHeaders;
extern DeviceList<QStringList> deviceOnStart;
extern DeviceList<QStringList> deviceOnExit;
extern DeviceList<QString> deviceHelpUrls;
extern DeviceList<bool> deviceMasterFlags;
extern DeviceList<QHash<QString, MappingColor>> deviceColors;

QList<ControlMapping> &mappingsForDevice(DeviceList<QList<ControlMapping>> &list, const console_id &device);
ConsoleMapping &headerForDevice(DeviceList<ConsoleMapping> &list, const console_id &device);
QStringList &listForDevice(DeviceList<QStringList> &list, const console_id &device);
QString &textForDevice(DeviceList<QString> &list, const console_id &device);
bool &flagForDevice(DeviceList<bool> &list, const console_id &device);

// The configured controllers that are present and in use, as detected, in
// configured order; GUI thread only.
extern QList<console_id> activeConsoles;

// The pseudo-controller whose mapping a controller with a "master" element adds to its own.
console_id masterConsole();

// Registers the types the controller layer sends through queued signals.
void registerMappingMetaTypes();

} // namespace dj::midi

Q_DECLARE_METATYPE(ConsoleMapping)

/*
 * Turns the action part of a binding into text and back, and holds the lists of what is loaded per
 * controller. The writer emits key=value pairs in a fixed order; the parser searches the text for
 * each key, so it accepts them in another order and falls back to a default or the caller's value
 * when one is missing. Small helpers cut a value out by its blanks and quotes. The lookups by
 * device go through entryForDevice(), so asking for an unknown controller adds an entry. The
 * comparisons build on one another, from message records up to whole control tables.
 */
#include "midi/mapping_model.h"

#include "common/meta_types.h"
#include "common/ui_actions.h"

namespace dj::midi {

struct ControlRepeat
{
};

DeviceList<QList<ControlMapping>> deviceMappings;
DeviceList<ConsoleMapping> deviceHeaders;
DeviceList<QStringList> deviceOnStart;
DeviceList<QStringList> deviceOnExit;
DeviceList<QString> deviceHelpUrls;
DeviceList<bool> deviceMasterFlags;
DeviceList<QHash<QString, MappingColor>> deviceColors;
QList<console_id> activeConsoles;

namespace {

// Attribute values are cut by these two characters: a blank ends an unquoted value, and quotes are
// stripped from what is returned.
const QChar quote = QLatin1Char('"');
const QChar blank = QLatin1Char(' ');

// The text from start up to end, or to the end of the text when end is -1 (not found).
QString span(const QString &text, int start, int end)
{
    return text.mid(start, end < 0 ? -1 : end - start);
}

// The text after the key at keyPosition up to the next blank (or the end), quotes removed.
QString keyValue(const QString &text, int keyPosition, int keyLength)
{
    const int start = keyPosition + keyLength;
    return span(text, start, text.indexOf(blank, start)).remove(quote);
}

// The value of a key, or a null text when the key does not occur.
QString valueOf(const QString &text, const QString &key)
{
    // A missing key gives a null text, which callers test with isNull() to tell it from a key that
    // is there.
    const int position = text.indexOf(key);
    return position < 0 ? QString() : keyValue(text, position, key.size());
}

// A value such as "64 temporary" holds a blank: it then runs to the blank after
// "temporary". A "temporary" past the closing quote of a quoted value belongs to another key.
QString valueText(const QString &text, int keyPosition, int keyLength)
{
    // With value="64 temporary" condition1="1" the word lies before the closing quote, so the span
    // runs to the blank after it and gives 64 temporary. With value="64" and the word somewhere
    // later, closing comes first and keyValue() gives 64.
    const int start = keyPosition + keyLength;
    const int temporary = text.indexOf(QLatin1String("temporary"), start);
    const int closing = start < text.size() && text.at(start) == quote ? text.indexOf(quote, start + 1) : -1;
    if (temporary < 0 || (closing >= 0 && temporary > closing))
        return keyValue(text, keyPosition, keyLength);
    return span(text, start, text.indexOf(blank, temporary)).remove(quote);
}

// Names are quoted (they may hold blanks); an unquoted list runs to the next blank.
QStringList buddiesOf(const QString &text, int keyPosition, int keyLength)
{
    // For takeover-buddy="Fader 1;Fader 2" the names are Fader 1 and Fader 2. The size check comes
    // first because the key may be the last thing in the text, where at(open) would be out of
    // range.
    const int open = keyPosition + keyLength;
    if (open >= text.size() || text.at(open) != quote)
        return keyValue(text, keyPosition, keyLength).split(QLatin1Char(';'));
    return span(text, open + 1, text.indexOf(quote, open + 1)).split(QLatin1Char(';'));
}

// Two notations are read: one hexadecimal mask under "conditions=", or a decimal state per slot
// under "condition1=" to "condition4=". A slot that is not named stays -1, which
// write_action_string() treats as no condition.
void readConditions(const QString &text, std::array<qint32, 4> &conditions)
{
    conditions.fill(-1);
    const QString mask = valueOf(text, QStringLiteral("conditions="));
    if (!mask.isNull()) {
        bool ok = false;
        const quint32 bits = mask.toUInt(&ok, 16);
        // A mask that is no hexadecimal number leaves the four slots at -1; the single keys are
        // not tried then.
        if (!ok)
            return;
        // Bits 0 to 3 pick the slots and the top bit picks the state they share: 5 sets slots 0
        // and 2 to 1, 80000005 sets the same slots to 0.
        for (int i = 0; i < 4; ++i) {
            if (bits & (1u << i))
                conditions[i] = (bits & 0x80000000u) ? 0 : 1;
        }
        return;
    }
    for (int i = 0; i < 4; ++i) {
        const QString slot = valueOf(text, QStringLiteral("condition%1=").arg(i + 1));
        bool ok = false;
        const qint32 state = slot.toInt(&ok, 10);
        if (ok)
            conditions[i] = state;
    }
}

} // namespace

bool ControlMessage::operator==(const ControlMessage &other) const
{
    return type == other.type && min == other.min && max == other.max && values == other.values
        && midi == other.midi && hidField == other.hidField;
}

bool ControlInput::operator==(const ControlInput &other) const
{
    return ControlMessage::operator==(other) && incremental == other.incremental && downFirst == other.downFirst
        && downLast == other.downLast && upFirst == other.upFirst && upLast == other.upLast
        && inverted == other.inverted && velocity == other.velocity && repeatInterval == other.repeatInterval
        && stepsPerTurn == other.stepsPerTurn;
}

bool ControlOutput::operator==(const ControlOutput &other) const
{
    return ControlMessage::operator==(other) && note == other.note && name == other.name;
}

// The repeat pointer is left out, so a control compares equal to its copy whatever the running
// system keeps for it.
bool MidiControl::operator==(const MidiControl &other) const
{
    return name == other.name && inputs == other.inputs && lsbInputs == other.lsbInputs && outputs == other.outputs;
}

bool sameControls(const QHash<QString, MidiControl> &a, const QHash<QString, MidiControl> &b)
{
    return a == b;
}

// Conditions go out one by one, never as a mask, and their keys count from 1: conditions[0] = 1
// becomes condition1="1". Unset conditions, a cleared takeover and an empty buddy list are
// omitted, which parse_action_string() reads as -1, false and "keep the caller's list".
QString write_action_string(const ControlMapping &mapping)
{
    QString text = QStringLiteral("chann=") + common::deckFieldToString(mapping.channel) + blank;
    text += QStringLiteral(" action=") + common::uiActionKeyword(mapping.action);
    text += QStringLiteral(" value=") + quote + mapping.value.toString() + quote;
    for (int i = 0; i < int(mapping.conditions.size()); ++i) {
        if (mapping.conditions[i] >= 0)
            text += QStringLiteral(" condition%1=\"%2\"").arg(i + 1).arg(mapping.conditions[i]);
    }
    if (mapping.takeover)
        text += QStringLiteral(" takeover=\"1\"");
    if (!mapping.takeoverBuddies.isEmpty())
        text += QStringLiteral(" takeover-buddy=") + quote + mapping.takeoverBuddies.join(QLatin1Char(';')) + quote;
    return text;
}

// The result is false only for an action word outside the table. A text without "action=" gives
// UI_NOTHING and true, and the other outputs are filled in either case.
bool parse_action_string(const QString &text, qint32 &action, qint32 &channel, control_value &value,
                         std::array<qint32, 4> &conditions, bool &takeover, QStringList &buddies)
{
    bool known = true;
    action = UI_NOTHING;
    const QString actionWord = valueOf(text, QStringLiteral("action="));
    if (!actionWord.isNull()) {
        action = common::parseUIAction(actionWord);
        // Only "nothing" may name the action 0; any other word is outside the table.
        known = action != UI_NOTHING || actionWord.compare(QLatin1String("nothing"), Qt::CaseInsensitive) == 0;
    }

    const QString channelWord = valueOf(text, QStringLiteral("chann="));
    channel = channelWord.isNull() ? 0 : common::parseDeckField(channelWord);

    const QString valueKey = QStringLiteral("value=");
    const int valuePosition = text.indexOf(valueKey);
    if (valuePosition >= 0)
        value = control_value::fromString(valueText(text, valuePosition, valueKey.size()));

    readConditions(text, conditions);

    bool ok = false;
    // "takeover=" cannot match inside "takeover-buddy=", as a hyphen follows the word there. A
    // missing key or a text that is no number gives false.
    const qint32 takeoverNumber = valueOf(text, QStringLiteral("takeover=")).toInt(&ok, 10);
    takeover = ok && takeoverNumber != 0;

    const QString buddyKey = QStringLiteral("takeover-buddy=");
    const int buddyPosition = text.indexOf(buddyKey);
    if (buddyPosition >= 0)
        buddies = buddiesOf(text, buddyPosition, buddyKey.size());
    return known;
}

QList<ControlMapping> &mappingsForDevice(DeviceList<QList<ControlMapping>> &list, const console_id &device)
{
    return entryForDevice(list, device);
}

ConsoleMapping &headerForDevice(DeviceList<ConsoleMapping> &list, const console_id &device)
{
    return entryForDevice(list, device);
}

QStringList &listForDevice(DeviceList<QStringList> &list, const console_id &device)
{
    return entryForDevice(list, device);
}

QString &textForDevice(DeviceList<QString> &list, const console_id &device)
{
    return entryForDevice(list, device);
}

// An unknown device gets an entry holding false. Callers that only want to ask should test
// containsDevice() first, so that the list does not grow.
bool &flagForDevice(DeviceList<bool> &list, const console_id &device)
{
    return entryForDevice(list, device);
}

console_id masterConsole()
{
    console_id master;
    master.names = QStringList{QStringLiteral("Master")};
    return master;
}

void registerMappingMetaTypes()
{
    // The static initialiser runs once, on the first call, so later calls cost nothing. Qt needs
    // the list type registered by this name to copy it into a queued signal.
    static const bool registered = [] {
        common::registerCommonMetaTypes();
        qRegisterMetaType<QList<ConsoleMapping>>("QList<ConsoleMapping>");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace dj::midi

#pragma once

#include "common/control_value.h"

#include <QList>
#include <QString>

#include <optional>

// The catalogue of the actions a controller's control can be bound to while
// a mapping is learned in the window.

// What kind of control an entry suits.
enum MappingControlType : qint32 {
    MAPPING_BUTTON = 0,
    MAPPING_KNOB = 1,
    MAPPING_ENCODER = 2,
    MAPPING_OUTPUT = 3,
};

// One value an entry's parameter can take.
struct MappingActionValue
{
    QString text;
    double value = 0;
};

// One entry of the catalogue.
struct MappingAction
{
    qint32 action = 0;
    QString shortText;
    QString longText;
    dj::control_value actionValue;
    qint32 controlType = MAPPING_BUTTON;
    QList<MappingActionValue> valueList;
    QString parameter1Text;
    // 2 or more: the parameter picks a sub-channel (channel * multiplier + value).
    qint32 channelMultiplier = 0;
};

// The loaded catalogue; GUI thread only.
extern QList<MappingAction> mappingActions;

namespace dj::midi {

// Appends the catalogue's entries to mappingActions: the built-in file, or in
// the load-config-from-file mode "mappingActions.xml" of the user's data folder when it exists.
void loadMappingActions();

// Reads a catalogue document's entries; empty with a log line when it is not XML.
QList<MappingAction> readMappingActions(const QByteArray &document);

// The value of a numeric expression of decimal numbers, + - * / and
// parentheses ("1/32"); none when the text is not one.
std::optional<double> evaluateNumber(const QString &expression);

} // namespace dj::midi

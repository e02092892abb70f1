#include "midi/mapping_model.h"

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

bool ControlMessage::operator==(const ControlMessage &) const
{
    return false;
}

bool MidiControl::operator==(const MidiControl &) const
{
    return false;
}

bool sameControls(const QHash<QString, MidiControl> &, const QHash<QString, MidiControl> &)
{
    return false;
}

QString write_action_string(const ControlMapping &)
{
    return {};
}

bool parse_action_string(const QString &, qint32 &, qint32 &, control_value &, std::array<qint32, 4> &, bool &,
                         QStringList &)
{
    return false;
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

} // namespace dj::midi

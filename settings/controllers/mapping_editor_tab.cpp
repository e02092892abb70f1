/*
 * Moves one controller's mapping between the shared list in midi::deviceMappings, a snapshot of it
 * in m_saved and the file at m_path. Loading takes the snapshot, committing renews it and writes
 * it out, and reverting puts it back into the shared list. The device in m_data is the key for
 * each of these lookups.
 */
#include "settings/controllers/mapping_editor_tab.h"

#include "midi/mapping_files.h"
#include "midi/midi_controller.h"
#include "settings/controllers/settings_hardware_control.h"

#include <QFileInfo>

namespace dj {

namespace midi {
QList<mapping_editor_tab *> openMappingEditors;
}

mapping_editor_tab::mapping_editor_tab(const console_id &id, const QString &path, settings_hardware_control *page)
    : QLabel(page)
{
    m_data.device = id;
    const QString name = id.names.isEmpty() ? id.toString() : id.names.first();
    setText(tr("Mapping of %1").arg(name));
    setAlignment(Qt::AlignCenter);
    // Connected before the load below, since loadMapping emits consoleConnected and the page would
    // miss it otherwise.
    connect(this, &mapping_editor_tab::consoleConnected, page, &settings_hardware_control::receiveConsoleConnected);
    loadMapping(path, true);
}

mapping_editor_tab::~mapping_editor_tab()
{
    midi::openMappingEditors.removeAll(this);
}

bool mapping_editor_tab::loadMapping(const QString &path, bool withHeader)
{
    const QString resolved =
        !path.isEmpty() && QFileInfo(path).isFile() ? path : midi::find_mapping_file(m_data.device, false);
    const bool read = midi::load_device_mapping(m_data, resolved, withHeader);
    if (read) {
        // The signal carries a pointer to this tab's own m_data.device, which is valid only while
        // the tab lives.
        if (!m_data.device.names.isEmpty())
            emit consoleConnected(m_data.device.names.last(), m_data.picture, &m_data.device);
        midi::MidiController::instance()->updateDeviceIdentity(m_data.device);
        m_path = resolved;
    }
    // Taken after a failed read as well, so revertChanges then returns to the bindings loaded at
    // this moment.
    m_saved = midi::mappingsForDevice(midi::deviceMappings, m_data.device);
    return read;
}

bool mapping_editor_tab::commitChanges()
{
    m_saved = midi::mappingsForDevice(midi::deviceMappings, m_data.device);
    // Without controls no file is written and the commit counts as done; the snapshot above is
    // renewed all the same.
    if (m_data.controls.isEmpty())
        return true;
    return midi::write_mapping_file(m_data.helpUrl, m_data.picture, m_data.sysex, m_data.onStart, m_data.onExit,
                                    m_data.colors, m_data.controls, m_saved,
                                    midi::flagForDevice(midi::deviceMasterFlags, m_data.device), m_data.device,
                                    m_path);
}

void mapping_editor_tab::revertChanges()
{
    midi::removeDevice(midi::deviceMappings, m_data.device);
    midi::mappingsForDevice(midi::deviceMappings, m_data.device) = m_saved;
}

bool mapping_editor_tab::writeNewMapping(const QString &path, const ConsoleMapping *header)
{
    return midi::write_mapping_file(m_data.helpUrl, m_data.picture, m_data.sysex, m_data.onStart, m_data.onExit, {},
                                    {}, {}, false, m_data.device, path, header);
}

mapping_editor_tab *createEditorTab(const console_id &id, const QString &path, settings_hardware_control *page)
{
    return new mapping_editor_tab(id, path, page);
}

} // namespace dj

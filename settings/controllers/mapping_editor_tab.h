#pragma once

#include "common/console_id.h"
#include "midi/mapping_model.h"

#include <QLabel>
#include <QList>
#include <QString>

namespace dj {

class settings_hardware_control;

// What a tab of the hardware page holds for one controller until its mapping
// editor panel takes the tab: a label naming the controller, and the panel's
// keeping of the controller's mapping (load, commit, revert, new file) so that
// the pages and the controller threads work with the mapping meanwhile.
class mapping_editor_tab : public QLabel
{
    Q_OBJECT
public:
    mapping_editor_tab(const console_id &id, const QString &path, settings_hardware_control *page);
    ~mapping_editor_tab() override;

    const console_id &consoleId() const { return m_data.device; }
    QString mappingPath() const { return m_path; }
    // Base64 text of the mapping's PNG picture.
    QString picture() const { return m_data.picture; }

    // Reads the file (or the controller's own one when path names no file)
    // into the controller's loaded lists; a file that does not read changes nothing.
    bool loadMapping(const QString &path, bool withHeader);
    // The panel's table; the label has none.
    void fillCommandTable() {}
    // The loaded state becomes the saved one and is written back to its file.
    bool commitChanges();
    // The controller's bindings return to the saved state.
    void revertChanges();
    // A mapping file with this controller's header parts and no bindings, at the header's file.
    bool writeNewMapping(const QString &path, const ConsoleMapping *header);

signals:
    void consoleConnected(QString name, QString picture, console_id *devId);

private:
    MappingData m_data;
    QList<midi::ControlMapping> m_saved;
    QString m_path;
};

// The editors of the controllers in use, one per tab of the hardware page; GUI thread only.
namespace midi {
extern QList<mapping_editor_tab *> openMappingEditors;
}

// The editor that the hardware page shows as the tab of one controller.
mapping_editor_tab *createEditorTab(const console_id &id, const QString &path, settings_hardware_control *page);

} // namespace dj

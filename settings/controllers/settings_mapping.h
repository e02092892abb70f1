#pragma once

#include "common/console_id.h"
#include "common/settings_category.h"
#include "common/settings_panel.h"
#include "midi/mapping_model.h"

#include <QList>
#include <QString>
#include <memory>

class QFrame;
class QPushButton;
class QTableWidget;

namespace dj {

class MidiFinderThread;
class device_table_item_delegate;
class mapping_table_item_delegate;

// The page "mapping": chooses the mapping file of each controller in use and
// manages that controller's files (names and descriptions edited in place,
// import into the user's mapping folder, delete, new and duplicate). The
// choice is committed when the settings window applies its pages.
class settings_mapping : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_mapping(QWidget *parent = nullptr);
    ~settings_mapping() override;

    bool check_settings() override;

    // The controller whose mappings are listed; default until one is chosen.
    console_id selectedDevice() const { return m_selectedDevice; }
    QList<ConsoleMapping> listedMappings() const;
    QList<int> rowStates() const { return m_rowStates; }
    // The mapping being learned in the window, or null outside mapping mode.
    MappingData *editedMapping() const { return m_editedMapping.get(); }

public slots:
    void importMidiMappingFile(QString path);
    void on__btnSelectOK_pressed();
    void on__btnNew_pressed();
    void on__btnDelete_pressed();
    void on__btnImport_pressed();
    void on__btnDuplicate_pressed();
    void on__btnEdit_pressed();
    void receivedMappingEditFinished(bool complete);
    void mapping_table_cell_changed(int row, int column);
    void selection_changed();
    void midi_list_populate_finished(QList<ConsoleMapping> mapping_list);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    void startFinder(const console_id &device);
    void fillMappingTable();
    void selectLastRow();
    // The editor tab of the selected controller, or null.
    class midi_controller_edit *selectedEditor() const;
    QString selectedControllerName() const;
    bool isFactoryFile(const QString &path) const;
    // Adds a new mapping row under the next free number of prefix; false when none is left.
    bool appendNumbered(const QString &prefix, const QString &descriptionPrefix);

    QFrame *m_deviceFrame = nullptr;
    QFrame *m_mappingFrame = nullptr;
    QTableWidget *m_deviceTable = nullptr;
    QTableWidget *m_mappingTable = nullptr;
    QPushButton *m_selectOk = nullptr;
    QPushButton *m_delete = nullptr;
    MidiFinderThread *m_finder = nullptr;
    console_id m_selectedDevice;
    QList<int> m_rowStates;
    device_table_item_delegate *m_deviceDelegate = nullptr;
    mapping_table_item_delegate *m_mappingDelegate = nullptr;
    QString m_pathToSelect;
    QPushButton *m_edit = nullptr;
    std::unique_ptr<MappingData> m_editedMapping;
    int m_editedRow = -1;
};

} // namespace dj

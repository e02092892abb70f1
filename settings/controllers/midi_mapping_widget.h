#pragma once

#include "common/console_id.h"
#include "common/control_value.h"
#include "common/ui_actions.h"
#include "midi/mapping_model.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

namespace dj {

class midi_maping_output_widget;

// The learn editor shown inside the main window in mapping mode: a control
// moved on the controller adds (or selects) a row, guessing button, fader or
// encoder from the bytes; a screen control clicked then gives the row its
// action, deck and value. Edits go straight into the mapping handed to it.
class midi_mapping_widget : public QWidget
{
    Q_OBJECT
public:
    explicit midi_mapping_widget(QWidget *parent = nullptr);

    void setMappingData(MappingData *mapping);

    QTableWidget *table() const { return m_table; }
    int selectedRow() const;
    // The input refined by a received value v; true when it changed.
    static bool refineInput(midi::ControlInput &input, int v);

signals:
    void mappingFinished(bool complete);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void receiveDeleteRowClicked();
    void receiveUndoRowClicked();
    void receivedToggleSimpleAdvancedMode();
    void receivedCreateOutputOnlyCommand();
    void receivedCreateOutput();
    void receivedInputTypeChanged(int newType);
    void receivedCommandTypeChanged(int newType);
    void receivedToggleTakeover(int state);
    void receivedApplyLsbit();
    void receivedLsbitRemove(int state);
    void receivedToggleLEDOutput(int state);
    void receivedDeleteOutputMessage(QWidget *sender);
    void receivedOkCliked();
    void receivedCancelCliked();
    void receivedLearnCliked();
    void receivedSpeedSlierValueChanged(int newVal);
    void categoryChanged(int cat);
    void deckChanged(int deck);
    void actionChanged(int action);
    void valueParameter1Changed(int action);
    void midiTableSelectionChanged();
    void commandTableCellActivated(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void commandTableCellEntered(int row, int column);
    void receive_midi_control_learn(console_id devID, int message, int timeStamp);
    void receive_control_learn(UIActionEnum action, int channel, control_value value);

private:
    void buildForm();
    midi::ControlMapping &binding(int row) { return m_mapping->mappings[row]; }
    // The row's control written into the control table under its name.
    void storeControl(int row);
    void refreshPanels();
    void applyInputType(int type, bool edit);
    void fillActionList(bool edit);
    void fillParameterList(int listRow, bool edit);
    void setCondition(int slot, int index);
    void addOutputEditor(const midi::ControlOutput &output);
    void clearOutputEditors();
    // The shown output lines become the outputs of their row.
    void commitOutputs();
    void appendBinding(const midi::MidiControl &control);
    void placeRowButtons(int row);
    int rowAtButton(const QPushButton *button) const;
    void repaintTable();

    MappingData *m_mapping = nullptr;
    MappingData m_snapshot;
    QTableWidget *m_table = nullptr;
    QPushButton *m_deleteRow = nullptr;
    QPushButton *m_undoRow = nullptr;
    QList<midi_maping_output_widget *> m_outputEditors;
    // The row whose outputs the editors show, -1 when none.
    int m_outputsRow = -1;
    bool m_encoderLearning = false;
    quint16 m_encoderKey = 0;
    int m_encoderSteps = 0;
    qint32 m_lastTimeStamp = 0;

    QGroupBox *m_advanced = nullptr;
    QWidget *m_inputWidget = nullptr;
    QComboBox *m_controlType = nullptr;
    QComboBox *m_commandType = nullptr;
    QCheckBox *m_takeover = nullptr;
    QWidget *m_speedRow = nullptr;
    QSlider *m_speed = nullptr;
    QLabel *m_speedLabel = nullptr;
    QPushButton *m_learn = nullptr;
    QList<QComboBox *> m_conditions;
    QCheckBox *m_lsbit = nullptr;
    QLineEdit *m_lsbitText = nullptr;
    QSpinBox *m_lsbitOn = nullptr;
    QSpinBox *m_lsbitOff = nullptr;
    QPushButton *m_applyLsbit = nullptr;
    QCheckBox *m_ledOutput = nullptr;
    QVBoxLayout *m_outputLayout = nullptr;
    QWidget *m_outputContents = nullptr;
    QComboBox *m_deck = nullptr;
    QComboBox *m_category = nullptr;
    QListWidget *m_actions = nullptr;
    QGroupBox *m_extraParams = nullptr;
    QLabel *m_parameter1Label = nullptr;
    QComboBox *m_parameter1 = nullptr;
    QPushButton *m_toggle = nullptr;
    QPushButton *m_createOutputOnly = nullptr;
};

// Two bindings are the same for the row's undo button.
bool sameBinding(const midi::ControlMapping &a, const midi::ControlMapping &b);

} // namespace dj

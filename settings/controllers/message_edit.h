#pragma once

#include "midi/mapping_model.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace dj {

// Edits one control of a MIDI controller's mapping: what the controller sends
// for it, as a message template, and up to two messages sent back to it. "Ok"
// checks the form and builds the control afresh; the caller then takes control().
class midi_message_edit : public QDialog
{
    Q_OBJECT
public:
    midi_message_edit(const midi::MidiControl &control, QWidget *parent = nullptr);

    const midi::MidiControl &control() const { return m_control; }

public slots:
    void accept() override;

private slots:
    void on__inputIncrementalCheckBox_toggled(bool on);
    void on__inputRepeaterCheckBox_toggled(bool on);
    void on__typePadRadioButton_clicked();
    void on__typeSliderRadioButton_clicked();
    void on__typeButtonRadioButton_clicked();
    void toggleInputGroupbox(bool checked);

private:
    void buildForm();
    void showInput(const midi::ControlInput &input);
    void showIncremental(bool incremental);
    void setOutputTypesEnabled(bool enabled);
    // Shows the error and returns false.
    bool refuse(const QString &message);
    // False, with nothing appended, when the message does not compile.
    static bool appendOutput(midi::MidiControl &control, int type, const QLineEdit *midi, const QSpinBox *on,
                             const QSpinBox *off, const QLineEdit *name, const QCheckBox *note);

    midi::MidiControl m_control;

    QLineEdit *m_name = nullptr;
    QGroupBox *m_inputGroup = nullptr;
    QRadioButton *m_typeButton = nullptr;
    QRadioButton *m_typeSlider = nullptr;
    QRadioButton *m_typePad = nullptr;
    QCheckBox *m_incremental = nullptr;
    QLabel *m_ratioLabel = nullptr;
    QDoubleSpinBox *m_ratio = nullptr;
    QCheckBox *m_inverted = nullptr;
    QCheckBox *m_velocity = nullptr;
    QCheckBox *m_repeater = nullptr;
    QLabel *m_intervalLabel = nullptr;
    QSpinBox *m_interval = nullptr;
    QLineEdit *m_inputMidi = nullptr;
    QGroupBox *m_incrementalGroup = nullptr;
    QSpinBox *m_downFirst = nullptr;
    QSpinBox *m_downLast = nullptr;
    QSpinBox *m_upFirst = nullptr;
    QSpinBox *m_upLast = nullptr;
    QWidget *m_nonIncremental = nullptr;
    QSpinBox *m_inputOn = nullptr;
    QSpinBox *m_inputOff = nullptr;
    QGroupBox *m_lsbGroup = nullptr;
    QLineEdit *m_lsbMidi = nullptr;
    QSpinBox *m_lsbOn = nullptr;
    QSpinBox *m_lsbOff = nullptr;
    QGroupBox *m_output1Group = nullptr;
    QRadioButton *m_outputTypeButton = nullptr;
    QRadioButton *m_outputTypeSlider = nullptr;
    QRadioButton *m_outputTypeSet = nullptr;
    QLineEdit *m_output1Name = nullptr;
    QLineEdit *m_output1Midi = nullptr;
    QCheckBox *m_output1Note = nullptr;
    QSpinBox *m_output1On = nullptr;
    QSpinBox *m_output1Off = nullptr;
    QGroupBox *m_output2Group = nullptr;
    QLineEdit *m_output2Name = nullptr;
    QLineEdit *m_output2Midi = nullptr;
    QCheckBox *m_output2Note = nullptr;
    QSpinBox *m_output2On = nullptr;
    QSpinBox *m_output2Off = nullptr;
};

// Edits one control of a HID controller's mapping in terms of report fields:
// its first input and its first output. Nothing is refused; what the form
// does not show stays as it was.
class hid_message_edit : public QDialog
{
    Q_OBJECT
public:
    hid_message_edit(const midi::MidiControl &control, QWidget *parent = nullptr);

    const midi::MidiControl &control() const { return m_control; }

public slots:
    void accept() override;

private:
    void buildForm();

    midi::MidiControl m_control;

    QLineEdit *m_name = nullptr;
    QGroupBox *m_inputGroup = nullptr;
    QRadioButton *m_typeButton = nullptr;
    QRadioButton *m_typeSlider = nullptr;
    QRadioButton *m_typePad = nullptr;
    QSpinBox *m_stepsPerTurn = nullptr;
    QCheckBox *m_inverted = nullptr;
    QCheckBox *m_velocity = nullptr;
    QCheckBox *m_incremental = nullptr;
    QSpinBox *m_inputReportId = nullptr;
    QSpinBox *m_inputBitOffset = nullptr;
    QSpinBox *m_inputBitLength = nullptr;
    QSpinBox *m_inputMin = nullptr;
    QSpinBox *m_inputMax = nullptr;
    QGroupBox *m_outputGroup = nullptr;
    QSpinBox *m_outputReportId = nullptr;
    QSpinBox *m_outputReportLength = nullptr;
    QSpinBox *m_outputBitOffset = nullptr;
    QSpinBox *m_outputBitLength = nullptr;
    QSpinBox *m_outputMin = nullptr;
    QSpinBox *m_outputMax = nullptr;
};

} // namespace dj

#pragma once

#include "common/control_value.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace dj {

// Edits one binding's action: the action, its deck, its value and four
// conditions. Every change is written at once into the caller's variables,
// which the caller keeps only when the dialog was accepted; the output line
// shows the action string they make.
class value_edit : public QDialog
{
    Q_OBJECT
public:
    value_edit(int &action, int &channel, control_value &value, int conditions[4], QWidget *parent = nullptr);

private slots:
    void on__deckComboBox_currentIndexChanged(int index);
    void on__actionComboBox_currentIndexChanged(int index);
    void on__typeComboBox_currentIndexChanged(int index);
    void on__valueIntSpinBox_valueChanged(int value);
    void on__valueStringLineEdit_textChanged(const QString &text);
    void on__temporaryYesRadioButton_clicked();
    void on__temporaryNoRadioButton_clicked();
    void on__comboBoxCondition1_currentIndexChanged(int index);
    void on__comboBoxCondition2_currentIndexChanged(int index);
    void on__comboBoxCondition3_currentIndexChanged(int index);
    void on__comboBoxCondition4_currentIndexChanged(int index);

private:
    void buildForm();
    void showValueWidgets();
    void updatePreview();
    void conditionChanged(int condition, int index);

    int &m_action;
    int &m_channel;
    control_value &m_value;
    int *const m_conditions;
    bool m_ready = false;

    QComboBox *m_deck = nullptr;
    QComboBox *m_actionBox = nullptr;
    QComboBox *m_type = nullptr;
    QLabel *m_valueLabel = nullptr;
    QSpinBox *m_number = nullptr;
    QLineEdit *m_text = nullptr;
    QRadioButton *m_temporaryYes = nullptr;
    QRadioButton *m_temporaryNo = nullptr;
    QComboBox *m_conditionBoxes[4] = {};
    QLabel *m_output = nullptr;
};

} // namespace dj

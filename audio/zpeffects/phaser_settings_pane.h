#pragma once

#include "audio/zpeffects/filter_pane.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The phaser's settings form: inside the "Enabled" group box, rows 1-5 on the
// left; rows 6-9, the LFO type, the phase difference and the noise switch on
// the right; the reset button underneath. Row 2 carries the "Use BPM" box.
struct Ui_phaser_settings_pane
{
    static constexpr int kRows = 9;

    QGroupBox *_filterEnabledGroupBox = nullptr;
    QHBoxLayout *columnsLayout = nullptr;
    QVBoxLayout *leftColumn = nullptr;
    QVBoxLayout *rightColumn = nullptr;
    dj::audio::PaneParamRow params[kRows];
    dj::audio::LfoPaneControls lfoControls;
    QCheckBox *_useBpmCheckBox = nullptr;
    QComboBox *_lfoTypeComboBox = nullptr;
    QComboBox *_phaseDifferenceComboBox = nullptr;
    QCheckBox *_enableNosieAdditionCheckBox = nullptr;
    QPushButton *_resetFilterPushButton = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

#pragma once

#include "audio/zpeffects/filter_pane.h"

class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The wah-wah's settings form (649 x 552): inside the "Enabled" group box,
// rows 1-5 on the left; rows 6-9, the LFO type, the phase difference and the
// noise switch on the right; the (hidden) reset button underneath.
struct Ui_wahwah_settings_panel
{
    static constexpr int kRowCount = 9;

    QGroupBox *_filterEnabledGroupBox = nullptr;
    QHBoxLayout *columnsLayout = nullptr;
    QVBoxLayout *leftColumn = nullptr;
    QVBoxLayout *rightColumn = nullptr;
    dj::audio::PaneParamRow params[kRowCount];
    dj::audio::LfoPaneControls lfoControls;
    QComboBox *_lfoTypeComboBox = nullptr;
    QComboBox *_phaseDifferenceComboBox = nullptr;
    QCheckBox *_enableNosieAdditionCheckBox = nullptr;
    QPushButton *_resetFilterPushButton = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

#pragma once

#include "audio/zpeffects/filter_pane.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The delay's settings pane: nine parameter rows in two columns ("Use BPM"
// opening the mapping line of the delay time's row), the LFO type, the phase
// step between the channels and noise addition, inside the "Enabled" group box.
struct Ui_delay_settings_pane
{
    static constexpr int kRowCount = 9;

    QVBoxLayout *enabledLayout = nullptr;
    QGroupBox *_filterEnabledGroupBox = nullptr;
    QHBoxLayout *columnsLayout = nullptr;
    QVBoxLayout *leftColumn = nullptr;
    QVBoxLayout *rightColumn = nullptr;
    dj::audio::PaneParamRow params[kRowCount];
    dj::audio::LfoPaneControls lfoControls;
    QCheckBox *_useBpmCheckBox = nullptr;
    QComboBox *_lfoTypeComboBox = nullptr;
    QComboBox *_phaseDifferenceComboBox = nullptr;
    QCheckBox *_enableNosieAdditionCheckBox = nullptr;
    QPushButton *_resetFilterPushButton = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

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

namespace dj::audio {

// The settings pane of a chorus/flanger filter, inside the "Enabled" group
// box: the preset choice, the nine parameter rows in two columns (rows 1-5 left,
// 6-9 right, row 2 with "Use BPM"), the LFO type, the phase difference between
// channels, the noise-addition box and the hidden reset button.
struct Ui_chorusflanger_settings_pane
{
    static constexpr int kRowCount = 9;

    QVBoxLayout *verticalLayout = nullptr;
    QGroupBox *_filterEnabledGroupBox = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QHBoxLayout *horizontalLayout_presets = nullptr;
    QLabel *label_preset = nullptr;
    QComboBox *_loadPresetComboBox = nullptr;
    QHBoxLayout *horizontalLayout_columns = nullptr;
    QVBoxLayout *verticalLayout_left = nullptr;
    QVBoxLayout *verticalLayout_right = nullptr;
    // LFO depth, rate, delay, feedback, feed-forward, blend, low pass, cross feedback, wetness.
    PaneParamRow params[kRowCount];
    LfoPaneControls lfoControls;
    QCheckBox *_useBpmCheckBox = nullptr;
    QComboBox *_lfoTypeComboBox = nullptr;
    QComboBox *_phaseDifferenceComboBox = nullptr;
    QCheckBox *_enableNosieAdditionCheckBox = nullptr;
    QPushButton *_resetFilterPushButton = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

} // namespace dj::audio

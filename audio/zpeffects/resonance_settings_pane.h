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

// The form of the resonance filters' settings pane (both variants): rows 1-3
// (LFO depth, LFO rate, cutoff) on the left; rows 4 and 5 (resonance, order),
// the LFO type, the phase difference and the noise addition on the right; all
// inside the "Enabled" group box. Row 2's mapping line starts with "Use BPM".
struct Ui_resonancelp_settings_pane
{
    static constexpr int kRowCount = 5;

    QVBoxLayout *enabledLayout = nullptr;
    QGroupBox *_filterEnabledGroupBox = nullptr;
    QHBoxLayout *columnsLayout = nullptr;
    QVBoxLayout *leftColumn = nullptr;
    QVBoxLayout *rightColumn = nullptr;
    dj::audio::PaneParamRow params[kRowCount];
    QCheckBox *_useBpmCheckBox = nullptr;
    QHBoxLayout *lfoTypeLine = nullptr;
    QLabel *lfoTypeLabel = nullptr;
    QComboBox *_lfoTypeComboBox = nullptr;
    QHBoxLayout *phaseLine = nullptr;
    QLabel *phaseDifferenceLabel = nullptr;
    QComboBox *_phaseDifferenceComboBox = nullptr;
    QCheckBox *_enableNosieAdditionCheckBox = nullptr;
    QPushButton *_resetFilterPushButton = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

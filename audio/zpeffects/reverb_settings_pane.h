#pragma once

#include "audio/zpeffects/filter_pane.h"

class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The reverb's settings pane: inside the "Enabled" group box the preset line
// centred on top, the twelve parameter rows in two columns of six, and the
// hold line with the (hidden) reset button.
struct Ui_reverb_settings_pane
{
    static constexpr int kRowCount = 12;

    QVBoxLayout *enabledLayout = nullptr;
    QGroupBox *_filterEnabledGroupBox = nullptr;
    QHBoxLayout *presetLine = nullptr;
    QLabel *label_4 = nullptr;
    QComboBox *_loadPresetComboBox = nullptr;
    QHBoxLayout *columnsLayout = nullptr;
    QVBoxLayout *leftColumn = nullptr;
    QVBoxLayout *rightColumn = nullptr;
    dj::audio::PaneParamRow params[kRowCount];
    QHBoxLayout *holdLine = nullptr;
    QLabel *label_2 = nullptr;
    QComboBox *_holdComboBox = nullptr;
    QPushButton *_resetFilterPushButton = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

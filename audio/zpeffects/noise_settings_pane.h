#pragma once

#include "audio/zpeffects/filter_pane.h"

class QGroupBox;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The noise filter's settings pane: inside the "Enabled" group box the rows of
// the decay time, the noise volume and the noise wetness, the (hidden) reset
// button and a closing spacer.
struct Ui_noise_settings_pane
{
    static constexpr int kRowCount = 3;

    QGroupBox *_filterEnabledGroupBox = nullptr;
    QVBoxLayout *enabledLayout = nullptr;
    dj::audio::PaneParamRow params[kRowCount];
    QPushButton *_resetFilterPushButton = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

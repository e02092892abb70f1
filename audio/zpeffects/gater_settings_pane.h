#pragma once

#include "audio/zpeffects/filter_pane.h"

class QGroupBox;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The gater's settings form (394 x 380): inside the "Enabled" group box the
// decay, ramp and on/off rate rows, the (hidden) reset button underneath.
struct Ui_gater_settings_pane
{
    static constexpr int kRowCount = 3;

    QGroupBox *_filterEnabledGroupBox = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    dj::audio::PaneParamRow params[kRowCount];
    QPushButton *_resetFilterPushButton = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

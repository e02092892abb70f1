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

class EqualizerGraphWidget;

// The settings pane of a parametric EQ filter: the EQ type, the response
// graph, the frequency, Q and gain rows, the noise-addition box and the hidden
// reset button, all inside the "Enabled" group box.
struct Ui_parameq_settings_pane
{
    QVBoxLayout *verticalLayout = nullptr;
    QGroupBox *_filterEnabledGroupBox = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QHBoxLayout *horizontalLayout_6 = nullptr;
    QLabel *label_2 = nullptr;
    QComboBox *_eqTypeComboBox = nullptr;
    EqualizerGraphWidget *_graphWidget = nullptr;
    // Frequency, Q and gain.
    PaneParamRow params[3];
    QCheckBox *_enableNosieAdditionCheckBox = nullptr;
    QPushButton *_resetFilterPushButton = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

} // namespace dj::audio

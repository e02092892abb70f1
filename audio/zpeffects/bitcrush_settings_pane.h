#pragma once

#include "audio/zpeffects/filter_pane.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

// The BitCrush's settings pane: inside the "Enabled" group box the rows of the
// output bits, the downsample factor and the clipping threshold, the overflow
// check box, the (hidden) reset button and a closing spacer.
struct Ui_bitcrush_settings_pane
{
    static constexpr int kRowCount = 3;

    QGroupBox *_filterEnabledGroupBox = nullptr;
    QVBoxLayout *enabledLayout = nullptr;
    dj::audio::PaneParamRow params[kRowCount];
    QCheckBox *_overflowCheckBox = nullptr;
    QPushButton *_resetFilterPushButton = nullptr;
    QSpacerItem *verticalSpacer = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

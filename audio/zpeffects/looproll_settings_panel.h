#pragma once

#include "audio/zpeffects/filter_pane.h"

class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The loop roll's settings pane: inside the "Enabled" group box the rows of
// the loop length, the crossfade and the dry/wet ratio, the fade curve line,
// the (hidden) reset button and a closing spacer.
struct Ui_looproll_settings_panel
{
    static constexpr int kRowCount = 3;

    QGroupBox *_filterEnabledGroupBox = nullptr;
    QVBoxLayout *enabledLayout = nullptr;
    dj::audio::PaneParamRow params[kRowCount];
    QHBoxLayout *fadeLine = nullptr;
    QLabel *label_4 = nullptr;
    QComboBox *_fadeTypeComboBox = nullptr;
    QPushButton *_resetFilterPushButton = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

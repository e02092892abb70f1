#pragma once

#include "audio/zpeffects/filter_pane.h"

class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The automatic gain control's settings form (583 x 493): inside the
// "Enabled" group box the gain, threshold and target rows on the left, the
// attack and release rows (widgets numbered 5 and 6) on the right, the
// (hidden) reset button underneath.
struct Ui_agc_settings_pane
{
    static constexpr int kRowCount = 5;

    QGroupBox *_filterEnabledGroupBox = nullptr;
    QHBoxLayout *columnsLayout = nullptr;
    QVBoxLayout *leftColumn = nullptr;
    QVBoxLayout *rightColumn = nullptr;
    dj::audio::PaneParamRow params[kRowCount];
    QPushButton *_resetFilterPushButton = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

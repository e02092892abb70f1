#pragma once

#include "audio/zpeffects/filter_pane.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

// The settings pane of the dynamics filters: inside the "Enabled" group box
// the operation mode on top, the threshold, ratio and attack rows on the left,
// the release, post gain and look-ahead rows on the right, the channel-link
// check box and the (hidden) reset button.
struct Ui_dynamics_settings_pane
{
    static constexpr int kRowCount = 6;

    QGroupBox *_filterEnabledGroupBox = nullptr;
    QVBoxLayout *enabledLayout = nullptr;
    QHBoxLayout *modeLine = nullptr;
    QLabel *label_2 = nullptr;
    QComboBox *_operationModeComboBox = nullptr;
    QHBoxLayout *columns = nullptr;
    QVBoxLayout *leftColumn = nullptr;
    QVBoxLayout *rightColumn = nullptr;
    dj::audio::PaneParamRow params[kRowCount];
    QCheckBox *_enableChannelLinkCheckBox = nullptr;
    QPushButton *_resetFilterPushButton = nullptr;
    QSpacerItem *verticalSpacer = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

namespace dj::audio {

class ZPFilterBase;

// The first fill from a dynamics filter: hidden reset button, the enabled box,
// the six rows over the static ranges (the threshold's running from 0 down to
// -120) with their value labels, the mode and the channel link. The ratio row
// stays enabled and the mapping combos at "NA" until the user changes them.
void fillDynamicsPane(Ui_dynamics_settings_pane &form, ZPFilterBase &filter, int mode, bool channelLink);
// Connects the controls to the slots of the same names on `filter`.
void connectDynamicsPane(const Ui_dynamics_settings_pane &form, QObject *filter);
// The ratio row after a mode change: disabled showing `notAvailable` for the
// limiter and the noise gate, else enabled over 1..100 with the filter's ratio
// (refilled without echo into the connected filters).
void showRatioRow(Ui_dynamics_settings_pane &form, QWidget *pane, ZPFilterBase &filter, int mode,
                  const QString &notAvailable);

} // namespace dj::audio

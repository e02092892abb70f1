/*
 * Creates the widgets of the delay's settings pane and gives them their translated texts. setupUi
 * builds from the outside in: the enabled box first, because the later builders are handed it,
 * then the nine rows, the LFO controls and the reset button. It ends with retranslateUi, which
 * reads the pointers setupUi has stored and so must not run before it.
 */
#include "audio/zpeffects/delay_settings_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr const char *kContext = "delay_settings_pane";

struct RowText
{
    const char *groupName;
    const char *title;
};

// The position sets the row number: the entry at index 2 is row 3 and fills params[2]. A missing
// entry would still compile and leave null names.
constexpr RowText kRows[Ui_delay_settings_pane::kRowCount] = {
    {"groupBox_3", QT_TRANSLATE_NOOP("delay_settings_pane", "Modulation range in relation to current delay")},
    {"groupBox", QT_TRANSLATE_NOOP("delay_settings_pane", "Modulation frequency (Hz)")},
    {"groupBox_4", QT_TRANSLATE_NOOP("delay_settings_pane", "Mean delay (seconds)")},
    {"groupBox_2", QT_TRANSLATE_NOOP("delay_settings_pane", "Amount of feedback")},
    {"groupBox_5", QT_TRANSLATE_NOOP("delay_settings_pane", "Amount of dry")},
    {"groupBox_7", QT_TRANSLATE_NOOP("delay_settings_pane", "Amount of wet")},
    {"groupBox_8", QT_TRANSLATE_NOOP("delay_settings_pane", "Low pass amount in feedback")},
    {"groupBox_9", QT_TRANSLATE_NOOP("delay_settings_pane", "Amount of cross feedback between channels")},
    {"groupBox_10", QT_TRANSLATE_NOOP("delay_settings_pane", "Amount of wetness(this is closely related to blend)")},
};

// Rows 1-5 stand in the left column, 6-9 in the right one.
constexpr int kLeftRows = 5;

} // namespace

void Ui_delay_settings_pane::setupUi(QWidget *form)
{
    dj::audio::setupPaneForm(form, kContext);
    _filterEnabledGroupBox = dj::audio::buildEnabledGroupBox(form, &enabledLayout);
    columnsLayout = new QHBoxLayout();
    leftColumn = new QVBoxLayout();
    rightColumn = new QVBoxLayout();
    columnsLayout->addLayout(leftColumn);
    columnsLayout->addLayout(rightColumn);
    enabledLayout->addLayout(columnsLayout);
    // Row numbers start at 1 and array indexes at 0: n = 6 fills params[5] and is the first row of
    // the right column.
    for (int n = 1; n <= kRowCount; ++n)
        params[n - 1] = dj::audio::buildParamRow(_filterEnabledGroupBox, n <= kLeftRows ? leftColumn : rightColumn, n,
                                                 kRows[n - 1].groupName);
    leftColumn->addStretch();

    // Comes after the loop because it works on row 3, the mean delay, which has to be built by
    // then.
    lfoControls = dj::audio::buildLfoPaneControls(_filterEnabledGroupBox, rightColumn, &params[2]);
    // These repeat pointers held in lfoControls, which is what retranslateUi uses.
    _useBpmCheckBox = lfoControls.useBpm;
    _lfoTypeComboBox = lfoControls.lfoType;
    _phaseDifferenceComboBox = lfoControls.phase;
    _enableNosieAdditionCheckBox = lfoControls.noiseAddition;
    rightColumn->addStretch();

    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, enabledLayout);

    retranslateUi(form);
    _lfoTypeComboBox->setCurrentIndex(0);
    _phaseDifferenceComboBox->setCurrentIndex(0);
}

void Ui_delay_settings_pane::retranslateUi(QWidget *form)
{
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    for (int n = 0; n < kRowCount; ++n)
        dj::audio::retranslateParamRow(params[n], kContext, kRows[n].title);
    dj::audio::retranslateLfoPaneControls(lfoControls, kContext);
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

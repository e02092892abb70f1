/*
 * Builds the wah-wah's two-column settings form and sets its translated texts. One shared helper
 * creates the columns and fills the row array, after which setupUi adjusts the spacing, adds the
 * LFO controls on the right and places the reset button under both columns. retranslateUi is the
 * last step and can be repeated, as it changes texts through the stored rows and controls.
 */
#include "audio/zpeffects/wahwah_settings_panel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr const char *kContext = "wahwah_settings_panel";

constexpr dj::audio::PaneRowText kRows[Ui_wahwah_settings_panel::kRowCount] = {
    {"groupBox_3", "label_9", QT_TRANSLATE_NOOP("wahwah_settings_panel", "Mid frequency")},
    {"groupBox", "label", QT_TRANSLATE_NOOP("wahwah_settings_panel", "Modulation range")},
    {"groupBox_4", "label_13", QT_TRANSLATE_NOOP("wahwah_settings_panel", "Modulation frequency ( in Hz)")},
    {"groupBox_2", "label_7", QT_TRANSLATE_NOOP("wahwah_settings_panel", "Amount of feedback")},
    {"groupBox_5", "label_14",
     QT_TRANSLATE_NOOP("wahwah_settings_panel", "Amount of feedforward (modulation output)")},
    {"groupBox_7", "label_15", QT_TRANSLATE_NOOP("wahwah_settings_panel", "Amount of blend (modulation input)")},
    {"groupBox_8", "label_16",
     QT_TRANSLATE_NOOP("wahwah_settings_panel", "Amount of low pass filtering in feedback")},
    {"groupBox_9", "label_17",
     QT_TRANSLATE_NOOP("wahwah_settings_panel", "crosschannel amount of processed samples")},
    {"groupBox_10", "label_18", QT_TRANSLATE_NOOP("wahwah_settings_panel", "Amount of effect")},
};

// The first five table entries form the left column and the other four the right one.
constexpr int kLeftRows = 5;

} // namespace

void Ui_wahwah_settings_panel::setupUi(QWidget *form)
{
    dj::audio::setupPaneForm(form, kContext);
    form->resize(649, 552);
    // Needed just while building, so it stays local; the columns are kept as members.
    QVBoxLayout *inner = nullptr;
    _filterEnabledGroupBox = dj::audio::buildEnabledGroupBox(form, &inner);
    inner->setSpacing(0);
    const dj::audio::PaneColumns columns =
        dj::audio::buildRowColumns(_filterEnabledGroupBox, inner, params, kRows, kRowCount, kLeftRows);
    columnsLayout = columns.columns;
    columnsLayout->setSpacing(9);
    leftColumn = columns.left;
    leftColumn->setSpacing(3);
    rightColumn = columns.right;
    rightColumn->setSpacing(3);
    // Collects the spare height below the five rows, so they stay together at the top.
    leftColumn->addStretch();
    // No row is passed here, whereas the phaser hands over its modulation frequency row;
    // accordingly this pane keeps no pointer to a BPM box. Calling it before
    // rightColumn->addStretch() keeps the controls directly under the rows.
    lfoControls = dj::audio::buildLfoPaneControls(_filterEnabledGroupBox, rightColumn, nullptr);
    // The labels come from the shared builder, so this form's own object names can be set only
    // afterwards.
    lfoControls.lfoTypeLabel->setObjectName(QStringLiteral("label_2"));
    lfoControls.phaseLabel->setObjectName(QStringLiteral("label_3"));
    // Gives the first item of the phase line the stretch factor 1, so it takes the spare width
    // there.
    lfoControls.phaseLine->setStretch(0, 1);
    _lfoTypeComboBox = lfoControls.lfoType;
    _phaseDifferenceComboBox = lfoControls.phase;
    _enableNosieAdditionCheckBox = lfoControls.noiseAddition;
    rightColumn->addStretch();
    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, inner);
    inner->addStretch();
    retranslateUi(form);
}

void Ui_wahwah_settings_panel::retranslateUi(QWidget *form)
{
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    for (int r = 0; r < kRowCount; ++r)
        dj::audio::retranslateParamRow(params[r], kContext, kRows[r].title);
    dj::audio::retranslateLfoPaneControls(lfoControls, kContext);
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

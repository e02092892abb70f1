/*
 * Builds the phaser's two-column settings form and sets its translated texts. setupUi lays out the
 * empty columns first, fills them with the numbered rows, then adds the LFO controls below the
 * right-hand rows and the reset button below both columns. retranslateUi runs last and relies on
 * the rows and controls stored by then, so it can be repeated for a language change once the form
 * exists.
 */
#include "audio/zpeffects/phaser_settings_pane.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr const char *kContext = "phaser_settings_pane";

constexpr const char *kRowGroupNames[Ui_phaser_settings_pane::kRows] = {
    "_param1GroupBox", "_param2GroupBox", "_param3GroupBox", "_param4GroupBox", "_param5GroupBox",
    "_param6GroupBox", "_param7GroupBox", "_param8GroupBox", "_param9GroupBox"};

// Titles share the index of kRowGroupNames and params, so reordering one table alone would put a
// title on the wrong row.
constexpr const char *kRowTitles[Ui_phaser_settings_pane::kRows] = {
    QT_TRANSLATE_NOOP("phaser_settings_pane", "Modulation range"),
    QT_TRANSLATE_NOOP("phaser_settings_pane", "Modulation frequency (Hz)"),
    QT_TRANSLATE_NOOP("phaser_settings_pane", "Amount of feedback"),
    QT_TRANSLATE_NOOP("phaser_settings_pane", "Amount of feedforward (modulation output)"),
    QT_TRANSLATE_NOOP("phaser_settings_pane", "Amount of blend (modulation input)"),
    QT_TRANSLATE_NOOP("phaser_settings_pane", "Low pass amount in feedback"),
    QT_TRANSLATE_NOOP("phaser_settings_pane", "Crosschannel amount of processed samples"),
    QT_TRANSLATE_NOOP("phaser_settings_pane", "Amount of effect(Wetness)"),
    QT_TRANSLATE_NOOP("phaser_settings_pane", "Number of phaser stages"),
};

} // namespace

void Ui_phaser_settings_pane::setupUi(QWidget *form)
{
    dj::audio::setupPaneForm(form, kContext);
    QVBoxLayout *inner = nullptr;
    _filterEnabledGroupBox = dj::audio::buildEnabledGroupBox(form, &inner);
    columnsLayout = new QHBoxLayout();
    leftColumn = new QVBoxLayout();
    rightColumn = new QVBoxLayout();
    columnsLayout->addLayout(leftColumn);
    columnsLayout->addLayout(rightColumn);
    inner->addLayout(columnsLayout);
    // Rows 1 to 5 go left and 6 to 9 right; row 6, for example, is stored in params[5] and opens
    // the right column.
    for (int n = 1; n <= kRows; ++n)
        params[n - 1] = dj::audio::buildParamRow(_filterEnabledGroupBox, n <= 5 ? leftColumn : rightColumn, n,
                                                 kRowGroupNames[n - 1]);

    // params[1] is row 2, the modulation frequency. It must already be built when its address is
    // passed, so this call stays after the loop.
    lfoControls = dj::audio::buildLfoPaneControls(_filterEnabledGroupBox, rightColumn, &params[1]);
    // These are further pointers to the same widgets, not separate controls; lfoControls is kept
    // whole for retranslateUi.
    _useBpmCheckBox = lfoControls.useBpm;
    _lfoTypeComboBox = lfoControls.lfoType;
    _phaseDifferenceComboBox = lfoControls.phase;
    _enableNosieAdditionCheckBox = lfoControls.noiseAddition;
    rightColumn->addStretch();

    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, inner);
    retranslateUi(form);
}

void Ui_phaser_settings_pane::retranslateUi(QWidget *form)
{
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    for (int n = 0; n < kRows; ++n)
        dj::audio::retranslateParamRow(params[n], kContext, kRowTitles[n]);
    dj::audio::retranslateLfoPaneControls(lfoControls, kContext);
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

/*
 * Builds the two-column settings form of the resonance filters and sets its translated texts. Each
 * column is filled on its own and then joined to the shared row layout, which in turn enters the
 * group box's layout above the reset button. The texts come last, through retranslateUi, which
 * needs the rows that setupUi stored.
 */
#include "audio/zpeffects/resonance_settings_pane.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The context differs from the file's name; it is part of the translation key, so renaming it
// would lose the lookups.
constexpr const char *kContext = "resonancelp_settings_pane";

constexpr const char *kRowGroupNames[Ui_resonancelp_settings_pane::kRowCount] = {
    "_param1GroupBox", "_param2GroupBox", "_param3GroupBox", "_param4GroupBox", "_param5GroupBox"};

constexpr const char *kRowTitles[Ui_resonancelp_settings_pane::kRowCount] = {
    "Modulation between the CutOff and the Depth(Hz)", "Modulation frequency(Hz)", "Cut-off frequency(Hz)",
    "Filter resonance at cutoff", "Filter order"};

// Returns a new item on every call, because a layout takes ownership of the item added to it and
// one spacer cannot be shared between layouts.
QSpacerItem *verticalSpacer()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

} // namespace

void Ui_resonancelp_settings_pane::setupUi(QWidget *form)
{
    dj::audio::setupPaneForm(form, kContext);
    _filterEnabledGroupBox = dj::audio::buildEnabledGroupBox(form, &enabledLayout);

    columnsLayout = new QHBoxLayout();
    leftColumn = new QVBoxLayout();
    for (int n = 1; n <= 3; ++n)
        params[n - 1] = dj::audio::buildParamRow(_filterEnabledGroupBox, leftColumn, n, kRowGroupNames[n - 1]);
    leftColumn->addItem(verticalSpacer());
    columnsLayout->addLayout(leftColumn);

    rightColumn = new QVBoxLayout();
    // Continues the numbering of the left column: rows 4 and 5 are stored in params[3] and
    // params[4], matching the name and title tables.
    for (int n = 4; n <= 5; ++n)
        params[n - 1] = dj::audio::buildParamRow(_filterEnabledGroupBox, rightColumn, n, kRowGroupNames[n - 1]);
    // Placed before the LFO controls are added, so the spare height falls between the rows and
    // those controls.
    rightColumn->addItem(verticalSpacer());

    lfoControls = dj::audio::buildLfoPaneControls(_filterEnabledGroupBox, rightColumn, &params[1]);
    _useBpmCheckBox = lfoControls.useBpm;
    _lfoTypeComboBox = lfoControls.lfoType;
    _phaseDifferenceComboBox = lfoControls.phase;
    _enableNosieAdditionCheckBox = lfoControls.noiseAddition;
    columnsLayout->addLayout(rightColumn);
    enabledLayout->addLayout(columnsLayout);

    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, enabledLayout);
    enabledLayout->addItem(verticalSpacer());

    retranslateUi(form);
}

void Ui_resonancelp_settings_pane::retranslateUi(QWidget *form)
{
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    for (int i = 0; i < kRowCount; ++i)
        dj::audio::retranslateParamRow(params[i], kContext, kRowTitles[i]);
    dj::audio::retranslateLfoPaneControls(lfoControls, kContext);
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

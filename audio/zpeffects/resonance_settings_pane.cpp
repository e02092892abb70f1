#include "audio/zpeffects/resonance_settings_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <iterator>

namespace {

constexpr const char *kContext = "resonancelp_settings_pane";

constexpr const char *kRowGroupNames[Ui_resonancelp_settings_pane::kRowCount] = {
    "_param1GroupBox", "_param2GroupBox", "_param3GroupBox", "_param4GroupBox", "_param5GroupBox"};

constexpr const char *kRowTitles[Ui_resonancelp_settings_pane::kRowCount] = {
    "Modulation between the CutOff and the Depth(Hz)", "Modulation frequency(Hz)", "Cut-off frequency(Hz)",
    "Filter resonance at cutoff", "Filter order"};

constexpr const char *kLfoTypes[] = {"Sinusoidal oscillator", "Saw oscillator", "Triangular oscillator",
                                     "No oscillator"};
constexpr const char *kPhaseSteps[] = {"0", "90", "180", "270"};

QSpacerItem *verticalSpacer()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

QSpacerItem *horizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QComboBox *comboWithItems(QWidget *parent, const char *name, int count)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i < count; ++i)
        combo->addItem(QString());
    return combo;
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
    for (int n = 4; n <= 5; ++n)
        params[n - 1] = dj::audio::buildParamRow(_filterEnabledGroupBox, rightColumn, n, kRowGroupNames[n - 1]);
    rightColumn->addItem(verticalSpacer());

    lfoTypeLine = new QHBoxLayout();
    lfoTypeLabel = new QLabel(_filterEnabledGroupBox);
    lfoTypeLine->addWidget(lfoTypeLabel);
    _lfoTypeComboBox = comboWithItems(_filterEnabledGroupBox, "_lfoTypeComboBox", int(std::size(kLfoTypes)));
    lfoTypeLine->addWidget(_lfoTypeComboBox);
    rightColumn->addLayout(lfoTypeLine);

    phaseLine = new QHBoxLayout();
    phaseDifferenceLabel = new QLabel(_filterEnabledGroupBox);
    phaseLine->addWidget(phaseDifferenceLabel);
    _phaseDifferenceComboBox =
        comboWithItems(_filterEnabledGroupBox, "_phaseDifferenceComboBox", int(std::size(kPhaseSteps)));
    _phaseDifferenceComboBox->setMaximumWidth(56); // narrow, yet wide enough for "270" beside the arrow
    phaseLine->addWidget(_phaseDifferenceComboBox);
    rightColumn->addLayout(phaseLine);

    _enableNosieAdditionCheckBox = new QCheckBox(_filterEnabledGroupBox);
    _enableNosieAdditionCheckBox->setObjectName(QStringLiteral("_enableNosieAdditionCheckBox"));
    rightColumn->addWidget(_enableNosieAdditionCheckBox);
    columnsLayout->addLayout(rightColumn);
    enabledLayout->addLayout(columnsLayout);

    // Row 2's mapping line: "Use BPM" (box after the text) and a spacer before the mapping.
    const dj::audio::PaneParamRow &rate = params[1];
    _useBpmCheckBox = new QCheckBox(rate.groupBox);
    _useBpmCheckBox->setObjectName(QStringLiteral("_useBpmCheckBox"));
    _useBpmCheckBox->setLayoutDirection(Qt::RightToLeft);
    _useBpmCheckBox->setChecked(true);
    rate.mappingLine->insertWidget(0, _useBpmCheckBox);
    rate.mappingLine->insertItem(1, horizontalSpacer());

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
    _useBpmCheckBox->setText(QCoreApplication::translate(kContext, "Use BPM"));
    lfoTypeLabel->setText(QCoreApplication::translate(kContext, "Lfo type:"));
    for (int i = 0; i < int(std::size(kLfoTypes)); ++i)
        _lfoTypeComboBox->setItemText(i, QCoreApplication::translate(kContext, kLfoTypes[i]));
    phaseDifferenceLabel->setText(QCoreApplication::translate(kContext, "Phase difference between channels"));
    for (int i = 0; i < int(std::size(kPhaseSteps)); ++i)
        _phaseDifferenceComboBox->setItemText(i, QCoreApplication::translate(kContext, kPhaseSteps[i]));
    _enableNosieAdditionCheckBox->setText(
        QCoreApplication::translate(kContext, "Enable noise addition to avoid denormals"));
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

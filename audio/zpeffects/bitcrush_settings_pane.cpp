/*
 * Builds the bit crusher's form from the shared pane helpers and adds a check box of its own.
 * Widgets join enabledLayout from top to bottom, so the order of the calls in setupUi is the order
 * on screen. setupUi ends with retranslateUi, which sets the texts and needs the widgets to exist.
 */
#include "audio/zpeffects/bitcrush_settings_pane.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr const char *kContext = "bitcrush_settings_pane";
constexpr const char *kRowGroups[Ui_bitcrush_settings_pane::kRowCount] = {"groupBox", "groupBox_2", "groupBox_3"};
constexpr const char *kRowTitles[Ui_bitcrush_settings_pane::kRowCount] = {
    "Output bit depth", "Downsample factor", "Clipping threshold in dB"};

} // namespace

void Ui_bitcrush_settings_pane::setupUi(QWidget *form)
{
    dj::audio::setupPaneForm(form, kContext);
    _filterEnabledGroupBox = dj::audio::buildEnabledGroupBox(form, &enabledLayout);
    // n is the 1-based number given to the row's widgets, while the arrays count from 0: n = 1
    // fills params[0] from kRowGroups[0].
    for (int n = 1; n <= kRowCount; ++n)
        params[n - 1] = dj::audio::buildParamRow(_filterEnabledGroupBox, enabledLayout, n, kRowGroups[n - 1]);
    _overflowCheckBox = new QCheckBox(_filterEnabledGroupBox);
    _overflowCheckBox->setObjectName(QStringLiteral("_overflowCheckBox"));
    enabledLayout->addWidget(_overflowCheckBox);
    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, enabledLayout);
    // The spacer expands vertically, so spare height gathers below the reset button instead of
    // spreading the rows apart.
    verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    enabledLayout->addItem(verticalSpacer);
    retranslateUi(form);
}

void Ui_bitcrush_settings_pane::retranslateUi(QWidget *form)
{
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    for (int n = 0; n < kRowCount; ++n)
        dj::audio::retranslateParamRow(params[n], kContext, kRowTitles[n]);
    _overflowCheckBox->setText(
        QCoreApplication::translate(kContext, "Enable overflow of values above clipping threshold"));
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

/*
 * Builds the noise filter's settings form and fills in its translated texts. setupUi creates the
 * widgets from top to bottom and finishes with retranslateUi, which can run again by itself to
 * refresh the texts. That second method works through the pointers setupUi stored, so setupUi has
 * to come first.
 */
#include "audio/zpeffects/noise_settings_pane.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr const char *kContext = "noise_settings_pane";

constexpr dj::audio::PaneRowText kRows[Ui_noise_settings_pane::kRowCount] = {
    {"_groupBox1", "label", QT_TRANSLATE_NOOP("noise_settings_pane", "Decay rate in miliseconds")},
    {"_groupBox2", "label_7", QT_TRANSLATE_NOOP("noise_settings_pane", "Noise volume")},
    {"groupBox_3", "label_9", QT_TRANSLATE_NOOP("noise_settings_pane", "Noise wetness")},
};

} // namespace

void Ui_noise_settings_pane::setupUi(QWidget *form)
{
    dj::audio::setupPaneForm(form, kContext);
    form->resize(394, 380);
    _filterEnabledGroupBox = dj::audio::buildEnabledGroupBox(form, &enabledLayout);
    // The builder gets a one-based row number while both arrays are zero-based: row 1 takes its
    // names from kRows[0] and lands in params[0].
    for (int n = 1; n <= kRowCount; ++n)
        params[n - 1] = dj::audio::buildNamedParamRow(_filterEnabledGroupBox, enabledLayout, n, kRows[n - 1]);
    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, enabledLayout);
    enabledLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    retranslateUi(form);
}

void Ui_noise_settings_pane::retranslateUi(QWidget *form)
{
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    for (int n = 0; n < kRowCount; ++n)
        dj::audio::retranslateParamRow(params[n], kContext, kRows[n].title);
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

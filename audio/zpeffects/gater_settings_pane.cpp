/*
 * Builds the gater's form top down into one vertical layout and keeps the created widgets in the
 * struct, so that a later language change can go through retranslateUi alone. Both passes walk
 * kRows, which ties each row's object names to its title.
 */
#include "audio/zpeffects/gater_settings_pane.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Must equal the literal context in the QT_TRANSLATE_NOOP entries below, or the row titles are
// looked up in the wrong context and stay untranslated.
constexpr const char *kContext = "gater_settings_pane";

constexpr dj::audio::PaneRowText kRows[Ui_gater_settings_pane::kRowCount] = {
    {"groupBox", "label", QT_TRANSLATE_NOOP("gater_settings_pane", "Decay rate in miliseconds")},
    {"groupBox_2", "label_7", QT_TRANSLATE_NOOP("gater_settings_pane", "Ramp in rate in miliseconds")},
    {"groupBox_3", "label_9",
     QT_TRANSLATE_NOOP("gater_settings_pane", "On/off rate in beats 0...5 = Off--1/2--1/4--1/8--1/16--1/32")},
};

} // namespace

void Ui_gater_settings_pane::setupUi(QWidget *form)
{
    dj::audio::setupPaneForm(form, kContext);
    form->resize(394, 380);
    _filterEnabledGroupBox = dj::audio::buildEnabledGroupBox(form, &verticalLayout_2);
    // Rows are numbered from 1: params[0] is built as row 1, params[2] as row 3.
    for (int r = 0; r < kRowCount; ++r)
        params[r] = dj::audio::buildNamedParamRow(_filterEnabledGroupBox, verticalLayout_2, r + 1, kRows[r]);
    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, verticalLayout_2);
    verticalLayout_2->addStretch();
    // Comes last because it passes on the widget pointers stored above.
    retranslateUi(form);
}

void Ui_gater_settings_pane::retranslateUi(QWidget *form)
{
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    for (int r = 0; r < kRowCount; ++r)
        dj::audio::retranslateParamRow(params[r], kContext, kRows[r].title);
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

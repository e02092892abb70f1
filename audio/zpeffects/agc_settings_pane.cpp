/*
 * Builds the gain control's form out of the shared pane helpers and gives it its texts. setupUi
 * creates the group box first, since the rows and the reset button go inside it, and calls
 * retranslateUi last, once the widgets it writes to exist. A later change of language needs
 * retranslateUi alone, with setupUi run before it.
 */
#include "audio/zpeffects/agc_settings_pane.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr const char *kContext = "agc_settings_pane";

// kRows, kNumbers and params share one index, so a row's title, widget number and stored widgets
// have to stay at the same place in each.
constexpr dj::audio::PaneRowText kRows[Ui_agc_settings_pane::kRowCount] = {
    {"groupBox_3", "label_9", QT_TRANSLATE_NOOP("agc_settings_pane", "Gain(dB)")},
    {"groupBox", "label", QT_TRANSLATE_NOOP("agc_settings_pane", "Threshold(dB)")},
    {"groupBox_4", "label_13", QT_TRANSLATE_NOOP("agc_settings_pane", "Target(dB)")},
    {"groupBox_5", "label_14", QT_TRANSLATE_NOOP("agc_settings_pane", "Attack(ms)")},
    {"groupBox_7", "label_15", QT_TRANSLATE_NOOP("agc_settings_pane", "Release(ms)")},
};

// The number in each row's widget names: the attack and release rows are 5 and 6.
constexpr int kNumbers[Ui_agc_settings_pane::kRowCount] = {1, 2, 3, 5, 6};
// Rows 0 to 2 fill the left column, rows 3 and 4 the right one.
constexpr int kLeftRows = 3;

} // namespace

void Ui_agc_settings_pane::setupUi(QWidget *form)
{
    dj::audio::setupPaneForm(form, kContext);
    form->resize(583, 493);
    QVBoxLayout *inner = nullptr;
    _filterEnabledGroupBox = dj::audio::buildEnabledGroupBox(form, &inner);
    const dj::audio::PaneColumns columns =
        dj::audio::buildRowColumns(_filterEnabledGroupBox, inner, params, kRows, kRowCount, kLeftRows, kNumbers);
    columnsLayout = columns.columns;
    leftColumn = columns.left;
    rightColumn = columns.right;
    rightColumn->addStretch();
    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, inner);
    inner->addStretch();
    retranslateUi(form);
}

void Ui_agc_settings_pane::retranslateUi(QWidget *form)
{
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    for (int r = 0; r < kRowCount; ++r)
        dj::audio::retranslateParamRow(params[r], kContext, kRows[r].title);
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

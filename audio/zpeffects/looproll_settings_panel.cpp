/*
 * Builds the widgets of the loop roll pane and fills in their texts in a separate step. setupUi
 * creates the group box first, because the parameter rows, the fade line and the reset button all
 * go into its layout, and then calls retranslateUi, which can run again later to renew the texts.
 * Both walk kRows and kFadeCurves in the same order, so a table position is also the row or combo
 * index.
 */
#include "audio/zpeffects/looproll_settings_panel.h"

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

// Must equal the context literal in the QT_TRANSLATE_NOOP entries, as Qt looks a text up by
// context and source string together.
constexpr const char *kContext = "looproll_settings_panel";

constexpr dj::audio::PaneRowText kRows[Ui_looproll_settings_panel::kRowCount] = {
    {"groupBox", "label", QT_TRANSLATE_NOOP("looproll_settings_panel", "Loop length as multiple of one beat")},
    {"groupBox_2", "label_7",
     QT_TRANSLATE_NOOP("looproll_settings_panel", "Crossfade length in milliseconds at loop endpoint")},
    {"groupBox_3", "label_9",
     QT_TRANSLATE_NOOP("looproll_settings_panel", "mixing ratio between looped and non looped stream")},
};

constexpr const char *kFadeCurves[] = {"Linear", "Square Root", "Fade Cosine"};

} // namespace

void Ui_looproll_settings_panel::setupUi(QWidget *form)
{
    dj::audio::setupPaneForm(form, kContext);
    form->resize(394, 380);
    _filterEnabledGroupBox = dj::audio::buildEnabledGroupBox(form, &enabledLayout);
    for (int n = 1; n <= kRowCount; ++n)
        params[n - 1] = dj::audio::buildNamedParamRow(_filterEnabledGroupBox, enabledLayout, n, kRows[n - 1]);

    fadeLine = new QHBoxLayout();
    label_4 = new QLabel(_filterEnabledGroupBox);
    label_4->setObjectName(QStringLiteral("label_4"));
    fadeLine->addWidget(label_4);
    _fadeTypeComboBox = new QComboBox(_filterEnabledGroupBox);
    _fadeTypeComboBox->setObjectName(QStringLiteral("_fadeTypeComboBox"));
    _fadeTypeComboBox->setMinimumWidth(160);
    // Empty items reserve the indexes; retranslateUi only sets texts on items that exist.
    for (int i = 0; i < int(std::size(kFadeCurves)); ++i)
        _fadeTypeComboBox->addItem(QString());
    fadeLine->addWidget(_fadeTypeComboBox);
    fadeLine->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The layout takes ownership of the line, while the label and the combo belong to the group
    // box, so none of them needs a delete here.
    enabledLayout->addLayout(fadeLine);

    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, enabledLayout);
    enabledLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    retranslateUi(form);
    _fadeTypeComboBox->setCurrentIndex(0);
}

void Ui_looproll_settings_panel::retranslateUi(QWidget *form)
{
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    for (int n = 0; n < kRowCount; ++n)
        dj::audio::retranslateParamRow(params[n], kContext, kRows[n].title);
    label_4->setText(QCoreApplication::translate(kContext, "Fade curves"));
    for (int i = 0; i < int(std::size(kFadeCurves)); ++i)
        _fadeTypeComboBox->setItemText(i, QCoreApplication::translate(kContext, kFadeCurves[i]));
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

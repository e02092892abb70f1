#include "audio/zpeffects/delay_settings_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

namespace {

constexpr const char *kContext = "delay_settings_pane";

struct RowText
{
    const char *groupName;
    const char *title;
};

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

// Room beside a group box title: its indent and the frame.
constexpr int kTitleMargin = 30;

// Rows 1-5 stand in the left column, 6-9 in the right one.
constexpr int kLeftRows = 5;

constexpr const char *kLfoTypes[] = {
    QT_TRANSLATE_NOOP("delay_settings_pane", "Sinusoidal oscillator"),
    QT_TRANSLATE_NOOP("delay_settings_pane", "Saw oscillator"),
    QT_TRANSLATE_NOOP("delay_settings_pane", "Triangular oscillator"),
    QT_TRANSLATE_NOOP("delay_settings_pane", "No oscillator"),
};

constexpr const char *kPhaseSteps[] = {"0", "90", "180", "270"};

QComboBox *buildCombo(QWidget *parent, QVBoxLayout *column, QHBoxLayout **line, QLabel **label, const char *name,
                      int items)
{
    *line = new QHBoxLayout();
    *label = new QLabel(parent);
    (*line)->addWidget(*label);
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i < items; ++i)
        combo->addItem(QString());
    (*line)->addWidget(combo);
    column->addLayout(*line);
    return combo;
}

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
    for (int n = 1; n <= kRowCount; ++n)
        params[n - 1] = dj::audio::buildParamRow(_filterEnabledGroupBox, n <= kLeftRows ? leftColumn : rightColumn, n,
                                                 kRows[n - 1].groupName);
    leftColumn->addStretch();

    _useBpmCheckBox = new QCheckBox(params[2].groupBox);
    _useBpmCheckBox->setObjectName(QStringLiteral("_useBpmCheckBox"));
    _useBpmCheckBox->setChecked(true);
    params[2].mappingLine->insertWidget(0, _useBpmCheckBox);

    _lfoTypeComboBox = buildCombo(_filterEnabledGroupBox, rightColumn, &lfoTypeLine, &lfoTypeLabel,
                                  "_lfoTypeComboBox", int(std::size(kLfoTypes)));
    _phaseDifferenceComboBox = buildCombo(_filterEnabledGroupBox, rightColumn, &phaseLine, &phaseDifferenceLabel,
                                          "_phaseDifferenceComboBox", int(std::size(kPhaseSteps)));
    _enableNosieAdditionCheckBox = new QCheckBox(_filterEnabledGroupBox);
    _enableNosieAdditionCheckBox->setObjectName(QStringLiteral("_enableNosieAdditionCheckBox"));
    rightColumn->addWidget(_enableNosieAdditionCheckBox);
    rightColumn->addStretch();

    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, enabledLayout);

    retranslateUi(form);
    // Group boxes do not widen for their titles; the long ones would be cut.
    for (const dj::audio::PaneParamRow &row : params) {
        QFont bold = row.groupBox->font();
        bold.setBold(true);
        row.groupBox->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(row.groupBox->title()) + kTitleMargin);
    }
    _lfoTypeComboBox->setCurrentIndex(0);
    _phaseDifferenceComboBox->setCurrentIndex(0);
}

void Ui_delay_settings_pane::retranslateUi(QWidget *form)
{
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    for (int n = 0; n < kRowCount; ++n)
        dj::audio::retranslateParamRow(params[n], kContext, kRows[n].title);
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

#include "audio/zpeffects/phaser_settings_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <iterator>

namespace {

constexpr const char *kContext = "phaser_settings_pane";

constexpr const char *kRowGroupNames[Ui_phaser_settings_pane::kRows] = {
    "_param1GroupBox", "_param2GroupBox", "_param3GroupBox", "_param4GroupBox", "_param5GroupBox",
    "_param6GroupBox", "_param7GroupBox", "_param8GroupBox", "_param9GroupBox"};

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

constexpr const char *kLfoTypes[] = {
    QT_TRANSLATE_NOOP("phaser_settings_pane", "Sinusoidal oscillator"),
    QT_TRANSLATE_NOOP("phaser_settings_pane", "Saw oscillator"),
    QT_TRANSLATE_NOOP("phaser_settings_pane", "Triangular oscillator"),
    QT_TRANSLATE_NOOP("phaser_settings_pane", "No oscillator"),
};

constexpr const char *kPhaseSteps[] = {"0", "90", "180", "270"};

// A line of a label and a combo with `items` empty entries, added to `layout`.
QComboBox *addComboLine(QWidget *parent, QVBoxLayout *layout, QHBoxLayout **line, QLabel **label, const char *name,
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
    layout->addLayout(*line);
    return combo;
}

// Wide enough for the bold title and its inset, which the group box itself does not count.
void fitTitle(QGroupBox *box)
{
    QFont bold = box->font();
    bold.setBold(true);
    box->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(box->title()) + 40);
}

QString translated(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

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
    for (int n = 1; n <= kRows; ++n)
        params[n - 1] = dj::audio::buildParamRow(_filterEnabledGroupBox, n <= 5 ? leftColumn : rightColumn, n,
                                                 kRowGroupNames[n - 1]);

    // Row 2's mapping line starts with "Use BPM" (box after the text) and a spacer.
    _useBpmCheckBox = new QCheckBox(params[1].groupBox);
    _useBpmCheckBox->setObjectName(QStringLiteral("_useBpmCheckBox"));
    _useBpmCheckBox->setLayoutDirection(Qt::RightToLeft);
    _useBpmCheckBox->setChecked(true);
    params[1].mappingLine->insertWidget(0, _useBpmCheckBox);
    params[1].mappingLine->insertItem(1, new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));

    _lfoTypeComboBox = addComboLine(_filterEnabledGroupBox, rightColumn, &lfoTypeLine, &lfoTypeLabel,
                                    "_lfoTypeComboBox", int(std::size(kLfoTypes)));
    _phaseDifferenceComboBox = addComboLine(_filterEnabledGroupBox, rightColumn, &phaseDifferenceLine,
                                            &phaseDifferenceLabel, "_phaseDifferenceComboBox",
                                            int(std::size(kPhaseSteps)));
    _enableNosieAdditionCheckBox = new QCheckBox(_filterEnabledGroupBox);
    _enableNosieAdditionCheckBox->setObjectName(QStringLiteral("_enableNosieAdditionCheckBox"));
    rightColumn->addWidget(_enableNosieAdditionCheckBox);
    rightColumn->addStretch();

    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, inner);
    retranslateUi(form);
}

void Ui_phaser_settings_pane::retranslateUi(QWidget *form)
{
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    for (int n = 0; n < kRows; ++n) {
        dj::audio::retranslateParamRow(params[n], kContext, kRowTitles[n]);
        fitTitle(params[n].groupBox);
    }
    _useBpmCheckBox->setText(translated("Use BPM"));
    lfoTypeLabel->setText(translated("Lfo type:"));
    for (int i = 0; i < int(std::size(kLfoTypes)); ++i)
        _lfoTypeComboBox->setItemText(i, translated(kLfoTypes[i]));
    phaseDifferenceLabel->setText(translated("Phase difference between channels"));
    for (int i = 0; i < int(std::size(kPhaseSteps)); ++i)
        _phaseDifferenceComboBox->setItemText(i, translated(kPhaseSteps[i]));
    _enableNosieAdditionCheckBox->setText(translated("Enable noise addition to avoid denormals"));
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

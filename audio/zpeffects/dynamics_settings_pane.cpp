/*
 * Builds and translates the settings pane of the dynamics filters and ties it to a filter. setupUi
 * creates the controls and ends with retranslateUi; only then can fillDynamicsPane show a filter's
 * state and connectDynamicsPane pass later changes on to the filter's slots. showRatioRow
 * refreshes the one row whose use depends on the mode. Row order is shared by kRows, params, the
 * filter's parameter numbers and ZPFilterDynamics::kParamRows, so a row can be moved only in all
 * of them together.
 */
#include "audio/zpeffects/dynamics_settings_pane.h"

#include "audio/zpeffects/float_triple_slider.h"
#include "audio/zpeffects/zpfilter_dynamics.h"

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

constexpr const char *kContext = "dynamics_settings_pane";
constexpr int kRatioRow = 1;

struct RowForm
{
    const char *group;
    const char *uidLabel;
    const char *title;
};

// Rows 1..3 go into the left column, rows 4..6 into the right one.
constexpr RowForm kRows[Ui_dynamics_settings_pane::kRowCount] = {
    {"groupBox_3", "label_9", "Operation threshold in dB"},
    {"groupBox", "label", "Ration of dynamic processing"},
    {"groupBox_4", "label_13", "Attack time(seconds)"},
    {"groupBox_2", "label_7", "Release time(seconds)"},
    {"groupBox_5", "label_14", "Post processing gain in dB"},
    {"groupBox_7", "label_15", "Look ahead time(seconds)"},
};
// The position is the mode number: fillDynamicsPane selects the item by mode, and the index the
// user picks goes to the filter unchanged. The limiter is 1, so reordering would change what a
// choice means.
constexpr const char *kModes[] = {"Compressor", "Limiter", "Expander", "Noise gate"};

// One on each side of the mode label and its combo box keeps the pair centred. The layout it is
// added to takes ownership.
QSpacerItem *horizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// Takes up the spare height at the foot of a layout, so that the rows above stay packed together.
QSpacerItem *verticalSpacerItem()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

} // namespace

void Ui_dynamics_settings_pane::setupUi(QWidget *form)
{
    dj::audio::setupPaneForm(form, kContext);
    _filterEnabledGroupBox = dj::audio::buildEnabledGroupBox(form, &enabledLayout);

    modeLine = new QHBoxLayout();
    modeLine->addItem(horizontalSpacer());
    label_2 = new QLabel(_filterEnabledGroupBox);
    label_2->setObjectName(QStringLiteral("label_2"));
    modeLine->addWidget(label_2);
    _operationModeComboBox = new QComboBox(_filterEnabledGroupBox);
    _operationModeComboBox->setObjectName(QStringLiteral("_operationModeComboBox"));
    // Empty items hold the places, since setItemText in retranslateUi changes existing items and
    // adds none.
    for (int i = 0; i < int(std::size(kModes)); ++i)
        _operationModeComboBox->addItem(QString());
    modeLine->addWidget(_operationModeComboBox);
    modeLine->addItem(horizontalSpacer());
    enabledLayout->addLayout(modeLine);

    columns = new QHBoxLayout();
    leftColumn = new QVBoxLayout();
    rightColumn = new QVBoxLayout();
    for (int n = 1; n <= kRowCount; ++n) {
        QVBoxLayout *column = n <= 3 ? leftColumn : rightColumn;
        params[n - 1] = dj::audio::buildParamRow(_filterEnabledGroupBox, column, n, kRows[n - 1].group);
        params[n - 1].uidLabel->setObjectName(QLatin1String(kRows[n - 1].uidLabel));
    }
    leftColumn->addItem(verticalSpacerItem());
    rightColumn->addItem(verticalSpacerItem());
    columns->addLayout(leftColumn);
    columns->addLayout(rightColumn);
    enabledLayout->addLayout(columns);

    _enableChannelLinkCheckBox = new QCheckBox(_filterEnabledGroupBox);
    _enableChannelLinkCheckBox->setObjectName(QStringLiteral("_enableChannelLinkCheckBox"));
    enabledLayout->addWidget(_enableChannelLinkCheckBox);
    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, enabledLayout);
    verticalSpacer = verticalSpacerItem();
    enabledLayout->addItem(verticalSpacer);
    retranslateUi(form);
}

void Ui_dynamics_settings_pane::retranslateUi(QWidget *form)
{
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    label_2->setText(QCoreApplication::translate(kContext, "Operation mode:"));
    for (int i = 0; i < int(std::size(kModes)); ++i)
        _operationModeComboBox->setItemText(i, QCoreApplication::translate(kContext, kModes[i]));
    for (int n = 0; n < kRowCount; ++n)
        dj::audio::retranslateParamRow(params[n], kContext, kRows[n].title);
    _enableChannelLinkCheckBox->setText(QCoreApplication::translate(kContext, "Enable channel link"));
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

namespace dj::audio {

void fillDynamicsPane(Ui_dynamics_settings_pane &form, ZPFilterBase &filter, int mode, bool channelLink)
{
    form._resetFilterPushButton->hide();
    // The box shows the opposite of QueryUnit(): a filter returning true there appears unticked.
    form._filterEnabledGroupBox->setChecked(!filter.QueryUnit());
    for (int i = 0; i < Ui_dynamics_settings_pane::kRowCount; ++i) {
        const FilterParamRow row = filter.paramRow(i);
        // The slider gets two pairs of limits, the scale from the static table and the filter's
        // own. The scale may run downwards, as the threshold's does, so its min is not always the
        // smaller number.
        const FilterParamRow &range = ZPFilterDynamics::kParamRows[i];
        form.params[i].slider->setValues(range.min, range.max, row.min, row.max, filter.GetParam(i),
                                         filter.curve(i));
        form.params[i].valueLabel->setText(paneValueText(filter.GetParam(i)));
    }
    form._operationModeComboBox->setCurrentIndex(mode);
    form._enableChannelLinkCheckBox->setChecked(channelLink);
}

// For a first fill this has to follow fillDynamicsPane: with the connections in place, the
// setChecked and setCurrentIndex calls there could reach the filter as if the user had made the
// change. SIGNAL and SLOT names are matched at run time, so a renamed slot still compiles.
void connectDynamicsPane(const Ui_dynamics_settings_pane &form, QObject *filter)
{
    connectParamRows(form.params, Ui_dynamics_settings_pane::kRowCount, filter);
    QObject::connect(form._operationModeComboBox, SIGNAL(currentIndexChanged(int)), filter,
                     SLOT(receiveOperationModeChanged(int)));
    QObject::connect(form._enableChannelLinkCheckBox, SIGNAL(toggled(bool)), filter,
                     SLOT(receiveChannelLinkChanged(bool)));
    QObject::connect(form._filterEnabledGroupBox, SIGNAL(toggled(bool)), filter, SLOT(receiveEnableFilter(bool)));
    QObject::connect(form._resetFilterPushButton, SIGNAL(clicked(bool)), filter, SLOT(receiveResetFilter(bool)));
}

void showRatioRow(Ui_dynamics_settings_pane &form, QWidget *pane, ZPFilterBase &filter, int mode,
                  const QString &notAvailable)
{
    const PaneParamRow &ratio = form.params[kRatioRow];
    // Returns before the slider is refilled, so the filter's ratio stays untouched while the label
    // shows the placeholder.
    if (!ZPFilterDynamics::modeUsesRatio(mode)) {
        ratio.slider->setEnabled(false);
        ratio.valueLabel->setText(notAvailable);
        return;
    }
    ratio.slider->setEnabled(true);
    const FilterParamRow row = filter.paramRow(kRatioRow);
    const FilterParamRow &range = ZPFilterDynamics::kParamRows[kRatioRow];
    {
        // The inner block ends the guard as soon as the slider is filled.
        const PaneFillGuard quiet(pane);
        ratio.slider->setValues(range.min, range.max, row.min, row.max, filter.GetParam(kRatioRow),
                                filter.curve(kRatioRow));
    }
    // Replaces the placeholder that a mode without a ratio may have left in the label.
    ratio.valueLabel->setText(paneValueText(filter.GetParam(kRatioRow)));
}

} // namespace dj::audio

/*
 * Builds the settings form of a parametric equalizer and translates its texts. The shared pane
 * helpers supply the form, the group box, the rows and the reset button, and setupUi then gives
 * some of these parts object names of its own. Widgets are first created without text;
 * retranslateUi, called as the last step, fills them from the tables below. It dereferences the
 * stored pointers, so it may be repeated after setupUi but not run before it.
 */
#include "audio/zpeffects/parameq_settings_pane.h"

#include "audio/zpeffects/equalizer_graph_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

namespace dj::audio {

namespace {

// Translations are looked up under this context together with the source text, so changing either
// loses the existing translations.
constexpr const char *kContext = "parameq_settings_pane";

// The section kinds in type order (index = type).
constexpr const char *kEqTypeTexts[] = {
    "first order low pass (6dB/oct), parameters: f_c",
    "second order low pass (12dB/oct), parameters: f_c, Q (Resonance)",
    "first order high pass (6dB/oct), parameters: f_c",
    "second order high pass (12dB/oct), parameters: f_c, Q (Resonance)",
    "second order band pass, parameters: f_c, Q",
    "first order low shelving, parameters: f_c, Gain",
    "second order low shelving, parameters: f_c, Q, Gain",
    "first order high shelving, parameters: f_c, Gain",
    "second order high shelving, parameters: f_c, Q, Gain",
    "second order peak, parameters: f_c, Q, Gain",
    "second order notch, parameters: f_c, Q",
    "first order all pass, parameters: f_c",
    "second order all pass, parameters: f_c, Q",
};
// Derived from the table (13 entries), so a kind added there reaches the combo box, its popup
// height and the translation loop together.
constexpr int kEqTypeCount = int(std::size(kEqTypeTexts));

// Each row's group box and the names of its two lines and mapping label.
struct RowNames
{
    const char *group;
    const char *sliderLine;
    const char *mappingLine;
    const char *uidLabel;
    const char *title;
};
// The order fixes the meaning of params: 0 is the frequency, 1 is Q and 2 is the gain.
constexpr RowNames kRowNames[3] = {
    {"groupBox_3", "horizontalLayout_9", "horizontalLayout_10", "label_9", "Frequency in Hz, CutOff or Mid"},
    {"groupBox", "horizontalLayout_3", "horizontalLayout", "label", "Q"},
    {"groupBox_4", "horizontalLayout_17", "horizontalLayout_18", "label_13", "Amplification in dB"},
};

} // namespace

void Ui_parameq_settings_pane::setupUi(QWidget *form)
{
    setupPaneForm(form, kContext);
    _filterEnabledGroupBox = buildEnabledGroupBox(form, &verticalLayout_4);
    // The outer layout belongs to the form and is read back from it here; the cast yields null if
    // it is not a vertical box layout.
    verticalLayout = qobject_cast<QVBoxLayout *>(form->layout());
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));

    horizontalLayout_6 = new QHBoxLayout();
    horizontalLayout_6->setObjectName(QStringLiteral("horizontalLayout_6"));
    label_2 = new QLabel(_filterEnabledGroupBox);
    label_2->setObjectName(QStringLiteral("label_2"));
    horizontalLayout_6->addWidget(label_2);
    _eqTypeComboBox = new QComboBox(_filterEnabledGroupBox);
    _eqTypeComboBox->setObjectName(QStringLiteral("_eqTypeComboBox"));
    // Empty items reserve the indices, because setItemText in retranslateUi changes existing items
    // and adds none.
    for (int i = 0; i < kEqTypeCount; ++i)
        _eqTypeComboBox->addItem(QString());
    // Qt shows ten items by default; raising the limit lets all 13 kinds appear without scrolling.
    _eqTypeComboBox->setMaxVisibleItems(kEqTypeCount);
    horizontalLayout_6->addWidget(_eqTypeComboBox, 1);
    verticalLayout_4->addLayout(horizontalLayout_6);

    _graphWidget = new EqualizerGraphWidget(_filterEnabledGroupBox);
    _graphWidget->setObjectName(QStringLiteral("_graphWidget"));
    _graphWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _graphWidget->setMinimumHeight(160);
    verticalLayout_4->addWidget(_graphWidget, 1);

    for (int i = 0; i < 3; ++i) {
        // The row number passed on is i + 1, but the array index stays i. Renaming the parts has
        // to follow the build, which creates them.
        params[i] = buildParamRow(_filterEnabledGroupBox, verticalLayout_4, i + 1, kRowNames[i].group);
        params[i].sliderLine->setObjectName(QLatin1String(kRowNames[i].sliderLine));
        params[i].mappingLine->setObjectName(QLatin1String(kRowNames[i].mappingLine));
        params[i].uidLabel->setObjectName(QLatin1String(kRowNames[i].uidLabel));
    }

    _enableNosieAdditionCheckBox = new QCheckBox(_filterEnabledGroupBox);
    _enableNosieAdditionCheckBox->setObjectName(QStringLiteral("_enableNosieAdditionCheckBox"));
    verticalLayout_4->addWidget(_enableNosieAdditionCheckBox);

    _resetFilterPushButton = buildResetButton(_filterEnabledGroupBox, verticalLayout_4);
    // The reset button's line is the last item at this point. Keep this directly after
    // buildResetButton: with a widget added in between, layout() would return null for that last
    // item.
    verticalLayout_4->itemAt(verticalLayout_4->count() - 1)->layout()->setObjectName(
        QStringLiteral("horizontalLayout_4"));

    retranslateUi(form);
}

void Ui_parameq_settings_pane::retranslateUi(QWidget *form)
{
    retranslatePaneForm(form, kContext);
    retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    label_2->setText(QCoreApplication::translate(kContext, "EQ type:"));
    for (int i = 0; i < kEqTypeCount; ++i)
        _eqTypeComboBox->setItemText(i, QCoreApplication::translate(kContext, kEqTypeTexts[i]));
    for (int i = 0; i < 3; ++i)
        retranslateParamRow(params[i], kContext, kRowNames[i].title);
    _enableNosieAdditionCheckBox->setText(
        QCoreApplication::translate(kContext, "Enable noise addition to avoid denormals"));
    retranslateResetButton(_resetFilterPushButton, kContext);
}

} // namespace dj::audio

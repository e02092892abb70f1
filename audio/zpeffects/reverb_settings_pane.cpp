/*
 * Builds the reverb's settings form: a preset chooser, two columns of parameter rows and a hold
 * chooser that shares its line with the reset button. setupUi creates the combo boxes with empty
 * items and the labels without text, then calls retranslateUi to fill them from the tables, and
 * finally selects the starting entries. The table sizes drive both the item creation and the
 * translation loops, so they stay in step. retranslateUi can be repeated later, but needs the
 * widgets that setupUi stored.
 */
#include "audio/zpeffects/reverb_settings_pane.h"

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

constexpr const char *kContext = "reverb_settings_pane";

// Row n uses entry n - 1 for its object names and its title, and kLeftRows splits this same order
// into the columns, so moving an entry can also move the row to the other side.
constexpr dj::audio::PaneRowText kRows[Ui_reverb_settings_pane::kRowCount] = {
    {"groupBox_3", "label_9", QT_TRANSLATE_NOOP("reverb_settings_pane", "Wetness(dry when 0 to wet when 1)")},
    {"groupBox", "label", QT_TRANSLATE_NOOP("reverb_settings_pane", "Predelay(seconds)")},
    {"groupBox_4", "label_13", QT_TRANSLATE_NOOP("reverb_settings_pane", "Bass boost(dB)")},
    {"groupBox_2", "label_7", QT_TRANSLATE_NOOP("reverb_settings_pane", "Low pass cutoff frequency")},
    {"groupBox_5", "label_14", QT_TRANSLATE_NOOP("reverb_settings_pane", "Amount of low pass filtering(percents)")},
    {"groupBox_7", "label_15", QT_TRANSLATE_NOOP("reverb_settings_pane", "Reverberation time(seconds)")},
    {"groupBox_8", "label_16", QT_TRANSLATE_NOOP("reverb_settings_pane", "Amount of ER/LR gain")},
    {"groupBox_9", "label_17", QT_TRANSLATE_NOOP("reverb_settings_pane", "Amount of the early reflections(dB)")},
    {"groupBox_10", "label_18", QT_TRANSLATE_NOOP("reverb_settings_pane", "Amount of the late reverberation(dB)")},
    {"groupBox_11", "label_19",
     QT_TRANSLATE_NOOP("reverb_settings_pane", "Liveness of the reverberation tail(percent)")},
    {"groupBox_12", "label_20",
     QT_TRANSLATE_NOOP("reverb_settings_pane", "Diffusion of the reverberation tail(percent)")},
    {"groupBox_13", "label_21",
     QT_TRANSLATE_NOOP("reverb_settings_pane", "Steepenss of the reverberation tail(percent)")},
};

// The position in this table is the combo box index, so reordering the presets changes what a
// stored or compared index refers to.
constexpr const char *kPresets[] = {"Medium sized concert hall", "Large concert hall", "Rich plate",
                                    "Large cathedral",           "Small room",         "Alternative room 1",
                                    "Alternative room 2"};
constexpr const char *kHoldStates[] = {"On", "Off", "Accumulate"};

constexpr int kLeftRows = 6;

// Adds the given number of blank items, since the later setItemText calls need existing indices.
// The parent passed in owns the combo box; the caller still has to place it in a layout.
QComboBox *addEmptyCombo(QWidget *parent, const char *name, int items)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i < items; ++i)
        combo->addItem(QString());
    return combo;
}

QLabel *addLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Stretches sideways, unlike the vertical spacer that closes the form.
QSpacerItem *expandingSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

} // namespace

void Ui_reverb_settings_pane::setupUi(QWidget *form)
{
    dj::audio::setupPaneForm(form, kContext);
    form->resize(583, 493);
    _filterEnabledGroupBox = dj::audio::buildEnabledGroupBox(form, &enabledLayout);
    enabledLayout->setSpacing(0);
    // Sets the bottom margin to 0 and passes the other three back unchanged, as the call takes all
    // four at once.
    enabledLayout->setContentsMargins(enabledLayout->contentsMargins().left(), enabledLayout->contentsMargins().top(),
                                      enabledLayout->contentsMargins().right(), 0);

    presetLine = new QHBoxLayout();
    presetLine->setContentsMargins(9, 9, 0, 0);
    presetLine->setSpacing(6); // the stack around it has none
    // This spacer and its twin after the combo box share the spare width equally, which keeps the
    // label and the box in the middle.
    presetLine->addItem(expandingSpacer());
    label_4 = addLabel(_filterEnabledGroupBox, "label_4");
    presetLine->addWidget(label_4);
    _loadPresetComboBox = addEmptyCombo(_filterEnabledGroupBox, "_loadPresetComboBox", int(std::size(kPresets)));
    _loadPresetComboBox->setMinimumWidth(160);
    presetLine->addWidget(_loadPresetComboBox);
    presetLine->addItem(expandingSpacer());
    enabledLayout->addLayout(presetLine);

    columnsLayout = new QHBoxLayout();
    columnsLayout->setSpacing(9);
    leftColumn = new QVBoxLayout();
    leftColumn->setSpacing(1);
    rightColumn = new QVBoxLayout();
    rightColumn->setSpacing(3);
    columnsLayout->addLayout(leftColumn);
    columnsLayout->addLayout(rightColumn);
    enabledLayout->addLayout(columnsLayout);
    // With kLeftRows at 6, row 6 is the last on the left; row 7 goes to the right column and is
    // stored in params[6].
    for (int n = 1; n <= kRowCount; ++n)
        params[n - 1] = dj::audio::buildNamedParamRow(_filterEnabledGroupBox, n <= kLeftRows ? leftColumn : rightColumn,
                                                      n, kRows[n - 1]);

    holdLine = new QHBoxLayout();
    holdLine->setSpacing(6);
    label_2 = addLabel(_filterEnabledGroupBox, "label_2");
    holdLine->addWidget(label_2);
    _holdComboBox = addEmptyCombo(_filterEnabledGroupBox, "_holdComboBox", int(std::size(kHoldStates)));
    holdLine->addWidget(_holdComboBox);
    // Passing holdLine instead of enabledLayout puts the button beside the hold chooser rather
    // than on a line below it.
    _resetFilterPushButton = dj::audio::buildResetButton(_filterEnabledGroupBox, holdLine);
    enabledLayout->addLayout(holdLine);
    enabledLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    retranslateUi(form);
    // Index 0 is the first preset. The hold box needs an explicit choice: the first item added to
    // an empty combo box becomes current, which would be "On", while index 1 is "Off".
    _loadPresetComboBox->setCurrentIndex(0);
    _holdComboBox->setCurrentIndex(1);
}

void Ui_reverb_settings_pane::retranslateUi(QWidget *form)
{
    // Binds the context once for the texts set directly here; the shared helpers receive kContext
    // themselves.
    const auto translated = [](const char *text) { return QCoreApplication::translate(kContext, text); };
    dj::audio::retranslatePaneForm(form, kContext);
    dj::audio::retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    label_4->setText(translated("Load preset"));
    for (int i = 0; i < int(std::size(kPresets)); ++i)
        _loadPresetComboBox->setItemText(i, translated(kPresets[i]));
    for (int n = 0; n < kRowCount; ++n)
        dj::audio::retranslateParamRow(params[n], kContext, kRows[n].title);
    label_2->setText(translated("Hold reverb(experimental):"));
    // Replacing the item texts leaves the current index alone, so a language change keeps the
    // user's selection.
    for (int i = 0; i < int(std::size(kHoldStates)); ++i)
        _holdComboBox->setItemText(i, translated(kHoldStates[i]));
    // The whole string, markup included, is the translation key; any edit to it needs a matching
    // change in the translations.
    _holdComboBox->setToolTip(translated(
        "<html><head/><body><p>experimental/effect function: if hold is set to _HOLD_ON, the current reverberation "
        "tail is repeated until the function is called with parameter _HOLD_OFF.</p><p> The sound color will change "
        "dependent of fLPAmount.</p><p> If eHold is set to _HOLD_ACCUMULATE, the reverb tail will accumulate with "
        "the new input signal  (THIS COULD LEAD TO CLIPPING VERY FAST!)</p></body></html>"));
    dj::audio::retranslateResetButton(_resetFilterPushButton, kContext);
}

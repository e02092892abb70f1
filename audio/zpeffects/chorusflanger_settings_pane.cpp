/*
 * Builds the widgets of the chorus/flanger settings pane and gives them their translated texts.
 * setupUi creates them top down inside the "Enabled" group box: the preset line, two columns of
 * parameter rows with the LFO controls, then the reset line. The labels and list entries made here
 * start without text, so setupUi ends by calling retranslateUi, which can be called again later to
 * change the language. retranslateUi dereferences the stored widget pointers and therefore needs a
 * finished setupUi.
 */
#include "audio/zpeffects/chorusflanger_settings_pane.h"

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

namespace dj::audio {

namespace {

// Translations are looked up under this context together with the English text. If either differs
// from the catalogue, translate returns the English text unchanged.
constexpr const char *kContext = "chorusflanger_settings_pane";

// Title i belongs to params[i], so the order here must follow the order of the rows.
constexpr const char *kRowTitles[Ui_chorusflanger_settings_pane::kRowCount] = {
    "Modulation range peak to peak that is added to delay",
    "Modulation frequency (Hz)",
    "Delay (seconds)",
    "Amount of feedback",
    "Amount of feedforward (modulation output)",
    "Amount of blend (modulation input)",
    "Amount of low pass filtering in feedback",
    "Amount of cross feedback between channels",
    "Amount of effect (this is closely related to blend)",
};
// Rows 1 to this one fill the left column, the rest the right one.
constexpr int kLeftRows = 5;

// Preset index = entry.
constexpr const char *kPresetTexts[] = {"default chorus", "white chorus (feedback)", "flanger", "flanger (feedback)",
                                        "vibrato"};
// LFO type index = entry.
QComboBox *buildComboBox(QWidget *parent, const char *name, int entries)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    // The empty entries reserve the places. setItemText ignores an index that does not exist, so a
    // box created with too few entries would lose texts without any error.
    for (int i = 0; i < entries; ++i)
        box->addItem(QString());
    return box;
}

template <size_t N>
void retranslateItems(QComboBox *box, const char *const (&texts)[N])
{
    // Texts are replaced in place rather than by clearing the box, so the current selection
    // survives a change of language.
    for (size_t i = 0; i < N; ++i)
        box->setItemText(int(i), QCoreApplication::translate(kContext, texts[i]));
}

QSpacerItem *horizontalSpacer()
{
    // The spacer has no parent; the layout that receives it through addItem takes ownership.
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

} // namespace

void Ui_chorusflanger_settings_pane::setupUi(QWidget *form)
{
    setupPaneForm(form, kContext);
    // This call also sets verticalLayout_2, which the lines below use, so it has to come first.
    _filterEnabledGroupBox = buildEnabledGroupBox(form, &verticalLayout_2);
    verticalLayout = qobject_cast<QVBoxLayout *>(form->layout());
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    horizontalLayout_presets = new QHBoxLayout();
    horizontalLayout_presets->setObjectName(QStringLiteral("horizontalLayout_presets"));
    // One expanding spacer before the label and one after the combo box keep the pair centred.
    horizontalLayout_presets->addItem(horizontalSpacer());
    label_preset = new QLabel(_filterEnabledGroupBox);
    label_preset->setObjectName(QStringLiteral("label_preset"));
    horizontalLayout_presets->addWidget(label_preset);
    _loadPresetComboBox = buildComboBox(_filterEnabledGroupBox, "_loadPresetComboBox", int(std::size(kPresetTexts)));
    horizontalLayout_presets->addWidget(_loadPresetComboBox);
    horizontalLayout_presets->addItem(horizontalSpacer());
    verticalLayout_2->addLayout(horizontalLayout_presets);

    horizontalLayout_columns = new QHBoxLayout();
    horizontalLayout_columns->setObjectName(QStringLiteral("horizontalLayout_columns"));
    verticalLayout_left = new QVBoxLayout();
    verticalLayout_left->setObjectName(QStringLiteral("verticalLayout_left"));
    verticalLayout_right = new QVBoxLayout();
    verticalLayout_right->setObjectName(QStringLiteral("verticalLayout_right"));
    for (int i = 0; i < kRowCount; ++i) {
        // Object names count from 1: i = 4 gives groupBox_5, the last on the left, and i = 5 gives
        // groupBox_6, the first on the right.
        const QByteArray group = QStringLiteral("groupBox_%1").arg(i + 1).toLatin1();
        params[i] = buildParamRow(_filterEnabledGroupBox, i < kLeftRows ? verticalLayout_left : verticalLayout_right,
                                  i + 1, group.constData());
    }
    // Runs after the loop because it takes the finished frequency row, params[1], and the right
    // column with its rows already in place.
    lfoControls = buildLfoPaneControls(_filterEnabledGroupBox, verticalLayout_right, &params[1]);
    _useBpmCheckBox = lfoControls.useBpm;
    _lfoTypeComboBox = lfoControls.lfoType;
    _phaseDifferenceComboBox = lfoControls.phase;
    _enableNosieAdditionCheckBox = lfoControls.noiseAddition;
    // The stretch below the last item takes up the spare height, so both columns stay aligned at
    // the top.
    verticalLayout_right->addStretch();
    verticalLayout_left->addStretch();
    horizontalLayout_columns->addLayout(verticalLayout_left, 1);
    horizontalLayout_columns->addLayout(verticalLayout_right, 1);
    verticalLayout_2->addLayout(horizontalLayout_columns);

    _resetFilterPushButton = buildResetButton(_filterEnabledGroupBox, verticalLayout_2);
    // The last item of the layout is taken to be the reset button's line. If it is not a
    // horizontal layout, the cast gives null and no spacer is added.
    if (auto *line = qobject_cast<QHBoxLayout *>(verticalLayout_2->itemAt(verticalLayout_2->count() - 1)->layout()))
        line->addItem(horizontalSpacer());

    retranslateUi(form);
}

void Ui_chorusflanger_settings_pane::retranslateUi(QWidget *form)
{
    retranslatePaneForm(form, kContext);
    retranslateEnabledGroupBox(_filterEnabledGroupBox, kContext);
    label_preset->setText(QCoreApplication::translate(kContext, "Load preset"));
    retranslateItems(_loadPresetComboBox, kPresetTexts);
    for (int i = 0; i < kRowCount; ++i)
        retranslateParamRow(params[i], kContext, kRowTitles[i]);
    retranslateLfoPaneControls(lfoControls, kContext);
    retranslateResetButton(_resetFilterPushButton, kContext);
}

} // namespace dj::audio

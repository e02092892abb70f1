/*
 * Builds the widgets that filter settings panes have in common, gives them their texts and ties
 * them to a filter. A build function creates widgets with fixed object names and blank texts; the
 * matching retranslate function fills in the texts, so it has to run after the build.
 * showParamMappings copies a filter's mappings into the combos, and connectParamRows links the
 * rows to the filter's numbered slots. On a connected pane a refill would travel back to the
 * filter, which PaneFillGuard prevents while it exists.
 */
#include "audio/zpeffects/filter_pane.h"

#include "audio/zpeffects/float_triple_slider.h"
#include "audio/zpeffects/zpfilterbase.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <iterator>

namespace dj::audio {

const QString &effectPaneStyleSheet()
{
    static const QString sheet = QStringLiteral(
        "QWidget { color: white; background-color: #262626; }"
        "QGroupBox { border: 2px solid #333333; border-radius: 3px; margin-top: 14px; font-weight: bold; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: white; }"
        "QGroupBox::indicator:unchecked, QCheckBox::indicator:unchecked"
        " { image: url(:/sampler/checkbox_normal_settings.png); }"
        "QGroupBox::indicator:checked, QCheckBox::indicator:checked"
        " { image: url(:/sampler/checkbox_selected_settings.png); }"
        "QComboBox, QSpinBox, QDoubleSpinBox, QListWidget"
        " { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a4a4a, stop:1 #2e2e2e);"
        " border: 1px solid #5c5c5c; border-radius: 2px; padding: 1px 4px; color: white; }"
        "QComboBox QAbstractItemView { background: #2e2e2e; selection-background-color: #369cad; }"
        "QScrollBar:vertical { background: #2e2e2e; width: 10px; }"
        "QScrollBar::handle:vertical { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
        " stop:0 #5c5c5c, stop:1 #4a4a4a); min-height: 20px; border-radius: 3px; }"
        "QWidget:disabled { color: #7a7a7a; }");
    return sheet;
}

void setupPaneForm(QWidget *form, const char *formName)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QString::fromLatin1(formName));
}

void retranslatePaneForm(QWidget *form, const char *context)
{
    form->setWindowTitle(QCoreApplication::translate(context, "Form"));
}

// The outer layout installs itself on the form, which must not have a layout yet. `inner` returns
// the layout that belongs to the box and goes with it.
QGroupBox *buildEnabledGroupBox(QWidget *form, QVBoxLayout **inner)
{
    auto *outer = new QVBoxLayout(form);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    auto *box = new QGroupBox(form);
    box->setObjectName(QStringLiteral("_filterEnabledGroupBox"));
    box->setCheckable(true);
    box->setChecked(true);
    outer->addWidget(box);
    *inner = new QVBoxLayout(box);
    return box;
}

void retranslateEnabledGroupBox(QGroupBox *box, const char *context)
{
    box->setTitle(QCoreApplication::translate(context, "Enabled"));
}

// The row is built blank and retranslateParamRow supplies the texts. Its widgets are children of
// the group box, so deleting that box removes them and leaves the returned pointers dangling.
PaneParamRow buildParamRow(QWidget *parent, QBoxLayout *layout, int n, const char *groupName)
{
    PaneParamRow row;
    row.groupBox = new QGroupBox(parent);
    row.groupBox->setObjectName(QString::fromLatin1(groupName));
    auto *rowLayout = new QVBoxLayout(row.groupBox);
    row.sliderLine = new QHBoxLayout();
    row.slider = new FloatTripleSlider(row.groupBox);
    row.slider->setObjectName(QStringLiteral("_param%1HorizontalSlider").arg(n));
    row.slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row.sliderLine->addWidget(row.slider);
    row.valueLabel = new QLabel(row.groupBox);
    row.valueLabel->setObjectName(QStringLiteral("_param%1ValueLabel").arg(n));
    row.valueLabel->setMinimumWidth(40);
    row.sliderLine->addWidget(row.valueLabel);
    rowLayout->addLayout(row.sliderLine);
    row.mappingLine = new QHBoxLayout();
    row.uidLabel = new QLabel(row.groupBox);
    row.mappingLine->addWidget(row.uidLabel);
    row.uidComboBox = new QComboBox(row.groupBox);
    row.uidComboBox->setObjectName(QStringLiteral("_param%1UIDComboBox").arg(n));
    // Seven blank entries must exist before retranslateParamRow runs, since setItemText changes
    // existing entries and adds none. The index carries the meaning: 0 is unmapped, 1 to 6 are the
    // effect parameters.
    for (int i = 0; i < 7; ++i)
        row.uidComboBox->addItem(QString());
    row.mappingLine->addWidget(row.uidComboBox);
    rowLayout->addLayout(row.mappingLine);
    layout->addWidget(row.groupBox);
    row.uidComboBox->setCurrentIndex(0);
    return row;
}

PaneParamRow buildNamedParamRow(QWidget *parent, QBoxLayout *layout, int n, const PaneRowText &text)
{
    PaneParamRow row = buildParamRow(parent, layout, n, text.groupName);
    row.uidLabel->setObjectName(QString::fromLatin1(text.labelName));
    return row;
}

// The arrays must hold at least `count` entries, and `rows` is filled in order whichever column a
// row lands in. With count 5 and leftCount 3, rows 0 to 2 go left and rows 3 and 4 go right.
// `numbers` affects the object names, not the place in `rows`: numbers[0] = 4 names the first
// slider "_param4HorizontalSlider".
PaneColumns buildRowColumns(QWidget *parent, QVBoxLayout *inner, PaneParamRow *rows, const PaneRowText *texts,
                            int count, int leftCount, const int *numbers)
{
    PaneColumns c;
    c.columns = new QHBoxLayout();
    c.left = new QVBoxLayout();
    c.right = new QVBoxLayout();
    c.columns->addLayout(c.left);
    c.columns->addLayout(c.right);
    inner->addLayout(c.columns);
    for (int r = 0; r < count; ++r)
        rows[r] = buildNamedParamRow(parent, r < leftCount ? c.left : c.right, numbers ? numbers[r] : r + 1, texts[r]);
    return c;
}

void retranslateParamRow(const PaneParamRow &row, const char *context, const char *title)
{
    row.groupBox->setTitle(QCoreApplication::translate(context, title));
    // Wide enough for the bold title and its inset, which the group box itself does not count.
    QFont bold = row.groupBox->font();
    bold.setBold(true);
    row.groupBox->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(row.groupBox->title()) + 30);
    // This puts the placeholder back over any value on show, so a pane that retranslates after
    // filling has to write its values again.
    row.valueLabel->setText(QCoreApplication::translate(context, "100"));
    row.uidLabel->setText(QCoreApplication::translate(context, "Effect uinique ID"));
    row.uidComboBox->setItemText(0, QCoreApplication::translate(context, "NA"));
    for (int i = 1; i < 7; ++i)
        row.uidComboBox->setItemText(i, QString::number(i));
}

namespace {

// The order fixes the combo's indexes, from 0 for the sinusoidal oscillator to 3 for none. The
// array's length also sets how many entries buildLfoPaneControls creates, so build and retranslate
// stay in step when an entry is added.
constexpr const char *kLfoTypes[] = {"Sinusoidal oscillator", "Saw oscillator", "Triangular oscillator",
                                     "No oscillator"};
constexpr const char *kPhaseSteps[] = {"0", "90", "180", "270"};

// A line of a label and a combo named `name` with `items` empty entries, added to `column`.
QComboBox *addComboLine(QWidget *parent, QVBoxLayout *column, QHBoxLayout **line, QLabel **label, const char *name,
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

// `tempoRow` may be null for a pane without a tempo row; useBpm then stays null, and users of the
// controls have to test it as retranslateLfoPaneControls does.
LfoPaneControls buildLfoPaneControls(QWidget *parent, QVBoxLayout *column, const PaneParamRow *tempoRow)
{
    LfoPaneControls controls;
    if (tempoRow) {
        controls.useBpm = new QCheckBox(tempoRow->groupBox);
        controls.useBpm->setObjectName(QStringLiteral("_useBpmCheckBox"));
        controls.useBpm->setLayoutDirection(Qt::RightToLeft);
        controls.useBpm->setChecked(true);
        // Index 0 moves the row's label and combo to the right; with the gap at index 1 the line
        // reads box, gap, label, combo.
        tempoRow->mappingLine->insertWidget(0, controls.useBpm);
        // A fixed gap, so the mapping combo keeps its width beside the box.
        tempoRow->mappingLine->insertItem(1, new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    }

    controls.lfoType = addComboLine(parent, column, &controls.lfoTypeLine, &controls.lfoTypeLabel, "_lfoTypeComboBox",
                                    int(std::size(kLfoTypes)));
    controls.phase = addComboLine(parent, column, &controls.phaseLine, &controls.phaseLabel,
                                  "_phaseDifferenceComboBox", int(std::size(kPhaseSteps)));
    controls.phase->setMaximumWidth(56); // narrow, yet wide enough for "270" beside the arrow
    controls.noiseAddition = new QCheckBox(parent);
    controls.noiseAddition->setObjectName(QStringLiteral("_enableNosieAdditionCheckBox"));
    column->addWidget(controls.noiseAddition);
    return controls;
}

void retranslateLfoPaneControls(const LfoPaneControls &controls, const char *context)
{
    const auto translated = [context](const char *text) { return QCoreApplication::translate(context, text); };
    if (controls.useBpm)
        controls.useBpm->setText(translated("Use BPM"));
    controls.lfoTypeLabel->setText(translated("Lfo type:"));
    for (int i = 0; i < int(std::size(kLfoTypes)); ++i)
        controls.lfoType->setItemText(i, translated(kLfoTypes[i]));
    controls.phaseLabel->setText(translated("Phase difference between channels"));
    for (int i = 0; i < int(std::size(kPhaseSteps)); ++i)
        controls.phase->setItemText(i, translated(kPhaseSteps[i]));
    controls.noiseAddition->setText(translated("Enable noise addition to avoid denormals"));
}

QPushButton *buildResetButton(QWidget *parent, QBoxLayout *layout)
{
    auto *line = new QHBoxLayout();
    // The expanding spacer takes the free width and pushes the button to the right end of its
    // line.
    line->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("_resetFilterPushButton"));
    button->setMinimumWidth(133);
    line->addWidget(button);
    layout->addLayout(line);
    return button;
}

void retranslateResetButton(QPushButton *button, const char *context)
{
    button->setText(QCoreApplication::translate(context, "Reset filter"));
}

// QString::number ignores the user's locale, so the separator is a point everywhere: 2.5 gives
// "2.50".
QString paneValueText(float value)
{
    return QString::number(double(value), 'f', 2);
}

// Effect parameters count from 1 in the combos but from 0 in getMappedParams, while the row
// numbers it returns count from 1 again. If row 2 is in the lists of parameters 1 and 4, its combo
// goes to 1 and then to 4. A connected combo signals these changes, so a connected pane needs a
// PaneFillGuard around the call.
void showParamMappings(const ZPFilterBase &filter, const PaneParamRow *rows, int count)
{
    for (int k = 1; k <= 6; ++k) {
        for (int param : filter.getMappedParams(k - 1)) {
            // Numbers without a row in this pane are skipped; they would index outside `rows`.
            if (param >= 1 && param <= count)
                rows[param - 1].uidComboBox->setCurrentIndex(k);
        }
    }
}

// Rows are taken in array order: rows[0] drives slot 1, whatever number its object names carry.
void connectParamRows(const PaneParamRow *rows, int count, QObject *filter)
{
    for (int n = 1; n <= count; ++n)
        connectParamRow(rows[n - 1], n, filter);
}

// The slot is picked by name at run time. A filter lacking it still compiles; the connection then
// fails with a Qt warning and the control has no effect on the filter.
void connectParamRow(const PaneParamRow &row, int slot, QObject *filter)
{
    // SLOT() works on literal text, so its result is put together by hand: the code digit, then
    // the signature. Slot 3 gives text that starts with "1receiveParam3Changed(".
    const QByteArray changed =
        QByteArray::number(QSLOT_CODE) +
        QStringLiteral("receiveParam%1Changed(float,float,float,int,QVector<QPointF>)").arg(slot).toLatin1();
    const QByteArray mapping =
        QByteArray::number(QSLOT_CODE) + QStringLiteral("receiveParam%1MappingChanged(int)").arg(slot).toLatin1();
    QObject::connect(row.slider, SIGNAL(signalChangeValue(float, float, float, int, QVector<QPointF>)), filter,
                     changed.constData());
    QObject::connect(row.uidComboBox, SIGNAL(currentIndexChanged(int)), filter, mapping.constData());
}

// The search covers children at every depth. Sliders are told to hold back their report, because
// blocking their signals would also stop updateValLimit, by which a slider passes the limits to
// its own value cursor. Combos, buttons and group boxes are blocked outright. A null pane leaves
// the guard empty.
PaneFillGuard::PaneFillGuard(QWidget *pane)
{
    if (!pane)
        return;
    // Buttons inside a slider (its curve button) have no filter behind them.
    const auto controls = pane->findChildren<QWidget *>();
    for (QWidget *control : controls) {
        // A guard inside another leaves what the outer one holds to it.
        if (auto *slider = qobject_cast<FloatTripleSlider *>(control)) {
            if (!slider->reportsBlocked()) {
                slider->setReportsBlocked(true);
                m_sliders.append(slider);
            }
        } else if (qobject_cast<QComboBox *>(control) || qobject_cast<QAbstractButton *>(control) ||
                   qobject_cast<QGroupBox *>(control)) {
            if (!control->signalsBlocked()) {
                control->blockSignals(true);
                m_blocked.append(control);
            }
        }
    }
}

// Lifts just what this guard itself set. The pointers turn null when a widget is deleted in the
// meantime, so a pane torn down during a refill is passed over.
PaneFillGuard::~PaneFillGuard()
{
    for (const QPointer<FloatTripleSlider> &slider : m_sliders) {
        if (slider)
            slider->setReportsBlocked(false);
    }
    for (const QPointer<QObject> &control : m_blocked) {
        if (control)
            control->blockSignals(false);
    }
}

} // namespace dj::audio

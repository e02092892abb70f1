/*
 * Edits the bindings of one controller directly in the mapping passed to setMappingData. Learned
 * MIDI messages select or create a binding, learned interface actions fill it in, and the panels
 * edit the selected one. Selecting a row runs refreshPanels, which loads the panels through
 * helpers whose edit argument is false; with true, the same helpers write to the binding. Output
 * lines stay in their editors until commitOutputs stores them for m_outputsRow. A binding carries
 * its own copy of its control beside the one in controls, and storeControl copies edits across.
 */
#include "settings/controllers/midi_mapping_widget.h"

#include "common/app_settings.h"
#include "midi/mapping_actions.h"
#include "midi/midi_controller.h"
#include "settings/controllers/midi_mapping_output.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <cstdlib>

namespace dj {

namespace {

constexpr const char *blackStyle =
    "QWidget{background:black;color:#E6E6E6;}"
    "QLabel{color:white;}"
    "QGroupBox,QTableWidget,QListWidget,QComboBox,QLineEdit,QSpinBox,QScrollArea,QPushButton"
    "{border:1px solid #333333;background:black;color:#E6E6E6;}"
    "QPushButton{padding:3px 10px;}QPushButton:hover{background:#333333;}"
    "QTabWidget::pane{border:1px solid #333333;}"
    "QTabBar::tab{background:black;color:#E6E6E6;border:1px solid #333333;padding:4px 12px;}"
    "QTabBar::tab:selected{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #000000,stop:1 #499eb5);}"
    "QHeaderView::section{color:white;border:1px solid #333333;"
    "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #000000,stop:1 #499eb5);}"
    "QListWidget::item:selected{background:#777777;}";

// A number outside the action table counts as category 0, so a binding with no valid action can
// still be shown and listed.
int categoryOf(int action)
{
    return action >= 0 && action < UI_ACTION_COUNT ? common::uiActions.at(size_t(action)).category : 0;
}

QLabel *formLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(110);
    return label;
}

// Both ranges start as the full 0 to 127; refineInput narrows them if the control turns out to be
// an encoder. The bytes are swapped because fromReceived is handed them in that order throughout
// this class.
midi::ControlInput newInput(quint32 message)
{
    midi::ControlInput input;
    input.downFirst = 0x00;
    input.downLast = 0x7F;
    input.upFirst = 0x00;
    input.upLast = 0x7F;
    input.midi.fromReceived(midi::swapMessageBytes(message));
    return input;
}

// The ends may come in either order, since encoder ranges can run downwards: 100 lies in the range
// from 0x7F to 0x40, which is 127 to 64.
bool inRange(int v, int first, int last)
{
    return v >= std::min(first, last) && v <= std::max(first, last);
}

// In each range the first value is the smallest step and the last the largest; the learning code
// counts a message as its distance from the first value plus one.
void setRanges(midi::ControlInput &input, quint8 downFirst, quint8 downLast, quint8 upFirst, quint8 upLast)
{
    input.downFirst = downFirst;
    input.downLast = downLast;
    input.upFirst = upFirst;
    input.upLast = upLast;
}

// The first catalogue entry for an action on a control kind; kindMatch decides on the value kind.
template<class Match>
int findEntry(int action, int controlKindValue, Match kindMatch)
{
    // The result is an index into mappingActions, or -1. With several matches the earliest wins,
    // so the order of the catalogue matters.
    for (int i = 0; i < mappingActions.size(); ++i) {
        const MappingAction &entry = mappingActions.at(i);
        if (entry.action == action && kindMatch(entry.actionValue.kind) && entry.controlType == controlKindValue)
            return i;
    }
    return -1;
}

} // namespace

// Decides whether a row can be undone, so a field left out here would be a change the undo button
// does not notice. The value is compared as text for CV_STRING and as an exact number for other
// kinds. Buddy mappings are compared in order by recursion, which ends at bindings that have none.
bool sameBinding(const midi::ControlMapping &a, const midi::ControlMapping &b)
{
    if (a.action != b.action || a.channel != b.channel || a.value.kind != b.value.kind)
        return false;
    if (a.value.kind == CV_STRING ? a.value.text != b.value.text : a.value.value != b.value.value)
        return false;
    if (a.value.temporary != b.value.temporary || a.takeover != b.takeover || a.takeoverBuddies != b.takeoverBuddies
        || a.buddyMappings.size() != b.buddyMappings.size())
        return false;
    for (int i = 0; i < a.buddyMappings.size(); ++i) {
        if (!sameBinding(a.buddyMappings.at(i), b.buddyMappings.at(i)))
            return false;
    }
    return a.control == b.control && a.lastValue == b.lastValue && a.outputEnabled == b.outputEnabled
        && a.conditions == b.conditions;
}

midi_mapping_widget::midi_mapping_widget(QWidget *parent)
    : QWidget(parent)
{
    // The form comes first, since the rest works on its widgets. The deck and category lists are
    // then filled before their signals are connected, so filling them does not run the slots that
    // change a binding.
    buildForm();
    setStyleSheet(QString::fromLatin1(blackStyle));
    // Puts channel -1 at index 0 and channel 4 at index 5. refreshPanels depends on this offset of
    // one when it selects a deck.
    for (int channel = -1; channel <= 4; ++channel)
        m_deck->addItem(deckText(channel), channel);
    for (int category = 0; category < 14; ++category)
        m_category->addItem(categoryName(category), category);
    m_inputWidget->hide();
    m_advanced->hide();
    m_createOutputOnly->hide();
    m_extraParams->hide();
    m_toggle->setText(tr("Advanced"));
    qRegisterMetaType<console_id>("console_id");

    // The two buttons are children of the table and not of its viewport, so their positions
    // include the header's height. One pair serves all rows and is moved to the row in question.
    m_deleteRow = new QPushButton(QStringLiteral("X"), m_table);
    m_undoRow = new QPushButton(QStringLiteral("U"), m_table);
    for (QPushButton *button : {m_deleteRow, m_undoRow}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setMinimumSize(28, 28);
        button->setMaximumSize(28, 28);
        button->setStyleSheet(QStringLiteral("QPushButton { width: 23; height:23;}"));
        button->hide();
    }

    connect(m_deleteRow, &QPushButton::clicked, this, &midi_mapping_widget::receiveDeleteRowClicked);
    connect(m_undoRow, &QPushButton::clicked, this, &midi_mapping_widget::receiveUndoRowClicked);
    connect(m_toggle, &QPushButton::clicked, this, &midi_mapping_widget::receivedToggleSimpleAdvancedMode);
    connect(m_createOutputOnly, &QPushButton::clicked, this, &midi_mapping_widget::receivedCreateOutputOnlyCommand);
    connect(m_controlType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &midi_mapping_widget::receivedInputTypeChanged);
    connect(m_commandType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &midi_mapping_widget::receivedCommandTypeChanged);
    connect(m_takeover, &QCheckBox::stateChanged, this, &midi_mapping_widget::receivedToggleTakeover);
    connect(m_applyLsbit, &QPushButton::clicked, this, &midi_mapping_widget::receivedApplyLsbit);
    connect(m_lsbit, &QCheckBox::stateChanged, this, &midi_mapping_widget::receivedLsbitRemove);
    connect(m_ledOutput, &QCheckBox::stateChanged, this, &midi_mapping_widget::receivedToggleLEDOutput);
    connect(m_learn, &QPushButton::clicked, this, &midi_mapping_widget::receivedLearnCliked);
    for (int slot = 0; slot < 4; ++slot) {
        // The slot number is captured by value, as the loop variable is gone by the time the
        // signal fires.
        connect(m_conditions.at(slot), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, slot](int index) { setCondition(slot, index); });
    }
    connect(m_speed, &QSlider::valueChanged, this, &midi_mapping_widget::receivedSpeedSlierValueChanged);
    connect(m_category, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &midi_mapping_widget::categoryChanged);
    connect(m_deck, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &midi_mapping_widget::deckChanged);
    connect(m_actions, &QListWidget::currentRowChanged, this, &midi_mapping_widget::actionChanged);
    // activated fires only when the user picks an entry, so fillParameterList can refill the list
    // and set its index without writing to the binding.
    connect(m_parameter1, QOverload<int>::of(&QComboBox::activated), this,
            &midi_mapping_widget::valueParameter1Changed);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &midi_mapping_widget::midiTableSelectionChanged);
    connect(m_table, &QTableWidget::currentCellChanged, this, &midi_mapping_widget::commandTableCellActivated);
    connect(m_table, &QTableWidget::cellEntered, this, &midi_mapping_widget::commandTableCellEntered);
    connect(&app_settings::instance(), &app_settings::midi_control_learned, this,
            &midi_mapping_widget::receive_midi_control_learn);
    connect(&app_settings::instance(), &app_settings::control_learned, this,
            &midi_mapping_widget::receive_control_learn);
    // An unplugged controller ends mapping mode, so the settings window comes back.
    connect(midi::MidiController::instance(), &midi::MidiController::midi_device_changed, this, [this] {
        if (!m_mapping)
            return;
        // The signal does not say which device changed, so the list is searched for the mapping's
        // own device. Only when that is absent does mapping end, in the same way as with Cancel.
        for (const midi::DetectedPort &port : midi::MidiController::instance()->detectedDevices()) {
            if (port.identity == m_mapping->device)
                return;
        }
        emit mappingFinished(false);
    });
}

void midi_mapping_widget::buildForm()
{
    setObjectName(QStringLiteral("MidiMappingUI"));
    setWindowTitle(QStringLiteral("Form"));
    resize(568, 530);
    // A panel shorter than the form scrolls rather than squeezing it.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    auto *form = new QWidget(scroller);
    scroller->setWidget(form);
    outer->addWidget(scroller);
    auto *column = new QVBoxLayout(form);
    auto *title = new QLabel(tr("MIDI Mapping"), form);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    m_table = new QTableWidget(form);
    m_table->setObjectName(QStringLiteral("_midiCommandListTableWidget"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setTabKeyNavigation(false);
    m_table->setMouseTracking(true);
    m_table->setMinimumHeight(150);
    m_table->verticalHeader()->setDefaultSectionSize(40);
    // The row buttons follow the table's width.
    m_table->installEventFilter(this);
    column->addWidget(m_table);

    m_advanced = new QGroupBox(tr("Advanced"), form);
    m_advanced->setObjectName(QStringLiteral("_advancedGroupBox"));
    m_advanced->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *tabs = new QTabWidget(m_advanced);
    tabs->setObjectName(QStringLiteral("tabWidget"));
    (new QVBoxLayout(m_advanced))->addWidget(tabs);

    auto *midiTab = new QWidget(tabs);
    auto *midiColumn = new QVBoxLayout(midiTab);
    m_inputWidget = new QWidget(midiTab);
    m_inputWidget->setObjectName(QStringLiteral("_inputWidget"));
    auto *inputRows = new QVBoxLayout(m_inputWidget);
    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(formLabel(tr("Type"), m_inputWidget));
    m_controlType = new QComboBox(m_inputWidget);
    m_controlType->setObjectName(QStringLiteral("_controlTypeComboBox"));
    m_controlType->addItems({tr("Button"), tr("Fader"), tr("Encoder")});
    m_commandType = new QComboBox(m_inputWidget);
    m_commandType->setObjectName(QStringLiteral("_commandTypeComboBox"));
    m_takeover = new QCheckBox(tr("Software takeover"), m_inputWidget);
    m_takeover->setObjectName(QStringLiteral("_takeoverCheckBox"));
    typeRow->addWidget(m_controlType);
    typeRow->addWidget(m_commandType);
    typeRow->addWidget(m_takeover);
    inputRows->addLayout(typeRow);
    m_speedRow = new QWidget(m_inputWidget);
    auto *speedRow = new QHBoxLayout(m_speedRow);
    speedRow->setContentsMargins(0, 0, 0, 0);
    speedRow->addWidget(formLabel(tr("Speed"), m_speedRow));
    m_speed = new QSlider(Qt::Horizontal, m_speedRow);
    m_speed->setObjectName(QStringLiteral("_speedSlider"));
    // Values set from code are clamped to this range as well, so a learned count of 2 shows as 3.
    m_speed->setRange(3, 2000);
    m_speed->setSingleStep(1);
    m_speedLabel = new QLabel(QStringLiteral("2000"), m_speedRow);
    m_speedLabel->setObjectName(QStringLiteral("_speedLabel"));
    m_learn = new QPushButton(tr("Learn"), m_speedRow);
    m_learn->setObjectName(QStringLiteral("_learnPushButton"));
    speedRow->addWidget(m_speed);
    speedRow->addWidget(m_speedLabel);
    speedRow->addWidget(m_learn);
    inputRows->addWidget(m_speedRow);
    auto *conditionRow = new QHBoxLayout;
    conditionRow->addWidget(formLabel(tr("Conditions"), m_inputWidget));
    for (int slot = 0; slot < 4; ++slot) {
        auto *list = new QComboBox(m_inputWidget);
        list->setObjectName(QStringLiteral("_condition%1ComboBox").arg(slot + 1));
        // Index 0 stands for -1, index 1 for 0 and indexes 2 to 9 for 1 to 8; setCondition and
        // refreshPanels convert with an offset of one.
        list->addItems({QStringLiteral("-"), tr("Negative")});
        for (int n = 1; n <= 8; ++n)
            list->addItem(QString::number(n));
        conditionRow->addWidget(list);
        m_conditions.append(list);
    }
    inputRows->addLayout(conditionRow);
    auto *lsbRow = new QHBoxLayout;
    m_lsbit = new QCheckBox(tr("LSBit"), m_inputWidget);
    m_lsbit->setObjectName(QStringLiteral("checkBoxLSBit"));
    m_lsbitText = new QLineEdit(m_inputWidget);
    m_lsbitText->setObjectName(QStringLiteral("_lsbitLineEdit"));
    m_lsbitOn = new QSpinBox(m_inputWidget);
    m_lsbitOn->setObjectName(QStringLiteral("_lsbitOnSpinBox"));
    m_lsbitOn->setRange(0, 127);
    m_lsbitOn->setValue(127);
    m_lsbitOff = new QSpinBox(m_inputWidget);
    m_lsbitOff->setObjectName(QStringLiteral("_lsbitOffSpinBox"));
    m_lsbitOff->setRange(0, 127);
    m_applyLsbit = new QPushButton(tr("Apply"), m_inputWidget);
    m_applyLsbit->setObjectName(QStringLiteral("_buttonApplylsbit"));
    lsbRow->addWidget(m_lsbit);
    lsbRow->addWidget(new QLabel(tr("Midi:"), m_inputWidget));
    lsbRow->addWidget(m_lsbitText);
    lsbRow->addWidget(new QLabel(tr("On:"), m_inputWidget));
    lsbRow->addWidget(m_lsbitOn);
    lsbRow->addWidget(new QLabel(tr("Off:"), m_inputWidget));
    lsbRow->addWidget(m_lsbitOff);
    lsbRow->addWidget(m_applyLsbit);
    inputRows->addLayout(lsbRow);
    midiColumn->addWidget(m_inputWidget);

    auto *ledRow = new QHBoxLayout;
    m_ledOutput = new QCheckBox(tr("LED display"), midiTab);
    m_ledOutput->setObjectName(QStringLiteral("_ledOutputCheckBox"));
    m_ledOutput->setChecked(true);
    auto *create = new QPushButton(tr("Create"), midiTab);
    create->setObjectName(QStringLiteral("_outputCreatePushButton"));
    connect(create, &QPushButton::clicked, this, &midi_mapping_widget::receivedCreateOutput);
    ledRow->addWidget(m_ledOutput);
    ledRow->addWidget(create);
    ledRow->addStretch();
    midiColumn->addLayout(ledRow);
    auto *messageRow = new QHBoxLayout;
    messageRow->addWidget(formLabel(tr("Message"), midiTab));
    auto *scroll = new QScrollArea(midiTab);
    scroll->setObjectName(QStringLiteral("_outputMessageScrollArea"));
    scroll->setWidgetResizable(true);
    m_outputContents = new QWidget(scroll);
    m_outputContents->setObjectName(QStringLiteral("_outputListScrollAreaWidgetContents"));
    m_outputLayout = new QVBoxLayout(m_outputContents);
    m_outputLayout->setObjectName(QStringLiteral("_outputListScrollAreaVerticalLayout"));
    // The stretch stays last and pushes the output lines to the top; addOutputEditor inserts in
    // front of it.
    m_outputLayout->addStretch();
    scroll->setWidget(m_outputContents);
    messageRow->addWidget(scroll);
    midiColumn->addLayout(messageRow);
    tabs->addTab(midiTab, tr("MIDI options"));

    auto *actionTab = new QWidget(tabs);
    auto *actionColumn = new QVBoxLayout(actionTab);
    auto *deckRow = new QHBoxLayout;
    deckRow->addWidget(formLabel(tr("Deck"), actionTab));
    m_deck = new QComboBox(actionTab);
    m_deck->setObjectName(QStringLiteral("_deckComboBox"));
    deckRow->addWidget(m_deck);
    deckRow->addWidget(formLabel(tr("Category"), actionTab));
    m_category = new QComboBox(actionTab);
    m_category->setObjectName(QStringLiteral("_categoryComboBox"));
    deckRow->addWidget(m_category);
    actionColumn->addLayout(deckRow);
    auto *listRow = new QHBoxLayout;
    m_actions = new QListWidget(actionTab);
    m_actions->setObjectName(QStringLiteral("_actionListWidget"));
    m_extraParams = new QGroupBox(tr("Extra parameters"), actionTab);
    m_extraParams->setObjectName(QStringLiteral("_extraParamGroupBox"));
    auto *paramRow = new QHBoxLayout(m_extraParams);
    m_parameter1Label = new QLabel(tr("Parameter 1"), m_extraParams);
    m_parameter1Label->setObjectName(QStringLiteral("_parameter1Label"));
    m_parameter1 = new QComboBox(m_extraParams);
    m_parameter1->setObjectName(QStringLiteral("_parameter1ComboBox"));
    paramRow->addWidget(m_parameter1Label);
    paramRow->addWidget(m_parameter1);
    listRow->addWidget(m_actions, 10);
    listRow->addWidget(m_extraParams, 1);
    listRow->addStretch(10);
    actionColumn->addLayout(listRow);
    tabs->addTab(actionTab, tr("Action options"));
    column->addWidget(m_advanced);

    auto *buttons = new QHBoxLayout;
    m_toggle = new QPushButton(form);
    m_toggle->setObjectName(QStringLiteral("_toggleSimpleAdvancedPushButton"));
    m_createOutputOnly = new QPushButton(tr("Create output only"), form);
    m_createOutputOnly->setObjectName(QStringLiteral("_createOutputPushButton"));
    auto *ok = new QPushButton(tr("Ok"), form);
    ok->setObjectName(QStringLiteral("_okPushButton"));
    auto *cancel = new QPushButton(tr("Cancel"), form);
    cancel->setObjectName(QStringLiteral("_cancelPushButton"));
    connect(ok, &QPushButton::clicked, this, &midi_mapping_widget::receivedOkCliked);
    connect(cancel, &QPushButton::clicked, this, &midi_mapping_widget::receivedCancelCliked);
    buttons->addWidget(m_toggle);
    buttons->addWidget(m_createOutputOnly);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
}

// The mapping is borrowed: the caller keeps it alive, and edits go into it at once. The snapshot
// is a full copy that serves the undo button. A null mapping gives an empty table, and the slots
// then do nothing because selectedRow returns -1.
void midi_mapping_widget::setMappingData(MappingData *mapping)
{
    m_mapping = mapping;
    m_snapshot = mapping ? *mapping : MappingData();
    // The delegate reads the mapping by row number, so it must be given the same mapping that the
    // row count is taken from.
    m_table->setItemDelegate(new MIDIMappingItemDelegate(mapping, m_table));
    m_table->clear();
    m_table->setRowCount(mapping ? mapping->mappings.size() : 0);
    m_table->setColumnCount(5);
    // Wide enough for the category names and sampler decks on one line.
    m_table->horizontalHeader()->setDefaultSectionSize(130);
    m_table->setHorizontalHeaderLabels({tr("Type"), tr("Control"), tr("Category"), tr("Deck"), tr("Action")});
    const int widths[] = {62, 250, m_table->horizontalHeader()->defaultSectionSize(),
                          m_table->horizontalHeader()->defaultSectionSize(), 500};
    for (int section = 0; section < 5; ++section)
        m_table->setColumnWidth(section, widths[section]);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Selecting the first row fires the selection signal, which fills the panels.
    if (m_table->rowCount() > 0)
        m_table->selectRow(0);
}

// Watches the table only for its size and passes the event on, so the table still handles it.
// Without this the buttons would keep their old distance from the left edge.
bool midi_mapping_widget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::Resize)
        placeRowButtons(selectedRow());
    return QWidget::eventFilter(watched, event);
}

// Returns -1 when there is no mapping, no selection, or a table row with no binding behind it. The
// slots use it as their guard before calling binding(row).
int midi_mapping_widget::selectedRow() const
{
    if (!m_mapping)
        return -1;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_mapping->mappings.size())
        return -1;
    return rows.first().row();
}

// The control in the binding is the one edited here; this overwrites the entry of the same name in
// controls. The row must be valid. Skipping the call after a change would leave the two copies
// different.
void midi_mapping_widget::storeControl(int row)
{
    const midi::MidiControl &control = m_mapping->mappings.at(row).control;
    m_mapping->controls.insert(control.name, control);
}

// The delegate fetches its text from the mapping while painting, so no table item has to be
// updated.
void midi_mapping_widget::repaintTable()
{
    m_table->viewport()->update();
}

void midi_mapping_widget::refreshPanels()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // A copy, because the slots that run while the panels are filled can write to the binding.
    const midi::ControlMapping shown = m_mapping->mappings.at(row);
    for (int slot = 0; slot < 4; ++slot) {
        const QSignalBlocker block(m_conditions.at(slot));
        m_conditions.at(slot)->setCurrentIndex(shown.conditions.at(size_t(slot)) + 1);
    }
    // These two boxes are not blocked: if a state changes, the slot writes the value just read
    // back to the same row.
    m_takeover->setChecked(shown.takeover);
    m_ledOutput->setChecked(shown.outputEnabled);
    if (!shown.control.inputs.isEmpty()) {
        const midi::ControlInput &input = shown.control.inputs.first();
        {
            // Blocked because the slider clamps to 3 to 2000, and its slot would store the clamped
            // number in a binding that was only being shown.
            const QSignalBlocker block(m_speed);
            m_speed->setValue(input.stepsPerTurn);
        }
        m_inputWidget->show();
        const int type = input.type == midi::CT_INTERVAL ? (input.incremental ? 2 : 1) : 0;
        {
            const QSignalBlocker block(m_controlType);
            m_controlType->setCurrentIndex(type);
        }
        applyInputType(type, false);
        if (!shown.control.lsbInputs.isEmpty()) {
            m_lsbit->setChecked(true);
            const midi::ControlMessage &low = shown.control.lsbInputs.first();
            m_lsbitText->setText(low.midi.text());
            m_lsbitOn->setValue(low.max);
            m_lsbitOff->setValue(low.min);
        } else {
            m_lsbit->setChecked(false);
            // Called directly because setChecked emits nothing when the box was already clear, and
            // the text and numbers of the previous row would remain.
            receivedLsbitRemove(0);
        }
    } else {
        m_inputWidget->hide();
    }
    // Stores the lines still open, for whichever row they belong to, before new ones are made. The
    // outputs are then read from the mapping again and not from the copy above, since the commit
    // may just have changed this very row.
    commitOutputs();
    for (const midi::ControlOutput &output : m_mapping->mappings.at(row).control.outputs)
        addOutputEditor(output);
    m_outputsRow = row;
    {
        const QSignalBlocker blockCategory(m_category);
        const QSignalBlocker blockDeck(m_deck);
        m_category->setCurrentIndex(categoryOf(shown.action));
        // Channel 2003 means deck 2 and so list index 3; channel -1 gives index 0.
        const int deck = shown.channel < 1000 ? shown.channel : shown.channel / 1000;
        m_deck->setCurrentIndex(deck + 1);
    }
    fillActionList(false);
}

// Guesses the kind of control from the values it sends. A toggle that sends something other than 0
// or 127 becomes an interval: 1, 63 or 64 suggests an encoder, while 45, say, makes it a knob. A
// later 0 turns a supposed encoder into a knob. The way back is closed, because the first test
// accepts only toggles. The result tells whether anything changed, so callers can skip the redraw.
bool midi_mapping_widget::refineInput(midi::ControlInput &input, int v)
{
    const midi::ControlInput before = input;
    if (v != 0 && v != 127 && input.type == midi::CT_TOGGLE) {
        input.type = midi::CT_INTERVAL;
        if (v == 1 || v == 63 || v == 64) {
            input.incremental = true;
            setRanges(input, 0x7F, 0x40, 0x01, 0x3F);
            input.stepsPerTurn = 128;
        } else {
            input.min = 0;
            input.max = 127;
        }
    }
    if (input.incremental && v == 0) {
        input.type = midi::CT_INTERVAL;
        input.min = 0;
        input.max = 127;
        input.incremental = false;
    }
    return input != before;
}

// Handles each message in one of four ways: it counts encoder steps, selects the binding it
// belongs to, is ignored as a known low half, or creates something new. Messages from other
// devices are dropped at the start. Each of these paths records the timestamp, because the next
// message is compared with it.
void midi_mapping_widget::receive_midi_control_learn(console_id devID, int message, int timeStamp)
{
    if (!m_mapping || !(devID == m_mapping->device))
        return;
    const quint32 received = quint32(message);
    const int v = int((received >> 16) & 0xffu);
    if (m_encoderLearning) {
        const int row = selectedRow();
        // Only messages with the same status and first data byte as the encoder being learned are
        // counted.
        if ((received & 0xffffu) == m_encoderKey && row >= 0 && !binding(row).control.inputs.isEmpty()) {
            const midi::ControlInput &input = binding(row).control.inputs.first();
            if (inRange(v, input.upFirst, input.upLast))
                m_encoderSteps += std::abs(v - input.upFirst) + 1;
            else if (inRange(v, input.downFirst, input.downLast))
                m_encoderSteps -= std::abs(v - input.downFirst) + 1;
        }
        m_lastTimeStamp = timeStamp;
        return;
    }
    bool lowHalf = false;
    for (int i = 0; i < m_mapping->mappings.size(); ++i) {
        midi::MidiControl &control = binding(i).control;
        if (!control.inputs.isEmpty() && control.inputs.first().midi.match(received, -1) >= 0) {
            if (selectedRow() != i)
                m_table->selectRow(i);
            // The panels are rebuilt only when the guess changed, so turning a known knob does not
            // refill them with each message.
            if (refineInput(binding(i).control.inputs.first(), v)) {
                storeControl(i);
                repaintTable();
                refreshPanels();
            }
            m_lastTimeStamp = timeStamp;
            return;
        }
        // Only noted here and acted on after the loop, as a later row may have this message as its
        // main input.
        if (!control.lsbInputs.isEmpty() && control.lsbInputs.first().midi.match(received, -1) >= 0)
            lowHalf = true;
    }
    if (lowHalf) {
        m_lastTimeStamp = timeStamp;
        return;
    }
    // Two unknown messages with the same timestamp are taken as the halves of one control. If both
    // arrive at 500, the first creates a binding and the second is added to the last binding as
    // its low half. With an empty list there is nothing to attach to, so a binding is created
    // whatever the time.
    if (timeStamp != m_lastTimeStamp || m_mapping->mappings.isEmpty()) {
        midi::MidiControl control;
        midi::ControlInput input = newInput(received);
        refineInput(input, v);
        control.name = input.midi.text();
        control.inputs.append(input);
        appendBinding(control);
    } else {
        midi::ControlMessage low;
        low.midi.fromReceived(midi::swapMessageBytes(received));
        midi::MidiControl &control = m_mapping->mappings.last().control;
        control.lsbInputs.append(low);
        // The low half is added to both copies of the control, as in storeControl.
        m_mapping->controls[control.name].lsbInputs.append(low);
    }
    m_lastTimeStamp = timeStamp;
}

// The binding must be in the mapping before the table grows, because painting and selectedRow look
// rows up there. Selecting the new row last loads it into the panels.
void midi_mapping_widget::appendBinding(const midi::MidiControl &control)
{
    m_mapping->controls.insert(control.name, control);
    midi::ControlMapping added;
    added.control = control;
    m_mapping->mappings.append(added);
    m_table->setRowCount(m_mapping->mappings.size());
    m_table->selectRow(m_table->rowCount() - 1);
}

void midi_mapping_widget::receive_control_learn(UIActionEnum action, int channel, control_value value)
{
    if (!m_mapping)
        return;
    const int row = selectedRow();
    if (row < 0) {
        QMessageBox::critical(this, tr("Mapping error"), tr("Please select an action to assign to it"),
                              QMessageBox::Ok);
        return;
    }
    const int kind = controlKind(binding(row).control);
    // An entry with kind CV_AUTO accepts a value of any kind; otherwise the kinds must be equal.
    // The control kind has to match in both cases, so a button's action is not put on a knob by
    // mistake.
    const int entry = findEntry(action, kind, [&](int k) { return k == value.kind || k == CV_AUTO; });
    if (entry < 0) {
        static const char *const kinds[] = {"button", "knob", "encoder", "output"};
        QMessageBox::critical(this, tr("Mapping error"),
                              tr("Action \"%1\" can not be mapped on \"%2\" controls.")
                                  .arg(common::uiActionKeyword(action), QString::fromLatin1(kinds[kind])),
                              QMessageBox::Ok);
        return;
    }
    midi::ControlMapping &target = binding(row);
    target.action = action;
    target.channel = channel;
    target.value = value;
    // The learned kind is replaced because the action list and the table text look for an entry
    // with exactly the same kind and would not find this one.
    if (mappingActions.at(entry).actionValue.kind == CV_AUTO)
        target.value.kind = CV_AUTO;
    repaintTable();
    refreshPanels();
}

// The message box runs its own event loop, so receive_midi_control_learn keeps counting while it
// is open. The flag, key and counter must therefore be set before it is shown, and the result is
// read after it closes.
void midi_mapping_widget::receivedLearnCliked()
{
    const int row = selectedRow();
    if (row < 0 || binding(row).control.inputs.isEmpty())
        return;
    m_encoderLearning = true;
    m_encoderKey = quint16(binding(row).control.inputs.first().midi.messageBits() & 0xffffu);
    m_encoderSteps = 0;
    QMessageBox::information(this, tr("Encoder learning"), tr("Please perform a full turn of the wheel then press Ok"),
                             QMessageBox::Ok);
    m_encoderLearning = false;
    // A turn in the down direction counts below zero, so the sign is dropped: 40 single steps
    // either way give 40.
    const int learned = std::abs(m_encoderSteps);
    binding(row).control.inputs.first().stepsPerTurn = learned;
    storeControl(row);
    // A change of the slider runs its slot, which updates the label and stores the slider's own
    // value.
    m_speed->setValue(learned);
}

// Sets up the option list and the visible controls for a button (0), fader (1) or encoder (2).
// With edit false it only shows what the binding holds; with edit true it first changes the input
// to the new type and then stores it.
void midi_mapping_widget::applyInputType(int type, bool edit)
{
    const int row = selectedRow();
    if (row < 0 || binding(row).control.inputs.isEmpty())
        return;
    midi::ControlInput &input = binding(row).control.inputs.first();
    {
        const QSignalBlocker block(m_commandType);
        m_commandType->clear();
    }
    int index = 0;
    if (type == 0) {
        m_commandType->hide();
        m_takeover->hide();
        m_speedRow->hide();
        if (edit) {
            input.type = midi::CT_TOGGLE;
            input.incremental = false;
            input.min = 0;
            input.max = 127;
        }
    } else {
        if (edit) {
            input.type = midi::CT_INTERVAL;
            input.incremental = type == 2;
            if (type == 1) {
                input.min = 0;
                input.max = 127;
            }
        }
        const QStringList items = type == 1 ? QStringList{tr("Default"), tr("Inverted")}
                                            : QStringList{QStringLiteral("01h->3Fh 7fh->40h"),
                                                          QStringLiteral("7fh->40h 01h->3Fh"), tr("Absolute")};
        {
            // Live in edit mode: the first item becoming current applies its option.
            QSignalBlocker block(m_commandType);
            // For an encoder this is how the step ranges get set: adding the items makes index 0
            // current, and receivedCommandTypeChanged writes the ranges. It reads the type from
            // m_controlType, which has already changed by then.
            if (edit)
                block.unblock();
            m_commandType->addItems(items);
        }
        // Read only after the items are added, because in edit mode that may have just changed the
        // direction or the ranges.
        const midi::ControlInput &now = binding(row).control.inputs.first();
        index = type == 1 ? (now.inverted ? 1 : 0) : (now.downFirst == 0x7F ? 1 : 0);
        m_commandType->show();
        m_takeover->setVisible(type == 1);
        m_speedRow->setVisible(type == 2);
    }
    if (edit) {
        m_commandType->setCurrentIndex(type == 0 ? -1 : index);
        storeControl(row);
        repaintTable();
        // The category stays as it is, so this refills the action list with the entries that fit
        // the new kind of control.
        categoryChanged(m_category->currentIndex());
    } else {
        const QSignalBlocker block(m_commandType);
        m_commandType->setCurrentIndex(type == 0 ? -1 : index);
        repaintTable();
    }
}

void midi_mapping_widget::receivedInputTypeChanged(int newType)
{
    applyInputType(newType, true);
}

// What the index means depends on the control type: for a fader, 1 is inverted; for an encoder, 0
// and 1 choose which of the two value ranges counts as down. Emptying the list reports -1, which
// is ignored.
void midi_mapping_widget::receivedCommandTypeChanged(int newType)
{
    const int row = selectedRow();
    if (row < 0 || newType < 0 || binding(row).control.inputs.isEmpty())
        return;
    midi::ControlInput &input = binding(row).control.inputs.first();
    if (m_controlType->currentIndex() == 1) {
        input.inverted = newType == 1;
    } else if (m_controlType->currentIndex() == 2) {
        if (newType == 0)
            setRanges(input, 0x01, 0x3F, 0x7F, 0x40);
        else if (newType == 1)
            setRanges(input, 0x7F, 0x40, 0x01, 0x3F);
    }
    storeControl(row);
}

void midi_mapping_widget::receivedSpeedSlierValueChanged(int newVal)
{
    const int row = selectedRow();
    if (row < 0 || binding(row).control.inputs.isEmpty())
        return;
    binding(row).control.inputs.first().stepsPerTurn = newVal;
    storeControl(row);
    m_speedLabel->setText(QString::number(newVal));
}

// Takeover is a field of the binding and not of its control, so storeControl is not needed. The
// same holds for the LED box and the conditions.
void midi_mapping_widget::receivedToggleTakeover(int state)
{
    const int row = selectedRow();
    if (row >= 0 && (state == Qt::Unchecked || state == Qt::Checked))
        binding(row).takeover = state == Qt::Checked;
}

void midi_mapping_widget::receivedToggleLEDOutput(int state)
{
    const int row = selectedRow();
    if (row >= 0 && (state == Qt::Unchecked || state == Qt::Checked))
        binding(row).outputEnabled = state == Qt::Checked;
}

void midi_mapping_widget::setCondition(int slot, int index)
{
    const int row = selectedRow();
    // "-" at index 0 is stored as -1, "Negative" as 0, and "3" at index 4 as 3.
    if (row >= 0)
        binding(row).conditions[size_t(slot)] = index - 1;
}

// Replaces the low half with a single message made from the text and the two numbers. Text that
// does not parse leaves the binding as it was. Nothing typed in this row is stored until Apply is
// pressed.
void midi_mapping_widget::receivedApplyLsbit()
{
    const int row = selectedRow();
    if (row < 0 || !m_lsbit->isChecked())
        return;
    midi::MidiMessage message;
    message.parse(m_lsbitText->text());
    if (!message.isValid()) {
        QMessageBox::critical(this, tr("Error"), tr("Input message is not valid!"), QMessageBox::Ok);
        return;
    }
    midi::ControlMessage low;
    low.min = m_lsbitOff->value();
    low.max = m_lsbitOn->value();
    low.midi = message;
    midi::MidiControl &control = binding(row).control;
    control.lsbInputs = {low};
    m_mapping->controls[control.name].lsbInputs = {low};
}

// Ticking the box only enables Apply. Clearing it removes the low half at once from both copies of
// the control and resets the fields.
void midi_mapping_widget::receivedLsbitRemove(int state)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    if (state != Qt::Unchecked) {
        m_applyLsbit->setEnabled(true);
        return;
    }
    m_applyLsbit->setEnabled(false);
    binding(row).control.lsbInputs.clear();
    storeControl(row);
    m_lsbitText->clear();
    m_lsbitOn->setValue(0);
    m_lsbitOff->setValue(0);
}

// Lists the catalogue entries that fit the binding's category and control kind, and makes the
// current action's entry current. With edit true that selection fires actionChanged, which writes
// to the binding; with edit false it is blocked, and only the parameter list is filled.
void midi_mapping_widget::fillActionList(bool edit)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    {
        const QSignalBlocker block(m_actions);
        m_actions->clear();
    }
    m_extraParams->hide();
    // A copy, because actionChanged may alter the binding in the middle of the loop, and the
    // comparisons must go on with the original values.
    const midi::ControlMapping shown = binding(row);
    const int kind = controlKind(shown.control);
    const int category = categoryOf(shown.action);
    for (int i = 0; i < mappingActions.size(); ++i) {
        const MappingAction &entry = mappingActions.at(i);
        if (categoryOf(entry.action) != category || entry.controlType != kind)
            continue;
        auto *item = new QListWidgetItem(QTextDocumentFragment::fromHtml(entry.longText).toPlainText());
        // Rows in this list do not line up with the catalogue, since entries are skipped. The
        // stored index is what leads the slots back to the entry.
        item->setData(Qt::UserRole, i);
        {
            const QSignalBlocker block(m_actions);
            m_actions->addItem(item);
        }
        if (entry.action == shown.action && entry.actionValue.kind == shown.value.kind) {
            if (edit) {
                m_actions->setCurrentRow(m_actions->count() - 1);
            } else {
                const QSignalBlocker block(m_actions);
                m_actions->setCurrentRow(m_actions->count() - 1);
                fillParameterList(m_actions->count() - 1, false);
            }
        }
    }
}

// Fills the second list from the entry's values and selects the one in use. If none fits, the list
// stays without a selection and nothing is written. With edit true the selected value is applied
// as if the user had picked it.
void midi_mapping_widget::fillParameterList(int listRow, bool edit)
{
    const int row = selectedRow();
    QListWidgetItem *item = m_actions->item(listRow);
    if (row < 0 || !item)
        return;
    const MappingAction &entry = mappingActions.at(item->data(Qt::UserRole).toInt());
    if (entry.valueList.isEmpty()) {
        m_extraParams->hide();
        return;
    }
    m_parameter1Label->setText(entry.parameter1Text);
    m_extraParams->show();
    m_parameter1->clear();
    const midi::ControlMapping &shown = binding(row);
    double target = shown.value.value;
    int base = 0;
    const int m = entry.channelMultiplier;
    if (m >= 2) {
        // With a multiplier of 2 or more the parameter is part of the channel and not of the
        // value. For a multiplier of 1000 and channel 2003 the base is 2000, so the list value 3
        // matches.
        base = shown.channel - shown.channel % m;
        target = shown.channel;
    }
    int current = -1;
    for (int i = 0; i < entry.valueList.size(); ++i) {
        m_parameter1->addItem(entry.valueList.at(i).text, entry.valueList.at(i).value);
        if (entry.valueList.at(i).value + base == target)
            current = i;
    }
    m_parameter1->setCurrentIndex(current);
    if (current >= 0 && edit)
        valueParameter1Changed(current);
}

// A new category gives the binding the lowest-numbered action in it; if it has none, the action
// stays. The action list is refilled in both cases, which is why applyInputType can call this with
// an unchanged category.
void midi_mapping_widget::categoryChanged(int cat)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    midi::ControlMapping &target = binding(row);
    const int old = categoryOf(target.action);
    if (cat != old) {
        for (int action = 0; action < UI_ACTION_COUNT; ++action) {
            if (categoryOf(action) != cat)
                continue;
            // Sampler channels hold a deck and a sample, so the binding starts at deck 1, sample
            // 1. On leaving the category it goes back to plain deck 1, as 1001 would be read as a
            // sample.
            if (cat == ACTION_CATEGORY_SAMPLER)
                target.channel = 1001;
            else if (old == ACTION_CATEGORY_SAMPLER)
                target.channel = 1;
            target.action = action;
            repaintTable();
            break;
        }
    }
    fillActionList(true);
}

void midi_mapping_widget::actionChanged(int action)
{
    const int row = selectedRow();
    QListWidgetItem *item = m_actions->item(action);
    if (row < 0 || action < 0 || !item)
        return;
    const MappingAction &entry = mappingActions.at(item->data(Qt::UserRole).toInt());
    midi::ControlMapping &target = binding(row);
    // Choosing the entry already in use keeps the binding's value, so a parameter set earlier is
    // not replaced by the entry's default.
    if (entry.action != target.action || entry.actionValue.kind != target.value.kind) {
        target.action = entry.action;
        target.value = entry.actionValue;
    }
    repaintTable();
    const int m = entry.channelMultiplier;
    if (m > 1) {
        int deck = target.channel;
        int cell = 0;
        // With a multiplier of 1000, plain deck 2 becomes 2000, while 2003 is split into 2 and 3
        // and joined again to 2003.
        if (target.channel >= 1000) {
            deck = target.channel / 1000;
            cell = target.channel % 1000;
        }
        // "active" (-1) and "default" (0) become deck 1, because multiplied by 1000 they would
        // stay below 1000 and no longer read as a deck with a sample.
        if (deck < 1 && m >= 1000)
            deck = 1;
        target.channel = deck * m + cell;
    }
    // Comes after the channel is settled, because the parameter may be looked up in it.
    fillParameterList(action, true);
}

// Writes the chosen parameter to the value or, for entries with a multiplier, into the low part of
// the channel: choosing 5 with a multiplier of 1000 turns 2003 into 2005 and sets the value to 0.
void midi_mapping_widget::valueParameter1Changed(int action)
{
    const int row = selectedRow();
    QListWidgetItem *item = m_actions->currentItem();
    if (row < 0 || action < 0 || !item)
        return;
    const MappingAction &entry = mappingActions.at(item->data(Qt::UserRole).toInt());
    midi::ControlMapping &target = binding(row);
    const double number = m_parameter1->itemData(action).toDouble();
    if (entry.channelMultiplier < 2) {
        target.value.value = number;
    } else {
        target.value.value = 0;
        target.channel = target.channel - target.channel % entry.channelMultiplier + int(number);
    }
    repaintTable();
}

// Does nothing unless an action is selected, as its entry decides how the deck is stored.
void midi_mapping_widget::deckChanged(int deck)
{
    const int row = selectedRow();
    QListWidgetItem *item = m_actions->currentItem();
    if (row < 0 || deck < 0 || !item)
        return;
    const MappingAction &entry = mappingActions.at(item->data(Qt::UserRole).toInt());
    midi::ControlMapping &target = binding(row);
    const int c = m_deck->itemData(deck).toInt();
    const int m = entry.channelMultiplier;
    if (m < 2)
        target.channel = c;
    else
        target.channel = (target.channel >= 1000 ? target.channel % 1000 : 0) + m * std::max(c, 1);
    repaintTable();
}

// The first line added sets the row the lines belong to. The list keeps the lines in display
// order, and its size is the position just before the stretch.
void midi_mapping_widget::addOutputEditor(const midi::ControlOutput &output)
{
    if (m_outputsRow < 0)
        m_outputsRow = selectedRow();
    auto *editor = new midi_maping_output_widget(output, m_outputContents);
    m_outputLayout->insertWidget(m_outputEditors.size(), editor);
    m_outputEditors.append(editor);
    connect(editor, &midi_maping_output_widget::outputMessageDeleted, this,
            &midi_mapping_widget::receivedDeleteOutputMessage);
}

// Throws the open lines away without storing them. Use commitOutputs where the edits should be
// kept.
void midi_mapping_widget::clearOutputEditors()
{
    qDeleteAll(m_outputEditors);
    m_outputEditors.clear();
    m_outputsRow = -1;
}

// A further line starts as a copy of the last one in its present state. It reaches the binding
// only with the next commitOutputs.
void midi_mapping_widget::receivedCreateOutput()
{
    addOutputEditor(m_outputEditors.isEmpty() ? midi::ControlOutput() : m_outputEditors.last()->currentOutput());
}

void midi_mapping_widget::receivedDeleteOutputMessage(QWidget *sender)
{
    // The line must leave the list before it is deleted, or the next commit would read it through
    // a dead pointer. The binding itself loses the output only at that commit.
    m_outputEditors.removeAll(static_cast<midi_maping_output_widget *>(sender));
    delete sender;
}

// Works on m_outputsRow and not on the selected row, because the selection may already have moved
// on. The outputs are written to both copies of the control, and only if they differ. An empty set
// of lines is stored too, which is how the last output gets removed.
void midi_mapping_widget::commitOutputs()
{
    const int row = m_outputsRow;
    if (!m_mapping || row < 0 || row >= m_mapping->mappings.size()) {
        clearOutputEditors();
        return;
    }
    QList<midi::ControlOutput> outputs;
    for (const midi_maping_output_widget *editor : m_outputEditors)
        outputs.append(editor->currentOutput());
    midi::MidiControl &control = binding(row).control;
    if (outputs != control.outputs) {
        control.outputs = outputs;
        m_mapping->controls[control.name].outputs = outputs;
    }
    clearOutputEditors();
}

// A control with an output and no input has kind 3, so the panels hide the input part and the
// action list offers output entries.
void midi_mapping_widget::receivedCreateOutputOnlyCommand()
{
    if (!m_mapping)
        return;
    midi::MidiControl control;
    control.outputs.append(midi::ControlOutput());
    control.name = control.outputs.first().midi.text();
    appendBinding(control);
}

void midi_mapping_widget::midiTableSelectionChanged()
{
    // Comes first because it stores open output edits, which placeRowButtons then sees when it
    // compares the row with the snapshot.
    refreshPanels();
    placeRowButtons(selectedRow());
}

void midi_mapping_widget::commandTableCellActivated(int currentRow, int, int previousRow, int)
{
    // The lines shown belong to the row being left, whichever of current cell
    // and selection the table reports first.
    if (previousRow >= 0 && previousRow != currentRow && previousRow == m_outputsRow)
        commitOutputs();
    placeRowButtons(currentRow);
}

// The buttons follow the mouse without changing the selection, so their slots must work out the
// row from the button's position.
void midi_mapping_widget::commandTableCellEntered(int row, int)
{
    placeRowButtons(row);
}

// Starts by hiding both buttons, so they stay away for a row that does not exist or whose top is
// scrolled out of view. Undo appears only for a row that has a counterpart in the snapshot and
// differs from it.
void midi_mapping_widget::placeRowButtons(int row)
{
    m_deleteRow->hide();
    m_undoRow->hide();
    if (!m_mapping || row < 0 || row >= m_mapping->mappings.size())
        return;
    const int position = m_table->rowViewportPosition(row);
    if (position < 0)
        return;
    // The row position is relative to the viewport, which begins below the header, while the
    // buttons are placed in the table. rowAtButton reverses this sum, so the two must change
    // together.
    const int y = position + m_table->horizontalHeader()->height() + 2;
    const int w = m_table->width();
    // The buttons are 28 pixels wide, so offsets of 45 and 80 leave a gap of 7 pixels between
    // them.
    m_deleteRow->move(w - 45, y);
    m_deleteRow->show();
    if (row < m_snapshot.mappings.size() && !sameBinding(binding(row), m_snapshot.mappings.at(row))) {
        m_undoRow->move(w - 80, y);
        m_undoRow->show();
    }
}

int midi_mapping_widget::rowAtButton(const QPushButton *button) const
{
    // With a header of 24 pixels and a row at 80, the button sits at 106, and 106 - 24 - 2 leads
    // back to 80.
    return m_table->rowAt(button->y() - m_table->horizontalHeader()->height() - 2);
}

void midi_mapping_widget::receiveDeleteRowClicked()
{
    const int row = rowAtButton(m_deleteRow);
    if (!m_mapping || row < 0 || row >= m_mapping->mappings.size())
        return;
    // The shown outputs belong to the row that goes.
    clearOutputEditors();
    // Any table row can go, here the last, because the rows hold no content and are painted from
    // the mapping by number.
    m_table->setRowCount(m_table->rowCount() - 1);
    m_mapping->mappings.removeAt(row);
    repaintTable();
    if (m_mapping->mappings.isEmpty())
        m_deleteRow->hide();
}

void midi_mapping_widget::receiveUndoRowClicked()
{
    const int row = rowAtButton(m_undoRow);
    if (!m_mapping || row < 0 || row >= m_snapshot.mappings.size() || row >= m_mapping->mappings.size())
        return;
    // Open lines hold the outputs from before the undo; a later commit would write them over the
    // restored binding.
    if (row == m_outputsRow)
        clearOutputEditors();
    binding(row) = m_snapshot.mappings.at(row);
    repaintTable();
    m_undoRow->hide();
    if (row == selectedRow())
        refreshPanels();
}

void midi_mapping_widget::receivedToggleSimpleAdvancedMode()
{
    // isHidden tells whether the box was hidden explicitly, so the answer holds even while the
    // whole widget is not on screen.
    const bool shown = !m_advanced->isHidden();
    m_advanced->setVisible(!shown);
    m_createOutputOnly->setVisible(!shown);
    // The button names the mode a click leads to, not the present one.
    m_toggle->setText(shown ? tr("Advanced") : tr("Simple"));
}

void midi_mapping_widget::receivedOkCliked()
{
    // Output edits exist only in the open lines until now and would be missing from the mapping
    // without this.
    commitOutputs();
    emit mappingFinished(true);
}

void midi_mapping_widget::receivedCancelCliked()
{
    // Puts nothing back: edits already made remain in the mapping, and the receiver of the signal
    // learns only that it was cancelled.
    emit mappingFinished(false);
}

} // namespace dj

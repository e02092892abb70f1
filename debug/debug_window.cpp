/*
 * Links the form's controls to the audio engine in both directions. A change in a control runs a
 * slot, which works out deck and pad from the sender's place in a form table and emits do_action.
 * Engine reports come back through two slots that write the values into the same controls. While a
 * property report is applied, m_updating stops the controls' own signals from being sent back as
 * new actions. The two scratch values take another path: they are stored directly in variables of
 * the audio code. The constructor has to build the form before anything else, since the slots and
 * reports use its tables.
 */
#include "debug/debug_window.h"

#include "audio/deck/scratcher.h"
#include "common/engine_types.h"
#include "view/skin/engine_access.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

#include <algorithm>

namespace dj {

namespace {

const QString kGreen = QStringLiteral("QLabel { background-color : green; color : white; }");
const QString kRed = QStringLiteral("QLabel { background-color : red; color : white; }");

// The position of the entry in the table, -1 when it is not there.
template<typename Table>
int indexIn(const Table &table, const QObject *entry)
{
    // Compares addresses only. sender() is null when a slot is called directly, and since the form
    // fills its tables, that gives -1 and the caller sends nothing.
    const auto found = std::find(table.begin(), table.end(), entry);
    return found == table.end() ? -1 : int(found - table.begin());
}

// Keeps the number as item data beside the shown text, so slots read it with itemData() and never
// parse "1/16". Adding the first item to an empty box selects it and emits currentIndexChanged, so
// the constructor fills the boxes before connecting them.
void fill(QComboBox *box, std::initializer_list<std::pair<const char *, double>> items)
{
    for (const auto &[text, number] : items)
        box->addItem(QString::fromLatin1(text), number);
}

// The other fields stay as control_value constructs them; slots that need pressed or temporary set
// those afterwards.
control_value setValue(double number)
{
    control_value value;
    value.kind = CV_SET;
    value.value = number;
    return value;
}

// Decks C and D by channel, -1 for any other.
int deckCOrD(int channel)
{
    // Channel 3 gives 0 and channel 4 gives 1, the order in which the form stores its two-entry
    // tables for these decks.
    return channel == 3 || channel == 4 ? channel - 3 : -1;
}

// Decks A and B by channel, -1 for any other.
int deckAOrB(int channel)
{
    return channel == 1 || channel == 2 ? channel - 1 : -1;
}

void showSync(QLabel *label, const char *prefix, bool yes)
{
    label->setText(QString::fromLatin1(prefix) + (yes ? QLatin1String("yes") : QLatin1String("no")));
    label->setStyleSheet(yes ? kGreen : kRed);
}

} // namespace

DebugWindow::DebugWindow(QWidget *parent) : QWidget(parent)
{
    // Comes first because it creates the widgets used below. It also sets the scratch spin boxes
    // to their start values while nothing is connected, so opening the window does not overwrite
    // the scratcher's variables.
    m_form.setupUi(this);
    connect(m_form.scratchSmoothness, qOverload<int>(&QSpinBox::valueChanged), this, &DebugWindow::smoothnessChanged);
    connect(m_form.scratchSpeed, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &DebugWindow::speedChanged);

    fill(m_form.snapQuantize, {{"1", 1.0}, {"1/ 2", 0.5}, {"1/ 4", 0.25}, {"1/ 8", 0.125}, {"1/16", 0.0625},
                               {"1/32", 0.03125}, {"disabled", 0.0}});
    connect(m_form.snapQuantize, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &DebugWindow::snapSizeInBeatsComboboxChanged);
    connect(m_form.quantizationEnabled, &QCheckBox::stateChanged, this, &DebugWindow::quantizationCheckBoxToggled);
    connect(m_form.autoMaster, &QCheckBox::stateChanged, this, &DebugWindow::masterDeckAutoSelectionCheckBoxToggled);

    for (QComboBox *box : m_form.samplerQuantization)
        fill(box, {{"1/ 4", 0.25}, {"1/ 2", 0.5}, {"1", 1}, {"2", 2}, {"4", 4}, {"8", 8}, {"16", 16}, {"32", 32}});
    connect(m_form.samplerQuantization[0], qOverload<int>(&QComboBox::currentIndexChanged), this,
            &DebugWindow::deckCSamplerQuantizationSizeChanged);
    connect(m_form.samplerQuantization[1], qOverload<int>(&QComboBox::currentIndexChanged), this,
            &DebugWindow::deckDSamplerQuantizationSizeChanged);
    connect(m_form.samplerQuantizationEnabled[0], &QCheckBox::stateChanged, this,
            &DebugWindow::deckCSamplerQuantizationCheckBoxToggled);
    connect(m_form.samplerQuantizationEnabled[1], &QCheckBox::stateChanged, this,
            &DebugWindow::deckDSamplerQuantizationCheckBoxToggled);

    // The engine lives in its own thread: both directions are queued there.
    QObject *engine = view::engineObject();
    // Signals and slots named as text are matched at run time: a changed signature still compiles,
    // but the connection then fails with only a warning. Queued delivery also needs the argument
    // types to be known to Qt's meta-type system.
    connect(this, SIGNAL(do_action(UIActionEnum, int, control_value)), engine,
            SLOT(received_ui_action(UIActionEnum, int, control_value)));
    connect(engine, SIGNAL(send_audio_property_changed(AUDIOEnum, int, QVariant)), this,
            SLOT(received_audio_property_changed(AUDIOEnum, int, QVariant)));
    connect(engine, SIGNAL(send_audio_position_changed(AUDIOEnum, int, QVariant)), this,
            SLOT(received_audio_position_changed(AUDIOEnum, int, QVariant)));
    // Sent once both directions are connected, so that whatever the engine reports in answer finds
    // this window listening.
    emit do_action(UI_REFRESH_UI, 0, control_value());

    // All eight boxes share one slot, which tells side and deck from the table that holds the
    // sender.
    for (auto *table : {&m_form.crossfaderLeft, &m_form.crossfaderRight}) {
        for (QCheckBox *box : *table)
            connect(box, &QCheckBox::stateChanged, this, &DebugWindow::crossfaderSourceButtonToggled);
    }
    for (QCheckBox *box : m_form.setMaster)
        connect(box, &QCheckBox::stateChanged, this, &DebugWindow::setMasterClockButtonToggled);
    connect(m_form.bank1[0], &QCheckBox::stateChanged, this, &DebugWindow::bank1DeckCButtonToggled);
    connect(m_form.bank1[1], &QCheckBox::stateChanged, this, &DebugWindow::bank1DeckDButtonToggled);
    connect(m_form.bank2[0], &QCheckBox::stateChanged, this, &DebugWindow::bank2DeckCButtonToggled);
    connect(m_form.bank2[1], &QCheckBox::stateChanged, this, &DebugWindow::bank2DeckDButtonToggled);
    connect(m_form.pfl[0], &QCheckBox::stateChanged, this, &DebugWindow::PFLDeckCButtonToggled);
    connect(m_form.pfl[1], &QCheckBox::stateChanged, this, &DebugWindow::PFLDeckDButtonToggled);
    for (QPushButton *button : m_form.syncButton)
        connect(button, &QPushButton::clicked, this, &DebugWindow::syncToMasterButtonToggled);
    m_deckBpm.fill(0.0);
    // A neutral factor, so a tempo that arrives before any pitch report is shown unscaled. With
    // the header's zeros the product would stay 0.
    m_tempoFactor.fill(1.0);
    for (QComboBox *box : m_form.samplerFiles)
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &DebugWindow::deckSamplerFilelistComboBoxChanged);
    connect(m_form.samplerEnabled[0], &QCheckBox::stateChanged, this, &DebugWindow::deckCSamplerEnabledCheckBoxToggled);
    connect(m_form.samplerEnabled[1], &QCheckBox::stateChanged, this, &DebugWindow::deckDSamplerEnabledCheckBoxToggled);
    // Slicer pads are checkable and report both states through toggled; the cue-loop pads below
    // are not, so their pressed signal is used.
    for (QPushButton *button : m_form.slices)
        connect(button, &QPushButton::toggled, this, &DebugWindow::loopSlicePressed);
    connect(m_form.slicer[0], &QCheckBox::stateChanged, this, &DebugWindow::slicerDeckAButtonToggled);
    connect(m_form.slicer[1], &QCheckBox::stateChanged, this, &DebugWindow::slicerDeckBButtonToggled);
    for (QPushButton *button : m_form.cueLoops)
        connect(button, &QPushButton::pressed, this, &DebugWindow::cueLoopPressed);

    // Grown to what its tabs need at least, so that the corner placement below
    // keeps the whole window on the screen.
    resize(size().expandedTo(minimumSizeHint()));
    // A window of 500 by 600 on a screen of 1920 by 1080 moves to (1420, 480). Without a screen
    // the position is left alone.
    if (const QScreen *shown = screen())
        move(shown->geometry().width() - width(), shown->geometry().height() - height());
}

// Setters such as setChecked emit the same signals as a click, and the slots run inside the setter
// call, while m_updating is still set. Without this check a report that changes a box would go
// back to the engine as another toggle.
void DebugWindow::send(UIActionEnum action, int channel, const control_value &value)
{
    if (!m_updating)
        emit do_action(action, channel, value);
}

void DebugWindow::sendSet(UIActionEnum action, int channel, double number)
{
    send(action, channel, setValue(number));
}

void DebugWindow::smoothnessChanged(int value)
{
    // Relaxed order is enough for a lone number that announces no other data. Speed and smoothness
    // are stored separately, so a reader may see a new one beside an old one.
    audio::scratchSmoothness.store(value, std::memory_order_relaxed);
}

void DebugWindow::speedChanged(double value)
{
    audio::scratchSpeed.store(value, std::memory_order_relaxed);
}

void DebugWindow::snapSizeInBeatsComboboxChanged(int index)
{
    // Emits without the m_updating check, which causes no echo because no report handled here
    // changes this box. Index -1 means no selection and sends nothing.
    if (index >= 0)
        emit do_action(UI_SNAP_SIZE, 0, setValue(m_form.snapQuantize->itemData(index).toDouble()));
}

void DebugWindow::quantizationCheckBoxToggled(int)
{
    // The new check state is not sent; the value is 0 either way. The AUDIO_QUANTIZE report later
    // sets the box to what the engine says.
    sendSet(UI_TOGGLE_QUANTIZATION, 0, 0);
}

void DebugWindow::masterDeckAutoSelectionCheckBoxToggled(int)
{
    sendSet(UI_TOGGLE_AUTO_MASTER, 0, 0);
}

void DebugWindow::crossfaderSourceButtonToggled(int)
{
    // A box is in one table at most, so one of the two indexes is -1. The third box on the left
    // has index 2 and sends channel 3.
    const int left = indexIn(m_form.crossfaderLeft, sender());
    const int right = indexIn(m_form.crossfaderRight, sender());
    if (left >= 0)
        sendSet(UI_CROSSFADER_TOGGLE_SOURCE_LEFT, left + 1, 0);
    else if (right >= 0)
        sendSet(UI_CROSSFADER_TOGGLE_SOURCE_RIGHT, right + 1, 0);
}

void DebugWindow::bank1DeckCButtonToggled(int)
{
    // The channel is the deck, 3 for C, and the value is the bank number.
    sendSet(UI_TOGGLE_EFFECT_BANK, 3, 1);
}

void DebugWindow::bank1DeckDButtonToggled(int)
{
    sendSet(UI_TOGGLE_EFFECT_BANK, 4, 1);
}

void DebugWindow::bank2DeckCButtonToggled(int)
{
    sendSet(UI_TOGGLE_EFFECT_BANK, 3, 2);
}

void DebugWindow::bank2DeckDButtonToggled(int)
{
    sendSet(UI_TOGGLE_EFFECT_BANK, 4, 2);
}

void DebugWindow::PFLDeckCButtonToggled(int)
{
    sendSet(UI_PFL_SELECT, 3, 0);
}

void DebugWindow::PFLDeckDButtonToggled(int)
{
    sendSet(UI_PFL_SELECT, 4, 0);
}

void DebugWindow::setMasterClockButtonToggled(int)
{
    // Entry 0 is the master clock's own box and entries 1 to 4 are the decks, so the index already
    // is the channel and needs no + 1, unlike in the other tables.
    const int index = indexIn(m_form.setMaster, sender());
    if (index >= 0)
        sendSet(UI_SELECT, index, 0);
}

void DebugWindow::syncToMasterButtonToggled(bool)
{
    const int index = indexIn(m_form.syncButton, sender());
    if (index < 0)
        return;
    control_value value = setValue(0);
    // Only a press is sent; no action with pressed false follows for this button.
    value.pressed = true;
    send(UI_SYNC, index + 1, value);
}

void DebugWindow::deckSamplerFilelistComboBoxChanged(int index)
{
    // The channel packs deck and slot as 1000 * deck + slot. Entry 6 is deck 3 + 6 / 4 = 4 and
    // slot 6 % 4 + 1 = 3, so it sends 4003. Files count from 1 in the value. Clearing a box during
    // a report gives index -1, which m_updating holds back.
    const int entry = indexIn(m_form.samplerFiles, sender());
    if (entry >= 0)
        sendSet(UI_SAMPLE_LOAD, 1000 * (3 + entry / 4) + entry % 4 + 1, index + 1);
}

void DebugWindow::deckCSamplerEnabledCheckBoxToggled(int)
{
    sendSet(UI_TOGGLE_DECK_SAMPLERS, 3, 0);
}

void DebugWindow::deckDSamplerEnabledCheckBoxToggled(int)
{
    sendSet(UI_TOGGLE_DECK_SAMPLERS, 4, 0);
}

void DebugWindow::sendSamplerQuantizationSize(int deck, int index)
{
    // The deck must be 3 or 4, since it is turned into a table index unchecked.
    sendSet(UI_SAMPLER_QUANTIZATION_SIZE, deck,
            m_form.samplerQuantization[size_t(deck - 3)]->itemData(index).toDouble());
}

void DebugWindow::deckCSamplerQuantizationSizeChanged(int index)
{
    sendSamplerQuantizationSize(3, index);
}

void DebugWindow::deckDSamplerQuantizationSizeChanged(int index)
{
    sendSamplerQuantizationSize(4, index);
}

void DebugWindow::deckCSamplerQuantizationCheckBoxToggled(int)
{
    sendSet(UI_TOGGLE_SAMPLER_QUANTIZATION, 3, 0);
}

void DebugWindow::deckDSamplerQuantizationCheckBoxToggled(int)
{
    sendSet(UI_TOGGLE_SAMPLER_QUANTIZATION, 4, 0);
}

void DebugWindow::loopSlicePressed(bool checked)
{
    const int index = indexIn(m_form.slices, sender());
    if (index < 0)
        return;
    // Entries 0 to 7 are deck A's pads and 8 to 15 deck B's: entry 11 sends slice 11 % 8 + 1 = 4
    // on channel 11 / 8 + 1 = 2. Checking a pad sends pressed true, unchecking it pressed false.
    control_value value = setValue(index % 8 + 1);
    value.temporary = true;
    value.pressed = checked;
    send(UI_LOOP_SLICE, index / 8 + 1, value);
}

void DebugWindow::slicerDeckAButtonToggled(int)
{
    sendSet(UI_TOGGLE_SLICER, 1, 0);
}

void DebugWindow::slicerDeckBButtonToggled(int)
{
    sendSet(UI_TOGGLE_SLICER, 2, 0);
}

void DebugWindow::cueLoopPressed()
{
    const int index = indexIn(m_form.cueLoops, sender());
    if (index < 0)
        return;
    // Same numbering as the slice pads, but only the press is sent and temporary is not set.
    control_value value = setValue(index % 8 + 1);
    value.pressed = true;
    send(UI_CUE_LOOP, index / 8 + 1, value);
}

void DebugWindow::showDeckBpm(int deck)
{
    // The arrays count decks from 0, while the form's bpm table holds the master at 0 and deck 1
    // at 1. A tempo of 120 with factor 1.05 is shown as 126.
    const size_t i = size_t(deck - 1);
    m_form.bpm[size_t(deck)]->setText(QStringLiteral("%1").arg(m_deckBpm[i] * m_tempoFactor[i]));
}

void DebugWindow::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value)
{
    // Holds back send() until the end of the function. Each case must therefore leave with break:
    // a return would keep the flag set and silence the controls.
    m_updating = true;
    const bool anyDeck = channel >= 1 && channel <= 4;
    const int cd = deckCOrD(channel);
    const int ab = deckAOrB(channel);
    switch (property) {
    case AUDIO_MASTER_DECK:
        // The channel is an index into the table, 0 for the master clock. The other boxes are
        // unchecked, so at most one stays on.
        for (size_t i = 0; i < m_form.setMaster.size(); ++i)
            m_form.setMaster[i]->setChecked(int(i) == channel);
        break;
    case AUDIO_PITCH: {
        const FullPitchInfo pitch = value.value<FullPitchInfo>();
        // One report carries all four decks whatever its channel, with the decks at blocks 1 to 4.
        for (int deck = 1; deck <= 4; ++deck) {
            m_tempoFactor[size_t(deck - 1)] = pitch.blocks[deck].ratio;
            m_deckBpm[size_t(deck - 1)] = pitch.blocks[deck].tempo;
            showDeckBpm(deck);
        }
        break;
    }
    case AUDIO_BPM_RESULTS:
        if (anyDeck) {
            // Replaces the tempo but keeps the last pitch factor: 100 with a factor of 1.1 shows
            // 110.
            m_deckBpm[size_t(channel - 1)] = value.value<AUDIOBPMResults>().bpm;
            showDeckBpm(channel);
        }
        break;
    case AUDIO_DECK_SAMPLERS:
        if (cd >= 0) {
            const QVector<SamplerSlotInfo> entries = value.value<AUDIODeckSamplersInfo>().samplerSlots;
            // Shows at most four slots; with fewer in the report, the remaining boxes keep their
            // contents.
            for (int slot = 0; slot < std::min(4, int(entries.size())); ++slot) {
                QComboBox *box = m_form.samplerFiles[size_t(4 * cd + slot)];
                box->clear();
                const QStringList &files = entries[slot].samples;
                for (int file = 0; file < files.size(); ++file)
                    box->addItem(QFileInfo(files[file]).fileName(), file);
                // Must follow the refill, because adding the first file has already selected entry
                // 0.
                box->setCurrentIndex(entries[slot].currentCell);
            }
        }
        break;
    case AUDIO_PFL:
        if (cd >= 0)
            m_form.pfl[size_t(cd)]->setChecked(value.toBool());
        break;
    case AUDIO_XFADER_LEFT:
    case AUDIO_XFADER_RIGHT:
        if (anyDeck)
            (property == AUDIO_XFADER_LEFT ? m_form.crossfaderLeft : m_form.crossfaderRight)[size_t(channel - 1)]
                ->setChecked(value.toBool());
        break;
    case AUDIO_IN_SYNC:
        if (anyDeck)
            showSync(m_form.syncStatus[size_t(channel - 1)], "Sync status: ", value.toBool());
        break;
    case AUDIO_SYNC:
        if (anyDeck)
            showSync(m_form.deckSync[size_t(channel - 1)], "Deck sync enabled: ", value.toBool());
        break;
    case AUDIO_EFFECT_BANK_ASSIGN:
        if (cd >= 0) {
            const auto status = value.value<AUDIOEffectBankActivationStatus>();
            m_form.bank1[size_t(cd)]->setChecked(status.deckBank[0]);
            m_form.bank2[size_t(cd)]->setChecked(status.deckBank[1]);
        }
        break;
    case AUDIO_MASTER_BPM:
        // Shown as received, with no tempo factor applied.
        m_form.bpm[0]->setText(QStringLiteral("%1").arg(value.toDouble()));
        break;
    case AUDIO_DECK_SAMPLERS_ON:
        if (cd >= 0)
            m_form.samplerEnabled[size_t(cd)]->setChecked(value.toBool());
        break;
    case AUDIO_QUANTIZE:
        m_form.quantizationEnabled->setChecked(value.toBool());
        break;
    case AUDIO_SAMPLER_QUANTIZE_SIZE:
        if (cd >= 0) {
            QComboBox *box = m_form.samplerQuantization[size_t(cd)];
            const double size = value.toDouble();
            for (int i = 0; i < box->count(); ++i) {
                // Exact comparison works because the offered sizes, 0.25 to 32, are powers of two,
                // which a double holds exactly. A size not in the list leaves the selection as it
                // was.
                if (box->itemData(i).toDouble() == size) {
                    box->setCurrentIndex(i);
                    break;
                }
            }
        }
        break;
    case AUDIO_SAMPLER_QUANTIZE:
        if (cd >= 0)
            m_form.samplerQuantizationEnabled[size_t(cd)]->setChecked(value.toBool());
        break;
    case AUDIO_SLICER_LOOP:
        if (ab >= 0)
            m_form.slicer[size_t(ab)]->setChecked(value.value<AUDIOLoop>().length > 0);
        break;
    case AUDIO_SLICER:
        if (ab >= 0) {
            const QVector<int> slices = value.value<AUDIOSlicer>().slices;
            // The report lists active slices by number, 1 to 8; pads not listed are released.
            // Slice 3 of deck B is entry 8 * 1 + 3 - 1 = 10.
            for (int n = 1; n <= 8; ++n)
                m_form.slices[size_t(8 * ab + n - 1)]->setChecked(slices.contains(n));
        }
        break;
    case AUDIO_AUTO_MASTER:
        m_form.autoMaster->setChecked(value.toBool());
        break;
    default:
        break;
    }
    m_updating = false;
}

void DebugWindow::received_audio_position_changed(AUDIOEnum, int, QVariant value)
{
    const AudioSongPos positions = value.value<AudioSongPos>();
    for (size_t deck = 0; deck < m_form.beatProgress.size(); ++deck) {
        // In phase with the master is the middle; beyond half a beat either
        // way the bar keeps its value (a huge or broken offset included).
        const double bar = (positions.deckOffsets[deck] + 0.5) * 1000.0;
        // An offset of 0.1 beat gives 600, and -0.5 and 0.5 give the ends, 0 and 1000. The test
        // comes before the conversion because turning a double beyond int's range into an int is
        // undefined; NaN fails both comparisons. No m_updating is needed, since the bars are
        // connected to no slot.
        if (bar >= 0.0 && bar < 1001.0)
            m_form.beatProgress[deck]->setValue(int(bar));
    }
}

void DebugWindow::closeEvent(QCloseEvent *event)
{
    // Refusing the event keeps the window open when the user or close() asks it to close.
    event->ignore();
}

} // namespace dj

/*
 * Lays out a deck's four sampler slots, keeps their cells in step with the engine and turns drops
 * into load actions. create_slots makes the widgets, retarget points them at the deck's channels,
 * and connect_to_view wires the signals and installs an application-wide event filter for drags.
 * AUDIO_DECK_SAMPLERS messages fill m_cellKeys and m_currentCell, and AUDIO_LENGTH messages fill
 * m_lengths; each position update combines the three to draw progress. Arrays count slots and
 * cells from 0, while channels and the public accessors count from 1.
 */
#include "view/deck/deck_sampler.h"

#include "common/drag_and_drop.h"
#include "common/text_utils.h"
#include "dbase/supported_suffixes.h"
#include "view/buttons/button_view.h"
#include "view/catalogue/button_elements.h"
#include "view/deck/performance_sampler_cell.h"
#include "view/skin/engine_access.h"
#include "view/sliders/slider_view.h"

#include <QApplication>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace dj::view {

namespace {
// These definitions are shared by all slots and cells; retarget later gives each element its own
// channel.
const QString kVolumeDefinition = QStringLiteral(
    "deck/sampler/vol_slider;deck/sampler/thumb_vol;400;up;sample_volume;4001;0;0;horizontal;;;reset;");
const QString kLoopDefinition = QStringLiteral("deck/sampler/loop_mode;4001;sample_loop;1;;;;;;;;");

} // namespace

performance_deck_samplers::performance_deck_samplers(int deck, QWidget *parent)
    : DJWidget(parent), m_deck(deck)
{
    // -1 stands for a slot that plays nothing, as in received_audio_property_changed.
    m_currentCell.fill(-1);
}

performance_deck_samplers::~performance_deck_samplers()
{
    qApp->removeEventFilter(this);
}

// Call it once, after the panel's form has given this widget its layout: without one the slot
// widgets are made but not arranged. DJDeck does so right after setupUi.
void performance_deck_samplers::create_slots()
{
    for (int s = 0; s < kSlots; ++s) {
        Slot &slot = m_slots[size_t(s)];
        slot.widget = new QWidget(this);
        slot.widget->setObjectName(QStringLiteral("samplerWidget"));
        auto *column = new QVBoxLayout(slot.widget);
        column->setSpacing(1);
        column->setContentsMargins(0, 0, 0, 0);

        auto *strip = new QWidget(slot.widget);
        strip->setObjectName(QStringLiteral("sample_volume_border"));
        strip->setStyleSheet(QStringLiteral("#sample_volume_border {\n    background-color:#212121;\n}\n"));
        auto *stripLayout = new QHBoxLayout(strip);
        stripLayout->setSpacing(0);
        stripLayout->setContentsMargins(0, 1, 1, 0);
        auto *text = new QLabel(QStringLiteral("VOL"), strip);
        text->setObjectName(QStringLiteral("text_vol"));
        text->setFixedSize(30, 12);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("color: #b3b3b3; font: 8px 'Roboto';"));
        stripLayout->addWidget(text);
        slot.volume = new slider_view(strip, kVolumeDefinition);
        slot.volume->setObjectName(QStringLiteral("sample_volume"));
        slot.volume->setMinimumSize(0, 0);
        slot.volume->setMaximumSize(1024, 8);
        slot.volume->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        stripLayout->addWidget(slot.volume);
        column->addWidget(strip);

        auto *border = new QWidget(slot.widget);
        border->setObjectName(QStringLiteral("_sampleWidgetBorder"));
        auto *cells = new QVBoxLayout(border);
        cells->setSpacing(1);
        cells->setContentsMargins(0, 0, 0, 0);
        for (int c = 0; c < kCells; ++c) {
            const QString number = QString::number(c + 1);
            auto *cell = new performance_sampler_cell(border);
            cell->setObjectName(QStringLiteral("sample") + number + QStringLiteral("Visual"));
            auto *cellLayout = new QHBoxLayout(cell);
            cellLayout->setSpacing(0);
            cellLayout->setContentsMargins(0, 0, 0, 0);
            // A left click plays the cell, a double click stops the slot, a right click edits the sample.
            auto *pad = new sample_play_button(cell);
            pad->setObjectName(QStringLiteral("sample") + number + QStringLiteral("_play_button"));
            // The ignored height lets the cells share the slot evenly through their equal stretch,
            // whatever height the pad would ask for.
            pad->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
            auto *padLayout = new QHBoxLayout(pad);
            padLayout->setSpacing(4);
            padLayout->setContentsMargins(0, 0, 9, 0);
            padLayout->addStretch(1);
            auto *loop = new button_view(pad, kLoopDefinition);
            loop->setObjectName(QStringLiteral("sample") + number + QStringLiteral("_loop_button"));
            loop->setFixedSize(14, 12);
            padLayout->addWidget(loop);
            cellLayout->addWidget(pad);
            cells->addWidget(cell, 1);
            // Cell, pad and loop button are stored together, so a non-null cell means that its pad
            // and loop exist too.
            slot.cells[size_t(c)] = cell;
            slot.pads[size_t(c)] = pad;
            slot.loops[size_t(c)] = loop;
        }
        column->addWidget(border, 1);
        if (layout())
            layout()->addWidget(slot.widget);
    }
    retarget();
    // Applies a page choice made before the cells existed, which set_pages could only store.
    set_pages(m_currentPage, m_pageCount);
}

// Gives every element its channel, and the pads and loops their cell number: on deck 3, slot 2
// acts on channel 3002. Slots without widgets are skipped, so set_deck may come before
// create_slots.
void performance_deck_samplers::retarget()
{
    for (int s = 0; s < kSlots; ++s) {
        Slot &slot = m_slots[size_t(s)];
        if (!slot.widget)
            continue;
        for (int c = 0; c < kCells; ++c) {
            button_view *pad = slot.pads[size_t(c)];
            pad->set_deck_and_value(slotChannel(s + 1), c + 1, true);
            slot.loops[size_t(c)]->set_deck_and_value(slotChannel(s + 1), c + 1, false);
        }
        slot.volume->set_deck(slotChannel(s + 1));
    }
}

void performance_deck_samplers::set_deck(int deck)
{
    m_deck = deck;
    retarget();
}

void performance_deck_samplers::connect_to_view(QObject *view)
{
    retarget();
    for (const Slot &slot : m_slots) {
        for (performance_sampler_cell *cell : slot.cells) {
            if (!cell)
                continue;
            cell->attach(view);
            // The signal is looked up by name at run time, since view is known only as a QObject.
            // The direct connection runs the repaint check within the emission, not from the event
            // queue.
            connect(view, SIGNAL(vsyncUpdate()), cell, SLOT(repaint_if_needed()), Qt::DirectConnection);
        }
    }
    connect(engineObject(), SIGNAL(send_audio_position_changed(AUDIOEnum, int, QVariant)), this,
            SLOT(received_audio_position_changed(AUDIOEnum, int, QVariant)));
    connect(view, SIGNAL(send_audio_property_changed(AUDIOEnum, int, QVariant)), this,
            SLOT(received_audio_property_changed(AUDIOEnum, int, QVariant)));
    connect(this, SIGNAL(do_action(UIActionEnum, int, control_value)), view,
            SLOT(receive_action(UIActionEnum, int, control_value)));
    m_currentCell.fill(0);
    setAcceptDrops(true);
    // Installed after the deck panel's drop zone, so drops over the cells reach the cells first.
    qApp->installEventFilter(this);
}

// currentPage counts from 0. With 2 pages each shows 4 / 2 = 2 cells, so cells 0 and 1 fall on
// page 0 and cells 2 and 3 on page 1. The clamp also keeps a count of 0 out of the division.
void performance_deck_samplers::set_pages(int currentPage, int pageCount)
{
    m_currentPage = currentPage;
    m_pageCount = std::clamp(pageCount, 1, 4);
    const int perPage = kCells / m_pageCount;
    for (const Slot &slot : m_slots) {
        for (int c = 0; c < kCells; ++c) {
            if (slot.cells[size_t(c)])
                slot.cells[size_t(c)]->setVisible(c / perPage == m_currentPage);
        }
    }
}

performance_sampler_cell *performance_deck_samplers::cell(int slot, int cell) const
{
    if (slot < 1 || slot > kSlots || cell < 1 || cell > kCells)
        return nullptr;
    return m_slots[size_t(slot - 1)].cells[size_t(cell - 1)];
}

button_view *performance_deck_samplers::play_pad(int slot, int cell) const
{
    if (slot < 1 || slot > kSlots || cell < 1 || cell > kCells)
        return nullptr;
    return m_slots[size_t(slot - 1)].pads[size_t(cell - 1)];
}

void performance_deck_samplers::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value)
{
    // Lengths come on slot channels: 3002 gives 3002 / 1000 = 3 for the deck and 3002 % 1000 = 2
    // for the slot. They are stored by sample name, to be found through m_cellKeys.
    if (property == AUDIO_LENGTH && channel / 1000 == m_deck && channel % 1000 >= 1 && channel % 1000 <= kSlots) {
        const AUDIOLength length = value.value<AUDIOLength>();
        m_lengths.insert(length.name, float(length.length));
        return;
    }
    if (property != AUDIO_DECK_SAMPLERS || channel != m_deck)
        return;
    const AUDIODeckSamplersInfo info = value.value<AUDIODeckSamplersInfo>();
    for (int s = 0; s < std::min(int(info.samplerSlots.size()), kSlots); ++s) {
        const SamplerSlotInfo &record = info.samplerSlots.at(s);
        m_cellKeys[size_t(s)] = record.samples;
        m_currentCell[size_t(s)] = record.playing ? record.currentCell : -1;
        for (int c = 0; c < kCells; ++c) {
            performance_sampler_cell *target = m_slots[size_t(s)].cells[size_t(c)];
            if (!target)
                continue;
            // The lists may be shorter than four cells; a missing entry, or an empty colour name,
            // leaves the cell as it was.
            if (c < record.cellNames.size() && !record.cellNames.at(c).isEmpty())
                target->set_color_name(record.cellNames.at(c));
            if (c < record.cellTexts.size())
                target->set_title(record.cellTexts.at(c));
            // Only even values up to 4 select the loop button: 2 does, 3 and 6 do not.
            if (c < record.cellValues.size())
                m_slots[size_t(s)].loops[size_t(c)]->set_selected(record.cellValues.at(c) % 2 == 0
                                                                  && record.cellValues.at(c) <= 4);
        }
    }
}

void performance_deck_samplers::received_audio_position_changed(AUDIOEnum, int, QVariant value)
{
    const AudioSongPos positions = value.canConvert<AudioSongPos>() ? value.value<AudioSongPos>() : AudioSongPos();
    if (m_deck < 1 || m_deck > AudioSongPos::kDecks)
        return;
    for (int s = 0; s < kSlots; ++s) {
        // Deck 3 with slot index 1 reads entry (3 - 1) * 4 + 1 = 9.
        const int entry = (m_deck - 1) * kSlots + s;
        const int playing = m_currentCell[size_t(s)];
        const int active = positions.samplerPositions[entry];
        const double position = positions.samplerProgress[entry];
        const double phase = positions.samplerBeatPhases[entry];
        const QStringList &keys = m_cellKeys[size_t(s)];
        for (int c = 0; c < kCells; ++c) {
            performance_sampler_cell *target = m_slots[size_t(s)].cells[size_t(c)];
            if (!target)
                continue;
            const QString key = keys.value(c);
            // Only the active cell gets a length; the others get 0, and so does the active one
            // while its sample's length has not arrived.
            const float length = playing >= 0 && c == active && !key.isEmpty() ? m_lengths.value(key, 0.0f) : 0.0f;
            // A cell waits when the deck reports it as current but the position data names another
            // as active. With playing 2 and active 0, cell 2 waits and gets the beat phase, and
            // the other cells get -1. With playing at -1 no cell waits.
            const bool waiting = playing != active && c == playing;
            target->set_position(position, double(length), waiting);
            target->set_pulse(c == playing && waiting ? phase : -1.0);
        }
    }
}

void performance_deck_samplers::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

std::pair<int, int> performance_deck_samplers::cellAt(const QPoint &point) const
{
    for (int s = 0; s < kSlots; ++s) {
        for (int c = 0; c < kCells; ++c) {
            const performance_sampler_cell *target = m_slots[size_t(s)].cells[size_t(c)];
            // Cells of other pages are hidden and take no drops.
            if (target && target->isVisible() && target->rect().contains(target->mapFrom(this, point)))
                return {s, c};
        }
    }
    // Reached for a point in a gap, on a volume strip or over a hidden cell; handle_drop reads the
    // -1 as no target cell.
    return {-1, -1};
}

void performance_deck_samplers::dragEnterEvent(QDragEnterEvent *event)
{
    if (dbase::isDropAccepted(event))
        event->acceptProposedAction();
}

// Sees events of the whole application, so it first lets everything but drags pass. True stops an
// event before its receiver, false lets it go on.
bool performance_deck_samplers::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop)
        return false;
    // Hidden (a track deck), the sampler deck leaves drags to what lies beneath.
    if (!isVisible())
        return false;
    // A leave event carries no position, so it is taken only when sent to this widget itself.
    if (type == QEvent::DragLeave) {
        if (watched != this)
            return false;
        dragLeaveEvent(static_cast<QDragLeaveEvent *>(event));
        return true;
    }
    const auto *widget = qobject_cast<const QWidget *>(watched);
    // A dialog over the deck keeps its own drags.
    if (!widget || widget->window() != window())
        return false;
    // Enter and move events derive from QDropEvent, so one cast covers the three types left. The
    // position is relative to the watched widget and goes through global coordinates to be
    // compared with this deck.
    auto *drag = static_cast<QDropEvent *>(event);
    const QPoint global = widget->mapToGlobal(drag->pos());
    if (!rect().contains(mapFromGlobal(global)))
        return false;
    if (type == QEvent::DragEnter) {
        if (dbase::isDropAccepted(drag))
            drag->acceptProposedAction();
    } else if (type == QEvent::DragMove) {
        dragMoveEvent(static_cast<QDragMoveEvent *>(drag));
    } else {
        handle_drop(drag, global);
    }
    // Consumed even when the drag was not accepted, so the watched widget does not handle it
    // itself.
    return true;
}

void performance_deck_samplers::handle_drop(QDropEvent *event, const QPoint &global)
{
    const auto [slot, cell] = cellAt(mapFromGlobal(global));
    const QMimeData *mime = event->mimeData();
    if (!mime)
        return;
    if (mime->hasUrls()) {
        event->acceptProposedAction();
        const QList<QUrl> urls = mime->urls();
        if (urls.isEmpty())
            return;
        qDebug() << "Dropzone drop url" << urls.first();
        for (const QUrl &url : urls) {
            const QString path = common::normalizePath(url.toLocalFile());
            const QString suffix = QFileInfo(path).suffix().toLower();
            // A pack goes to the deck wherever on it the drop landed, and it ends the loop: later
            // files of the same drop are ignored.
            if (suffix == QLatin1String("djs") || suffix == QLatin1String("djz")) {
                control_value value;
                if (QFileInfo::exists(path)) {
                    value.kind = CV_STRING;
                    value.text = path;
                    emit do_action(UI_LOAD, m_deck, value);
                } else {
                    value.text = tr("File %1 does not exist. Please relocate.").arg(path);
                    emit do_action(UI_BROWSER_ERROR, m_deck, value);
                }
                return;
            }
            if (slot >= 0) {
                control_value value;
                value.kind = CV_STRING;
                // cellAt counts from 0, the load action from 1: cell index 2 goes out as 3.
                value.value = cell + 1;
                value.hasValue = value.pressed = true;
                value.extra = path;
                emit do_action(UI_SAMPLE_LOAD, slotChannel(slot + 1), value);
            }
        }
        return;
    }
    if (mime->hasFormat(QLatin1String(common::dragAndDropMimeType)) && slot >= 0) {
        event->acceptProposedAction();
        common::DragAndDropData payload;
        if (!common::readDragAndDropData(payload, mime)) {
            qWarning() << "Sampler deck: refused a drag payload that is cut short or malformed";
            return;
        }
        const int target = slotChannel(slot + 1);
        // Only a four-digit channel of deck and slot is sent, such as 3002; deck 0 would give 1 to
        // 4 and is dropped.
        if (target > 1000 && target <= 9999) {
            control_value value;
            value.value = target;
            value.hasValue = true;
            // Here the cell goes out counted from 0, unlike in UI_SAMPLE_LOAD, and the action's
            // channel is the number from the payload, not this deck.
            value.extra = cell;
            emit do_action(UI_DRAG2SAMPLE, payload.number, value);
        }
    }
}

// The constructor takes only a parent, so deck 3 is a start value until set_deck supplies another.
deckSampler::deckSampler(QWidget *parent)
    : performance_deck_samplers(3, parent)
{
}

} // namespace dj::view

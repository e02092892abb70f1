/*
 * Supplies the pieces the bindings editor is drawn from: a classification of controls, an editable
 * line for one output message, and a delegate that paints table cells. controlKind gives the
 * number that indexes the delegate's images and selects catalogue entries. The output line keeps
 * the output it was given, fills its lists from it and rebuilds the message only when
 * currentOutput is called. The delegate holds no cell text: paint asks cellText, which reads the
 * mapping by row each time, so a change there shows after a repaint.
 */
#include "settings/controllers/midi_mapping_output.h"

#include "common/ui_actions.h"
#include "midi/mapping_actions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QStaticText>

namespace dj {

// Only the first input decides. A control without inputs counts as an output; an interval is an
// encoder when it is incremental and a knob otherwise, and other input types are buttons. The
// results must stay within 0 to 3, as they index four-entry tables.
int controlKind(const midi::MidiControl &control)
{
    if (control.inputs.isEmpty())
        return MAPPING_OUTPUT;
    const midi::ControlInput &input = control.inputs.first();
    if (input.type == midi::CT_INTERVAL || input.type == midi::CT_PAD_INTERVAL)
        return input.incremental ? MAPPING_ENCODER : MAPPING_KNOB;
    return MAPPING_BUTTON;
}

QString deckText(int channel)
{
    return common::deckFieldToString(channel);
}

// The bound 14 is the length of names; the two must change together. Numbers outside 0 to 13 give
// an empty string.
QString categoryName(int category)
{
    static const char *const names[] = {"None",    "Application", "Browser", "Turntable", "Beat grid edit",
                                        "Cue",     "Mixer",       "Pitch",   "Loop",      "Effects",
                                        "Sample",  "Sequencer",   "Features", "Output LED"};
    return category >= 0 && category < 14 ? QString::fromLatin1(names[category]) : QString();
}

namespace {

// The lowest byte holds the type in its upper four bits and the channel in its lower four: 0x1490
// gives 0x90 here and 0x14 in firstDataByte.
int statusByte(const midi::MidiMessage &message)
{
    return int(message.messageBits() & 0xffu);
}

int firstDataByte(const midi::MidiMessage &message)
{
    return int((message.messageBits() >> 8) & 0xffu);
}

int templateChannel(const midi::MidiMessage &message)
{
    return message.channel() >= 0 ? message.channel() : statusByte(message) & 0xf;
}

} // namespace

midi_maping_output_widget::midi_maping_output_widget(const midi::ControlOutput &output, QWidget *parent)
    : QWidget(parent)
    , m_output(output)
{
    setObjectName(QStringLiteral("MidiOutputMappingUI"));
    resize(538, 23);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_channel = new QComboBox(this);
    m_channel->setObjectName(QStringLiteral("_channelComboBox"));
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("_typeComboBox"));
    m_value = new QComboBox(this);
    m_value->setObjectName(QStringLiteral("_valueComboBox"));
    m_invert = new QCheckBox(tr("Invert"), this);
    m_invert->setObjectName(QStringLiteral("_invertCheckBox"));
    m_delete = new QPushButton(QStringLiteral("X"), this);
    m_delete->setObjectName(QStringLiteral("_deleteMessagePushButton"));
    m_delete->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_delete->setMinimumWidth(33);
    m_delete->setStyleSheet(QStringLiteral("QPushButton { width: 23; height:23;}"));
    for (QWidget *widget : {static_cast<QWidget *>(m_channel), static_cast<QWidget *>(m_type),
                            static_cast<QWidget *>(m_value), static_cast<QWidget *>(m_invert),
                            static_cast<QWidget *>(m_delete)})
        row->addWidget(widget);
    row->addItem(new QSpacerItem(728, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // In all three lists an entry's position equals the number stored with it, so the selection
    // below can pass the number as an index.
    for (int channel = 0; channel < 16; ++channel)
        m_channel->addItem(tr("Channel ") + QString::number(channel + 1, 16), channel);
    static const char *const types[] = {"Note Off", "Note On", "Aftertouch", "Control",
                                        "Program",  "Channel Pressure", "PitchBend"};
    for (int nibble = 0; nibble < 15; ++nibble)
        m_type->addItem(nibble < 8 ? QString::number(nibble, 16) : QString::fromLatin1(types[nibble - 8]), nibble);
    for (int number = 0; number < 31; ++number)
        m_value->addItem(QString::number(number), number);

    const midi::MidiMessage &message = m_output.midi;
    m_channel->setCurrentIndex(templateChannel(message));
    const int nibble = statusByte(message) >> 4;
    // A type or number without an entry leaves its list unselected, and currentOutput then keeps
    // the original value. A first data byte of 60, for instance, lies beyond the last entry, 30,
    // and survives.
    m_type->setCurrentIndex(nibble < 15 ? nibble : -1);
    const int number = firstDataByte(message);
    m_value->setCurrentIndex(number < 31 ? number : -1);
    m_invert->setChecked(m_output.max == 0);

    // Connected only after the controls are filled: an earlier connection would swap the limits
    // when the box is ticked and mark the number as chosen.
    connect(m_invert, &QCheckBox::stateChanged, this, &midi_maping_output_widget::invertedChanged);
    connect(m_delete, &QPushButton::clicked, this, &midi_maping_output_widget::deleteOutputMessageReceived);
    connect(m_value, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &midi_maping_output_widget::valueChanged);
}

// Each list's choice replaces the matching part of the original message; an unselected list leaves
// it. The limits come along from m_output, where a change of the Invert box has already swapped
// them.
midi::ControlOutput midi_maping_output_widget::currentOutput() const
{
    const midi::MidiMessage &message = m_output.midi;
    int channel = templateChannel(message);
    if (m_channel->currentIndex() >= 0)
        channel = m_channel->currentData().toInt();
    int type = statusByte(message) >> 4;
    if (m_type->currentIndex() >= 0)
        type = m_type->currentData().toInt();
    int number = firstDataByte(message);
    if (m_value->currentIndex() >= 0)
        number = m_value->currentData().toInt();
    midi::ControlOutput output = m_output;
    output.midi = midi::MidiMessage();
    // Type 9, channel 0 and number 20 give 144 + 20 * 256 = 5264, or 0x1490.
    output.midi.fromReceived(midi::swapMessageBytes(quint32(type * 16 + channel) + quint32(number) * 256u));
    // Filling the list in the constructor does not count as choosing a number, so an untouched
    // line gets the placeholder.
    if (!(m_valueChosen && m_value->currentIndex() >= 0))
        output.midi.setValuePlaceholder();
    return output;
}

void midi_maping_output_widget::deleteOutputMessageReceived()
{
    // The mapping widget deletes this line in answer, so no member may be used after the emit.
    emit outputMessageDeleted(this);
}

void midi_maping_output_widget::invertedChanged(int)
{
    // Each toggle exchanges the limits: 0 and 127 become 127 and 0, which the constructor
    // recognises by max being 0.
    std::swap(m_output.min, m_output.max);
}

void midi_maping_output_widget::valueChanged(int)
{
    m_valueChosen = true;
}

MIDIMappingItemDelegate::MIDIMappingItemDelegate(MappingData *mapping, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_mapping(mapping)
{
    static const char *const images[] = {":/midi/mapping/btn.png", ":/midi/mapping/slider.png",
                                         ":/midi/mapping/wheel.png", ":/midi/mapping/led.png"};
    for (size_t kind = 0; kind < m_images.size(); ++kind)
        m_images[kind].load(QString::fromLatin1(images[kind]));
}

QString MIDIMappingItemDelegate::cellText(int row, int column) const
{
    if (!m_mapping || row < 0 || row >= m_mapping->mappings.size())
        return QString();
    const midi::ControlMapping binding = m_mapping->mappings.at(row);
    const int kind = controlKind(binding.control);
    switch (column) {
    case 1: {
        quint32 bits = 0;
        if (!binding.control.inputs.isEmpty())
            bits = binding.control.inputs.first().midi.messageBits();
        else if (!binding.control.outputs.isEmpty())
            bits = binding.control.outputs.first().midi.messageBits();
        static const char *const words[] = {" Note", " Note", " Aftertouch", " Control",
                                            " Program", " Channel Pressure", " PitchBend"};
        // For 0x3c90 the type is 9, which picks " Note" at index 1, and the data byte is written
        // as 3c. Types outside 8 to 14 appear as a bare hexadecimal digit.
        const int nibble = int(bits & 0xffu) >> 4;
        QString text = QStringLiteral("Chan 1");
        text += nibble >= 8 && nibble <= 14 ? QString::fromLatin1(words[nibble - 8])
                                            : QLatin1Char(' ') + QString::number(nibble, 16);
        return text + QLatin1Char(' ') + QString::number((bits >> 8) & 0xffu, 16);
    }
    case 2:
        return binding.action >= 0 && binding.action < UI_ACTION_COUNT
                   ? categoryName(common::uiActions.at(size_t(binding.action)).category)
                   : QString();
    case 3:
        // From 1000 on, the channel packs a deck and a sample: 2003 reads as deck 2, sample 3.
        if (binding.channel < 1000)
            return deckText(binding.channel);
        return deckText(binding.channel / 1000) + QStringLiteral(" (sample ")
            + QString::number(binding.channel % 1000) + QLatin1Char(')');
    case 4:
        // The value kind and the control kind must match as well as the action. An entry without
        // text falls back on the keyword, and so does a search that finds nothing.
        for (const MappingAction &entry : mappingActions) {
            if (entry.action == binding.action && entry.actionValue.kind == binding.value.kind
                && entry.controlType == kind) {
                if (!entry.longText.isEmpty())
                    return entry.longText;
                break;
            }
        }
        return common::uiActionKeyword(binding.action);
    default:
        return QString();
    }
}

// The base class is not called, so the selection fill, the contents and the grid lines are all
// drawn here, in that order. The pen found on entry is put back at the end, because the painter
// goes on to other cells.
void MIDIMappingItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    if (!m_mapping || index.row() >= m_mapping->mappings.size())
        return;
    const int kind = controlKind(m_mapping->mappings.at(index.row()).control);
    const QPen pen = painter->pen();
    const QPen grid(QColor(QStringLiteral("#698198")), 2);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, QColor(QStringLiteral("#777777")));
    if (index.column() == 0) {
        const QImage &image = m_images.at(size_t(kind));
        if (!image.isNull())
            painter->drawImage(option.rect.center().x() - image.width() / 2, option.rect.top(), image);
    } else {
        const QRect area = option.rect.adjusted(10, 0, -10, 0);
        QStaticText text(cellText(index.row(), index.column()));
        text.setTextFormat(Qt::RichText);
        text.setTextWidth(area.width() - 10);
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        text.setTextOption(wrap);
        // Measured after the width and wrapping are set, so the height covers the wrapped lines. A
        // 16 pixel text in a 40 pixel row starts 12 pixels down.
        const QSizeF size = text.size();
        QPointF at = area.topLeft();
        at.setY(area.top() + (area.height() - size.height()) / 2);
        if (index.column() != 3)
            at.setX(area.left() + (area.width() - size.width()) / 2);
        painter->save();
        painter->setClipRect(area);
        painter->setPen(Qt::white);
        painter->drawStaticText(at, text);
        painter->restore();
    }
    painter->setPen(grid);
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->setPen(pen);
}

QWidget *MIDIMappingItemDelegate::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // All editing happens in the learn editor's panels.
    return nullptr;
}

bool MIDIMappingItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                          const QStyleOptionViewItem &option, const QModelIndex &index)
{
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace dj

/*
 * Builds one row of boxes for an audio routing entry and keeps the boxes, the row's own copy of
 * the element and the page's list in step. A choice in a box reaches its changed slot, goes
 * through takeItem into the list entry and the copy, and ends in updateRow, which sets the gaps
 * and refills the boxes. Refilling changes the current index as well, so the populating flag keeps
 * those signals from being taken as choices. The entry is looked up by equality with the copy, so
 * the two have to change together.
 */
#include "settings/audio/audio_element_widget.h"

#include "audio/outputs/audio_device.h"
#include "common/settings_panel.h"
#include "view/buttons/svg_button.h"
#include "view/popups/super_view.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace dj::audio {

namespace {

QSpacerItem *gap(int width)
{
    return new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QComboBox *rowCombo(QWidget *parent, const QString &extraRule)
{
    auto *box = new view::SuperViewComboBox(parent);
    box->setStyleSheet(view::superComboBoxStyleSheet() + extraRule);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

// Indexed by the element's type number, so the order has to follow the constants from
// ElementMaster to ElementDeck4. The same holds for the mono names from MonoLeft to MonoMix.
const char *const kTypeNames[] = {"Master", "Headphones", "Deck 1", "Deck 2", "Deck 3", "Deck 4"};
const char *const kMonoTypeNames[] = {"left", "right", "mono"};

} // namespace

AudioElementWidget::AudioElementWidget(std::vector<AudioElement> *elements, const AudioElement &element,
                                       bool isInput, QWidget *parent)
    : QWidget(parent), element(element), pageElements(elements),
      comboType(rowCombo(this, QStringLiteral("QComboBox {width: 135px;}"))),
      comboMonoType(rowCombo(this, QString())),
      comboChannel(rowCombo(this, QStringLiteral("QComboBox {width: 155px;}"))),
      btnDelete(new view::SvgButton(QStringLiteral(":/settings/res/settings/remove_sett.svg"), this, true, false)),
      separator(this), leadSpacer(gap(81)), typeGap(gap(44)), monoTypeGap(gap(44)), channelGap(gap(44))
{
    comboType->setFixedSize(135, 26);
    comboMonoType->setFixedWidth(100);
    comboMonoType->setFixedHeight(26);
    comboChannel->setFixedSize(135, 26);
    btnDelete->setFixedSize(22, 22);
    separator.setFrameShape(QFrame::HLine);
    separator.setFrameShadow(QFrame::Plain);
    separator.setFixedHeight(1);
    separator.setStyleSheet(QStringLiteral("color: black;background-color: black;margin-left: 11px;"
                                           "margin-right: 11px;border-top: 1px solid black;"
                                           "border-bottom: 1px solid black;"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->setAlignment(Qt::AlignLeft);
    row->addItem(leadSpacer);
    row->addWidget(comboType);
    row->addItem(typeGap);
    row->addWidget(comboMonoType);
    row->addItem(monoTypeGap);
    row->addWidget(comboChannel);
    row->addItem(channelGap);
    row->addWidget(btnDelete);
    column->addLayout(row);
    // 64 is a stretch factor, not a height. The frame is a member and is destroyed before the
    // QWidget base deletes its remaining children, so it is not deleted twice.
    column->addWidget(&separator, 64);

    connect(comboType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AudioElementWidget::on_comboType_changed);
    connect(comboMonoType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AudioElementWidget::on_comboMonoType_changed);
    connect(comboChannel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AudioElementWidget::on_comboChannel_changed);
    connect(btnDelete, &view::SvgButton::clickedSvg, this, &AudioElementWidget::on_btnDelete);

    // Runs once the layout exists, so that the new gaps reach it. The slots are already connected,
    // but the populating flag holds them back during this first fill.
    updateRow();

    // Rows of one direction share these names. The help texts are registered under them, so they
    // are set before the setHelp calls.
    comboType->setObjectName(isInput ? QStringLiteral("hAudioInputType") : QStringLiteral("hAudioOutputType"));
    comboChannel->setObjectName(isInput ? QStringLiteral("hAudioInputs") : QStringLiteral("hAudioOutputs"));
    btnDelete->setObjectName(isInput ? QStringLiteral("hAudioRemoveInput") : QStringLiteral("hAudioRemoveOutput"));
    if (auto *page = qobject_cast<settings_panel *>(parent)) {
        for (QWidget *control : {static_cast<QWidget *>(comboType), static_cast<QWidget *>(comboChannel),
                                 static_cast<QWidget *>(btnDelete)})
            control->installEventFilter(page);
        if (isInput) {
            page->setHelp(comboType->objectName(), {"Choose QUAVEX virtual decks' destination"});
            page->setHelp(comboChannel->objectName(),
                          {"Select the Input connection of your sound card that you want to route to a Deck"});
            page->setHelp(btnDelete->objectName(), {"Remove input routing"});
        } else {
            page->setHelp(comboType->objectName(),
                          {"Choose QUAVEX audio element to route to the output.", "<br>",
                           "Master = Sound to the speakers", "<br>", "Headphones = Sound for the preview", "<br>",
                           "Deck = Use it for external hardware analog mixing"});
            page->setHelp(comboChannel->objectName(),
                          {"Select the output of your sound card where you want to ear the Master, the Headphones "
                           "preview, or an individual deck."});
            page->setHelp(btnDelete->objectName(), {"Remove output routing"});
        }
    }
}

AudioElementWidget::~AudioElementWidget() = default;

std::vector<int> AudioElementWidget::gapWidths() const
{
    return {typeGap->sizeHint().width(), monoTypeGap->sizeHint().width(), channelGap->sizeHint().width()};
}

// Searches on each call instead of keeping an index, so entries added or removed elsewhere do not
// matter. The pointer goes into the vector and holds only until the list is next resized, so
// callers use it at once.
AudioElement *AudioElementWidget::entry(const char *caller) const
{
    const auto found = std::find(pageElements->begin(), pageElements->end(), element);
    if (found != pageElements->end())
        return &*found;
    qDebug() << (QStringLiteral("dj::audio::AudioElementWidget::") + QLatin1String(caller)) << "index not found!";
    return nullptr;
}

// The lookup only tells whether the row still has an entry; without one the box stays empty. The
// values come from the row's copy.
void AudioElementWidget::PopulateComboType()
{
    populating = true;
    comboType->clear();
    if (entry("PopulateComboType")) {
        const bool input = element.device && element.device->isInput();
        // Inputs are offered decks only. The type is stored as item data because an input's item
        // index differs from it: Deck 2 is type 3 but item 1.
        for (int type = input ? ElementDeck1 : ElementMaster; type <= ElementDeck4; ++type)
            comboType->addItem(tr(kTypeNames[type]), type);
        comboType->setCurrentIndex(std::max(0, comboType->findData(element.type)));
    }
    populating = false;
}

void AudioElementWidget::PopulateComboMonoType()
{
    populating = true;
    comboMonoType->clear();
    for (int type = MonoLeft; type <= MonoMix; ++type)
        comboMonoType->addItem(tr(kMonoTypeNames[type]), type);
    if (entry("PopulateComboMonoType"))
        comboMonoType->setCurrentIndex(element.monoType);
    populating = false;
}

// Item data holds the zero-based first channel while the text counts from one: a stereo output
// with four channels gets "Outputs 1&2" with 0 and "Outputs 3&4" with 2.
void AudioElementWidget::PopulateComboChannel()
{
    populating = true;
    comboChannel->clear();
    if (AudioElement *found = entry("PopulateComboChannel")) {
        const bool input = element.device && element.device->isInput();
        const int channels = !element.device ? 0
                             : input         ? element.device->inputChannels()
                                             : element.device->outputChannels();
        if (!element.mono) {
            for (int j = 0; j < channels; j += 2) {
                QString text;
                if (input && channels == 1)
                    text = tr("Input %1").arg(1);
                else
                    text = tr(input ? "Inputs %1&%2" : "Outputs %1&%2").arg(j + 1).arg(j + 2);
                comboChannel->addItem(text, j);
            }
        } else {
            for (int j = 0; j < channels; ++j)
                comboChannel->addItem(tr(input ? "Input %1" : "Output %1").arg(j + 1), j);
        }
        const int current = comboChannel->findData(element.channel);
        if (current >= 0) {
            comboChannel->setCurrentIndex(current);
        } else if (comboChannel->count() > 0) {
            // The stored channel is not on offer, such as channel 1 in a stereo row. The first
            // item's channel is written to the entry and the copy here, because the populating
            // flag keeps takeItem from doing it.
            comboChannel->setCurrentIndex(0);
            found->channel = comboChannel->itemData(0).toInt();
            element.channel = found->channel;
        }
    }
    populating = false;
}

void AudioElementWidget::updateRow()
{
    if (const AudioElement *found = entry("updateRow")) {
        const bool mono = found->mono;
        comboMonoType->setVisible(mono);
        // In mono the channel box starts 44 + 100 + 44 = 188 pixels after the type box, besides
        // the layout's own spacing. In stereo the mono-type box is hidden and a single gap of 119
        // takes that place.
        typeGap->changeSize(mono ? 44 : 119, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        monoTypeGap->changeSize(mono ? 44 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        channelGap->changeSize(mono ? 44 : 119, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Resizing a spacer does not notify the layout, so without this the old gaps could stay.
        if (layout())
            layout()->invalidate();
    }
    PopulateComboType();
    PopulateComboMonoType();
    PopulateComboChannel();
}

void AudioElementWidget::takeItem(QComboBox *box, int idx, int AudioElement::*field, const char *caller)
{
    // Index -1 comes from an emptied box. Without the flag a refill would store its first item
    // over the element's value and call updateRow again from inside itself.
    if (idx < 0 || populating)
        return;
    if (AudioElement *found = entry(caller)) {
        const int value = box->itemData(idx, Qt::UserRole).toInt();
        // Entry and copy were equal when found; writing the same value to both keeps the next
        // lookup working.
        found->*field = value;
        element.*field = value;
    }
    updateRow();
}

void AudioElementWidget::on_comboType_changed(int idx)
{
    takeItem(comboType, idx, &AudioElement::type, "on_comboType_changed");
}

void AudioElementWidget::on_comboMonoType_changed(int idx)
{
    takeItem(comboMonoType, idx, &AudioElement::monoType, "on_comboMonoType_changed");
}

void AudioElementWidget::on_comboChannel_changed(int idx)
{
    takeItem(comboChannel, idx, &AudioElement::channel, "on_comboChannel_changed");
}

void AudioElementWidget::on_btnDelete()
{
    // The row neither removes its entry from the list nor deletes itself; both are left to the
    // receiver.
    emit signal_delete_audio_element_widget(this);
}

} // namespace dj::audio

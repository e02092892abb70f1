#include "view/mixer/mixer_unit.h"

#include "ui_mixer_unit.h"
#include "view/mixer/set_deck_recursive.h"

#include <QPainter>

namespace dj::view {

namespace {

constexpr int leastFaderHeight = 64;
// The knobs' height as the strip places them and on a short screen; the
// painted knob fits either whole.
constexpr int knobHeight = 32;
constexpr int compactKnobHeight = 24;

} // namespace

MixerUnit::MixerUnit(QWidget *parent, int deck)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MixerUnit>())
    , m_deck(deck)
{
    ui->setupUi(this);
    set_deck_recursive(this, deck);
    // Only the elements placed directly in the band-pass column take this.
    for (DJWidget *element : findChildren<DJWidget *>())
        ui->_mainVerticalLayout->setAlignment(element, Qt::AlignHCenter);
    for (textzone_view *zone : findChildren<textzone_view *>())
        zone->set_letter_spacing(121);
    ui->_deckNumberTitle->replace_text(QStringLiteral("1234"), QString::number(deck));
    // A hidden link button keeps its place, so the deck number stays centred.
    QSizePolicy linkPolicy = ui->button_link_left->sizePolicy();
    linkPolicy.setRetainSizeWhenHidden(true);
    ui->button_link_left->setSizePolicy(linkPolicy);
    ui->button_link_right->setSizePolicy(linkPolicy);
    ui->button_link_left->hide();
    ui->button_link_right->hide();
    // However short the screen, the volume fader keeps a travel to drag along.
    ui->_deck_volume_fader->setMinimumHeight(leastFaderHeight);
}

MixerUnit::~MixerUnit() = default;

void MixerUnit::set_compact_knobs(bool on)
{
    for (QWidget *knob : {static_cast<QWidget *>(ui->_gainSlider), static_cast<QWidget *>(ui->deck1_high),
                          static_cast<QWidget *>(ui->deck1_mid_3), static_cast<QWidget *>(ui->deck1_low),
                          static_cast<QWidget *>(ui->deck1_filter)})
        knob->setFixedHeight(on ? compactKnobHeight : knobHeight);
}

void MixerUnit::set_volume_deck(int deck)
{
    ui->_deck_volume_fader->set_deck(deck);
    ui->_deck_vumeter->set_deck(deck);
    ui->pfl_deck1_2->set_deck(deck);
}

void MixerUnit::show_band_pass(bool on)
{
    ui->_bandPassWidget->setVisible(on);
}

void MixerUnit::show_volume(bool on)
{
    ui->_volumeWidget->setVisible(on);
}

void MixerUnit::show_link_buttons(bool on)
{
    if (!on) {
        ui->button_link_left->hide();
        ui->button_link_right->hide();
    } else if (m_deck == 1 || m_deck == 4) {
        ui->button_link_left->show();
        ui->button_link_right->hide();
    } else if (m_deck == 2 || m_deck == 3) {
        ui->button_link_left->hide();
        ui->button_link_right->show();
    }
}

void MixerUnit::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0x2d, 0x2d, 0x2d));
}

} // namespace dj::view

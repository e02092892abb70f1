#include "view/mixer/mixer_unit.h"

#include "view/catalogue/button_elements.h"
#include "view/catalogue/slider_elements.h"
#include "view/catalogue/textzone_elements.h"
#include "view/catalogue/visual_elements.h"
#include "view/mixer/panel_elements.h"
#include "view/mixer/set_deck_recursive.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace dj::view {

MixerUnit::MixerUnit(QWidget *parent, int deck)
    : QWidget(parent)
    , m_deck(deck)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MixerUnit"));
    setMinimumSize(48, 0);
    setMaximumSize(48, 16777215);
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(-1, -1, -1, 0);
    outer->addLayout(inner);

    m_bandPass = new QWidget(this);
    m_bandPass->setObjectName(QStringLiteral("_bandPassWidget"));
    auto *bandPass = new QVBoxLayout(m_bandPass);
    bandPass->setObjectName(QStringLiteral("_mainVerticalLayout"));
    bandPass->setSpacing(2);
    bandPass->setContentsMargins(0, 0, 0, 0);
    auto *links = new QHBoxLayout;
    links->setContentsMargins(-1, 0, 0, -1);
    m_linkLeft = sizedElement<link_deck_left>(m_bandPass, 13, 12);
    auto *number = new textzone_mixer_deck_number(m_bandPass);
    number->setMinimumSize(10, 13);
    number->setMaximumSize(50, 13);
    number->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_linkRight = sizedElement<link_deck_right>(m_bandPass, 13, 12);
    links->addWidget(m_linkLeft);
    links->addWidget(number);
    links->addWidget(m_linkRight);
    bandPass->addLayout(links);
    const QList<QWidget *> column = {
        sizedElement<deck1_gain_slider>(m_bandPass, 28, 32), sizedElement<autogain_button_mixer>(m_bandPass, 46, 11),
        sizedElement<deck1_high_slider>(m_bandPass, 28, 32), sizedElement<kill_high_mixer>(m_bandPass, 46, 11),
        sizedElement<deck1_mid_slider>(m_bandPass, 28, 32),  sizedElement<kill_mid_mixer>(m_bandPass, 46, 11),
        sizedElement<deck1_low_slider>(m_bandPass, 28, 32),  sizedElement<kill_low_mixer>(m_bandPass, 46, 11),
        sizedElement<deck1_filter_slider>(m_bandPass, 28, 32),
    };
    for (QWidget *element : column)
        bandPass->addWidget(element, 0, Qt::AlignHCenter);
    auto *filterRow = new QHBoxLayout;
    filterRow->setSpacing(0);
    filterRow->setContentsMargins(0, 2, 0, 3);
    filterRow->addWidget(sizedElement<filter_button_mixer>(m_bandPass, 11, 11));
    filterRow->addWidget(sizedElement<filter_browse_button_mixer>(m_bandPass, 35, 11));
    bandPass->addLayout(filterRow);
    inner->addWidget(m_bandPass);

    m_volume = new QWidget(this);
    m_volume->setObjectName(QStringLiteral("_volumeWidget"));
    auto *volume = new QGridLayout(m_volume);
    volume->setHorizontalSpacing(0);
    volume->setVerticalSpacing(10);
    volume->setContentsMargins(0, 6, 0, 10);
    volume->addItem(new QSpacerItem(1, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0);
    m_cue = sizedElement<pfl_select_mixer>(m_volume, 39, 22);
    volume->addWidget(m_cue, 0, 1);
    auto *meterRow = new QHBoxLayout;
    meterRow->setContentsMargins(4, -1, 4, -1);
    m_meter = new visual_level_mixer(m_volume);
    m_meter->setMinimumSize(4, 0);
    m_meter->setMaximumSize(4, 16777215);
    m_meter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_fader = new deck_volume_fader(m_volume);
    m_fader->setMinimumSize(28, 0);
    m_fader->setMaximumSize(28, 16777215);
    m_fader->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    meterRow->addWidget(m_meter);
    meterRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    meterRow->addWidget(m_fader);
    volume->addLayout(meterRow, 1, 0, 1, 2);
    inner->addWidget(m_volume);

    set_deck_recursive(this, deck);
    for (textzone_view *zone : findChildren<textzone_view *>())
        zone->set_letter_spacing(121);
    number->replace_text(QStringLiteral("1234"), QString::number(deck));
    // A hidden link button keeps its place, so the deck number stays centred.
    QSizePolicy linkPolicy = m_linkLeft->sizePolicy();
    linkPolicy.setRetainSizeWhenHidden(true);
    m_linkLeft->setSizePolicy(linkPolicy);
    m_linkRight->setSizePolicy(linkPolicy);
    m_linkLeft->hide();
    m_linkRight->hide();
}

void MixerUnit::set_volume_deck(int deck)
{
    m_fader->set_deck(deck);
    m_meter->set_deck(deck);
    m_cue->set_deck(deck);
}

void MixerUnit::show_band_pass(bool on)
{
    m_bandPass->setVisible(on);
}

void MixerUnit::show_volume(bool on)
{
    m_volume->setVisible(on);
}

void MixerUnit::show_link_buttons(bool on)
{
    if (!on) {
        m_linkLeft->hide();
        m_linkRight->hide();
    } else if (m_deck == 1 || m_deck == 4) {
        m_linkLeft->show();
        m_linkRight->hide();
    } else if (m_deck == 2 || m_deck == 3) {
        m_linkLeft->hide();
        m_linkRight->show();
    }
}

void MixerUnit::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0x2d, 0x2d, 0x2d));
}

} // namespace dj::view

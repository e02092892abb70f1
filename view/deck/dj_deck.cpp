#include "view/deck/dj_deck.h"

#include "view/catalogue/button_elements.h"
#include "view/catalogue/logo_elements.h"
#include "view/catalogue/slider_elements.h"
#include "view/catalogue/songpos_elements.h"
#include "view/catalogue/textzone_elements.h"
#include "view/catalogue/visual_elements.h"
#include "view/mixer/panel_elements.h"
#include "view/mixer/set_deck_recursive.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace dj::view {

namespace {

QString deckModeDefinition(int deck)
{
    const QString number = QString::number(deck);
    return QStringLiteral("deck/top/deck") + number + QLatin1Char(';') + number
           + QStringLiteral(";set_deck_mode;1;;;;;;;;");
}

} // namespace

DJDeck::DJDeck(QWidget *parent, int deck)
    : dropzone_view(parent, QStringLiteral("%1;0").arg(deck))
{
    setObjectName(QStringLiteral("DJDeck"));
    setMinimumWidth(380);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(4);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(sizedElement<album_art_deck>(this, 36, 36), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto *title = sizedElement<textzone_song_title_deck>(this, 337, 23);
    title->setMinimumWidth(120);
    title->setMaximumWidth(337);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *author = sizedElement<textzone_song_author_deck>(this, 282, 22);
    author->setMinimumWidth(100);
    author->setMaximumWidth(282);
    author->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    titles->addWidget(title);
    titles->addWidget(author);
    titles->addWidget(sizedElement<textzone_key_val_deck>(this, 51, 17));
    heading->addLayout(titles, 1);
    heading->addWidget(sizedElement<textzone_bpm_editable_deck>(this, 65, 30), 0, Qt::AlignTop);
    m_masterBig = sizedElement<deck_master_button>(this, 65, 18);
    m_syncBig = sizedElement<sync_deck>(this, 50, 18);
    m_masterSmall = sizedElement<deck_master_small_button>(this, 18, 18);
    m_syncSmall = sizedElement<sync_small_deck>(this, 18, 18);
    auto *masterSync = new QVBoxLayout;
    masterSync->setSpacing(2);
    for (button_view *button : {m_masterBig, m_syncBig, m_masterSmall, m_syncSmall})
        masterSync->addWidget(button);
    heading->addLayout(masterSync);
    auto *mode = new select_deck_mode(this);
    mode->parse_definition(deckModeDefinition(deck));
    mode->setFixedSize(29, 42);
    heading->addWidget(mode, 0, Qt::AlignTop);
    outer->addLayout(heading);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("_deckTabWidget"));

    auto *trackPage = new QWidget(m_body);
    trackPage->setObjectName(QStringLiteral("_tabTrack"));
    auto *trackPageLayout = new QVBoxLayout(trackPage);
    trackPageLayout->setContentsMargins(0, 0, 0, 0);
    m_trackControls = new QWidget(trackPage);
    m_trackControls->setObjectName(QStringLiteral("_trackControls"));
    auto *track = new QVBoxLayout(m_trackControls);
    track->setContentsMargins(0, 0, 0, 0);
    auto *overview = new deck1_linear_songpos(m_trackControls);
    overview->setMinimumSize(200, 24);
    overview->setMaximumHeight(24);
    track->addWidget(overview);
    auto *player = new QHBoxLayout;
    auto *transport = new QVBoxLayout;
    transport->addStretch(1);
    transport->addWidget(sizedElement<deck_cue_button>(m_trackControls, 41, 22));
    transport->addWidget(sizedElement<deck_play_button>(m_trackControls, 41, 22));
    player->addLayout(transport);
    auto *loops = new QGridLayout;
    loops->addWidget(sizedElement<deck_loop_in>(m_trackControls, 16, 22), 0, 0, Qt::AlignRight);
    loops->addWidget(sizedElement<deck_loop_out>(m_trackControls, 24, 22), 0, 1, Qt::AlignLeft);
    loops->addWidget(sizedElement<deck_loop_half>(m_trackControls, 20, 20), 1, 0, Qt::AlignRight);
    loops->addWidget(sizedElement<deck_loop_double>(m_trackControls, 20, 20), 1, 1, Qt::AlignLeft);
    loops->addWidget(sizedElement<deck_loop_on_off>(m_trackControls, 41, 22), 2, 0, 1, 2, Qt::AlignHCenter);
    player->addLayout(loops);
    player->addStretch(1);
    auto *wheel = new QVBoxLayout;
    wheel->addWidget(sizedElement<wheel_deck>(m_trackControls, 120, 120));
    wheel->addWidget(sizedElement<textzone_bpm_deck_wheel>(m_trackControls, 70, 30), 0, Qt::AlignHCenter);
    wheel->addWidget(sizedElement<textzone_pitch_percent_deck_wheel>(m_trackControls, 61, 16), 0, Qt::AlignHCenter);
    player->addLayout(wheel);
    auto *switches = new QVBoxLayout;
    switches->addWidget(sizedElement<key_lock_deck>(m_trackControls, 36, 22));
    switches->addWidget(sizedElement<slip_mode_deck>(m_trackControls, 36, 22));
    switches->addWidget(sizedElement<quantize_button>(m_trackControls, 36, 22));
    switches->addWidget(sizedElement<pitch_range_deck>(m_trackControls, 38, 17));
    switches->addStretch(1);
    player->addLayout(switches);
    auto *pitch = new deck_pitch_slider(m_trackControls);
    pitch->setFixedWidth(28);
    pitch->setMinimumHeight(101);
    player->addWidget(pitch);
    track->addLayout(player, 1);
    trackPageLayout->addWidget(m_trackControls);
    m_body->addWidget(trackPage);

    auto *samplerPage = new QWidget(m_body);
    samplerPage->setObjectName(QStringLiteral("_tabSampler"));
    auto *samplerPageLayout = new QVBoxLayout(samplerPage);
    m_samplerWidget = new QWidget(samplerPage);
    m_samplerWidget->setObjectName(QStringLiteral("_samplerWidget"));
    samplerPageLayout->addWidget(m_samplerWidget);
    m_body->addWidget(samplerPage);

    auto *externalPage = new QWidget(m_body);
    externalPage->setObjectName(QStringLiteral("_tabExternalSource"));
    auto *externalPageLayout = new QVBoxLayout(externalPage);
    m_externalSourceImage = sizedElement<external_source_logo>(externalPage, 88, 88);
    externalPageLayout->addWidget(m_externalSourceImage, 0, Qt::AlignCenter);
    m_body->addWidget(externalPage);
    outer->addWidget(m_body, 1);

    set_deck_recursive(this, deck);
    // Until the window says otherwise, the big buttons show.
    m_masterSmall->hide();
    m_syncSmall->hide();
}

void DJDeck::set_deck_mode(int mode)
{
    deck_mode = mode;
    if (mode < 0 || mode > 2)
        return;
    m_body->setCurrentIndex(mode);
    m_trackControls->setVisible(mode == 0);
    m_externalSourceImage->setVisible(mode == 2);
}

void DJDeck::set_performance_tab(int tab)
{
    performance_tab = tab;
}

void DJDeck::show_grid_edit(bool) {}

void DJDeck::show_alternate_part(bool) {}

void DJDeck::set_sampler_pages(int, int pageCount)
{
    m_pageCount = std::clamp(pageCount, 1, 4);
}

int DJDeck::sampler_page_count() const
{
    return m_pageCount;
}

void DJDeck::set_length_text(const QString &text)
{
    m_trackText = text;
}

QString DJDeck::length_text() const
{
    return m_trackText;
}

void DJDeck::set_compact(bool narrow)
{
    m_masterBig->setVisible(!narrow);
    m_syncBig->setVisible(!narrow);
    m_masterSmall->setVisible(narrow);
    m_syncSmall->setVisible(narrow);
}

void DJDeck::set_prepare_mode(bool on)
{
    m_prepare = on;
}

bool DJDeck::prepare_mode() const
{
    return m_prepare;
}

void DJDeck::show_deck_controls(bool on)
{
    m_trackControls->setVisible(on);
    m_samplerWidget->setVisible(on);
    m_externalSourceImage->setVisible(on);
}

void DJDeck::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0x1a, 0x1a, 0x1a));
}

} // namespace dj::view

/*
 * Assembles one deck panel from its form and switches which of its parts show. The constructor
 * sets definitions, decks and texts and wraps the performance pages and the prepare strip in
 * LatePart builders; connect_to_view hands these the view. After that, most methods change
 * visibility, with deck_mode, performance_tab and show_remaining remembering choices that later
 * calls build on. Several methods set the same widgets, so the order of calls decides what is
 * seen.
 */
#include "view/deck/dj_deck.h"

#include "ui_dj_deck.h"

#include "view/deck/performance_pads.h"
#include "view/deck/prepare.h"
#include "view/mixer/set_deck_recursive.h"
#include "view/window/late_part.h"

#include <QPainter>

namespace dj::view {

DJDeck::DJDeck(QWidget *parent, int deck)
    : dropzone_view(parent, QStringLiteral("1;0"))
    , ui(new Ui::DJDeck)
{
    ui->setupUi(this);
    // Comes before set_deck_recursive, so that the slot elements are there when the deck is handed
    // down.
    ui->_backgroundSampler->create_slots();
    dropzone_view::set_deck(deck);
    const QString number = QString::number(deck);
    ui->_change_deck_mode_button->parse_definition(QStringLiteral("deck/top/deck") + number + QLatin1Char(';') + number
                                                   + QStringLiteral(";set_deck_mode;1;;;;;;;;"));
    ui->quantizationSelection->parse_definition(QStringLiteral("deck/arrow_loop;3;sampler_quantization_size;0;;;;;;;;"));
    set_deck_recursive(this, deck);
    // The pitch range and the samplers per page are global settings.
    ui->_pitchRangeButton->set_deck(0);
    ui->_selectNumberOfVisibleSamples->set_deck(0);
    const std::array<QGridLayout *, 4> grids = {ui->gridLayout, ui->gridLayout_2, ui->gridLayout_3, ui->gridLayout_5};
    for (size_t page = 0; page < grids.size(); ++page) {
        // The order of grids has to match PerformancePage, since the index is cast to it. The
        // builder captures by value because it can run after the constructor's locals are gone.
        QGridLayout *grid = grids[page];
        m_pages[page] = new LatePart(
            grid->parentWidget(), [deck, page, grid] { build_performance_page(deck, PerformancePage(page), grid); },
            true);
    }
    // Only deck 1 gets a prepare strip, which is why other methods test m_preparePart and prepare
    // before use.
    if (deck == 1)
        m_preparePart = new LatePart(this, [this] { make_prepare(); }, false);

    // The help overlay's topics are keyed by these names.
    ui->_change_deck_mode_button->setObjectName(QStringLiteral("hDeckSelection"));
    ui->_deckWaveform->setObjectName(QStringLiteral("hGlobalWaveform"));
    ui->widget_19->setObjectName(QStringLiteral("hVirtualJog"));
    ui->_tabHotCue->setObjectName(QStringLiteral("hHCPerformanceModes"));
    ui->_tabLoopRoll->setObjectName(QStringLiteral("hLRPerformanceModes"));
    ui->_tabSlicer->setObjectName(QStringLiteral("hSPerformanceModes"));
    ui->_tabJumpBeat->setObjectName(QStringLiteral("hBJPerformanceModes"));
    ui->_tabGridEdit->setObjectName(QStringLiteral("hGridMode"));
    ui->pushButton_9->setObjectName(QStringLiteral("hSetFirstBeat"));
    ui->_samplerWidget->setObjectName(QStringLiteral("hMultilayerSampler"));

    const QString general = QStringLiteral("general");
    ui->elapsedText->replace_text(general, QStringLiteral("elapsed"));
    ui->elapsedTimeText->replace_text(general, QStringLiteral("%Pspent"));
    ui->bpmText->replace_text(general, QStringLiteral("bpm"));
    ui->bpm->replace_text(general, QStringLiteral("%Pbpm"));
    ui->_remaining_text->replace_text(general, QStringLiteral("remaining"));
    ui->_remaining_time_text->replace_text(general, QStringLiteral("%Pleft"));
    ui->bpm->set_color(QStringLiteral("#808080"), true);
    ui->bpm->set_hover_color(QStringLiteral("#FFFFFF"));
    ui->elapsedText->hide();
    ui->elapsedTimeText->hide();
    connect(ui->remainingWidget, &RemainingWidget::mouseReleased, [this] { toggle_time_display(); });
    // The heading's right part keeps its controls whole on a narrow deck; the
    // song title gives way instead.
    ui->_topBarRightWidget->setMinimumWidth(0);
    // The panel starts as set_prepare_mode(false) would leave it, without navigation and bpm
    // caption.
    ui->hNavigation->hide();
    ui->bpmText->hide();
    ui->PreviousButton->setSvg(QStringLiteral(":/prepare/res/prepare/prev_song.svg"), true, false, 1.0f, true, false);
    ui->NextButton->setSvg(QStringLiteral(":/prepare/res/prepare/next_song.svg"), true, false, 1.0f, true, false);
    connect(ui->PreviousButton, &SvgButton::clicked, this, &DJDeck::previousClicked);
    connect(ui->NextButton, &SvgButton::clicked, this, &DJDeck::nextClicked);
}

DJDeck::~DJDeck()
{
    delete ui;
}

void DJDeck::connect_to_view(QObject *view)
{
    dropzone_view::connect_to_view(view);
    for (LatePart *part : m_pages)
        part->set_hub(view);
    if (m_preparePart)
        m_preparePart->set_hub(view);
}

// Builder for m_preparePart. It asks channel() when it runs, so the strip gets the panel's deck of
// that moment.
void DJDeck::make_prepare()
{
    prepare = new Prepare(this);
    prepare->setObjectName(QStringLiteral("prepare"));
    set_deck_recursive(prepare, channel());
    build_strip_pads(channel(), prepare);
    ui->verticalLayout_9->addWidget(prepare);
}

void DJDeck::set_deck_mode(int mode)
{
    // Stored even for an unknown mode, which leaves the display as it is.
    deck_mode = mode;
    const auto showTrackParts = [this](bool on) {
        for (QWidget *part : {ui->_trackControls, static_cast<QWidget *>(ui->_deckWaveform),
                              static_cast<QWidget *>(ui->_externalSourceImage), ui->_verticalButtons})
            part->setVisible(on);
    };
    switch (mode) {
    case 0:
        showTrackParts(true);
        hide_track_times(false);
        ui->_deckTabWidget->setCurrentIndex(0);
        break;
    case 1:
        // Called with false to bring back the heading's right part, which mode 2 hides; the
        // remaining-time texts it shows as well are hidden again by the loop.
        hide_track_times(false);
        for (QWidget *time : std::initializer_list<QWidget *>{ui->_remaining_text, ui->_remaining_time_text, ui->elapsedText, ui->elapsedTimeText})
            time->hide();
        ui->_deckTabWidget->setCurrentIndex(1);
        showTrackParts(false);
        // Has to come after showTrackParts(false), which hides _verticalButtons: with one sampler
        // page this call shows them again.
        show_sampler_page_buttons(ui->_backgroundSampler->page_count());
        break;
    case 2:
        showTrackParts(true);
        hide_track_times(true);
        ui->_deckTabWidget->setCurrentIndex(2);
        break;
    default:
        break;
    }
}

void DJDeck::set_performance_tab(int tab)
{
    ui->_trackTabWidget->setCurrentIndex(tab);
    performance_tab = tab;
}

// Switches to tab 4 without touching performance_tab, so turning it off returns to the last chosen
// tab: from 2 it goes to 4 and back to 2. Outside deck mode 0 nothing happens.
void DJDeck::show_grid_edit(bool on)
{
    if (deck_mode == 0)
        ui->_trackTabWidget->setCurrentIndex(on ? 4 : performance_tab);
}

void DJDeck::show_alternate_part(bool autoLoop)
{
    ui->_autoLoop->setVisible(autoLoop);
    ui->_manualLoop->setVisible(!autoLoop);
}

void DJDeck::set_sampler_pages(int currentPage, int pageCount)
{
    show_sampler_page_buttons(pageCount);
    ui->_backgroundSampler->set_pages(currentPage, pageCount);
}

int DJDeck::sampler_page_count() const
{
    return ui->_backgroundSampler->page_count();
}

void DJDeck::set_length_text(const QString &text)
{
    ui->_topInfo->set_track_text(text);
}

QString DJDeck::length_text() const
{
    return ui->_topInfo->track_text();
}

void DJDeck::set_compact(bool narrow)
{
    ui->_masterButtonBig->setVisible(!narrow);
    ui->_syncButtonBig->setVisible(!narrow);
    ui->_masterButtonSmall->setVisible(narrow);
    ui->_syncButtonSmall->setVisible(narrow);
}

void DJDeck::set_prepare_mode(bool on)
{
    // The strip is made on demand, ahead of the changes below, so that prepare exists when it is
    // to be shown.
    if (on && m_preparePart)
        m_preparePart->make();
    m_prepareMode = on;
    // The album cover moves behind the key and the synchronisation area.
    QLayoutItem *cover = ui->horizontalLayout_15->takeAt(on ? 0 : 2);
    // The item was taken out before this insert, so the indexes have shifted: A B C becomes B C A
    // when on, and off turns it back. Calls therefore have to alternate; a second on would move B.
    ui->horizontalLayout_15->insertItem(on ? 2 : 0, cover);
    ui->hNavigation->setVisible(on);
    ui->bpmText->setVisible(on);
    ui->_change_deck_mode_button->setVisible(!on);
    ui->hSynchronizationArea->setVisible(!on);
    ui->_remaining_time_text->set_highlighted(on);
    ui->elapsedTimeText->set_highlighted(on);
    ui->bpm->set_highlighted(on);
    ui->bpm->set_hover_color(on ? QString() : QStringLiteral("#FFFFFF"));
    ui->horizontalLayout->setStretch(ui->horizontalLayout->count() - 1, on ? 2 : 0);
    ui->_deckTabWidget->setVisible(!on);
    if (prepare)
        prepare->setVisible(on);
}

void DJDeck::show_deck_controls(bool on)
{
    ui->_trackControls->setVisible(on);
    ui->_samplerWidget->setVisible(on);
    ui->_externalSourceImage->setVisible(on);
}

void DJDeck::show_track_overview(bool on)
{
    ui->widget_5->setVisible(on);
}

void DJDeck::hide_track_times(bool hide)
{
    ui->_remaining_text->setVisible(!hide);
    ui->_remaining_time_text->setVisible(!hide);
    ui->elapsedText->hide();
    ui->elapsedTimeText->hide();
    ui->_topBarRightWidget->setVisible(!hide);
}

// One page shows the vertical buttons and no page row; two show the horizontal row without the
// buttons for pages 3 and 4; four show the whole row and swap the top keylock button for the
// bottom one.
void DJDeck::show_sampler_page_buttons(int pageCount)
{
    ui->_horizontalButtons->setVisible(pageCount > 1);
    ui->_verticalButtons->setVisible(pageCount == 1);
    ui->_showPage3Button->setVisible(pageCount > 2);
    ui->_showPage4Button->setVisible(pageCount > 3);
    ui->_samplerKeylockButtonTop->setVisible(pageCount < 4);
    ui->_samplerKeylockButtonBottom->setVisible(pageCount == 4);
}

void DJDeck::toggle_time_display()
{
    // The elapsed texts take the old flag and the remaining texts the flipped one, so just one
    // pair shows: from true, elapsed appears, the flag turns false and remaining goes.
    ui->elapsedText->setVisible(show_remaining);
    ui->elapsedTimeText->setVisible(show_remaining);
    show_remaining = !show_remaining;
    ui->_remaining_text->setVisible(show_remaining);
    ui->_remaining_time_text->setVisible(show_remaining);
}

void DJDeck::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(QStringLiteral("#262626")));
    // Inset by one pixel on each side, so the first fill stays visible as a frame.
    painter.fillRect(rect().adjusted(1, 1, -1, -1), QColor(QStringLiteral("#1f1f1f")));
}

} // namespace dj::view

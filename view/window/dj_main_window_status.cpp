// The main window's status bar (mix and analysis buttons), its reactions to
// engine properties, the store demonstration mode and its window events.
#include "view/window/dj_main_window.h"

#include "common/dialog_styles.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "view/browser/browser_view.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_view.h"
#include "view/catalogue/textzone_elements.h"
#include "view/catalogue/visual_elements.h"
#include "view/deck/dj_deck.h"
#include "view/popups/super_box.h"
#include "view/tour/help_overlay.h"
#include "view/waveform/rhythm_view.h"
#include "view/window/transparent_window.h"

#include "ui_dj_main_window.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>

namespace dj::view {

namespace {

// Three minutes in milliseconds: the time without input after which storeModeEvent runs. Input
// noticed by store_activity starts the count over.
constexpr int storeIdleMs = 180000;

const char analyzeButtonStyle[] = "QPushButton { background-color: #000000; border-color: #000000; color: #ffffff; "
                                  "padding: 0px; text-transform: uppercase; }";

const char storeBoxStyle[] = "QDialog{background:#000000; }QAbstractButton{font-weight: bold;text-align: center;"
                             "color:white;}QLabel{font-weight: bold;color:white;background:#000000; }QPushButton { "
                             "height:23; width: 75;}";

const char mixMenuStyle[] = "QMenu {background:#191919;color:white;}QMenu::item{background:#191919;color:white;}"
                            "QMenu::item:selected{background:#2b2b2b;}QMenu::item:disabled{background:#191919;"
                            "color:darkgray;}";

const QString helpPicture = QStringLiteral(":/ResSkin/res/res_skin/vectorial/title/help.svg");
const QString helpNewsPicture = QStringLiteral(":/ResSkin/res/res_skin/vectorial/title/help_notif.svg");

// The veil while a modal dialog blocks the main window; one for the program.
QPointer<TransparentWindow> blockedOverlay;

} // namespace

// Fills the bar from left to right and then wires it. The ui must be set up first, since the
// method begins by colouring the labels of four of its toggles. The insertWidget indices 0 to 5
// are the order on screen, so a widget put in between means renumbering the calls after it. The
// totals are a permanent widget and therefore stay at the right end.
void DJMainWindow::build_status_bar()
{
    for (button_view *toggle : {static_cast<button_view *>(ui->_toggleFX), static_cast<button_view *>(ui->_toggleMixer),
                                static_cast<button_view *>(ui->_toggleRecording),
                                static_cast<button_view *>(ui->_toggleAbletonLink)}) {
        // A toggle without a label has nothing to colour and keeps its look.
        if (!toggle->label())
            continue;
        // The lit look keeps the colour last set.
        toggle->set_label_colours({{button_view::Normal, QColor(0x99, 0x99, 0x99)},
                                   {button_view::Hover, QColor(0xcc, 0xcc, 0xcc)},
                                   {button_view::Pressed, QColor(0x99, 0x99, 0x99)},
                                   {button_view::SelectedHover, QColor(0x60, 0xb1, 0xd6)},
                                   {button_view::SelectedPressed, QColor(0x60, 0xb1, 0xd6)}});
    }

    QStatusBar *bar = statusBar();
    m_mixContainer = new QWidget;
    auto *mixLayout = new QHBoxLayout(m_mixContainer);
    mixLayout->setContentsMargins(0, 0, 0, 2);
    m_mixButton = new SvgButton(QStringLiteral(":/browser/smartmix.svg"), m_mixContainer, true, false);
    m_mixButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_mixButton->setFixedSize(84, 17);
    mixLayout->addWidget(m_mixButton);
    bar->insertWidget(0, m_mixContainer);

    m_mixSettingsButton = new SvgButton(QStringLiteral(":/browser/folder_set.svg"), nullptr, true, false);
    m_mixSettingsButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_mixSettingsButton->setFixedSize(13, 13);
    m_mixSettingsButton->setCheckable(false);
    bar->insertWidget(1, m_mixSettingsButton);

    m_analyzeButton = new QPushButton(tr("Start Analyzing"));
    m_analyzeButton->setCheckable(true);
    m_analyzeButton->setFixedSize(145, 18);
    m_analyzeButton->setContentsMargins(0, 0, 0, 0);
    m_analyzeButton->setStyleSheet(QString::fromLatin1(common::darkButtonStyle) + QString::fromLatin1(analyzeButtonStyle));
    m_analyzeButton->hide();
    bar->insertWidget(2, m_analyzeButton);

    auto *gap = new QWidget;
    gap->setFixedWidth(15);
    bar->insertWidget(3, gap);

    auto *progress = new progress_visual(nullptr);
    auto *progressLayout = new QHBoxLayout(progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    progress->setMaximumWidth(16777215);
    auto *alert = new textzone_alert(progress);
    alert->move(0, 0);
    alert->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    alert->setMaximumWidth(16777215);
    progressLayout->addWidget(alert);
    // Stretch 8 against the totals' 1 gives the progress zone the larger share of the bar's free
    // width.
    bar->insertWidget(4, progress, 8);

    m_stopAnalyzeButton = new SvgButton(QStringLiteral(":/browser/delete_search.svg"), nullptr, true, false);
    m_stopAnalyzeButton->setToolTip(tr("Stop analyze"));
    m_stopAnalyzeButton->setFixedSize(17, 17);
    m_stopAnalyzeButton->hide();
    bar->insertWidget(5, m_stopAnalyzeButton);

    auto *totals = new textzone_total_info(nullptr);
    totals->setMaximumWidth(16777215);
    bar->addPermanentWidget(totals, 1);
    bar->setContentsMargins(5, 0, 5, 0);
    bar->setSizeGripEnabled(false);
    bar->setMaximumHeight(22);
    bar->setStyleSheet(QStringLiteral("QStatusBar {background-color: black;} QStatusBar::item{border: 1px solid black;}"));

    connect(m_mixButton, &SvgButton::toggled, this, &DJMainWindow::smartMixButtonClicked);
    connect(m_mixSettingsButton, &SvgButton::clicked, this, &DJMainWindow::smartMixSettingsClicked);
    // Qt emits toggled before clicked, so the handler below has already run: for a button now
    // unchecked it has stopped the analysis, and nothing is left to do here. Starting hangs on
    // clicked rather than toggled because the library also calls setChecked, and its report must
    // not start another analysis.
    connect(m_analyzeButton, &QPushButton::clicked, this, [this] {
        if (!m_analyzeButton->isChecked())
            return;
        // The library's workers analyse in the background; with nothing to analyse there is nothing to stop.
        if (ui->main_skin_browser->AnalyzeSelectedTracks({0, 1, 2, 3, 4, 5}) == 0)
            m_analyzeButton->setChecked(false);
    });
    // Runs for clicks and for setChecked alike. Unchecking is the stop path: whether the button
    // was clicked, no track was found or the library reported false, the stop button goes, the
    // workers are told to stop and the caption returns.
    connect(m_analyzeButton, &QPushButton::toggled, this, [this](bool checked) {
        if (checked) {
            m_analyzeButton->setText(tr("Stop Analyzing"));
            return;
        }
        m_stopAnalyzeButton->hide();
        StopAnalyze();
        m_analyzeButton->setText(tr("Start Analyzing"));
    });
    // If no library instance exists at this moment, neither connection is made and its reports do
    // not reach the bar. The analysis button is connected first, so a false report unchecks it,
    // running the stop path above, before ShowStopAnalyze is called.
    if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance()) {
        m_analyzeConnection = connect(library, &dbase::VPlaylistDatabase::show_stop_analyze, m_analyzeButton,
                                      &QPushButton::setChecked);
        connect(library, &dbase::VPlaylistDatabase::show_stop_analyze, this, &DJMainWindow::ShowStopAnalyze);
    }
    // The click leaves the caption and the check mark alone; they follow the library's
    // show_stop_analyze.
    connect(m_stopAnalyzeButton, &SvgButton::clicked, this, &DJMainWindow::StopAnalyze);
}

// The window reacts first, so GUIView handles the same report with the panels and deck modes
// already updated.
void DJMainWindow::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value)
{
    react_to_window_property(property, channel, value);
    GUIView::received_audio_property_changed(property, channel, value);
}

// Applies one engine report to the window. Cases for a single deck need a panel and do nothing
// when deck(channel) gives null; the window-wide ones, such as the layout and the panel switches,
// ignore the channel. Properties not listed fall through to GUIView alone.
void DJMainWindow::react_to_window_property(AUDIOEnum property, int channel, const QVariant &value)
{
    DJDeck *panel = deck(channel);
    switch (property) {
    case AUDIO_LENGTH:
        // A value that holds no AUDIOLength clears the text instead of leaving the previous
        // track's length standing.
        if (panel)
            panel->set_length_text(value.canConvert<AUDIOLength>() ? value.value<AUDIOLength>().name : QString());
        break;
    case AUDIO_AUTOMIX_STATE:
        set_mix_button_checked(value.toBool());
        break;
    case AUDIO_CONTROLLER_ACTION:
        // Input from a controller does not pass through eventFilter, so it is counted as store
        // activity here.
        if (m_storeMode)
            store_activity();
        break;
    case AUDIO_EXTEND_BROWSER: {
        // The browser row is found by its flag, not by a fixed index, so the table's rows can
        // change order without touching this case.
        const int browserRow = int(std::find_if(layoutRows.cbegin(), layoutRows.cend(),
                                                [](const LayoutRow &row) { return row.browser; })
                                   - layoutRows.cbegin());
        // One report serves both ways. With the browser at row 4, a report in row 2 stores 2 and
        // selects 4; the next one finds row 4 selected and 2 stored, and goes back to 2. The
        // stored index is reset to -1 before the box moves, so whatever the change of row sets off
        // no longer finds it.
        if (m_layoutBox->currentIndex() == browserRow && m_browserReturnIndex >= 0) {
            const int back = m_browserReturnIndex;
            m_browserReturnIndex = -1;
            m_layoutBox->setCurrentIndex(back);
        } else {
            m_browserReturnIndex = m_layoutBox->currentIndex();
            m_layoutBox->setCurrentIndex(browserRow);
        }
        break;
    }
    case AUDIO_DECK_MODE:
        if (panel) {
            const int mode = value.toInt();
            // Only mode 0 shows a waveform. isVisibleTo asks whether the deck would be seen if the
            // window were, so the answer is also right before the window's first show.
            show_waveform_view(channel, mode == 0 && panel->isVisibleTo(this));
            update_waveform_panel_height();
            // Compared before set_deck_mode, which brings the stored mode up to date; afterwards
            // the change could no longer be seen.
            const bool changed = panel->deck_mode != mode;
            panel->set_deck_mode(mode);
            // A deck that changes its kind changes what may fold: the column gives way anew.
            if (changed)
                set_give_way(0);
            else
                show_all_deck_controls(!layoutRows[size_t(m_layoutIndex)].browser);
            // Must follow set_deck_mode, because it reads the deck_mode of every deck.
            show_zoom_buttons();
        }
        break;
    case AUDIO_TRACK_TAB:
        // Tabs outside 0 to 3 are ignored and the current one stays.
        if (panel && value.toInt() >= 0 && value.toInt() <= 3)
            panel->set_performance_tab(value.toInt());
        break;
    case AUDIO_FX_PANEL:
        set_effects_panel_shown(value.toBool());
        break;
    case AUDIO_MIXER_PANEL:
        m_mixerPanelShown = value.toBool();
        set_mixer_panel_visible(m_mixerPanelShown);
        break;
    case AUDIO_RECORDING_PANEL:
        m_recordingPanelShown = value.toBool();
        // In the Prepare layout only the wish is remembered; the widget itself is left as that
        // layout has it.
        if (m_layoutIndex != prepareLayout)
            ui->_recordingWidget->setVisible(m_recordingPanelShown);
        break;
    case AUDIO_LAYOUT:
        // Taken as current first: a report of another layout only asks the
        // engine for it again, without rearranging the window.
        if (value.toInt() >= 0 && value.toInt() <= prepareLayout) {
            m_layoutIndex = value.toInt();
            m_layoutBox->setCurrentIndex(m_layoutIndex);
        }
        break;
    case AUDIO_GRID_EDIT:
        if (panel)
            panel->show_grid_edit(value.toBool());
        break;
    case AUDIO_AUTO_LOOP:
        if (panel)
            panel->show_alternate_part(value.toBool());
        break;
    case AUDIO_SAMPLER_PAGES:
        if (panel) {
            // A value of another type falls back to a default SamplerPageInfo, so the deck is
            // given page numbers in either case.
            const SamplerPageInfo pages =
                value.canConvert<SamplerPageInfo>() ? value.value<SamplerPageInfo>() : SamplerPageInfo();
            panel->set_sampler_pages(pages.currentPage, pages.pageCount);
        }
        break;
    default:
        break;
    }
}

// Shows both sets of zoom buttons while at least one deck is in mode 0. Hidden decks count too,
// and all four must have been built, since none is tested for null.
void DJMainWindow::show_zoom_buttons()
{
    const bool anyTrack = std::any_of(m_decks.cbegin(), m_decks.cend(),
                                      [](const DJDeck *panel) { return panel->deck_mode == 0; });
    ui->_zoomButtonsHoriz->setVisible(anyTrack);
    ui->_zoomButtonsVert->setVisible(anyTrack);
}

// Shared by the engine's automix report and the click handler. The comparison makes a repeated
// report do nothing.
void DJMainWindow::set_mix_button_checked(bool checked)
{
    if (m_mixButton->isChecked() != checked)
        m_mixButton->setChecked(checked, false);
}

// Example: the button is off and gets clicked, so togled is true. The button is set back to off
// and StartMixFromButton goes out; it lights up when AUDIO_AUTOMIX_STATE arrives with true. If the
// mix does not start, the button therefore does not claim that it did.
void DJMainWindow::smartMixButtonClicked(bool togled)
{
    // A click changes nothing by itself: the engine's automix report does.
    set_mix_button_checked(!togled);
    if (togled)
        emit StartMixFromButton();
    else
        emit StopMixFromButton();
}

// Mode 0 ticks Automix and any other mode ticks Smart, so exactly one entry is ticked. The menu
// lives on the stack, which works because exec returns only once it is closed; dismissing it
// leaves the mode unchanged.
void DJMainWindow::smartMixSettingsClicked()
{
    QMenu menu(this);
    menu.setStyleSheet(QString::fromLatin1(mixMenuStyle));
    const int mode = ui->main_skin_browser->mixMode();
    QAction *smart = menu.addAction(tr("Smart"));
    smart->setCheckable(true);
    smart->setChecked(mode != 0);
    connect(smart, &QAction::triggered, this, &DJMainWindow::useSmartMix);
    QAction *automix = menu.addAction(tr("Automix"));
    automix->setCheckable(true);
    automix->setChecked(mode == 0);
    connect(automix, &QAction::triggered, this, &DJMainWindow::useAutoMix);
    menu.exec(QCursor::pos());
}

// The mode is kept by the browser, from where the settings menu reads it back; the picture on the
// mix button has to be changed along with it. useAutoMix does the same for mode 0.
void DJMainWindow::useSmartMix()
{
    ui->main_skin_browser->setMixMode(1);
    m_mixButton->setSvg(QStringLiteral(":/browser/smartmix.svg"), true, false, 1.0f, true, false);
}

void DJMainWindow::useAutoMix()
{
    ui->main_skin_browser->setMixMode(0);
    m_mixButton->setSvg(QStringLiteral(":/browser/automix.svg"), true, false, 1.0f, true, false);
}

void DJMainWindow::ShowStopAnalyze(bool show)
{
    m_stopAnalyzeButton->setVisible(show);
}

// Reached from the stop button and from unchecking the analysis button. With no library instance
// there are no workers to stop, and none is created for it.
void DJMainWindow::StopAnalyze()
{
    if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance())
        library->stopAnalysisThreads();
}

// Sets the flag alone: the start box appears when StartStoreMode is called. Switching off does not
// stop a running timer; storeModeEvent tests the flag when it fires.
void DJMainWindow::setStoreMode(bool on)
{
    m_storeMode = on;
}

bool DJMainWindow::isStoreMode() const
{
    return m_storeMode;
}

// One round of the demonstration: show the start box, wait until it closes, then start the idle
// timer. Does nothing when store mode is off or a round is already running.
void DJMainWindow::StartStoreMode()
{
    if (!m_storeMode || m_storeTimer.isActive())
        return;
    auto *start = new QPushButton(tr("START"));
    start->setStyleSheet(QString::fromLatin1(common::darkButtonStyle));
    start->setFixedSize(100, 30);
    m_storeBox = new QMessageBox(this);
    m_storeBox->setWindowTitle(tr("QUAVEX"));
    m_storeBox->addButton(start, QMessageBox::AcceptRole);
    m_storeBox->setText(tr("PRESS START TO JAM!!"));
    m_storeBox->setStyleSheet(QString::fromLatin1(storeBoxStyle) + QString::fromLatin1(common::darkButtonStyle));
    // Installed before exec, because input during the box has to reach store_activity, which
    // closes it. Installing the same filter again does not double it.
    qApp->installEventFilter(this);
    m_storeBox->exec();
    // Deleting the box clears the QPointer, so store_activity no longer finds one to close.
    delete m_storeBox.data();
    m_storeTimer.setSingleShot(true);
    // A later round would connect again; the unique connection keeps one timeout from calling
    // storeModeEvent twice.
    connect(&m_storeTimer, &QTimer::timeout, this, &DJMainWindow::storeModeEvent, Qt::UniqueConnection);
    m_storeTimer.start(storeIdleMs);
}

// Input means one of two things. With the timer running it restarts the three minutes; with the
// start box open it closes the box, so that exec returns and StartStoreMode starts the timer.
// Otherwise nothing happens.
void DJMainWindow::store_activity()
{
    if (m_storeTimer.isActive())
        m_storeTimer.start(storeIdleMs);
    else if (m_storeBox)
        m_storeBox->close();
}

// Three minutes have passed without input: the program asks to be restarted, unless store mode was
// switched off in the meantime.
void DJMainWindow::storeModeEvent()
{
    if (m_storeMode)
        settings_manager::instance()->request_restart();
}

// Installed on the application, so it sees input for any of its objects. It merely watches:
// returning false lets each event go on to its receiver. A mere mouse move is enough to count as
// activity.
bool DJMainWindow::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::KeyRelease:
        store_activity();
        break;
    default:
        break;
    }
    return false;
}

void DJMainWindow::veil_waveforms(const QColor &colour)
{
    for (rhythm_view *view : m_waveformViews) {
        // Entries of the array may still be null, for instance before the views are made.
        if (view)
            view->set_veil(colour);
    }
}

// Lays the veil over the window when a modal dialog blocks it and takes it away on unblocking,
// before the base class handles the event.
bool DJMainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowBlocked) {
        // There is one veil for the program, so a leftover one goes before the next is made;
        // deleting null does nothing.
        delete blockedOverlay.data();
        blockedOverlay = new TransparentWindow(this);
        blockedOverlay->setGeometry(0, 0, width(), height());
        blockedOverlay->show();
        veil_waveforms(TransparentWindow::veilColour());
    }
    // Tested on every event, so the veil follows when the window changes size behind a dialog.
    if (blockedOverlay && blockedOverlay->size() != size())
        blockedOverlay->setGeometry(rect());
    if (event->type() == QEvent::WindowUnblocked) {
        delete blockedOverlay.data();
        veil_waveforms(Qt::transparent);
    }
    return QMainWindow::event(event);
}

void DJMainWindow::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // needs no new report from the engine.
    if (!isVisible() || event->spontaneous())
        return;
    request_engine_state();
}

void DJMainWindow::request_engine_state()
{
    if (m_refreshSent)
        return;
    // Set before the signal goes out, so that a receiver which comes back here sends no second
    // request.
    m_refreshSent = true;
    qDebug() << "dj::view::DJMainWindow::showEvent"
             << "send_ui_action(UIAction_refresh_ui)";
    emit send_ui_action(UI_REFRESH_UI, 0, control_value::auto_value());
}

// Keys go to the browser except while the settings window is open. The application's filter
// watches key releases, so the press is counted as store activity here.
void DJMainWindow::keyPressEvent(QKeyEvent *event)
{
    if (!m_settingsShown)
        ui->main_skin_browser->forwardKeyPress(event);
    if (m_storeMode)
        store_activity();
}

// Changes a button's look and its stored text together; show_news_hint and help_notification read
// that text. An unknown kind changes nothing.
void DJMainWindow::show_help_notification(const QString &kind, const QString &text)
{
    if (kind == QLatin1String("tutorix")) {
        ui->main_skin_browser->setAccountNotification(!text.isEmpty());
        helpButtonTexts.insert(QStringLiteral("hEasyLearning"), text);
    } else if (kind == QLatin1String("help")) {
        ui->button_about->set_svg_action(text.isEmpty() ? helpPicture : helpNewsPicture, UI_ABOUT,
                                         QStringLiteral("0"), false);
        helpButtonTexts.insert(QStringLiteral("hHelpMode"), text);
    }
}

// key and kind must name the same button, as "hHelpMode" and "help" do; otherwise the text tested
// here would not be the one cleared below.
void DJMainWindow::show_news_hint(const QString &key, const QString &kind, const QString &setting)
{
    if (helpButtonTexts.value(key).isEmpty())
        return;
    // Done while the news is still stored, since the next step empties it.
    collect_help_balloons(true);
    // The news is shown once: the mark goes and the stored text with it, before
    // the overlay opens. Opening it may hand the pointer's entry onto the button
    // over once more, which must then find no news and open nothing a second time.
    show_help_notification(kind, QString());
    settings_manager::instance()->set_value(SETTINGS_ABOUT, setting, QString());
    help_overlay()->showHelp(true, true);
    QCoreApplication::processEvents();
}

// Any kind other than "help" gives the lessons button's text; empty means there is no news.
QString DJMainWindow::help_notification(const QString &kind) const
{
    return helpButtonTexts.value(kind == QLatin1String("help") ? QStringLiteral("hHelpMode")
                                                                : QStringLiteral("hEasyLearning"));
}

// Relays the property that react_to_window_property answers for the engine, then makes the same
// call to show the panel.
void DJMainWindow::show_effects_panel()
{
    relay_property(AUDIO_FX_PANEL, 0, true);
    set_effects_panel_shown(true);
}

void DJMainWindow::show_learning_panel()
{
    ui->main_skin_browser->showMyQUAVEXPanel();
}

} // namespace dj::view

#include "view/window/dj_main_window.h"

#include "common/settings_manager.h"
#include "common/settings_window_base.h"
#include "common/text_utils.h"
#include "common/app_folders.h"
#include "online/usage/google_analytics.h"
#include "online/usage/tracking_manager.h"
#include "view/browser/browser_view.h"
#include "view/browser/track_list_view.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_view.h"
#include "view/deck/dj_deck.h"
#include "view/mixer/effects_widget.h"
#include "view/mixer/mixer_unit.h"
#include "view/popups/super_box.h"
#include "view/textzones/textzone_view.h"
#include "view/tour/easy_learning.h"
#include "view/waveform/rhythm_view.h"
#include "view/waveform/vulkan_instance.h"

#include "ui_dj_main_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVulkanInstance>

#include <algorithm>
#include <functional>

namespace dj::view {

const std::array<LayoutRow, 7> layoutRows = {{
    {"2Decks Horizontal", false, false, false, false},
    {"2Decks Vertical", true, false, false, false},
    {"2Decks Horizontal + 2 Samplers", false, true, true, false},
    {"4Decks Horizontal", false, false, true, false},
    {"4Decks Vertical", true, false, true, false},
    {"Browser", false, false, false, true},
    {"Prepare", false, false, false, false},
}};

namespace {

// The layout a new window shows, and the one a stored state that names no
// layout of the table falls back to.
constexpr int startLayout = 2;

// Display index of each deck's waveform view: decks 3, 1, 2, 4 from the top
// (or from the left).
constexpr std::array<int, 4> displayIndex = {1, 2, 0, 3};
constexpr std::array<int, 4> displayedDeck = {3, 1, 2, 4};

constexpr int compactWidth = 1200;
constexpr int browserTrackRows = 8;
constexpr int stackedWaveformHeight = 44;
// On a short screen the waveforms give way down to this height each (room
// for their deck number's logo), once the browser has given up its track rows;
// when the decks have given up all else, down to thin strips.
constexpr int leastWaveformHeight = 31;
constexpr int thinWaveformHeight = 16;
constexpr int verticalWaveformsWidth = 190;
// The browser's track rows that stay while the decks give way.
constexpr int usableTrackRows = 6;
// The steps the decks give way by, one after the other: the decks that are
// no track players (samplers, external sources) fold their controls, the
// mixer's knobs are drawn smaller, the decks' whole-track overviews hide (the
// waveform views still show the tracks), the effects panel hides, the
// waveforms thin out, and last the lower decks (3 and 4) fold their controls
// too. The upper track players keep their controls, and the mixer its faders.
constexpr int foldSamplersStep = 1;
constexpr int compactMixerStep = 2;
constexpr int hideOverviewsStep = 3;
constexpr int hideEffectsStep = 4;
constexpr int thinWaveformsStep = 5;
constexpr int foldLowerDecksStep = 6;
constexpr int lastGiveWay = foldLowerDecksStep;
// How deep the window's parts lie below the column, at most.
constexpr int layoutLevels = 16;

// Calls back when a widget is resized or its layout is to be done again
// (one of its items asks for another size).
class LayoutWatch : public QObject
{
public:
    LayoutWatch(QWidget *watched, std::function<void()> changed)
        : QObject(watched)
        , m_changed(std::move(changed))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            m_changed();
        return false;
    }

private:
    std::function<void()> m_changed;
};

} // namespace

DJMainWindow::DJMainWindow(bool *vulkan, QWidget *parent)
    : GUIView(parent)
    , m_vulkan(vulkan)
    , ui(std::make_unique<Ui::DJMainWindow>())
{
    winId();
    ui->setupUi(this);
    build_title_bar();

    QSize minimum = size();
    for (QScreen *screen : QGuiApplication::screens())
        minimum = minimum.boundedTo(screen->size());
    setMinimumSize(minimum);

    QSizePolicy browserPolicy = ui->main_skin_browser->sizePolicy();
    browserPolicy.setRetainSizeWhenHidden(true);
    ui->main_skin_browser->setSizePolicy(browserPolicy);

    build_panels();
    m_layoutBox->connectDisplayTick(this);

    if (settings_window_base *settingsWindow = settings_manager::instance()->window()) {
        connect(settingsWindow, &settings_window_base::shown, this, &DJMainWindow::settings_shown);
        connect(settingsWindow, &settings_window_base::hidden, this, &DJMainWindow::settings_hidden);
    }

    m_currentWaveformLayout = nullptr;
    set_vertical_waveforms(false);
    update_waveform_panel_height();

    m_layoutBox->clear();
    for (size_t index = 0; index < layoutRows.size(); ++index)
        m_layoutBox->addItemWithData(QLatin1String(layoutRows[index].name), int(index));
    connect(m_layoutBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DJMainWindow::set_layout);
    m_layoutBox->setCurrentIndex(startLayout);
    // The Demos show in "Prepare" only: a start in another layout leaves them
    // hidden and the browser on a category it shows.
    if (m_layoutIndex != prepareLayout)
        ui->main_skin_browser->setDemosVisible(false);

    QPalette colours = palette();
    colours.setBrush(QPalette::Window, QColor(QStringLiteral("#000000")));
    setPalette(colours);

    app_settings_changed(SETTINGS_MIDI);
    app_settings_changed(SETTINGS_KEYBOARD);

    build_status_bar();

    setWindowTitle(QStringLiteral("QUAVEX"));
    if (QScreen *screen = this->screen())
        setGeometry(screen->availableGeometry());

    auto *stack = new QStackedLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setStackingMode(QStackedLayout::StackAll);
    ui->verticalLayout->addLayout(stack);
    stack->addWidget(ui->_mainVerticalWidget);
    stack->setCurrentWidget(ui->_mainVerticalWidget);
    settingsLayout = stack;
    connect_settings_store(settings_manager::instance());
    embed_settings_window();

    connect_skin_widgets(this);
    ui->main_skin_browser->setMinimumWidth(0);
    // The zoom buttons stand close on a short screen (a taller one spreads
    // them), so that short waveforms still hold them.
    ui->verticalLayout_4->setSpacing(0);
    fit_column();
    new LayoutWatch(ui->_mainVerticalWidget, [this] { fit_column(); });

    // Help topics are bound to widgets by these names.
    m_layoutBox->setObjectName(QStringLiteral("hLayoutSelection"));
    ui->_toggleFX->setObjectName(QStringLiteral("hFxPanelSwitch"));
    ui->_toggleMixer->setObjectName(QStringLiteral("hMixerPanelSwitch"));
    ui->_toggleRecording->setObjectName(QStringLiteral("hRecordPanelSwitch"));
    ui->_toggleAbletonLink->setObjectName(QStringLiteral("hAbletonLink"));
    ui->widget_23->setObjectName(QStringLiteral("hBatteryLevelStatus"));
    ui->visual_cpu_percentage->setObjectName(QStringLiteral("hAudioCpuLoadMeter"));
    ui->button_settings->setObjectName(QStringLiteral("hSettings"));
    ui->button_about->setObjectName(QStringLiteral("hHelpMode"));
    ui->_waveformHorizontalWidget->setObjectName(QStringLiteral("hHHighResolutionWaveforms"));
    ui->_waveformVerticalWidget->setObjectName(QStringLiteral("hVHighResolutionWaveforms"));
    ui->mixer->setObjectName(QStringLiteral("hMixer"));
    ui->_crossfaderMid->setObjectName(QStringLiteral("hCrossfader"));

    connect(this, &DJMainWindow::sendNotification, googleAnalytics::instance(), &googleAnalytics::setNotification);
    connect(ui->main_skin_browser, &browser_view::hoveredTutorix, this, [this] {
        show_news_hint(QStringLiteral("hEasyLearning"), QStringLiteral("tutorix"), QStringLiteral("tutorix-content"));
    });
    connect(ui->button_about, &SvgView::hoveredHelp, this, [this] {
        show_news_hint(QStringLiteral("hHelpMode"), QStringLiteral("help"), QStringLiteral("help-content"));
    });
    // In "Prepare" deck 1's previous and next buttons step through the browser's list.
    connect(this, &DJMainWindow::StartMixFromButton, ui->main_skin_browser, &browser_view::StartMixFromButton);
    connect(this, &DJMainWindow::StopMixFromButton, ui->main_skin_browser, &browser_view::StopMixFromButton);
    connect(deck(1), &DJDeck::previousClicked, ui->main_skin_browser, &browser_view::loadPrevious);
    connect(deck(1), &DJDeck::nextClicked, ui->main_skin_browser, &browser_view::loadNext);
    build_lessons_panel();
}

void DJMainWindow::build_lessons_panel()
{
    QString language = settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"));
    if (language.isEmpty())
        language = QLocale::system().name().left(2);
    m_lessons = new EasyLearning(this, language);
    m_lessons->hide();
    connect(m_lessons, &EasyLearning::deactivateButton, this, [this] { emit deactivateButton(true); });
    connect(ui->main_skin_browser, &browser_view::showLearning, this, [this](bool hidden) {
        if (hidden) {
            m_lessons->hide();
            return;
        }
        m_lessons->show();
        emit sendNotification(QStringLiteral("Tutorix"));
        TrackingManager::instance()->logEvent(75, 0, 0, QString(), QString());
    });
    connect(this, &GUIView::vsyncUpdate, m_lessons, &EasyLearning::updateWheel);
}

DJMainWindow::~DJMainWindow()
{
    if (m_storeMode)
        qApp->removeEventFilter(this);
    disconnect(m_analyzeConnection);
    for (rhythm_view *view : m_waveformViews)
        delete view;
    delete m_mixButton;
    delete m_mixSettingsButton;
}

void DJMainWindow::build_title_bar()
{
    // The layout box: third item of the title bar's left part.
    m_layoutBox = new SuperBox(ui->title_left, 0, 10, true);
    m_layoutBox->setObjectName(QStringLiteral("_layoutComboBox"));
    // Its text may be cut in a narrow window rather than widen the window.
    m_layoutBox->setMinimumSize(120, 20);
    m_layoutBox->setMaximumSize(16777215, 20);
    ui->horizontalLayout_65->insertWidget(2, m_layoutBox);
    ui->button_about->set_svg_action(QStringLiteral(":/ResSkin/res/res_skin/vectorial/title/help.svg"), UI_ABOUT,
                                     QStringLiteral("0"), false);
}

void DJMainWindow::build_panels()
{
    for (int unit = 1; unit <= 2; ++unit) {
        m_effects[size_t(unit - 1)] = new EffectsWidget(ui->_effectsPanel, unit);
        ui->_effectsHorizontalLayout->addWidget(m_effects[size_t(unit - 1)]);
    }
    // Panels are made in the widget they are shown in: moved there later, each
    // would have its whole tree styled a second time.
    for (int deck : {1, 3, 2, 4}) {
        QBoxLayout *column = deck % 2 ? ui->_leftDecksVerticalLayout : ui->_rightDecksVerticalLayout;
        auto *panel = new DJDeck(column->parentWidget(), deck);
        m_decks[size_t(deck - 1)] = panel;
        deckPanels[size_t(deck - 1)] = panel;
        column->addWidget(panel);
    }
    for (int deck = 1; deck <= 4; ++deck)
        m_mixerStrips[size_t(deck - 1)] =
            new MixerUnit(deck % 2 ? ui->_leftMixerWidget : ui->_rightMixerWidget, deck);
    ui->_leftMixerHorizontalLayout->addWidget(m_mixerStrips[2]);
    ui->_leftMixerHorizontalLayout->addWidget(m_mixerStrips[0]);
    ui->_rightMixerHorizontalLayout->addWidget(m_mixerStrips[1]);
    ui->_rightMixerHorizontalLayout->addWidget(m_mixerStrips[3]);
    if (m_vulkan && *m_vulkan) {
        QString reason;
        m_vulkanInstance = createVulkanInstance(&reason);
        if (!m_vulkanInstance) {
            // Said once: later main windows of this run start with OpenGL.
            *m_vulkan = false;
            qInfo("Vulkan waveforms are off (%s); the waveforms draw with OpenGL", qUtf8Printable(reason));
        }
    }
    for (size_t display = 0; display < m_waveformViews.size(); ++display) {
        const QString definition = QStringLiteral("misc/d2_track_rhythm;") + QString::number(displayedDeck[display])
                                   + QStringLiteral(";Open Sans,-1,15,5,50,0,0,0,0,0;#FF0000;color;;;");
        m_waveformViews[display] = new rhythm_view(this, definition, m_vulkanInstance.get());
    }
}

bool *DJMainWindow::vulkanFlag() const
{
    return m_vulkan;
}

DJDeck *DJMainWindow::deck(int channel) const
{
    return channel >= 1 && channel <= 4 ? m_decks[size_t(channel - 1)] : nullptr;
}

MixerUnit *DJMainWindow::mixer_strip(int deck) const
{
    return deck >= 1 && deck <= 4 ? m_mixerStrips[size_t(deck - 1)] : nullptr;
}

rhythm_view *DJMainWindow::waveform_view(int deck) const
{
    return deck >= 1 && deck <= 4 ? m_waveformViews[size_t(displayIndex[size_t(deck - 1)])] : nullptr;
}

SuperBox *DJMainWindow::layout_box() const
{
    return m_layoutBox;
}

browser_view *DJMainWindow::browser() const
{
    return ui->main_skin_browser;
}

void DJMainWindow::delete_popup()
{
    delete tour.data();
}

EasyStart *DJMainWindow::show_easy_start(bool languageFirst, const EasyStart::Audio &audio)
{
    if (!tour) {
        tour = new EasyStart(this, audio);
        connect(tour, &EasyStart::showLearning, this, [this] {
            m_lessons->show();
            emit sendNotification(QStringLiteral("Tutorix"));
            TrackingManager::instance()->logEvent(75, 0, 0, QString(), QString());
            emit deactivateButton(false);
        });
    }
    if (languageFirst)
        tour->set_page_mode(true);
    tour->open();
    return tour;
}

void DJMainWindow::send_set(UIActionEnum action, int channel, double number)
{
    control_value value;
    value.kind = CV_SET;
    value.hasValue = true;
    value.value = number;
    emit send_ui_action(action, channel, value);
}

void DJMainWindow::set_layout(int index)
{
    if (index < 0 || index > prepareLayout)
        return;
    if (index != m_layoutIndex) {
        if (m_layoutIndex == prepareLayout) {
            set_prepare_layout(false);
            m_waveformViews[size_t(displayIndex[0])]->show_deck_logos();
            m_layoutIndex = index;
            m_decks[1]->show();
            ui->_decksHorizontalLayout->setStretch(2, 1);
        }
        const LayoutRow &row = layoutRows[size_t(index)];
        const std::array<QWidget *, 3> toggles = {ui->_toggleFX, ui->_toggleMixer, ui->_toggleRecording};
        if (row.browser) {
            ui->_effectsPanel->hide();
            set_mixer_panel_visible(false);
            ui->_recordingWidget->hide();
            ui->_waveformVerticalWidget->hide();
            ui->_waveformHorizontalWidget->hide();
            show_all_deck_controls(false);
            for (QWidget *toggle : toggles)
                toggle->hide();
        } else {
            set_vertical_waveforms(row.vertical);
            set_four_decks(row.fourDecks);
            if (index == prepareLayout) {
                set_prepare_layout(true);
                m_decks[1]->hide();
                ui->_decksHorizontalLayout->setStretch(2, 0);
                ui->_effectsPanel->hide();
                set_mixer_panel_visible(false);
                ui->_recordingWidget->hide();
                for (QWidget *toggle : toggles)
                    toggle->hide();
                m_waveformViews[size_t(displayIndex[0])]->hide_deck_logos();
            } else {
                set_mixer_panel_visible(m_mixerPanelShown);
                ui->_recordingWidget->setVisible(m_recordingPanelShown);
                for (QWidget *toggle : toggles)
                    toggle->show();
            }
            (m_verticalWaveforms ? ui->_waveformVerticalWidget : ui->_waveformHorizontalWidget)->show();
            send_set(UI_SET_DECK_MODE, 1, 0);
            send_set(UI_SET_DECK_MODE, 2, 0);
            if (row.samplers || row.fourDecks) {
                send_set(UI_SET_DECK_MODE, 3, row.samplers ? 1 : 0);
                send_set(UI_SET_DECK_MODE, 4, row.samplers ? 1 : 0);
            }
        }
        m_layoutIndex = index;
        // Each layout starts in its own look; the column gives way again as it needs.
        m_effectsKept = false;
        set_give_way(0);
        TrackingManager::instance()->logEvent(1, 0, 0, QLatin1String(row.name), QString());
        emit sendScreen(QLatin1String(row.name));
    }
    // The engine reads the layout from the value's kind and reports it back.
    control_value layout;
    layout.kind = ControlValueKind(index);
    layout.value = double(UI_SHOW_LAYOUT_ID);
    receive_action(UI_SHOW_LAYOUT_ID, 1, layout);
}

void DJMainWindow::set_four_decks(bool on)
{
    m_fourDecks = on;
    for (int deck = 1; deck <= 4; ++deck)
        show_waveform_view(deck, (on || deck <= 2) && m_decks[size_t(deck - 1)]->deck_mode == 0);
    update_waveform_panel_height();
    m_decks[2]->setVisible(on);
    m_decks[3]->setVisible(on);
    m_mixerStrips[0]->show_volume(on);
    m_mixerStrips[1]->show_volume(on);
    m_mixerStrips[2]->show_band_pass(on);
    m_mixerStrips[3]->show_band_pass(on);
    // Two decks: the inner strips keep the band-pass parts of decks 1 and 2,
    // the outer strips serve their volume.
    const std::array<int, 4> volumeDecks = on ? std::array<int, 4>{1, 2, 3, 4} : std::array<int, 4>{3, 4, 1, 2};
    for (size_t strip = 0; strip < m_mixerStrips.size(); ++strip) {
        m_mixerStrips[strip]->set_volume_deck(volumeDecks[strip]);
        m_mixerStrips[strip]->show_link_buttons(on);
    }
}

void DJMainWindow::set_vertical_waveforms(bool on)
{
    if (on) {
        ui->_leftMixerWidget->setObjectName(QStringLiteral("hMixer"));
        ui->_rightMixerWidget->setObjectName(QStringLiteral("hMixer"));
    } else if (ui->_leftMixerWidget->isVisibleTo(this) && ui->_rightMixerWidget->isVisibleTo(this)) {
        ui->_leftMixerWidget->setObjectName(QString());
        ui->_rightMixerWidget->setObjectName(QString());
    }
    m_verticalWaveforms = on;
    for (rhythm_view *view : m_waveformViews) {
        if (m_currentWaveformLayout)
            m_currentWaveformLayout->removeWidget(view);
        view->set_vertical(on);
        if (on) {
            ui->_waveformHorizontalWidget->hide();
            ui->_verticalWaveformHorizontalLayout->addWidget(view);
            ui->_waveformVerticalWidget->show();
            m_currentWaveformLayout = ui->_verticalWaveformHorizontalLayout;
        } else {
            ui->_waveformVerticalWidget->hide();
            ui->_horizontalWaveformHorizontalLayout->addWidget(view);
            ui->_waveformHorizontalWidget->show();
            m_currentWaveformLayout = ui->_horizontalWaveformHorizontalLayout;
        }
    }
}

void DJMainWindow::set_mixer_panel_visible(bool on)
{
    if (m_layoutIndex == prepareLayout)
        return;
    ui->mixer->setObjectName(on && !m_verticalWaveforms ? QStringLiteral("hMixer") : QString());
    for (QWidget *part : {ui->_leftMixerWidget, ui->_rightMixerWidget, ui->_crossfaderLeft, ui->_crossfaderMid,
                          ui->_crossfaderRight})
        part->setVisible(on);
}

void DJMainWindow::set_prepare_layout(bool on)
{
    m_decks[0]->set_prepare_mode(on);
    m_mixContainer->setVisible(!on);
    m_mixSettingsButton->setVisible(!on);
    m_analyzeButton->setVisible(on);
    ui->main_skin_browser->setDemosVisible(on);
}

void DJMainWindow::update_waveform_panel_height()
{
    fit_column();
}

void DJMainWindow::fit_column()
{
    // Counted as the layout leaves them, also while the window is not shown yet.
    // Those the settings window holds hidden count as shown.
    int views = int(m_hiddenWaveforms.size());
    for (const rhythm_view *view : m_waveformViews)
        views += view->isVisibleTo(this) ? 1 : 0;
    const int each = views > 2 ? stackedWaveformHeight : m_layoutIndex == prepareLayout ? 95 : 72;
    int height = each;
    int trackRows = browserTrackRows;
    browser_view *browser = ui->main_skin_browser;
    if (isVisible()) {
        // The room the other rows of the column leave the waveform area and
        // the browser at their least.
        QBoxLayout *column = ui->verticalLayout_2;
        int room = ui->_mainVerticalWidget->height();
        int shown = 0;
        for (int i = 0; i < column->count(); ++i) {
            QLayoutItem *item = column->itemAt(i);
            if (item->isEmpty())
                continue;
            if (shown++ > 0)
                room -= column->spacing();
            if (item->widget() != browser && item->widget() != ui->_waveformHorizontalWidget)
                room -= item->minimumSize().height();
        }
        // Waveforms inside the mixer take no room of the column.
        const int stacked = ui->_waveformHorizontalWidget->isVisibleTo(this) ? views : 0;
        // The waveforms' least height at a step leaves their zoom buttons
        // whole, inside the area's margins.
        const QMargins frame = ui->horizontalLayout_2->contentsMargins();
        const int buttons = ui->_zoomButtonsHoriz->isVisibleTo(this)
                                ? ui->_zoomButtonsHoriz->minimumSizeHint().height() + frame.top() + frame.bottom()
                                : 0;
        const auto leastAt = [&](int step) {
            const int floor = step >= thinWaveformsStep ? thinWaveformHeight : leastWaveformHeight;
            return stacked > 0 ? std::min(each, std::max(floor, (buttons + stacked - 1) / stacked)) : 0;
        };
        const int least = leastAt(m_giveWay);
        const auto browserHeight = [browser](int rows) { return rows < 0 ? 1 : browser->heightForTrackRows(rows); };
        const auto fits = [&](int rows) { return browserHeight(rows) + stacked * least <= room; };
        // A change of the decks comes up through their layouts in rounds:
        // the column decides on a step, and measures the room the last one
        // gave, once its room holds from one fitting to the next.
        const bool settled = room == m_lastRoom;
        m_lastRoom = room;
        if (!settled)
            QMetaObject::invokeMethod(this, [this] { fit_column(); }, Qt::QueuedConnection);
        // What the step taken last gave is measured again while the column
        // keeps the height it had at the step.
        const int columnHeight = ui->_mainVerticalWidget->height();
        GiveWayStep &last = m_giveWaySteps[size_t(m_giveWay)];
        if (settled && m_giveWay > 0 && (last.gave < 0 || columnHeight == last.columnHeight))
            last.gave = room - last.roomBefore;
        // The decks give way first: their waveforms shrink, then the browser
        // keeps fewer rows down to the usable ones, then the decks fold their
        // controls step by step; only then the browser gives way further.
        // Columns wider than the table put a scroll bar over one row.
        const QScrollBar *across = browser->track_list()->horizontalScrollBar();
        const int usable = usableTrackRows + (across->isVisibleTo(browser) ? 1 : 0);
        while (trackRows > usable && !fits(trackRows))
            --trackRows;
        // Effects the DJ asked for stay: the browser gives way instead.
        const int lastStep = m_effectsKept ? hideEffectsStep - 1 : lastGiveWay;
        if (settled && !fits(trackRows) && m_giveWay < lastStep) {
            m_giveWaySteps[size_t(m_giveWay + 1)] = {room, columnHeight, -1};
            give_way_again(m_giveWay + 1);
            return;
        }
        if (settled && m_giveWay > 0 && last.gave >= 0
            && browserHeight(usable) + stacked * leastAt(m_giveWay - 1) + last.gave <= room) {
            give_way_again(m_giveWay - 1);
            return;
        }
        while (trackRows >= 0 && !fits(trackRows))
            --trackRows;
        if (stacked > 0)
            height = std::clamp((room - browserHeight(trackRows)) / stacked, least, each);
    }
    ui->_waveformHorizontalWidget->setMinimumHeight(views * height);
    ui->_waveformHorizontalWidget->setMaximumHeight(views * height);
    // Four waveforms side by side want a few pixels more than the area's width:
    // it widens to hold them whole.
    ui->_waveformVerticalWidget->setMaximumWidth(
        std::max(verticalWaveformsWidth, ui->verticalLayout_6->minimumSize().width()));
    if (browser->kept_track_rows() != trackRows)
        browser->keepTrackRowsVisible(trackRows);
}

// A step that changes no row's size asks for no layout: the column is fitted
// again all the same, once the step's sizes have come up through the layouts
// of the parts in between (each passes them on with a request of its own).
void DJMainWindow::give_way_again(int step)
{
    set_give_way(step);
    // The room the column had before the step tells nothing of what it gives.
    m_lastRoom = -1;
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (int level = 0; level < layoutLevels; ++level)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            fit_column();
        },
        Qt::QueuedConnection);
}

void DJMainWindow::set_give_way(int step)
{
    m_giveWay = step;
    if (step == 0)
        m_giveWaySteps.fill({});
    place_effects_panel();
    show_all_deck_controls(!layoutRows[size_t(m_layoutIndex)].browser);
    for (MixerUnit *strip : m_mixerStrips)
        strip->set_compact_knobs(m_giveWay >= compactMixerStep);
    for (DJDeck *panel : m_decks)
        panel->show_track_overview(m_giveWay < hideOverviewsStep);
}

void DJMainWindow::set_effects_panel_shown(bool on)
{
    if (on && !m_fxPanelShown) {
        m_effectsKept = true;
        m_fxPanelShown = true;
        set_give_way(std::min(m_giveWay, hideEffectsStep - 1));
        return;
    }
    m_fxPanelShown = on;
    place_effects_panel();
}

void DJMainWindow::place_effects_panel()
{
    const bool browserLayout = layoutRows[size_t(m_layoutIndex)].browser;
    ui->_effectsPanel->setVisible(m_fxPanelShown && !browserLayout && m_layoutIndex != prepareLayout
                                  && m_giveWay < hideEffectsStep);
}

void DJMainWindow::show_all_deck_controls(bool on)
{
    // On a short screen the samplers fold, and on a shorter one the lower decks too.
    for (size_t index = 0; index < m_decks.size(); ++index) {
        DJDeck *panel = m_decks[index];
        const bool folded = panel->deck_mode != 0 ? m_giveWay >= foldSamplersStep
                                                  : index >= 2 && m_giveWay >= foldLowerDecksStep;
        panel->show_deck_controls(on && !folded);
    }
}

void DJMainWindow::get_layout_state(decks_config &state) const
{
    state.fx = m_fxPanelShown;
    state.mixer = m_mixerPanelShown;
    state.rec = m_recordingPanelShown;
    const bool browser = layoutRows[size_t(m_layoutIndex)].browser;
    if (m_layoutIndex == prepareLayout)
        state.mode = 6;
    else if (m_verticalWaveforms)
        state.mode = m_fourDecks ? 3 : 1;
    else if (m_fourDecks)
        state.mode = browser ? 5 : 2;
    else
        state.mode = browser ? 4 : 0;
    for (size_t index = 0; index < m_decks.size(); ++index) {
        const DJDeck *panel = m_decks[index];
        if (panel->deck_mode == 0) {
            state.deck[index].type = 0;
        } else if (panel->deck_mode == 2) {
            state.deck[index].type = 4;
        } else if (panel->deck_mode == 1) {
            // 1 page gives 3, 2 pages 2, 4 pages 1.
            const int pages = panel->sampler_page_count();
            if (pages == 1 || pages == 2 || pages == 4)
                state.deck[index].type = pages == 1 ? 3 : pages == 2 ? 2 : 1;
        }
    }
}

int DJMainWindow::layout_index_for_state(int layoutCode, bool samplers)
{
    switch (layoutCode) {
    case 6:
        return prepareLayout;
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return samplers ? 2 : 3;
    case 3:
        return 4;
    case 4:
    case 5:
        return 5;
    default:
        return 0;
    }
}

void DJMainWindow::restore_layout_state(const decks_config &state)
{
    if (!state.fromFile)
        return;
    if (!state.complete || state.mode < 0 || state.mode > 6) {
        qWarning("Stored layout %d is cut short, of another version or not one of the window's; the start layout "
                 "is shown",
                 state.mode);
        m_layoutBox->setCurrentIndex(startLayout);
        // The Demos show in "Prepare" only: a start in another layout leaves them
        // hidden and the browser on a category it shows.
        if (m_layoutIndex != prepareLayout)
            ui->main_skin_browser->setDemosVisible(false);
        return;
    }
    send_set(UI_TOGGLE_FX_PANEL, 0, state.fx ? 1.0 : 0.0);
    send_set(UI_TOGGLE_MIXER_PANEL, 0, state.mixer ? 1.0 : 0.0);
    send_set(UI_TOGGLE_RECORDING_PANEL, 0, state.rec ? 1.0 : 0.0);
    set_four_decks(state.mode == 2 || state.mode == 3 || state.mode == 5);
    set_vertical_waveforms(state.mode == 1 || state.mode == 3);
    bool samplers = false;
    int mode = 0;
    int pages = 1;
    for (size_t index = 0; index < state.deck.size(); ++index) {
        const int channel = int(index + 1);
        // A code outside the table repeats the deck before (a track player for deck 1).
        switch (state.deck[index].type) {
        case 0:
            mode = 0;
            break;
        case 1:
        case 2:
        case 3:
            mode = 1;
            pages = state.deck[index].type == 1 ? 4 : state.deck[index].type == 2 ? 2 : 1;
            samplers = true;
            break;
        case 4:
            mode = 2;
            break;
        default:
            if (mode == 1)
                pages = 1;
            break;
        }
        if (m_decks[index]->deck_mode != mode)
            send_set(UI_SET_DECK_MODE, channel, mode);
        if (mode == 1)
            send_set(UI_SET_NUMBER_OF_SAMPLER_PAGES, channel, pages);
        if (!state.deck[index].load.isEmpty()) {
            control_value load = control_value::auto_value();
            load.text = common::normalizePath(QFileInfo(common::getDemoPath(false) + QLatin1Char('/')
                                                        + state.deck[index].load)
                                                  .absoluteFilePath());
            load.extra = true;
            receive_action(UI_LOAD, channel, load);
        }
    }
    const int index = layout_index_for_state(state.mode, samplers);
    m_layoutBox->setCurrentIndex(index);
    received_audio_property_changed(AUDIO_LAYOUT, 0, index);
}

void DJMainWindow::settings_shown()
{
    for (size_t display = 0; display < m_waveformViews.size(); ++display) {
        if (m_waveformViews[display]->isVisible()) {
            m_waveformViews[display]->hide();
            m_hiddenWaveforms.append(int(display));
        }
    }
    m_settingsShown = true;
}

void DJMainWindow::settings_hidden()
{
    for (int display : qAsConst(m_hiddenWaveforms))
        m_waveformViews[size_t(display)]->show();
    m_hiddenWaveforms.clear();
    m_settingsShown = false;
    update_waveform_panel_height();
}

void DJMainWindow::show_waveform_view(int deck, bool on)
{
    if (!m_settingsShown) {
        waveform_view(deck)->setVisible(on);
        return;
    }
    // The settings window stays on top: the view waits, hidden, for it to close.
    const int display = displayIndex[size_t(deck - 1)];
    m_hiddenWaveforms.removeAll(display);
    if (on)
        m_hiddenWaveforms.append(display);
}

void DJMainWindow::resizeEvent(QResizeEvent *event)
{
    for (DJDeck *panel : m_decks)
        panel->set_compact(event->size().width() < compactWidth);
    if (m_lessons->isVisible())
        m_lessons->syncWithParent();
    GUIView::resizeEvent(event);
}

void DJMainWindow::moveEvent(QMoveEvent *event)
{
    if (m_lessons->isVisible())
        m_lessons->syncWithParent();
    GUIView::moveEvent(event);
}

} // namespace dj::view

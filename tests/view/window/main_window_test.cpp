#include "common/decks_config.h"
#include "common/settings_manager.h"
#include "common/settings_window_base.h"
#include "browser/search_table_model.h"
#include "tests/dbase/fake_analysis_thread.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"
#include "tests/view/browser_settle.h"
#include "tests/view/library_shutdown.h"
#include "tests/view/skin_harness.h"
#include "tests/view/gallery/gallery_window.h"
#include "tests/view/window/window_rig.h"
#include "view/browser/browser_view.h"
#include "view/browser/track_list_view.h"
#include "view/catalogue/button_elements.h"
#include "view/catalogue/textzone_elements.h"
#include "view/buttons/button_view.h"
#include "view/buttons/svg_button.h"
#include "view/deck/dj_deck.h"
#include "view/textzones/textzone_view.h"
#include "view/tour/easy_learning.h"
#include "view/tour/easy_start.h"
#include "view/mixer/mixer_unit.h"
#include "view/popups/super_box.h"
#include "view/waveform/rhythm_view.h"
#include "view/window/dj_main_window.h"
#include "view/window/first_frame.h"
#include "view/window/transparent_window.h"
#include "view/waveform/waveform_display.h"
#include "view/skin/property_router.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QBackingStore>

#include <algorithm>
#include <string>
#include <vector>
#include <QDialog>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QStatusBar>
#include <QSignalSpy>
#include <QTest>

using dj::test::WindowRig;
using dj::view::DJMainWindow;

namespace {

QWidget *named(const WindowRig &rig, const char *name)
{
    return rig.window->findChild<QWidget *>(QLatin1String(name));
}

bool shown(const QWidget *widget)
{
    return widget && widget->isVisible();
}

// How often the window asked the engine to report its whole state.
long refreshRequests(const WindowRig &rig)
{
    return std::count_if(rig.actions.sent.cbegin(), rig.actions.sent.cend(),
                         [](const dj::test::HubAction &action) { return action.action == dj::UI_REFRESH_UI; });
}

// Puts tracks whose files exist and whose tags are read into the library;
// returns their paths.
QStringList addLibraryTracks(WindowRig &rig, int count)
{
    QDir().mkpath(rig.home.path(QStringLiteral("music")));
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = rig.home.path(QStringLiteral("music/Prepared %1.wav").arg(i + 1));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("RIFF");
        const dj::dbase::TrackPtr track = dj::dbase::TrackPtr::create();
        track->setValue(dj::dbase::TrackField::absolutepath, path);
        track->tagsRead = true;
        dj::dbase::VPlaylistDatabase::instance()->addTrackToCache(path, track);
        paths << path;
    }
    return paths;
}

// Shows the window in "Prepare" with every library track in the browser's
// table; returns the table.
dj::view::TrackListView *prepareWithAllSongs(WindowRig &rig, int count)
{
    rig.show();
    rig.selectLayout(DJMainWindow::prepareLayout);
    dj::view::browser_view *browser = rig.window->browser();
    dj::test::settle(*browser);
    browser->UpdateTracksTables(QString(), dj::dbase::category::AllSongs, QVariant());
    dj::view::TrackListView *table = browser->track_list();
    EXPECT_TRUE(dj::test::waitFor([&] { return table->tableModel()->rowCount() == count; }));
    return table;
}

QString pathOfRow(const dj::view::TrackListView *table, int row)
{
    return table->tableModel()->index(row, 0).data(dj::dbase::SearchTableModel::PathRole).toString();
}

QStringList loadsSent(const WindowRig &rig)
{
    QStringList loads;
    for (const dj::test::HubAction &sent : rig.actions.sent)
        if (sent.action == dj::UI_LOAD)
            loads << sent.value.text;
    return loads;
}

// Rows of the table that show from top to bottom, none cut off.
int wholeRows(const dj::view::TrackListView &table)
{
    int rows = 0;
    for (int row = 0; row < table.tableModel()->rowCount(); ++row) {
        const int top = table.rowViewportPosition(row);
        if (top >= 0 && top + table.rowHeight(row) <= table.viewport()->height())
            ++rows;
    }
    return rows;
}


// Widgets below root that the layout left cut: shown and sized, yet reaching
// outside the widget they sit in (a layout given less than its controls need
// places them past its edge). What scrolls inside a scroll area is meant to,
// and what lies in the part passed over.
std::vector<std::string> cutWidgets(const QWidget &root, const QWidget *passedOver)
{
    std::vector<std::string> cut;
    for (const QWidget *widget : root.findChildren<QWidget *>()) {
        const QWidget *parent = widget->parentWidget();
        if (!widget->isVisible() || widget->isWindow() || widget->size().isEmpty() || (passedOver && passedOver->isAncestorOf(widget))
            || qobject_cast<const QAbstractScrollArea *>(parent)
            || (parent && qobject_cast<const QAbstractScrollArea *>(parent->parentWidget())))
            continue;
        if (!parent->rect().contains(widget->geometry()))
            cut.push_back(dj::test::widgetPath(*widget) + " at " + std::to_string(widget->y()) + ", "
                          + std::to_string(widget->height()) + " high in " + std::to_string(parent->height()));
    }
    return cut;
}

} // namespace

TEST(MainWindow, ClosingTheWindowSendsTheCloseActionAndKeepsItOpen)
{
    // The window listens to the settings store, which lives in the home folder.
    dj::test::TempHome home;
    dj::test::LibraryShutdown library;
    dj::test::FakeEngine engine;
    bool vulkan = false;
    dj::view::DJMainWindow window(&vulkan);
    EXPECT_EQ(window.vulkanFlag(), &vulkan);
    window.show();
    QSignalSpy actions(&window, &dj::view::GUIView::send_ui_action);

    EXPECT_FALSE(window.close());

    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.at(0).at(0).value<dj::UIActionEnum>(), dj::UI_CLOSE);
    EXPECT_EQ(actions.at(0).at(1).toInt(), 0);
    // The main controller deletes the window; closing alone leaves it shown.
    EXPECT_TRUE(window.isVisible());
}

TEST(MainWindow, WindowStateActionsToggleMaximisedAndFullScreen)
{
    dj::test::TempHome home;
    dj::test::LibraryShutdown library;
    dj::test::FakeEngine engine;
    bool vulkan = false;
    dj::view::DJMainWindow window(&vulkan);
    window.show();
    window.change_window_state(3, false);
    EXPECT_TRUE(window.isMaximized());
    window.change_window_state(3, false);
    EXPECT_FALSE(window.isMaximized());
    window.change_window_state(4, false);
    EXPECT_TRUE(window.isFullScreen());
    window.change_window_state(4, false);
    EXPECT_FALSE(window.isFullScreen());
    // Other actions are ignored.
    window.change_window_state(97, false);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

// The start-up asks before the window shows, so that the first frame shows
// the engine's state; showing it then asks no more.
TEST(MainWindowLayouts, AWindowThatAskedBeforeShowingAsksTheEngineOnlyOnce)
{
    WindowRig rig;
    rig.window->request_engine_state();
    rig.window->request_engine_state();
    EXPECT_EQ(refreshRequests(rig), 1);
    rig.show();
    EXPECT_EQ(refreshRequests(rig), 1);
}

// Decks 3 and 4 turn sampler before the window first shows, as the engine's
// answer to the start-up's request arrives. Once shown and settled, the
// window is in its final place before its first frame; shown without
// settling, half of it would move and draw again after that frame.
TEST(MainWindowLayouts, AWindowShownAndSettledDrawsItsFirstFrameInItsFinalPlace)
{
    for (const bool settle : {true, false}) {
        WindowRig rig;
        DJMainWindow &window = *rig.window;
        rig.property(dj::AUDIO_DECK_MODE, 3, 1);
        rig.property(dj::AUDIO_DECK_MODE, 4, 1);
        window.setMinimumSize(0, 0);
        window.resize(1920, 1080);
        window.show();
        if (settle)
            dj::view::settlePostedLayouts();
        const auto places = [&window] {
            return QList<QRect>{window.deck(3)->geometry(), window.deck(1)->geometry(),
                                window.browser()->geometry()};
        };
        const QList<QRect> first = places();
        rig.settle();
        EXPECT_EQ(first == places(), settle) << "settled: " << settle;
    }
}

// The shown window's backing store is sized for the first frame before it
// draws, so that frame does not make a store of its own.
TEST(MainWindow, WhileADialogBlocksTheWindowItsWaveformsAreVeiledToo)
{
    // The waveforms draw in native windows above the window's veil, so they take it on themselves.
    WindowRig rig;
    rig.show();
    const auto veils = [&] {
        QVector<QColor> colours;
        for (int deck = 1; deck <= 4; ++deck)
            colours << rig.window->waveform_view(deck)->display()->veil();
        return colours;
    };
    const QColor none(Qt::transparent);
    EXPECT_EQ(veils(), QVector<QColor>(4, none));
    {
        QDialog dialog(rig.window.get());
        dialog.setModal(true);
        dialog.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(veils(), QVector<QColor>(4, dj::view::TransparentWindow::veilColour()));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(veils(), QVector<QColor>(4, none));
}

TEST(MainWindowLayouts, AShownWindowsBackingStoreIsReadyForItsFirstFrame)
{
    WindowRig rig;
    DJMainWindow &window = *rig.window;
    window.setMinimumSize(0, 0);
    window.resize(1280, 720);
    window.show();
    dj::view::prepareBackingStore(&window);
    const auto *image = dynamic_cast<const QImage *>(window.backingStore()->paintDevice());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), window.size() * window.devicePixelRatioF());
    const uchar *bits = image->constBits();
    rig.settle();
    EXPECT_EQ(dynamic_cast<const QImage *>(window.backingStore()->paintDevice())->constBits(), bits);
}

TEST(MainWindowLayouts, ANewWindowShowsFourDecksWithTwoSamplersAndAsksTheEngineOnceShown)
{
    WindowRig rig;
    DJMainWindow &window = *rig.window;
    EXPECT_EQ(window.layout_index(), 2);
    EXPECT_EQ(window.layout_box()->currentText(), QStringLiteral("2Decks Horizontal + 2 Samplers"));
    EXPECT_EQ(window.layout_box()->count(), 7);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("QUAVEX"));
    rig.show();
    ASSERT_FALSE(rig.actions.sent.empty());
    EXPECT_EQ(rig.actions.sent.front().action, dj::UI_REFRESH_UI);
    EXPECT_TRUE(shown(window.deck(3)) && shown(window.deck(4)));

    EXPECT_EQ(refreshRequests(rig), 1);

    // The current layout again: only the layout id goes out. The browser's
    // first list may arrive meanwhile, with its own reports.
    rig.actions.sent.clear();
    rig.selectLayout(2);
    std::vector<dj::test::HubAction> sent;
    for (const dj::test::HubAction &action : rig.actions.sent)
        if (action.action != dj::UI_LOADING_FILES && action.action != dj::UI_BROWSER_DISPLAYTRACKS_NUMBER_DURATION)
            sent.push_back(action);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].action, dj::UI_SHOW_LAYOUT_ID);
    EXPECT_EQ(int(sent[0].value.kind), 2);
    EXPECT_EQ(sent[0].value.value, 217.0);
}

// Each of the seven layouts as the engine's answers leave it.
TEST(MainWindowLayouts, EachLayoutShowsItsDecksWaveformsAndPanels)
{
    const struct
    {
        int index;
        bool decks34;
        bool samplers;  // decks 3 and 4 in sampler mode
        bool vertical;  // waveforms inside the mixer
        bool browser;   // panels and waveforms hidden for the browser
        int waveformHeight;
        int layoutCode;
    } cases[] = {
        {0, false, false, false, false, 144, 0}, {1, false, false, true, false, 0, 1},
        {2, true, true, false, false, 144, 2},   {3, true, false, false, false, 176, 2},
        {4, true, false, true, false, 176, 3},   {5, true, false, true, true, 176, 3},
        {6, false, false, false, false, 95, 6},
    };
    WindowRig rig;
    rig.show();
    DJMainWindow &window = *rig.window;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        rig.selectLayout(c.index);
        EXPECT_EQ(window.layout_index(), c.index);
        EXPECT_EQ(window.layout_box()->currentIndex(), c.index);
        EXPECT_EQ(shown(window.deck(3)), c.decks34);
        EXPECT_EQ(shown(window.deck(4)), c.decks34);
        EXPECT_EQ(window.deck(3)->deck_mode == 1, c.samplers);
        EXPECT_EQ(window.vertical_waveforms(), c.vertical);
        QWidget *horizontal = named(rig, "hHHighResolutionWaveforms");
        QWidget *vertical = named(rig, "hVHighResolutionWaveforms");
        EXPECT_EQ(shown(vertical), c.vertical && !c.browser);
        EXPECT_EQ(shown(horizontal), !c.vertical && !c.browser);
        EXPECT_EQ(shown(named(rig, "_effectsPanel")), !c.browser && c.index != 6);
        EXPECT_EQ(shown(named(rig, "hCrossfader")), !c.browser && c.index != 6);
        EXPECT_EQ(shown(named(rig, "hFxPanelSwitch")), !c.browser && c.index != 6);
        EXPECT_EQ(shown(window.browser()), true);
        if (!c.vertical) {
            EXPECT_EQ(horizontal->maximumHeight(), c.waveformHeight);
        }
        // Only track decks of the layout show a waveform.
        for (int deck = 1; deck <= 4; ++deck) {
            const bool expected = !c.browser && window.deck(deck)->isVisible() && window.deck(deck)->deck_mode == 0;
            EXPECT_EQ(shown(window.waveform_view(deck)), expected) << "deck " << deck;
        }
        dj::decks_config state;
        window.get_layout_state(state);
        EXPECT_EQ(state.mode, c.layoutCode);
    }
}

// The program applies its start layout before it shows the window: the
// waveform area keeps the height of the waveforms the layout shows.
TEST(MainWindowLayouts, ALayoutChosenBeforeTheWindowShowsKeepsItsWaveformArea)
{
    for (const auto &[index, height] : {std::pair{0, 144}, std::pair{3, 176}}) {
        SCOPED_TRACE(index);
        WindowRig rig;
        rig.selectLayout(index);
        rig.show();
        QWidget *horizontal = named(rig, "hHHighResolutionWaveforms");
        EXPECT_TRUE(shown(horizontal));
        EXPECT_EQ(horizontal->maximumHeight(), height);
        EXPECT_TRUE(shown(rig.window->waveform_view(1)));
    }
}

TEST(MainWindowLayouts, TwoDecksLeaveTheOuterStripsTheVolumeOfDecksOneAndTwo)
{
    WindowRig rig;
    rig.show();
    rig.selectLayout(0);
    DJMainWindow &window = *rig.window;
    const QWidget *bandPass3 = window.mixer_strip(3)->findChild<QWidget *>(QStringLiteral("_bandPassWidget"));
    const QWidget *volume1 = window.mixer_strip(1)->findChild<QWidget *>(QStringLiteral("_volumeWidget"));
    EXPECT_FALSE(shown(bandPass3));
    EXPECT_FALSE(shown(volume1));
    EXPECT_TRUE(shown(window.mixer_strip(3)->findChild<QWidget *>(QStringLiteral("_volumeWidget"))));
    // The strips read 3, 1, 2, 4 from the left.
    const int x3 = window.mixer_strip(3)->mapTo(&window, QPoint()).x();
    const int x1 = window.mixer_strip(1)->mapTo(&window, QPoint()).x();
    const int x2 = window.mixer_strip(2)->mapTo(&window, QPoint()).x();
    const int x4 = window.mixer_strip(4)->mapTo(&window, QPoint()).x();
    EXPECT_LT(x3, x1);
    EXPECT_LT(x1, x2);
    EXPECT_LT(x2, x4);
}

TEST(MainWindowLayouts, PrepareShowsOneDeckAndTheAnalysisButtonAndLeavingItReversesThat)
{
    WindowRig rig;
    rig.show();
    DJMainWindow &window = *rig.window;
    rig.selectLayout(6);
    EXPECT_FALSE(shown(window.deck(2)));
    EXPECT_TRUE(window.deck(1)->prepare_mode());
    EXPECT_TRUE(window.browser()->demosVisible());
    EXPECT_FALSE(window.waveform_view(1)->deck_logos_shown());
    // The status bar's analysis button, among the browser panel's buttons.
    QPushButton *analyze = nullptr;
    for (QPushButton *button : window.findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Start Analyzing"))
            analyze = button;
    ASSERT_NE(analyze, nullptr);
    EXPECT_TRUE(analyze->isVisible());
    EXPECT_FALSE(shown(window.mix_button()));

    rig.selectLayout(3);
    EXPECT_TRUE(shown(window.deck(2)));
    EXPECT_FALSE(window.deck(1)->prepare_mode());
    EXPECT_FALSE(window.browser()->demosVisible());
    EXPECT_TRUE(window.waveform_view(1)->deck_logos_shown());
    EXPECT_FALSE(analyze->isVisible());
    EXPECT_TRUE(shown(window.mix_button()));
}

// In "Prepare" deck 1's previous and next buttons load the rows around its
// track in the browser's list.
TEST(MainWindowLayouts, PreparesPreviousAndNextLoadTheNeighboursOfDeckOnesTrack)
{
    WindowRig rig;
    addLibraryTracks(rig, 3);
    dj::view::TrackListView *table = prepareWithAllSongs(rig, 3);
    ASSERT_EQ(table->tableModel()->rowCount(), 3);
    rig.property(dj::AUDIO_TRACK_OPENED, 1, pathOfRow(table, 1));
    rig.actions.sent.clear();
    for (const char *name : {"NextButton", "PreviousButton"}) {
        auto *button = rig.window->deck(1)->findChild<dj::view::SvgButton *>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible()) << name;
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
    EXPECT_EQ(loadsSent(rig), (QStringList{pathOfRow(table, 2), pathOfRow(table, 0)}));
}

TEST(MainWindowLayouts, TheBrowserReportTogglesTheBrowserLayoutAndBack)
{
    WindowRig rig;
    rig.show();
    rig.selectLayout(3);
    rig.property(dj::AUDIO_EXTEND_BROWSER, 0, true);
    rig.settle();
    EXPECT_EQ(rig.window->layout_index(), 5);
    rig.property(dj::AUDIO_EXTEND_BROWSER, 0, true);
    rig.settle();
    EXPECT_EQ(rig.window->layout_index(), 3);
}

// The decks and waveforms give way before the browser does: at full HD every
// layout leaves it eight whole track rows, and the window keeps its height.
TEST(MainWindowLayouts, EveryLayoutLeavesTheBrowserEightWholeTrackRowsAtFullHd)
{
    WindowRig rig;
    rig.show();
    dj::test::fillLibrary(rig);
    const dj::view::TrackListView &table = *rig.window->browser()->track_list();
    for (int index = 0; index < int(dj::view::layoutRows.size()); ++index) {
        SCOPED_TRACE(dj::view::layoutRows[size_t(index)].name);
        rig.selectLayout(index);
        // A layout may have the browser list its tracks again.
        ASSERT_TRUE(QTest::qWaitFor([&table] { return table.tableModel()->rowCount() >= 12; }, 10000));
        EXPECT_EQ(rig.window->height(), 1080);
        EXPECT_GE(wholeRows(table), 8);
    }
}

// Rows the header keeps taller than their font asks (as the program's own
// fonts make them) are counted at the height they show with.
TEST(MainWindowLayouts, RowsTheHeaderKeepsTallerThanTheirFontAreKeptAtTheirHeight)
{
    WindowRig rig;
    rig.show();
    dj::view::browser_view &browser = *rig.window->browser();
    const dj::view::TrackListView &table = *browser.track_list();
    QHeaderView *rows = table.verticalHeader();
    browser.keepTrackRowsVisible(8);
    const int before = browser.minimumHeight();
    rows->setMinimumSectionSize(rows->defaultSectionSize() + 3);
    rows->setDefaultSectionSize(rows->minimumSectionSize());
    browser.keepTrackRowsVisible(8);
    EXPECT_EQ(browser.minimumHeight() - before, 8 * 3);
}

// Zoomed in, the rows grow and fewer show: the browser asks no more room than
// at the start zoom, and the window's parts stay inside it. Zoomed out, more show.
TEST(MainWindowLayouts, TheBrowsersZoomChangesItsRowsButNotTheRoomItTakes)
{
    WindowRig rig;
    rig.show();
    dj::test::fillLibrary(rig);
    rig.selectLayout(3);
    // The column gives the browser its room in steps, each step laid out.
    for (int round = 0; round < 8; ++round) {
        rig.settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    dj::view::browser_view &browser = *rig.window->browser();
    const int startHeight = browser.height();
    const struct
    {
        void (dj::view::browser_view::*step)();
        int steps;
    } cases[] = {{&dj::view::browser_view::IncreaseTrackListFont, 4},
                 {&dj::view::browser_view::DecreaseTrackListFont, 13}};
    for (const auto &c : cases) {
        for (int i = 0; i < c.steps; ++i)
            (browser.*c.step)();
        rig.settle();
        SCOPED_TRACE(browser.zoom());
        EXPECT_EQ(rig.window->height(), 1080);
        EXPECT_LE(browser.mapTo(rig.window.get(), QPoint(0, browser.height())).y(), 1080);
        EXPECT_LE(browser.height(), startHeight);
    }
    const dj::view::TrackListView &table = *browser.track_list();
    ASSERT_TRUE(QTest::qWaitFor([&table] { return table.tableModel()->rowCount() >= 12; }, 10000));
    EXPECT_GE(wholeRows(table), 8);
}

// On a laptop's screen the decks give way first (shorter waveforms, then the
// samplers' controls fold, the mixer's knobs get smaller, the decks' overviews
// hide, the effects panel hides, the waveforms thin out and the lower decks
// fold), so that every layout keeps a usable browser of six whole track rows
// from 1366 x 768 up (the track columns fit the table, no scroll bar takes a
// row); what stays keeps each control whole and inside the window. The window
// is as high as the screen less a window manager's title bar (openbox's 19
// pixels), and drawn in the program's own style, whose rows are as tall as
// the user sees them.
TEST(MainWindowLayouts, OnEveryCommonScreenEveryLayoutKeepsAUsableBrowserAndWholeControls)
{
    const struct
    {
        int width;
        int height;
        int rows; // the browser's whole track rows, at least
    } screens[] = {{1366, 768, 6}, {1440, 900, 6}, {1600, 900, 6}, {1920, 1080, 8}};
    constexpr int titleBar = 20;
    for (const auto &screen : screens) {
        dj::test::ProgramLook look;
        WindowRig rig;
        rig.window->resize(screen.width, screen.height - titleBar);
        rig.window->show();
        rig.settle();
        dj::test::fillLibrary(rig);
        const dj::view::TrackListView &table = *rig.window->browser()->track_list();
        for (int index = 0; index < int(dj::view::layoutRows.size()); ++index) {
            SCOPED_TRACE(std::to_string(screen.width) + " x " + std::to_string(screen.height) + ", "
                         + dj::view::layoutRows[size_t(index)].name);
            rig.selectLayout(index);
            // The engine's reports change the decks in steps, and the decks
            // give way in steps, each step laid out.
            for (int round = 0; round < 8; ++round) {
                rig.settle();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            }
            ASSERT_EQ(rig.window->size(), QSize(screen.width, screen.height - titleBar));
            // A browser that gave all its room away is no more than a line.
            const dj::view::browser_view *browser = rig.window->browser();
            const QWidget *passedOver = browser->kept_track_rows() < 0 ? browser : nullptr;
            for (const std::string &widget : cutWidgets(*named(rig, "_mainVerticalWidget"), passedOver))
                ADD_FAILURE() << widget;
            dj::test::expectNoEmptyControl(*rig.window->deck(1));
            // A layout may have the browser list its tracks again.
            ASSERT_TRUE(QTest::qWaitFor([&table] { return table.tableModel()->rowCount() >= 12; }, 10000));
            EXPECT_GE(wholeRows(table), screen.rows);
            // The grid editor's buttons show only in grid edit.
            rig.showGridEdit(true);
            const int shown = dj::test::expectSetFirstBeatShown(*rig.window->deck(1));
            if (dj::test::layoutShowsGridEdit(index))
                EXPECT_EQ(shown, 1);
            dj::test::expectNoEmptyControl(*rig.window->deck(1));
            rig.showGridEdit(false);
        }
    }
}

// The decks give way as little as the screen asks: a window that grows back
// gets the decks' controls and the effects panel again.
TEST(MainWindowLayouts, TheDecksTakeBackTheirControlsWhenTheWindowGrows)
{
    WindowRig rig;
    rig.window->resize(1366, 748);
    rig.window->show();
    rig.settle();
    rig.selectLayout(3);
    const auto layOut = [&rig] {
        for (int round = 0; round < 8; ++round) {
            rig.settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    };
    layOut();
    QWidget *effects = named(rig, "_effectsPanel");
    EXPECT_FALSE(shown(effects));
    // The DJ's own switch wins over the browser's room.
    rig.property(dj::AUDIO_FX_PANEL, 0, false);
    rig.property(dj::AUDIO_FX_PANEL, 0, true);
    layOut();
    EXPECT_TRUE(shown(effects));
    rig.selectLayout(2);
    rig.selectLayout(3);
    layOut();
    EXPECT_FALSE(shown(effects));
    rig.window->resize(1920, 1080);
    layOut();
    EXPECT_TRUE(shown(effects));
    for (int deck = 1; deck <= 4; ++deck) {
        QWidget *controls = rig.window->deck(deck)->findChild<QWidget *>(QStringLiteral("_trackControls"));
        ASSERT_NE(controls, nullptr);
        EXPECT_TRUE(shown(controls)) << deck;
    }
}

TEST(MainWindowLayouts, ANarrowWindowMakesTheDeckHeadingsCompact)
{
    WindowRig rig;
    rig.show(1199, 900);
    QWidget *small = nullptr;
    for (QWidget *child : rig.window->deck(1)->findChildren<QWidget *>()) {
        if (dynamic_cast<dj::view::deck_master_small_button *>(child))
            small = child;
    }
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(rig.window->width(), 1199);
    EXPECT_TRUE(small->isVisible());
    rig.window->resize(1200, 900);
    rig.settle();
    EXPECT_FALSE(small->isVisible());
}

// The layout state a controller keeps, through the window and back.
TEST(MainWindowState, RecordRoundTripsAndRestoresTheLayoutTable)
{
    WindowRig rig;
    rig.show();
    dj::decks_config state;
    state.fromFile = true;
    state.mode = 2;
    state.fx = false;
    state.deck[2].type = 3;
    state.deck[3].type = 3;
    rig.window->restore_layout_state(state);
    rig.settle();
    EXPECT_EQ(rig.window->layout_index(), 2);
    EXPECT_FALSE(shown(named(rig, "_effectsPanel")));

    dj::decks_config read;
    rig.window->get_layout_state(read);
    EXPECT_EQ(read.mode, 2);
    EXPECT_FALSE(read.fx);
    EXPECT_EQ(read.deck[0].type, 0);
    EXPECT_EQ(read.deck[2].type, 3);

    state.deck[2].type = 0;
    state.deck[3].type = 0;
    rig.window->restore_layout_state(state);
    rig.settle();
    EXPECT_EQ(rig.window->layout_index(), 3);
    state.mode = 5;
    rig.window->restore_layout_state(state);
    rig.settle();
    EXPECT_EQ(rig.window->layout_index(), 5);
    EXPECT_TRUE(rig.window->four_decks());
    EXPECT_EQ(DJMainWindow::layout_index_for_state(3, false), 4);
    EXPECT_EQ(DJMainWindow::layout_index_for_state(6, true), 6);
}

// A stored layout that is cut short, written by another version or names a
// layout outside the table shows the start layout and leaves the panels as they are.
TEST(MainWindowState, AStateNotFromAFileRestoresNothingAndABadOneTheStartLayout)
{
    WindowRig rig;
    rig.show();
    rig.selectLayout(0);
    dj::decks_config state;
    state.mode = 4;
    rig.window->restore_layout_state(state);
    rig.settle();
    EXPECT_EQ(rig.window->layout_index(), 0);

    const auto stored = [](const char *xml) {
        QDomDocument document;
        EXPECT_TRUE(document.setContent(QByteArray(xml)));
        dj::decks_config read;
        dj::read_decks_config(read, document.documentElement());
        return read;
    };
    const auto numbered = [](int mode) {
        dj::decks_config made;
        made.fromFile = true;
        made.mode = mode;
        return made;
    };
    const struct
    {
        const char *what;
        dj::decks_config state;
    } bad[] = {
        {"no attributes", stored("<decks/>")},
        {"cut short after the mode", stored("<decks mode='2V'/>")},
        {"cut short after the mixer flag", stored("<decks mode='2V' FX='false' MIXER='false'/>")},
        {"another version's mode word", stored("<decks mode='8V' FX='false' MIXER='true' REC='true'/>")},
        {"layout -1", numbered(-1)},
        {"layout 7", numbered(7)},
        {"layout 99", numbered(99)},
    };
    dj::test::LogCapture log;
    for (const auto &c : bad) {
        SCOPED_TRACE(c.what);
        rig.selectLayout(0);
        rig.actions.sent.clear();
        rig.window->restore_layout_state(c.state);
        rig.settle();
        EXPECT_EQ(rig.window->layout_index(), 2);
        EXPECT_TRUE(shown(named(rig, "_effectsPanel")));
        EXPECT_TRUE(shown(named(rig, "hCrossfader")));
    }
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Stored layout")).size(), int(std::size(bad)));

    // The same record whole restores its layout.
    rig.selectLayout(0);
    rig.window->restore_layout_state(stored("<decks mode='2V' FX='false' MIXER='true' REC='true'/>"));
    rig.settle();
    EXPECT_EQ(rig.window->layout_index(), 1);
    EXPECT_FALSE(shown(named(rig, "_effectsPanel")));
}

TEST(MainWindowProperties, DeckModeReportsHideWaveformsAndZoomButtons)
{
    WindowRig rig;
    rig.show();
    rig.selectLayout(0);
    DJMainWindow &window = *rig.window;
    rig.property(dj::AUDIO_DECK_MODE, 2, 1);
    EXPECT_FALSE(shown(window.waveform_view(2)));
    EXPECT_TRUE(shown(window.waveform_view(1)));
    EXPECT_TRUE(shown(named(rig, "_zoomButtonsHoriz")));
    for (int deck = 1; deck <= 4; ++deck)
        rig.property(dj::AUDIO_DECK_MODE, deck, 1);
    EXPECT_FALSE(shown(named(rig, "_zoomButtonsHoriz")));
    EXPECT_EQ(named(rig, "hHHighResolutionWaveforms")->maximumHeight(), 0);

    rig.property(dj::AUDIO_TRACK_TAB, 1, 2);
    rig.property(dj::AUDIO_TRACK_TAB, 1, 4);
    EXPECT_EQ(window.deck(1)->performance_tab, 2);
    rig.property(dj::AUDIO_FX_PANEL, 0, false);
    EXPECT_FALSE(shown(named(rig, "_effectsPanel")));
    rig.property(dj::AUDIO_MIXER_PANEL, 0, false);
    EXPECT_FALSE(shown(named(rig, "hCrossfader")));
}

TEST(MainWindowStatusBar, AMixClickAsksTheBrowserAndWaitsForTheEngine)
{
    WindowRig rig;
    rig.show();
    DJMainWindow &window = *rig.window;
    QSignalSpy start(&window, &DJMainWindow::StartMixFromButton);
    window.smartMixButtonClicked(true);
    EXPECT_EQ(start.size(), 1);
    EXPECT_FALSE(window.mix_button()->isChecked());
    rig.property(dj::AUDIO_AUTOMIX_STATE, 0, true);
    EXPECT_TRUE(window.mix_button()->isChecked());
    window.useAutoMix();
    EXPECT_EQ(window.browser()->mixMode(), 0);
    window.useSmartMix();
    EXPECT_EQ(window.browser()->mixMode(), 1);
}

TEST(MainWindowStatusBar, HelpNewsMarksTheHelpButtonUntilCleared)
{
    WindowRig rig;
    DJMainWindow &window = *rig.window;
    window.show_help_notification(QStringLiteral("help"), QStringLiteral("<b>new</b>"));
    window.show_help_notification(QStringLiteral("tutorix"), QStringLiteral("lesson"));
    window.show_help_notification(QStringLiteral("other"), QStringLiteral("ignored"));
    EXPECT_EQ(window.help_notification(QStringLiteral("help")), QStringLiteral("<b>new</b>"));
    EXPECT_TRUE(window.browser()->accountNotification());
    window.show_help_notification(QStringLiteral("tutorix"), QString());
    EXPECT_FALSE(window.browser()->accountNotification());
}

// The browser's lessons button opens and closes the lessons panel over the
// window; closing the panel unchecks the button; the panel follows the window.
TEST(MainWindowLessons, TheLessonsButtonOpensThePanelThatFollowsTheWindow)
{
    WindowRig rig;
    rig.show();
    DJMainWindow &window = *rig.window;
    dj::view::EasyLearning *lessons = window.lessons_panel();
    ASSERT_NE(lessons, nullptr);
    EXPECT_FALSE(lessons->isVisible());
    QSignalSpy notified(&window, &DJMainWindow::sendNotification);
    dj::view::SvgButton *button = window.browser()->sideButton(0);
    ASSERT_EQ(button->objectName(), QStringLiteral("hEasyLearning"));
    button->setChecked(true, true);
    EXPECT_TRUE(lessons->isVisible());
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified.at(0).at(0).toString(), QStringLiteral("Tutorix"));
    EXPECT_EQ(lessons->pos(), window.mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(lessons->size(), window.size());
    window.resize(2000, 1200);
    ASSERT_EQ(window.size(), QSize(2000, 1200));
    EXPECT_EQ(lessons->size(), QSize(2000, 1200));
    EXPECT_EQ(lessons->lessonFrame()->geometry().center(), window.rect().center());
    emit lessons->closeButton()->clicked();
    EXPECT_FALSE(lessons->isVisible());
    EXPECT_FALSE(button->isChecked());
    button->setChecked(true, true);
    ASSERT_TRUE(lessons->isVisible());
    button->setChecked(false, true);
    EXPECT_FALSE(lessons->isVisible());
}

// A tour without sound cards.
EasyStart::Audio noAudio()
{
    EasyStart::Audio none;
    none.refreshDeviceList = [] {};
    none.selectAudioDevice = [](int, bool) { return false; };
    none.selectDeviceByName = [](const QString &) {};
    none.mixOutDevice = [](bool) { return QSharedPointer<dj::audio::AudioDevice>(); };
    none.selectedDevice = [] { return QSharedPointer<dj::audio::AudioDevice>(); };
    return none;
}

// The tour's last page offers the lessons: its Learn opens the panel.
TEST(MainWindowLessons, TheToursLearnOpensTheLessonsPanel)
{
    WindowRig rig;
    rig.show();
    DJMainWindow &window = *rig.window;
    EasyStart *tour = window.show_easy_start(false, noAudio());
    ASSERT_NE(tour, nullptr);
    QSignalSpy notified(&window, &DJMainWindow::sendNotification);
    QSignalSpy button(&window, &dj::view::GUIView::deactivateButton);
    emit tour->showLearning();
    EXPECT_TRUE(window.lessons_panel()->isVisible());
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified.at(0).at(0).toString(), QStringLiteral("Tutorix"));
    ASSERT_EQ(button.size(), 1);
    EXPECT_FALSE(button.at(0).at(0).toBool());
    tour->done(0);
}

// The tour stays centred on the window as the window moves and changes size.
TEST(MainWindowTour, TheTourFollowsTheWindowsCentre)
{
    WindowRig rig;
    rig.show();
    DJMainWindow &window = *rig.window;
    EasyStart *tour = window.show_easy_start(false, noAudio());
    ASSERT_NE(tour, nullptr);
    const auto centred = [&] { return tour->geometry().center() == window.mapToGlobal(window.rect().center()); };
    window.move(window.pos() + QPoint(37, 21));
    EXPECT_TRUE(dj::test::waitFor(centred));
    window.resize(window.size() + QSize(120, 80));
    EXPECT_TRUE(dj::test::waitFor(centred));
    tour->done(0);
}

// "Start Analyzing" hands the selected rows to the library's workers with
// every analysis kind and becomes "Stop Analyzing", which stops them; with
// nothing to analyse it stays as it was.
TEST(MainWindowStatusBar, StartAnalyzingAnalysesTheSelectedTracksUntilStopped)
{
    dj::test::FakeAnalysisThread::install();
    {
        WindowRig rig;
        const QStringList paths = addLibraryTracks(rig, 3);
        dj::view::TrackListView *table = prepareWithAllSongs(rig, 3);
        ASSERT_EQ(table->tableModel()->rowCount(), 3);
        QPushButton *analyze = nullptr;
        for (QPushButton *button : rig.window->statusBar()->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Start Analyzing"))
                analyze = button;
        ASSERT_NE(analyze, nullptr);
        dj::view::SvgButton *stop = nullptr;
        for (dj::view::SvgButton *button : rig.window->statusBar()->findChildren<dj::view::SvgButton *>())
            if (button->toolTip() == QStringLiteral("Stop analyze"))
                stop = button;
        ASSERT_NE(stop, nullptr);

        table->clearSelection();
        for (int row : {0, 2})
            table->selectionModel()->select(table->tableModel()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::mouseClick(analyze, Qt::LeftButton);
        EXPECT_TRUE(analyze->isChecked());
        EXPECT_EQ(analyze->text(), QStringLiteral("Stop Analyzing"));
        EXPECT_TRUE(stop->isVisible());
        ASSERT_FALSE(dj::test::FakeAnalysisThread::made().empty());
        dj::test::FakeAnalysisThread *worker = dj::test::FakeAnalysisThread::made().front();
        QStringList asked;
        for (const dj::AnalyzeRequest &request : worker->enqueued) {
            asked << request.path;
            EXPECT_EQ(request.kinds, (QSet<int>{0, 1, 2, 3, 4, 5}));
        }
        asked.sort();
        QStringList selected{pathOfRow(table, 0), pathOfRow(table, 2)};
        selected.sort();
        EXPECT_EQ(asked, selected);

        QTest::mouseClick(analyze, Qt::LeftButton);
        EXPECT_FALSE(analyze->isChecked());
        EXPECT_EQ(analyze->text(), QStringLiteral("Start Analyzing"));
        EXPECT_GE(worker->stops, 1);
        EXPECT_TRUE(dj::test::waitFor([&] { return !stop->isVisible(); }));

        // A selection whose only file went away asks for nothing and leaves nothing to stop.
        QFile::remove(paths[0]);
        const int requests = worker->enqueued.size();
        table->clearSelection();
        int gone = 0;
        while (pathOfRow(table, gone) != paths[0])
            ++gone;
        table->selectionModel()->select(table->tableModel()->index(gone, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::mouseClick(analyze, Qt::LeftButton);
        EXPECT_FALSE(analyze->isChecked());
        EXPECT_EQ(analyze->text(), QStringLiteral("Start Analyzing"));
        EXPECT_EQ(worker->enqueued.size(), requests);
    }
    dj::test::FakeAnalysisThread::uninstall();
}

// Playing without sound is said where the user looks: the status bar's alert.
TEST(MainWindowStatusBar, TheAlertShowsTheEnginesOutputMessage)
{
    WindowRig rig;
    rig.show();
    dj::view::textzone_view *alert = nullptr;
    for (auto *zone : rig.window->statusBar()->findChildren<dj::view::textzone_view *>()) {
        if (dynamic_cast<dj::view::textzone_alert *>(zone))
            alert = zone;
    }
    ASSERT_NE(alert, nullptr);
    const QString text = QStringLiteral("No sound device could be opened: QUAVEX plays without sound.");
    rig.window->received_error(dj::DJ_ERROR_OUTPUT_SETUP, 0, QVariant::fromValue(dj::UIDJError{0, text, 0, 0}));
    EXPECT_EQ(alert->shownText(), text);
}

// The waveform views would draw over the settings window: they hide while it
// is open and exactly those come back.
TEST(MainWindowSettings, TheVisibleWaveformsHideBehindTheSettingsWindow)
{
    dj::settings_manager::save_and_close();
    dj::settings_manager::set_window_factory([] { return new dj::test::SignallingSettingsWindow; });
    {
        WindowRig rig;
        rig.show();
        dj::settings_window_base *settings = dj::settings_manager::instance()->window();
        ASSERT_NE(settings, nullptr);
        for (int layout : {3, 0}) {
            rig.selectLayout(layout);
            std::array<bool, 4> before{};
            for (int deck = 1; deck <= 4; ++deck)
                before[size_t(deck - 1)] = shown(rig.window->waveform_view(deck));
            settings->show_window(true);
            for (int deck = 1; deck <= 4; ++deck)
                EXPECT_FALSE(shown(rig.window->waveform_view(deck))) << deck;
            settings->hide_window(true);
            for (int deck = 1; deck <= 4; ++deck)
                EXPECT_EQ(shown(rig.window->waveform_view(deck)), before[size_t(deck - 1)]) << deck;
        }
        EXPECT_FALSE(shown(rig.window->waveform_view(3)));
        EXPECT_TRUE(shown(rig.window->waveform_view(1)));
    }
    dj::settings_manager::save_and_close();
    dj::settings_manager::set_window_factory({});
}

// A controller connected while the settings are open (or the learn editor
// left) brings its own layout: its waveform views wait hidden behind the
// settings window and show when it closes.
TEST(MainWindowSettings, ALayoutChangedWhileTheSettingsAreOpenKeepsTheWaveformsBehindThem)
{
    dj::settings_manager::save_and_close();
    dj::settings_manager::set_window_factory([] { return new dj::test::SignallingSettingsWindow; });
    {
        WindowRig rig;
        rig.show();
        rig.selectLayout(0);
        dj::settings_window_base *settings = dj::settings_manager::instance()->window();
        ASSERT_NE(settings, nullptr);
        settings->show_window(true);
        dj::decks_config fourDecks;
        fourDecks.fromFile = true;
        fourDecks.mode = 2;
        rig.window->restore_layout_state(fourDecks);
        rig.settle();
        ASSERT_EQ(rig.window->layout_index(), 3);
        for (int deck = 1; deck <= 4; ++deck)
            EXPECT_FALSE(shown(rig.window->waveform_view(deck))) << deck;
        settings->hide_window(true);
        rig.settle();
        for (int deck = 1; deck <= 4; ++deck)
            EXPECT_TRUE(shown(rig.window->waveform_view(deck))) << deck;
    }
    dj::settings_manager::save_and_close();
    dj::settings_manager::set_window_factory({});
}

// Every engine property a view of the window listens to, its pads and
// preparation strip made, is either kept by the router for views made later
// or one this list names as not worth keeping, so that a late view is never
// left without a state nobody decided about.
TEST(MainWindowLayouts, EveryPropertyTheViewsListenToIsKeptForLateViewsOrNamedHere)
{
    const dj::AUDIOEnum notKept[] = {
        dj::AUDIO_REMOVED_CUE, // the removed cue's record; the cue's own place keeps its removal
        dj::AUDIO_KEY_RESULTS, // about a named track; the deck's media information carries its key
        dj::AUDIO_ANALYZE,     // progress of the analysis of a named track
        dj::AUDIO_CONTROLLER_ACTION, // a controller was touched: a lamp flashes once
        dj::AUDIOEnum(44),     // a sampler cell was emptied: its cell report follows
        dj::AUDIO_EFFECT_LIMIT, // one per bank, bound and slot on a channel
        // The message line's status texts and progress.
        dj::AUDIO_AUTOMIX_DATA, dj::AUDIO_UPDATE_TRACK_INDEXES, dj::AUDIOEnum(106), dj::AUDIOEnum(107),
        dj::AUDIO_ENCODE_PROGRESS,
    };
    WindowRig rig;
    rig.show();
    DJMainWindow &window = *rig.window;
    window.set_layout(3);
    rig.settle();
    for (int page = 0; page < 4; ++page) {
        for (int deck = 1; deck <= 4; ++deck)
            window.received_audio_property_changed(dj::AUDIO_TRACK_TAB, deck, page);
    }
    window.set_layout(DJMainWindow::prepareLayout);
    rig.settle();
    ASSERT_NE(window.deck(1)->prepare_view(), nullptr);

    const dj::view::PropertyRouter *router = window.propertyRouter();
    QVector<int> channels = {0, 1, 2, 3, 4};
    for (int deck = 1; deck <= 4; ++deck)
        for (int cell = 1; cell <= 16; ++cell)
            channels << 1000 * deck + cell;
    for (int code = 0; code < 256; ++code) {
        const auto audio = dj::AUDIOEnum(code);
        const bool listened = std::any_of(channels.cbegin(), channels.cend(),
                                          [&](int channel) { return router->listenerCount(audio, channel) > 0; });
        if (!listened)
            continue;
        EXPECT_TRUE(dj::view::PropertyRouter::keeps(audio)
                    || std::find(std::begin(notKept), std::end(notKept), audio) != std::end(notKept))
            << code;
    }
}

// The title bar's recording area: RECORD asks the engine to record, lights
// while the recorder runs and the time beside it counts the recording.
TEST(MainWindowTitleBar, RecordLightsAndTheTimeRunsWhileTheRecorderRuns)
{
    WindowRig rig;
    rig.show();
    rig.property(dj::AUDIO_RECORDING_PANEL, 0, true);
    rig.settle();
    auto *record = rig.window->findChild<dj::view::button_view *>(QStringLiteral("widget_21"));
    auto *time = rig.window->findChild<dj::view::textzone_view *>(QStringLiteral("widget_19"));
    ASSERT_NE(record, nullptr);
    ASSERT_NE(time, nullptr);
    ASSERT_TRUE(shown(record));
    QTest::mouseClick(record, Qt::LeftButton, Qt::NoModifier, record->rect().center());
    EXPECT_TRUE(std::any_of(rig.actions.sent.cbegin(), rig.actions.sent.cend(),
                            [](const dj::test::HubAction &sent) { return sent.action == dj::UI_RECORD; }));
    EXPECT_FALSE(record->selected());

    rig.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{rig.home.path(QStringLiteral("mix.wav")), 1});
    EXPECT_TRUE(record->selected());
    // The zone redraws its clock at most every 100 ms.
    const auto shows = [&](const char *clock) {
        return dj::test::waitFor([&] {
            time->grab();
            return time->drawnText() == QLatin1String(clock);
        });
    };
    EXPECT_TRUE(shows("00:00:00"));
    EXPECT_TRUE(shows("00:00:01"));

    rig.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{QString(), 0});
    EXPECT_FALSE(record->selected());
}

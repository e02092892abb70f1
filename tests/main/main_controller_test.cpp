#include "audio/engine/bass_control.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "dbase/save_to_database_thread.h"
#include "dbase/song_file.h"
#include "dbase/vplaylist_database.h"
#include "debug/debug_window.h"
#include "main/main_controller.h"
#include "main/program_restart.h"
#include "main/splash_screen.h"
#include "midi/keyboard_files.h"
#include "midi/mapping_model.h"
#include "online/net/service_connection.h"
#include "platform/audio/bind/module_resolver.h"
#include "settings/controllers/keyboard_shortcut_editor.h"
#include "settings/controllers/settings_keyboard_control.h"
#include "settings/general/settings_mixer_ui.h"
#include "settings/window/settings_window.h"
#include "tests/dbase/raw_database.h"
#include "tests/main/program_process.h"
#include "tests/support/fake_controllers.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/local_https_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/rhythm_fixtures.h"
#include "tests/support/temp_home.h"
#include "tests/support/tonal_fixtures.h"
#include "tests/support/url_catcher.h"
#include "tests/support/wait_for.h"
#include "browser/search_table_model.h"
#include "view/browser/browser_view.h"
#include "view/browser/category_list.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/track_list_view.h"
#include "view/buttons/button_view.h"
#include "view/buttons/svg_button.h"
#include "view/deck/dj_deck.h"
#include "view/skin/engine_access.h"
#include "view/textzones/text_placeholders.h"
#include "view/textzones/textzone_view.h"
#include "view/tour/easy_learning.h"
#include "view/tour/help_overlay.h"
#include "view/visuals/visual_view.h"
#include "view/online/news_dialog.h"
#include "view/online/popup_connected.h"
#include "view/window/dj_main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QDir>
#include <QUrl>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTest>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Binds the audio layer to the built modules, core module first, as the
// program does with its copies.
void bindAudioModules()
{
    static const bool bound = [] {
        for (const char *module :
             {"bass.dll", "bass_fx.dll", "bassasio.dll", "bassenc.dll", "bassmix.dll", "basswasapi.dll"}) {
            QLibrary library(QStringLiteral(QUAVEX_AUDIO_MODULE_DIR "/") + QLatin1String(module));
            library.load();
        }
        dj::audiolayer::setModuleResolver([](const char *module, const char *symbol) {
            return QLibrary(QStringLiteral(QUAVEX_AUDIO_MODULE_DIR "/") + QLatin1String(module)).resolve(symbol);
        });
        return true;
    }();
    (void)bound;
}

struct Load
{
    int channel;
    QString path;
    bool operator==(const Load &other) const { return channel == other.channel && path == other.path; }
};

// A main controller started the way the program starts it, with the splash
// screen shown and the start-up log lines recorded.
class MainControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bindAudioModules();
        QLoggingCategory::setFilterRules(QStringLiteral("quavex.startup.debug=true"));
    }

    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    // Unless firstStart, the data folder is one of an earlier start.
    void start(bool firstStart = false)
    {
        if (!firstStart && !QFile::exists(home.dataFolder() + QStringLiteral("/config.xml")))
            ASSERT_TRUE(dj::test::markStartedBefore(home.dataFolder()));
        dj::main::MainController::installTranslator();
        splash = std::make_unique<dj::common::SplashScreen>(QStringLiteral("0.1.0 build test"));
        splash->show();
        controller = std::make_unique<dj::main::MainController>(splash.get(), &vulkan);
        QObject::connect(controller.get(), &dj::main::MainController::send_ui_action,
                         [this](dj::UIActionEnum action, int channel, dj::control_value value) {
                             if (action == dj::UI_LOAD) {
                                 loads.append({channel, value.text});
                                 libraryInAtLoads.append(dj::dbase::VPlaylistDatabase::instance()->isLoaded());
                             }
                         });
        ASSERT_TRUE(controller->startUp());
    }

    // Ends the controller the way main does: its destructor is the shutdown.
    void shutDown()
    {
        splash.reset();
        controller.reset();
    }

    dj::test::TempHome home;
    dj::test::LogCapture log{true};
    bool vulkan = false;
    std::unique_ptr<dj::common::SplashScreen> splash;
    std::unique_ptr<dj::main::MainController> controller;
    QList<Load> loads;
    QList<bool> libraryInAtLoads; // whether the library's tracks were in at each load
};

void saveScreenshot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(QUAVEX_TEST_OUTPUT_DIR));
    EXPECT_TRUE(widget->grab().save(QStringLiteral(QUAVEX_TEST_OUTPUT_DIR "/") + name));
}

} // namespace

TEST_F(MainControllerTest, RunsTheSixStepsOnTheSplashAndShowsTheMainWindow)
{
    start();

    const QStringList steps = log.linesStartingWith(QStringLiteral("splash: "));
    EXPECT_EQ(steps, QStringList({QStringLiteral("splash: Loading settings..."),
                                  QStringLiteral("splash: Initializing audio engine..."),
                                  QStringLiteral("splash: Loading audio database..."),
                                  QStringLiteral("splash: Loading UI..."),
                                  QStringLiteral("splash: Loading MIDI controllers..."),
                                  QStringLiteral("splash: Checking for updates...")}));
    // Drawn by the splash itself, one line above its bottom edge.
    EXPECT_EQ(splash->message(), QStringLiteral("Checking for updates...\n"));
    saveScreenshot(splash.get(), QStringLiteral("splash.png"));
    ASSERT_TRUE(dj::audio::BassControl::hasInstance());
    EXPECT_TRUE(dj::audio::BassControl::instance()->isRunning());
    ASSERT_NE(controller->mainWindow(), nullptr);
    EXPECT_TRUE(dj::test::waitFor([&] { return controller->mainWindow()->isVisible(); }));
    // First start: no stored geometry, so the window opens maximised.
    EXPECT_TRUE(controller->mainWindow()->isMaximized());
    saveScreenshot(controller->mainWindow(), QStringLiteral("main_window.png"));
    // The debug window is for developer mode only.
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<dj::DebugWindow *>(window));
    // The first start stores the version and the news id.
    auto *store = dj::settings_manager::instance();
    EXPECT_EQ(store->get_value(SETTINGS_ABOUT, QStringLiteral("version-number")), QStringLiteral(QUAVEX_VERSION));
    EXPECT_EQ(store->get_value(SETTINGS_ABOUT, QStringLiteral("news-id")), QStringLiteral("-1"));
    shutDown();
}

TEST_F(MainControllerTest, DeveloperModeOpensTheDebugWindowOnTheEngine)
{
    dj::app_settings::instance().developerMode.store(true);
    start();
    dj::DebugWindow *debug = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<dj::DebugWindow *>(window))
            debug = found;
    }
    ASSERT_NE(debug, nullptr);
    EXPECT_TRUE(debug->isVisible());
    // The engine answers the window's refresh with its master tempo.
    auto *masterBpm = debug->findChild<QLineEdit *>(QStringLiteral("_masterBPMLineEdit"));
    EXPECT_TRUE(dj::test::waitFor([&] { return masterBpm->text() != QStringLiteral("60"); }));
    shutDown();
    dj::app_settings::instance().developerMode.store(false);
}

// The tour is opened once start-up is over, by a zero timer.
EasyStart *tourAfterStartUp(dj::main::MainController &controller)
{
    dj::view::DJMainWindow *window = controller.mainWindow();
    EXPECT_TRUE(dj::test::waitFor([&] { return window->isVisible(); }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return window->easy_start();
}

TEST_F(MainControllerTest, TheFirstStartShowsTheTourOnceAndMarksItDoneAsItOpens)
{
    start(true);
    EasyStart *tour = tourAfterStartUp(*controller);
    ASSERT_NE(tour, nullptr);
    EXPECT_TRUE(tour->isVisible());
    EXPECT_TRUE(tour->isModal());
    // The first start asks for the language first.
    EXPECT_EQ(tour->currentPage(), 15);
    saveScreenshot(tour, QStringLiteral("tour_language.png"));
    // Already on disk while the tour shows.
    QFile config(home.dataFolder() + QStringLiteral("/config.xml"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray written = config.readAll();
    EXPECT_TRUE(written.contains("tour-done")) << written.toStdString();
    EXPECT_TRUE(written.contains("run-count")) << written.toStdString();
    auto *store = dj::settings_manager::instance();
    EXPECT_EQ(store->get_value(SETTINGS_ABOUT, QStringLiteral("run-count")), QStringLiteral("1"));
    // A controller connected meanwhile (without a sound card of its own):
    // after the language the tour goes on at the computer sound card road.
    controller->receiveConsoleConnected(QStringLiteral("Pads"), QString(), nullptr);
    EXPECT_EQ(tour->currentPage(), 15);
    tour->nextActivated();
    EXPECT_EQ(tour->currentPage(), 8);
    tour->done(0);
    shutDown();
    // Shared by the tours of one program run.
    EasyStart::resumePage = 0;

    start();
    EXPECT_EQ(tourAfterStartUp(*controller), nullptr);
    EXPECT_EQ(dj::settings_manager::instance()->get_value(SETTINGS_ABOUT, QStringLiteral("run-count")),
              QStringLiteral("2"));
    shutDown();
}

TEST_F(MainControllerTest, AStartAfterACrashDuringTheTourDoesNotShowItAgain)
{
    start(true);
    EasyStart *tour = tourAfterStartUp(*controller);
    ASSERT_NE(tour, nullptr);
    tour->nextActivated();
    ASSERT_EQ(tour->currentPage(), 0);
    // What a crash on the tour's first page leaves: the file written as the
    // tour opened, not the one written at exit.
    const QString path = home.dataFolder() + QStringLiteral("/config.xml");
    QFile config(path);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray leftByCrash = config.readAll();
    config.close();
    tour->done(0);
    shutDown();
    ASSERT_TRUE(dj::test::createFile(path, leftByCrash));

    start();
    EXPECT_EQ(tourAfterStartUp(*controller), nullptr);
    shutDown();
}

// The first-run tour with a fake controller whose mapping file the user's
// mapping folder holds: a sound card of 4 channels with a volume of its own.
class FirstStartTour : public MainControllerTest
{
protected:
    void TearDown() override
    {
        // The program goes before the controller it talks to.
        shutDown();
        EasyStart::resumePage = 0;
        dj::midi::activeConsoles.clear();
        dj::midi::deviceMappings.clear();
        dj::midi::deviceHeaders.clear();
        MainControllerTest::TearDown();
    }

    void putMapping()
    {
        const QString folder = home.dataFolder() + QStringLiteral("/midi");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(dj::test::writeFile(folder + QStringLiteral("/QX Ctl.djm"),
                                        QByteArray("<!DOCTYPE MidiML>\n<midi name=\"QX Ctl\" map-name=\"QX\">"
                                                   "<soundcard channels=\"4\" volume=\"true\"/>"
                                                   "<midi-device/><midi-map/></midi>\n")));
    }

    void plugIn()
    {
        midi.addPort(QStringLiteral("QX Ctl"));
        midi.answerIdentity(QStringLiteral("QX Ctl"),
                            QByteArray::fromHex("F07E0006020020" "7F01000100010000" "00F7"));
    }

    template<typename Widget>
    Widget *part(const char *name)
    {
        auto *widget = tour->findChild<Widget *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Clicks a button of the tour as the user does; a hidden one cannot be clicked.
    void click(const char *name)
    {
        QWidget *button = part<QWidget>(name);
        ASSERT_TRUE(button && button->isVisible()) << name << " on page " << tour->currentPage();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The page shown now, recorded and pictured.
    void seen()
    {
        pages.append(tour->currentPage());
        QCoreApplication::processEvents();
        saveScreenshot(tour, QStringLiteral("tour_road_page_%1.png").arg(tour->currentPage()));
    }

    bool nextShown() { return part<QWidget>("tourNext")->isVisible(); }

    dj::test::FakeMidiBackend midi;
    EasyStart *tour = nullptr;
    QList<int> pages;
};

TEST_F(FirstStartTour, AControllerPluggedInOnTheFirstPageLeadsThroughItsSoundCardToLearning)
{
    putMapping();
    start(true);
    tour = tourAfterStartUp(*controller);
    ASSERT_NE(tour, nullptr);
    seen();
    click("tourNext");
    seen();
    ASSERT_EQ(tour->currentPage(), 0);
    // Nothing plugged in: CONTROLLER waits for a controller.
    click("tourLeft");
    EXPECT_EQ(tour->currentPage(), 0);
    EXPECT_TRUE(tour->isVisible());

    plugIn();
    ASSERT_TRUE(dj::test::waitFor([&] { return tour->currentPage() != 0; }));
    seen();
    ASSERT_EQ(tour->currentPage(), 1);
    // The controller's output; Next once chosen.
    EXPECT_FALSE(nextShown());
    click("tourLeft");
    click("tourNext");
    seen();
    click("tourNext");
    seen();
    click("tourNext");
    seen();
    ASSERT_EQ(tour->currentPage(), 5);
    // Next comes once the test sounds have played, right then left.
    EXPECT_FALSE(nextShown());
    click("tourTest");
    ASSERT_TRUE(dj::test::waitFor([&] { return nextShown(); }));
    click("tourNext");
    seen();
    // The headphones: the left sound alone.
    click("tourLeft");
    ASSERT_TRUE(dj::test::waitFor([&] { return nextShown(); }));
    click("tourNext");
    seen();
    // Finish on the first start offers mixing or learning.
    click("tourNext");
    seen();
    EXPECT_EQ(pages, QList<int>({15, 0, 1, 2, 3, 5, 6, 12, 13}));

    QSignalSpy finished(tour, &QDialog::finished);
    click("tourNext");
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 13);
    EXPECT_FALSE(tour->isVisible());
    EXPECT_TRUE(controller->mainWindow()->lessons_panel()->isVisible());
}

// A fake controller plugged in while the program runs, after its first start.
class ControllerPlug : public FirstStartTour
{
};

TEST_F(ControllerPlug, APluggedInControllerShowsItsPopupThatClosesAfterThreeSeconds)
{
    putMapping();
    start();
    ASSERT_EQ(controller->controllerPopup(), nullptr);
    plugIn();
    ASSERT_TRUE(dj::test::waitFor([&] { return controller->controllerPopup() != nullptr; }));
    popup_connected *popup = controller->controllerPopup();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->findChild<QLabel *>(QStringLiteral("labelName"))->text(), QStringLiteral("QX CTL"));
    EXPECT_TRUE(popup->findChild<QWidget *>(QStringLiteral("widgetUpdate"))->isHidden());
    auto *timer = popup->findChild<QTimer *>(QStringLiteral("closeTimer"));
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 3000);
    QSignalSpy closed(popup, &popup_connected::windowClosed);
    // The 3 s pass.
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(FirstStartTour, AControllerPluggedInBeforeTheStartIsTheRoadAfterTheLanguageAndMixCloses)
{
    putMapping();
    plugIn();
    start(true);
    tour = tourAfterStartUp(*controller);
    ASSERT_NE(tour, nullptr);
    ASSERT_EQ(tour->currentPage(), 15);
    click("tourNext");
    ASSERT_EQ(tour->currentPage(), 1);

    // Straight to the end: Mix closes the tour without the lessons.
    click("tourLeft");
    click("tourNext");
    click("tourNext");
    click("tourNext");
    click("tourTest");
    ASSERT_TRUE(dj::test::waitFor([&] { return nextShown(); }));
    click("tourNext");
    click("tourRight");
    ASSERT_TRUE(dj::test::waitFor([&] { return nextShown(); }));
    click("tourNext");
    click("tourNext");
    ASSERT_EQ(tour->currentPage(), 13);
    QSignalSpy finished(tour, &QDialog::finished);
    click("tourBack");
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 13);
    EXPECT_FALSE(controller->mainWindow()->lessons_panel()->isVisible());
}

TEST_F(MainControllerTest, TheSettingsWindowAndTheMixerPageAreWiredAtStartUp)
{
    start();
    auto *store = dj::settings_manager::instance();
    EXPECT_TRUE(qobject_cast<dj::settings_window *>(store->window()));
    auto *mixerPage = qobject_cast<dj::settings_mixer_ui *>(store->get_panel(SETTINGS_MIXER));
    ASSERT_TRUE(mixerPage);
    ASSERT_TRUE(dj::audio::BassControl::instance()->effectConfig());
    EXPECT_EQ(mixerPage->effectConfig(), dj::audio::BassControl::instance()->effectConfig());
    shutDown();
}

// A request of an online service that fails is said on the window's message line.
TEST_F(MainControllerTest, AnOnlineServicesAlertReachesTheMessageLine)
{
    start();
    const auto lineShows = [this](const QString &text) {
        const auto zones = controller->mainWindow()->findChildren<dj::view::textzone_view *>();
        return std::any_of(zones.cbegin(), zones.cend(),
                           [&text](const dj::view::textzone_view *zone) { return zone->shownText() == text; });
    };
    // The no-sound device's standing alert comes first: arriving later, it
    // would take the line over the service's message, as any output alert does.
    ASSERT_TRUE(dj::test::waitFor([&] { return lineShows(QStringLiteral("No sound device could be opened: QUAVEX plays "
                                                                   "without sound. Check the audio settings."));
    }));
    dj::net::ServiceConnection connection(QStringLiteral("SoundCloud"), QStringLiteral("SC-api-base"));
    bool answered = false;
    connection.send(dj::net::ServiceCall{}, [&answered](const dj::net::ServiceAnswer &) { answered = true; });
    ASSERT_TRUE(dj::test::waitFor([&answered] { return answered; }));
    EXPECT_TRUE(dj::test::waitFor([&] { return lineShows(QStringLiteral("SoundCloud is not configured")); }));
    shutDown();
}

TEST_F(MainControllerTest, TheMixerAndBrowserPagesGetTheirButtonsWhenTheirFormsAreBuilt)
{
    start();
    auto *store = dj::settings_manager::instance();
    for (SettingsCategory_enum category : {SETTINGS_MIXER, SETTINGS_BROWSER}) {
        SCOPED_TRACE(int(category));
        dj::settings_panel *page = store->get_panel(category);
        ASSERT_TRUE(page);
        // Made at start-up without controls.
        EXPECT_FALSE(page->hasForm());
        EXPECT_TRUE(page->findChildren<QPushButton *>().isEmpty());
        page->ensureForm();
        QStringList buttons;
        for (const QPushButton *button : page->findChildren<QPushButton *>()) {
            if (!button->isHidden())
                buttons << button->text();
        }
        buttons.sort();
        // The browser page also has the iTunes library's Select.
        const QStringList expected = category == SETTINGS_BROWSER ? QStringList({"Cancel", "Default", "OK", "Select"})
                                                                  : QStringList({"Cancel", "Default", "OK"});
        EXPECT_EQ(buttons, expected);
        // The row holds the Default, OK and Cancel buttons and the help label.
        const auto *row = page->findChild<QHBoxLayout *>(QStringLiteral("defaultHorizontalLayout"));
        ASSERT_TRUE(row);
        EXPECT_GE(row->count(), 4);
    }
    shutDown();
}

TEST_F(MainControllerTest, APageWithoutControlsOfItsOwnKeepsItsButtonsAtTheBottom)
{
    // The connect page's button row, added below its form, is not left floating mid-page.
    start();
    dj::settings_panel *page = dj::settings_manager::instance()->get_panel(SETTINGS_CONNECT);
    ASSERT_TRUE(page);
    page->ensureForm();
    page->resize(1200, 900);
    ASSERT_TRUE(page->layout());
    page->layout()->activate();
    const QPushButton *ok = nullptr;
    for (const QPushButton *button : page->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("OK"))
            ok = button;
    ASSERT_TRUE(ok);
    const int okBottom = ok->mapTo(page, QPoint(0, ok->height())).y();
    EXPECT_GT(okBottom, page->height() - 120);

    // The button row reaches the page's corner, as on the pages with controls,
    // so the buttons do not move when the window goes from one page to another.
    QLayoutItem *row = page->layout()->itemAt(page->layout()->count() - 1);
    ASSERT_TRUE(row && row->layout());
    EXPECT_EQ(row->geometry().bottomRight(), page->rect().bottomRight());
    shutDown();
}

TEST_F(MainControllerTest, ClosingTheWindowEndsTheEventLoopAndTheShutdownWritesTheSettings)
{
    start();
    controller->mainWindow()->close();
    EXPECT_EQ(QApplication::exec(), 0);
    shutDown();

    QFile config(home.dataFolder() + QStringLiteral("/config.xml"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    // The window's size is stored with the mark of a maximised window.
    EXPECT_TRUE(config.readAll().contains("*</resolution>"));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("shutdown: ")).size(), 7);
    EXPECT_FALSE(dj::audio::BassControl::hasInstance());
}

TEST_F(MainControllerTest, ARestartRequestEndsTheEventLoopWithTheRestartCode)
{
    start();
    QTimer::singleShot(0, [] { dj::settings_manager::instance()->request_restart(); });
    EXPECT_EQ(QApplication::exec(), dj::main::restartCode);
    shutDown();
}

TEST_F(MainControllerTest, ACorruptConfigFileIsReportedAndTheProgramStarts)
{
    ASSERT_TRUE(dj::test::createFile(home.dataFolder() + QStringLiteral("/config.xml"),
                                     "<config><general><resolution>1280*720</general>"));
    dj::test::MessageBoxAnswerer answerer;

    start();

    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_TRUE(answerer.seen().first().text.startsWith(QStringLiteral("The config xml contains errors. ")));
    EXPECT_NE(controller->mainWindow(), nullptr);
    // The broken file is kept aside and a fresh one is written at exit.
    EXPECT_TRUE(QFile::exists(home.dataFolder() + QStringLiteral("/config.xml.bak")));
    shutDown();
    QFile written(home.dataFolder() + QStringLiteral("/config.xml"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("<version-number>"));
}

TEST_F(MainControllerTest, ADamagedLibraryFileIsReportedOnceAndLeftUntouched)
{
    const QString library = home.dataFolder() + QStringLiteral("/QUAVEX.db");
    const QByteArray garbage(8192, 'g');
    ASSERT_TRUE(dj::test::createFile(library, garbage));
    dj::test::MessageBoxAnswerer answerer;

    start();

    const QString problem = dj::dbase::VPlaylistDatabase::instance()->databaseProblem();
    EXPECT_FALSE(problem.isEmpty());
    ASSERT_TRUE(dj::test::waitFor([&answerer] { return !answerer.seen().isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen().first().text, problem);
    EXPECT_EQ(answerer.seen().first().icon, QMessageBox::Warning);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Library database problem:")).size(), 1);
    EXPECT_NE(controller->mainWindow(), nullptr);
    shutDown();
    QFile file(library);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(MainControllerTest, DamageFoundBehindTheWindowIsReportedAndTheLibraryOnlyRead)
{
    // A current library whose header and schema read well: SQLite's full
    // check, run once the window is up, finds its tracks table damaged.
    const QString library = home.dataFolder() + QStringLiteral("/QUAVEX.db");
    dj::test::RawDatabase(library).run(
        {"CREATE TABLE tblAdmin (key TEXT PRIMARY KEY NOT NULL UNIQUE, 'group' TEXT NOT NULL DEFAULT GENERAL, "
         "keyval TEXT)",
         QStringLiteral("INSERT INTO tblAdmin VALUES ('DB_VERSION', 'GENERAL', '%1')")
             .arg(QLatin1String(dj::dbase::VPlaylistDatabase::SchemaVersion)),
         "CREATE TABLE tracks (id INTEGER PRIMARY KEY AUTOINCREMENT, absolutepath TEXT, title TEXT)",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) INSERT INTO tracks "
         "(absolutepath, title) SELECT '/m/' || i || '.mp3', printf('%0200d', i) FROM n",
         "PRAGMA user_version = 1"});
    dj::test::damageTableRoot(library, QStringLiteral("tracks"));
    const QByteArray before = dj::test::readFile(library);
    dj::test::MessageBoxAnswerer answerer;

    start();

    ASSERT_TRUE(dj::test::waitFor([&answerer] { return !answerer.seen().isEmpty(); }));
    EXPECT_TRUE(answerer.seen().first().text.contains(QStringLiteral("is damaged")));
    EXPECT_FALSE(dj::dbase::VPlaylistDatabase::instance()->isMainDatabaseWritable());
    shutDown();
    EXPECT_EQ(dj::test::readFile(library), before);
}

TEST_F(MainControllerTest, SavesThatFailAreReportedOnceAndAgainWhenTheyWork)
{
    dj::test::MessageBoxAnswerer answerer;
    start();
    dj::dbase::SaveToDatabaseThread *saving = dj::dbase::VPlaylistDatabase::instance()->saveThread();
    ASSERT_NE(saving, nullptr);
    const QString path = home.path(QStringLiteral("Music/a.mp3"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(dj::test::createFile(path, "x"));
    const auto track = dj::dbase::TrackPtr::create(QFileInfo(path), false, false);
    {
        dj::test::FileSizeLimit full;
        saving->enqueueTrack(track);
        ASSERT_TRUE(dj::test::waitFor([&answerer] { return !answerer.seen().isEmpty(); }));
    }
    EXPECT_TRUE(dj::test::waitFor([&answerer] { return answerer.seen().size() >= 2; }));
    ASSERT_EQ(answerer.seen().size(), 2);
    EXPECT_EQ(answerer.seen().at(0).icon, QMessageBox::Warning);
    EXPECT_TRUE(answerer.seen().at(0).text.contains(QStringLiteral("cannot save changes to the music library")));
    EXPECT_EQ(answerer.seen().at(1).icon, QMessageBox::Information);
    EXPECT_TRUE(track->isStoredInDatabase());
    shutDown();
}

TEST_F(MainControllerTest, AnUnwritableDataFolderStillStartsAndLogsTheUnsavedSettings)
{
    // The data folder's place is taken by a file: nothing can be written there.
    ASSERT_TRUE(QDir(home.dataFolder()).removeRecursively());
    ASSERT_TRUE(dj::test::createFile(home.dataFolder()));

    // Nothing written before, so a first start.
    start(true);
    EXPECT_NE(controller->mainWindow(), nullptr);
    shutDown();

    EXPECT_FALSE(log.linesStartingWith(QStringLiteral("Could not save the settings to")).isEmpty());
}

TEST_F(MainControllerTest, LastTracksAreLoadedIntoTheirDecksAndVanishedOnesAreSkipped)
{
    const QString track1 = home.path(QStringLiteral("one.wav"));
    const QString track3 = home.path(QStringLiteral("three.wav"));
    ASSERT_TRUE(dj::test::createFile(track1));
    ASSERT_TRUE(dj::test::createFile(track3));
    ASSERT_TRUE(dj::writeSongFile(dj::main::MainController::lastTrackFile(1), track1));
    ASSERT_TRUE(dj::writeSongFile(dj::main::MainController::lastTrackFile(2), home.path(QStringLiteral("gone.wav"))));
    ASSERT_TRUE(dj::writeSongFile(dj::main::MainController::lastTrackFile(3), track3));
    ASSERT_TRUE(dj::test::createFile(dj::main::MainController::lastTrackFile(4), "<song path="));

    start();

    // The decks load once the library, which loads behind the window, is in.
    EXPECT_TRUE(dj::test::waitFor([this] { return loads.size() >= 2; }));
    EXPECT_EQ(loads, QList<Load>({{1, track1}, {3, track3}}));
    EXPECT_EQ(libraryInAtLoads, QList<bool>({true, true}));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Last track of deck 2 not found")).size(), 1);
    shutDown();
}

TEST_F(MainControllerTest, ALargeLibraryLoadsBehindTheWindowAndDeckOnesLastTrackComesFromIt)
{
    constexpr int Tracks = 30000;
    const QString track1 = home.path(QStringLiteral("one.wav"));
    ASSERT_TRUE(dj::test::createFile(track1));
    ASSERT_TRUE(dj::writeSongFile(dj::main::MainController::lastTrackFile(1), track1));
    {
        // The tables, made by the library itself, then its rows.
        dj::dbase::VPlaylistDatabase *library = dj::dbase::VPlaylistDatabase::instance();
        const QString file = library->databaseFolder() + QLatin1String(dj::dbase::VPlaylistDatabase::DatabaseFileName);
        library->openDatabase(file);
        library->shutdown(nullptr, nullptr);
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        connection.setDatabaseName(file);
        ASSERT_TRUE(connection.open());
        QSqlQuery fill(connection);
        ASSERT_TRUE(fill.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                             "%1) INSERT INTO tracks (absolutepath, title) SELECT '/l/' || i || "
                                             "'.mp3', 'Title ' || i FROM n")
                                  .arg(Tracks - 1)));
        fill.prepare(QStringLiteral("INSERT INTO tracks (absolutepath, title) VALUES (?, 'Deck one')"));
        fill.addBindValue(track1);
        ASSERT_TRUE(fill.exec());
        fill.finish();
        connection.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));

    start();

    ASSERT_NE(controller->mainWindow(), nullptr);
    ASSERT_TRUE(dj::test::waitFor([this] { return !loads.isEmpty(); }));
    EXPECT_EQ(loads, QList<Load>({{1, track1}}));
    EXPECT_EQ(libraryInAtLoads, QList<bool>({true}));
    dj::dbase::VPlaylistDatabase *library = dj::dbase::VPlaylistDatabase::instance();
    EXPECT_EQ(library->trackCount(), Tracks);
    const dj::dbase::TrackPtr deckTrack = library->getTrack(track1);
    ASSERT_TRUE(deckTrack);
    EXPECT_EQ(deckTrack->title(), QStringLiteral("Deck one"));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("track library loaded")).size(), 1);
    shutDown();
}

TEST_F(MainControllerTest, StartMessagesWaitForTheWindowAndOnlySamplePackArchivesAreLoaded)
{
    const QString archive = home.path(QStringLiteral("pack.djz"));
    const QString track = home.path(QStringLiteral("track.mp3"));
    ASSERT_TRUE(dj::test::createFile(archive));
    ASSERT_TRUE(dj::test::createFile(track));
    dj::main::MainController::installTranslator();
    dj::common::SplashScreen splashScreen(QStringLiteral("test"));
    dj::main::MainController early(&splashScreen, &vulkan);
    const QString message = QStringLiteral("/usr/bin/quavex|") + track + QLatin1Char('|') + archive
                            + QStringLiteral("|/nowhere/x.djz");
    early.receivedMessageFromAnotherQuavexInstance(message);
    EXPECT_EQ(early.pendingMessage(), message);

    QList<Load> received;
    QObject::connect(&early, &dj::main::MainController::send_message_received_from_another_quavex_instance,
                     [&received](dj::UIActionEnum action, int channel, dj::control_value value) {
                         if (action == dj::UI_LOAD && value.kind == dj::CV_STRING)
                             received.append({channel, value.text});
                     });
    early.receivedMessageFromAnotherQuavexInstance(message);
    EXPECT_EQ(received, QList<Load>({{0, archive}}));
}

TEST_F(MainControllerTest, AConnectedControllerBringsItsDecksLayoutAndIsNamed)
{
    start();
    QStringList named;
    QObject::connect(controller.get(), &dj::main::MainController::console_connected,
                     [&named](const QString &name) { named.append(name); });
    dj::console_id controllerId;
    controllerId.names = QStringList{QStringLiteral("Fresh")};
    controllerId.decks.mode = 0;
    // As its mapping file's "decks" element brings it.
    controllerId.decks.fromFile = true;
    dj::decks_config stored;
    stored.mode = 3;
    dj::settings_manager::instance()->store_decks_config(stored, QStringLiteral("Known"));

    // A stored layout of that controller name wins over the one its mapping brings.
    const struct
    {
        QString name;
        int mode;
    } cases[] = {{QStringLiteral("Fresh"), 0}, {QStringLiteral("Known"), 3}};
    for (const auto &c : cases) {
        controller->receiveConsoleConnected(c.name, QString(), &controllerId);
        dj::decks_config shown;
        controller->mainWindow()->get_layout_state(shown);
        EXPECT_EQ(shown.mode, c.mode) << c.name.toStdString();
    }
    EXPECT_EQ(named, (QStringList{QStringLiteral("Fresh"), QStringLiteral("Known")}));
    shutDown();
}

// Links of the news open only as web or mail addresses; commands act on the window.
TEST_F(MainControllerTest, NewsLinksOpenWebAndMailAddressesAndRunTheirCommands)
{
    start();
    auto catcher = std::make_unique<dj::test::UrlCatcher>(
        std::initializer_list<const char *>{"http", "https", "mailto", "file", "ftp"});
    dj::view::DJMainWindow *window = controller->mainWindow();
    window->received_audio_property_changed(dj::AUDIO_FX_PANEL, 0, false);
    QWidget *effects = window->findChild<QWidget *>(QStringLiteral("_effectsPanel"));
    ASSERT_NE(effects, nullptr);
    ASSERT_TRUE(effects->isHidden());
    log.clear();
    for (const char *link : {"HTTPS://example.invalid/news", "mailto:dj@example.invalid", "file:///etc/passwd",
                             "ftp://example.invalid/x", "CMD://ShowFX", "cmd://dance"})
        controller->getNewsLink(QLatin1String(link));
    const QStringList opened = catcher->opened;
    catcher.reset();
    EXPECT_EQ(opened,
              (QStringList{QStringLiteral("https://example.invalid/news"), QStringLiteral("mailto:dj@example.invalid")}));
    EXPECT_FALSE(effects->isHidden());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Unknow scheme in news link ")).size(), 2);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Unknow command in news link dance")).size(), 1);
    shutDown();
}

TEST_F(MainControllerTest, AConnectedControllerShowsItsPopupInPlaceOfThePreviousOne)
{
    start();
    dj::console_id controllerId;
    controllerId.names = QStringList{QStringLiteral("Fresh")};
    controller->receiveConsoleConnected(QStringLiteral("Fresh"), QString(), &controllerId);
    QPointer<popup_connected> first = controller->controllerPopup();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    // No update server: no newer firmware, so no firmware message.
    EXPECT_TRUE(first->findChild<QWidget *>(QStringLiteral("widgetUpdate"))->isHidden());
    controller->receiveConsoleConnected(QStringLiteral("Other"), QString(), &controllerId);
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(controller->controllerPopup());
    EXPECT_EQ(controller->controllerPopup()->findChild<QLabel *>(QStringLiteral("labelName"))->text(),
              QStringLiteral("OTHER"));
    shutDown();
}

// With an update server: its news page shows once over the window (not again
// at the next start, which offers the newer version instead), and a
// controller with older firmware keeps its popup open with the message.
TEST_F(MainControllerTest, TheUpdateServersNewsShowsOnceAndNewerFirmwareIsAnnounced)
{
    dj::test::LocalHttpsServer server;
    dj::test::ScriptedAnswer page;
    page.body = "<p>Fresh news</p>";
    page.contentType = "text/html";
    server.setAnswer(QStringLiteral("/news/5.html"), page);
    dj::test::ScriptedAnswer description;
    description.contentType = "application/xml";
    description.body = "<updates><version os=\"PC\"><number>9.9.9</number><file>" + server.url("/setup.exe").toEncoded()
                       + "</file><size>100</size></version><news_v2 id=\"5\"><html>"
                       + server.url("/news/5.html").toEncoded()
                       + "</html></news_v2><firmwares><controller name=\"fresh\"><firmware>2.0</firmware>"
                         "<webURL>https://example.invalid/fw</webURL></controller></firmwares></updates>";
    server.setAnswer(QStringLiteral("/download/quavex/quavex.xml"), description);
    ASSERT_TRUE(dj::test::markStartedBefore(home.dataFolder()));
    dj::settings_manager *store = dj::settings_manager::instance();
    store->set_value(SETTINGS_ABOUT, QStringLiteral("update-server"), server.url().toString());
    store->set_value(SETTINGS_CONNECT, QStringLiteral("net-extra-ca"), QString::fromLatin1(dj::test::testAuthorityPem()));
    store->save_now();

    QStringList newsShown;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&newsShown] {
        if (auto *news = qobject_cast<NewsDialog *>(QApplication::activeModalWidget())) {
            newsShown.append(news->findChild<QLabel *>(QStringLiteral("labelInfo"))->text());
            news->accept();
        }
    });
    reader.start(20);
    dj::test::MessageBoxAnswerer answerer(QMessageBox::No);
    start();
    ASSERT_TRUE(dj::test::waitFor([&] { return !newsShown.isEmpty(); }));
    EXPECT_EQ(newsShown, QStringList{QStringLiteral("<p>Fresh news</p>")});
    EXPECT_EQ(store->get_value(SETTINGS_ABOUT, QStringLiteral("news-id")), QStringLiteral("5"));
    // The offer may have come before the page did; answered No.
    const int questions = answerer.seen().size();

    dj::console_id controllerId;
    controllerId.names = QStringList{QStringLiteral("Fresh")};
    controllerId.firmwareVersion = QStringLiteral("1.0");
    controller->receiveConsoleConnected(QStringLiteral("Fresh"), QString(), &controllerId);
    ASSERT_TRUE(controller->controllerPopup());
    EXPECT_FALSE(controller->controllerPopup()->findChild<QWidget *>(QStringLiteral("widgetUpdate"))->isHidden());
    shutDown();

    start();
    ASSERT_TRUE(dj::test::waitFor([&] { return answerer.seen().size() > questions; }));
    EXPECT_TRUE(answerer.seen().last().text.contains(QStringLiteral("9.9.9")));
    ASSERT_TRUE(dj::test::waitFor([&] { return server.requestedPaths().count(QStringLiteral("/news/5.html")) == 2; }));
    QTest::qWait(200);
    EXPECT_EQ(newsShown.size(), 1) << "the news showed once";
    shutDown();
}

// The downloaded update is never started: at exit the desktop's file manager
// shows its folder, where the user installs it.
TEST_F(MainControllerTest, ADownloadedUpdateIsShownInItsFolderAtExit)
{
    start();
    const QString folder = home.dataFolder() + QStringLiteral("/downloads");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString setup = folder + QStringLiteral("/quavex-setup.bin");
    QFile file(setup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    controller->install_update(setup);
    EXPECT_EQ(controller->installerPath(), setup);
    dj::test::UrlCatcher fileManager({"file", "http", "https"});
    shutDown();
    EXPECT_EQ(fileManager.opened, QStringList{QUrl::fromLocalFile(folder).toString()});
}

TEST_F(MainControllerTest, ARebuiltWindowIsWiredAndItsCloseEndsTheEventLoop)
{
    start();
    QPointer<dj::view::DJMainWindow> old = controller->mainWindow();
    controller->recreateMainWindow();
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(controller->mainWindow(), nullptr);
    QTimer::singleShot(0, [this] { controller->mainWindow()->close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    shutDown();
}

// Help news kept from an earlier start marks the help button; the first hover
// over it shows the news in a hint balloon and forgets it.
TEST_F(MainControllerTest, KeptHelpNewsMarksTheHelpButtonUntilItsFirstHover)
{
    dj::settings_manager *store = dj::settings_manager::instance();
    store->set_value(SETTINGS_GENERAL, QStringLiteral("show-notifications"), QStringLiteral("1"));
    store->set_value(SETTINGS_ABOUT, QStringLiteral("help-content"), QStringLiteral("%3Cb%3ENew%20lessons%3C%2Fb%3E"));
    start();
    dj::view::DJMainWindow *window = controller->mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->help_notification(QStringLiteral("help")), QStringLiteral("<b>New lessons</b>"));
    auto *button = window->findChild<QWidget *>(QStringLiteral("hHelpMode"))->findChild<dj::view::SvgButton *>();
    ASSERT_NE(button, nullptr);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_TRUE(window->help_overlay()->isVisible());
    EXPECT_TRUE(window->help_notification(QStringLiteral("help")).isEmpty());
    EXPECT_TRUE(store->get_value(SETTINGS_ABOUT, QStringLiteral("help-content")).isEmpty());
    window->help_overlay()->hideHelp();
    shutDown();
}

TEST(ProgramRestart, OnlyTheRestartCodeStartsTheProgramAgainWithItsArguments)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString marker = temp.filePath(QStringLiteral("started"));
    const QStringList arguments = {QStringLiteral("-c"), QStringLiteral("echo \"$0 $1\" > \"$2\""),
                                   QStringLiteral("-debug"), QStringLiteral("vulkan"), marker};

    EXPECT_FALSE(dj::main::restartIfAsked(0, QStringLiteral("/bin/sh"), arguments));
    EXPECT_FALSE(dj::main::restartIfAsked(1, QStringLiteral("/bin/sh"), arguments));
    EXPECT_FALSE(QFile::exists(marker));

    ASSERT_TRUE(dj::main::restartIfAsked(dj::main::restartCode, QStringLiteral("/bin/sh"), arguments));
    ASSERT_TRUE(dj::test::waitFor([&] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "-debug vulkan\n";
    }));
}

namespace {

struct GeometryCase
{
    const char *stored;
    // Expected size when the window is shown normally; empty otherwise.
    QSize size;
    Qt::WindowState state;
};

class WindowGeometryTest : public MainControllerTest, public ::testing::WithParamInterface<GeometryCase>
{
};

} // namespace

TEST_P(WindowGeometryTest, TheStoredResolutionSetsSizeAndState)
{
    const GeometryCase &c = GetParam();
    // The store is created here, in this test's home, before the start-up reads it.
    dj::settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("resolution"),
                                                QString::fromLatin1(c.stored));
    start();
    dj::view::DJMainWindow *window = controller->mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen), c.state) << c.stored;
    if (c.state == Qt::WindowNoState) {
        EXPECT_EQ(window->size(), c.size) << c.stored;
        EXPECT_TRUE(window->isVisible());
    }
    shutDown();
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, WindowGeometryTest,
    // A window is never smaller than its minimum: 1080 x 600 bounded by the
    // screen, here the offscreen screen of 800 x 600.
    ::testing::Values(GeometryCase{"640*480", QSize(800, 600), Qt::WindowNoState},
                      GeometryCase{"640*480*", QSize(), Qt::WindowMaximized},
                      GeometryCase{"640*480**", QSize(), Qt::WindowFullScreen},
                      // Larger than the screen: maximised.
                      GeometryCase{"5000*4000", QSize(), Qt::WindowMaximized},
                      // Not a size: as on a first start.
                      GeometryCase{"640", QSize(), Qt::WindowMaximized},
                      GeometryCase{"wide*high", QSize(), Qt::WindowMaximized}));

TEST_F(MainControllerTest, TheShutdownDialogShowsProgressUntilCancelled)
{
    dj::main::MainController::installTranslator();
    dj::common::SplashScreen splashScreen(QStringLiteral("test"));
    dj::main::MainController idle(&splashScreen, &vulkan);
    ShutdownProgress *dialog = idle.shutdownDialog();
    EXPECT_TRUE(dialog->isHidden());

    dialog->SetProgress(150.0f);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->progressValue(), 100);
    dialog->SetProgress(42.9f);
    EXPECT_EQ(dialog->progressValue(), 42);

    dialog->CancelRequested(false);
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_TRUE(dialog->isCancelled());
    // Later reports no longer show it.
    dialog->SetProgress(50.0f);
    EXPECT_TRUE(dialog->isHidden());
}

namespace {

struct StoredCrossfaderCase
{
    const char *key; // nullptr: nothing stored
    const char *value;
    float deckOneFade; // with the crossfader at its centre
};

class StoredCrossfaderTest : public MainControllerTest, public ::testing::WithParamInterface<StoredCrossfaderCase>
{
};

} // namespace

TEST_P(StoredCrossfaderTest, TheStoredCrossfaderSettingsReachTheEngineAtStart)
{
    const StoredCrossfaderCase &c = GetParam();
    if (c.key)
        dj::settings_manager::instance()->set_value(SETTINGS_MIXER, QString::fromLatin1(c.key),
                                                    QString::fromLatin1(c.value));
    start();
    const dj::audio::BassStream *deck = dj::audio::BassControl::instance()->getDeck(1);
    // The engine hears the settings through a queued call.
    EXPECT_TRUE(dj::test::waitFor([&] { return std::fabs(deck->getFade() - c.deckOneFade) < 1e-3f; }))
        << deck->getFade();
    shutDown();
}

INSTANTIATE_TEST_SUITE_P(
    MixerSettings, StoredCrossfaderTest,
    ::testing::Values(StoredCrossfaderCase{nullptr, nullptr, 0.9586f},
                      StoredCrossfaderCase{"crossfader_enabled", "0", 1.0f},
                      // A flatter mix curve keeps more of the level at the centre.
                      StoredCrossfaderCase{"crossfader_slope", "0.25", 0.99455f},
                      // The scratch curve is at full level everywhere but the ends.
                      StoredCrossfaderCase{"crossfader_curve", "1", 1.0f}));


// A generated track in deck 1, through the engine on the no-sound device: the
// panel shows its title and carries its path for a drag, its play button moves
// the position the jog ring turns with, and its first pad sets hot cue 1 and lights.
TEST_F(MainControllerTest, DeckOnesPanelShowsPlaysAndSetsAHotCueOfALoadedTrack)
{
    // A drum groove at 124 BPM over a chord progression in C major, which the
    // library has not analysed yet.
    dj::test::DrumPattern pattern;
    pattern.bpm = 124.0;
    pattern.seconds = 32.0;
    dj::test::TonalOptions tonal;
    tonal.repeats = 16;
    const dj::test::AudioBuffer audio = dj::test::mixedWith(
        dj::test::makeDrumPattern(pattern), dj::test::makeChords(0, dj::test::Scale::Major, {0, 3, 4, 0}, tonal), 0.5f);
    const QString path = home.path(QStringLiteral("Generated Groove.wav"));
    ASSERT_TRUE(dj::test::writeWav(path, audio));

    start();
    dj::view::DJMainWindow *window = controller->mainWindow();
    ASSERT_TRUE(dj::test::waitFor([&] { return window->isVisible(); }));
    dj::view::DJDeck *panel = window->deck(1);
    const auto shown = [panel](const char *zone) {
        auto *view = panel->findChild<dj::view::textzone_view *>(QLatin1String(zone));
        return view ? view->drawnText().trimmed() : QString();
    };
    dj::control_value load;
    load.kind = dj::CV_STRING;
    load.text = path;
    window->receive_action(dj::UI_LOAD, 1, load);
    EXPECT_TRUE(dj::test::waitFor([&] { return shown("song_title_deck1").contains(QStringLiteral("Generated Groove")); }))
        << shown("song_title_deck1").toStdString();
    EXPECT_EQ(panel->length_text(), path);

    // The deck's analysis ends in the heading's tempo and key.
    EXPECT_TRUE(dj::test::waitFor([&] { return shown("bpm").startsWith(QStringLiteral("124")); }))
        << shown("bpm").toStdString();
    const dj::dbase::TrackPtr record = dj::dbase::VPlaylistDatabase::instance()->getTrack(path);
    ASSERT_TRUE(record);
    const int key = record->key();
    ASSERT_GE(key, 0);
    const QString keyText =
        dj::view::keyName(key, dj::app_settings::instance().tonality_standard_notation.load()).trimmed();
    EXPECT_TRUE(dj::test::waitFor([&] { return shown("key_val_text_deck1") == keyText; }))
        << shown("key_val_text_deck1").toStdString() << " for " << keyText.toStdString();

    const auto click = [](QWidget *button) {
        const QPoint at = button->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QApplication::sendEvent(button, &release);
    };
    // Playing turns the jog wheel's position ring.
    auto *ring = panel->findChild<dj::view::visual_view *>(QStringLiteral("hVirtualJog"));
    ASSERT_NE(ring, nullptr);
    const double before = ring->level();
    click(panel->findChild<QWidget *>(QStringLiteral("play_button_deck1")));
    EXPECT_TRUE(dj::test::waitFor([&] { return std::abs(ring->level() - before) > 0.05; })) << ring->level();
    EXPECT_GT(dj::view::deckPosition(1), 0.0);

    auto *hotCues = panel->findChild<QWidget *>(QStringLiteral("hHCPerformanceModes"));
    ASSERT_NE(hotCues, nullptr);
    dj::view::button_view *pad1 = nullptr;
    for (auto *pad : hotCues->findChildren<dj::view::button_view *>()) {
        if (pad->action() == dj::UI_HOT_CUE && pad->button_action(dj::view::button_view::DefinitionAction).value.value == 1)
            pad1 = pad;
    }
    ASSERT_NE(pad1, nullptr);
    window->received_audio_property_changed(dj::AUDIO_TRACK_TAB, 1, 0);
    EXPECT_FALSE(pad1->selected());
    click(pad1);
    EXPECT_TRUE(dj::test::waitFor([&] { return pad1->selected(); }));
    shutDown();
}

// A library of generated tracks in the browser, through the engine on the
// no-sound device: the Song Library's All Songs list shows them, a double
// click loads one into deck 1, whose panel shows it, and the table marks it
// as loaded and, after it played, as played.
TEST_F(MainControllerTest, TheBrowserLoadsADoubleClickedTrackIntoDeckOne)
{
    QStringList paths;
    QDir().mkpath(home.path(QStringLiteral("Music")));
    for (const double bpm : {118.0, 124.0, 128.0}) {
        dj::test::DrumPattern pattern;
        pattern.bpm = bpm;
        pattern.seconds = 20.0;
        const QString path = home.path(QStringLiteral("Music/Groove %1.wav").arg(int(bpm)));
        ASSERT_TRUE(dj::test::writeWav(path, dj::test::makeDrumPattern(pattern)));
        paths << path;
    }

    start();
    dj::view::DJMainWindow *window = controller->mainWindow();
    ASSERT_TRUE(dj::test::waitFor([&] { return window->isVisible(); }));
    dj::dbase::VPlaylistDatabase *library = dj::dbase::VPlaylistDatabase::instance();
    for (const QString &path : paths) {
        const dj::dbase::TrackPtr track = dj::dbase::TrackPtr::create();
        track->setValue(dj::dbase::TrackField::absolutepath, path);
        track->setValue(dj::dbase::TrackField::title, QFileInfo(path).completeBaseName());
        library->addTrackToCache(path, track);
    }

    // The "Browser" layout; Song Library, then its All Songs item, as the DJ chooses them.
    window->set_layout(5);
    dj::view::browser_view *browser = window->browser();
    // The tree first takes its saved place (a moment after start).
    ASSERT_TRUE(dj::test::waitFor([&] { return browser->treePositionRestored(); }));
    QCoreApplication::processEvents();
    browser->categories()->setCurrentRow(1);
    dj::view::ExplorerTreeView *tree = browser->tree();
    QModelIndex allSongs;
    ASSERT_TRUE(dj::test::waitFor([&] {
        const QAbstractItemModel *items = tree->browserModel();
        for (int row = 0; row < items->rowCount(tree->rootIndex()); ++row) {
            const QModelIndex item = items->index(row, 0, tree->rootIndex());
            if (item.data(dj::dbase::BrowserModel::KindRole).toInt() == dj::dbase::category::AllSongs)
                allSongs = item;
        }
        return allSongs.isValid();
    }));
    tree->setCurrentIndex(allSongs);
    // The list the window showed at start may predate the tracks: the library
    // announces new tracks as a folder scan does.
    emit library->update_current_tracks_table();
    dj::view::TrackListView *table = browser->track_list();
    ASSERT_TRUE(dj::test::waitFor([&] { return table->tableModel()->rowCount() == paths.size(); }));

    QModelIndex groove;
    for (int row = 0; row < table->tableModel()->rowCount(); ++row)
        if (table->tableModel()->index(row, 0).data(dj::dbase::SearchTableModel::PathRole).toString() == paths[1])
            groove = table->tableModel()->index(row, int(dj::dbase::TrackField::title));
    ASSERT_TRUE(groove.isValid());
    table->scrollTo(groove);
    const QPoint at = table->visualRect(groove).center();
    QWidget *cells = table->viewport();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, cells->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(cells, &click);
    }

    dj::view::DJDeck *panel = window->deck(1);
    const auto title = [panel] {
        auto *view = panel->findChild<dj::view::textzone_view *>(QStringLiteral("song_title_deck1"));
        return view ? view->drawnText().trimmed() : QString();
    };
    EXPECT_TRUE(dj::test::waitFor([&] { return title().contains(QStringLiteral("Groove 124")); })) << title().toStdString();
    const QModelIndex status = groove.sibling(groove.row(), int(dj::dbase::TrackField::trackstatus));
    EXPECT_TRUE(dj::test::waitFor(
        [&] { return status.data().value<dj::dbase::TrackItemPainter>().caption.trimmed() == QStringLiteral("1"); }));

    QWidget *play = panel->findChild<QWidget *>(QStringLiteral("play_button_deck1"));
    const double before = dj::view::deckPosition(1);
    const QPoint centre = play->rect().center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, centre, play->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(play, &click);
    }
    EXPECT_TRUE(dj::test::waitFor([&] { return dj::view::deckPosition(1) > before + 0.5; }));
    EXPECT_TRUE(browser->isDeckPlaying(1));
    // The deck reports a track as played after 30 seconds of it; that report
    // is given here as the engine sends it, without the wait.
    window->received_audio_property_changed(dj::AUDIO_PLAYED_30S, 1, paths[1]);
    EXPECT_TRUE(dj::test::waitFor([&] { return groove.data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::yellow); }));

    // The "Browser" layout with the library, looked at as a picture.
    QCoreApplication::processEvents();
    saveScreenshot(window, QStringLiteral("browser_layout.png"));
    // With the song information of the selected track beside the table.
    table->setCurrentIndex(groove);
    browser->sideButton(2)->setChecked(true, true);
    EXPECT_TRUE(browser->side_panel()->isVisible());
    QCoreApplication::processEvents();
    saveScreenshot(window, QStringLiteral("browser_song_info.png"));
    shutDown();
}

// Keyboard control on a first start: the factory keys are the window's
// shortcuts at once and reach the engine; a key captured on the keyboard page
// works after Apply and again after a restart.
TEST_F(MainControllerTest, FactoryKeysAreLiveAtFirstStartAndACapturedKeyAfterApplyAndRestart)
{
    struct Sent
    {
        dj::UIActionEnum action;
        int channel;
        QString value;
    };
    QList<Sent> sent;
    QList<dj::AUDIOEnum> reported;
    const auto startWatched = [&] {
        start();
        dj::view::DJMainWindow *window = controller->mainWindow();
        ASSERT_TRUE(dj::test::waitFor([&] { return window->isVisible(); }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QObject::connect(window, &dj::view::GUIView::send_ui_action,
                         [&sent](dj::UIActionEnum action, int channel, dj::control_value value) {
                             sent.append({action, channel, value.toString()});
                         });
        QObject::connect(dj::audio::BassControl::instance(),
                         &dj::audio::BassControl::send_audio_property_changed_fps_rate, window,
                         [&reported](dj::AUDIOEnum code, int, QVariant) { reported.append(code); });
    };
    const auto pressed = [&](const QKeySequence &key, dj::UIActionEnum action, int channel, const QString &value) {
        sent.clear();
        const int combined = key[0];
        QTest::keyClick(controller->mainWindow(), Qt::Key(combined & ~int(Qt::KeyboardModifierMask)),
                        Qt::KeyboardModifiers(combined & int(Qt::KeyboardModifierMask)));
        return std::any_of(sent.cbegin(), sent.cend(), [&](const Sent &each) {
            return each.action == action && each.channel == channel && each.value == value;
        });
    };

    startWatched();
    const QList<dj::KeyboardShortcut> factory = dj::keyboard_factory_shortcuts();
    EXPECT_EQ(controller->mainWindow()->keyboard_shortcuts().size(), factory.size());
    for (const dj::KeyboardShortcut &row : factory) {
        EXPECT_TRUE(pressed(row.key, row.action, row.channel, row.value.toString()))
            << row.key.toString().toStdString();
    }
    // Shift+S toggles the decks' scratch mode in the engine, which reports it.
    EXPECT_TRUE(dj::test::waitFor([&] { return reported.contains(dj::AUDIO_SCRATCH_MODE); }));

    auto *page = qobject_cast<dj::settings_keyboard_control *>(
        dj::settings_manager::instance()->get_panel(SETTINGS_KEYBOARD));
    ASSERT_NE(page, nullptr);
    page->load_settings();
    QTableWidget *table = page->table();
    table->setCurrentCell(0, 0);
    table->edit(table->model()->index(0, 0));
    QPointer<dj::KeyboardShortcutWidget> editor = table->findChild<dj::KeyboardShortcutWidget *>();
    ASSERT_TRUE(editor);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F8, Qt::NoModifier);
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
    // Not live before Apply.
    EXPECT_FALSE(pressed(QKeySequence(Qt::Key_F8), dj::UI_ZOOM, 0, QStringLiteral("+1")));
    ASSERT_TRUE(page->check_settings());
    EXPECT_TRUE(pressed(QKeySequence(Qt::Key_F8), dj::UI_ZOOM, 0, QStringLiteral("+1")));
    EXPECT_FALSE(pressed(QKeySequence(Qt::Key_Minus), dj::UI_ZOOM, 0, QStringLiteral("+1")));

    shutDown();
    dj::app_settings::instance().keyboardShortcuts.set({});
    startWatched();
    EXPECT_TRUE(pressed(QKeySequence(Qt::Key_F8), dj::UI_ZOOM, 0, QStringLiteral("+1")));
    EXPECT_TRUE(pressed(QKeySequence(Qt::Key_Space), dj::UI_BPM_TAP, 0, QStringLiteral("1")));
    shutDown();
}

// The keys go where the window system sends them, to the focused widget: at
// the start and after the settings, opened with Ctrl+, and left with their
// Cancel button after a click in one of their fields, Space taps the tempo
// and Shift+S switches the scratch mode, and the search field stays empty.
TEST_F(MainControllerTest, TheFactoryKeysWorkWhereTheFocusIsAtStartAndAfterTheSettings)
{
    start();
    dj::view::DJMainWindow *window = controller->mainWindow();
    ASSERT_TRUE(dj::test::waitFor([&] { return window->isVisible(); }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QList<dj::UIActionEnum> sent;
    QObject::connect(window, &dj::view::GUIView::send_ui_action,
                     [&sent](dj::UIActionEnum action, int, dj::control_value) { sent.append(action); });
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window, key, modifiers);
    };
    QLineEdit *search = window->browser()->search_bar();
    const auto factoryKeysWork = [&] {
        sent.clear();
        press(Qt::Key_Space, Qt::NoModifier);
        press(Qt::Key_S, Qt::ShiftModifier);
        EXPECT_TRUE(sent.contains(dj::UI_BPM_TAP));
        EXPECT_TRUE(sent.contains(dj::UI_SCRATCH_MODE));
        EXPECT_EQ(search->text(), QString());
    };
    factoryKeysWork();

    press(Qt::Key_Comma, Qt::ControlModifier);
    dj::settings_window_base *settings = dj::settings_manager::instance()->window();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(dj::test::waitFor([&] { return settings->isVisible(); }));
    QWidget *field = nullptr;
    for (QWidget *child : settings->findChildren<QWidget *>())
        if (!field && child->isVisible() && (child->focusPolicy() & Qt::ClickFocus)
            && !qobject_cast<QPushButton *>(child))
            field = child;
    ASSERT_NE(field, nullptr);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(2, 2));
    QPushButton *cancel = nullptr;
    for (QPushButton *button : settings->findChildren<QPushButton *>())
        if (button->isVisible() && button->text() == QLatin1String("Cancel"))
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(dj::test::waitFor([&] { return !settings->isVisible(); }));
    factoryKeysWork();
    shutDown();
}

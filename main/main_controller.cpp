/*
 * Takes the program from its splash screen to its main window and back down again. startUp()
 * builds the settings pages, the audio engine, the library database, the window and the controller
 * support in that order, since later stages read from earlier ones, and it joins them by signals
 * so that they need not know each other. User actions, messages from a second start and offered
 * updates then pass through the controller's slots until one of them ends the event loop. The
 * destructor undoes the stages, and there the controller, itself a QThread, runs its one piece of
 * threaded work: run() closes the library while the interface thread keeps handling events.
 */
#include "main/main_controller.h"

#include "audio/outputs/audio_device_notifier.h"
#include "audio/outputs/audio_element.h"
#include "audio/engine/bass_control.h"
#include "audio/deck/phrase_cues.h"
#include "audio/analysis/bass_detect_bpm_thread.h"
#include "audio/engine/engine_helpers.h"
#include "audio/tags/tags_management.h"
#include "common/engine_types.h"
#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/maker_address.h"
#include "common/interface_languages.h"
#include "common/message_box_provider.h"
#include "common/meta_types.h"
#include "common/qt_generic_application.h"
#include "common/settings_manager.h"
#include "common/text_utils.h"
#include "dbase/cover_provider_thread.h"
#include "debug/debug_window.h"
#include "dbase/demo_pack.h"
#include "dbase/file_info_thread.h"
#include "dbase/save_to_database_thread.h"
#include "dbase/song_file.h"
#include "dbase/supported_suffixes.h"
#include "dbase/vplaylist_database.h"
#include "main/program_restart.h"
#include "main/splash_screen.h"
#include "main/startup_log.h"
#include "main/version.h"
#include "midi/mapping_model.h"
#include "midi/midi_controller.h"
#include "online/net/service_connection.h"
#include "online/qobuz/qobuz_cache.h"
#include "online/qobuz/qobuz_manager.h"
#include "online/soundcloud/soundcloud_library.h"
#include "online/store/beatsource_manager.h"
#include "online/usage/google_analytics.h"
#include "online/usage/tracking_manager.h"
#include "online/updates/update_checker.h"
#include "platform/audio/bass.h"
#include "settings/general/database_location.h"
#include "settings/about/settings_about.h"
#include "settings/audio/settings_audio.h"
#include "settings/general/settings_browser.h"
#include "settings/accounts/settings_connect.h"
#include "online/net/log_redactor.h"
#include "online/soundcloud/soundcloud_profile.h"
#include "view/browser/browser_view.h"
#include "view/connect/soundcloud_widget.h"
#include "view/connect/tidal_widget.h"
#include "view/online/soundcloud_go.h"
#include "settings/general/settings_deck.h"
#include "settings/effects/settings_effects.h"
#include "settings/general/settings_general_ui.h"
#include "settings/controllers/settings_hardware_control.h"
#include "settings/controllers/settings_keyboard_control.h"
#include "settings/general/settings_mixer_ui.h"
#include "settings/controllers/midi_mapping_widget.h"
#include "settings/controllers/settings_mapping.h"
#include "settings/window/page_button_style.h"
#include "settings/window/settings_panel_group.h"
#include "settings/recording/settings_record_ui.h"
#include "settings/window/settings_window.h"
#include "view/browser/browser_view.h"
#include "view/online/party_upload_widget.h"
#include "view/waveform/waveform_overview_image.h"
#include "view/visuals/library_cover_provider.h"
#include "browser/library_track_images.h"
#include "view/window/dj_main_window.h"
#include "view/window/first_frame.h"
#include "view/online/news_dialog.h"
#include "view/online/popup_connected.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QCheckBox>
#include <QLocale>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace dj::main {

namespace {

// A field of a handed-over message that starts with one of these is treated as the return of an
// account login rather than as a file name.
const QStringList oauthRedirectPrefixes = {QStringLiteral("quavexmixcloud"), QStringLiteral("quavexsoundcloud"),
                                           QStringLiteral("quavextidal")};

const char infoLabelStyle[] = "QLabel {background: transparent; color: #8f8d8d; border: 2px solid black; "
                              "padding-left: 15 px; padding-top: 5 px; padding-right: 15 px; padding-bottom: 5 "
                              "px;};";

// Made by the first installTranslator() call and reused by later ones, so there is one object at a
// time. It has no parent: the destructor removes it from the application and deletes it.
QTranslator *s_translator = nullptr;

settings_manager *store()
{
    return settings_manager::instance();
}

// Null when there is no application object or it is of another class, so callers test the result
// before using it.
QtGenericApplication *application()
{
    return qobject_cast<QtGenericApplication *>(QCoreApplication::instance());
}

bool hasArgument(const char *argument)
{
    return QCoreApplication::arguments().contains(QLatin1String(argument));
}

// Starts from auto_value() and sets the text alone, so that the other members hold defined values
// when the path travels as the argument of a UI_LOAD action.
control_value loadValue(const QString &path)
{
    control_value value = control_value::auto_value();
    value.text = path;
    return value;
}

void stylePageButton(QPushButton *button, const QString &text)
{
    button->setText(text);
    button->setStyleSheet(pageButtonStyle());
    QFont font = button->font();
    font.setFamily(QStringLiteral("roboto"));
    font.setPixelSize(13);
    font.setWeight(87);
    font.setLetterSpacing(QFont::PercentageSpacing, 125);
    button->setFont(font);
    button->setFixedSize(90, 30);
}

// A stored number, or -1 (then also stored) when the text is not one.
qint64 storedId(const QString &key)
{
    // An empty text is not a number for toLongLong(), so a key that was never written takes the
    // path below and holds "-1" afterwards. The next call then parses that -1 as an ordinary
    // number and writes nothing.
    bool ok = false;
    const qint64 id = store()->get_value(SETTINGS_ABOUT, key).toLongLong(&ok);
    if (ok)
        return id;
    store()->set_value(SETTINGS_ABOUT, key, QString::number(-1));
    return -1;
}

// The settings window and the engine's effects page come from the settings
// folder, which sits above the store and the engine that install them; the
// party dialog comes from the online dialogs, beside the browser that opens it.
void registerSettingsFactories()
{
    // Runs at the top of the constructor, before createSettingsPages(), because the button rows of
    // the pages ask the store for its settings window.
    settings_manager::set_window_factory([] { return new settings_window; });
    audio::BassControl::setEffectsPageFactory(
        [](audio::EffectConfig *config) { return new audio::settings_effects(config); });
    view::browser_view::set_mapping_editor_factory([](QWidget *parent, MappingData *mapping) {
        auto *editor = new midi_mapping_widget(parent);
        editor->setMappingData(mapping);
        return editor;
    });
    // Mode 1 shows the party on the service, mode 0 uploads it.
    view::browser_view::set_party_dialog_factory(
        [](int mode, QWidget *parent) { return new party_upload_widget(mode == 1, parent); });
}

} // namespace

// The vulkan pointer is kept and handed to each main window that is built, also after a language
// change, so the variable behind it must outlive this object; main() holds it in its own frame.
// The command line switches are read here, ahead of the stages in startUp().
MainController::MainController(common::SplashScreen *splash, bool *vulkan, QObject *parent)
    : QThread(parent)
    , m_vulkan(vulkan)
    , m_splash(splash)
{
    registerSettingsFactories();
    if (hasArgument("-debug"))
        app_settings::instance().developerMode.store(true);
    if (hasArgument("-loadConfigFromFile"))
        app_settings::instance().loadConfigFromFiles.store(true);
    m_updateChecker = std::make_unique<common::updateChecker>();
    m_updateChecker->setProgramVersion(versionText());
    connect(this, &MainController::sendShutdownProgress, &m_shutdownDialog, &ShutdownProgress::SetProgress);
    connect(this, &MainController::sendDatabaseBeginUnload, this, &MainController::databaseBeginUnload);
    connect(this, &MainController::sendDatabaseEndUnload, this, &MainController::databaseEndUnload);
    // Connected before the first emission: the CPU_Archi notification at the end of this
    // constructor and the "home" screen in startUp() would otherwise be lost, since a signal
    // without a receiver leaves no trace.
    googleAnalytics *analytics = googleAnalytics::instance();
    connect(this, &MainController::sendScreen, analytics, &googleAnalytics::setScreen);
    connect(this, &MainController::sendNotification, analytics, &googleAnalytics::setNotification);
    connect(this, &MainController::sendNotificationWithLabel, analytics, &googleAnalytics::setNotificationWithLabel);
    TrackingManager::instance()->logEvent(1, 0, 0, QStringLiteral("home"), QString());
    TrackingManager::instance()->logEvent(3, 0, 0, QString(), QStringLiteral("64"));
    // Made before the about page exists and without a parent. addPageButtons() gives it to that
    // page, and setEnabled() reaches it through this member; if it never gets a parent, the
    // destructor deletes it.
    m_aboutOkButton = new QPushButton;
    emit sendNotificationWithLabel(QStringLiteral("CPU_Archi"), QStringLiteral("64"));
}

// Null before createMainWindow() and once the window is deleted. main() uses this to choose
// between closing through the window's close action and simply leaving the event loop.
view::DJMainWindow *MainController::mainWindow() const
{
    return m_mainWindow.data();
}

QString MainController::pendingMessage() const
{
    return m_pendingMessage;
}

QString MainController::installerPath() const
{
    return m_installerPath;
}

popup_connected *MainController::controllerPopup() const
{
    return m_controllerPopup.data();
}

ShutdownProgress *MainController::shutdownDialog()
{
    return &m_shutdownDialog;
}

// One file per deck in the data folder: deck 3 gives "song3.xml". loadLastTracks() reads the files
// of decks 1 to 4 by the same rule, so a change of the name here loses the stored tracks.
QString MainController::lastTrackFile(int deck)
{
    return common::normalizePath(common::getAppDataPath() + QStringLiteral("/song") + QString::number(deck)
                         + QStringLiteral(".xml"));
}

QTranslator *MainController::translator()
{
    return s_translator;
}

void MainController::setSplashMessage(const QString &text)
{
    // The line break added to the text lifts it off the lower edge of the picture, as the message
    // is aligned to the bottom.
    qCDebug(startupLog).noquote() << "splash:" << text;
    if (m_splash)
        m_splash->showMessage(text + QLatin1Char('\n'), Qt::AlignHCenter | Qt::AlignBottom, Qt::white);
    // No event loop runs yet, so this call lets the splash screen paint. It also delivers whatever
    // else is waiting, which means that slots can run between two stages; a termination request
    // handled here is remembered by main() and looked at after startUp() returns.
    QCoreApplication::processEvents();
}

// The order of the stages is a chain of needs. The engine takes its outputs and mixer values from
// the settings pages, the window is given cover and image providers built on the opened database,
// and the controllers page switches the window to store mode. Moving a stage up makes it meet a
// null page or window.
bool MainController::startUp()
{
    emit sendScreen(QStringLiteral("home"));

    setSplashMessage(tr("Loading settings..."));
    createSettingsPages();
    // With the accounts page there: the stored Qobuz session opens for the decks.
    QOBUZManager::instance();
    connect(m_updateChecker.get(), &common::updateChecker::setup_downloaded, this, &MainController::install_update);

    // Before any deck downloads: what an earlier run left there is of no use.
    prepareQobuzCacheFolder();
    setSplashMessage(tr("Initializing audio engine..."));
    initAudioEngine();

    setSplashMessage(tr("Loading audio database..."));
    loadDatabase();

    setSplashMessage(tr("Loading UI..."));
    createMainWindow();

    setSplashMessage(tr("Loading MIDI controllers..."));
    createControllerPages();
    connectControllers();

    setSplashMessage(tr("Checking for updates..."));
    checkForUpdates();
    // loadDemoSongs() and loadLastTracks() send their UI_LOAD actions through this signal, so the
    // connection has to stand before loadDecksOnceLibraryLoaded() is called below.
    connect(this, &MainController::send_ui_action, audio::BassControl::instance(),
            &audio::BassControl::received_ui_action);
    // Queued, so the window has returned from its own emission before the close action is handled.
    connect(m_mainWindow.data(), &view::GUIView::send_ui_action, this, &MainController::receive_test_skin_close,
            Qt::QueuedConnection);
    // Shown first: the splash screen waits up to a second for the window it
    // hands over to.
    countStart();
    showMainWindow();
    if (app_settings::instance().developerMode.load()) {
        m_debugWindow = std::make_unique<DebugWindow>();
        m_debugWindow->show();
    }
    if (m_splash)
        m_splash->handOverTo(m_mainWindow.data());
    // Once start-up is over: the tour runs its own modal loop.
    QTimer::singleShot(0, this, &MainController::runFirstStartTour);
    if (QtGenericApplication *app = application())
        app->setActivationWindow(m_mainWindow.data(), true);
    reportSavingState();
    dbase::VPlaylistDatabase *database = dbase::VPlaylistDatabase::instance();
    audio::BassControl *engine = audio::BassControl::instance();
    connect(database, &dbase::VPlaylistDatabase::send_ui_action, engine, &audio::BassControl::received_ui_action);
    connect(database, &dbase::VPlaylistDatabase::sendNotificationWithLabel, googleAnalytics::instance(),
            &googleAnalytics::setNotificationWithLabel);
    // The database reports usage by a signal, and this lambda passes it to the tracking manager.
    // With this object as the context, the call runs on the interface thread even when the signal
    // comes from another one.
    connect(database, &dbase::VPlaylistDatabase::logUsageEvent, this,
            [](int code, int deck, int beat, const QString &label, const QString &value) {
                TrackingManager::instance()->logEvent(code, deck, beat, label, value);
            });
    connect(engine, &audio::BassControl::send_audio_property_changed_fps_rate, database,
            &dbase::VPlaylistDatabase::received_audio_property_changed);
    connectSoundcloudToLibrary(database);
    // With the library and the window listening: they list and name what it finishes.
    QMetaObject::invokeMethod(engine, [engine] { engine->finishInterruptedRecordings(); }, Qt::QueuedConnection);

    // Comes before the later calls so that m_newsShown is already set if news appeared, which
    // keeps show_update_popup() from adding a second dialog.
    showNews();
    greetConnectedController();
    loadDecksOnceLibraryLoaded();
    // main() hands over the command line before startUp(), when no window listens, and it was put
    // aside. Now the window, the accounts page and the mapping page are connected, so the same
    // text is worked through. An empty text has no fields after the first and does nothing.
    receivedMessageFromAnotherQuavexInstance(m_pendingMessage);
    qDebug("Window border in full screen: nothing to set on this platform");
    if (m_mainWindow->isStoreMode())
        QTimer::singleShot(2000, m_mainWindow.data(), &view::DJMainWindow::StartStoreMode);
    qCDebug(startupLog) << "start-up done";
    return true;
}

void MainController::initAudioEngine()
{
    const int rate = app_settings::instance().outputSampleRate.load();
    // Device 0 is the "no sound" device of BASS: it gives the library a working context without
    // opening a sound card. The flag records success, because shutdownAudioEngine() may call
    // BASS_Free() only after an initialisation that worked; a failure is logged and the start goes
    // on.
    if (BASS_Init(0, DWORD(rate), 0, nullptr, nullptr))
        m_audioStarted = true;
    else
        audio::logBassError(QStringLiteral("BASS_Init"), QStringLiteral(__FILE__), __LINE__);
    // The engine thread builds the effects and then the outputs while this
    // thread loads the library and builds the window; the decks' stage joins.
    audio::BassControl *engine = audio::BassControl::create(audio::BassControl::EffectsSetUp::OnEngineThread);
    // The engine thread can emit this while it builds the effects. Since this object lives on the
    // interface thread, the lambda is queued there, where touching the page is allowed. It looks
    // the page up at each call and does nothing when the mixer panel is of another class.
    connect(engine, &audio::BassControl::effectConfigChanged, this, [](audio::EffectConfig *config) {
        if (auto *mixerPage = qobject_cast<settings_mixer_ui *>(store()->get_panel(SETTINGS_MIXER)))
            mixerPage->setEffectConfig(config);
    });
    // The engine must know its outputs before it is asked to initialise. Stage 0 is requested here
    // and goes on in the background; stage 1 follows in createMainWindow() once the window object
    // exists.
    engine->setAudioElements(m_audioPage->getAudioElements(false));
    engine->requestRealInit(0);
    connectEngineSettings();
    // The engine's device watch also feeds the application's settled
    // device-tree report, to which the engine itself listens.
    QtGenericApplication *app = application();
    if (app && audio::AudioDeviceNotifier::instance()) {
        connect(audio::AudioDeviceNotifier::instance(), &audio::AudioDeviceNotifier::deviceStateChanged,
                app->deviceEvents(), &NativeEventFilter::deviceChanged);
    }
}

void MainController::connectEngineSettings()
{
    // Signals between threads are queued, and Qt can copy an argument for that only when its type
    // is registered. Without this line the mixer values would not reach an engine on another
    // thread.
    qRegisterMetaType<cfg_mixer>("cfg_mixer");
    audio::BassControl *engine = audio::BassControl::instance();
    // The engine starts with the stored crossfader settings.
    if (auto *mixerPage = qobject_cast<settings_mixer_ui *>(store()->get_panel(SETTINGS_MIXER))) {
        connect(mixerPage, &settings_mixer_ui::MixerValuesChanged, engine,
                &audio::BassControl::receivedMixerValuesChanged);
        // Emits the page's own signal by hand, so the current values take the same path as a later
        // change by the user. It has to follow the connect above, or nothing would receive them.
        emit mixerPage->MixerValuesChanged(mixerPage->values());
    }
    audio::registerAudioElementMetaTypes();
    connect(engine, &audio::BassControl::applyAudioSettingsOverride, m_audioPage.data(),
            &audio::settings_audio::applySettingsOverride);
    connect(m_audioPage.data(), &audio::settings_audio::settings_audio_changed, engine,
            &audio::BassControl::applyOutputsSettings);
    // The page says so while the engine plays without sound, and follows the device list.
    connect(engine, &audio::BassControl::send_error, m_audioPage.data(), &audio::settings_audio::received_error);
    if (QtGenericApplication *app = application()) {
        connect(app, &QtGenericApplication::deviceTreeChanged, m_audioPage.data(),
                &audio::settings_audio::receive_device_list_changed);
    }
    connect(engine, &audio::BassControl::send_audio_property_changed_fps_rate, store(),
            &settings_manager::received_audio_property_changed);
}

// The engine goes first, since BASS_Free() releases the device together with the streams and
// samples made on it. Both steps are guarded, by hasInstance() and by the flag cleared at the end,
// so a second call does nothing. main() unloads the BASS libraries only after this controller is
// deleted, as BASS_Free() still needs them.
void MainController::shutdownAudioEngine()
{
    if (audio::BassControl::hasInstance())
        audio::BassControl::deleteInstance();
    if (m_audioStarted && !BASS_Free())
        audio::logBassError(QStringLiteral("BASS_Free"), QStringLiteral(__FILE__), __LINE__);
    m_audioStarted = false;
}

void MainController::loadDatabase()
{
    openConfiguredDatabase();
    // These calls give the database code functions from the audio and view code, which it can then
    // use without depending on them. They stand before initInBackground(), so that loading does
    // not begin with a hook unset. run() later takes the held-write listener away again.
    dbase::VPlaylistDatabase::setTagWriter(&audio::TagsManagement::writeTrackTags);
    audio::TagsManagement::setHeldWriteListener(&dbase::VPlaylistDatabase::noteFileRewritten);
    dbase::VPlaylistDatabase::setWavTempoReader(&audio::TagsManagement::readWavAcidTempo);
    dbase::AutoMixManager::setPhraseSpan(&audio::phraseSpan);
    dbase::VPlaylistDatabase::setAnalysisThreadFactory(&audio::BassDetectBPMThread::create);
    dbase::FileInfoThread::setTagReader(&audio::TagsManagement::readTrackTags);
    dbase::CoverProviderThread::setPreviewRenderer(&view::render_track_preview);
    dbase::VPlaylistDatabase *database = dbase::VPlaylistDatabase::instance();
    // Passed once per program version, as the number is stored right away. An empty value means
    // that no version was ever recorded, and only then are the text columns truncated; with an
    // older number stored, just the number is replaced.
    const QString stored = store()->get_value(SETTINGS_ABOUT, QStringLiteral("version-number"));
    if (stored != versionNumber()) {
        if (stored.isEmpty())
            database->truncateTextColumns();
        store()->set_value(SETTINGS_ABOUT, QStringLiteral("version-number"), versionNumber());
    }
    // The tracks load behind the window; lookups meanwhile wait for them.
    database->initInBackground();
}

void MainController::loadDecksOnceLibraryLoaded()
{
    dbase::VPlaylistDatabase *database = dbase::VPlaylistDatabase::instance();
    // The work below can be started by the signal or by the direct call at the end, and must
    // happen once. Flag and connection are shared pointers because connect() copies the lambda:
    // all copies have to see the same flag, and the connection is assigned only after the lambda
    // was made.
    auto done = std::make_shared<bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    const auto load = [this, done, connection] {
        QObject::disconnect(*connection);
        // Disconnecting does not withdraw a call that is already queued, so the flag decides.
        // exchange() sets it and returns the old value: the first call gets false and goes on, a
        // second gets true and leaves.
        if (std::exchange(*done, true))
            return;
        qCDebug(startupLog) << "track library loaded";
        // The file's check ended before its tracks were read.
        reportDatabaseProblem();
        // Demo songs come before the last tracks, so when both name the same deck, the load of the
        // user's own track is sent second.
        loadDemoSongs();
        loadLastTracks();
    };
    *connection = connect(database, &dbase::VPlaylistDatabase::libraryLoaded, this, load, Qt::QueuedConnection);
    // Tested after connecting, not before: a library that finishes between the two steps is then
    // caught by the signal, by this test or by both, and the flag settles the last case.
    if (database->isLoaded())
        load();
}

void MainController::reportDatabaseProblem()
{
    const QString problem = dbase::VPlaylistDatabase::instance()->databaseProblem();
    if (problem.isEmpty())
        return;
    qWarning().noquote() << "Library database problem:" << problem;
    MessageBoxProvider::instance()->show_message_box(QMessageBox::Warning, tr("Music library"), problem,
                                                     QMessageBox::Ok, 0);
}

void MainController::reportSavingState()
{
    // Without a save thread there is nothing to report on, and both connections are left out.
    dbase::SaveToDatabaseThread *saving = dbase::VPlaylistDatabase::instance()->saveThread();
    if (!saving)
        return;
    // Shown on the interface thread, outside the save thread's pass.
    connect(saving, &dbase::SaveToDatabaseThread::SavingFailed, this, [](const QString &problem) {
        MessageBoxProvider::instance()->show_message_box(QMessageBox::Warning, tr("Music library"), problem,
                                                         QMessageBox::Ok, 0);
    }, Qt::QueuedConnection);
    connect(saving, &dbase::SaveToDatabaseThread::SavingResumed, this, [] {
        MessageBoxProvider::instance()->show_message_box(
            QMessageBox::Information, tr("Music library"),
            tr("QUAVEX saves changes to the music library again: nothing of this session was lost."),
            QMessageBox::Ok, 0);
    }, Qt::QueuedConnection);
}

void MainController::createMainWindow()
{
    // The providers are set before the window is built, so that its views find them from the
    // start. The global setters receive plain pointers while this object keeps ownership, so the
    // window has to be gone before the providers are, as the destructor arranges.
    m_coverProvider = std::make_unique<view::LibraryCoverProvider>(dbase::VPlaylistDatabase::instance());
    view::setCoverProvider(m_coverProvider.get());
    m_trackImages = std::make_unique<dbase::LibraryTrackImages>(dbase::VPlaylistDatabase::instance());
    dbase::setTrackImages(m_trackImages.get());
    m_mainWindow = new view::DJMainWindow(m_vulkan);
    storeNewNotifications();
    MessageBoxProvider::instance()->setParentWindow(m_mainWindow.data());
    audio::BassControl::instance()->performRealInit(1);
    connectMainWindow();
    // Made once, with this object as the context instead of the window. The lambda reads
    // m_mainWindow at each call, so it keeps working after recreateMainWindow() without a new
    // connection, and the test covers the time in which there is no window.
    connect(midi::MidiController::instance(), &midi::MidiController::send_midi_action, this,
            [this](UIActionEnum action, int, control_value) {
                if (m_mainWindow)
                    m_mainWindow->change_window_state(action, false);
            });
}

// Shared by the first window and a rebuilt one. The connections made here have the window or
// something belonging to it at one end, and Qt drops them when that end is deleted, so a second
// call does not double them. The close action is left to the callers, which connect it
// differently.
void MainController::connectMainWindow()
{
    audio::BassControl *engine = audio::BassControl::instance();
    common::registerCommonMetaTypes();
    midi::registerMappingMetaTypes();
    registerEngineMetaTypes();
    connect(m_mainWindow.data(), &view::GUIView::send_ui_action, engine, &audio::BassControl::received_ui_action);
    connect(engine, &audio::BassControl::send_audio_property_changed_fps_rate, m_mainWindow.data(),
            &view::GUIView::received_audio_property_changed);
    connect(engine, &audio::BassControl::send_error, m_mainWindow.data(), &view::GUIView::received_error);
    // The online services' alerts (a dead network, a service not configured) take the same way.
    connect(net::NetAlerts::instance(), &net::NetAlerts::send_error, m_mainWindow.data(),
            &view::GUIView::received_error);
    connect(this, &MainController::send_message_received_from_another_quavex_instance, m_mainWindow.data(),
            &view::GUIView::receive_action);
    auto *soundcloudGo = new view::SoundcloudGo(m_mainWindow.data());
    if (view::browser_view *browser = m_mainWindow->browser())
        connect(browser, &view::browser_view::showGo, soundcloudGo, &view::SoundcloudGo::showSignin);
    // Asked before the window shows, so that its first frame already shows
    // the engine's state (decks 3 and 4 as samplers) instead of the form's.
    m_mainWindow->request_engine_state();
}

// Used when the tour changes the language: the texts of a window are set while it is built, so a
// new one is made. Engine, providers and the controllers' connection survive and are not set up
// again. The old window is deleted first, which also turns m_mainWindow null until the new one is
// assigned.
void MainController::recreateMainWindow()
{
    if (m_mainWindow) {
        m_mainWindow->delete_popup();
        delete m_mainWindow.data();
    }
    m_mainWindow = new view::DJMainWindow(m_vulkan);
    storeNewNotifications();
    MessageBoxProvider::instance()->setParentWindow(m_mainWindow.data());
    connectMainWindow();
    // Direct now: the close of a rebuilt window is handled inside its emission.
    connect(m_mainWindow.data(), &view::GUIView::send_ui_action, this, &MainController::receive_test_skin_close);
    showMainWindow();
    if (QtGenericApplication *app = application())
        app->setActivationWindow(m_mainWindow.data(), true);
}

void MainController::getNewsLink(const QString &url)
{
    static const QStringList webSchemes = {QStringLiteral("http://"), QStringLiteral("https://"),
                                           QStringLiteral("mailto:")};
    const bool web = std::any_of(webSchemes.cbegin(), webSchemes.cend(), [&url](const QString &scheme) {
        return url.startsWith(scheme, Qt::CaseInsensitive);
    });
    if (web) {
        QDesktopServices::openUrl(QUrl(url));
        return;
    }
    const QString commandScheme = QStringLiteral("cmd://");
    if (!url.startsWith(commandScheme, Qt::CaseInsensitive)) {
        qWarning().noquote() << "Unknow scheme in news link " + url;
        return;
    }
    const QString command = url.mid(commandScheme.size()).toLower();
    if (command == QLatin1String("learning")) {
        if (m_mainWindow)
            m_mainWindow->show_learning_panel();
    } else if (command == QLatin1String("showfx")) {
        if (m_mainWindow)
            m_mainWindow->show_effects_panel();
    } else {
        qWarning().noquote() << "Unknow command in news link " + command;
    }
}

void MainController::connectControllers()
{
    midi::MidiController *controllers = midi::MidiController::instance();
    audio::BassControl *engine = audio::BassControl::instance();
    connect(controllers, &midi::MidiController::send_midi_action, engine,
            &audio::BassControl::received_controller_action);
    connect(engine, &audio::BassControl::send_audio_property_changed_fps_rate, controllers,
            &midi::MidiController::received_audio_property_changed);
    connect(engine, &audio::BassControl::send_audio_visuals_changed, controllers,
            &midi::MidiController::receive_audio_visuals_changed);
    connect(engine, &audio::BassControl::send_audio_position_changed, controllers,
            &midi::MidiController::received_audio_position_changed);
    // Started after the connections in both directions stand, those of the window and the
    // controllers page included, so that the first input or device change finds its receivers.
    controllers->start();
}

// The first stage of the start. initAudioEngine() relies on two of its results: m_audioPage, from
// which it takes the outputs, and the mixer page, which it looks up in the store under
// SETTINGS_MIXER.
void MainController::createSettingsPages()
{
    settings_manager *settings = store();
    m_audioPage = new audio::settings_audio;
    addDefaultButtons(m_audioPage);
    settings->set_panel(SETTINGS_AUDIO, m_audioPage);
    connect(settings, &settings_manager::hideBar, this, &MainController::hideBar);
    connect(settings, &settings_manager::settings_closed, this, &MainController::showBar);

    m_connectPage = new settings_connect;
    addDefaultButtons(m_connectPage);
    auto *generalPage = new settings_general_ui;
    connect(generalPage, &settings_general_ui::updateNotifications, this, &MainController::updateNotifications);
    auto *deckPage = new settingsDeck;
    auto *mixerPage = new settings_mixer_ui;
    addDefaultButtons(mixerPage);
    auto *recordPage = new audio::settings_record_ui;

    // The general, deck and record pages sit inside a group, and the group is what the store
    // receives. The buttons therefore go on the group, not on the page within it.
    auto *generalGroup = new settings_panel_group;
    generalGroup->addPanel(generalPage);
    addDefaultButtons(generalGroup);
    auto *deckGroup = new settings_panel_group;
    deckGroup->addPanel(deckPage);
    addDefaultButtons(deckGroup);
    auto *recordGroup = new settings_panel_group;
    recordGroup->addPanel(recordPage);
    addDefaultButtons(recordGroup);

    settings->set_panel(SETTINGS_CONNECT, m_connectPage);
    createConnectWidgets();
    settings->set_panel(SETTINGS_GENERAL, generalGroup);
    settings->set_panel(SETTINGS_DECK, deckGroup);
    settings->set_panel(SETTINGS_RECORD, recordGroup);
    settings->set_panel(SETTINGS_MIXER, mixerPage);

    auto *browserPage = new settings_browser;
    addDefaultButtons(browserPage);
    settings->set_panel(SETTINGS_BROWSER, browserPage);

    auto *aboutPage = new settings_about(m_updateChecker.get());
    // Unlike the other pages, this one takes the shared OK button, so that its
    // set_apply_button_enable signal can switch that button on and off through setEnabled().
    aboutPage->pageLayout()->addLayout(addPageButtons(aboutPage, true));
    settings->set_panel(SETTINGS_ABOUT, aboutPage);

    connect(aboutPage, &settings_about::set_apply_button_enable, this, &MainController::setEnabled);
    connect(aboutPage, &settings_about::newsLinkClicked, this, &MainController::getNewsLink);
    // Two slots of the page hang on one signal, and Qt calls them in the order of connection: the
    // download is asked for first, then the page is shown. show_update_popup() emits the signal
    // when the user accepts the offer.
    connect(this, &MainController::get_update, aboutPage, &settings_about::get_update);
    connect(this, &MainController::get_update, aboutPage, &settings_about::show_about_window);
    common::updateChecker *checker = m_updateChecker.get();
    connect(checker, &common::updateChecker::new_version_found, aboutPage, &settings_about::show_update_button);
    connect(checker, &common::updateChecker::setup_downloaded, aboutPage, &settings_about::hide_update_button);
    connect(checker, &common::updateChecker::transfer_progress, aboutPage, &settings_about::update_progress_bar);
    connect(checker, &common::updateChecker::send_error, aboutPage, &settings_about::error_received);
    connect(checker, &common::updateChecker::show_last_news, aboutPage, &settings_about::receive_last_news);
    connect(checker, &common::updateChecker::new_version_found, this, &MainController::show_update_popup);
    connect(checker, &common::updateChecker::show_news, this, &MainController::show_news_popup);
}

void MainController::createConnectWidgets()
{
    // The SoundCloud login restored from the accounts: a new access token
    // comes with the stored refresh token.
    const net::SoundCloudAccount account = m_connectPage->soundCloudAccount();
    // Created without a parent because the widget that will own it needs it as a constructor
    // argument. The setParent() call below ties its life to the widget. A stored user id that is
    // not a number becomes 0.
    auto *profile = new SoundCloudProfile;
    profile->setRefreshToken(account.refreshToken);
    profile->setUserId(account.userId.toLongLong());
    profile->setUserName(account.userName);
    profile->setAvatarUrl(account.avatarUrl);
    auto *soundCloud = new view::SoundCloudWidget(profile);
    profile->setParent(soundCloud);
    m_connectPage->setServiceWidget(settings_connect::SoundCloud, soundCloud);
    // An empty refresh token means that no login is stored, and then no new access token is
    // requested.
    if (!account.refreshToken.isEmpty())
        soundCloud->refreshAccessToken(account.refreshToken);
    m_connectPage->setServiceWidget(settings_connect::Tidal, new view::TidalWidget);
}

void MainController::createControllerPages()
{
    // A normal page of the settings window, so that the user's own controllers can be added.
    m_hardwarePage = new settings_hardware_control;
    store()->set_panel(SETTINGS_MIDI, m_hardwarePage);
    QLayout *row = addPageButtons(m_hardwarePage, false);
    // On a grid the buttons take row 1 across three columns, below the content in row 0. A page
    // with another layout or none takes the second path and gets a vertical layout made for it.
    if (auto *grid = qobject_cast<QGridLayout *>(m_hardwarePage->layout()))
        grid->addLayout(row, 1, 0, 1, 3);
    else
        (new QVBoxLayout(m_hardwarePage))->addLayout(row);
    // Here m_mainWindow is used without a test, one reason why this stage follows
    // createMainWindow(). main() has read the same switch earlier to choose the data folder; this
    // part sets the mode in the store and in the window.
    if (hasArgument("-store")) {
        store()->set_store_mode(true);
        emit sendNotification(QStringLiteral("store_mode"));
        TrackingManager::instance()->logEvent(30, 0, 0, QString(), QString());
        m_mainWindow->setStoreMode(true);
    }
    if (hasArgument("-clearcache"))
        emit store()->send_clearCache();
    connect(midi::MidiController::instance(), &midi::MidiController::midi_device_changed, m_hardwarePage.data(),
            &settings_hardware_control::update_midi_device_list);
    connect(m_hardwarePage.data(), &settings_hardware_control::consoleConnected, this,
            &MainController::receiveConsoleConnected);

    auto *keyboardPage = new settings_keyboard_control;
    addDefaultButtons(keyboardPage);
    store()->set_panel(SETTINGS_KEYBOARD, keyboardPage);
    // The page has read the shortcuts: the window takes them before any apply.
    emit app_settings::instance().settings_changed(SETTINGS_KEYBOARD);

    auto *mappingPage = new settings_mapping;
    addDefaultButtons(mappingPage);
    store()->set_panel(SETTINGS_MAPPING, mappingPage);
    // Takes mapping files that the user opens with the program. The connection must exist before
    // startUp() works through the pending message, or a ".djm" named on the command line would be
    // dropped.
    connect(this, &MainController::importDjm, mappingPage, &settings_mapping::importMidiMappingFile);
}

void MainController::addDefaultButtons(settings_panel *page)
{
    // A page that builds its form when first shown gets its buttons then.
    page->whenFormBuilt([self = QPointer<MainController>(this), page] {
        // The lambda can run long after this call, when the page is first shown, so it holds a
        // guarded pointer and does nothing if the controller is gone by then.
        if (!self)
            return;
        auto *existing = page->findChild<QHBoxLayout *>(QStringLiteral("defaultHorizontalLayout"));
        QLayout *row = self->addPageButtons(page, false);
        // A form with its own "defaultHorizontalLayout" has had that row filled in place by
        // addPageButtons(). It already belongs to the page, so adding it to another layout must be
        // skipped.
        if (existing)
            return;
        auto *top = qobject_cast<QBoxLayout *>(page->layout());
        if (!top) {
            // A page with no controls of its own: its buttons still sit at the bottom,
            // where the other pages have theirs.
            top = new QVBoxLayout(page);
            top->setContentsMargins(0, 0, 0, 0);
            top->addStretch(1);
        }
        top->addLayout(row);
    });
}

// Fills the page's own button row if there is one, otherwise a new row, and returns it. A new row
// has no place yet, and the caller has to add it to a layout of the page. From left to right it
// then holds the info label, the stretching space, OK and Cancel.
QLayout *MainController::addPageButtons(settings_panel *page, bool useSharedButton)
{
    auto *layout = page->findChild<QHBoxLayout *>(QStringLiteral("defaultHorizontalLayout"));
    if (!layout) {
        layout = new QHBoxLayout;
        layout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    }
    // The shared button serves one page at most, since setParent() below moves it there. If it has
    // already been deleted, the page gets a button of its own.
    QPushButton *ok = useSharedButton && m_aboutOkButton ? m_aboutOkButton.data() : new QPushButton;
    ok->setParent(page);
    stylePageButton(ok, tr("OK"));
    layout->addWidget(ok);
    auto *cancel = new QPushButton(page);
    stylePageButton(cancel, tr("Cancel"));
    layout->addWidget(cancel);
    layout->setContentsMargins(10, 10, 40, 35);
    layout->setSpacing(10);

    auto *info = new QLabel(page);
    info->setTextFormat(Qt::RichText);
    info->setFont(cancel->font());
    info->setFixedHeight(90);
    info->setStyleSheet(QString::fromLatin1(infoLabelStyle));
    info->setWordWrap(true);
    // Put in front of what the row already holds, with stretch 1, so the label takes the free
    // width and the buttons stay at the right. The page's updateInfo signal supplies its text.
    layout->insertWidget(0, info, 1);

    settings_window_base *window = store()->window();
    connect(ok, &QPushButton::released, window, &settings_window_base::apply_settings);
    connect(cancel, &QPushButton::released, window, &settings_window_base::cancel_settings);
    connect(page, &settings_panel::updateInfo, info, &QLabel::setText);
    return layout;
}

// Without a language set by the user, the system's locale name counts, "de_DE" for example.
// installTranslator() repeats this rule because it is static and runs before a controller exists,
// so the two have to be changed together.
QString MainController::languageSuffix() const
{
    const QString suffix = store()->get_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"));
    return suffix.isEmpty() ? QLocale::system().name() : suffix;
}

void MainController::checkForUpdates()
{
    m_updateChecker->setLanguage(languageSuffix());
    m_updateChecker->checkForUpdates();
}

// The news is shown before the check for a new version. If some was shown, m_newsShown is set and
// show_update_popup() stays silent for this run, so the user does not meet two dialogs at the
// start.
void MainController::showNews()
{
    m_updateChecker->selectNews();
    if (m_updateChecker->showNews(storedId(QStringLiteral("news-id"))))
        m_newsShown = true;
    m_updateChecker->checkNewVersion();
}

void MainController::greetConnectedController()
{
    // The maker's own controllers, as USB "vendor:product" pairs; none are known yet.
    const QString controllerIds = store()->get_value(SETTINGS_MIDI, QStringLiteral("controller-usb-ids"));
    const QList<settings_hardware_control::ConfiguredController> configured =
        settings_hardware_control::configuredControllers();
    // All three must hold: ids are stored, at least one controller is configured, and the audio
    // page recognises one of the ids. With the ids empty the greeting is skipped, whatever is
    // plugged in.
    if (controllerIds.isEmpty() || configured.isEmpty() || !m_audioPage->isControllerAudioDevice(controllerIds))
        return;
    // With several controllers configured, the last one is greeted. It is copied into a local
    // variable because its id is passed on by address and must stay valid throughout the call.
    settings_hardware_control::ConfiguredController controller = configured.last();
    qCDebug(startupLog) << "connected controller:" << controller.name;
    receiveConsoleConnected(controller.name, controller.picture, &controller.id);
}

// devId may be null when only the name is known: the firmware version is then empty, and no
// default layout is applied. An earlier popup is deleted first, so at most one is open; deleting
// through an empty guarded pointer does nothing.
void MainController::receiveConsoleConnected(QString name, QString picture, console_id *devId)
{
    delete m_controllerPopup.data();
    QString firmware;
    const bool newer =
        m_updateChecker->isNewerVersion(firmware, 1, name, devId ? devId->firmwareVersion : QString());
    m_controllerPopup = new popup_connected(name, picture, newer, m_mainWindow.data());
    if (newer)
        m_controllerPopup->setFirmwareUrl(m_updateChecker->firmwareForController(name).webURL);
    m_controllerPopup->show();
    connect(m_controllerPopup.data(), &popup_connected::windowClosed, this,
            [] { qCDebug(startupLog) << "controller popup closed"; });
    if (m_mainWindow) {
        // A layout stored under this controller's name wins over the one that comes with the
        // device. storeControllerLayouts() writes such entries at shutdown, so the user finds the
        // decks as they were left.
        decks_config layout;
        if (store()->get_decks_config(layout, name))
            m_mainWindow->restore_layout_state(layout);
        else if (devId)
            m_mainWindow->restore_layout_state(devId->decks);
        // Plugged in during the tour: the tour takes the controller's road.
        EasyStart *tour = m_mainWindow->easy_start();
        if (tour && tour->isVisible())
            tour->set_page_mode(false);
    }
    emit console_connected(name);
}

void MainController::show_update_popup(QString version)
{
    const QString skipped = store()->get_value(SETTINGS_ABOUT, QStringLiteral("latest_version"));
    // No offer is made when news was already shown, when the version is empty, or when it equals
    // the one stored with "Don't show this again". A later version differs from the stored one and
    // is offered again.
    if (m_newsShown || version.isEmpty() || version == skipped)
        return;
    // Gives the download size, in bytes. The text shows it with one decimal: 52428800 bytes
    // divided by 1024 * 1024 gives "50.0".
    const common::VersionInfo offered = m_updateChecker->pcVersion();
    QMessageBox box(m_mainWindow.data());
    box.setWindowTitle(tr("QUAVEX"));
    box.setText(tr("A new version of QUAVEX is available: %1 (%2 MiB). Do you want to download it?")
                    .arg(version)
                    .arg(double(offered.size) / (1024.0 * 1024.0), 0, 'f', 1));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    auto *dontShow = new QCheckBox(tr("Don't show this again"), &box);
    box.setCheckBox(dontShow);
    const int answer = box.exec();
    // Stored whichever button was pressed, so the box can be ticked with Yes as well as with No.
    if (dontShow->isChecked())
        store()->set_value(SETTINGS_ABOUT, QStringLiteral("latest_version"), version);
    if (answer == QMessageBox::Yes) {
        TrackingManager::instance()->logEvent(33, 0, 0, QString(), QString());
        emit get_update();
    } else {
        TrackingManager::instance()->logEvent(34, 0, 0, QString(), QString());
        // With the update declined, the news that the offer took precedence over may be shown
        // after all.
        m_updateChecker->showNews(storedId(QStringLiteral("news-id")));
    }
}

void MainController::show_news_popup(common::News news)
{
    // An id of 0 or below marks no real news; -1 is also what storedId() uses for "none yet". In
    // store mode no news is shown.
    if (news.id <= 0 || (m_mainWindow && m_mainWindow->isStoreMode()))
        return;
    // Flag and id are set before exec(), which runs an event loop of its own: an update offer that
    // arrives while the dialog is open then finds the flag set and does not open over it.
    m_newsShown = true;
    store()->set_value(SETTINGS_ABOUT, QStringLiteral("news-id"), QString::number(news.id));
    NewsDialog dialog(m_mainWindow.data());
    dialog.setHtml(news.html);
    connect(&dialog, &NewsDialog::linkAccesed, this, &MainController::getNewsLink);
    dialog.exec();
}

void MainController::loadDemoSongs()
{
    bool ok = false;
    const int load = store()->get_value(SETTINGS_GENERAL, QStringLiteral("load_demo_songs")).toInt(&ok);
    // A setting that is missing or not a number counts like 0: nothing is loaded. Any other number
    // loads the songs once, since 0 is stored at the end.
    if (!ok || load == 0)
        return;
    const QString folder = common::getDemoPath(false);
    QList<DemoItem> items;
    getDemoFromXML(common::normalizePath(folder + QStringLiteral("/demo.xml")), items);
    for (const DemoItem &item : items) {
        const QString path = common::normalizePath(QFileInfo(folder + QLatin1Char('/') + item.path).absoluteFilePath());
        emit send_ui_action(UI_LOAD, item.channel, loadValue(path));
    }
    store()->set_value(SETTINGS_GENERAL, QStringLiteral("load_demo_songs"), QStringLiteral("0"));
}

void MainController::loadLastTracks()
{
    // Each deck is handled by itself: an unreadable file, an empty path or a track that no longer
    // exists skips that deck and leaves the others alone. For deck 2, the path found in
    // "song2.xml" is sent as UI_LOAD with channel 2.
    for (int deck = 1; deck <= 4; ++deck) {
        QString trackPath;
        if (!readSongFile(lastTrackFile(deck), trackPath) || trackPath.isEmpty())
            continue;
        const QString path = common::normalizePath(QFileInfo(trackPath).absoluteFilePath());
        if (!QFileInfo::exists(path)) {
            qInfo("Last track of deck %d not found: %s", deck, qPrintable(path));
            continue;
        }
        emit send_ui_action(UI_LOAD, deck, loadValue(path));
    }
}

void MainController::restoreWindowGeometry()
{
    view::DJMainWindow *window = m_mainWindow.data();
    // Written by receive_test_skin_close() as width*height plus a suffix, and the number of parts
    // tells the state. "1280*800" splits into two parts, a plain window; "1280*800*" into three,
    // maximised; "1280*800**" into four, full screen. Empty parts must be kept, as they carry that
    // information.
    const QString geometry = store()->get_value(SETTINGS_GENERAL, QStringLiteral("resolution"));
    const QStringList parts = geometry.split(QLatin1Char('*'), Qt::KeepEmptyParts);
    const int width = parts.value(0).toInt();
    const int height = parts.value(1).toInt();
    // No stored geometry, or one that is not a size: the window opens maximised.
    if (geometry.isNull() || parts.size() < 2 || width <= 0 || height <= 0) {
        window->change_window_state(3, 0);
        return;
    }
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The screen may be smaller than at the last run: a stored width of 2560 on 1920 available
    // pixels becomes 1920. The tests below use the stored numbers, so a size that reaches the
    // available area in both directions opens maximised.
    window->resize(std::min(width, available.width()), std::min(height, available.height()));
    QRect frame = window->frameGeometry();
    frame.moveCenter(available.center());
    window->move(frame.topLeft());
    if (parts.size() >= 4)
        window->change_window_state(4, 0);
    else if (parts.size() == 3 || (width >= available.width() && height >= available.height()))
        window->change_window_state(3, 0);
    else
        window->show();
}

void MainController::countStart()
{
    const QString key = QStringLiteral("run-count");
    const int count = store()->get_value(SETTINGS_ABOUT, key).toInt();
    // A missing or unreadable count reads as 0 and a negative one is raised to 0, so the first
    // start stores 1.
    store()->set_value(SETTINGS_ABOUT, key, QString::number(std::max(count, 0) + 1));
}

void MainController::runFirstStartTour()
{
    const QString doneKey = QStringLiteral("tour-done");
    // Opens only in a run that began without a configuration, with no mark of an earlier tour, and
    // outside store mode. The window is tested because a timer calls this after startUp() has
    // returned.
    if (!store()->started_without_config() || !store()->get_value(SETTINGS_ABOUT, doneKey).isEmpty()
        || !m_mainWindow || m_mainWindow->isStoreMode())
        return;
    // Marked and saved before the tour opens, not when it ends, so a tour broken off halfway still
    // counts as done at the next start.
    store()->set_value(SETTINGS_ABOUT, doneKey, QStringLiteral("1"));
    store()->save_now();
    openTour(true);
}

void MainController::openTour(bool languageFirst)
{
    EasyStart *tour = m_mainWindow->show_easy_start(languageFirst, tourAudio());
    // A controller in use before the tour opened takes its road as one plugged in now would.
    if (!settings_hardware_control::configuredControllers().isEmpty())
        tour->set_page_mode(false);
    // Queued: the window and its tour go only after the tour's own signal.
    connect(tour, &QDialog::finished, this, [this](int result) {
        // Result 15 is the tour's request for a change of language; any other result ends it. The
        // translator is loaded first so that the new window is built with the new texts, and the
        // tour then opens again on it with languageFirst false, which keeps it from starting over
        // at the choice of language.
        if (result != 15 || !m_mainWindow)
            return;
        installTranslator();
        recreateMainWindow();
        openTour(false);
    }, Qt::QueuedConnection);
}

// The tour reaches the audio page through these functions alone. Each holds a guarded pointer, so
// after the page is gone a call does nothing, or returns false or a null device.
EasyStart::Audio MainController::tourAudio() const
{
    QPointer<audio::settings_audio> page = m_audioPage;
    EasyStart::Audio tour;
    tour.refreshDeviceList = [page] {
        if (page)
            page->refreshDeviceList();
    };
    tour.selectAudioDevice = [page](int index, bool mixOut) { return page && page->selectAudioDevice(index, mixOut); };
    tour.selectDeviceByName = [page](const QString &name) {
        if (page)
            page->selectDeviceByName(name);
    };
    tour.mixOutDevice = [page](bool force) {
        return page ? page->getMixOutDevice(force) : QSharedPointer<audio::AudioDevice>();
    };
    tour.selectedDevice = [page] { return page ? page->getSelectedDevice() : QSharedPointer<audio::AudioDevice>(); };
    return tour;
}

void MainController::showMainWindow()
{
    // Comes first because it sets the size and state of the window, which the layouts and the
    // backing store then follow.
    restoreWindowGeometry();
    view::settlePostedLayouts();
    view::prepareBackingStore(m_mainWindow.data());
}

void MainController::storeNewNotifications()
{
    // Differs from storedId() in that a missing id is read as -1 without being written back.
    const auto lastId = [](const char *key) {
        bool ok = false;
        const qint64 id = store()->get_value(SETTINGS_ABOUT, QLatin1String(key)).toLongLong(&ok);
        return ok ? id : -1;
    };
    const QList<common::Notification> news = m_updateChecker->newNotifications(lastId("tutorix-id"), lastId("help-id"));
    for (const common::Notification &entry : news) {
        if (entry.target != QLatin1String("tutorix") && entry.target != QLatin1String("help"))
            continue;
        // The text is stored percent-encoded, so it is plain ASCII in the settings: "50% off"
        // becomes "50%25%20off". updateNotifications() decodes it again. The id is stored with it,
        // so that the next call asks for newer entries.
        store()->set_value(SETTINGS_ABOUT, entry.target + QStringLiteral("-id"), QString::number(entry.id));
        store()->set_value(SETTINGS_ABOUT, entry.target + QStringLiteral("-content"),
                           QString::fromLatin1(QUrl::toPercentEncoding(entry.text)));
    }
    // Called even when nothing new came, because a window just built has to be given the texts
    // stored earlier.
    updateNotifications();
}

void MainController::updateNotifications()
{
    if (!m_mainWindow)
        return;
    bool ok = false;
    const int show = store()->get_value(SETTINGS_GENERAL, QStringLiteral("show-notifications")).toInt(&ok);
    const bool shown = ok && show != 0;
    // With notifications switched off, or the setting missing, the text is empty. The window is
    // still called for both entries, so one already on show is replaced by the empty text.
    const auto content = [shown](const char *key) {
        return shown ? QString::fromUtf8(QByteArray::fromPercentEncoding(
                           store()->get_value(SETTINGS_ABOUT, QLatin1String(key)).toUtf8()))
                     : QString();
    };
    m_mainWindow->show_help_notification(QStringLiteral("tutorix"), content("tutorix-content"));
    m_mainWindow->show_help_notification(QStringLiteral("help"), content("help-content"));
}

void MainController::receivedMessageFromAnotherQuavexInstance(const QString &message)
{
    static const QMetaMethod handled =
        QMetaMethod::fromSignal(&MainController::send_message_received_from_another_quavex_instance);
    // A connected signal stands for a window that listens. Until connectMainWindow() has made that
    // connection the message is only kept, and startUp() passes it in again.
    if (!isSignalConnected(handled)) {
        m_pendingMessage = message;
        return;
    }
    // Logged through redactedText(), since a login redirect among the fields carries data of the
    // user's account.
    qDebug().noquote() << "receivedMessageFromAnotherQuavexInstance" << net::redactedText(message);
    const QStringList fields = message.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    // Begins at 1 because field 0 is the program's own name, as main() joins the whole argument
    // list with "|". Switches such as "-store" come through here too and are dropped below, as no
    // file of that name exists.
    for (int i = 1; i < fields.size(); ++i) {
        const QString &field = fields.at(i);
        const bool redirect = std::any_of(oauthRedirectPrefixes.cbegin(), oauthRedirectPrefixes.cend(),
                                          [&field](const QString &prefix) { return field.startsWith(prefix); });
        if (m_connectPage && redirect) {
            m_connectPage->receiveOAuthRedirect(field);
            continue;
        }
        const QFileInfo file(field);
        if (field.isEmpty() || !file.exists())
            continue;
        const QString suffix = file.suffix().toLower();
        if (suffix == dbase::supportedSuffixes().at(10)) {
            control_value value;
            value.kind = CV_STRING;
            value.text = file.absoluteFilePath();
            emit send_message_received_from_another_quavex_instance(UI_LOAD, 0, value);
        } else if (suffix == QLatin1String("djm")) {
            emit importDjm(file.absoluteFilePath());
        }
    }
}

// Receives the window's UI actions and reacts to UI_CLOSE alone. The geometry is stored here,
// while the window still exists and before the destructor saves the settings.
void MainController::receive_test_skin_close(UIActionEnum action, int, control_value value)
{
    if (action != UI_CLOSE || !m_mainWindow)
        return;
    TrackingManager::instance()->Close();
    qDebug("closing application");
    view::DJMainWindow *window = m_mainWindow.data();
    // Full screen is tested before maximised and gets "**", maximised "*", a plain window nothing.
    // restoreWindowGeometry() counts on exactly this form.
    const QString suffix = window->isFullScreen() ? QStringLiteral("**")
                           : window->isMaximized() ? QStringLiteral("*")
                                                   : QString();
    store()->set_value(SETTINGS_GENERAL, QStringLiteral("resolution"),
                       QString::number(window->width()) + QLatin1Char('*') + QString::number(window->height())
                           + suffix);
    // The exit code becomes the result of main(), which passes it to restartIfAsked(). Only a
    // close action that carries restartCode asks for a new start; other values end with 0.
    QCoreApplication::exit(int(value.value) == restartCode ? restartCode : 0);
}

// Runs no installer: it remembers the path and closes the program the normal way. The destructor
// shows the file's folder through showDownloadedUpdate() when the settings are saved.
void MainController::install_update(QString installerPath)
{
    m_installerPath = installerPath;
    store()->close_settings(true);
    receive_test_skin_close(UI_CLOSE, 0, control_value::auto_value());
}

void MainController::showDownloadedUpdate() const
{
    if (m_installerPath.isEmpty())
        return;
    qInfo("An update was downloaded to %s", qPrintable(m_installerPath));
    // The folder is opened, not the file itself, so starting the installer stays the user's
    // choice. If it cannot be shown, the path is in the log.
    const QString folder = QFileInfo(m_installerPath).absolutePath();
    if (!openAboutLink(QUrl::fromLocalFile(folder).toString()))
        qWarning("The folder of the update could not be shown: %s", qPrintable(folder));
}

void MainController::databaseBeginUnload() {}

// run() emits the signal on the worker thread, and the connection queues it to this object's
// thread, so the dialog is closed on the interface thread.
void MainController::databaseEndUnload()
{
    m_shutdownDialog.close();
}

// Called by the settings store, which outlives the window at shutdown, hence the test here and in
// hideBar().
void MainController::showBar()
{
    if (m_mainWindow)
        m_mainWindow->statusBar()->show();
}

void MainController::hideBar()
{
    if (m_mainWindow)
        m_mainWindow->statusBar()->hide();
}

void MainController::setEnabled(bool enabled)
{
    if (m_aboutOkButton)
        m_aboutOkButton->setEnabled(enabled);
}

// Static, since main() calls it before a controller exists; the tour calls it again after a change
// of language. The old translation is removed before the same object loads the new one. If no file
// fits, nothing is installed and the texts stay in their source language.
void MainController::installTranslator()
{
    const QString setting = store()->get_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"));
    if (s_translator)
        QCoreApplication::removeTranslator(s_translator);
    else
        s_translator = new QTranslator;
    // For the setting "de_DE" this asks for "strings.de_DE". QTranslator::load() shortens a name
    // it does not find, so "strings.de" serves as well.
    const QString name = QStringLiteral("strings.") + (setting.isEmpty() ? QLocale::system().name() : setting);
    if (s_translator->load(name, common::translationFolder()))
        QCoreApplication::installTranslator(s_translator);
    store()->retranslate();
}

// The current layout is stored under all names of each detected port, so receiveConsoleConnected()
// finds it whichever name it is given. Needs both the window and the MIDI controller, and so runs
// first in the destructor.
void MainController::storeControllerLayouts()
{
    if (!m_mainWindow)
        return;
    decks_config layout;
    m_mainWindow->get_layout_state(layout);
    for (const midi::DetectedPort &port : midi::MidiController::instance()->detectedDevices()) {
        for (const QString &name : port.identity.names) {
            layout.name = name;
            store()->store_decks_config(layout, name);
        }
    }
}

MainController::~MainController()
{
    qCDebug(startupLog) << "shutdown: controller layouts";
    storeControllerLayouts();
    // Goes early, so that no download or news arrives while the rest is being taken down.
    m_updateChecker.reset();
    delete m_controllerPopup.data();
    if (m_mainWindow)
        m_mainWindow->delete_popup();

    m_debugWindow.reset();

    qCDebug(startupLog) << "shutdown: audio engine";
    if (m_audioPage)
        m_audioPage->deleteMixOutSelector();
    // The engine ends while window, controllers and library still exist, so a signal it sends on
    // its way out does not meet a half-removed receiver.
    shutdownAudioEngine();

    qCDebug(startupLog) << "shutdown: main window";
    // Only after the window are the providers freed, since its views draw on them. For the track
    // images the global pointer is cleared first, so that it does not point to a deleted object.
    delete m_mainWindow.data();
    m_coverProvider.reset();
    dbase::setTrackImages(nullptr);
    m_trackImages.reset();
    if (QtGenericApplication *app = application())
        app->setActivationWindow(nullptr);

    qCDebug(startupLog) << "shutdown: controllers";
    midi::MidiController::deleteInstance();

    qCDebug(startupLog) << "shutdown: track library";
    dbase::VPlaylistDatabase::instance()->stopTakingQueuedCalls();
    // Starts run() on the worker thread. Meanwhile this thread handles events between waits of up
    // to 15 ms, so the progress dialog is drawn and its cancel button works. The loop must finish
    // before the destructor does: a QThread may not be destroyed while it runs.
    start(QThread::InheritPriority);
    while (!wait(15))
        QCoreApplication::processEvents();
    // The end-of-unload signal may still be queued.
    QCoreApplication::processEvents();

    qCDebug(startupLog) << "shutdown: settings";
    // After the library, so that the values set during the shutdown, the controller layouts among
    // them, are saved too.
    settings_manager::save_and_close();
    audio::settings_audio::clearDeviceLists();
    BeatportManager::destroyInstance();
    BeatsourceManager::destroyInstance();

    showDownloadedUpdate();

    audio::TagsManagement::destroyInstance();
    TrackingManager::destroyInstance();
    // Near the end, after the parts that show text are gone, and still before main() deletes the
    // application object from which it is removed.
    if (s_translator) {
        QCoreApplication::removeTranslator(s_translator);
        delete s_translator;
        s_translator = nullptr;
    }
    if (m_aboutOkButton && !m_aboutOkButton->parent())
        delete m_aboutOkButton.data();
    qCDebug(startupLog) << "shutdown: done";
}

// Runs on the worker thread during the destructor, not during normal use. It must not touch
// widgets, so what it has to tell the interface goes out as signals. The library is shut down
// before the remaining tags are written, and the end signal comes last because it closes the
// progress dialog.
void MainController::run()
{
    emit sendNotification(QStringLiteral("exit"));
    TrackingManager::instance()->logEvent(4, 0, 0, QString(), QString());
    emit sendDatabaseBeginUnload();
    dbase::VPlaylistDatabase::instance()->shutdown(&MainController::databaseStoreProgress, this);
    // The library is closed: the last writes change files only.
    audio::TagsManagement::setHeldWriteListener(nullptr);
    audio::TagsManagement::instance()->writeAllTags(true);
    emit sendDatabaseEndUnload();
}

// A static function with a void pointer, as the database takes a plain callback; run() passes the
// controller itself. The progress leaves by signal because the caller is not on the interface
// thread. The result turns false once the user has cancelled the dialog, and with a null
// controller it stays true and nothing is reported.
bool MainController::databaseStoreProgress(int percent, void *controller)
{
    auto *self = static_cast<MainController *>(controller);
    if (self && self->m_shutdownDialog.isCancelled())
        return false;
    if (self)
        emit self->sendShutdownProgress(float(percent));
    return true;
}

} // namespace dj::main

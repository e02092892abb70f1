#pragma once

#include "common/audio_enum.h"
#include "common/console_id.h"
#include "common/control_value.h"
#include "common/ui_actions.h"
#include "main/shutdown_progress.h"
#include "online/updates/news.h"
#include "view/tour/easy_start.h"

#include <QPointer>
#include <QString>
#include <QThread>

#include <memory>

class QPushButton;
class QTranslator;
class popup_connected;
class QWidget;

namespace dj {
class DebugWindow;
namespace audio {
class settings_audio;
}
class settings_connect;
class settings_hardware_control;
class settings_panel;
namespace dbase {
class LibraryTrackImages;
}
namespace common {
class SplashScreen;
class updateChecker;
} // namespace common
namespace view {
class DJMainWindow;
class LibraryCoverProvider;
}
} // namespace dj

namespace dj::main {

// The top-level controller: builds the program behind the splash screen,
// answers the requests that concern the whole program and, in its destructor,
// shuts everything down in order. Its own thread runs only during the
// shutdown, to store the track library while a progress dialog is shown.
class MainController : public QThread
{
    Q_OBJECT
public:
    MainController(common::SplashScreen *splash, bool *vulkan, QObject *parent = nullptr);
    ~MainController() override;

    // The six start-up steps, then the last tracks and the pending message.
    bool startUp();
    // Installs the translation the settings ask for (creating the settings
    // store on first use) and retitles the settings window.
    static void installTranslator();
    // Shows the text at the bottom of the splash screen and draws it.
    void setSplashMessage(const QString &text);

    view::DJMainWindow *mainWindow() const;
    QString pendingMessage() const;
    QString installerPath() const;
    // The popup of the last controller connection, while it lives.
    popup_connected *controllerPopup() const;
    // The shutdown dialog, for tests of the library storing.
    ShutdownProgress *shutdownDialog();

    // The deck's last-track file: data folder + "/song<deck>.xml".
    static QString lastTrackFile(int deck);
    // The process-wide translator, null until one was installed.
    static QTranslator *translator();

signals:
    void get_update();
    void sendShutdownProgress(float percent);
    void sendDatabaseBeginUnload();
    void sendDatabaseEndUnload();
    void sendScreen(QString screen);
    void sendNotification(QString notification);
    void sendNotificationWithLabel(QString notification, QString label);
    void send_ui_action(UIActionEnum action, int channel, control_value value);
    void send_message_received_from_another_quavex_instance(UIActionEnum action, int channel, control_value value);
    void console_connected(QString name);
    void importDjm(QString path);

public slots:
    void updateNotifications();
    void receive_test_skin_close(UIActionEnum action, int channel, control_value value);
    void install_update(QString installerPath);
    void databaseBeginUnload();
    void databaseEndUnload();
    void showBar();
    void hideBar();
    void setEnabled(bool enabled);
    // Takes the connected controller's decks layout, names it on the about
    // page and shows the controller's popup (with its newer firmware, if any).
    void receiveConsoleConnected(QString name, QString picture, console_id *devId);
    // Offers to download a newer version, unless news were shown in this run
    // or the user asked not to be told of this version again.
    void show_update_popup(QString version);
    // Shows the news page over the main window and remembers it as shown.
    void show_news_popup(common::News news);
    void receivedMessageFromAnotherQuavexInstance(const QString &message);
    // Deletes the main window and builds and wires a new one.
    void recreateMainWindow();
    // A link of the news: a web or mail address opens in the desktop's
    // handler, "cmd://learning" and "cmd://showfx" act on the main window.
    void getNewsLink(const QString &url);

protected:
    void run() override;

private:
    // Keeps the update checker's new lessons and help news for the window's
    // marks, then shows them.
    void storeNewNotifications();
    // At exit, the downloaded update is shown in the desktop's file manager:
    // downloaded code is never run.
    void showDownloadedUpdate() const;
    void createSettingsPages();
    // The streaming services' connect widgets on the accounts page.
    void createConnectWidgets();
    void createControllerPages();
    void initAudioEngine();
    void connectEngineSettings();
    void connectControllers();
    void shutdownAudioEngine();
    void loadDatabase();
    // Tells the user once, over the main window, what is wrong with the
    // library's database file.
    void reportDatabaseProblem();
    // Tells the user when the library's saves start failing and when they
    // work again.
    void reportSavingState();
    void createMainWindow();
    // The wiring of a (new) main window to the engine and to this controller.
    void connectMainWindow();
    void restoreWindowGeometry();
    void showMainWindow();
    // Counts this start ("run-count" of about).
    void countStart();
    // On the first start only: the tour, marked done ("tour-done") and saved
    // as it opens, so that a crash during it does not bring it back.
    void runFirstStartTour();
    // Opens the tour on the current window; a new language chosen in it
    // rebuilds the window, whose tour goes on.
    void openTour(bool languageFirst);
    EasyStart::Audio tourAudio() const;
    void checkForUpdates();
    void showNews();
    void greetConnectedController();
    // The demo songs and the decks' last tracks, once the library's tracks are in.
    void loadDecksOnceLibraryLoaded();
    void loadDemoSongs();
    void loadLastTracks();
    void storeControllerLayouts();
    void addDefaultButtons(settings_panel *page);
    QLayout *addPageButtons(settings_panel *page, bool useSharedButton);
    QString languageSuffix() const;

    static bool databaseStoreProgress(int percent, void *controller);

    bool *const m_vulkan;
    QPointer<settings_hardware_control> m_hardwarePage;
    QPointer<audio::settings_audio> m_audioPage;
    QPointer<settings_connect> m_connectPage;
    QPointer<view::DJMainWindow> m_mainWindow;
    std::unique_ptr<DebugWindow> m_debugWindow; // developer mode only
    std::unique_ptr<view::LibraryCoverProvider> m_coverProvider; // the views' covers, while they live
    std::unique_ptr<dbase::LibraryTrackImages> m_trackImages;    // the track tables' covers, while they live
    QPointer<common::SplashScreen> m_splash;
    std::unique_ptr<common::updateChecker> m_updateChecker;
    ShutdownProgress m_shutdownDialog;
    QString m_installerPath;
    QString m_pendingMessage;
    QPointer<QPushButton> m_aboutOkButton;
    QPointer<popup_connected> m_controllerPopup;
    bool m_newsShown = false;
    bool m_audioStarted = false;
};

} // namespace dj::main

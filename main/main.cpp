#include "audio/outputs/audio_device.h"
#include "common/lib_loader.h"
#include "common/meta_types.h"
#include "common/qt_generic_application.h"
#include "common/app_folders.h"
#include "main/crash_question.h"
#include "main/crash_reporting.h"
#include "main/main_controller.h"
#include "main/program_restart.h"
#include "main/splash_screen.h"
#include "main/startup_log.h"
#include "main/termination_signals.h"
#include "main/version.h"
#include "platform/audio/bind/module_resolver.h"
#include "platform/crash_handler.h"
#include "platform/crash_reporter.h"
#include "platform/display_scale.h"
#include "platform/heap_pages.h"
#include "platform/opengl_warm_up.h"
#include "platform/program_fonts.h"
#include "platform/thread_names.h"
#include "platform/time_zone.h"
#include "view/skin/skin_definition.h"
#include "view/tour/lesson_web_view.h"
#include "view/waveform/gl_waveform_widget.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSurfaceFormat>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The audio libraries carried in the resources, in load order.
constexpr std::array<const char *, 6> audioLibraries = {
    ":/Bass/bass.dll",     ":/Bass/bass_fx.dll", ":/Bass/bassasio.dll",
    ":/Bass/bassenc.dll", ":/Bass/bassmix.dll", ":/Bass/basswasapi.dll",
};

using Loaders = std::array<std::unique_ptr<dj::common::LibLoader>, audioLibraries.size()>;

const char librariesMessageStyle[] =
    "QDialog{ font-weight=bold;border-width: 4px; background:#000000;}QAbstractButton{font-weight: "
    "bold;text-align: center;color:#E6E6E6}QLabel{font-weight: bold;color:#E6E6E6}QPushButton "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:normal "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:disabled "
    "{border-image:url(:/closeDialog/res/btn_disabled.png);}QPushButton:hover "
    "{border-image:url(:/closeDialog/res/btn_hover.png);}QPushButton:pressed "
    "{border-image:url(:/closeDialog/res/btn_pressed.png);}QPushButton::menu-indicator{background: "
    "transparent;}QPushButton { height:23; width: 75;}";

const char librariesMessage[] = "Some libraries could not be loaded. \nNot enough space?\nNot enough "
                                "permissions for Temp folder?\n\nExiting now";

const char *fileName(const char *resourcePath)
{
    return std::strrchr(resourcePath, '/') + 1;
}

void bindAudioLayer(Loaders &loaders)
{
    dj::audiolayer::setModuleResolver([&loaders](const char *module, const char *symbol) -> QFunctionPointer {
        for (size_t i = 0; i < audioLibraries.size(); ++i) {
            if (std::strcmp(module, fileName(audioLibraries[i])) == 0)
                return loaders[i]->resolve(symbol);
        }
        return nullptr;
    });
}

void addProgramFonts()
{
    for (const QString &path :
         dj::platform::registerProgramFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/font"))) {
        qDebug() << "Could not load" << path
                 << "Currently only TrueType fonts, TrueType font collections, and OpenType fonts are "
                    "supported.";
    }
}

// The message a second start hands to the running instance: its arguments
// joined by "|", files named relative to this process's working folder given
// by their absolute path, since the running instance has another one.
QString instanceMessage(const QStringList &arguments)
{
    QStringList fields = arguments;
    for (int i = 1; i < fields.size(); ++i) {
        const QFileInfo file(fields.at(i));
        if (file.isRelative() && file.exists())
            fields[i] = file.absoluteFilePath();
    }
    return fields.join(QLatin1Char('|'));
}

// What a second start says about the running instance it handed its
// arguments to; one instance runs per user and runtime folder, whatever
// data folder a start would have used.
QString handOverReport(const QtGenericApplication &app, bool taken, const QString &ownDataFolder)
{
    if (!taken)
        return QStringLiteral("QUAVEX is running already but did not take the arguments.\n");
    QString report = QStringLiteral("QUAVEX is running already: the arguments went to process %1, data folder %2.\n")
                         .arg(app.receiverProcessId())
                         .arg(app.receiverDataFolder());
    if (app.receiverDataFolder() != ownDataFolder)
        report += QStringLiteral("This start's data folder %1 is not in use: QUAVEX runs once per user and "
                                 "runtime folder.\n")
                      .arg(ownDataFolder);
    return report;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread starts (Qt starts some while the application is built),
    // so that each gets its alternate signal stack; the reports' folder follows
    // once the data folder is settled.
    dj::platform::installCrashHandler();
    dj::platform::restoreCallerTunables();
    dj::platform::keepLargeBlocksApart();
    // Shown as the file users start, not as the program file its launcher starts.
    dj::platform::nameCurrentThread("quavex");
    dj::platform::readTimeZoneOnce();
    qSetGlobalQHashSeed(0);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n"));
    dj::platform::applyScreenScaleFactors();
    dj::common::registerCommonMetaTypes();
    std::srand(uint(QDateTime::currentMSecsSinceEpoch() & 0xffff));
    // Goes last, when main returns: a crash during teardown is still reported.
    const auto crashReporter = dj::main::createCrashReporter();

    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(16);
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    // Only the waveform views draw with OpenGL, in native windows of their
    // own: the other windows stay plain raster surfaces, so that showing the
    // first one does not wait for the OpenGL driver.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);

    // The name of the file users start, which the program file beside it does not carry.
    QCoreApplication::setApplicationName(QStringLiteral("quavex"));
    auto *app = new QtGenericApplication(argc, argv, true);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    QApplication::setStyle(QtGenericApplication::programStyle());
    // Before the settings store reads config.xml from the data folder.
    if (QCoreApplication::arguments().contains(QStringLiteral("-store")))
        dj::common::useStoreDataFolder(true);
    dj::main::MainController::installTranslator();
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins"));
    dj::view::LessonWebView::useEngineModule(QCoreApplication::applicationDirPath() +
                                             QStringLiteral("/quavex-lessons-engine.so"));

    if (app->isRunning()) {
        const bool taken = app->sendMessage(instanceMessage(QCoreApplication::arguments()), 5000);
        std::fputs(qPrintable(handOverReport(*app, taken, dj::common::getAppDataPath())), stderr);
        return 0;
    }
    dj::main::catchCrashes(*crashReporter);

    auto *termination = new dj::main::TerminationSignals(app);
    Loaders loaders;
    for (size_t i = 0; i < audioLibraries.size(); ++i)
        loaders[i] = std::make_unique<dj::common::LibLoader>(audioLibraries[i]);
    for (const auto &loader : loaders) {
        if (loader->isLoaded())
            continue;
        QMessageBox box;
        box.setStyleSheet(QString::fromLatin1(librariesMessageStyle));
        box.setText(QString::fromLatin1(librariesMessage));
        QObject::connect(termination, &dj::main::TerminationSignals::terminationRequested, &box, &QMessageBox::reject);
        qCDebug(dj::main::startupLog).noquote() << "message:" << box.text();
        box.exec();
        std::exit(-1);
    }
    bindAudioLayer(loaders);

    QCoreApplication::setApplicationVersion(dj::main::versionText());
    addProgramFonts();
    dj::view::installFontSubstitutes();
    app->installEventFilter(new AppEventFilter(app));
    // The last crash's report goes out only when the user says so.
    if (!dj::main::askAboutCrashReports(*crashReporter, *termination))
        return 0;

    auto *splash = new dj::common::SplashScreen(dj::main::versionText());
    splash->show();
    QCoreApplication::processEvents();
    QCoreApplication::setAttribute(Qt::AA_NativeWindows, false);

    const QStringList arguments = QCoreApplication::arguments();
    bool vulkan = arguments.mid(1).contains(QStringLiteral("vulkan"));
    auto *controller = new dj::main::MainController(splash, &vulkan);
    QObject::connect(app, &QtGenericApplication::messageReceived, controller,
                     &dj::main::MainController::receivedMessageFromAnotherQuavexInstance);
    controller->receivedMessageFromAnotherQuavexInstance(
        app->fileOpenMessage().isEmpty() ? arguments.join(QLatin1Char('|')) : app->fileOpenMessage());

    // A termination request is the close action without a question; before
    // the main window exists it ends the start-up's event loop instead.
    bool terminated = false;
    QObject::connect(termination, &dj::main::TerminationSignals::terminationRequested, controller,
                     [controller, &terminated] {
                         terminated = true;
                         qCDebug(dj::main::startupLog) << "termination requested";
                         if (controller->mainWindow())
                             controller->receive_test_skin_close(dj::UI_CLOSE, 0, dj::control_value::auto_value());
                         else
                             QCoreApplication::exit(0);
                     });

    int result = 0;
    dj::view::OpenGLStartGate::instance().setHeld(true);
    if (controller->startUp() && !terminated) {
        QApplication::setEffectEnabled(Qt::UI_FadeMenu, true);
        qCDebug(dj::main::startupLog) << "main window shown";
        // The waveform views start OpenGL once the event loop runs and the
        // driver is loaded, which the warm-up does meanwhile on a thread of
        // its own, so that neither the window's construction nor its first
        // frames wait for it.
        dj::platform::OpenGLWarmUp::start();
        dj::platform::OpenGLWarmUp::whenLoaded([app] {
            QMetaObject::invokeMethod(
                app, [] { dj::view::OpenGLStartGate::instance().setHeld(false); }, Qt::QueuedConnection);
        });
        result = QCoreApplication::exec();
    }

    const QStringList restartArguments = QCoreApplication::arguments();
    // A restart goes through the launcher beside the program, as the user's start did.
    const QString launcher = QCoreApplication::applicationDirPath() + QStringLiteral("/quavex");
    const QString program = QFileInfo(launcher).isExecutable() ? launcher : QCoreApplication::applicationFilePath();
    // A second request during the shutdown changes nothing: it is already ordered.
    QObject::disconnect(termination, nullptr, controller, nullptr);
    // Before the application goes: a warm-up that ends now still posts to it.
    dj::platform::OpenGLWarmUp::finish();
    delete splash;
    delete controller;
    delete app;

    dj::audiolayer::setModuleResolver({});
    for (const auto &loader : loaders)
        loader->unload();
    dj::audio::AudioDevice::releaseKnownDevices();
    // The copies go before a new process is started: it makes its own copies
    // under the same names, which must not be deleted under it.
    for (auto loader = loaders.rbegin(); loader != loaders.rend(); ++loader)
        loader->reset();
    if (!restartArguments.isEmpty())
        dj::main::restartIfAsked(result, program, restartArguments.mid(1));
    qCDebug(dj::main::startupLog).noquote()
        << "threads left:" << dj::platform::runningThreadNames().join(QStringLiteral(", "));
    return result;
}

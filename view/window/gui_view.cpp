/*
 * Passes actions from the views to the engine and engine properties back to the views, and paces
 * the repainting. receive_action handles window, help and settings actions itself, puts loads
 * through check_and_send_load and emits the other known actions as send_ui_action. In the other
 * direction a property first updates the window's own records, then goes out by signal and router.
 * requestDisplayTick wakes the display timer and update_loop lets it run out. hideBar and
 * settings_closed act as a pair that stops and restarts both the timer and the shortcuts.
 */
#include "view/window/gui_view.h"

#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "online/usage/google_analytics.h"
#include "view/skin/engine_access.h"
#include "view/skin/property_router.h"
#include "view/deck/sample_unpack_widget.h"
#include "view/tour/help_overlay.h"
#include "view/window/dj_widget.h"
#include "view/window/skin_shortcut.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <cmath>

namespace dj::view {

namespace {

// About a second of display ticks.
constexpr int kQuietTicks = 60;
// This gives 62.5 ticks a second, so the 60 quiet ticks above last 960 ms.
constexpr int kTickMs = 16;

const QString qobuzTrackLoad = QStringLiteral("UNIQUE_QOBUZ_TRACK_LOAD");

// Streamed-track locators a load may name without a file behind them.
bool isStreamLocator(const QString &locator)
{
    // The match is case-sensitive and needs the prefix at the very start. Qobuz locators are
    // absent because check_and_send_load tests for them separately.
    static const char *const prefixes[] = {"BEATPORT://", "BEATSOURCE://", "SOUNDCLOUD://", "TIDAL://"};
    for (const char *prefix : prefixes) {
        if (locator.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

} // namespace

GUIView::GUIView(QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags())
    , m_router(new PropertyRouter(this))
    , helpOverlay(new Help(this))
    , m_displayTimer(new QTimer(this))
{
    setWindowTitle(QStringLiteral("QUAVEX"));
    setStatusBar(new QStatusBar(this));
    setMouseTracking(true);
    // Both keys are entered here because help_balloons(true) walks the keys of this map; a button
    // without an entry would get no balloon.
    helpButtonTexts.insert(QStringLiteral("hHelpMode"), QString());
    helpButtonTexts.insert(QStringLiteral("hEasyLearning"), QString());

    connect(&app_settings::instance(), &app_settings::settings_changed, this, &GUIView::app_settings_changed);
    // The signal tells of later changes, so the keyboard settings are applied once by hand. The
    // function is virtual, but inside this constructor GUIView's own version runs, not a derived
    // window's.
    app_settings_changed(SETTINGS_KEYBOARD);
    setFocusPolicy(Qt::ClickFocus);
    // The settings, as the help and the manual promise.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this), &QShortcut::activated, this,
            [this] {
                if (!m_settingsShown)
                    receive_action(UI_SETTINGS, 0, control_value::auto_value());
            });

    // String-based signal and slot names are matched at run time, so the argument types must stay
    // spelled alike in both; a mismatch still compiles and merely prints a warning.
    connect(engineObject(), SIGNAL(send_audio_visuals_changed(AUDIOEnum, int, QVariant)), this,
            SLOT(received_audio_visual_changed(AUDIOEnum, int, QVariant)));

    m_displayTimer->setTimerType(Qt::PreciseTimer);
    m_displayTimer->setInterval(kTickMs);
    // It starts with the first repaint a view asks for.
    connect(m_displayTimer, &QTimer::timeout, this, &GUIView::update_loop, Qt::DirectConnection);

    connect(this, &GUIView::sendScreen, googleAnalytics::instance(), &googleAnalytics::setScreen);
}

GUIView::~GUIView()
{
    // The settings window outlives the main window that shows it.
    if (m_store && settingsLayout)
        m_store->embed_in_layout(nullptr, nullptr);
    // No parent deletes this dialog. The QPointer is null if the dialog is already gone, and
    // deleting null does nothing.
    delete m_recordConfirmation;
}

PropertyRouter *GUIView::propertyRouter() const
{
    return m_router;
}

void GUIView::connect_skin_widgets(QObject *root)
{
    connectSkinViews(root, this);
}

void GUIView::connect_settings_store(settings_manager *store)
{
    m_store = store;
    connect(store, &settings_manager::settings_closed, this, &GUIView::settings_closed);
    // The handle is kept so that hideBar can cut exactly this connection and settings_closed can
    // tell whether it still stands.
    m_hideBarConnection = connect(store, &settings_manager::hideBar, this, [this] { hideBar(); });
    connect(store, &settings_manager::do_action, this, &GUIView::receive_action);
}

void GUIView::embed_settings_window()
{
    if (!settingsLayout) {
        qDebug("layout is null!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
        return;
    }
    if (m_store)
        m_store->embed_in_layout(this, settingsLayout);
}

const QList<SkinShortcut *> &GUIView::keyboard_shortcuts() const
{
    return m_shortcuts;
}

bool GUIView::deck_playing(int deck) const
{
    // The range test comes first, so deck 0 or 5 gives false instead of reading outside the array;
    // deck 3 reads entry 2.
    return deck >= 1 && deck <= 4 && m_deckPlaying[size_t(deck - 1)];
}

float GUIView::audio_load() const
{
    return m_audioLoad;
}

void GUIView::update_loop()
{
    ++m_tickCount;
    // At a load of 0.8 the divisor is 4, so ticks 4, 8 and 12 draw; at 0.6 it is 2.
    const quint32 every = m_audioLoad >= 0.75f ? 4 : m_audioLoad >= 0.5f ? 2 : 1;
    const bool draws = m_tickCount % every == 0;
    if (draws)
        emit vsyncUpdate();
    // The run ends on a tick that drew, so a one-tick request is drawn.
    if (++m_quietTicks > kQuietTicks && draws)
        m_displayTimer->stop();
}

void GUIView::requestDisplayTick(bool keepAwake)
{
    // Without keepAwake a sleeping timer starts at the limit: 60 becomes 61 on the next tick,
    // which stops the timer if it draws. With a divisor of 4 that can take up to four ticks. A
    // timer already running keeps its remaining time.
    if (keepAwake)
        m_quietTicks = 0;
    else if (!m_displayTimer->isActive())
        m_quietTicks = kQuietTicks;
    if (!m_settingsShown && !m_displayTimer->isActive())
        m_displayTimer->start();
}

void GUIView::hideBar()
{
    // Once per showing: settings_closed connects it again.
    disconnect(m_hideBarConnection);
    m_settingsShown = true;
    m_displayTimer->stop();
    set_shortcuts_enabled(false);
}

void GUIView::settings_closed()
{
    // The disconnect in hideBar cleared the handle, so it tests false here. If hideBar has not
    // run, the old connection still stands, and a second one would call hideBar twice.
    if (m_store && !m_hideBarConnection)
        m_hideBarConnection = connect(m_store.data(), &settings_manager::hideBar, this, [this] { hideBar(); });
    m_settingsShown = false;
    m_quietTicks = 0;
    m_displayTimer->start();
    set_shortcuts_enabled(true);
}

void GUIView::received_audio_visual_changed(AUDIOEnum, int, QVariant value)
{
    VisualsSource visuals;
    if (value.canConvert<VisualsSource>())
        visuals = value.value<VisualsSource>();
    // A load that is not a number counts as low.
    m_audioLoad = std::isnan(visuals.load) ? 0.0f : visuals.load;
}

void GUIView::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value)
{
    react_to_property(property, channel, value);
    relay_property(property, channel, value);
}

void GUIView::relay_property(AUDIOEnum property, int channel, const QVariant &value)
{
    emit send_audio_property_changed(property, channel, value);
    m_router->route(property, channel, value);
}

void GUIView::received_error(dj::DJErrorEnum property, int channel, QVariant value)
{
    emit send_error(property, channel, value);
}

void GUIView::receive_action(UIActionEnum action, int channel, control_value value)
{
    switch (action) {
    case UI_NOTHING:
        return;
    case UI_CLOSE:
        if (int(value.value) == restartCode) {
            emit send_ui_action(UI_CLOSE, 0, value);
            return;
        }
        m_closeByAction = true;
        {
            // The handler is called directly, not through QWidget::close(), which would hide the
            // window after an accepted event. The flag above is set first so that it holds during
            // the call.
            QCloseEvent close;
            closeEvent(&close);
        }
        return;
    case UI_MINIMIZE:
    case UI_MAXIMIZE:
    case UI_FULL_SCREEN:
        change_window_state(action, true);
        return;
    case UI_ABOUT:
        // Help mode; the engine never hears it.
        collect_help_balloons(false);
        helpOverlay->showHelp(true, false);
        QCoreApplication::processEvents();
        return;
    case UI_SETTINGS:
        if (m_store)
            m_store->show_settings(true);
        set_shortcuts_enabled(false);
        return;
    case UI_LOAD:
        check_and_send_load(channel, value);
        return;
    default:
        break;
    }
    if (action < 0 || action >= UI_ACTION_COUNT) {
        qWarning("Action %d is unknown; ignored", int(action));
        return;
    }
    emit send_ui_action(action, channel, value);
}

void GUIView::check_and_send_load(int channel, const control_value &value)
{
    const QString &locator = value.text;
    // This marker names no file and has none of the prefixes tested below, so it needs its own way
    // through, open only with the temporary flag set.
    if (locator == qobuzTrackLoad && value.temporary) {
        emit send_ui_action(UI_LOAD, channel, value);
        return;
    }
    const bool accepted = locator.startsWith(QLatin1String("QOBUZ~")) || QFileInfo(locator).isFile()
                          || isStreamLocator(locator);
    if (!accepted)
        return;
    // suffix() is the part after the last dot, so "set.v2.DJZ" counts as a pack too.
    if (QFileInfo(locator).suffix().toLower() == QLatin1String("djz")) {
        open_pack_import(channel, value);
        return;
    }
    emit send_ui_action(UI_LOAD, channel, value);
}

void GUIView::open_pack_import(int channel, const control_value &value)
{
    // Only the minimised bit is cleared, so a maximised or full-screen window comes back in that
    // state.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    QDir().mkpath(common::getSamplesPath());
    // The archive itself never reaches the engine: the import unpacks it and
    // sends the load again with the pack description it holds.
    const bool skipQuestion = value.extra.canConvert<bool>() && value.extra.toBool();
    auto *dialog = new sample_unpack_widget(UI_LOAD, channel, value, skipQuestion, this);
    // The load the dialog sends comes back through receive_action and is checked like any other.
    connect(dialog, &sample_unpack_widget::send_ui_action, this, &GUIView::receive_action);
    dialog->show();
}

void GUIView::set_shortcuts_enabled(bool enabled)
{
    for (SkinShortcut *shortcut : qAsConst(m_shortcuts))
        shortcut->setEnabled(enabled);
}

} // namespace dj::view

/*
 * Main window that relays actions and errors as signals, passes engine properties on, and paces
 * repainting. Repaint requests start a timer whose ticks become vsyncUpdate, thinned by the last
 * reported audio load, and the timer stops itself when requests cease.
 */
#include "view/skin/gui_view.h"

#include "common/engine_types.h"
#include "view/skin/property_router.h"

#include <QCloseEvent>
#include <QStatusBar>
#include <QTimer>

namespace dj::view {

namespace {
// About a second of display ticks.
constexpr int kQuietTicks = 60;
} // namespace

GUIView::GUIView(QWidget *parent)
    : QMainWindow(parent)
    , m_router(new PropertyRouter(this))
    , m_displayTimer(new QTimer(this))
{
    m_displayTimer->setTimerType(Qt::PreciseTimer);
    m_displayTimer->setInterval(16);
    connect(m_displayTimer, &QTimer::timeout, this, &GUIView::update_loop);
}

PropertyRouter *GUIView::propertyRouter() const
{
    return m_router;
}

void GUIView::update_loop()
{
    ++m_ticks;
    // At a load of 0.8 one tick in four is passed on, about every 64 ms.
    const quint64 every = m_audioLoad >= 0.75f ? 4 : m_audioLoad >= 0.5f ? 2 : 1;
    if (m_ticks % every == 0)
        emit vsyncUpdate();
    // This counts timer ticks, not emitted updates, so a high load does not delay the stop. The
    // 61st tick after the last request stops the timer, about 976 ms later.
    if (++m_quietTicks > kQuietTicks)
        m_displayTimer->stop();
}

void GUIView::requestDisplayTick()
{
    m_quietTicks = 0;
    // Starting an active timer would restart its interval, and frequent requests could then keep
    // putting the tick off.
    if (!m_displayTimer->isActive())
        m_displayTimer->start();
}

void GUIView::received_audio_visuals_changed(AUDIOEnum, int, QVariant value)
{
    m_audioLoad = value.value<VisualsSource>().load;
}

void GUIView::change_window_state(int action, int)
{
    switch (action) {
    case 2:
        showMinimized();
        break;
    case 3:
        if (isMaximized())
            showNormal();
        else
            showMaximized();
        break;
    case 4:
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
        break;
    default:
        break;
    }
}

void GUIView::received_audio_property_changed(AUDIOEnum code, int channel, QVariant value)
{
    // Slots connected directly to the signal run before the router's receivers.
    emit send_audio_property_changed(code, channel, value);
    m_router->route(code, channel, value);
}

void GUIView::received_error(dj::DJErrorEnum error, int channel, QVariant value)
{
    emit send_error(error, channel, value);
}

void GUIView::receive_action(UIActionEnum action, int channel, control_value value)
{
    emit send_ui_action(action, channel, value);
}

void GUIView::hideBar()
{
    statusBar()->hide();
}

void GUIView::showBar()
{
    statusBar()->show();
}

void GUIView::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps Qt from closing the window here; only the action goes out.
    event->ignore();
    emit send_ui_action(UI_CLOSE, 0, control_value::auto_value());
}

} // namespace dj::view

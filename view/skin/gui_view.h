#pragma once

#include "common/engine_types.h"
#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/ui_actions.h"

#include <QMainWindow>
#include <QVariant>

class QTimer;

namespace dj::view {

class PropertyRouter;

// The top-level window of the program: carries every action of the window
// and its views out as send_ui_action and takes engine state in.
class GUIView : public QMainWindow
{
    Q_OBJECT
public:
    explicit GUIView(QWidget *parent = nullptr);

    // 2 minimises, 3 maximises (or restores a maximised window), 4 switches
    // full screen on or off; other actions are ignored.
    void change_window_state(int action, int flag);

    // Hands each engine property to the skin views that listen to it.
    PropertyRouter *propertyRouter() const;

signals:
    void send_ui_action(UIActionEnum action, int channel, control_value value);
    // Every engine property, re-emitted in the GUI thread.
    void send_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void send_error(DJErrorEnum property, int channel, QVariant value);
    // The display tick: skin views repaint what changed since the last one.
    void vsyncUpdate();

public slots:
    virtual void received_audio_property_changed(AUDIOEnum code, int channel, QVariant value);
    virtual void received_error(dj::DJErrorEnum error, int channel, QVariant value);
    // The engine's visual data; its processor load thins out the display tick.
    void received_audio_visuals_changed(AUDIOEnum code, int channel, QVariant value);
    // Runs every 16 ms: emits vsyncUpdate on every tick, on every 2nd while
    // the audio load is at least 0.5 and on every 4th while it is at least 0.75.
    // Stops once no view asked for a repaint for a second.
    void update_loop();
    // A view has something to draw: the tick runs (again).
    void requestDisplayTick();
    virtual void receive_action(UIActionEnum action, int channel, control_value value);
    void hideBar();
    void showBar();

protected:
    // Closing the window is the close action: the main controller ends the
    // program, and deletes the window on the way.
    void closeEvent(QCloseEvent *event) override;

private:
    PropertyRouter *m_router;
    QTimer *m_displayTimer;
    quint64 m_ticks = 0;
    int m_quietTicks = 0; // ticks since the last repaint request
    float m_audioLoad = 0.0f;
};

} // namespace dj::view

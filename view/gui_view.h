#pragma once

#include "common/engine_types.h"
#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/ui_actions.h"

#include <QMainWindow>
#include <QVariant>

namespace dj::view {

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

signals:
    void send_ui_action(UIActionEnum action, int channel, control_value value);

public slots:
    virtual void received_audio_property_changed(AUDIOEnum code, int channel, QVariant value);
    virtual void received_error(dj::DJErrorEnum error, int channel, QVariant value);
    virtual void receive_action(UIActionEnum action, int channel, control_value value);
    void hideBar();
    void showBar();

protected:
    // Closing the window is the close action: the main controller ends the
    // program, and deletes the window on the way.
    void closeEvent(QCloseEvent *event) override;
};

} // namespace dj::view

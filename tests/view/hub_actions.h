#pragma once

#include "common/control_value.h"
#include "common/ui_actions.h"
#include "view/window/gui_view.h"

#include <QObject>

#include <vector>

namespace dj::test {

// One action as the hub hands it on to the engine.
struct HubAction
{
    UIActionEnum action;
    int channel;
    control_value value;
};

// Records the actions a hub sends to the engine, or those a view sends to
// its hub before the hub's own checks.
class HubActions
{
public:
    HubActions() = default;
    explicit HubActions(view::GUIView &hub) { record(&hub, &view::GUIView::send_ui_action); }

    template<class Sender>
    void record(Sender *sender, void (Sender::*signal)(UIActionEnum, int, control_value))
    {
        QObject::connect(sender, signal, &m_context, [this](UIActionEnum action, int channel, const control_value &value) {
            sent.push_back({action, channel, value});
        });
    }

    std::vector<HubAction> sent;

private:
    QObject m_context;
};

} // namespace dj::test

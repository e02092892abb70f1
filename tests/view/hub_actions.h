#pragma once

#include "common/control_value.h"
#include "common/ui_actions.h"
#include "view/skin/gui_view.h"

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

// Records the actions a hub sends to the engine.
class HubActions
{
public:
    explicit HubActions(view::GUIView &hub)
    {
        QObject::connect(&hub, &view::GUIView::send_ui_action, &m_context,
                         [this](UIActionEnum action, int channel, const control_value &value) {
                             sent.push_back({action, channel, value});
                         });
    }

    std::vector<HubAction> sent;

private:
    QObject m_context;
};

} // namespace dj::test

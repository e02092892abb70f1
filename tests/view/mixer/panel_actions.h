#pragma once

#include "tests/view/button_test_support.h"
#include "tests/view/skin_harness.h"
#include "view/buttons/button_view.h"
#include "view/sliders/slider_view.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace dj::test {

// Records what every skin button and slider of a panel sends, and works them
// as the DJ does: a click on a button, a move of a slider.
class PanelActions
{
public:
    explicit PanelActions(QWidget &panel)
    {
        for (view::button_view *button : panel.findChildren<view::button_view *>())
            QObject::connect(button, &view::button_view::do_action, &m_context, record(button));
        for (view::slider_view *slider : panel.findChildren<view::slider_view *>())
            QObject::connect(slider, &view::slider_view::do_action, &m_context, record(slider));
    }

    // What the element sent since the last call.
    std::vector<SentAction> click(view::button_view *button)
    {
        sendMouse(*button, QEvent::MouseButtonPress, Qt::LeftButton);
        sendMouse(*button, QEvent::MouseButtonRelease, Qt::LeftButton);
        return take(button);
    }
    std::vector<SentAction> move(view::slider_view *slider, int value = 20000)
    {
        slider->receive_value_changed(value);
        return take(slider);
    }
    // What the element sent since the last call, by other means.
    std::vector<SentAction> sentBy(QObject *element) { return take(element); }

private:
    struct Sent
    {
        QObject *sender;
        SentAction action;
    };

    std::function<void(UIActionEnum, int, const control_value &)> record(QObject *sender)
    {
        return [this, sender](UIActionEnum action, int channel, const control_value &value) {
            m_sent.push_back({sender, {action, channel, value}});
        };
    }
    std::vector<SentAction> take(QObject *sender)
    {
        std::vector<SentAction> taken;
        for (const Sent &sent : m_sent) {
            if (sent.sender == sender)
                taken.push_back(sent.action);
        }
        m_sent.clear();
        return taken;
    }

    std::vector<Sent> m_sent;
    QObject m_context;
};

} // namespace dj::test

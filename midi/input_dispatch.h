#pragma once

#include "common/control_value.h"
#include "common/repeater_buttons.h"
#include "common/ui_actions.h"
#include "midi/mapping_model.h"

#include <functional>

namespace dj::midi {

// Turns the raw value a controller message gave a binding into the actions it
// sends, and keeps what held buttons repeat: the buttons with a repeat
// interval, the pitch buttons and the browser scroll buttons. One input
// thread's loop owns it; the binding list is the thread's, under its lock.
class InputDispatch
{
public:
    using Sink = std::function<void(UIActionEnum action, int channel, const control_value &value)>;

    InputDispatch(Sink sink, RepeaterButtons::Clock clock);

    // One binding whose input matched with the raw value (7-bit unless fourteenBit).
    void handle(const ControlMapping &binding, qint64 raw, bool fourteenBit, bool takeoverArmed);
    // Sends every repeat of a held button that has come due.
    void sendDueRepeats();
    // Once per pass of the loop: the pitch and browser scroll repeats.
    void repeatHeld();

private:
    struct Hold
    {
        bool held = false;
        control_value value;
    };

    void send(const ControlMapping &binding, control_value value, const ControlInput &input);
    void release(const ControlMapping &binding, control_value value, const ControlInput &input);
    void emitAction(int action, int channel, const control_value &value);

    Sink m_sink;
    RepeaterButtons m_repeater;
    std::array<Hold, 2> m_pitchHolds;
    int m_pitchPasses = 0;
    Hold m_browseHold;
    int m_browsePasses = 0;
    int m_browseInterval;
};

} // namespace dj::midi

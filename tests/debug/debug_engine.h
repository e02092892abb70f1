#pragma once

#include "tests/view/skin_harness.h"

#include <vector>

namespace dj::test {

// The fake engine with what the debug window talks to besides positions: the
// unthrottled property reports and the raw actions, which it records.
class DebugEngine : public FakeEngine
{
    Q_OBJECT
public:
    DebugEngine() { registerEngineMetaTypes(); }

    template<typename T>
    void property(AUDIOEnum code, int channel, const T &value)
    {
        emit send_audio_property_changed(code, channel, QVariant::fromValue(value));
    }

    std::vector<SentAction> actions;

signals:
    void send_audio_property_changed(AUDIOEnum property, int channel, QVariant value);

public slots:
    void received_ui_action(UIActionEnum action, int channel, control_value value)
    {
        actions.push_back({action, channel, value});
    }
};

} // namespace dj::test

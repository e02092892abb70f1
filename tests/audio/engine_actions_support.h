#pragma once

// Drives the engine's action dispatcher from a test and records what the
// engine reports, as it reports it (before the property cache), in order.

#include "audio/bass_control.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/wait_for.h"

#include <QObject>
#include <QVariant>
#include <QVector>

#include <functional>
#include <mutex>

namespace dj::audio::test {

struct EngineReport
{
    AUDIOEnum code;
    int channel;
    QVariant value;
};

struct EngineError
{
    int signalCode;
    int channel;
    UIDJError record;
};

// Runs fn in the engine thread and returns when it is done.
inline void onEngine(BassControl *engine, const std::function<void()> &fn)
{
    dj::test::runInThreadOf(engine, fn);
}

// Runs one action in the engine thread, as a queued call of a view would,
// and returns once it has run.
inline void dispatch(BassControl *engine, UIActionEnum action, int channel, const control_value &value = {})
{
    onEngine(engine, [&] { engine->received_ui_action(action, channel, value); });
}

// A value of a button press (or its release) carrying a number.
inline control_value buttonValue(bool pressed, double number = 0.0, ControlValueKind kind = CV_SET)
{
    control_value value;
    value.kind = kind;
    value.value = number;
    value.hasValue = true;
    value.pressed = pressed;
    return value;
}

// The engine's property reports and errors, recorded in the engine thread as
// they are made: what an action reports is here when dispatch returns. Let it
// outlive the engine.
class EngineRecorder
{
public:
    explicit EngineRecorder(BassControl *engine)
    {
        QObject::connect(
            engine, &BassControl::send_audio_property_changed, &m_context,
            [this](AUDIOEnum code, int channel, QVariant value) {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_reports.append({code, channel, value});
            },
            Qt::DirectConnection);
        QObject::connect(
            engine, &BassControl::send_error, &m_context,
            [this](DJErrorEnum code, int channel, QVariant value) {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_errors.append({int(code), channel, value.value<UIDJError>()});
            },
            Qt::DirectConnection);
    }

    QVector<EngineReport> reports() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

    QVector<EngineReport> of(AUDIOEnum code) const
    {
        QVector<EngineReport> found;
        for (const EngineReport &report : reports()) {
            if (report.code == code)
                found.append(report);
        }
        return found;
    }

    // The channels of the reports of a code, in order.
    QVector<int> channelsOf(AUDIOEnum code) const
    {
        QVector<int> channels;
        for (const EngineReport &report : of(code))
            channels.append(report.channel);
        return channels;
    }

    QVector<EngineError> errors() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }

    bool waitFor(AUDIOEnum code, int count = 1) const
    {
        return dj::test::waitFor([&] { return of(code).size() >= count; });
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.clear();
        m_errors.clear();
    }

private:
    mutable std::mutex m_mutex;
    QVector<EngineReport> m_reports;
    QVector<EngineError> m_errors;
    // Declared last, so its connections go first.
    QObject m_context;
};

} // namespace dj::audio::test

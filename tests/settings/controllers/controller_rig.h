#pragma once

// Fake controllers plugged in, in use and opened by the controller manager,
// for the mapping editors' tests. The manager and the per-controller lists
// are cleared again at the end.

#include "common/app_settings.h"
#include "common/meta_types.h"
#include "midi/mapping_model.h"
#include "midi/midi_controller.h"
#include "midi/midi_utils.h"
#include "tests/support/fake_controllers.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QStringList>

#include <atomic>

namespace dj::test {

inline console_id consoleNamed(const QString &name)
{
    console_id id;
    id.names = QStringList{name};
    return id;
}

inline void clearControllerLists()
{
    midi::activeConsoles.clear();
    midi::deviceMappings.clear();
    midi::deviceHeaders.clear();
    midi::deviceOnStart.clear();
    midi::deviceOnExit.clear();
    midi::deviceHelpUrls.clear();
    midi::deviceMasterFlags.clear();
    midi::deviceColors.clear();
    app_settings::instance().learnModeActive = false;
}

class ControllerRig
{
public:
    ControllerRig()
    {
        common::registerCommonMetaTypes();
        qRegisterMetaType<console_id>("console_id");
        // Identity queries that nobody answers wait on a clock that runs only as they sleep.
        midi::MidiClock::install([this] { return m_queryTime.load(); },
                                 [this](int milliseconds) {
                                     m_queryTime.store(m_queryTime.load() + milliseconds / 1000.0);
                                 });
        clearControllerLists();
    }

    ~ControllerRig()
    {
        midi::MidiController::deleteInstance();
        midi::MidiClock::install({}, {});
        clearControllerLists();
    }

    ControllerRig(const ControllerRig &) = delete;
    ControllerRig &operator=(const ControllerRig &) = delete;

    // Plugs the ports in, puts them in use and waits until the manager has opened both streams of each.
    bool plugIn(const QStringList &ports)
    {
        for (const QString &port : ports) {
            midi.addPort(port);
            midi::activeConsoles.append(consoleNamed(port));
        }
        midi::MidiController *manager = midi::MidiController::instance();
        return manager->rescanDevices() && waitFor([&] {
                   for (const QString &port : ports) {
                       if (midi.openStreams(port) != 2)
                           return false;
                   }
                   return true;
               });
    }

    TempHome home;
    FakeMidiBackend midi;
    FakeHidBackend hid;

private:
    std::atomic<double> m_queryTime{0};
};

} // namespace dj::test

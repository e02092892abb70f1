#pragma once

// What the controller tests share: a private home, fake MIDI and HID
// backends, a query clock that runs only as the identity queries sleep, small
// mapping files, and fake controllers plugged in and opened by the manager.
// The manager and the per-controller lists are cleared again at the end.

#include "common/app_settings.h"
#include "common/meta_types.h"
#include "common/settings_manager.h"
#include "midi/mapping_model.h"
#include "midi/midi_controller.h"
#include "midi/midi_utils.h"
#include "settings/controllers/settings_hardware_control.h"
#include "tests/support/fake_controllers.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QStringList>
#include <QTimer>

#include <atomic>

#include <gtest/gtest.h>

namespace dj::test {

inline console_id consoleNamed(const QString &name)
{
    console_id id;
    id.names = QStringList{name};
    return id;
}

// A mapping file of the port's controller whose note 0x3C button plays deck 1.
inline QByteArray playMapping(const QString &port, const QString &mapName, const QString &description = {})
{
    return QStringLiteral(R"(<!DOCTYPE MidiML>
<midi name="%1" map-name="%2" description="%3">
 <midi-device>
  <control name="play"><input message="903C{value}"/></control>
 </midi-device>
 <midi-map>
  <map name="play" action="chann=1  action=play value=&quot;auto&quot;"/>
 </midi-map>
</midi>
)")
        .arg(port, mapName, description)
        .toUtf8();
}

// Chooses entry `index` of the next pop-up menu; the texts it showed land in shown.
inline void chooseMenuEntry(int index, QStringList *shown)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, index, shown] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer->stop();
        timer->deleteLater();
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions)
            shown->append(action->text());
        if (index < actions.size())
            actions.at(index)->trigger();
        menu->close();
    });
    timer->start(5);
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
        midi::registerMappingMetaTypes();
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
        settings_manager::save_and_close();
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

    QString userMidiFolder() const { return home.dataFolder() + QStringLiteral("/midi"); }

    QString putMapping(const QString &fileName, const QByteArray &bytes)
    {
        QDir().mkpath(userMidiFolder());
        const QString path = userMidiFolder() + QLatin1Char('/') + fileName;
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    static void storeConfigured(const QList<console_id> &controllers)
    {
        QString keys;
        for (const console_id &id : controllers)
            keys += id.toString() + QLatin1Char(';');
        settings_manager::instance()->set_value(SETTINGS_MIDI, QStringLiteral("midi-devices"),
                                                settings_hardware_control::encodeSetting(keys));
    }

    TempHome home;
    FakeMidiBackend midi;
    FakeHidBackend hid;

private:
    std::atomic<double> m_queryTime{0};
};

// The rig as a test fixture.
class ControllerTest : public ::testing::Test, public ControllerRig
{
};

} // namespace dj::test

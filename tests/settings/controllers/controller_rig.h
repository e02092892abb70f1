#pragma once

// What the controller page tests share: a private home, fake MIDI and HID
// backends, a query clock that runs only as the identity queries sleep, and
// small mapping files.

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

#include <QApplication>
#include <QDir>
#include <QMenu>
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

class ControllerRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        common::registerCommonMetaTypes();
        midi::registerMappingMetaTypes();
        midi::MidiClock::install([this] { return m_queryTime.load(); },
                                 [this](int ms) { m_queryTime.store(m_queryTime.load() + ms / 1000.0); });
    }

    void TearDown() override
    {
        midi::MidiController::deleteInstance();
        midi::MidiClock::install({}, {});
        midi::activeConsoles.clear();
        midi::deviceMappings.clear();
        midi::deviceHeaders.clear();
        settings_manager::save_and_close();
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

} // namespace dj::test

// The master output selector over the audio layer's fake devices: which
// devices it lists, the device test that hides a device that does not open,
// the test sound on a row's icon and the choice restored from the settings.

#include "audio/engine/bass_control.h"
#include "audio/engine/master_out_port.h"
#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_device_lists.h"
#include "common/settings_manager.h"
#include "midi/midi_controller.h"
#include "midi/midi_utils.h"
#include "platform/audio/bass.h"
#include "platform/audio/engine/device_backend.h"
#include "tests/support/fake_controllers.h"
#include "tests/support/fake_devices.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"
#include "tests/view/fake_cards_engine.h"
#include "view/mixer/master_out_combo_box.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <atomic>

namespace {

using dj::audio::AudioDeviceLists;
using dj::audiolayer::DeviceFamily;
using dj::view::MasterOutComboBox;

// The layer remembers devices for the whole run: every test names its own cards.
dj::audiolayer::DeviceDescription card(const std::string &name, int rate = 44100)
{
    return dj::test::alsaDevice(name, 2, 0, rate);
}

class MasterOutSelector : public dj::test::FakeCardsEngine
{
protected:
    // The cards of the system, as the audio page lists them.
    void plug(std::vector<dj::audiolayer::DeviceDescription> cards)
    {
        const int count = int(cards.size());
        m_fake->setFamilyDevices(DeviceFamily::Alsa, std::move(cards));
        // The family sees them once its device watch has looked.
        ASSERT_TRUE(dj::test::waitFor([&] {
            AudioDeviceLists::refresh();
            return deviceIndex(QStringLiteral("No sound")) == -1 && AudioDeviceLists::outputs.size() == count;
        }));
    }

    int deviceIndex(const QString &name) const
    {
        for (int i = 0; i < AudioDeviceLists::outputs.size(); ++i) {
            if (AudioDeviceLists::outputs.at(i)->name() == name)
                return i;
        }
        return -1;
    }

    static QStringList shownItems(MasterOutComboBox &box)
    {
        QStringList items;
        for (int row = 0; row < box.count(); ++row) {
            if (!box.listView()->isRowHidden(row))
                items << box.itemText(row);
        }
        return items;
    }

    static void store(const char *key, const QString &value)
    {
        dj::settings_manager::instance()->set_value(SETTINGS_AUDIO, QLatin1String(key), value);
    }

};

TEST_F(MasterOutSelector, ListsOffAndTheOutputsButTheControllersAndTheMainOutput)
{
    m_midi.addPort(QStringLiteral("DJ-One"));
    m_midi.addPort(QStringLiteral("Pads"));
    ASSERT_TRUE(dj::midi::MidiController::instance()->rescanDevices());
    plug({card("main"), card("DJ-One Audio"), card("spare"), card("Pads Out"), card("booth")});

    MasterOutComboBox box(nullptr);
    box.refreshDevices(deviceIndex(QStringLiteral("Card main")));

    EXPECT_EQ(shownItems(box), QStringList({"Off", "Card spare", "Card booth"}));
    EXPECT_EQ(box.itemData(0).toInt(), -1);
    EXPECT_EQ(box.itemData(1).toInt(), deviceIndex(QStringLiteral("Card spare")));
    EXPECT_EQ(box.currentIndex(), 0);
}

TEST_F(MasterOutSelector, ADeviceThatFailsItsTestIsHiddenAndStaysOut)
{
    plug({card("fine"), card("gone")});
    MasterOutComboBox box(nullptr);
    box.refreshDevices(-1);
    ASSERT_EQ(shownItems(box), QStringList({"Off", "Card fine", "Card gone"}));
    // Unplugged while the list was made.
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card("fine")});

    box.showPopup();
    EXPECT_EQ(shownItems(box), QStringList({"Off", "Card fine"}));
    box.hidePopup();
    // Still a working choice.
    box.setCurrentIndex(1);
    EXPECT_EQ(box.currentText(), QStringLiteral("Card fine"));

    // A new cycle tests again, without the device that failed.
    EXPECT_TRUE(box.stopPreview(true));
    box.refreshDevices(-1);
    EXPECT_EQ(shownItems(box), QStringList({"Off", "Card fine"}));
    EXPECT_FALSE(box.stopPreview(false));
}

TEST_F(MasterOutSelector, TheStoredChoiceIsSelectedAgain)
{
    plug({card("hall"), card("lounge")});
    store("internal-soundcard-mix-out", QStringLiteral("yes"));
    store("default-master", QStringLiteral("Card lounge"));
    dj::settings_manager::save_and_close();

    {
        MasterOutComboBox box(nullptr);
        box.refreshDevices(-1);
        EXPECT_EQ(box.currentText(), QStringLiteral("Card lounge"));
    }
    // Excluded, or switched off: "Off".
    {
        MasterOutComboBox box(nullptr);
        box.refreshDevices(deviceIndex(QStringLiteral("Card lounge")));
        EXPECT_EQ(box.currentIndex(), 0);
    }
    store("internal-soundcard-mix-out", QStringLiteral("no"));
    MasterOutComboBox box(nullptr);
    box.refreshDevices(-1);
    EXPECT_EQ(box.currentIndex(), 0);
}

// A click on a row's icon plays the test sound while the list stays open; a
// second click on it, a click on another row's icon, or its second running
// out, ends it.
TEST_F(MasterOutSelector, TheRowIconPlaysAndStopsTheTestSound)
{
    plug({card("left"), card("right")});
    MasterOutComboBox box(nullptr);
    box.resize(300, 30);
    box.show();
    box.refreshDevices(-1);
    box.showPopup();
    QCoreApplication::processEvents();
    ASSERT_FALSE(box.iconRect(1).isEmpty());
    ASSERT_FALSE(box.iconRect(2).isEmpty());
    const auto pointAt = [&box](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box.listView()->viewport(), &move);
    };
    dj::audio::MasterOutPort &port = dj::audio::MasterOutPort::instance();

    pointAt(box.iconRect(1).center());
    emit box.activated(1);
    EXPECT_EQ(box.previewingRow(), 1);
    EXPECT_TRUE(box.rowDelegate(1)->previewing());
    EXPECT_TRUE(port.testSoundPlaying());

    pointAt(box.iconRect(2).center());
    emit box.activated(2);
    EXPECT_EQ(box.previewingRow(), 2);
    EXPECT_FALSE(box.rowDelegate(1)->previewing());

    emit box.activated(2);
    EXPECT_EQ(box.previewingRow(), -1);
    EXPECT_FALSE(port.testSoundPlaying());

    // A click on the text is an ordinary choice.
    pointAt(box.iconRect(1).center() - QPoint(100, 0));
    emit box.activated(1);
    EXPECT_EQ(box.previewingRow(), -1);

    // Left alone, the test sound ends by itself after its second.
    pointAt(box.iconRect(1).center());
    emit box.activated(1);
    ASSERT_EQ(box.previewingRow(), 1);
    EXPECT_TRUE(dj::test::waitFor([&] { return box.previewingRow() == -1; }));
    EXPECT_FALSE(box.rowDelegate(1)->previewing());
    EXPECT_FALSE(port.testSoundPlaying());
}

} // namespace

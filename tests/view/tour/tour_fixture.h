#pragma once

// The first-run tour over fake controllers and the audio layer's fake cards,
// with the engine on the no-sound device.

#include "audio/outputs/audio_device.h"
#include "tests/support/fake_devices.h"
#include "tests/support/wait_for.h"
#include "tests/view/fake_cards_engine.h"
#include "view/popups/super_view.h"
#include "view/tour/easy_start.h"
#include "view/tour/tour_widgets.h"

#include <gtest/gtest.h>


namespace dj::test {

using dj::audio::AudioDeviceLists;
using dj::audiolayer::DeviceFamily;

class TourFixture : public FakeCardsEngine
{
protected:
    void SetUp() override
    {
        FakeCardsEngine::SetUp();
        EasyStart::resumePage = 0;
    }

    void TearDown() override
    {
        m_tour.reset();
        FakeCardsEngine::TearDown();
    }

    // The system's cards: the computer's own ("Card main", 2 channels) and,
    // for a controller, its card ("Card <name> Audio") with its channels.
    void plugCards(int controllerChannels)
    {
        std::vector<dj::audiolayer::DeviceDescription> cards{dj::test::alsaDevice("main", 2)};
        if (controllerChannels > 0)
            cards.push_back(dj::test::alsaDevice(m_controller.toStdString() + " Audio", controllerChannels));
        // The sound cards' own list (for the controller's card) and the family's.
        m_fake->setOutputs(cards);
        m_fake->setFamilyDevices(DeviceFamily::Alsa, std::move(cards));
        ASSERT_TRUE(dj::test::waitFor([&] {
            AudioDeviceLists::refresh();
            return deviceIndex(QStringLiteral("Card main")) >= 0;
        }));
    }

    // A controller whose mapping gives it a sound card of `channels` channels.
    void plugController(int channels, bool volume)
    {
        m_midi.addPort(m_controller);
        dj::midi::MidiController *controllers = dj::midi::MidiController::instance();
        ASSERT_TRUE(controllers->rescanDevices());
        dj::console_id id;
        id.names = QStringList{m_controller};
        id.channels = channels;
        id.volume = volume;
        controllers->updateDeviceIdentity(id);
    }

    static int deviceIndex(const QString &name)
    {
        for (int i = 0; i < AudioDeviceLists::outputs.size(); ++i) {
            if (AudioDeviceLists::outputs.at(i)->name() == name)
                return i;
        }
        return -1;
    }

    // The audio page as the tour sees it: selections are recorded and the
    // selected device is the one chosen last.
    EasyStart &tour()
    {
        if (!m_tour) {
            EasyStart::Audio audio;
            audio.refreshDeviceList = [] { AudioDeviceLists::refresh(); };
            audio.selectAudioDevice = [this](int index, bool mixOut) {
                if (index < 0 || index >= AudioDeviceLists::outputs.size())
                    return false;
                m_selections.append({index, mixOut});
                m_selected = AudioDeviceLists::outputs.at(index);
                return true;
            };
            audio.selectDeviceByName = [this](const QString &name) { m_selectedByName.append(name); };
            audio.mixOutDevice = [](bool) { return QSharedPointer<dj::audio::AudioDevice>(); };
            audio.selectedDevice = [this] { return m_selected; };
            m_tour = std::make_unique<EasyStart>(nullptr, audio);
        }
        return *m_tour;
    }

    // Next as often as the pages allow, recording each page reached, until
    // the tour closes or the page is `last`.
    QList<int> nextUntil(int last)
    {
        QList<int> pages{tour().currentPage()};
        while (pages.size() < 20 && tour().currentPage() != last && tour().result() == 0) {
            tour().nextActivated();
            pages.append(tour().currentPage());
        }
        return pages;
    }

    QString m_controller = QStringLiteral("Ctl");
    QList<QPair<int, bool>> m_selections;
    QStringList m_selectedByName;
    QSharedPointer<dj::audio::AudioDevice> m_selected;
    std::unique_ptr<EasyStart> m_tour;
};

} // namespace dj::test

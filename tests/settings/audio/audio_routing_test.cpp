// The audio page's routing model over the audio layer's fake device backend:
// device lists, the stored routing and its fallback to the default routing.

#include "audio/outputs/audio_device.h"
#include "audio/engine/bass_control.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
#include "platform/audio/basswasapi.h"
#include "platform/audio/engine/device_backend.h"
#include "settings/audio/audio_routing.h"
#include "settings/audio/settings_audio.h"
#include "tests/settings/audio/audio_page_rig.h"
#include "tests/support/fake_devices.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"
#include "ui_settings_audio.h"

#include <QComboBox>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace dj::audio {
namespace {

using audiolayer::DeviceDescription;
using audiolayer::DeviceFamily;

// The layer remembers devices and their capabilities for the whole run:
// every test names its own cards.
DeviceDescription card(const std::string &id, int outputs)
{
    return dj::test::alsaDevice(id, outputs, 0, 48000);
}

// The inputs of the same card, which the family lists as a device of their own.
DeviceDescription inputsOf(const std::string &id, int inputs)
{
    DeviceDescription device = card(id, 0);
    device.driver += "-in";
    device.inputChannels = inputs;
    return device;
}

using test::ElementView;
using test::view;

class AudioRouting : public test::AudioPageRig
{
protected:
    std::vector<ElementView> build(bool defaultsOnly = false, int expectedCode = 9)
    {
        std::vector<AudioElement> elements;
        EXPECT_EQ(page().buildAudioElements(&elements, defaultsOnly).code, expectedCode);
        return view(elements);
    }
};

TEST_F(AudioRouting, WithoutSoundCardTheNoSoundDeviceCarriesTheMaster)
{
    EXPECT_EQ(build(), (std::vector<ElementView>{{ElementMaster, QStringLiteral("No sound"), false, 0, false}}));
    ASSERT_EQ(settings_audio::outputDevices.size(), 1);
    EXPECT_TRUE(settings_audio::inputDevices.isEmpty());
    EXPECT_EQ(page().getSelectedDevice(), settings_audio::outputDevices.front());
}

TEST_F(AudioRouting, DefaultRoutingFollowsTheCardsChannels)
{
    const struct
    {
        const char *id;
        int outputs, inputs;
        std::vector<ElementView> expected;
    } cases[] = {
        {"stereo", 2, 0, {{ElementMaster, "Card stereo", false, 0, false}}},
        {"mono", 1, 0, {{ElementMaster, "Card mono", false, 0, true}}},
        {"quad",
         4,
         2,
         {{ElementMaster, "Card quad", false, 0, false},
          {ElementHeadphones, "Card quad", false, 2, false},
          {ElementDeck1, "Card quad", true, 0, false}}},
        {"mic",
         2,
         1,
         {{ElementMaster, "Card mic", false, 0, false}, {ElementDeck1, "Card mic", true, 0, true}}},
        {"inputs",
         2,
         4,
         {{ElementMaster, "Card inputs", false, 0, false},
          {ElementDeck1, "Card inputs", true, 0, false},
          {ElementDeck2, "Card inputs", true, 2, false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<DeviceDescription> devices{card(c.id, c.outputs)};
        if (c.inputs > 0)
            devices.push_back(inputsOf(c.id, c.inputs));
        m_fake->setFamilyDevices(DeviceFamily::Alsa, devices);
        settings_audio::clearDeviceLists();
        EXPECT_EQ(build(), c.expected);
    }
}

TEST_F(AudioRouting, StoredRoutingIsReadAgainAndUnknownDevicesFallBackToTheDefault)
{
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card("a", 4), card("b", 2)});
    std::vector<AudioElement> elements;
    ASSERT_EQ(page().buildAudioElements(&elements, false).code, 9);
    // A routing of the second card: master on channels 3-4 and mono headphones.
    const QSharedPointer<AudioDevice> second = settings_audio::outputDevices.at(1);
    elements.clear();
    AudioElement master;
    master.device = second;
    master.channel = 2;
    AudioElement headphones = master;
    headphones.type = ElementHeadphones;
    headphones.mono = true;
    headphones.monoType = MonoRight;
    headphones.channel = 1;
    {
        // The page stores the device it was building for.
        std::vector<AudioElement> chosen;
        store("default-output", deviceIdentityText(*second));
        page().buildAudioElements(&chosen, true);
    }
    page().saveAudioElements({master, headphones, master});
    EXPECT_EQ(settings_manager::instance()->get_value(SETTINGS_AUDIO, QStringLiteral("audio-elements-num")),
              QStringLiteral("3"));

    const std::vector<ElementView> stored = build();
    EXPECT_EQ(stored, (std::vector<ElementView>{{ElementMaster, "Card b", false, 2, false},
                                                 {ElementHeadphones, "Card b", false, 1, true, MonoRight}}));
    std::vector<AudioElement> read;
    page().buildAudioElements(&read, false);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front().device, second); // the list's own object
    EXPECT_EQ(read.at(1).monoType, int(MonoRight));
    EXPECT_EQ(build(true), (std::vector<ElementView>{{ElementMaster, "Card b", false, 0, false}}));

    // The stored card is gone: the first device is chosen and its default routing built.
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card("a", 4)});
    EXPECT_EQ(build(), (std::vector<ElementView>{{ElementMaster, "Card a", false, 0, false},
                                                 {ElementHeadphones, "Card a", false, 2, false}}));

    // A stored element naming a device nobody has is dropped the same way.
    store("default-output", QStringLiteral("Card a;;2"));
    store("audio-elements-num", QStringLiteral("1"));
    settings_manager::instance()->set_value_map(
        SETTINGS_AUDIO, QStringLiteral("audioelement1"),
        {{QStringLiteral("type"), QStringLiteral("1")}, {QStringLiteral("device-name"), QStringLiteral("Ghost")},
         {QStringLiteral("device-type"), QStringLiteral("2")}});
    EXPECT_EQ(build(), (std::vector<ElementView>{{ElementMaster, "Card a", false, 0, false},
                                                 {ElementHeadphones, "Card a", false, 2, false}}));
}

// A stored choice whose type does not read as a number still finds its card
// by the device id; a page that chose no device stores nothing.
TEST_F(AudioRouting, StoredChoiceByIdAndNothingStoredWithoutChoice)
{
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card("g", 2), card("h", 2)});
    AudioElement element;
    page().saveAudioElements({element});
    settings_manager *settings = settings_manager::instance();
    EXPECT_TRUE(settings->get_value(SETTINGS_AUDIO, QStringLiteral("default-output_set")).isEmpty());
    EXPECT_TRUE(settings->get_value(SETTINGS_AUDIO, QStringLiteral("audio-elements-num")).isEmpty());

    store("default-output", QStringLiteral("Card h;h;stereo"));
    EXPECT_EQ(build(), (std::vector<ElementView>{{ElementMaster, "Card h", false, 0, false}}));
}

// A card whose name is not plain ASCII is listed and opened under either
// setting of the layer's Unicode option; with it on, its name reads right.
TEST_F(AudioRouting, CardNamesBeyondAsciiOpen)
{
    const DeviceDescription umlaut = card("\xc3\xbc", 2); // "Card ü"
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {umlaut});
    // The layer's names are UTF-8 and it says so.
    ASSERT_EQ(BASS_GetConfig(BASS_CONFIG_UNICODE), 1u);
    settings_audio::clearDeviceLists();
    const std::vector<ElementView> opened = view(page().getAudioElements(false));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().device, QStringLiteral("Card \u00fc"));
    if (BassControl::hasInstance()) {
        EXPECT_TRUE(BassControl::instance()->failedDevices().isEmpty());
    }
}

TEST_F(AudioRouting, SelectingADeviceStoresItsDefaultRoutingAndAnnouncesIt)
{
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card("select-a", 2), card("select-b", 4)});
    page().refreshDeviceList();
    ASSERT_EQ(settings_audio::outputDevices.size(), 2);
    QSignalSpy announced(&page(), &settings_audio::settings_audio_changed);
    for (int index : {-1, 2}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(page().selectAudioDevice(index, true));
    }
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(settings_manager::instance()->get_value(SETTINGS_AUDIO, QStringLiteral("default-output")).isEmpty());

    const int second = settings_audio::outputDevices.at(1)->name() == QLatin1String("Card select-b") ? 1 : 0;
    ASSERT_TRUE(page().selectAudioDevice(second, false));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(settings_manager::instance()->get_value(SETTINGS_AUDIO, QStringLiteral("internal-soundcard-mix-out")),
              QStringLiteral("no"));
    const std::vector<ElementView> routing{{ElementMaster, "Card select-b", false, 0, false},
                                           {ElementHeadphones, "Card select-b", false, 2, false}};
    // The page shows the new device and its rows at once.
    EXPECT_EQ(page().form()->_audioDeviceComboBox->currentText(), QStringLiteral("Card select-b (ALSA)"));
    EXPECT_EQ(view(page().editedElements()), routing);
    EXPECT_EQ(page().elementRows().size(), 2);
    EXPECT_EQ(build(), routing);
}

TEST_F(AudioRouting, RefreshKeepsPresentDevicesAndDropsGoneOnes)
{
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card("c", 2), card("d", 2), inputsOf("d", 2)});
    page().refreshDeviceList();
    ASSERT_EQ(settings_audio::outputDevices.size(), 2);
    ASSERT_EQ(settings_audio::inputDevices.size(), 1);
    const QSharedPointer<AudioDevice> d = settings_audio::outputDevices.at(1);
    EXPECT_TRUE(settings_audio::inputDevices.front()->isInput());

    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card("e", 2), card("d", 2)});
    page().refreshDeviceList();
    ASSERT_EQ(settings_audio::outputDevices.size(), 2);
    EXPECT_EQ(settings_audio::outputDevices.at(0), d); // kept ahead of the new one
    EXPECT_EQ(settings_audio::outputDevices.at(1)->name(), QStringLiteral("Card e"));
    EXPECT_TRUE(settings_audio::inputDevices.isEmpty());
}

TEST_F(AudioRouting, EngineGetsTheRoutingOnceADeviceOpens)
{
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card("f", 2)});
    EXPECT_EQ(view(page().getAudioElements(false)),
              (std::vector<ElementView>{{ElementMaster, "Card f", false, 0, false}}));
    // The trial mixer is gone again: the engine opens the device itself.
    EXPECT_EQ(settings_audio::outputDevices.front()->index(), -1);

    // Unplugged: once the engine's device watch has seen it, the no-sound device is what is left.
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {});
    ASSERT_TRUE(dj::test::waitFor([&] {
        BASS_WASAPI_DEVICEINFO info{};
        for (DWORD i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i) {
            if (QLatin1String(info.name) == QLatin1String("Card f"))
                return (info.flags & BASS_DEVICE_UNPLUGGED) != 0;
        }
        return false;
    }));
    EXPECT_EQ(view(page().getAudioElements(false)),
              (std::vector<ElementView>{{ElementMaster, "No sound", false, 0, false}}));
}

// The JACK family's servers are drivers with outputs and inputs, each side an
// object of its own; a driver named after both ASIO and Realtek is never listed.
TEST_F(AudioRouting, JackServersAreListedButNoRealtekAsioDriver)
{
    const auto server = [](const std::string &name) {
        DeviceDescription device = dj::test::jackServer(2, 2, 48000);
        device.name = name;
        device.driver = std::string("JACK Audio Connection Kit") + '\0' + name;
        return device;
    };
    m_fake->setFamilyDevices(DeviceFamily::Jack, {server("realtek asio"), server("Realtek HD"), server("ASIO4ALL")});
    page().refreshDeviceList();
    QStringList outputs;
    for (const QSharedPointer<AudioDevice> &device : qAsConst(settings_audio::outputDevices))
        outputs << deviceSelectorText(*device);
    EXPECT_EQ(outputs, (QStringList{QStringLiteral("Realtek HD (JACK)"), QStringLiteral("ASIO4ALL (JACK)")}));
    ASSERT_EQ(settings_audio::inputDevices.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(settings_audio::inputDevices.at(i)->isInput());
        EXPECT_FALSE(settings_audio::outputDevices.at(i)->isInput());
        EXPECT_NE(settings_audio::inputDevices.at(i), settings_audio::outputDevices.at(i));
    }
}

// A loopback input is no input; two cards that go at once both leave the list.
TEST_F(AudioRouting, LoopbackInputsAreNotListedAndCardsGoneTogetherLeaveTogether)
{
    DeviceDescription loopback = inputsOf("loop", 2);
    loopback.loopback = true;
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card("keep", 2), card("gone-1", 2), card("gone-2", 4), loopback});
    page().refreshDeviceList();
    EXPECT_EQ(settings_audio::outputDevices.size(), 3);
    EXPECT_TRUE(settings_audio::inputDevices.isEmpty());

    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card("keep", 2)});
    ASSERT_TRUE(dj::test::waitFor([&] {
        page().refreshDeviceList();
        return settings_audio::outputDevices.size() == 1;
    }));
    EXPECT_EQ(settings_audio::outputDevices.front()->name(), QStringLiteral("Card keep"));
}

// Stored elements: equal ones count once, an input of another card is dropped.
TEST_F(AudioRouting, StoredDuplicatesCountOnceAndInputsOfAnotherCardGo)
{
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card("ten", 4), inputsOf("ten", 2), card("other", 2),
                                                  inputsOf("other", 2)});
    store("default-output", QStringLiteral("Card ten;ten;2"));
    const auto group = [](int type, const char *device, int channel, bool input) {
        QMap<QString, QString> attributes{{QStringLiteral("type"), QString::number(type)},
                                          {QStringLiteral("device-name"), QLatin1String(device)},
                                          {QStringLiteral("device-id"), QLatin1String(device + 5)},
                                          {QStringLiteral("device-type"), QStringLiteral("2")},
                                          {QStringLiteral("channel"), QString::number(channel)}};
        if (input) {
            attributes.insert(QStringLiteral("input"), QStringLiteral("YES"));
            attributes[QStringLiteral("device-id")] += QStringLiteral("-in");
        }
        return attributes;
    };
    std::vector<QMap<QString, QString>> stored;
    for (int type = ElementMaster; type <= ElementDeck4; ++type)
        stored.push_back(group(type, "Card ten", 0, false));
    stored.push_back(group(ElementHeadphones, "Card ten", 2, false));
    stored.push_back(group(ElementMaster, "Card ten", 0, false)); // equal to the first
    stored.push_back(group(ElementDeck1, "Card ten", 0, true));
    stored.push_back(group(ElementDeck2, "Card other", 0, true)); // another card's input
    store("audio-elements-num", QString::number(stored.size()));
    for (size_t n = 0; n < stored.size(); ++n)
        settings_manager::instance()->set_value_map(SETTINGS_AUDIO, QStringLiteral("audioelement%1").arg(n + 1),
                                                    stored[n]);
    const std::vector<ElementView> built = build();
    ASSERT_EQ(built.size(), 8u);
    EXPECT_EQ(built.back(), (ElementView{ElementDeck1, "Card ten", true, 0, false}));
    EXPECT_EQ(std::count(built.begin(), built.end(), ElementView{ElementMaster, "Card ten", false, 0, false}), 1);
}

} // namespace
} // namespace dj::audio

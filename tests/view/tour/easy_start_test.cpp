// The first-run tour over fake controllers and the audio layer's fake cards:
// the roads through its pages, Back on a test page, and the language page.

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
#include "view/popups/super_view.h"
#include "view/tour/easy_start.h"
#include "view/tour/tour_widgets.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>

namespace {

using dj::audio::AudioDeviceLists;
using dj::audio::BassControl;
using dj::audiolayer::DeviceFamily;

class Tour : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    void SetUp() override
    {
        dj::midi::MidiClock::install([this] { return m_clock.load(); },
                                     [this](int ms) { m_clock.store(m_clock.load() + ms / 1000.0); });
        dj::audiolayer::setDeviceWatchIntervalForTests(2);
        auto fake = std::make_unique<dj::audiolayer::FakeDeviceBackend>(
            std::vector<dj::audiolayer::DeviceDescription>{}, std::vector<dj::audiolayer::DeviceDescription>{});
        m_fake = fake.get();
        dj::audiolayer::setDeviceBackendForTests(std::move(fake));
        BassControl::instance();
        EasyStart::resumePage = 0;
    }

    void TearDown() override
    {
        m_tour.reset();
        dj::audio::MasterOutPort::instance().stopTestSound();
        dj::midi::MidiController::deleteInstance();
        dj::midi::MidiClock::install({}, {});
        if (BassControl::hasInstance())
            BassControl::deleteInstance();
        AudioDeviceLists::clear();
        dj::audiolayer::setDeviceBackendForTests(nullptr);
        dj::audiolayer::setDeviceWatchIntervalForTests(1000);
        dj::settings_manager::save_and_close();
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

    std::atomic<double> m_clock{0};
    dj::test::TempHome m_home;
    dj::test::FakeMidiBackend m_midi;
    dj::audiolayer::FakeDeviceBackend *m_fake = nullptr;
    QString m_controller = QStringLiteral("Ctl");
    QList<QPair<int, bool>> m_selections;
    QStringList m_selectedByName;
    QSharedPointer<dj::audio::AudioDevice> m_selected;
    std::unique_ptr<EasyStart> m_tour;
};

struct RoadCase
{
    const char *name;
    int channels;
    bool volume;
    // The computer's 2-channel card is the selected one, smaller than the controller's.
    bool computerCardSelected;
    QList<int> pages;
};

TEST_F(Tour, TheControllerOutputRoadFollowsTheControllersSoundCard)
{
    const RoadCase cases[] = {
        {"4 channels", 4, false, false, {2, 5, 6, 12}},
        {"4 channels, volume", 4, true, false, {2, 3, 5, 6, 12}},
        {"4 channels, volume, too few speakers", 4, true, true, {2, 3, 4, 5, 6, 12}},
        {"2 channels", 2, false, false, {2, 5, 12}},
    };
    for (const RoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_tour.reset();
        // A controller of its own for each case: the device list changes.
        m_controller = QStringLiteral("Ctl") + QString::number(&c - cases);
        plugCards(c.channels);
        plugController(c.channels, c.volume);
        tour().set_page_mode(false);
        ASSERT_EQ(tour().currentPage(), 1);

        // The controller output: Next appears once the choice is made.
        tour().leftActivated();
        EXPECT_TRUE(tour().isLeftSelected());
        tour().nextActivated();
        ASSERT_FALSE(m_selections.isEmpty());
        EXPECT_EQ(m_selections.last(), qMakePair(deviceIndex(QStringLiteral("Card %1 Audio").arg(m_controller)), false));
        if (c.computerCardSelected)
            m_selected = AudioDeviceLists::outputs.at(deviceIndex(QStringLiteral("Card main")));
        EXPECT_EQ(nextUntil(12), c.pages);
    }
}

TEST_F(Tour, WithoutAControllerTheComputerSoundCardRoadStarts)
{
    plugCards(0);
    tour().set_page_mode(false);
    EXPECT_EQ(tour().currentPage(), 8);
    // No controller's card: nothing is selected and nobody waits for outputs.
    EXPECT_TRUE(m_selections.isEmpty());
    EXPECT_EQ(nextUntil(12), QList<int>({8, 9, 11, 12}));
}

TEST_F(Tour, TheComputerSoundCardChoiceWithTheControllersCardInUseListsTheMasterDevices)
{
    plugCards(4);
    plugController(4, false);
    tour().set_page_mode(false);
    ASSERT_EQ(tour().currentPage(), 1);
    // Page 7 is the road when the controller's card is the mix-out device.
    tour().rightActivated();
    EXPECT_TRUE(tour().isRightSelected());
    tour().nextActivated();
    EXPECT_EQ(tour().currentPage(), 8);
    ASSERT_FALSE(m_selections.isEmpty());
    EXPECT_EQ(m_selections.last(), qMakePair(deviceIndex(QStringLiteral("Card Ctl Audio")), true));
    tour().backActivated();
    EXPECT_EQ(tour().currentPage(), 1);
}

TEST_F(Tour, BackOnATestPageAfterClickToTestStopsTheTestAndShowsThePageAfresh)
{
    plugCards(4);
    plugController(4, false);
    tour().set_page_mode(false);
    tour().leftActivated();
    tour().nextActivated();
    ASSERT_EQ(nextUntil(5).last(), 5);
    const QList<dj::view::ArrowButton *> arrows = tour().findChildren<dj::view::ArrowButton *>();
    ASSERT_EQ(arrows.size(), 3);
    dj::view::ArrowButton *back = arrows.at(0);
    dj::view::ArrowButton *test = arrows.at(1);
    dj::view::ArrowButton *next = arrows.at(2);
    EXPECT_FALSE(test->isHidden());
    EXPECT_TRUE(next->isHidden());

    test->click();
    // The right sound first; the test button stays away.
    EXPECT_TRUE(test->isHidden());
    EXPECT_TRUE(tour().isRightSelected());
    EXPECT_FALSE(back->isHidden());
    back->click();
    EXPECT_EQ(tour().currentPage(), 5);
    EXPECT_FALSE(test->isHidden());
    EXPECT_TRUE(next->isHidden());

    // Without a test started, Back goes to the page before.
    back->click();
    EXPECT_EQ(tour().currentPage(), 2);
}

TEST_F(Tour, TheTestSequencePlaysRightThenLeftThenOffersNext)
{
    plugCards(4);
    plugController(4, false);
    tour().set_page_mode(false);
    tour().leftActivated();
    tour().nextActivated();
    ASSERT_EQ(nextUntil(5).last(), 5);
    const QList<dj::view::ArrowButton *> arrows = tour().findChildren<dj::view::ArrowButton *>();
    dj::view::ArrowButton *next = arrows.at(2);
    arrows.at(1)->click();
    ASSERT_TRUE(tour().isRightSelected());
    ASSERT_TRUE(dj::test::waitFor([&] { return tour().isLeftSelected(); }));
    EXPECT_TRUE(next->isHidden());
    ASSERT_TRUE(dj::test::waitFor([&] { return !next->isHidden(); }));
    EXPECT_FALSE(tour().isLeftSelected());
    EXPECT_FALSE(tour().isRightSelected());
    EXPECT_TRUE(arrows.at(1)->isHidden());
}

TEST_F(Tour, ANewLanguageClosesTheTourWith15AndStoresItsCode)
{
    dj::settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"),
                                                QStringLiteral("en"));
    tour().set_page_mode(true);
    ASSERT_EQ(tour().currentPage(), 15);
    auto *languages = tour().findChild<dj::view::SuperViewComboBox *>(QStringLiteral("tourLanguages"));
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(languages->count(), 14);
    EXPECT_EQ(languages->currentIndex(), 0);
    QSignalSpy finished(&tour(), &QDialog::finished);

    languages->setCurrentIndex(3);
    tour().nextActivated();

    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 15);
    EXPECT_EQ(tour().currentPage(), 15);
    EXPECT_EQ(dj::settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix")),
              QStringLiteral("de"));
}

TEST_F(Tour, TheSameLanguageGoesOnAtTheResumePage)
{
    plugCards(0);
    dj::settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"),
                                                QStringLiteral("fr"));
    tour().set_page_mode(true);
    QSignalSpy finished(&tour(), &QDialog::finished);
    tour().nextActivated();
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(tour().currentPage(), 0);
    EXPECT_EQ(dj::settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix")),
              QStringLiteral("fr"));
}

TEST_F(Tour, FinishOffersMixOrLearnOnlyOnTheFirstStart)
{
    plugCards(0);
    for (const char *runs : {"1", "2"}) {
        SCOPED_TRACE(runs);
        m_tour.reset();
        dj::settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("run-count"),
                                                    QLatin1String(runs));
        tour().set_page_mode(false);
        QSignalSpy learning(&tour(), &EasyStart::showLearning);
        QSignalSpy finished(&tour(), &QDialog::finished);
        nextUntil(12);
        tour().nextActivated();
        if (QLatin1String(runs) == QLatin1String("2")) {
            ASSERT_EQ(finished.size(), 1);
            EXPECT_EQ(finished.at(0).at(0).toInt(), 12);
            continue;
        }
        EXPECT_EQ(tour().currentPage(), 13);
        EXPECT_TRUE(finished.isEmpty());
        tour().nextActivated();
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), 13);
        EXPECT_EQ(learning.size(), 1);
    }
}

TEST_F(Tour, TheOfflineChoiceOnTheFirstPageClosesWithZero)
{
    QSignalSpy finished(&tour(), &QDialog::finished);
    tour().leftActivated();
    EXPECT_TRUE(finished.isEmpty());
    tour().rightActivated();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
}

} // namespace

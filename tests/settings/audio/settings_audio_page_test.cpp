// The audio page as the settings window drives it, over cards of the fake
// device backend with the engine behind it: choosing and routing a card,
// OK and Cancel, the mix-out device, the no-sound report, cards that come
// and go while the page is open, and what is kept across a restart.

#include "audio/deck/bass_stream.h"
#include "platform/audio/bassmix.h"
#include "settings/audio/audio_element_widget.h"
#include "settings/audio/audio_routing.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/settings/audio/audio_page_rig.h"
#include "tests/settings/audio/lost_output_rig.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/wait_for.h"
#include "ui_settings_audio.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_check_box.h"
#include "view/mixer/master_out_combo_box.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace dj::audio::test {
namespace {

const QString kNoDevice = QStringLiteral("No sound device could be opened: QUAVEX plays without sound. "
                                         "Check the audio settings.");

// The largest magnitude of each of the channels of interleaved frames.
std::vector<float> channelPeaks(const std::vector<float> &frames, int channels)
{
    std::vector<float> peaks(size_t(channels), 0.0f);
    for (size_t i = 0; i < frames.size(); ++i)
        peaks[i % size_t(channels)] = std::max(peaks[i % size_t(channels)], std::fabs(frames[i]));
    return peaks;
}

class AudioPage : public AudioPageRig
{
protected:
    void SetUp() override
    {
        AudioPageRig::SetUp();
        registerAudioElementMetaTypes();
    }

    void TearDown() override
    {
        if (m_source && BassControl::hasInstance())
            dj::test::runInThreadOf(BassControl::instance(), [] { BassControl::instance()->CloseMixers(); });
        m_source.reset();
        AudioPageRig::TearDown();
    }

    const ::Ui::settings_audio &ui() { return *page().form(); }

    // The settings window's OK and Cancel.
    void ok()
    {
        page().check_settings();
        page().save_settings();
    }
    void cancel()
    {
        page().revert_settings();
        page().save_settings();
    }

    void chooseDevice(const QString &name)
    {
        QComboBox *box = ui()._audioDeviceComboBox;
        const int index = box->findText(name, Qt::MatchStartsWith);
        ASSERT_GE(index, 0) << name.toStdString();
        box->setCurrentIndex(index);
    }

    // The engine behind the page, as the program connects them.
    BassControl *engine()
    {
        BassControl *engine = BassControl::instance();
        QObject::connect(&page(), &settings_audio::settings_audio_changed, engine,
                         &BassControl::applyOutputsSettings, Qt::UniqueConnection);
        QObject::connect(engine, &BassControl::send_error, &page(), &settings_audio::received_error,
                         Qt::UniqueConnection);
        return engine;
    }

    // Deck 1 plays a steady tone into the outputs the engine opened last;
    // the headphones hear only the cue, cued or not.
    void playDeckOne(BassControl *engine, bool cued)
    {
        dj::test::runInThreadOf(engine, [&] {
            BassStream *deck = engine->getDeck(1);
            m_source = std::make_unique<GeneratedSource>(GeneratedSource::Constant, 0.5f);
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(deck->deckMixer(), m_source->stream(), 0));
            deck->setHeadphonesMonitorTargets(1.0f, 0.0f);
            deck->setHeadphoneCue(cued);
        });
    }

    // Waits until the card's last block carries sound on exactly the loud channels.
    bool heardOn(const std::vector<bool> &loud)
    {
        std::vector<float> peaks;
        const bool heard = dj::test::waitFor([&] {
            const std::vector<float> frames = m_fake->lastRendered();
            if (frames.size() != size_t(audiolayer::FakeDeviceBackend::kBlockFrames) * loud.size())
                return false;
            peaks = channelPeaks(frames, int(loud.size()));
            for (size_t c = 0; c < loud.size(); ++c) {
                if ((peaks[c] > 0.05f) != loud[c])
                    return false;
            }
            return true;
        });
        if (!heard) {
            for (float peak : peaks)
                ADD_FAILURE() << "peak " << peak;
        }
        return heard;
    }

    std::unique_ptr<GeneratedSource> m_source;
};

TEST_F(AudioPage, ChosenCardIsRoutedOnOkAndHeardOnItsChannels)
{
    plug({cardDevices("route-a", 1), cardDevices("route-b", 4), cardDevices("route-c", 2)});
    BassControl *sound = engine();
    page().load_settings();
    QSignalSpy announced(&page(), &settings_audio::settings_audio_changed);
    chooseDevice(QStringLiteral("Card route-b"));
    EXPECT_EQ(view(page().editedElements()),
              (std::vector<ElementView>{{ElementMaster, "Card route-b", false, 0, false},
                                        {ElementHeadphones, "Card route-b", false, 2, false}}));
    EXPECT_EQ(page().elementRows().size(), 2);
    EXPECT_TRUE(announced.isEmpty()); // the engine keeps the stored routing until OK
    ok();
    ASSERT_EQ(announced.count(), 1);
    const auto routing = announced.front().front().value<std::vector<AudioElement>>();
    ASSERT_FALSE(routing.empty());
    EXPECT_EQ(routing.front().device->name(), QStringLiteral("Card route-b"));
    EXPECT_EQ(stored("default-output").section(QLatin1Char(';'), 0, 0), QStringLiteral("Card route-b"));

    playDeckOne(sound, false);
    EXPECT_TRUE(heardOn({true, true, false, false}));
    playDeckOne(sound, true);
    EXPECT_TRUE(heardOn({true, true, true, true}));

    // The headphones move to channels 1 and 2, the master to 3 and 4.
    auto *master = static_cast<AudioElementWidget *>(page().elementRows().at(0));
    auto *headphones = static_cast<AudioElementWidget *>(page().elementRows().at(1));
    master->channelBox()->setCurrentIndex(1);
    headphones->channelBox()->setCurrentIndex(0);
    ok();
    EXPECT_EQ(announced.count(), 2);
    playDeckOne(sound, false);
    EXPECT_TRUE(heardOn({false, false, true, true}));
    playDeckOne(sound, true);
    EXPECT_TRUE(heardOn({true, true, true, true}));
}

TEST_F(AudioPage, OkAnnouncesOnlyWhatChanged)
{
    plug({cardDevices("ok-a", 2), cardDevices("ok-b", 4)});
    page().load_settings();
    QSignalSpy announced(&page(), &settings_audio::settings_audio_changed);
    ok(); // the first OK stores the routing
    const int first = announced.count();
    page().load_settings();
    ok();
    EXPECT_EQ(announced.count(), first); // no edit: nothing

    // Only the mix-out device: stored and announced once, with the master copied there.
    page().load_settings();
    view::MasterOutComboBox *mixOut = ui().masterOutComboBox;
    const int mixOutIndex = mixOut->findText(QStringLiteral("Card ok-b"));
    ASSERT_GT(mixOutIndex, 0);
    mixOut->setCurrentIndex(mixOutIndex);
    ok();
    ASSERT_EQ(announced.count(), first + 1);
    EXPECT_EQ(stored("internal-soundcard-mix-out"), QStringLiteral("yes"));
    EXPECT_EQ(stored("default-master"), QStringLiteral("Card ok-b"));
    const auto routing = announced.last().front().value<std::vector<AudioElement>>();
    ASSERT_GE(routing.size(), 2u);
    EXPECT_EQ(routing.back().device->name(), QStringLiteral("Card ok-b"));
    EXPECT_EQ(routing.back().type, int(ElementMaster));
}

TEST_F(AudioPage, CancelRestoresTheEditAndAnnouncesOnlyAfterAPreview)
{
    plug({cardDevices("cancel-a", 2), cardDevices("cancel-b", 4)});
    page().load_settings();
    ok();
    page().load_settings();
    const std::vector<ElementView> before = view(page().editedElements());
    const int selected = page().selectedDeviceIndex();
    QSignalSpy announced(&page(), &settings_audio::settings_audio_changed);
    chooseDevice(QStringLiteral("Card cancel-b"));
    cancel();
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_EQ(view(page().editedElements()), before);
    EXPECT_EQ(page().selectedDeviceIndex(), selected);
    EXPECT_FALSE(stored("default-output").startsWith(QStringLiteral("Card cancel-b")));

    // A preview in the mix-out list disturbed the outputs: Cancel puts them back once.
    page().load_settings();
    ui().masterOutComboBox->showPopup();
    ui().masterOutComboBox->hidePopup();
    cancel();
    EXPECT_EQ(announced.count(), 1);
}

TEST_F(AudioPage, NoSoundIsSaidAboveTheDeviceSelector)
{
    // No card: the routing opens on the no-sound device alone, and the page says so.
    BassControl *sound = engine();
    page().load_settings();
    page().show();
    EXPECT_EQ(ui()._audioDeviceComboBox->currentText(), QStringLiteral("No sound"));
    const auto apply = [&] {
        dj::test::runInThreadOf(sound, [&] { sound->applyOutputsSettings(page().getAudioElements(false)); });
    };
    apply();
    ASSERT_TRUE(dj::test::waitFor([&] { return !page().noSoundText().isEmpty(); }));
    EXPECT_EQ(page().noSoundText(), kNoDevice);
    // Above the device selector.
    EXPECT_LT(ui()._noSoundLabel->mapTo(&page(), QPoint()).y(), ui()._audioDeviceComboBox->mapTo(&page(), QPoint()).y());
    QSignalSpy announced(&page(), &settings_audio::settings_audio_changed);
    ok(); // no card to try
    EXPECT_TRUE(announced.isEmpty());

    // A card comes: it takes the no-sound device's place, which is not named as unplugged.
    plug({cardDevices("silent", 2)});
    ASSERT_TRUE(dj::test::waitFor([&] {
        page().receive_device_list_changed();
        return ui()._audioDeviceComboBox->currentText() == QStringLiteral("Card silent (ALSA)");
    }));
    EXPECT_TRUE(ui()._deviceNoticeLabel->isHidden());
    // Opened again, the page shows the card as its routing: OK plays on it even unedited.
    page().hide();
    page().load_settings();
    page().show();
    ok();
    EXPECT_EQ(announced.count(), 1);
    ASSERT_TRUE(dj::test::waitFor([&] { return page().noSoundText().isEmpty(); }));

    // The card fails: said again.
    m_fake->failAll();
    apply();
    ASSERT_TRUE(dj::test::waitFor([&] { return !page().noSoundText().isEmpty(); }));
    EXPECT_EQ(page().noSoundText(), kNoDevice);
    // The recorder's note about a missing master is no no-sound report.
    page().received_error(DJ_ERROR_OUTPUT_SETUP, 0, QVariant::fromValue(UIDJError{9, QString(), 10, 0}));
    page().received_error(DJ_ERROR_OUTPUT_SETUP, 0,
                          QVariant::fromValue(UIDJError{0, QStringLiteral("No master channel"), 15, 0}));
    EXPECT_TRUE(page().noSoundText().isEmpty());
}

// A JACK server that stops while the decks play and a recording runs: said
// at once, the engine goes on on the no-sound device, and the recording ends
// in a file that plays.
TEST_F(AudioPage, AJackServerThatStopsLeavesTheEngineOnTheNoSoundDeviceWithTheRecordingClosed)
{
    m_fake->setFamilyDevices(audiolayer::DeviceFamily::Jack, {dj::test::jackServer(2, 2, 48000)});
    const QString records = m_home.path(QStringLiteral("records"));
    recordInto(records);
    BassControl *sound = engine();
    wireEngineToPage(sound, &page());
    page().load_settings();
    dj::test::runInThreadOf(sound, [&] { sound->applyOutputsSettings(page().getAudioElements(false)); });
    ASSERT_EQ(outputFamilies(sound), std::vector<int>{DeviceFamilyAsio});
    playDeckOne(sound, false);
    recordSome(sound);

    m_fake->setFamilyDevices(audiolayer::DeviceFamily::Jack, {});
    m_fake->failAll();
    expectPlayingOnWithoutTheDevice(sound, page(), records);
    app_settings::instance().recordSettings.set(RecordSettings());
}

TEST_F(AudioPage, CardsComingAndGoingWhileThePageIsOpen)
{
    plug({cardDevices("live-a", 4), cardDevices("live-b", 2, 2)});
    page().load_settings();
    page().show();
    QSignalSpy announced(&page(), &settings_audio::settings_audio_changed);
    chooseDevice(QStringLiteral("Card live-b"));
    ASSERT_EQ(page().editedElements().size(), 2u);
    auto *masterRow = static_cast<AudioElementWidget *>(page().elementRows().at(0));
    masterRow->typeBox()->setCurrentIndex(ElementDeck2); // an edit to keep

    // A card comes: listed, the edit stays.
    plug({cardDevices("live-a", 4), cardDevices("live-b", 2, 2), cardDevices("live-c", 2)});
    page().receive_device_list_changed();
    EXPECT_GE(ui()._audioDeviceComboBox->findText(QStringLiteral("Card live-c (ALSA)")), 0);
    EXPECT_EQ(ui()._audioDeviceComboBox->currentText(), QStringLiteral("Card live-b (ALSA)"));
    EXPECT_EQ(view(page().editedElements()),
              (std::vector<ElementView>{{ElementDeck2, "Card live-b", false, 0, false},
                                        {ElementDeck1, "Card live-b", true, 0, false}}));
    EXPECT_TRUE(ui()._deviceNoticeLabel->isHidden());

    // The chosen card goes: its rows go, it is named, the first card takes over.
    plug({cardDevices("live-a", 4), cardDevices("live-c", 2)});
    ASSERT_TRUE(dj::test::waitFor([&] {
        page().receive_device_list_changed();
        return ui()._audioDeviceComboBox->findText(QStringLiteral("Card live-b (ALSA)")) < 0;
    }));
    EXPECT_TRUE(ui()._deviceNoticeLabel->isVisibleTo(&page()));
    EXPECT_TRUE(ui()._deviceNoticeLabel->text().contains(QStringLiteral("Card live-b")));
    EXPECT_EQ(ui()._audioDeviceComboBox->currentText(), QStringLiteral("Card live-a (ALSA)"));
    EXPECT_EQ(view(page().editedElements()),
              (std::vector<ElementView>{{ElementMaster, "Card live-a", false, 0, false},
                                        {ElementHeadphones, "Card live-a", false, 2, false}}));
    EXPECT_EQ(page().elementRows().size(), 2);
    EXPECT_TRUE(announced.isEmpty()); // nothing reaches the engine before OK
    // The first card's default routing is what the page was loaded with.
    ok();
    EXPECT_TRUE(announced.isEmpty());
    ui()._monoOutputsCheckBox->setChecked(true);
    ok();
    EXPECT_EQ(announced.count(), 1);
}

TEST_F(AudioPage, EachChoiceIsKeptAfterARestart)
{
    plug({cardDevices("keep-a", 2), cardDevices("keep-b", 4, 2)});
    page().load_settings();
    chooseDevice(QStringLiteral("Card keep-b"));
    page().onAdd_audio_inputs_element();
    ui()._monoOutputsCheckBox->setChecked(true);
    auto *row = static_cast<AudioElementWidget *>(page().elementRows().at(1));
    row->monoTypeBox()->setCurrentIndex(MonoRight);
    const int mixOutIndex = ui().masterOutComboBox->findText(QStringLiteral("Card keep-a"));
    ASSERT_GT(mixOutIndex, 0);
    ui().masterOutComboBox->setCurrentIndex(mixOutIndex);
    ok();
    const std::vector<ElementView> chosen = view(page().editedElements());
    ASSERT_EQ(chosen.size(), 5u);

    m_page.reset();
    settings_audio::clearDeviceLists();
    settings_manager::save_and_close();
    page().load_settings();
    EXPECT_EQ(view(page().editedElements()), chosen);
    EXPECT_EQ(ui()._audioDeviceComboBox->currentText(), QStringLiteral("Card keep-b (ALSA)"));
    EXPECT_TRUE(ui()._monoOutputsCheckBox->isChecked());
    EXPECT_EQ(ui().masterOutComboBox->currentText(), QStringLiteral("Card keep-a"));
}

TEST_F(AudioPage, MonoBoxesRebuildTheRows)
{
    plug({cardDevices("mono-a", 4, 2), cardDevices("mono-one", 1)});
    page().load_settings();
    ui()._monoOutputsCheckBox->setChecked(true);
    EXPECT_EQ(view(page().editedElements()),
              (std::vector<ElementView>{{ElementMaster, "Card mono-a", false, 0, true, MonoMix},
                                        {ElementMaster, "Card mono-a", false, 1, true, MonoMix},
                                        {ElementHeadphones, "Card mono-a", false, 2, true, MonoMix},
                                        {ElementHeadphones, "Card mono-a", false, 3, true, MonoMix},
                                        {ElementDeck1, "Card mono-a", true, 0, false}}));
    EXPECT_EQ(page().elementRows().size(), 5);

    // Mono outputs without neighbours and no input: one default output remains.
    page().onRemove_audio_element(static_cast<AudioElementWidget *>(page().elementRows().at(4)));
    page().onRemove_audio_element(static_cast<AudioElementWidget *>(page().elementRows().at(3)));
    page().onRemove_audio_element(static_cast<AudioElementWidget *>(page().elementRows().at(1)));
    ui()._monoOutputsCheckBox->setChecked(false);
    EXPECT_EQ(view(page().editedElements()),
              (std::vector<ElementView>{{ElementMaster, "Card mono-a", false, 0, false}}));
    EXPECT_EQ(page().elementRows().size(), 1);

    // A card with one output: a mono master, and the box cannot be unchecked.
    EXPECT_TRUE(ui()._monoOutputsCheckBox->isEnabled());
    chooseDevice(QStringLiteral("Card mono-one"));
    EXPECT_EQ(view(page().editedElements()),
              (std::vector<ElementView>{{ElementMaster, "Card mono-one", false, 0, true}}));
    EXPECT_TRUE(ui()._monoOutputsCheckBox->isChecked());
    EXPECT_FALSE(ui()._monoOutputsCheckBox->isEnabled());
}

// While the page fills its controls, their change handlers leave the edit alone.
TEST_F(AudioPage, ControlsChangedWhileLoadingLeaveTheEditAlone)
{
    plug({cardDevices("guard-a", 2), cardDevices("guard-b", 4)});
    page().load_settings();
    const std::vector<ElementView> before = view(page().editedElements());
    const int selected = page().selectedDeviceIndex();
    const int rate = page().editedSampleRate();
    // A second load refills every control; the handlers run and must not act.
    QObject::connect(ui()._audioDeviceComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), &page(),
                     [&](int) { EXPECT_EQ(page().selectedDeviceIndex(), selected); });
    page().load_settings();
    EXPECT_EQ(view(page().editedElements()), before);
    EXPECT_EQ(page().selectedDeviceIndex(), selected);
    EXPECT_EQ(page().editedSampleRate(), rate);

    // A rate no item carries leaves the selection alone.
    page().onSamplerateChanged(12345);
    EXPECT_EQ(page().editedSampleRate(), rate);
    EXPECT_EQ(ui().combobox_samplerate->currentData().toInt(), rate);
}

TEST_F(AudioPage, StoredRoutingOfAbsentDevicesAndABadRateFallBackToDefaults)
{
    plug({cardDevices("bad-a", 4)});
    store("default-output", QStringLiteral("Card gone;gone;2"));
    store("audio-elements-num", QStringLiteral("2"));
    for (int n : {1, 2}) {
        settings_manager::instance()->set_value_map(
            SETTINGS_AUDIO, QStringLiteral("audioelement%1").arg(n),
            {{QStringLiteral("type"), QString::number(n)}, {QStringLiteral("device-name"), QStringLiteral("Card gone")},
             {QStringLiteral("device-type"), QStringLiteral("2")}, {QStringLiteral("channel"), QStringLiteral("x")}});
    }
    store("outputs-samplerate", QStringLiteral("abc"));
    page().load_settings();
    EXPECT_EQ(view(page().editedElements()),
              (std::vector<ElementView>{{ElementMaster, "Card bad-a", false, 0, false},
                                        {ElementHeadphones, "Card bad-a", false, 2, false}}));
    EXPECT_EQ(ui()._audioDeviceComboBox->currentText(), QStringLiteral("Card bad-a (ALSA)"));
    EXPECT_EQ(ui().combobox_samplerate->count(), 1);
    EXPECT_EQ(ui().combobox_samplerate->currentData().toInt(), 48000);
    EXPECT_EQ(stored("outputs-samplerate"), QStringLiteral("48000"));
}

// The add buttons and a row's delete button, clicked.
TEST_F(AudioPage, ClickedButtonsAddAndRemoveRows)
{
    plug({cardDevices("click-a", 2, 2)});
    page().load_settings();
    page().show();
    ASSERT_EQ(page().elementRows().size(), 2);
    QTest::mouseClick(ui()._addOutputsPushButton, Qt::LeftButton);
    QTest::mouseClick(ui()._addInputsPushButton, Qt::LeftButton);
    ASSERT_EQ(page().elementRows().size(), 4);
    EXPECT_EQ(view(page().editedElements()),
              (std::vector<ElementView>{{ElementMaster, "Card click-a", false, 0, false},
                                        {ElementDeck1, "Card click-a", true, 0, false},
                                        {ElementMaster, "Card click-a", false, 0, false},
                                        {ElementDeck1, "Card click-a", true, 0, false}}));
    for (QWidget *row : page().elementRows())
        EXPECT_TRUE(row->isVisible());
    auto *last = static_cast<AudioElementWidget *>(page().elementRows().at(3));
    QTest::mouseClick(last->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(page().elementRows().size(), 3);
    EXPECT_EQ(page().editedElements().size(), 3u);
}

TEST_F(AudioPage, FormNamesAndHiddenControls)
{
    plug({cardDevices("form-a", 2), cardDevices("form-" + std::string(120, 'w'), 2)});
    page().resize(700, 600);
    page().load_settings();
    // A name wider than half the page: the selectors take half of it.
    EXPECT_EQ(ui()._audioDeviceComboBox->width(), 350);
    EXPECT_EQ(ui().masterOutComboBox->width(), 350);
    EXPECT_EQ(ui()._computerMixOutCheckBox->text(),
              QStringLiteral("<font color='#b3b3b3'>SEND MASTER TO COMPUTER SPEAKERS</font>"));
    EXPECT_TRUE(ui().applyButton->isHidden());
    EXPECT_TRUE(ui().latencyWidget->isHidden());
    EXPECT_TRUE(ui()._showControlPanelPushButton->isHidden());
    EXPECT_FALSE(ui()._latencyHorizontalSlider->isEnabled());
    EXPECT_FALSE(ui()._addInputsPushButton->isEnabled()); // the card has no inputs
    EXPECT_NE(page().findChild<QWidget *>(QStringLiteral("settings_audio")), nullptr);
}

} // namespace
} // namespace dj::audio::test

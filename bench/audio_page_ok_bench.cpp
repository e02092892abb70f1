// From OK on the audio page to sound on a card chosen there: the page stores
// and announces the new routing, the engine rebuilds its outputs on the card
// and the card plays its first block (goal: at most 150 ms). Each round
// plugs a new card of the fake device backend, as the audio layer remembers a
// card for the whole run.

#include "bench_engine.h"

#include "audio/engine/bass_control.h"
#include "audio/outputs/audio_device.h"
#include "settings/audio/settings_audio.h"
#include "platform/audio/engine/device_backend.h"
#include "tests/support/fake_devices.h"
#include "ui_settings_audio.h"

#include <benchmark/benchmark.h>

#include <QComboBox>

#include <algorithm>
#include <QTemporaryDir>

namespace {

void BM_AudioPageOkToSoundOnANewCard(benchmark::State &state)
{
    QTemporaryDir home;
    dj::audiolayer::setDeviceWatchIntervalForTests(2);
    {
        dj::bench::NoSoundEngine sound(home, 44100);
        dj::audiolayer::FakeDeviceBackend &fake = dj::test::installFakeDevices();
        dj::audio::registerAudioElementMetaTypes();
        dj::audio::settings_audio page;
        QObject::connect(&page, &dj::audio::settings_audio::settings_audio_changed, sound.engine(),
                         &dj::audio::BassControl::applyOutputsSettings);
        std::vector<dj::audiolayer::DeviceDescription> cards;
        int round = 0;
        // Plugs a new card and chooses it on the page, which still shows the routing applied before.
        const auto chooseNewCard = [&] {
            cards.push_back(dj::test::alsaDevice("bench-ok-" + std::to_string(round++), 4, 0, 44100));
            fake.setFamilyDevices(dj::audiolayer::DeviceFamily::Alsa, cards);
            // The engine's device watch lists the card first.
            const QString name = QString::fromStdString(cards.back().name);
            dj::bench::waitUntil([&] {
                page.refreshDeviceList();
                const auto &devices = dj::audio::settings_audio::outputDevices;
                return std::any_of(devices.begin(), devices.end(), [&](const auto &d) { return d->name() == name; });
            });
            page.load_settings();
            QComboBox *box = page.form()->_audioDeviceComboBox;
            box->setCurrentIndex(box->findText(name, Qt::MatchStartsWith));
            return page.getSelectedDevice();
        };
        const auto ok = [&] {
            page.check_settings();
            page.save_settings();
        };
        chooseNewCard();
        ok();
        for (auto _ : state) {
            state.PauseTiming();
            const QSharedPointer<dj::audio::AudioDevice> card = chooseNewCard();
            const QString name = QString::fromStdString(cards.back().name);
            state.ResumeTiming();

            ok();
            if (!card || card->name() != name
                || !dj::bench::waitUntil([&] { return card->callbackCount() > 0; }, 10)) {
                state.SkipWithError("the chosen card did not play");
                break;
            }
        }
        state.counters["cards"] = double(cards.size());
    }
    dj::test::releaseFakeDevices();
}
BENCHMARK(BM_AudioPageOkToSoundOnANewCard)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

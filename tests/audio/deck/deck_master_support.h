/*
 * Tests derive from DeckOnMaster, call openDeck first, then addTone, and then pull audio. Each
 * pull runs the chain on demand: tone callbacks fill the deck's mixer, which feeds the output
 * opened on the device's left side, and master hands back that side. Levels are compared in
 * decibels through rmsDb. Property signals collect in m_reports from before the deck is configured
 * until teardown, so a test can check them after the fact.
 */
#pragma once

// A deck whose mixer feeds the master on the no-sound device's left channel,
// generated tones to play into it, the master's level as the test pulls it,
// and the properties the deck reported.

#include "audio/deck/bass_stream.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/audio/zpeffects/effect_files_support.h"

#include <QObject>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace dj::audio::test {

// A decoding stereo float sine of any frequency that never ends; a frequency
// of 0 gives a constant level.
class ToneSource
{
public:
    // The stream is created on the calling thread's current device, so device 0, the no-sound one,
    // is selected first. BASS keeps this object's address for the callback, which is why copying
    // is deleted and the destructor frees the stream.
    explicit ToneSource(double frequency, float amplitude = 0.5f, int rate = 44100)
        : m_frequency(frequency), m_amplitude(amplitude), m_rate(rate)
    {
        BASS_SetDevice(0);
        m_stream = BASS_StreamCreate(DWORD(rate), 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, &ToneSource::proc, this);
    }
    ~ToneSource() { BASS_StreamFree(m_stream); }
    ToneSource(const ToneSource &) = delete;
    ToneSource &operator=(const ToneSource &) = delete;
    HSTREAM stream() const { return m_stream; }

private:
    static DWORD proc(HSTREAM, void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<ToneSource *>(user);
        auto *out = static_cast<float *>(buffer);
        // A stereo float frame is 8 bytes, so a request for 4096 bytes yields 512 frames. m_frame
        // carries on across calls, keeping the phase continuous from one block to the next.
        const DWORD frames = length / 8;
        for (DWORD i = 0; i < frames; ++i, ++self->m_frame) {
            const double phase = 2.0 * M_PI * self->m_frequency * double(self->m_frame) / self->m_rate;
            const float v =
                self->m_frequency > 0.0 ? self->m_amplitude * float(std::sin(phase)) : self->m_amplitude;
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
        return frames * 8;
    }

    const double m_frequency;
    const float m_amplitude;
    const int m_rate;
    long long m_frame = 0;
    HSTREAM m_stream = 0;
};

// Mean square in decibels: a constant 0.5 gives about -6 dB, a sine of amplitude 0.5 about -9 dB.
// The tiny addend makes silence -300 dB instead of minus infinity; an empty vector gives NaN.
inline double rmsDb(const std::vector<float> &samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += double(s) * s;
    return 10.0 * std::log10(sum / double(samples.size()) + 1e-30);
}

class DeckOnMaster : public NoSoundOutputs
{
protected:
    static constexpr int kDeckRate = 44100;

    void TearDown() override
    {
        // The deck goes before the tones, the mixer pointers and the reports it was wired to.
        m_deck.reset();
        m_tones.clear();
        m_outputs.clear();
        m_reports.clear();
        NoSoundOutputs::TearDown();
        app_settings::instance().current_cfg_mixer.set(cfg_mixer());
        dj::test::EffectFiles::setModes(false, false);
        settings_manager::save_and_close();
    }

    // The deck under the mixer settings given, with the effect configuration's
    // copies when one is given; the test pulls the master from then on.
    void openDeck(const cfg_mixer &mixer, EffectConfig *config = nullptr)
    {
        app_settings::instance().current_cfg_mixer.set(mixer);
        ASSERT_TRUE(openMixer(outputElement(ElementMaster, m_device, 0, true, MonoLeft)));
        for (const auto &output : m_mixers)
            m_outputs.push_back(output.get());
        m_deck = std::make_unique<BassStream>(1, nullptr, nullptr, nullptr, &m_owner);
        // Connected ahead of the setup calls below, so anything they report is recorded too.
        QObject::connect(m_deck.get(), &BassStream::stream_property_changed, &m_owner,
                         [this](AUDIOEnum property, int channel, QVariant value) {
                             m_reports.push_back({property, channel, value});
                         });
        if (config)
            m_deck->connectEffectConfig(config);
        m_deck->setOutputMixers(&m_outputs);
        m_deck->openDeckMixer(kDeckRate);
        stopPull();
    }

    void addTone(double frequency)
    {
        // Needs an opened deck. Tones are held by pointer so that growing the vector never moves
        // one whose address BASS holds.
        m_tones.push_back(std::make_unique<ToneSource>(frequency));
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m_deck->deckMixer(), m_tones.back()->stream(),
                                                BASS_MIXER_CHAN_NORAMPIN));
    }

    std::vector<float> master(int frames)
    {
        const std::vector<float> both = pullDevice(frames);
        std::vector<float> left;
        for (size_t i = 0; i + 1 < both.size(); i += 2)
            left.push_back(both[i]);
        return left;
    }

    // The master's level once filters and smoothing settled.
    double settledDb()
    {
        // Discards 22050 frames, half a second, before measuring the next 8192 (about 0.19 s).
        master(kDeckRate / 2);
        return rmsDb(master(8192));
    }

    struct Report
    {
        AUDIOEnum property;
        int channel;
        QVariant value;
    };
    std::vector<Report> reportsOf(AUDIOEnum property) const
    {
        std::vector<Report> found;
        for (const Report &r : m_reports) {
            if (r.property == property)
                found.push_back(r);
        }
        return found;
    }

    // Context of the signal connection; declared first, so it is destroyed after the deck.
    QObject m_owner;
    std::vector<AudioMixer *> m_outputs;
    std::vector<std::unique_ptr<ToneSource>> m_tones;
    std::unique_ptr<BassStream> m_deck;
    std::vector<Report> m_reports;
};

} // namespace dj::audio::test

#pragma once

#include "audio/zpeffects/noise_settings_pane.h"
#include "audio/zpeffects/zpfilter_paned.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace dj::audio {

// The noise mixer (type id 16, "Noise"): cross-fades the signal towards white
// noise. Parameter 0 is a decay time that is kept, saved and shown but does not
// shape the sound; 1 is the noise level, 2 the share of noise (wetness),
// smoothed by a running mean over 40 frames. Every noise filter draws from one
// program-wide generator, the same value on every channel of a frame.
class MFilterNoise : public ZPPaneFilter<Ui_noise_settings_pane>
{
    Q_OBJECT

public:
    static constexpr int kParamCount = 3;
    static constexpr int kSmoothingFrames = 40;

    MFilterNoise(float rate, int channels);
    explicit MFilterNoise(MFilterNoise &source);

    QString GetName() const override { return QStringLiteral("Noise"); }
    int GetTypeId() const override { return 16; }
    bool SampleRateChanged(int) override { return true; }

    // The generator: one step of its state, and the noise value (-1..1) of a state.
    static uint32_t nextNoiseState(uint32_t state) { return state * 96314165u + 907633515u; }
    static float noiseValue(uint32_t state) { return float(state / 4294967295.0 * 2.0 - 1.0); }
    // The program-wide state (22222 when the program starts).
    static uint32_t generatorState();

public slots:
    // The fourth pair no control drives.
    void receiveParam4Changed(bool newValue);

protected:
    float unitGetParam(int index) const override;
    int unitSetParam(int index, float value) override;
    int unitReset() override;
    void inlineProcess(float **block, int frames, bool write) override;

private:
    // The start values: decay 3 ms, full-scale noise, no noise in the mix.
    void setStartValues();

    std::array<AtomicParam, kParamCount> m_params;
    // Set by a reset on a control thread; the audio thread clears its history at its next block.
    std::atomic<bool> m_clearHistory{false};
    std::array<double, kSmoothingFrames> m_history{};
    int m_historyIndex = 0;
    double m_wetnessSum = 0.0;
};

} // namespace dj::audio

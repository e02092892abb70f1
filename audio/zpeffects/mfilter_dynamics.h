#pragma once

#include "audio/zpeffects/dynamics_settings_pane.h"
#include "audio/zpeffects/zpfilter_paned.h"
#include "platform/fxpack/modulation.h"

#include <atomic>
#include <vector>

namespace dj::audio {

// The program's own compressor and limiter (type id 18), working on a short
// RMS measure of each channel: the dynamics filter's six parameters, "mode"
// and "channel-link" attributes and settings pane, with inline processing.
// Made by id only; no name leads to it.
class MFilterDynamics : public ZPPaneFilter<Ui_dynamics_settings_pane>
{
    Q_OBJECT

public:
    static constexpr int kParamCount = 6;
    static const FilterParamInfo kParamInfo[kParamCount];

    // The last 128 squared samples of one channel with their running sum.
    struct RmsWindow
    {
        static constexpr int kLength = 128; // a power of two
        float squares[kLength] = {};
        int position = 0;
        float sum = 0.0f;

        // The RMS over the window after `x` joined it.
        float push(float x);
        void clear() { *this = RmsWindow{}; }
    };

    // The parameters (single words the control threads write and the audio
    // thread reads) and the signal state (the audio thread's alone).
    class FilterParams
    {
    public:
        virtual ~FilterParams() = default;
        virtual int operationMode() const { return mode.load(std::memory_order_relaxed); }

        // Threshold -10 dB, ratio 1, attack 0.00001 s, release 0.001 s, gain
        // 0 dB, mode 0; the attack coefficient, the channel link and the
        // signal state stay.
        void reset();
        // The rate (and the coefficients derived from it) and the channel count.
        void setup(int rate, int channelCount);
        // 0 threshold dB, 1 ratio, 2 attack s, 3 release s, 4 gain dB; others nothing.
        void setParam(int index, float value);
        float param(int index) const;

        std::atomic<int> sampleRate{44100};
        int channelCount = 0;
        std::atomic<int> mode{0};
        AtomicParam attackTime{0.00001f};
        AtomicParam attackCoefficient{0.0f};
        AtomicParam releaseTime{0.001f};
        AtomicParam releaseCoefficient{0.0f};
        AtomicParam gain{0.0f};
        AtomicParam gainFactor{1.0f};
        AtomicParam threshold{-10.0f};
        AtomicParam thresholdFactor{0.31622776f};
        AtomicParam ratio{1.0f};
        std::atomic<bool> channelLink{false};
        // Signal state, one per channel: the compressor's gain glides from
        // `gainFrom` to `gainTo` between two runs of its power law.
        std::vector<float> envelopes;
        std::vector<RmsWindow> windows;
        std::vector<float> gainFrom;
        std::vector<float> gainTo;

    private:
        static float coefficientFor(float seconds, int rate);
    };

    MFilterDynamics(float rate, int channels);
    // A copy that follows the source's settings and shares its pane.
    explicit MFilterDynamics(MFilterDynamics &source);

    QString GetName() const override { return QStringLiteral("Compressor/Limiter (by Morvellan)"); }
    int GetTypeId() const override { return 18; }
    // "enabled", "mode", "channel-link", then the rows ("param2", the ratio,
    // only where the mode uses it).
    void SaveXml(QDomElement &element) override;
    void LoadXml(QDomElement &element) override;
    bool SampleRateChanged(int rate) override;

    int operationMode() const { return m_params.operationMode(); }
    bool channelLink() const { return m_params.channelLink.load(std::memory_order_relaxed); }
    const FilterParams &params() const { return m_params; }

public slots:
    void receiveOperationModeChanged(int newValue);
    void receiveChannelLinkChanged(bool enable);

protected:
    float unitGetParam(int index) const override { return m_params.param(index); }
    int unitSetParam(int index, float value) override;
    int unitReset() override;
    void inlineProcess(float **block, int frames, bool write) override;
    bool storesPaneValue() const override { return true; }
    // The mode and the channel link; the mapping combos stay at "NA" until the user picks one.
    void fillOwnControls(Ui_dynamics_settings_pane &form) override;
    void connectOwnControls(const Ui_dynamics_settings_pane &form) override;

private:
    FilterParams m_params;
    // Gain and threshold glide to a new value over a few milliseconds (audio thread).
    dj::fxpack::SmoothedValue m_gainGlide;
    dj::fxpack::SmoothedValue m_thresholdGlide;
    bool m_glidesStarted = false;
    // Frames processed, for the compressor's control rate.
    unsigned m_frame = 0;
};

} // namespace dj::audio

#pragma once

#include "platform/audio/bass.h"

#include <atomic>

namespace dj::audio {

// The peak programme meter of one channel: an envelope that takes every
// sample's peak at once and falls from 90 % to 10 % in 1.5 s after the input
// stops, on the linear scale of the samples. A mix over full scale reads
// above 1.0.
class PeakMeter
{
public:
    explicit PeakMeter(double sampleRate = 44100.0);

    void setSampleRate(double sampleRate);
    // Real time: feeds `frames` samples, `stride` floats apart, and returns the
    // envelope's highest value in them: the block's peak.
    float process(const float *samples, int frames, int stride);
    double envelope() const { return m_envelope; }
    void reset() { m_envelope = 0.0; }

    double releaseCoefficient() const { return m_release; }

private:
    double m_release = 0.0;
    double m_envelope = 0.0;
    unsigned m_noiseIndex = 0;
};

// The stereo peak meter: a DSP on a channel that measures two of its channels
// (from a channel offset) and keeps the peak reading of each block.
// attach/detach on a control thread; the DSP allocates, locks and signals
// nothing; the readings may be taken from any thread.
class LevelMeter
{
public:
    LevelMeter();
    ~LevelMeter();
    LevelMeter(const LevelMeter &) = delete;
    LevelMeter &operator=(const LevelMeter &) = delete;

    // Installs the meter on `channel` at `priority`, metering channelOffset
    // and channelOffset + 1 (checked against the channel's channel count).
    void attach(HSTREAM channel, int channelOffset, int priority);
    void detach();
    bool isAttached() const { return m_dsp != 0; }
    HSTREAM channel() const { return m_channel; }

    // The latest readings, multiplied by the "vumeter-scale-factor" setting.
    void getPeakLevels(float *left, float *right) const;

    // The process-wide scale factor; every meter construction re-reads it.
    static double scaleFactor();

    // Real time: meters one interleaved float block (the DSP's body).
    void process(const float *buffer, int frames, int channels);

private:
    static void levelMeterDSP(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);

    HDSP m_dsp = 0;
    HSTREAM m_channel = 0;
    int m_channelOffset = 0;
    // Set up before the DSP is installed, then touched only by the DSP.
    int m_channelCount = 0;
    int m_sampleRate = 0;
    int m_leftChannel = 0;
    int m_rightChannel = 0;
    PeakMeter m_meters[2];
    std::atomic<bool> m_metering{false};
    std::atomic<float> m_left{0.0f};
    std::atomic<float> m_right{0.0f};
};

} // namespace dj::audio

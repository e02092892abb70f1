#include "audio/outputs/level_meter.h"

#include "common/settings_manager.h"
#include "common/time_profile.h"
#include "platform/audio/bassdsp.h"
#include "platform/audio/kernels/sample_kernels.h"
#include "platform/runtime_assert.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace dj::audio {

namespace {

std::atomic<double> s_scaleFactor{1.0};

// A tiny noise added to every sample keeps the envelope out of denormals.
constexpr int kNoiseCount = 512;
const std::array<double, kNoiseCount> &noiseTable()
{
    static const std::array<double, kNoiseCount> table = [] {
        std::array<double, kNoiseCount> values{};
        unsigned state = 0x2545F491u;
        for (double &value : values) {
            state = state * 1664525u + 1013904223u;
            value = (double(state >> 8) / double(1u << 24) * 2.0 - 1.0) * 1.5e-16;
        }
        return values;
    }();
    return table;
}

// -140 dB, and its bits for the scan.
constexpr double kRestLevel = 1e-7;
constexpr std::uint32_t kRestBits = 0x33d6bf95u;

void readScaleFactor()
{
    bool ok = false;
    const double factor =
        settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("vumeter-scale-factor")).toDouble(&ok);
    if (ok)
        s_scaleFactor.store(factor, std::memory_order_relaxed);
}

} // namespace

PeakMeter::PeakMeter(double sampleRate)
{
    noiseTable();
    setSampleRate(sampleRate);
}

void PeakMeter::setSampleRate(double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    m_release = 1.0 - std::exp(-2.2 / (rate * 1.5));
}

float PeakMeter::process(const float *samples, int frames, int stride)
{
    // Settled far below what a meter shows and fed as little: the envelope
    // stays where it is, and a silent deck costs a scan instead of the filter.
    if (m_envelope < kRestLevel && kernels::allQuiet(samples, size_t(std::max(frames, 0)), kRestBits, size_t(stride))) {
        m_noiseIndex = (m_noiseIndex + unsigned(frames)) % kNoiseCount;
        return float(m_envelope);
    }
    const std::array<double, kNoiseCount> &noise = noiseTable();
    double e = m_envelope;
    double peak = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double x = std::fabs(double(samples[size_t(i) * size_t(stride)]) + noise[m_noiseIndex]);
        m_noiseIndex = (m_noiseIndex + 1) % kNoiseCount;
        e = std::max(x, e * (1.0 - m_release));
        peak = std::max(peak, e);
    }
    m_envelope = e;
    return float(peak);
}

LevelMeter::LevelMeter()
{
    readScaleFactor();
}

LevelMeter::~LevelMeter()
{
    detach();
}

double LevelMeter::scaleFactor()
{
    return s_scaleFactor.load(std::memory_order_relaxed);
}

void LevelMeter::attach(HSTREAM channel, int channelOffset, int priority)
{
    detach();
    m_channel = channel;
    m_channelOffset = channelOffset;
    m_left.store(0.0f, std::memory_order_relaxed);
    m_right.store(0.0f, std::memory_order_relaxed);
    BASS_CHANNELINFO info{};
    if (BASS_ChannelGetInfo(channel, &info) && info.chans > 0) {
        m_channelCount = int(info.chans);
        m_sampleRate = int(info.freq);
        // A channel pair beyond the channel's channels is metered from its start;
        // a mono channel is metered on both sides.
        m_leftChannel = channelOffset >= 0 && channelOffset < m_channelCount ? channelOffset : 0;
        m_rightChannel = m_leftChannel + 1 < m_channelCount ? m_leftChannel + 1 : m_leftChannel;
        for (PeakMeter &meter : m_meters) {
            meter.setSampleRate(m_sampleRate);
            meter.reset();
        }
        m_metering.store(true, std::memory_order_release);
    }
    m_dsp = BASS_ChannelSetDSPEx(channel, &LevelMeter::levelMeterDSP, this, priority, BASS_DSP_READONLY);
    if (!m_dsp)
        m_metering.store(false, std::memory_order_release);
}

void LevelMeter::detach()
{
    if (m_dsp)
        BASS_ChannelRemoveDSP(m_channel, m_dsp);
    m_dsp = 0;
    m_metering.store(false, std::memory_order_release);
}

void LevelMeter::getPeakLevels(float *left, float *right) const
{
    const double factor = scaleFactor();
    if (left)
        *left = float(double(m_left.load(std::memory_order_relaxed)) * factor);
    if (right)
        *right = float(double(m_right.load(std::memory_order_relaxed)) * factor);
}

void LevelMeter::process(const float *buffer, int frames, int channels)
{
    // A block of another layout than the metered channel's is a caller's bug.
    if (frames <= 0 || !m_metering.load(std::memory_order_acquire) || !QUAVEX_ASSERT(channels == m_channelCount))
        return;
    m_left.store(m_meters[0].process(buffer + m_leftChannel, frames, channels), std::memory_order_relaxed);
    m_right.store(m_meters[1].process(buffer + m_rightChannel, frames, channels), std::memory_order_relaxed);
}

void LevelMeter::levelMeterDSP(HDSP, DWORD, void *buffer, DWORD length, void *user)
{
    auto *meter = static_cast<LevelMeter *>(user);
    // Without the channel's format (attach could not read it) blocks pass unmetered.
    if (!QUAVEX_ASSERT(meter) || meter->m_channelCount <= 0)
        return;
    common::ProfileSlot profile;
    profile.start(common::ProfileOutputMeter);
    meter->process(static_cast<const float *>(buffer), int(length / (DWORD(meter->m_channelCount) * 4)),
                   meter->m_channelCount);
    profile.stop();
}

} // namespace dj::audio

#include "audio/zpeffects/ceffect_dynamics.h"

#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace dj::audio {

namespace {

// Finite samples are held within this magnitude (60 dB above full scale).
constexpr float kInputLimit = 1000.0f;
// Gains never fall below this (-400 dB), so a step from them stays finite.
constexpr double kSmallestGain = 1e-20;
// The look-ahead of the limiter, in frames.
constexpr int kLookAheadFrames = 12;
// A wanted gain that changes re-aims the step at most this often, in frames.
constexpr int kStepEvery = 4;
// A hold this long below the threshold sends the gain back to 1.
constexpr float kHoldSeconds = 4.0f;
// How long a new input gain takes to glide in.
constexpr double kGlideSeconds = 0.01;

// quotient^(1 / n): the factor that covers the quotient in n frames. For the
// long times of a gain control the step is tiny and its series is exact.
double stepToward(float quotient, float n)
{
    const double x = double(dj::fxpack::fastLog2(quotient)) * 0.6931471805599453 / double(n);
    if (quotient > 0.0f && std::fabs(x) < 1e-3)
        return 1.0 + x * (1.0 + 0.5 * x);
    return double(dj::fxpack::fastPow(quotient, 1.0f / n));
}

} // namespace

CEffectDynamics::CEffectDynamics(float sampleRate)
    : m_inputFactor(dbToFactor(6.0))
    , m_sampleRate(sampleRate)
{
    m_inputGlide.setTime(kGlideSeconds, sampleRate);
    setTarget(-12.0f);
    setInputGain(6.0f);
    m_inputGlide.snap();
}

void CEffectDynamics::setTarget(float db)
{
    m_target = db;
    m_targetFactor = dbToFactor(db);
}

void CEffectDynamics::setInputGain(float db)
{
    // Above +96 dB a loud input could leave the floats.
    m_inputGain = std::min(db, 96.0f);
    m_inputFactor = dbToFactor(m_inputGain);
    m_inputGlide.setTarget(m_inputFactor);
}

void CEffectDynamics::ShowAbout()
{
    QMessageBox::information(nullptr, QStringLiteral("About"), QStringLiteral("AGC/Compressor/Limiter effect"));
}

void CEffectDynamics::Enable()
{
    Reset();
    m_enabled = 1;
}

void CEffectDynamics::Disable()
{
    m_enabled = 0;
}

void CEffectDynamics::Reset()
{
    m_wantedGain = m_lastWantedGain = m_currentGain = m_stepFactor = 1.0;
    m_envelope = 0.0f;
    m_previousLeft = 0.0f;
    m_holdCounter = 0;
    m_sinceStep = 0;
}

double CEffectDynamics::dbToFactor(double db)
{
    return db > -318.8 ? std::pow(10.0, db * 0.05) : 0.0;
}

float CEffectDynamics::fastLevel(float envelope)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &envelope, sizeof bits);
    const int exponent = int((bits >> 23) & 0xffu);
    const uint32_t mantissaBits = (bits & 0x807fffffu) | (127u << 23);
    float m = 0.0f;
    std::memcpy(&m, &mantissaBits, sizeof m);
    const float log2 = (2.0f - m * (1.0f / 3.0f)) * m - (2.0f / 3.0f) + float(exponent - 128);
    return 20.0f * log2 / 3.3125f;
}

void CEffectDynamics::SetParam(int id, int value)
{
    const float v = float(value);
    switch (id) {
    case kPreset:
        applyPreset(value);
        break;
    case kAttack:
        m_attack = std::max(v, 0.0f);
        break;
    case kRelease:
        m_release = std::max(v, 0.0f);
        break;
    case kInputGain:
        setInputGain(v);
        break;
    case kThreshold:
        m_threshold = v;
        updateMakeUp();
        break;
    case kRatio:
        m_ratio = v;
        updateMakeUp();
        break;
    case kTarget:
        setTarget(v);
        break;
    default:
        break;
    }
}

void CEffectDynamics::applyPreset(int preset)
{
    struct Preset
    {
        int agc, lookAhead;
        float inputGain, threshold, ratio, attack, release;
    };
    static const Preset kPresets[3] = {
        {1, 0, 6.0f, -42.0f, 0.0f, 5000.0f, 35000.0f},
        {0, 0, 0.0f, -9.0f, 9.0f, 1.0f, 300.0f},
        {0, 1, 0.0f, -1.5f, 500.0f, 0.3f, 100.0f},
    };
    if (preset < 0 || preset > 2)
        return;
    const Preset &p = kPresets[preset];
    m_agcMode = p.agc;
    m_lookAhead = p.lookAhead;
    setInputGain(p.inputGain);
    m_threshold = p.threshold;
    m_attack = p.attack;
    m_release = p.release;
    if (preset == 0) {
        setTarget(-12.0f);
        return;
    }
    m_ratio = p.ratio;
    // The limiter's ceiling is its own level: it takes no make-up gain.
    if (preset == 2)
        m_makeUp = 1.0f;
    else
        updateMakeUp();
}

void CEffectDynamics::updateMakeUp()
{
    if (m_agcMode)
        return;
    const double factor = dbToFactor((0.0 - m_threshold) / m_ratio + m_threshold);
    m_makeUp = float(factor > 1.0 / kMaxTotalGain ? 1.0 / factor : kMaxTotalGain);
}

void CEffectDynamics::chooseWantedGain(float level)
{
    const double envelope = m_envelope;
    if (m_agcMode) {
        const double toTarget = m_targetFactor / envelope;
        if (level > m_threshold) {
            m_holdCounter = 0;
            m_wantedGain = toTarget;
        } else if (float(++m_holdCounter) > kHoldSeconds * m_sampleRate) {
            m_wantedGain = 1.0;
            m_holdCounter = 0;
        }
        if (level > m_target)
            m_wantedGain = toTarget;
    } else {
        m_wantedGain = level > m_threshold
                           ? dbToFactor(m_threshold + (level - m_threshold) / m_ratio) / envelope
                           : 1.0;
    }
    // A quotient by a vanishing envelope (or a NaN ratio) stays a finite gain.
    m_wantedGain = std::isnan(m_wantedGain) ? 1.0 : std::clamp(m_wantedGain, kSmallestGain, m_ceiling);
}

void CEffectDynamics::stepGain(float left)
{
    // A wanted gain that moves every frame (the envelope follows the waveform)
    // re-aims the step every few frames, and at once when it crosses the
    // current gain: the time constants stay, the cost drops.
    const bool crossed = (m_wantedGain > m_currentGain) != risingStep();
    if (m_wantedGain != m_lastWantedGain && (++m_sinceStep >= kStepEvery || crossed)) {
        m_sinceStep = 0;
        m_lastWantedGain = m_wantedGain;
        const float time = m_wantedGain > m_currentGain ? m_release : m_attack;
        const float n = (m_sampleRate / 1000.0f) * time;
        m_stepFactor = stepToward(float(m_wantedGain / m_currentGain), n);
    }
    if (m_currentGain == m_wantedGain)
        return;
    m_currentGain *= m_stepFactor;
    if (risingStep()) {
        if (!(m_currentGain <= m_wantedGain))
            m_currentGain = m_wantedGain;
        return;
    }
    const bool crossing = left == 0.0f || (m_previousLeft != 0.0f && (left > 0.0f) != (m_previousLeft > 0.0f));
    if (m_attack < 5.0f && crossing)
        m_currentGain = m_wantedGain;
    if (!(m_currentGain >= m_wantedGain))
        m_currentGain = m_wantedGain;
}

void CEffectDynamics::Process(float *samples, int frames)
{
    if (!m_enabled || !samples)
        return;
    for (int i = 0; i < frames; ++i) {
        const float inputFactor = float(m_inputGlide.next());
        // No gain from input to output above +96 dB, also while the input gain glides.
        m_ceiling = kMaxTotalGain / std::max(double(inputFactor), 1.0);
        m_currentGain = std::min(m_currentGain, m_ceiling);
        float &leftSample = samples[2 * i];
        float &rightSample = samples[2 * i + 1];
        // A NaN or infinite sample is silence and starts the processor afresh.
        if (!std::isfinite(leftSample) || !std::isfinite(rightSample)) {
            leftSample = rightSample = 0.0f;
            Reset();
        }
        const float left = std::clamp(leftSample, -kInputLimit, kInputLimit) * inputFactor;
        const float right = std::clamp(rightSample, -kInputLimit, kInputLimit) * inputFactor;
        if (m_lookAhead) {
            const int j = std::min(i + kLookAheadFrames, frames - 1);
            const float ahead = j == i ? leftSample + rightSample : samples[2 * j] + samples[2 * j + 1];
            const float sum = std::isfinite(ahead) ? std::clamp(ahead, -2.0f * kInputLimit, 2.0f * kInputLimit) : 0.0f;
            m_envelope = j == i ? 0.5f * std::fabs(left + right) : 0.5f * inputFactor * std::fabs(sum);
        } else {
            m_envelope = dj::fxpack::flushDenormal(0.5f * m_envelope + 0.25f * std::fabs(left + right));
        }
        chooseWantedGain(fastLevel(m_envelope));
        stepGain(left);
        m_previousLeft = left;
        const float gain = m_agcMode ? float(m_currentGain) : float(m_currentGain) * m_makeUp;
        leftSample = gain * left;
        rightSample = gain * right;
    }
}

} // namespace dj::audio

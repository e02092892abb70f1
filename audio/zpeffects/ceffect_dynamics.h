#pragma once

#include "platform/fxpack/modulation.h"

// A sample processor over interleaved stereo frames, and the automatic gain
// control / compressor / limiter built on it. The processor follows the mono
// sum's envelope and moves its gain geometrically towards the wanted gain:
// down over the attack time, up over the release time. Nothing in Process
// allocates, locks or logs; calls on one processor are serialised by its owner.

namespace dj::audio {

class CEffect
{
public:
    virtual ~CEffect() = default;
    virtual void ShowAbout() {}
    virtual void Enable() { m_enabled = 1; }
    virtual void Disable() { m_enabled = 0; }
    virtual void Reset() {}
    // `frames` interleaved stereo frames, in place.
    virtual void Process(float *samples, int frames) = 0;
    virtual void SetParam(int id, int value) {}

    int enabled() const { return m_enabled; }

protected:
    int m_enabled = 0;
};

class CEffectDynamics : public CEffect
{
public:
    // SetParam ids.
    enum ParamId : int {
        kPreset = 0,  // 0 automatic gain control, 1 compressor, 2 limiter
        kAttack = 1,  // ms, for a falling gain
        kRelease = 2, // ms, for a rising gain
        kInputGain = 3,
        kThreshold = 4,
        kRatio = 5,
        kTarget = 6,
    };
    // The largest gain from input to output, input gain included (+96 dB):
    // a threshold or target under the detector's floor cannot push past it.
    static constexpr double kMaxTotalGain = 63095.734448019;

    explicit CEffectDynamics(float sampleRate);

    void ShowAbout() override;
    void Enable() override;
    void Disable() override;
    void Reset() override;
    void Process(float *samples, int frames) override;
    void SetParam(int id, int value) override;

    // The level in dB of an envelope, by the fast logarithm (0 gives about -766.8 dB).
    static float fastLevel(float envelope);
    // 10^(dB / 20), and 0 at or below -318.8 dB.
    static double dbToFactor(double db);

    double currentGain() const { return m_currentGain; }
    double wantedGain() const { return m_wantedGain; }
    float envelope() const { return m_envelope; }
    float inputGain() const { return m_inputGain; }
    float threshold() const { return m_threshold; }
    float target() const { return m_target; }
    float ratio() const { return m_ratio; }
    float attack() const { return m_attack; }
    float release() const { return m_release; }
    float makeUp() const { return m_makeUp; }
    bool agcMode() const { return m_agcMode != 0; }
    bool lookAhead() const { return m_lookAhead != 0; }
    int holdCounter() const { return m_holdCounter; }

private:
    void setInputGain(float db);
    void setTarget(float db);
    void applyPreset(int preset);
    void updateMakeUp();
    // The wanted gain of the frame, from the level.
    void chooseWantedGain(float level);
    // Whether the step raises the gain (a step of 1 counts as rising in the gain control mode).
    bool risingStep() const { return m_agcMode ? m_stepFactor >= 1.0 : m_stepFactor > 1.0; }
    // One frame's gain step towards the wanted gain.
    void stepGain(float left);

    float m_inputGain = 6.0f;
    double m_inputFactor = 0.0;
    // The factor the frames get: it glides to a new input gain instead of stepping.
    dj::fxpack::SmoothedValue m_inputGlide;
    float m_sampleRate;
    float m_envelope = 0.0f;
    float m_previousLeft = 0.0f;
    float m_makeUp = 1.0f;
    float m_threshold = -42.0f;
    float m_ratio = 1.0f;
    float m_attack = 5000.0f;
    float m_release = 35000.0f;
    double m_wantedGain = 1.0;
    double m_lastWantedGain = 1.0;
    double m_currentGain = 1.0;
    double m_stepFactor = 1.0;
    // The largest gain the frame may take.
    double m_ceiling = kMaxTotalGain;
    float m_target = -12.0f;
    double m_targetFactor = 0.0; // 10^(target / 20)
    int m_holdCounter = 0;
    int m_sinceStep = 0; // frames since the step factor was last aimed
    int m_agcMode = 1;
    int m_lookAhead = 0;
};

} // namespace dj::audio

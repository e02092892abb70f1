#include "platform/fxpack/dynamics.h"

#include "platform/fxpack/unit_support.h"

namespace {

using dj::fxpack::Range;

constexpr Range kRanges[CDynamicsIf::kNumDynParams] = {
    {-120.0f, 0.0f},  // threshold, dB
    {1.0f, 100.0f},   // ratio
    {1e-12f, 0.1f},   // attack, s
    {0.001f, 4.0f},   // release, s
    {-80.0f, 80.0f},  // post gain, dB
    {0.0f, 0.01f},    // look-ahead, s
};

class Dynamics final : public CDynamicsIf
{
public:
    Dynamics(float sampleRate, int channels) : m_rate(sampleRate), m_channels(channels) {}

    int process(float **in, float **sideChain, float **out, int frames) override
    {
        if (frames <= 0 || !dj::fxpack::channelsPresent(in, m_channels)
            || !dj::fxpack::channelsPresent(out, m_channels)
            || (sideChain && !dj::fxpack::channelsPresent(sideChain, m_channels)))
            return kFxInvalidArgument;
        dj::fxpack::copyPlanes(in, out, m_channels, frames);
        return kFxNoError;
    }

    int setMode(int mode) override
    {
        m_mode = mode;
        return kFxNoError;
    }
    int getMode() const override { return m_mode; }

    int setChannelLink(bool linked) override
    {
        m_linked = linked;
        return kFxNoError;
    }
    bool getChannelLink() const override { return m_linked; }

    int setParam(int index, float value) override
    {
        if (index < 0 || index >= kNumDynParams || !kRanges[index].accepts(value))
            return kFxInvalidArgument;
        m_params[index] = value;
        return kFxNoError;
    }
    float getParam(int index) const override
    {
        return index >= 0 && index < kNumDynParams ? m_params[index] : 0.0f;
    }

    int setBypass(bool bypassed) override
    {
        m_bypassed = bypassed;
        return kFxNoError;
    }
    bool getBypass() const override { return m_bypassed; }

    int reset() override { return kFxNoError; }

private:
    const float m_rate;
    const int m_channels;
    float m_params[kNumDynParams] = {0.0f, 2.0f, 0.001f, 0.1f, 0.0f, 0.0f};
    int m_mode = kDynCompressor;
    bool m_linked = false;
    bool m_bypassed = false;
};

} // namespace

int createDynamicsUnit(CDynamicsIf **unit, float sampleRate, int channels)
{
    return dj::fxpack::createUnit<Dynamics>(unit, sampleRate, channels);
}

int destroyDynamicsUnit(CDynamicsIf **unit)
{
    return dj::fxpack::destroyUnit(unit);
}

#include "audio/zpeffects/zpfilter_chorusflanger.h"

namespace dj::audio {

namespace {

constexpr FilterParamRow kChorusFlangerRows[] = {
    {0, 0.0f, 0.05f, 0.1f, false, false},     {1, 0.0f, 10.0f, 20.0f, false, true},
    {2, 0.0f, 0.075f, 0.15f, false, false},   {3, 0.0f, 0.0f, 0.9999f, false, false},
    {4, 0.0f, 0.5f, 1.0f, false, false},      {5, 0.0f, 0.5f, 1.0f, false, false},
    {6, 0.0f, 0.49995f, 0.9999f, false, false}, {7, 0.0f, 0.05f, 1.0f, false, false},
    {8, 0.0f, 0.05f, 1.0f, false, false},
};

constexpr FilterParamInfo kChorusFlangerInfo[] = {
    {0, UnitSeconds, "kChFlParamLfoDepthInS", "modulation range peak to peak that is added to delay (0...0.1)"},
    {1, UnitBeats, "kChFlParamLfoFreqInHz", "modulation frequency (0...20)"},
    {2, UnitSeconds, "kChFlParamDelayInS", "delay (0...0.150)"},
    {3, UnitPercent, "kChFlParamFeedbackRel", "amount of feedback between (0...0.9999)"},
    {4, UnitPercent, "kChFlParamFeedForwardRel", "amount of feedforward (modulation output) (0...1)"},
    {5, UnitPercent, "kChFlParamBlendRel", "amount of blend (modulation input) (0...1)"},
    {6, UnitPercent, "kChFlParamLpInFeedbackRel", "low pass amount in feedback path (0...0.9999)"},
    {7, UnitPercent, "kChFlParamStereoFadeRel", "amount of cross feedback between channels (0...1)"},
    {8, UnitPercent, "kChFlParamWetnessRel", "amount of effect between (0...1)"},
};

const PassThroughKind &chorusFlangerKind()
{
    static const PassThroughKind k{kChorusFlangerRows, kChorusFlangerInfo, 9, lfoAttributes(), 3};
    return k;
}

} // namespace

ZPFilterChorusFlanger::ZPFilterChorusFlanger(float rate, int channels)
    : ZPFilterPassThrough(chorusFlangerKind(), rate, channels)
{
}
ZPFilterChorusFlanger::ZPFilterChorusFlanger(ZPFilterChorusFlanger &source)
    : ZPFilterPassThrough(chorusFlangerKind(), source)
{
}

} // namespace dj::audio

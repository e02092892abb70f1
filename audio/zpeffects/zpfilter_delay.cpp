#include "audio/zpeffects/zpfilter_delay.h"

#include <iterator>

namespace dj::audio {

namespace {

constexpr FilterParamRow kDelayRows[] = {
    {0, 0.0f, 0.0f, 0.0f, false, false},      {1, 0.1f, 0.7f, 10.0f, false, false},
    {2, 0.0f, 4.0f, 8.0f, false, true},       {3, 0.0f, 0.49995f, 0.9999f, false, false},
    {4, 0.0f, 0.5f, 1.0f, false, false},      {5, 0.0f, 0.5f, 1.0f, false, false},
    {6, 0.0f, 0.49995f, 0.9999f, false, false}, {7, 0.0f, 0.5f, 1.0f, false, false},
    {8, 0.0f, 0.5f, 1.0f, false, false},
};

constexpr FilterParamInfo kDelayInfo[] = {
    {0, UnitNumber, "kDelParamLfoDepthRel", "modulation range in relation to current delay"},
    {1, UnitHertz, "kDelParamLfoFreqInHz", "modulation frequency(0.1...10)"},
    {2, UnitBeats, "kDelParamDelayInS", "delay "},
    {3, UnitPercent, "kDelParamFeedbackRel", "amount of feedback (0...0.9999)"},
    {4, UnitPercent, "kDelParamBlendRel", "amount of dry (i.e. input + feedback) path (0...1)"},
    {5, UnitPercent, "kDelParamFeedForwardRel", "amount of wet path (0...1)"},
    {6, UnitPercent, "kDelParamLpInFeedbackRel", "low pass amount in feedback path (0...0.9999)"},
    {7, UnitPercent, "kDelParamStereoFadeRel", "amount of cross feedback between channels (0...1)"},
    {8, UnitPercent, "kDelParamWetnessRel", "amount of wetness (0...1)"},
};
// The delay's own divisions of its synced time.

constexpr const char *kDelayDivisionLabels[] = {"1/32", "1/16", "1/8", "3/16", "1/4", "3/8", "4/4"};

const PassThroughKind &delayKind()
{
    static const PassThroughKind k{kDelayRows,         kDelayInfo, 9,     lfoAttributes(), 3, false, false,
                                   int(std::size(kDelayDivisionLabels)), kDelayDivisionLabels};
    return k;
}

} // namespace

ZPFilterDelay::ZPFilterDelay(float rate, int channels) : ZPFilterPassThrough(delayKind(), rate, channels) {}
ZPFilterDelay::ZPFilterDelay(ZPFilterDelay &source) : ZPFilterPassThrough(delayKind(), source) {}

} // namespace dj::audio

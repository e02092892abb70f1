#include "audio/zpeffects/zpfilter_phaser.h"

namespace dj::audio {

namespace {

constexpr FilterParamRow kPhaserRows[] = {
    {0, 0.0f, 0.5f, 1.0f, false, false},    {1, 0.0f, 1.0f, 20.0f, false, true},
    {2, 0.0f, 0.5f, 0.9999f, false, false}, {3, 0.0f, 0.5f, 1.0f, false, false},
    {4, 0.0f, 0.5f, 1.0f, false, false},    {5, 0.0f, 0.2f, 0.9999f, false, false},
    {6, 0.0f, 0.5f, 1.0f, false, false},    {7, 0.0f, 1.0f, 1.0f, false, false},
    {8, 1.0f, 5.0f, 10.0f, true, false},
};

constexpr FilterParamInfo kPhaserInfo[] = {
    {0, UnitPercent, "kPhParamLfoDepthRel", "modulation range (0...1)"},
    {1, UnitBeats, "kPhParamLfoFreqInHz", "modulation frequency (0...20)"},
    {2, UnitPercent, "kPhParamFeedbackRel", "amount of feedback (0...0.9999)"},
    {3, UnitPercent, "kPhParamFeedForwardRel", "amount of feedforward (modulation output) (0...1)"},
    {4, UnitPercent, "kPhParamBlendRel", "amount of blend (modulation input) (0...1)"},
    {5, UnitPercent, "kPhParamLpInFeedbackRel", "low pass amount in feedback path (0...0.9999)"},
    {6, UnitPercent, "kPhParamStereoFadeRel", "crosschannel amount of processed samples (0...1)"},
    {7, UnitPercent, "kPhParamWetnessRel", "amount of effect between (0...1)"},
    {8, UnitNumber, "NUMBER_OF_STAGES_PARAM_ID", "number of phaser stages (between 1...10)"},
};

constexpr PassThroughAttribute kPhaserAttributes[] = {
    {"lfo-type", 0}, {"phase", 1}, {"noise-addition", 1}, {"number-of-stages", 5}};

const PassThroughKind &phaserKind()
{
    static const PassThroughKind k{kPhaserRows, kPhaserInfo, 9, kPhaserAttributes, 4};
    return k;
}

} // namespace

ZPFilterPhaser::ZPFilterPhaser(float rate, int channels) : ZPFilterPassThrough(phaserKind(), rate, channels) {}
ZPFilterPhaser::ZPFilterPhaser(ZPFilterPhaser &source) : ZPFilterPassThrough(phaserKind(), source) {}

} // namespace dj::audio

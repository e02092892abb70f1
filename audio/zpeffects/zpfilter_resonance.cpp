#include "audio/zpeffects/zpfilter_resonance.h"

namespace dj::audio {

namespace {

constexpr FilterParamRow kResonanceRows[] = {
    {0, 20.0f, 2000.0f, 19980.0f, false, false}, {1, 0.0f, 10.0f, 20.0f, false, true},
    {2, 20.0f, 2000.0f, 20000.0f, false, false}, {3, 0.0f, 2.0f, 4.0f, false, false},
    {4, 0.0f, 0.0f, 3.0f, true, false},
};

constexpr FilterParamInfo kResonanceInfo[] = {
    {0, UnitHertz, "kRFilterParamLfoDepthInHz",
     "implicit setting: modulation between the CutOff and the DepthInHz value  (20...19.98kHz)"},
    {1, UnitBeats, "kRFilterParamLfoFreqInHz", "modulation frequency (0...20Hz)"},
    {2, UnitHertz, "kRFilterParamFrequencyInHz", "Cut-off frequency (20...20kHz)"},
    {3, UnitNumber, "kRFilterParamResonance", "filter resonance at cutoff (0..4)"},
    {4, UnitNumber, "kRFilterParamFilterOrder", "filter order (0..3)"},
};

const PassThroughKind &resonanceKind()
{
    static const PassThroughKind k{kResonanceRows, kResonanceInfo, 5, lfoAttributes(), 3};
    return k;
}

} // namespace

ZPFilterResonance::ZPFilterResonance(float rate, int channels, int highPass)
    : ZPFilterPassThrough(resonanceKind(), rate, channels)
    , m_highPass(highPass)
{
}
ZPFilterResonance::ZPFilterResonance(ZPFilterResonance &source)
    : ZPFilterPassThrough(resonanceKind(), source)
    , m_highPass(source.m_highPass)
{
}

} // namespace dj::audio

#include "audio/zpeffects/zpfilter_bitcrush.h"

namespace dj::audio {

namespace {

constexpr FilterParamRow kBitCrushRows[] = {
    {0, 1.0f, 8.0f, 16.0f, true, false},
    {1, 1.0f, 5.0f, 10.0f, true, false},
    {2, -96.0f, 48.0f, 0.0f, false, false},
    {3, 0.0f, 1.0f, 1.0f, true, false},
};

constexpr FilterParamInfo kBitCrushInfo[] = {
    {0, UnitBits, "kBitCrushOutputBits", "is the (integer) number of output bits (1...16)"},
    {1, UnitNumber, "kBitCrushDownsampleFactor", "is the (integer) factor for downsampling (0...10)"},
    {2, UnitDecibel, "kBitCrushClippingThreshold", "this is the maximum allowed sample value (in dB) (-96...0)"},
    {3, UnitOnOff, "kBitCrushWrapAround", "Enable overflow of values above clipping threshold(0...1)"},
};

const PassThroughKind &bitCrushKind()
{
    static const PassThroughKind k{kBitCrushRows, kBitCrushInfo, 4, nullptr, 0};
    return k;
}

} // namespace

ZPFilterBitCrush::ZPFilterBitCrush(float rate, int channels) : ZPFilterPassThrough(bitCrushKind(), rate, channels) {}
ZPFilterBitCrush::ZPFilterBitCrush(ZPFilterBitCrush &source) : ZPFilterPassThrough(bitCrushKind(), source) {}

} // namespace dj::audio

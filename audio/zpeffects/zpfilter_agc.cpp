/*
 * Wraps a stereo gain-control processor as a pane filter. Parameters are kept as floats in
 * m_values and passed on as whole numbers, while audio is interleaved into a scratch buffer,
 * processed in place and copied back. Parameter indices, pane rows and pane slots are separate
 * numberings, joined by the two mapping methods.
 */
#include "audio/zpeffects/zpfilter_agc.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

const FilterParamRow ZPFilterAGC::kParamRows[kParamCount] = {
    {0, -96.0f, 0.0f, 96.0f, false, false}, {1, -96.0f, 0.0f, 96.0f, false, false},
    {2, -96.0f, 0.0f, 96.0f, false, false}, {3, 0.0f, 5000.0f, 9999.0f, false, false},
    {4, 0.0f, 45000.0f, 90000.0f, false, false},
};

const FilterParamInfo ZPFilterAGC::kParamInfo[kParamCount] = {
    {0, UnitDecibel, "ZPFilterAGC_GainDB", ""},      {1, UnitDecibel, "ZPFilterAGC_ThresholdDB", ""},
    {2, UnitDecibel, "ZPFilterAGC_TargetDB", ""},    {3, UnitMilliseconds, "ZPFilterAGC_AttackMS", ""},
    {4, UnitMilliseconds, "ZPFilterAGC_ReleaseMS", ""},
};

// Indexed by parameter like the tables around it: gain, threshold, target, attack, release.
const float ZPFilterAGC::kStartValues[kParamCount] = {6.0f, -42.0f, -12.0f, 5000.0f, 35000.0f};
const int ZPFilterAGC::kProcessorIds[kParamCount] = {CEffectDynamics::kInputGain, CEffectDynamics::kThreshold,
                                                     CEffectDynamics::kTarget, CEffectDynamics::kAttack,
                                                     CEffectDynamics::kRelease};

namespace {

// The processor's rate: its time constants are those of 44.1 kHz at any output rate.
constexpr float kProcessorRate = 44100.0f;

} // namespace

// The buffer counts floats, two per frame: at 48000 Hz it holds 9600 floats, or 4800 frames. Lower
// rates than 44100 still get 8820 floats.
ZPFilterAGC::ZPFilterAGC(float rate, int channels)
    : ZPPaneFilter(Processing::Unit)
    , m_processor(kProcessorRate)
    // A tenth of a second of stereo frames at the larger of the two rates.
    , m_scratch(size_t(2 * int(std::max(rate, kProcessorRate)) / 10))
{
    setFormat(rate, channels);
    m_processor.Enable();
    std::copy(std::begin(kStartValues), std::end(kStartValues), m_values);
    initParams(kParamRows, kParamInfo, kParamCount);
}

ZPFilterAGC::ZPFilterAGC(ZPFilterAGC &source)
    : ZPFilterAGC(source.sampleRate(), source.channels())
{
    copyFrom(source);
    sharePaneOf(source);
    loadSettingsOf(source);
}

// Slots 1 to 3 map to parameters 0 to 2, and slots 5 and 6 to 3 and 4. Slot 4 has no parameter and
// gives -1, like every other number.
int ZPFilterAGC::paramOfSlot(int slot) const
{
    switch (slot) {
    case 1:
    case 2:
    case 3:
        return slot - 1;
    case 5:
    case 6:
        return slot - 2;
    default:
        return -1;
    }
}

// The inverse mapping, which skips slot 4: row 2 gives slot 3, row 3 gives slot 5. The row is not
// range-checked.
int ZPFilterAGC::slotOfRow(int row) const
{
    return row < 3 ? row + 1 : row + 2;
}

int ZPFilterAGC::unitProcess(float **in, float **out, int frames)
{
    // The processor takes the first two channels as a stereo pair; a mono block is its own pair.
    const int chans = channels();
    if (chans < 1 || !in || !out)
        return 0;
    float *left = out[0];
    float *right = chans > 1 ? out[1] : out[0];
    const float *inLeft = in[0];
    const float *inRight = chans > 1 ? in[1] : in[0];
    const int part = int(m_scratch.size() / 2);
    float *scratch = m_scratch.data();
    const bool write = !inlineBypassed();
    // Splits long blocks to fit the buffer: with 4410 frames per part, 10000 frames run as 4410,
    // 4410 and 1180.
    for (int start = 0; start < frames; start += part) {
        const int n = std::min(part, frames - start);
        for (int j = 0; j < n; ++j) {
            scratch[2 * j] = inLeft[start + j];
            scratch[2 * j + 1] = inRight[start + j];
        }
        // Runs even while bypassed, so the processor keeps following the signal; only the copy
        // back to the output is skipped.
        m_processor.Process(scratch, n);
        if (!write)
            continue;
        for (int j = 0; j < n; ++j) {
            left[start + j] = scratch[2 * j];
            right[start + j] = scratch[2 * j + 1];
        }
    }
    return 0;
}

float ZPFilterAGC::unitGetParam(int index) const
{
    return index >= 0 && index < kParamCount ? m_values[index] : 0.0f;
}

// An unknown index is ignored and also returns 0. The fraction is dropped toward zero, so -42.7 is
// sent as -42, and a non-finite value is sent as 0; m_values keeps the value as given. Clamping
// precedes the cast because converting an out-of-range double to int is undefined.
int ZPFilterAGC::unitSetParam(int index, float value)
{
    if (index < 0 || index >= kParamCount)
        return 0;
    m_values[index] = value;
    // Whole numbers reach the processor; a value beyond the ints is held at their ends.
    const double whole = std::isfinite(value) ? std::trunc(double(value)) : 0.0;
    m_processor.SetParam(kProcessorIds[index], int(std::clamp(whole, -2147483648.0, 2147483647.0)));
    return 0;
}

// Clears the processor without touching m_values, so unitGetParam reports the same settings
// afterwards.
int ZPFilterAGC::unitReset()
{
    m_processor.Reset();
    return lastResult();
}

} // namespace dj::audio

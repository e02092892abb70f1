/*
 * Connects the gater's three parameters and the deck's beat to a BeatGate that does the muting.
 * Control threads never touch the gate: they store decay, ramp, sample rate and a reset flag in
 * atomics, and inlineProcess carries these over at the start of a block. The on/off rate has no
 * field here; it is kept as the beat division index that the base class holds.
 */
#include "audio/zpeffects/mfilter_gater.h"

#include "audio/zpeffects/beat_progress_source.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

namespace dj::audio {

const FilterParamRow MFilterGater::kParamRows[kParamCount] = {
    {0, 1.0f, 3.0f, 500.0f, false, false},
    {1, 1.0f, 3.0f, 500.0f, false, false},
    {2, 0.0f, 3.0f, 5.0f, true, true},
};

const FilterParamInfo MFilterGater::kParamInfo[kParamCount] = {
    {0, UnitMilliseconds, "kDecay", "how fast should the audio decay in miliseconds (1...500)"},
    {1, UnitMilliseconds, "kRampIn", "how fast should the audio ramp up in miliseconds (1...500)"},
    {2, UnitBeats, "kRate", "the rate of on/off toggle"},
};

namespace {

// The rate index a new or reset gater starts at ("1/4").
constexpr int kStartRate = 2;
constexpr float kStartEdgeMs = 3.0f;

} // namespace

MFilterGater::MFilterGater(float rate, int channels)
    : ZPPaneFilter(Processing::Inline)
    , m_rate(int(rate))
    , m_gate(int(rate))
{
    setFormat(rate, channels);
    initParams(kParamRows, kParamInfo, kParamCount);
    setBeatDivisionIndex(kStartRate);
}

MFilterGater::MFilterGater(MFilterGater &source)
    : MFilterGater(source.sampleRate(), source.channels())
{
    copyFrom(source);
    sharePaneOf(source);
    loadSettingsOf(source);
}

QString MFilterGater::beatDivisionLabel(int division) const
{
    return QString::fromLatin1(dj::fxpack::BeatGate::rateText(division));
}

float MFilterGater::beatDivisionBars(int division) const
{
    // A bar is four beats; the shifted half beat is as long as the plain one.
    const int d = std::clamp(division, 0, dj::fxpack::BeatGate::kRateCount - 1);
    // The sign is dropped because only the length counts: an entry of -0.5 beats gives 0.125 bars.
    return float(std::abs(dj::fxpack::BeatGate::kSliceBeats[d]) / 4.0);
}

bool MFilterGater::SampleRateChanged(int rate)
{
    if (float(rate) != sampleRate()) {
        setFormat(float(rate), channels());
        // The gate picks the new rate up with its next block, since it may be in use on the audio
        // thread now.
        m_rate.store(rate, std::memory_order_relaxed);
    }
    return true;
}

float MFilterGater::unitGetParam(int index) const
{
    switch (index) {
    case 0:
        return m_decayTime.load();
    case 1:
        return m_rampTime.load();
    case kRateIndex:
        return float(beatDivisionIndex());
    default:
        return 0.0f;
    }
}

int MFilterGater::unitSetParam(int index, float value)
{
    switch (index) {
    case 0:
        m_decayTime.store(value);
        break;
    case 1:
        m_rampTime.store(value);
        break;
    // NaN and infinite values select division 0: clamp would pass a NaN through, and converting
    // that to int is undefined.
    case kRateIndex:
        // Whole divisions, truncated; a value outside the table is held at its ends.
        setBeatDivisionIndex(std::isfinite(value) ? int(std::clamp(value, 0.0f, float(beatDivisionCount() - 1))) : 0);
        break;
    default:
        break;
    }
    return lastResult();
}

int MFilterGater::unitReset()
{
    m_decayTime.store(kStartEdgeMs);
    m_rampTime.store(kStartEdgeMs);
    setBeatDivisionIndex(kStartRate);
    setInlineBypassed(false);
    // Stored last with release order, so the block that sees the flag also sees the edge times
    // written above.
    m_resetPending.store(true, std::memory_order_release);
    return lastResult();
}

void MFilterGater::inlineProcess(float **block, int frames, bool write)
{
    // The exchange takes the flag and clears it in one step, so a request arriving during this
    // block is kept for the next one.
    if (m_resetPending.exchange(false, std::memory_order_acquire))
        m_gate.reset();
    const int rate = m_rate.load(std::memory_order_relaxed);
    if (rate != m_gate.sampleRate())
        m_gate.setSampleRate(rate);
    // The gate is only given an edge time that differs from the one it holds.
    if (double(m_decayTime.load()) != m_gate.decayTime())
        m_gate.setDecayTime(m_decayTime.load());
    if (double(m_rampTime.load()) != m_gate.rampTime())
        m_gate.setRampTime(m_rampTime.load());
    m_gate.setRateIndex(beatDivisionIndex());
    // Fetched once, so the null check and both calls use the same pointer even if the source is
    // switched meanwhile. Without a source, tempo and phase are 0.
    IBeatProgressSource *source = beatSource();
    const double bpm = source ? source->currentBPM() : 0.0;
    const double phase = source ? source->beatPhase() : 0.0;
    // The gate is run even when nothing is to be written; its last argument is the inverse of
    // write.
    m_gate.process(block, channels(), frames, bpm, phase, !write);
}

void MFilterGater::fillOwnControls(Ui_gater_settings_pane &form)
{
    form.params[kRateIndex].valueLabel->setText(beatDivisionLabel(beatDivisionIndex()));
}

void MFilterGater::receiveParam3Changed(float newValue, float newMin, float newMax, int,
                                        QVector<QPointF> intermediatePoints)
{
    changeParamFromPane(kRateIndex, newValue, newMin, newMax, intermediatePoints, false);
    // The text comes from the stored division and not from newValue, which can lie between two
    // divisions. The label is null when no pane can be reached.
    if (QLabel *label = reachableValueLabel(kRateIndex))
        label->setText(beatDivisionLabel(beatDivisionIndex()));
}

} // namespace dj::audio

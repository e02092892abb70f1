/*
 * Measures each channel's level and turns it down above a threshold, as a compressor in mode 0 and
 * as a limiter in other modes. Control threads write atomics through setParam, which also derives
 * the linear factors and coefficients, so the audio thread does no dB conversion. inlineProcess
 * loads these once per block and then runs each sample through the RMS window, the attack/release
 * envelope and gainFor. The window, envelope and gain vectors are sized by setup, which therefore
 * has to run before the first block. Saving and loading use the mode to decide whether the ratio
 * row takes part.
 */
#include "audio/zpeffects/mfilter_dynamics.h"

#include "audio/zpeffects/zpfilter_dynamics.h"

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>
#include <cmath>

namespace dj::audio {

const FilterParamInfo MFilterDynamics::kParamInfo[kParamCount] = {
    {0, UnitNumber, "kDynParamThreshold", ""}, {1, UnitNumber, "kDynParamRatio", ""},
    {2, UnitNumber, "kDynParamAttack", ""},    {3, UnitNumber, "kDynParamRelease", ""},
    {4, UnitNumber, "kDynParamGain", ""},      {5, UnitNumber, "kDynParamLookAhead", ""},
};

namespace {

constexpr int kRatioIndex = 1;
// Finite samples are held within this magnitude (60 dB above full scale).
constexpr float kInputLimit = 1000.0f;
// The post gain tops out at the row's +80 dB, whatever a file asks for.
constexpr float kHighestGainDb = 80.0f;
// At 44100 Hz this is about 220 samples; without the glide a changed gain or threshold would step
// within one sample and could click.
constexpr double kGlideSeconds = 0.005;
// The compressor's power law runs every this many frames (a power of two);
// its gain glides linearly in between.
constexpr unsigned kGainStep = 4;

// The gain the law gives an envelope: 1 up to the threshold, above it the
// compressor's power of threshold / envelope, or that quotient itself.
float gainFor(float envelope, float thresholdFactor, bool compressing, float exponent)
{
    // Written as a negated comparison so that a NaN envelope also gives gain 1.
    if (!(envelope >= thresholdFactor))
        return 1.0f;
    // With a threshold factor of 0.316 (-10 dB) and an envelope of 0.632 the quotient is 0.5. The
    // limiter uses it as it is, which brings the level back to the threshold; at ratio 2 the
    // exponent is 0.5 and the gain about 0.707.
    float g = thresholdFactor / envelope;
    if (compressing)
        g = dj::fxpack::fastPow(g, exponent);
    return g < 1.0f ? g : 1.0f;
}

// Tags count from 1, and a skipped ratio leaves a gap instead of renumbering: attack is "param3"
// in each mode.
QString paramTag(int index)
{
    return QStringLiteral("param%1").arg(index + 1);
}

} // namespace

float MFilterDynamics::RmsWindow::push(float x)
{
    const float square = x * x;
    // Rounding may leave the running sum a little under zero after a loud passage.
    sum = std::max(0.0f, sum - squares[position] + square);
    // This slot held the oldest square, which the sum above has just dropped, so the slot may only
    // be overwritten after that step.
    squares[position] = square;
    position = (position + 1) & (kLength - 1);
    // Divides by the full length even while the window is still filling: a first sample of 1.0
    // after silence measures about 0.088.
    return std::sqrt(sum / float(kLength));
}

float MFilterDynamics::FilterParams::coefficientFor(float seconds, int rate)
{
    // Held below 1, so that no time (a negative or huge one) lets the envelope grow.
    const double c = std::exp(-1.0 / double(float(rate) * seconds));
    // At 44100 Hz, 0.001 s gives about 0.978 and 0.00001 s about 0.104. A time of 0 gives 0, so
    // the envelope follows the RMS at once; a result that is not finite is treated the same way.
    return std::isfinite(c) ? float(std::clamp(c, 0.0, 0.999999)) : 0.0f;
}

void MFilterDynamics::FilterParams::reset()
{
    setParam(0, -10.0f);
    setParam(1, 1.0f);
    attackTime.store(0.00001f);
    setParam(3, 0.001f);
    setParam(4, 0.0f);
    mode.store(0, std::memory_order_relaxed);
}

void MFilterDynamics::FilterParams::setup(int rate, int count)
{
    sampleRate.store(rate, std::memory_order_relaxed);
    attackCoefficient.store(coefficientFor(attackTime.load(), rate));
    releaseCoefficient.store(coefficientFor(releaseTime.load(), rate));
    // An unchanged count keeps the running signal state, so a new sample rate only replaces the
    // coefficients.
    if (count == channelCount)
        return;
    channelCount = count;
    windows.resize(size_t(count));
    envelopes.resize(size_t(count), 0.0f);
    // Gain 1 lets a new channel start unreduced; resize leaves the entries of existing channels
    // alone.
    gainFrom.resize(size_t(count), 1.0f);
    gainTo.resize(size_t(count), 1.0f);
}

void MFilterDynamics::FilterParams::setParam(int index, float value)
{
    const int rate = sampleRate.load(std::memory_order_relaxed);
    switch (index) {
    case 0:
        threshold.store(value);
        // The audio thread compares linear levels, so the dB value is converted once here: -10 dB
        // becomes 0.316.
        thresholdFactor.store(float(std::pow(10.0, double(value) / 20.0)));
        break;
    case 1:
        ratio.store(value);
        break;
    case 2:
        attackTime.store(value);
        attackCoefficient.store(coefficientFor(value, rate));
        break;
    case 3:
        releaseTime.store(value);
        releaseCoefficient.store(coefficientFor(value, rate));
        break;
    case 4:
        gain.store(value);
        // Only the factor is limited; param() still returns the value as it was set. A request for
        // 100 dB reads back as 100 but amplifies by 10000, the factor of 80 dB.
        gainFactor.store(float(std::pow(10.0, double(std::min(value, kHighestGainDb)) / 20.0)));
        break;
    default:
        break;
    }
}

float MFilterDynamics::FilterParams::param(int index) const
{
    switch (index) {
    case 0:
        return threshold.load();
    case 1:
        return ratio.load();
    case 2:
        return attackTime.load();
    case 3:
        return releaseTime.load();
    case 4:
        return gain.load();
    default:
        return 0.0f;
    }
}

MFilterDynamics::MFilterDynamics(float rate, int channels)
    : ZPPaneFilter(Processing::Inline)
{
    setFormat(rate, channels);
    // Comes before reset, which derives the release coefficient from the stored sample rate.
    m_params.setup(int(rate), channels);
    m_params.reset();
    m_gainGlide.setTime(kGlideSeconds, rate);
    m_thresholdGlide.setTime(kGlideSeconds, rate);
    initParams(ZPFilterDynamics::kParamRows, kParamInfo, kParamCount);
}

MFilterDynamics::MFilterDynamics(MFilterDynamics &source)
    : MFilterDynamics(source.sampleRate(), source.channels())
{
    copyFrom(source);
    sharePaneOf(source);
    loadSettingsOf(source);
}

void MFilterDynamics::SaveXml(QDomElement &element)
{
    saveEnabled(element);
    element.setAttribute(QStringLiteral("mode"), operationMode());
    element.setAttribute(QStringLiteral("channel-link"), channelLink() ? 1 : 0);
    const bool ratioUsed = ZPFilterDynamics::modeUsesRatio(operationMode());
    for (int i = 0; i < paramCount(); ++i) {
        if (i != kRatioIndex || ratioUsed)
            saveParamElement(element, paramTag(i), i);
    }
}

void MFilterDynamics::LoadXml(QDomElement &element)
{
    loadEnabled(element);
    int value = 0;
    if (readIntAttribute(element, QStringLiteral("channel-link"), &value))
        m_params.channelLink.store(value != 0, std::memory_order_relaxed);
    int mode = 0;
    if (readIntAttribute(element, QStringLiteral("mode"), &mode))
        m_params.mode.store(mode, std::memory_order_relaxed);
    else
        mode = 0;
    // The mode has to be known before the rows are read. Without a readable attribute the stored
    // mode stays and the rows are read as for mode 0.
    const bool ratioUsed = ZPFilterDynamics::modeUsesRatio(mode);
    for (int i = 0; i < paramCount(); ++i) {
        if (i != kRatioIndex || ratioUsed)
            loadParamElement(element, paramTag(i), i, defaultRow(i).min);
    }
}

bool MFilterDynamics::SampleRateChanged(int rate)
{
    if (float(rate) == sampleRate())
        return true;
    setFormat(float(rate), channels());
    m_params.setup(rate, channels());
    return true;
}

int MFilterDynamics::unitSetParam(int index, float value)
{
    m_params.setParam(index, value);
    return lastResult();
}

int MFilterDynamics::unitReset()
{
    m_params.reset();
    setInlineBypassed(false);
    return lastResult();
}

void MFilterDynamics::inlineProcess(float **block, int frames, bool write)
{
    FilterParams &p = m_params;
    // The per-channel vectors hold channelCount entries, so a larger format must not index past
    // them.
    const int count = std::min(channels(), p.channelCount);
    m_gainGlide.setTarget(p.gainFactor.load());
    m_thresholdGlide.setTarget(p.thresholdFactor.load());
    // The first block starts directly at the set values instead of gliding there from the glides'
    // initial state.
    if (!m_glidesStarted) {
        m_gainGlide.snap();
        m_thresholdGlide.snap();
        m_glidesStarted = true;
    }
    const float attack = p.attackCoefficient.load();
    const float release = p.releaseCoefficient.load();
    const bool compressing = p.operationMode() == 0;
    // Ratio 1 gives exponent 0 and so no reduction. Ratio 4 gives 0.75: a level 12 dB over the
    // threshold is lowered by 9 dB and ends 3 dB over it.
    const float exponent = 1.0f - 1.0f / p.ratio.load();
    for (int i = 0; i < frames; ++i) {
        // Advanced once per frame, outside the channel loop, so that all channels get the same
        // gain and threshold and the glide time does not depend on their number.
        const float gainFactor = float(m_gainGlide.next());
        const float thresholdFactor = float(m_thresholdGlide.next());
        for (int c = 0; c < count; ++c) {
            float &sample = block[c][i];
            RmsWindow &window = p.windows[size_t(c)];
            float &envelope = p.envelopes[size_t(c)];
            // A NaN or infinite sample is silence and clears the channel's measure.
            if (!std::isfinite(sample)) {
                sample = 0.0f;
                window.clear();
                envelope = 0.0f;
            }
            const float rms = window.push(std::clamp(sample, -kInputLimit, kInputLimit));
            // A rising level uses the attack time, a falling one the release time. The coefficient
            // is the share of the old distance that remains after each sample.
            const float coefficient = rms > envelope ? attack : release;
            envelope = dj::fxpack::flushDenormal((envelope - rms) * coefficient + rms);
            float gain;
            if (compressing) {
                // Runs 1, 2, 3, 4. At 1 the last target becomes the start and a new one is
                // computed; going from 1.0 to 0.8 the gains are 0.95, 0.9, 0.85 and 0.8, so the
                // target is reached just before the next run.
                const unsigned phase = (m_frame & (kGainStep - 1)) + 1;
                if (phase == 1) {
                    p.gainFrom[size_t(c)] = p.gainTo[size_t(c)];
                    p.gainTo[size_t(c)] = gainFor(envelope, thresholdFactor, true, exponent);
                }
                const float from = p.gainFrom[size_t(c)];
                gain = from + (p.gainTo[size_t(c)] - from) * (float(phase) / float(kGainStep));
            } else {
                gain = gainFor(envelope, thresholdFactor, false, exponent);
            }
            // With write off the measure above has still been updated, so the envelope is current
            // when output resumes.
            if (write)
                sample = gain * gainFactor * std::clamp(sample, -kInputLimit, kInputLimit);
        }
        // Shared by all channels and counted across blocks, so the four-frame pattern does not
        // depend on the block size. Wrapping is harmless, as the unsigned range is a multiple of
        // four.
        ++m_frame;
    }
}

void MFilterDynamics::fillOwnControls(Ui_dynamics_settings_pane &form)
{
    form._operationModeComboBox->setCurrentIndex(operationMode());
    form._enableChannelLinkCheckBox->setChecked(channelLink());
    for (const PaneParamRow &row : form.params)
        row.uidComboBox->setCurrentIndex(0);
}

void MFilterDynamics::connectOwnControls(const Ui_dynamics_settings_pane &form)
{
    connect(form._operationModeComboBox, SIGNAL(currentIndexChanged(int)), this,
            SLOT(receiveOperationModeChanged(int)));
    connect(form._enableChannelLinkCheckBox, SIGNAL(toggled(bool)), this, SLOT(receiveChannelLinkChanged(bool)));
}

void MFilterDynamics::receiveOperationModeChanged(int newValue)
{
    // QComboBox reports -1 when no item is current, which is not a mode.
    if (newValue == -1)
        return;
    m_params.mode.store(newValue, std::memory_order_relaxed);
    if (paneReachable())
        showRatioRow(*paneForm(), paneWidget(), *this, newValue, tr("N/A"));
}

void MFilterDynamics::receiveChannelLinkChanged(bool enable)
{
    m_params.channelLink.store(enable, std::memory_order_relaxed);
}

} // namespace dj::audio

/*
 * Runs blocks through a delay unit and hides changes of a tempo-synced delay time behind a
 * crossfade to the dry signal. When the delay row follows the tempo, unitProcess works out one
 * target time per block and cuts the block into parts that fit the dry copies. processChunk then
 * fades to dry, switches the unit's time and fades back, keeping its place between blocks in
 * m_transitionPosition. Otherwise the block goes to the unit directly. The fade duration and the
 * longest synced time are shared by all delays. The rest connects the nine parameters to a
 * settings pane shared with copies.
 */
#include "audio/zpeffects/zpfilter_delay.h"

#include "audio/zpeffects/delay_settings_pane.h"
#include "common/settings_manager.h"
#include "platform/fxpack/unit_support.h"

#include <QLabel>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dj::audio {

// Row 0 has an empty range, in line with the modulation depth of 0 the unit is created with. Row
// 2, the delay time, is the only one flagged for beat divisions.
const FilterParamRow ZPFilterDelay::kParamRows[kParamCount] = {
    {0, 0.0f, 0.0f, 0.0f, false, false},        {1, 0.1f, 0.7f, 10.0f, false, false},
    {2, 0.0f, 4.0f, 8.0f, false, true},         {3, 0.0f, 0.49995f, 0.9999f, false, false},
    {4, 0.0f, 0.5f, 1.0f, false, false},        {5, 0.0f, 0.5f, 1.0f, false, false},
    {6, 0.0f, 0.49995f, 0.9999f, false, false}, {7, 0.0f, 0.5f, 1.0f, false, false},
    {8, 0.0f, 0.5f, 1.0f, false, false},
};

// Kept in the same order as kParamRows, since initParams receives both tables with a single count.
const FilterParamInfo ZPFilterDelay::kParamInfo[kParamCount] = {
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

// Milliseconds for one direction of the fade, so a complete change out and back takes twice as
// long. It is one independent number, so relaxed ordering is enough.
std::atomic<int> ZPFilterDelay::s_transitionDuration{150};
std::atomic<float> ZPFilterDelay::s_maxSyncedTime{8.0f};

namespace {

// The delay's divisions of its synced time, in bars of four beats.
constexpr const char *kDivisionLabels[] = {"1/32", "1/16", "1/8", "3/16", "1/4", "3/8", "4/4"};
// A value of 0.25 is one beat. At 120 BPM a bar lasts 2 s, so the 3/8 division, 0.375 bar, means
// 0.75 s.
constexpr float kDivisionBars[] = {0.03125f, 0.0625f, 0.125f, 0.1875f, 0.25f, 0.375f, 1.0f};
// One index reads both arrays, so an entry added to only one of them has to stop the build.
static_assert(std::size(kDivisionLabels) == std::size(kDivisionBars));
constexpr int kDivisionCount = int(std::size(kDivisionBars));

// The unit holds 8 s of delay and no modulation depth.
constexpr float kMaxDepth = 0.0f;
// Each constructor gives its dry copies this much of the block, so ordinary blocks never allocate.
constexpr double kDryCopyMs = 100.0;
// Fades longer than this (a few minutes of frames) are cut to it.
constexpr double kMaxTransitionFrames = double(1 << 24);

// Reads the shared fade duration; a text that is no base-10 integer keeps the last one.
void readTransitionDuration(std::atomic<int> &duration)
{
    bool ok = false;
    const int value = settings_manager::instance()
                          ->get_value(SETTINGS_EFFECTS, QStringLiteral("delay-transition-duration-in-ms"))
                          .toInt(&ok, 10);
    // A negative number is accepted here and counts as 0 in transitionFrames, which means
    // switching without a fade.
    if (ok)
        duration.store(value, std::memory_order_relaxed);
}

// The longest time the unit's power-of-two line would hold: (P - 1) / rate,
// P the smallest power of two not below trunc(rate x 8).
float maxSyncedTimeFor(float rate)
{
    // At 44100 Hz this is 352800 frames. The next power of two is 524288, so the result is 524287
    // / 44100, about 11.89 s. At 32768 Hz the frames are exactly a power of two and the result
    // falls just short of 8 s.
    const double frames = std::trunc(double(rate) * 8.0);
    double power = 1.0;
    while (power < frames)
        power *= 2.0;
    return float((power - 1.0) / double(rate));
}

} // namespace

ZPFilterDelay::ZPFilterDelay(float rate, int channels) : ZPFilterLfo(kDelayRow)
{
    // Read before initTransition, which turns the duration into frames.
    readTransitionDuration(s_transitionDuration);
    setFormat(rate, channels);
    setLastResult(createUnit(rate, &m_unit));
    // A rate of 0 would end in 0 / 0 and store NaN as the limit shared by all delays.
    if (rate > 0.0f && std::isfinite(rate))
        s_maxSyncedTime.store(maxSyncedTimeFor(rate), std::memory_order_relaxed);
    if (m_unit)
        m_unit->setLfoType(CLfoUnitIf::kLfoSine);
    initParams(kParamRows, kParamInfo, kParamCount);
    initTransition();
}

// Does not delegate to the other constructor, so making a copy neither reads the fade setting
// again nor touches the shared longest time.
ZPFilterDelay::ZPFilterDelay(ZPFilterDelay &source) : ZPFilterLfo(kDelayRow)
{
    setFormat(source.sampleRate(), source.channels());
    setLastResult(createUnit(sampleRate(), &m_unit));
    initParams(kParamRows, kParamInfo, kParamCount);
    m_pane.shareFrom(source.m_pane, [this] { connectPane(); });
    copyFrom(source);
    loadSettingsOf(source);
    initTransition();
}

// The unit goes first, under the lock; the pane is then released without it, and only by a filter
// that is no copy.
ZPFilterDelay::~ZPFilterDelay()
{
    {
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            setLastResult(destroyUnit(&m_unit));
    }
    if (!isCopy())
        m_pane.release();
}

// Uses channels(), so setFormat must have run. The local pointer is needed because the creation
// function takes the specific unit type.
int ZPFilterDelay::createUnit(float rate, CLfoUnitIf **unit)
{
    CDelayIf *delay = nullptr;
    const int status = createDelayUnit(&delay, rate, channels(), kMaxDelay, kMaxDepth);
    *unit = delay;
    return status;
}

int ZPFilterDelay::destroyUnit(CLfoUnitIf **unit)
{
    auto *delay = static_cast<CDelayIf *>(*unit);
    const int status = destroyDelayUnit(&delay);
    *unit = delay;
    return status;
}

// Starts with no fade under way: position 0 means the unit's output alone, and a position equal to
// the length means the dry signal alone.
void ZPFilterDelay::initTransition()
{
    const std::lock_guard<std::mutex> locker(m_lock);
    m_transitionPosition = 0;
    m_transitionLength = transitionFrames(sampleRate());
    // Sized here so that processChunk only fills in pointers and never allocates. A negative
    // channel count is held at 0, as it would turn into a huge size.
    m_inChunk.assign(size_t(std::max(channels(), 0)), nullptr);
    m_outChunk.assign(size_t(std::max(channels(), 0)), nullptr);
    allocateDryCopies(sampleRate());
}

void ZPFilterDelay::allocateDryCopies(float rate)
{
    // At 48000 Hz this gives 4800 frames. The minimum of 1 matters because unitProcess advances by
    // this number, and with 0 its loop would never end.
    m_dryCapacity = std::max(1, int(double(rate) / 1000.0 * kDryCopyMs));
    // Written before they are read: left unset, so a delay that never plays
    // never touches their pages.
    for (std::unique_ptr<float[]> &copy : m_dry)
        copy.reset(new float[size_t(m_dryCapacity)]);
}

int ZPFilterDelay::transitionFrames(float rate)
{
    const float product = float(std::max(transitionDuration(), 0)) * rate;
    // With 150 ms at 44100 Hz, 6615000 / 1000 gives 6615 frames. The clamp comes before the cast
    // because converting a double that does not fit an int is undefined.
    return int(std::clamp(std::trunc(double(product) / 1000.0), 0.0, kMaxTransitionFrames));
}

bool ZPFilterDelay::SampleRateChanged(int rate)
{
    if (float(rate) == sampleRate())
        return true;
    // Called before the lock is taken here, which leaves the base free to lock the same mutex.
    const bool result = ZPFilterLfo::SampleRateChanged(rate);
    const std::lock_guard<std::mutex> locker(m_lock);
    // The duration in milliseconds stays, but its frame count depends on the rate: 150 ms is 6615
    // frames at 44100 Hz and 7200 at 48000 Hz.
    m_transitionLength = transitionFrames(float(rate));
    // A shorter fade keeps its place within it.
    m_transitionPosition = std::min(m_transitionPosition, m_transitionLength);
    allocateDryCopies(float(rate));
    return result;
}

int ZPFilterDelay::beatDivisionCount() const
{
    return kDivisionCount;
}

QString ZPFilterDelay::beatDivisionLabel(int division) const
{
    // A division outside the table gives the nearest end: -1 becomes 1/32 and 7 becomes 4/4.
    return QString::fromLatin1(kDivisionLabels[std::clamp(division, 0, kDivisionCount - 1)]);
}

float ZPFilterDelay::beatDivisionBars(int division) const
{
    return kDivisionBars[std::clamp(division, 0, kDivisionCount - 1)];
}

// Locks m_lock, as the next two getters do, so code that already holds it has to read the member
// directly.
int ZPFilterDelay::transitionLength() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_transitionLength;
}

int ZPFilterDelay::transitionPosition() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_transitionPosition;
}

// The result is NaN as long as no synced time has been applied, or after it was forgotten.
float ZPFilterDelay::appliedSyncedTime() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_syncValue;
}

float ZPFilterDelay::syncedTarget() const
{
    const float target = syncedPeriod(currentBpm(), beatDivisionBars(beatDivisionIndex()));
    // A tempo that is no number changes nothing; with no synced time applied yet
    // (or forgotten), the unit's own time is applied once.
    if (std::isnan(target))
        return std::isnan(m_syncValue) ? m_unit->getParam(kDelayRow) : m_syncValue;
    // A tempo of 0 asks for an endless time; beyond what the unit takes, a
    // switch would be refused and the fade cycle would repeat on every block.
    return std::clamp(target, 0.0f, std::min(maxSyncedTime(), kMaxDelay));
}

// Only a usable block with a tempo-driven delay row takes the crossfading path; everything else
// reaches the unit unchanged and in one piece.
int ZPFilterDelay::unitProcess(float **in, float **out, int frames)
{
    // The unit answers for itself what it refuses (missing arrays, no frames).
    const bool usable =
        frames > 0 && fxpack::channelsPresent(in, channels()) && fxpack::channelsPresent(out, channels());
    if (!usable || !lockedRow(kDelayRow).beatDivision)
        return m_unit->process(in, out, frames);
    // Worked out once, so all parts of the block aim at the same time.
    const float target = syncedTarget();
    int status = 0;
    // With room for 4800 frames, a block of 10000 runs as 4800, 4800 and 400. The first status
    // other than 0 ends the loop and is returned.
    for (int offset = 0; offset < frames && status == 0; offset += m_dryCapacity)
        status = processChunk(in, out, offset, std::min(frames - offset, m_dryCapacity), target);
    return status;
}

// Handles one part in up to three steps: fade to dry, switch the time, run the rest while fading
// back. With a fade of 7200 frames and parts of 4800, the first part only fades out. The second
// fades out for 2400 frames, switches and fades in for 2400, leaving position 4800. The third
// brings it back to 0.
int ZPFilterDelay::processChunk(float **in, float **out, int offset, int frames, float target)
{
    const int mixed = std::min(channels(), 2);
    // Copied before the unit runs, because the input would be lost if the caller passes the same
    // buffers for input and output. Only the first two channels are kept, so further channels
    // switch without a fade.
    for (int c = 0; c < mixed; ++c)
        std::copy(in[c] + offset, in[c] + offset + frames, m_dry[c].get());
    // Runs the unit on a stretch of this part by shifting each channel's pointers. Calling it for
    // consecutive stretches lets the unit see one unbroken signal.
    const auto unitRun = [&](int from, int count) {
        for (size_t c = 0; c < m_inChunk.size(); ++c) {
            m_inChunk[c] = in[c] + offset + from;
            m_outChunk[c] = out[c] + offset + from;
        }
        return m_unit->process(m_inChunk.data(), m_outChunk.data(), count);
    };
    int status = 0;
    int fadeOut = 0;
    // Also true while m_syncValue is NaN, since NaN differs from everything, so the first synced
    // time is faded in as well. A new target during a fade back turns around at the current
    // position without a jump. With a fade length of 0 this step is skipped and the switch is
    // immediate.
    if (target != m_syncValue && m_transitionPosition != m_transitionLength) {
        fadeOut = std::min(frames, m_transitionLength - m_transitionPosition);
        status = unitRun(0, fadeOut);
        for (int i = 0; i < fadeOut; ++i) {
            // Counted up before mixing, so the last frame of the fade reaches a share of exactly 1
            // and is purely dry when the time changes.
            ++m_transitionPosition;
            mixFrame(out, offset, i, float(m_transitionPosition) / float(m_transitionLength));
        }
    }
    if (target != m_syncValue && m_transitionPosition == m_transitionLength) {
        // The value is remembered only if the unit accepted it; after a refusal the target still
        // differs and is tried again.
        if (m_unit->setParam(kDelayRow, target) == 0)
            m_syncValue = target;
    }
    if (fadeOut < frames && status == 0) {
        status = unitRun(fadeOut, frames - fadeOut);
        // Position 0 gives no frames to mix and leaves the unit's output as it is. If the target
        // returns to the applied value halfway through a fade to dry, this step simply walks back
        // from there.
        const int fadeIn = std::min(frames - fadeOut, m_transitionPosition);
        for (int i = fadeOut; i < fadeOut + fadeIn; ++i) {
            // Counted down before mixing, so the last frame has a dry share of 0 and joins the
            // plain unit output without a step.
            --m_transitionPosition;
            mixFrame(out, offset, i, float(m_transitionPosition) / float(m_transitionLength));
        }
    }
    return status;
}

// Expects the unit's output already in out and replaces it with the mix; m is the share of the dry
// signal, from 0 to 1.
void ZPFilterDelay::mixFrame(float **out, int offset, int i, float m)
{
    const int mixed = std::min(channels(), 2);
    for (int c = 0; c < mixed; ++c) {
        float &sample = out[c][offset + i];
        // A plain crossfade: the product term of a + b - a·b would bend full-scale audio
        // (and turn -1 into -1.25) on every tempo change.
        // A NaN or infinite input is silence here as in the unit.
        const float dry = m_dry[c][size_t(i)];
        // With m at 0.25, a dry sample of 0.8 and a unit sample of 0.4, the parts are 0.2 and 0.3
        // and the result is 0.5.
        const float a = std::isfinite(dry) ? m * dry : 0.0f;
        const float b = float(double(1.0f - m) * double(sample));
        sample = a + b;
    }
}

QWidget *ZPFilterDelay::CreateSettingsPane(QWidget *parent)
{
    if (!m_pane.needsBuild(isCopy()))
        return m_pane.widget();
    QWidget *widget = m_pane.build(parent);
    Ui_delay_settings_pane *form = m_pane.form();
    showLfoControls(lfoControlsOf(*form));
    updateParamSliders();
    // The delay time shows seconds here even while it follows the tempo.
    for (int n = 0; n < kParamCount; ++n)
        form->params[n].valueLabel->setText(paneValueText(GetParam(n)));
    showParamMappings(*this, form->params, kParamCount);
    // The controls already show their values at this point, so filling them does not trigger this
    // filter's slots.
    connectPane();
    m_pane.connectCopies();
    return widget;
}

void ZPFilterDelay::connectPane()
{
    Ui_delay_settings_pane *form = m_pane.form();
    connectParamRows(form->params, kParamCount, this);
    connectLfoControls(lfoControlsOf(*form));
}

void ZPFilterDelay::updateParamSliders()
{
    if (!m_pane.reachable())
        return;
    fillParamSliders(m_pane.widget(), m_pane.form()->params);
}

QString ZPFilterDelay::valueText(int index)
{
    // While the row follows the tempo, the text is the division's name, such as 1/4, and not a
    // time.
    if (paramRow(index).beatDivision)
        return beatDivisionLabel(beatDivisionIndex());
    return paneValueText(GetParam(index));
}

void ZPFilterDelay::changeParamAndShow(int index, float newValue, float newMin, float newMax, int changedMask,
                                       const QVector<QPointF> &points)
{
    // The change comes first because valueText reads the stored state. It also takes effect when
    // no pane is reachable to show it.
    changeParam(index, newValue, newMin, newMax, changedMask, points);
    if (m_pane.reachable())
        m_pane.form()->params[index].valueLabel->setText(valueText(index));
}

// Value slot N passes index N - 1 to changeParamAndShow, so slot 3 edits the delay time in row 2.
void ZPFilterDelay::receiveParam1Changed(float newValue, float newMin, float newMax, int changedMask,
                                         QVector<QPointF> intermediatePoints)
{
    changeParamAndShow(0, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterDelay::receiveParam2Changed(float newValue, float newMin, float newMax, int changedMask,
                                         QVector<QPointF> intermediatePoints)
{
    changeParamAndShow(1, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterDelay::receiveParam3Changed(float newValue, float newMin, float newMax, int changedMask,
                                         QVector<QPointF> intermediatePoints)
{
    changeParamAndShow(2, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterDelay::receiveParam4Changed(float newValue, float newMin, float newMax, int changedMask,
                                         QVector<QPointF> intermediatePoints)
{
    changeParamAndShow(3, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterDelay::receiveParam5Changed(float newValue, float newMin, float newMax, int changedMask,
                                         QVector<QPointF> intermediatePoints)
{
    changeParamAndShow(4, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterDelay::receiveParam6Changed(float newValue, float newMin, float newMax, int changedMask,
                                         QVector<QPointF> intermediatePoints)
{
    changeParamAndShow(5, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterDelay::receiveParam7Changed(float newValue, float newMin, float newMax, int changedMask,
                                         QVector<QPointF> intermediatePoints)
{
    changeParamAndShow(6, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterDelay::receiveParam8Changed(float newValue, float newMin, float newMax, int changedMask,
                                         QVector<QPointF> intermediatePoints)
{
    changeParamAndShow(7, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterDelay::receiveParam9Changed(float newValue, float newMin, float newMax, int changedMask,
                                         QVector<QPointF> intermediatePoints)
{
    changeParamAndShow(8, newValue, newMin, newMax, changedMask, intermediatePoints);
}

// Unlike the value slots, the mapping slots hand on their own number, counted from 1.
void ZPFilterDelay::receiveParam1MappingChanged(int newValue)
{
    setParamMapping(newValue, 1);
}

void ZPFilterDelay::receiveParam2MappingChanged(int newValue)
{
    setParamMapping(newValue, 2);
}

void ZPFilterDelay::receiveParam3MappingChanged(int newValue)
{
    setParamMapping(newValue, 3);
}

void ZPFilterDelay::receiveParam4MappingChanged(int newValue)
{
    setParamMapping(newValue, 4);
}

void ZPFilterDelay::receiveParam5MappingChanged(int newValue)
{
    setParamMapping(newValue, 5);
}

void ZPFilterDelay::receiveParam6MappingChanged(int newValue)
{
    setParamMapping(newValue, 6);
}

void ZPFilterDelay::receiveParam7MappingChanged(int newValue)
{
    setParamMapping(newValue, 7);
}

void ZPFilterDelay::receiveParam8MappingChanged(int newValue)
{
    setParamMapping(newValue, 8);
}

void ZPFilterDelay::receiveParam9MappingChanged(int newValue)
{
    setParamMapping(newValue, 9);
}

// Resets the unit alone. The fade position and the applied synced time stay, so a fade under way
// continues from its place.
void ZPFilterDelay::clearChainState()
{
    if (m_unit)
        m_unit->reset();
}

} // namespace dj::audio

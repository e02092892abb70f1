/*
 * Wraps one dynamics unit as a filter, with its settings pane, its XML form and the swap to a new
 * unit when the sample rate changes. The operation mode and the channel link are read from the
 * unit alone, so a swap has to carry them over along with the parameters. The unit is reached
 * under m_lock, a plain std::mutex, so methods that take it, such as mode(), must not be called
 * while it is held.
 */
#include "audio/zpeffects/zpfilter_dynamics.h"

#include <QLabel>

namespace dj::audio {

// The threshold row runs downwards, from 0 to -120 dB, so code that clamps between a row's two
// limits must not assume that the first is the smaller.
const FilterParamRow ZPFilterDynamics::kParamRows[kParamCount] = {
    {0, 0.0f, -60.0f, -120.0f, false, false},   {1, 1.0f, 50.0f, 100.0f, false, false},
    {2, 0.00001f, 0.049995f, 0.1f, false, false}, {3, 0.001f, 1.9995f, 4.0f, false, false},
    {4, -80.0f, 0.0f, 80.0f, false, false},     {5, 0.0f, 0.005f, 0.01f, false, false},
};

const FilterParamInfo ZPFilterDynamics::kParamInfo[kParamCount] = {
    {0, UnitDecibel, "kDynParamThreshold", "the operation threshold in dB (0..-120)"},
    {1, UnitNumber, "kDynParamRatio",
     "the ration of dynamic processing, only available for the compressor and expander modes (1..100))"},
    {2, UnitSeconds, "kDynParamAttack", "the attack time of the dynamic processor in sec (0.00001..0.1)"},
    {3, UnitSeconds, "kDynParamRelease", "the release time of the dynamic processor in sec (0.001..4.0)"},
    {4, UnitDecibel, "kDynParamGain", "the post processing gain in dB (-80..80)"},
    {5, UnitSeconds, "kDynParamLookAhead", "the look ahead time in sec (0.0..0.01)"},
};

namespace {

constexpr int kRatioIndex = 1;

QString paramTag(int index)
{
    return QStringLiteral("param%1").arg(index + 1);
}

} // namespace

ZPFilterDynamics::ZPFilterDynamics(float rate, int channels)
{
    setFormat(rate, channels);
    setLastResult(createDynamicsUnit(&m_unit, rate, channels));
    if (m_unit)
        m_unit->setMode(DynCompressor);
    initParams(kParamRows, kParamInfo, kParamCount);
}

// Delegates first, so the copy has a unit of its own with the source's rate and channels before it
// takes over settings. connectPane is handed over as a callback because the source may not have
// built the shared pane yet.
ZPFilterDynamics::ZPFilterDynamics(ZPFilterDynamics &source)
    : ZPFilterDynamics(source.sampleRate(), source.channels())
{
    copyFrom(source);
    m_pane.shareFrom(source.m_pane, [this] { connectPane(); });
    loadSettingsOf(source);
}

// The inner block ends the lock before the pane is released, so the pane's teardown cannot meet a
// held lock. A copy leaves the shared pane to its source.
ZPFilterDynamics::~ZPFilterDynamics()
{
    {
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            destroyDynamicsUnit(&m_unit);
    }
    if (!isCopy())
        m_pane.release();
}

QWidget *ZPFilterDynamics::CreateSettingsPane(QWidget *parent)
{
    if (!m_pane.needsBuild(isCopy()))
        return m_pane.widget();
    m_pane.build(parent);
    // Filled before it is connected, so that setting the initial values does not come back through
    // the slots as edits. The copies are connected last for the same reason.
    fillDynamicsPane(*m_pane.form(), *this, mode(), channelLink());
    connectPane();
    m_pane.connectCopies();
    return m_pane.widget();
}

void ZPFilterDynamics::connectPane()
{
    connectDynamicsPane(*m_pane.form(), this);
}

int ZPFilterDynamics::mode() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_unit ? m_unit->getMode() : DynCompressor;
}

bool ZPFilterDynamics::channelLink() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_unit && m_unit->getChannelLink();
}

void ZPFilterDynamics::SaveXml(QDomElement &element)
{
    // Read once, so the saved mode and the choice of saved rows agree even if the mode changes
    // meanwhile. In limiter mode (1) the loop writes param1 and param3 to param6 and leaves out
    // param2.
    const int current = mode();
    saveEnabled(element);
    element.setAttribute(QStringLiteral("mode"), current);
    element.setAttribute(QStringLiteral("channel-link"), channelLink() ? 1 : 0);
    for (int i = 0; i < kParamCount; ++i) {
        if (i != kRatioIndex || modeUsesRatio(current))
            saveParamElement(element, paramTag(i), i);
    }
}

void ZPFilterDynamics::LoadXml(QDomElement &element)
{
    loadEnabled(element);
    int link = 0;
    if (readIntAttribute(element, QStringLiteral("channel-link"), &link)) {
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            setLastResult(m_unit->setChannelLink(link != 0));
    }
    // A missing or unreadable mode leaves the unit's mode and reads as a compressor for the ratio.
    int fileMode = DynCompressor;
    if (readIntAttribute(element, QStringLiteral("mode"), &fileMode)) {
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            setLastResult(m_unit->setMode(fileMode));
    }
    // The mode from the file decides, not the one the unit reports: with mode 3 a param2 element
    // is ignored and the ratio stays as it was.
    for (int i = 0; i < kParamCount; ++i) {
        if (i != kRatioIndex || modeUsesRatio(fileMode))
            loadParamElement(element, paramTag(i), i, kParamRows[i].min);
    }
}

bool ZPFilterDynamics::SampleRateChanged(int rate)
{
    if (float(rate) == sampleRate())
        return true;
    // Held until the new pointer is in place, so the getters and slots that lock never see a unit
    // half set up or already destroyed. setLastResult and setFormat run under it and must not take
    // it themselves.
    const std::lock_guard<std::mutex> locker(m_lock);
    CDynamicsIf *unit = nullptr;
    setLastResult(createDynamicsUnit(&unit, float(rate), channels()));
    setFormat(float(rate), channels());
    if (unit && m_unit) {
        unit->setChannelLink(m_unit->getChannelLink());
        unit->setMode(m_unit->getMode());
        for (int i = 0; i < kParamCount; ++i)
            unit->setParam(i, m_unit->getParam(i));
    }
    if (m_unit)
        setLastResult(destroyDynamicsUnit(&m_unit));
    m_unit = unit;
    return true;
}

void ZPFilterDynamics::receiveEnableFilter(bool enabled)
{
    enableFromPane(enabled);
}

void ZPFilterDynamics::receiveResetFilter(bool)
{
    ResetUnit();
}

void ZPFilterDynamics::changeRow(int index, float value, float min, float max, const QVector<QPointF> &points)
{
    // The label is read back with GetParam after the change, so it shows the value the filter
    // holds, not the one the slider asked for.
    changeParamFromPane(index, value, min, max, points, true);
    if (m_pane.reachable())
        m_pane.form()->params[index].valueLabel->setText(paneValueText(GetParam(index)));
}

// This slot and the five after it ignore the changed mask and hand on the value, both limits and
// the curve each time. They count rows from 0, while the mapping slots below count from 1:
// parameter 6 is 5 here and 6 there.
void ZPFilterDynamics::receiveParam1Changed(float newValue, float newMin, float newMax, int,
                                            QVector<QPointF> intermediatePoints)
{
    changeRow(0, newValue, newMin, newMax, intermediatePoints);
}

void ZPFilterDynamics::receiveParam2Changed(float newValue, float newMin, float newMax, int,
                                            QVector<QPointF> intermediatePoints)
{
    changeRow(1, newValue, newMin, newMax, intermediatePoints);
}

void ZPFilterDynamics::receiveParam3Changed(float newValue, float newMin, float newMax, int,
                                            QVector<QPointF> intermediatePoints)
{
    changeRow(2, newValue, newMin, newMax, intermediatePoints);
}

void ZPFilterDynamics::receiveParam4Changed(float newValue, float newMin, float newMax, int,
                                            QVector<QPointF> intermediatePoints)
{
    changeRow(3, newValue, newMin, newMax, intermediatePoints);
}

void ZPFilterDynamics::receiveParam5Changed(float newValue, float newMin, float newMax, int,
                                            QVector<QPointF> intermediatePoints)
{
    changeRow(4, newValue, newMin, newMax, intermediatePoints);
}

void ZPFilterDynamics::receiveParam6Changed(float newValue, float newMin, float newMax, int,
                                            QVector<QPointF> intermediatePoints)
{
    changeRow(5, newValue, newMin, newMax, intermediatePoints);
}

void ZPFilterDynamics::receiveParam1MappingChanged(int newValue)
{
    setParamMapping(newValue, 1);
}

void ZPFilterDynamics::receiveParam2MappingChanged(int newValue)
{
    setParamMapping(newValue, 2);
}

void ZPFilterDynamics::receiveParam3MappingChanged(int newValue)
{
    setParamMapping(newValue, 3);
}

void ZPFilterDynamics::receiveParam4MappingChanged(int newValue)
{
    setParamMapping(newValue, 4);
}

void ZPFilterDynamics::receiveParam5MappingChanged(int newValue)
{
    setParamMapping(newValue, 5);
}

void ZPFilterDynamics::receiveParam6MappingChanged(int newValue)
{
    setParamMapping(newValue, 6);
}

void ZPFilterDynamics::receiveOperationModeChanged(int newValue)
{
    // A Qt combo box reports -1 when no entry is selected; the unit keeps its mode then.
    if (newValue == -1)
        return;
    {
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            setLastResult(m_unit->setMode(newValue));
    }
    // Outside the lock, because showRatioRow gets this filter and could call a getter that locks.
    if (m_pane.reachable())
        showRatioRow(*m_pane.form(), m_pane.widget(), *this, newValue, tr("N/A"));
}

void ZPFilterDynamics::receiveChannelLinkChanged(bool enable)
{
    const std::lock_guard<std::mutex> locker(m_lock);
    if (m_unit)
        setLastResult(m_unit->setChannelLink(enable));
}

int ZPFilterDynamics::unitProcess(float **in, float **out, int frames)
{
    // Takes no lock and does not test m_unit; both are the caller's part.
    return m_unit->process(in, nullptr, out, frames);
}

} // namespace dj::audio

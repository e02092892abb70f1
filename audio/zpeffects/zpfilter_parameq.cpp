#include "audio/zpeffects/zpfilter_parameq.h"


namespace dj::audio {

namespace {

constexpr FilterParamRow kRows[ZPFilterPramEQ::kParamCount] = {
    {0, 20.0f, 1000.0f, 20000.0f, false, false},
    {1, 0.1f, 12.0f, 24.0f, false, false},
    {2, -96.0f, 0.0f, 24.0f, false, false},
};
constexpr FilterParamInfo kInfo[ZPFilterPramEQ::kParamCount] = {
    {0, UnitHertz, "kEqParamFrequency", "Frequency in Hz, CutOff or Mid (20...20kHz)"},
    {1, UnitNumber, "kEqParamQ", "Q (0.1...24))"},
    {2, UnitDecibel, "kEqParamGain", "amplification in dB (-96...24)"},
};
const char *const kTags[ZPFilterPramEQ::kParamCount] = {"paramFC", "paramQ", "paramGain"};

// Which parameters each section kind uses: frequency, Q, gain.
constexpr bool kEqTypeUse[13][ZPFilterPramEQ::kParamCount] = {
    {true, false, false}, {true, true, false},  {true, false, false}, {true, true, false}, {true, true, false},
    {true, false, true},  {true, true, true},   {true, false, true},  {true, true, true},  {true, true, true},
    {true, true, false},  {true, false, false}, {true, true, false},
};

} // namespace

ZPFilterPramEQ::ZPFilterPramEQ(float rate, int channels)
{
    setFormat(rate, channels);
    setLastResult(createParametricEqUnit(&m_unit, rate, channels));
    initParams(kRows, kInfo, kParamCount);
}

ZPFilterPramEQ::ZPFilterPramEQ(ZPFilterPramEQ &source) : ZPFilterPramEQ(source.sampleRate(), source.channels())
{
    copyFrom(source);
    loadSettingsOf(source);
}

ZPFilterPramEQ::~ZPFilterPramEQ()
{
    const std::lock_guard<std::mutex> locker(m_lock);
    if (m_unit)
        destroyParametricEqUnit(&m_unit);
}

bool ZPFilterPramEQ::typeUses(int eqType, int index)
{
    return eqType >= 0 && eqType < 13 && index >= 0 && index < kParamCount && kEqTypeUse[eqType][index];
}

int ZPFilterPramEQ::eqType() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_unit ? m_unit->getEqType() : EqLowPass2;
}

bool ZPFilterPramEQ::noiseAddition() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_unit && m_unit->getNoiseAddition();
}

void ZPFilterPramEQ::SaveXml(QDomElement &element)
{
    const int type = eqType();
    saveEnabled(element);
    element.setAttribute(QStringLiteral("eq-type"), type);
    element.setAttribute(QStringLiteral("noise-addition"), noiseAddition() ? 1 : 0);
    for (int i = 0; i < kParamCount; ++i) {
        if (typeUses(type, i))
            saveParamElement(element, QLatin1String(kTags[i]), i);
    }
}

void ZPFilterPramEQ::LoadXml(QDomElement &element)
{
    loadEnabled(element);
    int noise = 0;
    if (readIntAttribute(element, QStringLiteral("noise-addition"), &noise)) {
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            setLastResult(m_unit->setNoiseAddition(noise != 0));
    }
    int type = 0;
    if (!readIntAttribute(element, QStringLiteral("eq-type"), &type))
        return;
    {
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            setLastResult(m_unit->setEqType(type));
    }
    for (int i = 0; i < kParamCount; ++i) {
        if (typeUses(type, i))
            loadParamElement(element, QLatin1String(kTags[i]), i, kRows[i].min);
    }
}

bool ZPFilterPramEQ::SampleRateChanged(int rate)
{
    if (float(rate) == sampleRate())
        return true;
    const std::lock_guard<std::mutex> locker(m_lock);
    CParametricEqIf *unit = nullptr;
    setLastResult(createParametricEqUnit(&unit, float(rate), channels()));
    setFormat(float(rate), channels());
    if (unit && m_unit) {
        unit->setEqType(m_unit->getEqType());
        unit->setNoiseAddition(m_unit->getNoiseAddition());
        for (int i = 0; i < kParamCount; ++i)
            unit->setParam(i, m_unit->getParam(i));
    }
    if (m_unit)
        setLastResult(destroyParametricEqUnit(&m_unit));
    m_unit = unit;
    return true;
}

void ZPFilterPramEQ::receiveEnableFilter(bool enabled)
{
    enableFromPane(enabled);
}

void ZPFilterPramEQ::receiveResetFilter(bool)
{
    ResetUnit();
}

void ZPFilterPramEQ::receiveParam1Changed(float newValue, float newMin, float newMax, int,
                                          QVector<QPointF> intermediatePoints)
{
    changeParamFromPane(0, newValue, newMin, newMax, intermediatePoints, false);
}

void ZPFilterPramEQ::receiveParam2Changed(float newValue, float newMin, float newMax, int,
                                          QVector<QPointF> intermediatePoints)
{
    changeParamFromPane(1, newValue, newMin, newMax, intermediatePoints, false);
}

void ZPFilterPramEQ::receiveParam3Changed(float newValue, float newMin, float newMax, int,
                                          QVector<QPointF> intermediatePoints)
{
    changeParamFromPane(2, newValue, newMin, newMax, intermediatePoints, false);
}

void ZPFilterPramEQ::receiveParam1MappingChanged(int newValue)
{
    setParamMapping(newValue, 1);
}

void ZPFilterPramEQ::receiveParam2MappingChanged(int newValue)
{
    setParamMapping(newValue, 2);
}

void ZPFilterPramEQ::receiveParam3MappingChanged(int newValue)
{
    setParamMapping(newValue, 3);
}

void ZPFilterPramEQ::receiveEQTypeChanged(int newValue)
{
    if (newValue == -1)
        return;
    const std::lock_guard<std::mutex> locker(m_lock);
    if (m_unit)
        setLastResult(m_unit->setEqType(newValue));
}

void ZPFilterPramEQ::receiveNosieAdditionChanged(bool enable)
{
    const std::lock_guard<std::mutex> locker(m_lock);
    if (m_unit)
        setLastResult(m_unit->setNoiseAddition(enable));
}

int ZPFilterPramEQ::unitProcess(float **in, float **out, int frames)
{
    return m_unit->process(in, out, frames);
}

} // namespace dj::audio

#include "audio/zpeffects/zpfilter_passthrough.h"

#include "audio/zpeffects/zpfilter_dynamics.h"
#include "platform/fxpack/fx_status.h"
#include "platform/runtime_assert.h"

#include <QDomDocument>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace dj::audio {

namespace {

// The filters whose ranges come with their signal work: every row 0..1 until then.
constexpr FilterParamRow kPlainRows[PassThroughUnit::kMaxParams] = {
    {0, 0, 0, 1, false, false}, {1, 0, 0, 1, false, false},  {2, 0, 0, 1, false, false},
    {3, 0, 0, 1, false, false}, {4, 0, 0, 1, false, false},  {5, 0, 0, 1, false, false},
    {6, 0, 0, 1, false, false}, {7, 0, 0, 1, false, false},  {8, 0, 0, 1, false, false},
    {9, 0, 0, 1, false, false}, {10, 0, 0, 1, false, false}, {11, 0, 0, 1, false, false},
};
constexpr FilterParamInfo kPlainInfo[PassThroughUnit::kMaxParams] = {
    {0, UnitNumber, "", ""}, {1, UnitNumber, "", ""}, {2, UnitNumber, "", ""},  {3, UnitNumber, "", ""},
    {4, UnitNumber, "", ""}, {5, UnitNumber, "", ""}, {6, UnitNumber, "", ""},  {7, UnitNumber, "", ""},
    {8, UnitNumber, "", ""}, {9, UnitNumber, "", ""}, {10, UnitNumber, "", ""}, {11, UnitNumber, "", ""},
};


constexpr PassThroughAttribute kDynamicsAttributes[] = {{"mode", 0}, {"channel-link", 0}};

const PassThroughKind &agcKind()
{
    static const PassThroughKind k{kPlainRows, kPlainInfo, 5, nullptr, 0};
    return k;
}

const PassThroughKind &wahWahKind()
{
    static const PassThroughKind k{kPlainRows, kPlainInfo, 9, lfoAttributes(), 3};
    return k;
}

const PassThroughKind &threeParamKind()
{
    static const PassThroughKind k{kPlainRows, kPlainInfo, 3, nullptr, 0};
    return k;
}

const PassThroughKind &dynamicsKind()
{
    static const PassThroughKind k{ZPFilterDynamics::kParamRows, ZPFilterDynamics::kParamInfo,
                                   ZPFilterDynamics::kParamCount, kDynamicsAttributes, 2};
    return k;
}

const QString kMode = QStringLiteral("mode");
const QString kChannelLink = QStringLiteral("channel-link");
const QString kValue = QStringLiteral("value");

} // namespace

const PassThroughAttribute *lfoAttributes()
{
    static constexpr PassThroughAttribute attributes[] = {{"lfo-type", 0}, {"phase", 0}, {"noise-addition", 1}};
    return attributes;
}

PassThroughUnit::PassThroughUnit(int channels, const float *initial, int count)
    : m_channels(channels)
    , m_count(std::min(count, kMaxParams))
{
    std::copy(initial, initial + m_count, m_values.begin());
}

int PassThroughUnit::process(float **in, float **out, int frames) const
{
    if (in == nullptr || out == nullptr || frames <= 0)
        return kFxInvalidArgument;
    for (int channel = 0; channel < m_channels; ++channel) {
        if (in[channel] != out[channel])
            std::memcpy(out[channel], in[channel], sizeof(float) * size_t(frames));
    }
    return kFxNoError;
}

int PassThroughUnit::setParam(int index, float value)
{
    if (index < 0 || index >= m_count || !std::isfinite(value))
        return kFxInvalidArgument;
    m_values[size_t(index)] = value;
    return kFxNoError;
}

float PassThroughUnit::getParam(int index) const
{
    return index >= 0 && index < m_count ? m_values[size_t(index)] : 0.0f;
}

int PassThroughUnit::setBypass(bool bypassed)
{
    m_bypassed = bypassed;
    return kFxNoError;
}

ZPFilterPassThrough::ZPFilterPassThrough(const PassThroughKind &kind, float rate, int channels)
    : m_kind(kind)
{
    QUAVEX_ASSERT(kind.attributeCount <= int(m_attributes.size()));
    setFormat(rate, channels);
    initParams(kind.rows, kind.info, kind.paramCount);
    for (int i = 0; i < kind.attributeCount; ++i)
        m_attributes[size_t(i)] = kind.attributes[i].initial;
    m_unit = createUnit(channels).release();
    setLastResult(m_unit ? kFxNoError : kFxInvalidArgument);
}

ZPFilterPassThrough::ZPFilterPassThrough(const PassThroughKind &kind, ZPFilterPassThrough &source)
    : ZPFilterPassThrough(kind, source.sampleRate(), source.channels())
{
    copyFrom(source);
    loadSettingsOf(source);
}

ZPFilterPassThrough::~ZPFilterPassThrough()
{
    const std::lock_guard<std::mutex> locker(m_lock);
    delete m_unit;
}

std::unique_ptr<PassThroughUnit> ZPFilterPassThrough::createUnit(int channels) const
{
    if (channels <= 0 || !(sampleRate() > 0.0f))
        return nullptr;
    float initial[PassThroughUnit::kMaxParams] = {};
    for (int i = 0; i < m_kind.paramCount; ++i)
        initial[i] = m_kind.rows[i].value;
    return std::make_unique<PassThroughUnit>(channels, initial, m_kind.paramCount);
}

QString ZPFilterPassThrough::GetName() const
{
    return filterNames().value(GetTypeId());
}

int ZPFilterPassThrough::attributeIndex(const QString &name) const
{
    for (int i = 0; i < m_kind.attributeCount; ++i) {
        if (name == QLatin1String(m_kind.attributes[i].name))
            return i;
    }
    return -1;
}

int ZPFilterPassThrough::attribute(const QString &name) const
{
    const int at = attributeIndex(name);
    const std::lock_guard<std::mutex> locker(m_lock);
    return at < 0 ? 0 : m_attributes[size_t(at)];
}

void ZPFilterPassThrough::setAttribute(const QString &name, int value)
{
    const int at = attributeIndex(name);
    const std::lock_guard<std::mutex> locker(m_lock);
    if (at >= 0)
        m_attributes[size_t(at)] = value;
}

void ZPFilterPassThrough::SaveXml(QDomElement &element)
{
    saveEnabled(element);
    for (int i = 0; i < m_kind.attributeCount; ++i)
        element.setAttribute(QLatin1String(m_kind.attributes[i].name), attribute(QLatin1String(m_kind.attributes[i].name)));
    for (int i = 0; i < paramCount(); ++i)
        saveParamElement(element, QStringLiteral("param%1").arg(i + 1), i);
}

void ZPFilterPassThrough::LoadXml(QDomElement &element)
{
    loadEnabled(element);
    for (int i = 0; i < m_kind.attributeCount; ++i) {
        int value = 0;
        if (readIntAttribute(element, QLatin1String(m_kind.attributes[i].name), &value)) {
            const std::lock_guard<std::mutex> locker(m_lock);
            m_attributes[size_t(i)] = value;
        }
    }
    for (int i = 0; i < paramCount(); ++i)
        loadParamElement(element, QStringLiteral("param%1").arg(i + 1), i, m_kind.rows[i].min);
}

bool ZPFilterPassThrough::SampleRateChanged(int rate)
{
    if (float(rate) == sampleRate())
        return true;
    const std::lock_guard<std::mutex> locker(m_lock);
    setFormat(float(rate), channels());
    std::unique_ptr<PassThroughUnit> unit = createUnit(channels());
    if (unit && m_unit) {
        for (int i = 0; i < m_kind.paramCount; ++i)
            unit->setParam(i, m_unit->getParam(i));
    }
    delete m_unit;
    m_unit = unit.release();
    setLastResult(m_unit ? kFxNoError : kFxInvalidArgument);
    return m_unit != nullptr;
}

void ZPFilterPassThrough::receiveEnableFilter(bool enabled)
{
    enableFromPane(enabled);
}

void ZPFilterPassThrough::receiveResetFilter(bool)
{
    ResetUnit();
}

int ZPFilterPassThrough::unitProcess(float **in, float **out, int frames)
{
    return m_unit->process(in, out, frames);
}

ZPFilterAGC::ZPFilterAGC(float rate, int channels) : ZPFilterPassThrough(agcKind(), rate, channels) {}
ZPFilterAGC::ZPFilterAGC(ZPFilterAGC &source) : ZPFilterPassThrough(agcKind(), source) {}

ZPFilterWahWah::ZPFilterWahWah(float rate, int channels) : ZPFilterPassThrough(wahWahKind(), rate, channels) {}
ZPFilterWahWah::ZPFilterWahWah(ZPFilterWahWah &source) : ZPFilterPassThrough(wahWahKind(), source) {}

MFilterGater::MFilterGater(float rate, int channels) : ZPFilterPassThrough(threeParamKind(), rate, channels) {}
MFilterGater::MFilterGater(MFilterGater &source) : ZPFilterPassThrough(threeParamKind(), source) {}


MFilterDynamics::MFilterDynamics(float rate, int channels) : ZPFilterPassThrough(dynamicsKind(), rate, channels) {}
MFilterDynamics::MFilterDynamics(MFilterDynamics &source) : ZPFilterPassThrough(dynamicsKind(), source)
{
    m_pane.shareFrom(source.m_pane, [this] { connectPane(); });
}

MFilterDynamics::~MFilterDynamics()
{
    if (!isCopy())
        m_pane.release();
}

QWidget *MFilterDynamics::CreateSettingsPane(QWidget *parent)
{
    if (!m_pane.needsBuild(isCopy()))
        return m_pane.widget();
    m_pane.build(parent);
    fillDynamicsPane(*m_pane.form(), *this, attribute(kMode), attribute(kChannelLink) != 0);
    connectPane();
    m_pane.connectCopies();
    return m_pane.widget();
}

void MFilterDynamics::connectPane()
{
    connectDynamicsPane(*m_pane.form(), this);
}

void MFilterDynamics::changeRow(int index, float value, float min, float max, const QVector<QPointF> &points)
{
    changeParamFromPane(index, value, min, max, points, true);
    if (m_pane.reachable())
        m_pane.form()->params[index].valueLabel->setText(paneValueText(GetParam(index)));
}

void MFilterDynamics::receiveParam1Changed(float newValue, float newMin, float newMax, int,
                                           QVector<QPointF> intermediatePoints)
{
    changeRow(0, newValue, newMin, newMax, intermediatePoints);
}

void MFilterDynamics::receiveParam2Changed(float newValue, float newMin, float newMax, int,
                                           QVector<QPointF> intermediatePoints)
{
    changeRow(1, newValue, newMin, newMax, intermediatePoints);
}

void MFilterDynamics::receiveParam3Changed(float newValue, float newMin, float newMax, int,
                                           QVector<QPointF> intermediatePoints)
{
    changeRow(2, newValue, newMin, newMax, intermediatePoints);
}

void MFilterDynamics::receiveParam4Changed(float newValue, float newMin, float newMax, int,
                                           QVector<QPointF> intermediatePoints)
{
    changeRow(3, newValue, newMin, newMax, intermediatePoints);
}

void MFilterDynamics::receiveParam5Changed(float newValue, float newMin, float newMax, int,
                                           QVector<QPointF> intermediatePoints)
{
    changeRow(4, newValue, newMin, newMax, intermediatePoints);
}

void MFilterDynamics::receiveParam6Changed(float newValue, float newMin, float newMax, int,
                                           QVector<QPointF> intermediatePoints)
{
    changeRow(5, newValue, newMin, newMax, intermediatePoints);
}

void MFilterDynamics::receiveParam1MappingChanged(int newValue)
{
    setParamMapping(newValue, 1);
}

void MFilterDynamics::receiveParam2MappingChanged(int newValue)
{
    setParamMapping(newValue, 2);
}

void MFilterDynamics::receiveParam3MappingChanged(int newValue)
{
    setParamMapping(newValue, 3);
}

void MFilterDynamics::receiveParam4MappingChanged(int newValue)
{
    setParamMapping(newValue, 4);
}

void MFilterDynamics::receiveParam5MappingChanged(int newValue)
{
    setParamMapping(newValue, 5);
}

void MFilterDynamics::receiveParam6MappingChanged(int newValue)
{
    setParamMapping(newValue, 6);
}

void MFilterDynamics::receiveOperationModeChanged(int newValue)
{
    if (newValue == -1)
        return;
    setAttribute(kMode, newValue);
    if (m_pane.reachable())
        showRatioRow(*m_pane.form(), m_pane.widget(), *this, newValue, tr("N/A"));
}

void MFilterDynamics::receiveChannelLinkChanged(bool enable)
{
    setAttribute(kChannelLink, enable ? 1 : 0);
}

} // namespace dj::audio

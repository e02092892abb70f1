#pragma once

#include "audio/zpeffects/dynamics_settings_pane.h"
#include "audio/zpeffects/zpfilterbase.h"

#include <array>
#include <memory>

namespace dj::audio {

// A processing unit that passes every block on unchanged and keeps the values
// it is given: the filters whose signal work comes later stand on it, so that
// their configuration survives a load and save. Calls are serialised by the
// owning filter's lock.
class PassThroughUnit
{
public:
    static constexpr int kMaxParams = 12;

    // `initial` holds `count` starting values.
    PassThroughUnit(int channels, const float *initial, int count);

    // Copies in to out channel by channel when they differ; 2 for null arrays or frames <= 0.
    int process(float **in, float **out, int frames) const;
    // Any finite value is taken; 2 for an unknown index or a NaN or infinite value.
    int setParam(int index, float value);
    float getParam(int index) const;
    int setBypass(bool bypassed);
    bool getBypass() const { return m_bypassed; }
    int reset() { return 0; }

private:
    int m_channels;
    int m_count;
    std::array<float, kMaxParams> m_values{};
    bool m_bypassed = false;
};

// A filter attribute written as an integer ("lfo-type" ...), with the value a new filter starts at.
struct PassThroughAttribute
{
    const char *name;
    int initial;
};

// The three LFO attributes: "lfo-type" 0, "phase" 0, "noise-addition" 1.
const PassThroughAttribute *lfoAttributes();

// What one pass-through filter kind reads and writes.
struct PassThroughKind
{
    const FilterParamRow *rows;
    const FilterParamInfo *info;
    int paramCount;
    const PassThroughAttribute *attributes;
    int attributeCount;
};

// The shared body of the pass-through filters: blocks pass unchanged, parameter
// values and own attributes are kept and round-trip through
// the effect files.
class ZPFilterPassThrough : public ZPUnitFilter<PassThroughUnit>
{
    Q_OBJECT

public:
    ~ZPFilterPassThrough() override;

    void SaveXml(QDomElement &element) override;
    void LoadXml(QDomElement &element) override;
    bool SampleRateChanged(int rate) override;
    // The type table's name of GetTypeId; empty for the unnamed kinds.
    QString GetName() const override;

    // The value of an own attribute (0 for a name the filter does not have).
    int attribute(const QString &name) const;

public slots:
    void receiveEnableFilter(bool enabled);
    void receiveResetFilter(bool enabled);

protected:
    ZPFilterPassThrough(const PassThroughKind &kind, float rate, int channels);
    // The copy: rows and curves of the source, then its settings through XML.
    ZPFilterPassThrough(const PassThroughKind &kind, ZPFilterPassThrough &source);

    // Sets an own attribute (nothing for a name the filter does not have).
    void setAttribute(const QString &name, int value);

    int unitProcess(float **in, float **out, int frames) override;

private:
    std::unique_ptr<PassThroughUnit> createUnit(int channels) const;
    int attributeIndex(const QString &name) const;

    const PassThroughKind &m_kind;
    std::array<int, 4> m_attributes{};
};

class ZPFilterAGC : public ZPFilterPassThrough
{
    Q_OBJECT
public:
    ZPFilterAGC(float rate, int channels);
    explicit ZPFilterAGC(ZPFilterAGC &source);
    int GetTypeId() const override { return 12; }
};

class ZPFilterWahWah : public ZPFilterPassThrough
{
    Q_OBJECT
public:
    ZPFilterWahWah(float rate, int channels);
    explicit ZPFilterWahWah(ZPFilterWahWah &source);
    int GetTypeId() const override { return 13; }
};

class MFilterGater : public ZPFilterPassThrough
{
    Q_OBJECT
public:
    MFilterGater(float rate, int channels);
    explicit MFilterGater(MFilterGater &source);
    int GetTypeId() const override { return 15; }
};

// The unnamed dynamics filter (id 18): made only by id, never named in a file;
// it reads and writes the vocabulary of the "Dynamics" filter and shows the
// same settings pane, wired to slots of the same names.
class MFilterDynamics : public ZPFilterPassThrough
{
    Q_OBJECT
public:
    MFilterDynamics(float rate, int channels);
    explicit MFilterDynamics(MFilterDynamics &source);
    ~MFilterDynamics() override;
    int GetTypeId() const override { return 18; }
    QWidget *CreateSettingsPane(QWidget *parent) override;
    void connectPane();

public slots:
    void receiveParam1Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam2Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam3Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam4Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam5Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam6Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam1MappingChanged(int newValue);
    void receiveParam2MappingChanged(int newValue);
    void receiveParam3MappingChanged(int newValue);
    void receiveParam4MappingChanged(int newValue);
    void receiveParam5MappingChanged(int newValue);
    void receiveParam6MappingChanged(int newValue);
    void receiveOperationModeChanged(int newValue);
    void receiveChannelLinkChanged(bool enable);

private:
    void changeRow(int index, float value, float min, float max, const QVector<QPointF> &points);

    FilterPane<Ui_dynamics_settings_pane> m_pane;
};

} // namespace dj::audio

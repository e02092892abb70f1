#pragma once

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

// What one pass-through filter kind reads and writes.
struct PassThroughKind
{
    const FilterParamRow *rows;
    const FilterParamInfo *info;
    int paramCount;
    const PassThroughAttribute *attributes;
    int attributeCount;
    bool hasHold = false;          // a child "hold" with "value" (the reverbs)
    bool resetsOnChain = false;    // a chain reset clears the unit too
};

// The shared body of the pass-through filters: blocks pass unchanged, parameter
// values, own attributes and the reverbs' hold are kept and round-trip through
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
    float holdValue() const;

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
    void clearChainState() override;

private:
    std::unique_ptr<PassThroughUnit> createUnit(int channels) const;
    int attributeIndex(const QString &name) const;

    const PassThroughKind &m_kind;
    std::array<int, 4> m_attributes{};
    float m_hold = 0.0f;
};

// highPass 0: "Resonance Low Pass" (id 6); 1: "Resonance High Pass" (id 7).

// reverbType 0..3: "Reverb High Quality" .. "Reverb Fastest" (ids 8..11).
class ZPFilterReverb : public ZPFilterPassThrough
{
    Q_OBJECT
public:
    ZPFilterReverb(float rate, int channels, int reverbType);
    explicit ZPFilterReverb(ZPFilterReverb &source);
    int GetTypeId() const override { return 8 + m_reverbType; }

private:
    const int m_reverbType;
};

class ZPFilterLoopRoll : public ZPFilterPassThrough
{
    Q_OBJECT
public:
    ZPFilterLoopRoll(float rate, int channels);
    explicit ZPFilterLoopRoll(ZPFilterLoopRoll &source);
    int GetTypeId() const override { return 14; }
};

class MFilterNoise : public ZPFilterPassThrough
{
    Q_OBJECT
public:
    MFilterNoise(float rate, int channels);
    explicit MFilterNoise(MFilterNoise &source);
    int GetTypeId() const override { return 16; }
};

} // namespace dj::audio

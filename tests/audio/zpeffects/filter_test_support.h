#pragma once

#include "audio/zpeffects/zpfilterbase.h"

#include <QDomDocument>
#include <QString>

#include <array>
#include <vector>

namespace dj::test {

// The "filter" element of an effect file, parsed from its text.
inline QDomElement filterElement(QDomDocument &document, const QString &text)
{
    document.setContent(text);
    return document.documentElement();
}

// Reads an effect file's "filter" element, given as text, into a filter.
inline void loadXml(audio::ZPFilterBase &filter, const QString &text)
{
    QDomDocument document;
    QDomElement element = filterElement(document, text);
    filter.LoadXml(element);
}

// What a filter writes, as text: the element the effect would hand to SaveXml.
inline QString savedXml(audio::ZPFilterBase &filter)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("filter"));
    element.setAttribute(QStringLiteral("name"), filter.GetName());
    document.appendChild(element);
    filter.SaveXml(element);
    return document.toString();
}

// A filter over a scripted unit: two parameters (the second a beat-division
// row), a process status to return, and counts of what reached the unit.
class ScriptedFilter : public audio::ZPFilterBase
{
public:
    static constexpr audio::FilterParamRow kRows[2] = {{0, 0.0f, 0.0f, 100.0f, false, false},
                                                       {1, 1.0f, 0.0f, 9.0f, false, true}};
    static constexpr audio::FilterParamInfo kInfo[2] = {{0, audio::UnitNumber, "kLevel", "level"},
                                                        {1, audio::UnitBeats, "kRate", "rate"}};

    ScriptedFilter()
    {
        setFormat(44100.0f, 2);
        initParams(kRows, kInfo, 2);
    }

    QString GetName() const override { return QStringLiteral("Scripted"); }
    int GetTypeId() const override { return 0; }
    bool SampleRateChanged(int) override { return true; }

    int processStatus = 0;
    int processCalls = 0;
    int setParamCalls = 0;
    bool unitPresent = true;

protected:
    bool hasUnit() const override { return unitPresent; }
    int unitProcess(float **, float **, int) override
    {
        ++processCalls;
        return processStatus;
    }
    float unitGetParam(int index) const override { return m_values[size_t(index)]; }
    int unitSetParam(int index, float value) override
    {
        ++setParamCalls;
        m_values[size_t(index)] = value;
        return 0;
    }
    int unitSetBypass(bool bypassed) override
    {
        m_bypassed = bypassed;
        return 0;
    }
    bool unitGetBypass() const override { return m_bypassed; }
    int unitReset() override { return 0; }

private:
    std::array<float, 2> m_values{};
    bool m_bypassed = false;
};

// A stereo block of planar samples.
struct PlanarBlock
{
    explicit PlanarBlock(int frames, float value = 0.0f)
        : left(size_t(frames), value)
        , right(size_t(frames), value)
    {
        channels[0] = left.data();
        channels[1] = right.data();
    }
    std::vector<float> left;
    std::vector<float> right;
    float *channels[2];
};

} // namespace dj::test

#pragma once

#include "audio/zpeffects/filter_pane.h"
#include "audio/zpeffects/resonance_settings_pane.h"
#include "audio/zpeffects/zpfilter_lfo.h"

namespace dj::audio {

// The resonant low pass (type id 6, "Resonance Low Pass") and high pass (7,
// "Resonance High Pass") of 6 to 24 dB per octave, whose cutoff the LFO sweeps
// between the cutoff and the depth frequency. Row 2, the LFO rate, follows the
// tempo in beat divisions while "Use BPM" is on.
class ZPFilterResonance : public ZPFilterLfo
{
    Q_OBJECT

public:
    static constexpr int kParamCount = 5;
    static constexpr int kOrderIndex = 4;
    static const FilterParamRow kParamRows[kParamCount];
    static const FilterParamInfo kParamInfo[kParamCount];
    // The value label of the order row, by order 0..3.
    static const char *const FilterOrderLabels[4];

    // highPass 0 builds the low pass, 1 the high pass.
    ZPFilterResonance(float rate, int channels, int highPass);
    // A copy that follows the source's settings and shares its pane.
    explicit ZPFilterResonance(ZPFilterResonance &source);
    ~ZPFilterResonance() override;

    QString GetName() const override;
    int GetTypeId() const override { return m_highPass == 1 ? 7 : 6; }
    QWidget *CreateSettingsPane(QWidget *parent) override;

    // The label of a filter order (held within 0..3).
    static QString orderLabel(int order);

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
    void receiveParam1MappingChanged(int newValue);
    void receiveParam2MappingChanged(int newValue);
    void receiveParam3MappingChanged(int newValue);
    void receiveParam4MappingChanged(int newValue);
    void receiveParam5MappingChanged(int newValue);

protected:
    int createUnit(float rate, CLfoUnitIf **unit) override;
    int destroyUnit(CLfoUnitIf **unit) override;
    void updateParamSliders() override;

private:
    // A new unit's start settings.
    void initUnit();
    void connectPane();
    // A pane row's edit, then its value label.
    void changeRow(int index, float newValue, float newMin, float newMax, int changedMask,
                   const QVector<QPointF> &points);
    QString valueLabelText(int index);

    const int m_highPass;
    FilterPane<Ui_resonancelp_settings_pane> m_pane;
};

} // namespace dj::audio

#pragma once

#include "audio/zpeffects/filter_pane.h"
#include "audio/zpeffects/parameq_settings_pane.h"
#include "audio/zpeffects/zpfilterbase.h"
#include "platform/fxpack/parametric_eq.h"

namespace dj::audio {

// One equaliser section (type id 4, "ParamEQ"): thirteen kinds of pass, shelf,
// peak, notch and all-pass sections over frequency, Q and gain.
class ZPFilterPramEQ : public ZPUnitFilter<CParametricEqIf>
{
    Q_OBJECT

public:
    enum EqType : int {
        EqLowPass1 = 0,
        EqLowPass2,
        EqHighPass1,
        EqHighPass2,
        EqBandPass2,
        EqLowShelf1,
        EqLowShelf2,
        EqHighShelf1,
        EqHighShelf2,
        EqPeak2,
        EqNotch2,
        EqAllPass1,
        EqAllPass2,
    };
    static constexpr int kParamCount = 3;

    ZPFilterPramEQ(float rate, int channels);
    // A copy that follows the source's settings.
    explicit ZPFilterPramEQ(ZPFilterPramEQ &source);
    ~ZPFilterPramEQ() override;

    void SaveXml(QDomElement &element) override;
    void LoadXml(QDomElement &element) override;
    QString GetName() const override { return QStringLiteral("ParamEQ"); }
    int GetTypeId() const override { return 4; }
    bool SampleRateChanged(int rate) override;
    // The pane, built on the template's first call; copies return the template's.
    QWidget *CreateSettingsPane(QWidget *parent) override;

    int eqType() const;
    bool noiseAddition() const;
    // Whether a section kind uses parameter index (0 frequency, 1 Q, 2 gain); an
    // unknown kind uses none.
    static bool typeUses(int eqType, int index);

public slots:
    void receiveEnableFilter(bool enabled);
    void receiveResetFilter(bool enabled);
    void receiveParam1Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam2Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam3Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam1MappingChanged(int newValue);
    void receiveParam2MappingChanged(int newValue);
    void receiveParam3MappingChanged(int newValue);
    void receiveEQTypeChanged(int newValue);
    void receiveNosieAdditionChanged(bool enable);

protected:
    int unitProcess(float **in, float **out, int frames) override;
    void paramChanged(int index) override;

private:
    // The pane's controls to this filter's slots.
    void connectPane();
    // The rows from the unit: ranges, limits, values, curves, the rows the
    // section kind does not use greyed out with "N/A", the mapping combos.
    void updateParamSliders();
    // The graph of the unit's magnitude response (the template's pane only).
    void updateResponseGraph();
    // A slider row's edit: the unit, the row, and the value label.
    void changeParamFromSlider(int index, float value, float min, float max, const QVector<QPointF> &points);
    // Whether this filter writes into the pane: its owner, on the pane's thread.
    bool ownsReachablePane() const;
    // The unit's response in dB at one frequency; -infinity without a unit.
    float magnitudeDb(float frequency) const;

    FilterPane<Ui_parameq_settings_pane> m_pane;
};

} // namespace dj::audio

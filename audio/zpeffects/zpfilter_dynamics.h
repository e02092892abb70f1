#pragma once

#include "audio/zpeffects/dynamics_settings_pane.h"
#include "audio/zpeffects/zpfilterbase.h"
#include "platform/fxpack/dynamics.h"

namespace dj::audio {

// The dynamics processor (type id 3, "Dynamics"): compressor, limiter,
// expander or noise gate over threshold, ratio, attack, release, post gain and
// look-ahead, with optional channel linking.
class ZPFilterDynamics : public ZPUnitFilter<CDynamicsIf>
{
    Q_OBJECT

public:
    enum DynamicsMode : int {
        DynCompressor = 0,
        DynLimiter = 1,
        DynExpander = 2,
        DynNoiseGate = 3,
    };
    static constexpr int kParamCount = 6;
    static const FilterParamRow kParamRows[kParamCount];
    static const FilterParamInfo kParamInfo[kParamCount];

    ZPFilterDynamics(float rate, int channels);
    // A copy that follows the source's settings and shares its pane.
    explicit ZPFilterDynamics(ZPFilterDynamics &source);
    ~ZPFilterDynamics() override;

    void SaveXml(QDomElement &element) override;
    void LoadXml(QDomElement &element) override;
    QWidget *CreateSettingsPane(QWidget *parent) override;
    QString GetName() const override { return QStringLiteral("Dynamics"); }
    int GetTypeId() const override { return 3; }
    bool SampleRateChanged(int rate) override;

    int mode() const;
    bool channelLink() const;
    // The limiter and the noise gate have no ratio: it is neither read nor written.
    static bool modeUsesRatio(int mode) { return mode != DynLimiter && mode != DynNoiseGate; }
    // Connects the pane's controls to this filter's slots.
    void connectPane();

public slots:
    void receiveEnableFilter(bool enabled);
    void receiveResetFilter(bool enabled);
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

protected:
    int unitProcess(float **in, float **out, int frames) override;

private:
    // A slider row's change, then its value label.
    void changeRow(int index, float value, float min, float max, const QVector<QPointF> &points);

    FilterPane<Ui_dynamics_settings_pane> m_pane;
};

} // namespace dj::audio

#pragma once

#include "audio/zpeffects/bitcrush_settings_pane.h"
#include "audio/zpeffects/zpfilterbase.h"
#include "platform/fxpack/bitcrush.h"

namespace dj::audio {

// The bit crusher (type id 0, "BitCrush"): output bits, sample-and-hold
// downsampling, a clipping threshold and wrap-around above it.
class ZPFilterBitCrush : public ZPUnitFilter<CBitCrushIf>
{
    Q_OBJECT

public:
    static constexpr int kParamCount = 4;

    ZPFilterBitCrush(float rate, int channels);
    // A copy that follows the source's settings and shares its pane.
    explicit ZPFilterBitCrush(ZPFilterBitCrush &source);
    ~ZPFilterBitCrush() override;

    QWidget *CreateSettingsPane(QWidget *parent) override;
    QString GetName() const override { return QStringLiteral("BitCrush"); }
    int GetTypeId() const override { return 0; }
    // The mapped value goes to the unit unrounded, also for the whole-number rows.
    int ApplyEffectParam(int index, int position) override;
    bool SampleRateChanged(int rate) override;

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
    // The overflow check box: wrap-around on (1) or off (0).
    void receiveParam4Changed(bool newValue);
    void receiveParam1MappingChanged(int newValue);
    void receiveParam2MappingChanged(int newValue);
    void receiveParam3MappingChanged(int newValue);
    void receiveParam4MappingChanged(int newValue);

protected:
    int unitProcess(float **in, float **out, int frames) override;

private:
    // A slider row's change, then its value label.
    void changeRow(int index, float value, float min, float max, const QVector<QPointF> &points);

    FilterPane<Ui_bitcrush_settings_pane> m_pane;
};

} // namespace dj::audio

#pragma once

#include "audio/zpeffects/chorusflanger_settings_pane.h"
#include "audio/zpeffects/filter_pane.h"
#include "audio/zpeffects/zpfilter_lfo.h"

namespace dj::audio {

// The chorus, flanger and vibrato (type id 1, "ChorusFlanger"): a modulated
// short delay per channel with feedback, cross feedback, blend, feed-forward
// and wetness, five unit presets, and an LFO rate (row 2) that can follow the
// tempo in beat divisions.
class ZPFilterChorusFlanger : public ZPFilterLfo
{
    Q_OBJECT

public:
    static constexpr int kParamCount = 9;

    ZPFilterChorusFlanger(float rate, int channels);
    // A copy that follows the source's settings and shares its pane.
    explicit ZPFilterChorusFlanger(ZPFilterChorusFlanger &source);
    ~ZPFilterChorusFlanger() override;

    QWidget *CreateSettingsPane(QWidget *parent) override;
    QString GetName() const override { return QStringLiteral("ChorusFlanger"); }
    int GetTypeId() const override { return 1; }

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
    void receiveParam7Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam8Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam9Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam1MappingChanged(int newValue);
    void receiveParam2MappingChanged(int newValue);
    void receiveParam3MappingChanged(int newValue);
    void receiveParam4MappingChanged(int newValue);
    void receiveParam5MappingChanged(int newValue);
    void receiveParam6MappingChanged(int newValue);
    void receiveParam7MappingChanged(int newValue);
    void receiveParam8MappingChanged(int newValue);
    void receiveParam9MappingChanged(int newValue);
    // Unit preset 0..4 (other values are ignored); the pane is reloaded.
    void receiveLoadPreset(int newValue);

protected:
    int createUnit(float rate, CLfoUnitIf **unit) override;
    int destroyUnit(CLfoUnitIf **unit) override;
    void updateParamSliders() override;

private:
    // Row `index` edited on the pane, then its value label.
    void paneParamChanged(int index, float newValue, float newMin, float newMax, int changedMask,
                          const QVector<QPointF> &curve);
    void connectPane();

    FilterPane<Ui_chorusflanger_settings_pane> m_pane;
};

} // namespace dj::audio

#pragma once

#include "audio/zpeffects/filter_pane.h"
#include "audio/zpeffects/phaser_settings_pane.h"
#include "audio/zpeffects/zpfilter_lfo.h"
#include "platform/fxpack/phaser.h"

namespace dj::audio {

// The phaser (type id 5, "Phaser"): all-pass stages swept by an LFO whose rate
// runs free in Hz or follows the tempo in beat divisions (row 2), with
// feedback, feed-forward, blend, cross-channel fade and wetness. Row 9 is the
// stage count, which only the unit's own setter changes: SetParam refuses it.
class ZPFilterPhaser : public ZPFilterLfo
{
    Q_OBJECT

public:
    static constexpr int kParamCount = 9;
    static constexpr int kRateRow = 1;
    static constexpr int kStageRow = 8;
    static const FilterParamRow kParamRows[kParamCount];
    static const FilterParamInfo kParamInfo[kParamCount];

    ZPFilterPhaser(float rate, int channels);
    // A copy that follows the source's settings and shares its pane.
    explicit ZPFilterPhaser(ZPFilterPhaser &source);
    ~ZPFilterPhaser() override;

    QWidget *CreateSettingsPane(QWidget *parent) override;
    QString GetName() const override { return QStringLiteral("Phaser"); }
    int GetTypeId() const override { return 5; }
    // Row 9 sets the stage count; the others as every filter does.
    int ApplyEffectParam(int index, int position) override;

    int stageCount() const;
    void setStageCount(int stages);
    Ui_phaser_settings_pane *paneForm() const { return m_pane.form(); }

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

protected:
    int createUnit(float rate, CLfoUnitIf **unit) override;
    int destroyUnit(CLfoUnitIf **unit) override;
    int unitParamCount() const override { return CPhaserIf::kNumPhParams; }
    void afterUnitSwap(CLfoUnitIf *oldUnit, CLfoUnitIf *newUnit) override;
    void saveUnitAttributes(QDomElement &element) override;
    void loadUnitAttributes(const QDomElement &element) override;
    void updateParamSliders() override;
    // Row 9 reads the stage count.
    float unitGetParam(int index) const override;

private:
    CPhaserIf *phaserUnit() const { return static_cast<CPhaserIf *>(m_unit); }
    // A pane row's change: rows 1-8 through changeParam, row 9 the stage count.
    void changeRow(int index, float newValue, float newMin, float newMax, int changedMask,
                   const QVector<QPointF> &curve);
    // The row's value label: two decimals, the division while row 2 follows the
    // tempo, the whole stage count for row 9.
    void showValue(int index);
    void connectPane();

    FilterPane<Ui_phaser_settings_pane> m_pane;
};

} // namespace dj::audio

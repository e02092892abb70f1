#pragma once

#include "audio/zpeffects/agc_settings_pane.h"
#include "audio/zpeffects/ceffect_dynamics.h"
#include "audio/zpeffects/zpfilter_paned.h"

#include <vector>

namespace dj::audio {

// The automatic gain control (type id 12, "AGC"): brings a stereo signal's
// level towards a target with slow, smooth gain changes. Its processor works
// at 44.1 kHz time constants whatever the output rate, on interleaved copies
// of the blocks; while bypassed it keeps following the signal and leaves the
// block as it is. Pane rows 4 and 5 (attack, release) are served by the slots
// and widgets numbered 5 and 6.
class ZPFilterAGC : public ZPPaneFilter<Ui_agc_settings_pane>
{
    Q_OBJECT

public:
    static constexpr int kParamCount = 5;
    static const FilterParamRow kParamRows[kParamCount];
    static const FilterParamInfo kParamInfo[kParamCount];
    // The processor's start value and parameter id of each row.
    static const float kStartValues[kParamCount];
    static const int kProcessorIds[kParamCount];

    ZPFilterAGC(float rate, int channels);
    // A copy that follows the source's settings and shares its pane.
    explicit ZPFilterAGC(ZPFilterAGC &source);

    QString GetName() const override { return QStringLiteral("AGC"); }
    int GetTypeId() const override { return 12; }
    bool SampleRateChanged(int) override { return true; }

    // The processor, for inspection while no block runs.
    const CEffectDynamics &processor() const { return m_processor; }

protected:
    int unitProcess(float **in, float **out, int frames) override;
    float unitGetParam(int index) const override;
    int unitSetParam(int index, float value) override;
    int unitReset() override;
    int paramOfSlot(int slot) const override;
    int slotOfRow(int row) const override;

private:
    CEffectDynamics m_processor;
    float m_values[kParamCount];
    // Interleaved frames for the processor, sized once; larger blocks go in parts.
    std::vector<float> m_scratch;
};

} // namespace dj::audio

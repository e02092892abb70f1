#pragma once

#include "audio/zpeffects/gater_settings_pane.h"
#include "audio/zpeffects/zpfilter_paned.h"
#include "platform/fxpack/beat_gate.h"

#include <atomic>

namespace dj::audio {

// The beat gate (type id 15, "Gater"): every beat of the deck cut into equal
// slices, every other slice muted with a linear decay and ramp at its edges,
// the gain smoothed over 40 samples. Rows: decay time (ms), ramp time (ms)
// and the on/off rate, a beat division ("-1/2", "1/2" ... "1/32"). The tempo
// and the phase come from the beat source each block; without one the gate
// stands still (the open rates pass, "-1/2" mutes).
class MFilterGater : public ZPPaneFilter<Ui_gater_settings_pane>
{
    Q_OBJECT

public:
    static constexpr int kParamCount = 3;
    static constexpr int kRateIndex = 2;
    static const FilterParamRow kParamRows[kParamCount];
    static const FilterParamInfo kParamInfo[kParamCount];

    MFilterGater(float rate, int channels);
    // A copy that follows the source's settings and shares its pane.
    explicit MFilterGater(MFilterGater &source);

    QString GetName() const override { return QStringLiteral("Gater"); }
    int GetTypeId() const override { return 15; }
    bool SampleRateChanged(int rate) override;

    int beatDivisionCount() const override { return dj::fxpack::BeatGate::kRateCount; }
    QString beatDivisionLabel(int division) const override;
    float beatDivisionBars(int division) const override;

public slots:
    // The rate row's value label shows the division's text.
    void receiveParam3Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);

protected:
    float unitGetParam(int index) const override;
    int unitSetParam(int index, float value) override;
    // Back to 3 ms edges and "1/4", not bypassed; the gate's history clears with the next block.
    int unitReset() override;
    void inlineProcess(float **block, int frames, bool write) override;
    void fillOwnControls(Ui_gater_settings_pane &form) override;

private:
    AtomicParam m_decayTime{3.0f};
    AtomicParam m_rampTime{3.0f};
    std::atomic<int> m_rate;
    std::atomic<bool> m_resetPending{false};
    // The audio thread's.
    dj::fxpack::BeatGate m_gate;
};

} // namespace dj::audio

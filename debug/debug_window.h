#pragma once

// A developer's test window, opened in developer mode only. It drives the audio
// engine straight with raw actions (do_action reaches the engine's
// received_ui_action) and shows what the engine reports as it happens: snap and
// quantization, the four decks' crossfader sources, headphone cue and effect
// banks of decks C and D, the master clock with each deck's sync state and
// beat phase, the sampler slots of decks C and D, the slicer and cue-loop pads
// of decks A and B, and the scratcher's two tuning values.

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/ui_actions.h"
#include "debug/debug_window_form.h"

#include <QVariant>
#include <QWidget>

#include <array>

namespace dj {

class DebugWindow : public QWidget
{
    Q_OBJECT
public:
    explicit DebugWindow(QWidget *parent = nullptr);

signals:
    void do_action(UIActionEnum action, int channel, control_value value);

public slots:
    void smoothnessChanged(int value);
    void speedChanged(double value);
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void snapSizeInBeatsComboboxChanged(int index);
    void crossfaderSourceButtonToggled(int state);
    void bank1DeckCButtonToggled(int state);
    void bank1DeckDButtonToggled(int state);
    void bank2DeckCButtonToggled(int state);
    void bank2DeckDButtonToggled(int state);
    void PFLDeckCButtonToggled(int state);
    void PFLDeckDButtonToggled(int state);
    void setMasterClockButtonToggled(int state);
    void syncToMasterButtonToggled(bool checked);
    void received_audio_position_changed(AUDIOEnum property, int channel, QVariant value);
    void deckSamplerFilelistComboBoxChanged(int index);
    void deckCSamplerEnabledCheckBoxToggled(int state);
    void deckDSamplerEnabledCheckBoxToggled(int state);
    void deckCSamplerQuantizationSizeChanged(int index);
    void deckDSamplerQuantizationSizeChanged(int index);
    void deckCSamplerQuantizationCheckBoxToggled(int state);
    void deckDSamplerQuantizationCheckBoxToggled(int state);
    void quantizationCheckBoxToggled(int state);
    void loopSlicePressed(bool checked);
    void slicerDeckAButtonToggled(int state);
    void slicerDeckBButtonToggled(int state);
    void cueLoopPressed();
    void masterDeckAutoSelectionCheckBoxToggled(int state);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Sends the action unless an engine report is being applied.
    void send(UIActionEnum action, int channel, const control_value &value);
    void sendSet(UIActionEnum action, int channel, double number);
    void showDeckBpm(int deck);
    void sendSamplerQuantizationSize(int deck, int index);

    DebugWindowForm m_form;
    std::array<double, 4> m_deckBpm{};
    std::array<double, 4> m_tempoFactor{};
    bool m_updating = false;
};

} // namespace dj

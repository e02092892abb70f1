#pragma once

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/ui_actions.h"
#include "view/skin/engine_access.h"
#include "view/window/gui_view.h"

#include <QTimer>
#include <QEvent>
#include <QObject>
#include <QVariant>

#include <array>

namespace dj::test {

// An action a view sent, as a rig records it.
struct SentAction
{
    UIActionEnum action;
    int channel;
    control_value value;
};

// Stands in for the audio engine: the signals views connect to directly, and
// the deck positions views read from it (set by the test, in seconds).
class FakeEngine : public QObject, public view::DeckPositionSource
{
    Q_OBJECT
public:
    FakeEngine() { view::setEngineObject(this); }
    ~FakeEngine() override { view::setEngineObject(nullptr); }

    // decode: the decoder's read position; the play position when negative.
    void setDeckPosition(int deck, double seconds, double decode = -1.0)
    {
        if (deck < 1 || deck > 4)
            return;
        playPositions[size_t(deck - 1)] = seconds;
        decodePositions[size_t(deck - 1)] = decode < 0.0 ? seconds : decode;
    }
    double deckPosition(int deck) const override
    {
        return deck >= 1 && deck <= 4 ? playPositions[size_t(deck - 1)] : 0.0;
    }
    double deckDecodePosition(int deck) const override
    {
        return deck >= 1 && deck <= 4 ? decodePositions[size_t(deck - 1)] : 0.0;
    }

    void emitPositions(const AudioSongPos &positions)
    {
        // The engine sends its snapshot of every deck on channel 1.
        emit send_audio_position_changed(AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(positions));
    }
    void emitVisuals(const VisualsSource &visuals)
    {
        emit send_audio_visuals_changed(AUDIO_VISUALS, 0, QVariant::fromValue(visuals));
    }

signals:
    void send_audio_position_changed(AUDIOEnum property, int channel, QVariant value);
    void send_audio_visuals_changed(AUDIOEnum property, int channel, QVariant value);
    void reportDownloadProgress(int percent, int channel);

private:
    std::array<double, 4> playPositions{};
    std::array<double, 4> decodePositions{};
};

// A hub and a fake engine for skin views: the main window's role without the
// audio engine. Properties go in as the engine would send them; tick() is one
// display tick.
class SkinHarness
{
public:
    SkinHarness()
    {
        // The names views connect by, as the program registers them at start-up.
        registerEngineMetaTypes();
        hub.hide();
    }

    template<typename T>
    void property(AUDIOEnum code, int channel, const T &value)
    {
        hub.received_audio_property_changed(code, channel, QVariant::fromValue(value));
    }
    void error(DJErrorEnum error, int channel, const UIDJError &message)
    {
        hub.received_error(error, channel, QVariant::fromValue(message));
    }
    void tick() { hub.update_loop(); }

    FakeEngine engine;
    view::GUIView hub;
};

// Leaves the display ticks to the test: the hub's own timer, which a view's
// repaint request starts again, ticks nothing.
inline void stopDisplayTimer(SkinHarness &harness)
{
    for (QTimer *timer : harness.hub.findChildren<QTimer *>()) {
        timer->stop();
        QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
    }
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QObject *target) { target->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace dj::test

/*
 * Drives one slider_view the way the program would, without the main window. Engine reports go in
 * through report() and the harness hub, mouse and wheel events are sent straight to the widget,
 * and what comes out is read from the sent and learned lists or from a grabbed image. The
 * catalogue strings serve as samples of real definitions, and audioProp() builds the value most
 * reports carry.
 */
#pragma once

#include "common/app_settings.h"
#include "common/engine_types.h"
#include "tests/view/skin_harness.h"
#include "view/sliders/slider_view.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QStringList>
#include <QVector>
#include <QWheelEvent>

namespace dj::test {

// The slider strings the panels place, as the element classes hand them over.
inline QStringList catalogueSliderDefinitions()
{
    // Counted from 0, part 3 is the direction, 4 the action, 5 the channel and 8 the kind. Part 1
    // is the thumb image for a fader but the frame count for a round knob.
    return {
        QStringLiteral("mixer/slider_crossfader;mixer/thumb_crossfader;10;up;crossfader;default;0;0;horizontal;;;"
                       "reset;"),
        QStringLiteral("left_pot/2d_equalizer_potentiometer_left;29;400;down;master_volume;default;0;0;circle;;;"
                       "reset;"),
        QStringLiteral("eq_pot/2d_equalizer_potentiometer_center;29;400;up;gain;1;0;0;circle;;;reset;"),
        QStringLiteral("eq_pot/2d_equalizer_potentiometer_center;29;400;up;set_pass_filter_amount;1;0;0;circle;;;"
                       "reset;"),
        QStringLiteral("mixer/slider_mixer;mixer/thumb;10;up;level;1;0;0;vertical;;0 temporary;reset;"),
        QStringLiteral("sliders/effects_slider;29;400;down;bank_wetness;1;0;0;circle;;;reset;"),
        QStringLiteral("sliders/effects_slider;29;400;down;set_macro_fx_amount;1;0;0;circle;;;reset;"),
        QStringLiteral("sliders/effects_slider;29;400;down;set_effect_param1;1;1;0;circle;;;reset:1;"),
        QStringLiteral("fx/bg_slider_range;fx/thumb_slider_range;400;up;set_limits_param1;1;1;0;horizontal_double;;"
                       "0 temporary;reset;"),
        QStringLiteral("deck/pitch_slider;mixer/thumb;400;down;pitch;1;0;0;vertical;;0 temporary;reset;"),
        QStringLiteral(";;900;down;pitch;1;0;0;vertical_hidden;;0 temporary;reset;"),
        QStringLiteral("deck/sampler/vol_slider;deck/sampler/thumb_vol;400;up;sample_volume;4001;0;0;horizontal;;;"
                       "reset;"),
        QStringLiteral("test/slider_round;5;400;up;set_pass_filter_amount;1;0;0;round;;;reset;"),
        QStringLiteral("test/slider_track;test/slider_thumb;10;up;level;1;0;1;vertical;;0 temporary;reset;"),
    };
}

inline AudioProp audioProp(double position, bool pending = false)
{
    // A pending value travels in the stepped field; sliders draw it as a ghost and leave the thumb
    // where it was.
    AudioProp prop;
    prop.position = position;
    prop.stepped = pending;
    return prop;
}

// A slider wired to a hub, with what it sends and reports for learning
// recorded, and mouse input as the window system delivers it.
class SliderRig
{
public:
    explicit SliderRig(const QString &definition, QSize size = QSize(100, 100), QWidget *parent = nullptr)
        : slider(parent, definition)
    {
        slider.resize(size);
        slider.connect_to_view(&harness.hub);
        // The slider is the context object of both connections, so they end with it. That matters
        // for the second one, whose sender is shared and outlives the rig.
        QObject::connect(&slider, &view::slider_view::do_action, &slider,
                         [this](UIActionEnum a, int c, const control_value &v) { sent.append({a, c, v}); });
        QObject::connect(&app_settings::instance(), &app_settings::control_learned, &slider,
                         [this](UIActionEnum a, int c, const control_value &v) { learned.append({a, c, v}); });
    }
    // Learn mode is global, so a test that leaves it on would tint the sliders of the next one.
    ~SliderRig() { app_settings::instance().learnModeActive = false; }

    template<typename T>
    void report(AUDIOEnum code, int channel, const T &value)
    {
        harness.property(code, channel, value);
    }

    void mouse(QEvent::Type type, QPoint local, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // Local and global positions are given separately because a drag goes by the global one.
        // sendEvent() returns after the slider has handled the event.
        QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &event);
    }
    void press(QPoint local, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonPress, local, slider.mapToGlobal(local), button, button);
    }
    void doubleClick(QPoint local, Qt::MouseButton button = Qt::LeftButton)
    {
        // Sends the double click alone, without the press and release a window system delivers
        // before it.
        mouse(QEvent::MouseButtonDblClick, local, slider.mapToGlobal(local), button, button);
    }
    void release(QPoint local, Qt::MouseButton button = Qt::LeftButton)
    {
        // The buttons argument is the state after the event, hence none here, while press()
        // includes its own button.
        mouse(QEvent::MouseButtonRelease, local, slider.mapToGlobal(local), button, Qt::NoButton);
    }
    void moveTo(QPoint global, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        mouse(QEvent::MouseMove, slider.mapFromGlobal(global), global, Qt::NoButton, buttons);
    }
    static QPoint screenCentre() { return QGuiApplication::primaryScreen()->geometry().center(); }

    // Presses at local; the first move puts the hidden cursor at the
    // screen's centre, and the drag then goes by `by` from there.
    void dragBy(QPoint local, QPoint by, Qt::MouseButton button = Qt::LeftButton)
    {
        // No release is sent, so the caller can look at the slider in mid-drag and has to end the
        // drag itself.
        press(local, button);
        moveTo(slider.mapToGlobal(local), button);
        moveTo(screenCentre() + by, button);
    }
    void wheel(int delta)
    {
        // The delta is the vertical angle, by Qt's convention 120 for one notch; the pixel delta
        // stays null.
        QWheelEvent event(QPointF(5, 5), QPointF(slider.mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&slider, &event);
    }

    // grab() paints at once, even for a hidden widget, so no event loop is needed first. It takes
    // a new picture at each call.
    QImage image() { return slider.grab().toImage(); }
    QColor pixel(int x, int y) { return image().pixelColor(x, y); }
    // Gives -1 when nothing was sent; otherwise the fraction is cut off.
    int lastSentNumber() const { return sent.isEmpty() ? -1 : int(sent.last().value.value); }

    // Declared before the slider so that it is destroyed after it: the hub and the fake engine
    // outlast the view connected to them.
    SkinHarness harness;
    view::slider_view slider;
    QVector<SentAction> sent;
    QVector<SentAction> learned;
};

} // namespace dj::test

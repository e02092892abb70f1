#pragma once

// A deck's waveform display on a generated track with one of its renderers,
// and the checks both renderers pass: the processor-drawn one in the headless
// tests, the OpenGL one in the display tests.

#include "tests/view/waveform/waveform_rig.h"
#include "view/waveform/gl_waveform_widget.h"
#include "view/waveform/gl_waveform_window.h"
#include "view/waveform/painted_waveform_widget.h"
#include "view/waveform/waveform_display.h"

#include <QColor>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace dj::test {

inline QImage grabOf(view::PaintedWaveformWidget &widget)
{
    return widget.grab().toImage();
}

inline QImage grabOf(view::GLWaveformWidget &widget)
{
    // OpenGL starts in the waveform's own window once that is on the screen.
    if (widget.isVisible())
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.glWindow()));
    return widget.renderFrame();
}

// One frame the renderers are compared on: the view's size and layout, the
// slip view, the deck's tempo ratio and the play position.
struct FrameCase
{
    const char *name;
    QSize size;
    bool vertical;
    bool slip;
    double tempoRatio;
    double position;
};

template<class Renderer>
class RendererRig
{
public:
    explicit RendererRig(QSize size = QSize(600, 100))
        : display(QFont(QStringLiteral("Open Sans"), 15)), widget(&display, nullptr)
    {
        display.setVertical(false);
        widget.resize(size);
        widget.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }

    // Loads the track and waits until its window is decoded.
    bool load(const AudioBuffer &audio, const QString &name = QStringLiteral("track"))
    {
        ReaderRecorder recorder(*display.reader(), false);
        display.reader()->loadTrack(writeTrack(folder, name, audio));
        return recorder.waitUntilSettled(0);
    }
    QImage frame() { return grabOf(widget).convertToFormat(QImage::Format_RGB32); }
    // Where a track fraction shows along the view while the deck is at position.
    int xOf(double fraction, double position) const
    {
        view::WaveformFrame geometry = display.frame(QSizeF(widget.size()), 1.0);
        return int(geometry.longSide / 2 + (fraction - position) * view::waveform::kColumns * geometry.zoom
                                                 / (display.chunkEnd() - display.chunkStart()));
    }

    QTemporaryDir folder;
    view::WaveformDisplay display;
    Renderer widget;
};

inline bool isBlack(QColor c, int tolerance = 8)
{
    return c.red() <= tolerance && c.green() <= tolerance && c.blue() <= tolerance;
}

// Bass and hi-hat like sound: low and high bands, loud.
inline AudioBuffer bassAndHats()
{
    AudioBuffer audio = makeSine(60.0, 20.0, 44100, 2, 0.4f);
    const AudioBuffer high = makeSine(5000.0, 20.0, 44100, 2, 0.4f);
    for (int i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] += high.samples[i];
    return audio;
}

// Fails unless a frame of bassAndHats() shows its waveform with the position indicator.
inline void expectBassAndHatsWaveform(const QImage &after)
{
    const int middle = after.height() / 2;
    int coloured = 0;
    for (int x = 10; x < after.width(); x += 20) {
        const QColor c = after.pixelColor(x, middle + 10);
        coloured += !isBlack(c) && c.red() > 60 && c.blue() > 60;
    }
    // The low and high bands mix to magenta across the view, between the peaks.
    EXPECT_GE(coloured, after.width() / 20 - 2);
    // The position indicator stands at the centre, from top to bottom.
    EXPECT_GT(after.pixelColor(after.width() / 2, 2).lightness(), 200);
    EXPECT_GT(after.pixelColor(after.width() / 2, after.height() - 3).lightness(), 200);
    // Above the waveform's band the view stays black.
    EXPECT_TRUE(isBlack(after.pixelColor(after.width() / 4, 3)));
}

template<class Renderer>
void expectBlackUntilTheFirstUpdateThenTheWaveform()
{
    RendererRig<Renderer> rig;
    const QImage before = rig.frame();
    for (int y = 0; y < before.height(); y += 7) {
        for (int x = 0; x < before.width(); x += 13)
            ASSERT_TRUE(isBlack(before.pixelColor(x, y))) << x << "," << y;
    }
    ASSERT_TRUE(rig.load(bassAndHats()));
    rig.display.setPlayPosition(0.3, 10.0, 0.0);
    expectBassAndHatsWaveform(rig.frame());
}

template<class Renderer>
void expectLoopsAndCueLabelsWhereThePositionsSay()
{
    RendererRig<Renderer> rig;
    ASSERT_TRUE(rig.load(makeSilence(20.0)));
    const double position = 0.5;
    rig.display.setPlayPosition(position, 10.0, 0.0);
    rig.display.setLoopRegions(0.52, 0.03, 0, 0);
    QImage labels(15, 1024, QImage::Format_ARGB32);
    labels.fill(Qt::transparent);
    for (int y = 15; y < 30; ++y) {
        for (int x = 0; x < 15; ++x)
            labels.setPixelColor(x, y, Qt::magenta);
    }
    view::CueMarker main;
    main.position = 0.49;
    main.mainCue = 1;
    view::CueMarker hot;
    hot.position = 0.45;
    hot.type = 2;
    rig.display.setCueMarkers({main, hot}, labels, 15);
    QImage frame = rig.frame();
    // Regions are sampled a quarter into the band, away from the silent line in its middle.
    const int y = frame.height() / 2 - frame.height() / 5;
    const QColor inLoop = frame.pixelColor(rig.xOf(0.535, position), y);
    EXPECT_GT(inLoop.blue(), 100);
    EXPECT_GT(inLoop.blue(), 2 * inLoop.red());
    EXPECT_TRUE(isBlack(frame.pixelColor(rig.xOf(0.515, position), y)));
    EXPECT_TRUE(isBlack(frame.pixelColor(rig.xOf(0.56, position), y)));
    // The hot cue's label (the second square of the labels) at the top, right of its marker.
    const QColor label = frame.pixelColor(rig.xOf(0.45, position) + 7, 7);
    EXPECT_GT(label.red(), 200);
    EXPECT_GT(label.blue(), 200);
    EXPECT_LT(label.green(), 60);
    // The main cue's arrow at the bottom edge, in orange.
    const QColor arrow = frame.pixelColor(rig.xOf(0.49, position), frame.height() - 3);
    EXPECT_GT(arrow.red(), 200);
    EXPECT_LT(arrow.blue(), 100);

    // The loop follows the deck: later on, the same place shows no loop.
    rig.display.setPlayPosition(0.56, 10.0, 0.0);
    frame = rig.frame();
    EXPECT_TRUE(isBlack(frame.pixelColor(rig.xOf(0.62, 0.56), y)));
    EXPECT_GT(frame.pixelColor(rig.xOf(0.535, 0.56), y).blue(), 100);
}

// Fails unless the frame of a veiled view is its plain frame with the veil laid over it.
inline void expectVeiled(const QImage &plain, const QImage &veiled, const QColor &veil)
{
    ASSERT_EQ(plain.size(), veiled.size());
    const double keep = 1.0 - veil.alphaF();
    int bright = 0;
    for (int y = 0; y < plain.height(); y += 3) {
        for (int x = 0; x < plain.width(); x += 5) {
            const QColor p = plain.pixelColor(x, y);
            const QColor v = veiled.pixelColor(x, y);
            bright += p.lightness() > 100;
            const auto expected = [&](int channel, int veilChannel) {
                return int(channel * keep + veilChannel * veil.alphaF());
            };
            ASSERT_NEAR(v.red(), expected(p.red(), veil.red()), 4) << x << "," << y;
            ASSERT_NEAR(v.green(), expected(p.green(), veil.green()), 4) << x << "," << y;
            ASSERT_NEAR(v.blue(), expected(p.blue(), veil.blue()), 4) << x << "," << y;
        }
    }
    EXPECT_GT(bright, 20) << "the plain frame shows the waveform";
}

// A view draws the veil over its whole frame while it has one, and its plain frame again after.
template<class Rig>
void expectTheVeilOverTheWholeFrame(Rig &rig)
{
    ASSERT_TRUE(rig.load(bassAndHats()));
    rig.display.setPlayPosition(0.3, 10.0, 0.0);
    const QImage plain = rig.frame();
    const QColor veil(0, 0, 0, 200);
    rig.display.setVeil(veil);
    expectVeiled(plain, rig.frame(), veil);
    rig.display.setVeil(Qt::transparent);
    expectVeiled(plain, rig.frame(), Qt::transparent);
}

} // namespace dj::test

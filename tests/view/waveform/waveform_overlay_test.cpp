#include "view/waveform/waveform_display.h"
#include "view/waveform/waveform_overlay.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace dj::view {
namespace {

struct AlertCase
{
    double blink;
    bool inLoop;
};

TEST(WaveformOverlay, TheSongEndAlertAddsItsRedWeightedByOneLessTheBlink)
{
    WaveformDisplay display{QFont()};
    display.setVertical(false);
    display.setPlayPosition(0.5, 0.4, 0.0);
    // One pixel a thousandth of the track: the view shows 0.3 .. 0.7, the loop 0.55 .. 0.65.
    display.setChunk(0.0, waveform::kColumns / 1000.0);
    display.setLoopRegions(0.55, 0.1, 0.0, 0.0);
    const WaveformFrame frame = display.frame(QSizeF(400, 100), 1.0);
    const WaveformArt art(1.0);
    const AlertCase cases[] = {{1.0, false}, {0.5, false}, {0.0, false}, {1.0, true}, {0.5, true}, {0.0, true}};
    for (const AlertCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "blink " << c.blink << (c.inLoop ? " in the loop" : ""));
        QImage image(400, 100, QImage::Format_RGB32);
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            paintWaveformOverlay(painter, frame, display, art, c.blink);
        }
        // The region's colour (none, or the loop's) keeps blink × 0.8 + 0.2 of
        // itself; the alert's red comes on top with weight 1 - blink.
        const double keep = c.blink * 0.8 + 0.2;
        const double red = 1.0 - c.blink;
        const double loop[4] = {20 / 255.0, 96 / 255.0, 1.0, 127 / 255.0};
        const double alert[4] = {0.8, 0.32, 0.31, 0.8};
        double colour[4];
        for (int k = 0; k < 4; ++k)
            colour[k] = std::clamp((c.inLoop ? loop[k] : 0.0) * keep + alert[k] * red, 0.0, 1.0);
        // Over black, what shows is the colour times its opacity.
        const QColor shown = image.pixelColor(c.inLoop ? 300 : 100, 30);
        EXPECT_NEAR(shown.red(), colour[0] * colour[3] * 255, 1.5);
        EXPECT_NEAR(shown.green(), colour[1] * colour[3] * 255, 1.5);
        EXPECT_NEAR(shown.blue(), colour[2] * colour[3] * 255, 1.5);
    }
}

} // namespace
} // namespace dj::view

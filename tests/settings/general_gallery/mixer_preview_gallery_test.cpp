// The crossfader preview at the mixer page's size, with the mix and the
// scratch curves, shown on screen and saved for a person to look at.

#include "settings/general/mixer_widget.h"
#include "tests/support/screen_shot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

namespace dj {
namespace {

bool isCurveColour(const QColor &c)
{
    return (c.red() > 150 && c.blue() < 100) || (c.blue() > 150 && c.red() < 100);
}

// Pixels of the first curve's red and of the second's blue, and of either
// on the outermost rows and columns (where the frame should be alone).
struct Colours
{
    int red = 0;
    int blue = 0;
    int onTheEdge = 0;
};

Colours countColours(const QImage &image)
{
    Colours colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (!isCurveColour(c))
                continue;
            ++(c.red() > c.blue() ? colours.red : colours.blue);
            if (x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1)
                ++colours.onTheEdge;
        }
    }
    return colours;
}

TEST(MixerPreviewGallery, MixAndScratchCurvesAtThePagesSize)
{
    const struct
    {
        int curve;
        const char *file;
    } shots[] = {
        {cfg_mixer::CROSSFADER_MIX, "mixer_preview_mix.png"},
        {cfg_mixer::CROSSFADER_SCRATCH, "mixer_preview_scratch.png"},
    };
    const QDir folder(QStringLiteral(QUAVEX_MIXER_PREVIEW_PNG_DIR));
    for (const auto &shot : shots) {
        SCOPED_TRACE(shot.file);
        MixerWidget preview;
        preview.setFixedSize(330, 180);
        cfg_mixer values;
        values.crossfader_curve = shot.curve;
        showCrossfaderCurves(preview, values);
        preview.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
        const QImage image = test::screenShot(preview);
        ASSERT_EQ(image.size(), QSize(330, 180));
        EXPECT_TRUE(image.save(folder.filePath(QString::fromLatin1(shot.file))));
        // Both curves are drawn whole inside the frame.
        const Colours colours = countColours(image);
        EXPECT_GT(colours.red, 300);
        EXPECT_GT(colours.blue, 300);
        EXPECT_EQ(colours.onTheEdge, 0);
    }
}

} // namespace
} // namespace dj

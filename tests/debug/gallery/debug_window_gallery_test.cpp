// The debug window on the X server on its Sync tab, after a few engine
// reports, saved as build/debug-window.png for a person to look at.

#include "debug/debug_window.h"
#include "tests/debug/debug_engine.h"
#include "tests/support/screen_shot.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <set>

namespace {

TEST(DebugWindowGallery, SyncTabAfterEngineReports)
{
    dj::test::DebugEngine engine;
    dj::DebugWindow window;
    // Placed in the screen's bottom right corner, at the size its tabs need.
    const QRect screen = window.screen()->geometry();
    EXPECT_EQ(window.x() + window.width(), screen.width());
    EXPECT_EQ(window.y() + window.height(), screen.height());
    EXPECT_GE(window.width(), 432);
    EXPECT_GE(window.height(), 527);
    dj::FullPitchInfo pitch;
    pitch.blocks[1] = {{}, 1.05, 120.0};
    pitch.blocks[2] = {{}, 1.0, 126.0};
    engine.property(dj::AUDIO_PITCH, 0, pitch);
    engine.property(dj::AUDIO_MASTER_BPM, 0, 126.0);
    engine.property(dj::AUDIO_MASTER_DECK, 1, 0);
    for (int deck = 1; deck <= 4; ++deck) {
        engine.property(dj::AUDIO_SYNC, deck, deck <= 2);
        engine.property(dj::AUDIO_IN_SYNC, deck, deck == 2);
    }
    dj::AudioSongPos positions;
    positions.deckOffsets[1] = 0.25;
    positions.deckOffsets[2] = -0.4;
    engine.emitPositions(positions);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QImage shot = dj::test::screenShot(window);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral(QUAVEX_DEBUG_PNG_DIR "/debug-window.png")));
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 5) {
        for (int x = 0; x < shot.width(); x += 5)
            colours.insert(shot.pixel(x, y));
    }
    // The green and red sync labels at least, beside the window's own colours.
    EXPECT_GT(colours.size(), 4u);
    // Every BPM field shows its whole number.
    for (auto *field : window.findChildren<QLineEdit *>(QRegularExpression(QStringLiteral("LineEdit$"))))
        EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(field->text())) << qPrintable(field->objectName());
}

} // namespace

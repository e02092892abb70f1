// The deck mode switch through the dispatcher: a sampler deck lets its track
// go, an external source keeps it paused, and every switch is reported.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "tests/audio/support/engine_actions_support.h"

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;

class DeckModeActions : public test::EngineWithTracks
{
protected:
    int mode(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.getDeckMode(); });
    }

    QVector<QVariant> reportedModes(int deck) const
    {
        QVector<QVariant> modes;
        for (const test::EngineReport &report : recorder->of(AUDIO_DECK_MODE))
            if (report.channel == deck)
                modes.append(report.value);
        return modes;
    }

    void setMode(int deck, double mode)
    {
        dispatch(engine, UI_SET_DECK_MODE, deck, buttonValue(true, mode));
    }
};

TEST_F(DeckModeActions, ASamplerDeckLetsItsTrackGoAndAnExternalSourceKeepsItPaused)
{
    ASSERT_TRUE(load(1, track(QStringLiteral("modes.wav"))));
    dispatch(engine, UI_PLAY, 1, buttonValue(true));
    ASSERT_TRUE(isPlaying(1));
    dispatch(engine, UI_SHOW_GRID_EDIT, 1);

    setMode(1, 2);
    EXPECT_EQ(mode(1), 2);
    EXPECT_FALSE(isPlaying(1));
    EXPECT_TRUE(ask(1, [](BassStream &d) { return d.isTrackLoaded(); }));
    EXPECT_FALSE(ask(1, [](BassStream &d) { return d.isGridEditMode(); }));
    const QVector<test::EngineReport> shown = recorder->of(AUDIO_MEDIA_INFO);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last().value.value<AudioMediaInfo>().title, QStringLiteral("External Source"));
    EXPECT_DOUBLE_EQ(shown.last().value.value<AudioMediaInfo>().duration, -1.0);

    setMode(1, 1);
    EXPECT_EQ(mode(1), 1);
    EXPECT_FALSE(ask(1, [](BassStream &d) { return d.isTrackLoaded(); }));

    // The same mode again only reports it again.
    recorder->clear();
    setMode(1, 1);
    EXPECT_EQ(reportedModes(1), QVector<QVariant>{1});
    EXPECT_TRUE(recorder->of(AUDIO_MEDIA_INFO).isEmpty());

    setMode(1, 0);
    EXPECT_EQ(mode(1), 0);
    EXPECT_FALSE(isPlaying(1));
}

TEST_F(DeckModeActions, AModeOutsideTheThreeOrWithoutADeckIsRefused)
{
    recorder->clear();
    for (const double refused : {-1.0, 3.0, 7.5}) {
        setMode(3, refused);
        EXPECT_EQ(mode(3), 1) << refused;
    }
    EXPECT_TRUE(reportedModes(3).isEmpty());
    // Deck 3 starts as a sampler deck and becomes a track deck on its own channel only.
    setMode(3, 0);
    EXPECT_EQ(mode(3), 0);
    EXPECT_EQ(mode(4), 1);
    EXPECT_EQ(reportedModes(3), QVector<QVariant>{0});
}

} // namespace
} // namespace dj::audio

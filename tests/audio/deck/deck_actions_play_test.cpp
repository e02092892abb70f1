// The transport actions as the user gives them, heard at the master output:
// a track loaded by the load action plays, pauses, stops, seeks, previews its
// cues and skips beats, and the master mix carries the track's frames from
// where the deck says it is. Every frame of the track tells its own index.

#include "common/control_parameter.h"
#include "tests/audio/support/master_capture_support.h"
#include "tests/audio/support/transport_deck_support.h"

#include <optional>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::markedFrame;
using test::onEngine;

// Five seconds: the deck's ring holds the track whole.
constexpr qint64 kTrackFrames = 5 * 44100;
// The grid of the track: 125 BPM, a beat of 21,168 frames, from 0.1 s.
constexpr double kBpm = 125.0;
constexpr qint64 kBeatFrames = 21168;
// Frames a start, a stop or a jump may take to settle (a fade, a crossfade);
// after them the track's frames come through unchanged.
constexpr int kSettleFrames = 2048;
constexpr int kListenFrames = 8192;

// The track frame the master played at its frame 0 when frames [from, end)
// carry the track's consecutive frames (left +mark, right -mark); nothing
// when they do not.
std::optional<qint64> heardFrom(const std::vector<float> &stereo, int from)
{
    const int frames = int(stereo.size() / 2);
    if (from >= frames)
        return std::nullopt;
    const qint64 first = markedFrame(stereo[size_t(2 * from)]) - from;
    for (int f = from; f < frames; ++f) {
        const float left = stereo[size_t(2 * f)];
        if (left == 0.0f || markedFrame(left) != first + f || stereo[size_t(2 * f + 1)] != -left)
            return std::nullopt;
    }
    return first;
}

bool isSilent(const std::vector<float> &stereo)
{
    return std::all_of(stereo.begin(), stereo.end(), [](float s) { return s == 0.0f; });
}

class DeckActionsPlay : public test::MasterCaptureEngine
{
protected:
    void SetUp() override
    {
        MasterCaptureEngine::SetUp();
        if (HasFatalFailure())
            return;
        const QString path =
            writeTrack(QStringLiteral("marked.wav"), test::markedTrack(kTrackFrames), {kBpm, 0.1});
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(load(1, path, kTrackFrames));
        // Unity levels: the track's samples reach the master unchanged.
        setLevels(1, 100.0f, 1.0f);
        holdClock();
    }

    void press(UIActionEnum action, double number = 0.0, ControlValueKind kind = CV_SET)
    {
        dispatch(engine, action, 1, buttonValue(true, number, kind));
    }

    void release(UIActionEnum action, double number = 0.0)
    {
        dispatch(engine, action, 1, buttonValue(false, number));
    }

    void moveTo(double seconds)
    {
        onEngine(engine, [&] { engine->getDeck(1)->setPositionSeconds(seconds, false, true); });
    }

    qint64 positionFrames()
    {
        return ask(1, [](BassStream &d) { return d.getPositionFrames(); });
    }

    bool isPlaying()
    {
        return ask(1, [](BassStream &d) { return d.isPlaying(); });
    }

    // The track frame the master plays at the start of the next pull, when
    // it plays the track on from there through kListenFrames.
    std::optional<qint64> listen()
    {
        return heardFrom(pullMaster(kListenFrames), kSettleFrames);
    }

    // Pulls until a block of the master is silent, at most two seconds;
    // then the next kListenFrames must be silent too.
    ::testing::AssertionResult fallsSilent()
    {
        for (int pulled = 0; pulled < 2 * kRate; pulled += kBlockFrames) {
            if (isSilent(pullMaster(kBlockFrames)))
                return isSilent(pullMaster(kListenFrames)) ? ::testing::AssertionSuccess()
                                                           : ::testing::AssertionFailure() << "sound came back";
        }
        return ::testing::AssertionFailure() << "still sounding after two seconds";
    }
};

TEST_F(DeckActionsPlay, PlayIsHeardFromTheStartPauseSilencesAndPlayGoesOn)
{
    EXPECT_TRUE(isSilent(pullMaster(kListenFrames))) << "a loaded deck is silent before play";
    press(UI_PLAY);
    const std::optional<qint64> start = listen();
    ASSERT_TRUE(start);
    EXPECT_EQ(*start, 0);

    press(UI_PAUSE);
    EXPECT_FALSE(isPlaying());
    ASSERT_TRUE(fallsSilent());
    const qint64 paused = positionFrames();
    // No brake: the deck stands at the last frame heard.
    EXPECT_EQ(paused, kListenFrames);
    EXPECT_TRUE(isSilent(pullMaster(kListenFrames)));
    EXPECT_EQ(positionFrames(), paused);

    // Play goes on where the pause left the deck.
    press(UI_PLAY);
    EXPECT_EQ(listen(), paused);
}

TEST_F(DeckActionsPlay, StopSilencesAndReturnsToTheStart)
{
    press(UI_PLAY);
    ASSERT_TRUE(listen());
    press(UI_STOP);
    EXPECT_FALSE(isPlaying());
    ASSERT_TRUE(fallsSilent());
    EXPECT_EQ(positionFrames(), 0);
    press(UI_PLAY);
    EXPECT_EQ(listen(), 0);
}

TEST_F(DeckActionsPlay, SeekMovesTheStoppedDeckAndPlayStartsThere)
{
    // The control scale spans the track; 132 units are one beat.
    const int half = common::controlScaleMaximum / 2;
    const struct
    {
        double from; // seconds
        double number;
        ControlValueKind kind;
        qint64 to; // frames
    } cases[] = {
        {1.0, double(half), CV_SET, qint64(double(half) / common::controlScaleMaximum * kTrackFrames)},
        {1.0, 4 * 132, CV_INCREMENT, 44100 + 4 * kBeatFrames},
        {4.0, 132, CV_DECREMENT, 4 * 44100 - kBeatFrames},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " s, " << c.number << " kind " << c.kind);
        moveTo(c.from);
        press(UI_SEEK, c.number, c.kind);
        const qint64 landed = positionFrames();
        EXPECT_NEAR(double(landed), double(c.to), 1.0);
        press(UI_PLAY);
        EXPECT_EQ(listen(), landed);
        press(UI_PAUSE);
        ASSERT_TRUE(fallsSilent());
    }
}

TEST_F(DeckActionsPlay, HeldCueButtonsOnAStoppedDeckPlayTheCueUntilReleased)
{
    const struct
    {
        UIActionEnum action;
        int cue;
        bool leaveTheCue; // the cue button moves the cue instead of leaving it
    } cases[] = {{UI_CUE_STOP, 0, false}, {UI_HOT_CUE, 2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(common::uiActionKeyword(c.action).toStdString());
        // The first press of a cue not yet set stores it where the deck
        // stands, on the grid's nearest beat: 3.0 s is 0.02 s past beat 6.
        moveTo(3.0);
        press(c.action, c.cue);
        release(c.action, c.cue);
        const qint64 cue = ask(1, [&](BassStream &d) {
            return qint64(std::llround(d.getCuePositionInSeconds(c.cue) * kRate));
        });
        ASSERT_EQ(cue, 4410 + 6 * kBeatFrames);
        ASSERT_TRUE(isSilent(pullMaster(kListenFrames)));
        if (c.leaveTheCue)
            moveTo(4.5);

        press(c.action, c.cue);
        EXPECT_TRUE(isPlaying());
        EXPECT_EQ(listen(), cue);
        release(c.action, c.cue);
        EXPECT_FALSE(isPlaying());
        ASSERT_TRUE(fallsSilent());
        EXPECT_EQ(positionFrames(), cue);
    }
}

TEST_F(DeckActionsPlay, BeatSkipsOfAPlayingDeckJumpWholeBeatsOfTheGrid)
{
    moveTo(1.0);
    press(UI_PLAY);
    const std::optional<qint64> start = listen();
    ASSERT_TRUE(start);
    const struct
    {
        double beats;
        ControlValueKind kind;
        qint64 jump;
    } cases[] = {{4, CV_INCREMENT, 4 * kBeatFrames}, {1, CV_DECREMENT, -kBeatFrames}, {2, CV_SET, 2 * kBeatFrames}};
    qint64 expected = *start + kListenFrames;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.beats << " kind " << c.kind);
        press(UI_SKIP_BEAT, c.beats, c.kind);
        expected += c.jump;
        EXPECT_EQ(listen(), expected);
        expected += kListenFrames;
    }
    EXPECT_TRUE(isPlaying());
}

} // namespace
} // namespace dj::audio

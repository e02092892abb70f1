#include "audio/deck/phrase_cues.h"

#include <gtest/gtest.h>

#include <vector>

namespace dj::audio {
namespace {

AudioCue cueAt(int number, double seconds)
{
    AudioCue cue;
    cue.number = number;
    cue.position = seconds;
    return cue;
}

std::vector<AudioCue> cuesAt(const std::vector<double> &seconds)
{
    std::vector<AudioCue> cues;
    for (double s : seconds)
        cues.push_back(cueAt(kFirstSpecialCue + int(cues.size()), s));
    return cues;
}

TEST(PhraseCues, SpecialCuesComeInCueNumberOrderWithoutTheOthers)
{
    QMap<int, AudioCue> map;
    for (int number : {1003, 0, 1000, 5, 1001, 999})
        map.insert(number, cueAt(number, number / 10.0));
    std::vector<int> numbers;
    for (const AudioCue &cue : collectSpecialCues(map))
        numbers.push_back(cue.number);
    EXPECT_EQ(numbers, (std::vector<int>{1000, 1001, 1003}));
    EXPECT_TRUE(collectSpecialCues({}).empty());
}

// A cue list (seconds, in list order), the grid and the phrase time expected.
struct PhraseCase
{
    std::vector<double> cues;
    float firstBeat, bpm;
    double expected;
};

void expectPhrases(double (*phrase)(const std::vector<AudioCue> &, float, float),
                   const std::vector<PhraseCase> &cases)
{
    for (const PhraseCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cues.size() << " cues, last " << (c.cues.empty() ? 0 : c.cues.back())
                                        << ", bpm " << c.bpm);
        EXPECT_NEAR(phrase(cuesAt(c.cues), c.firstBeat, c.bpm), c.expected, 1e-6);
    }
}

TEST(PhraseCues, FirstPhraseIsTheEarliestCueAfterTheFirstSnappedToAPhrase)
{
    expectPhrases(firstPhraseCueTime,
                  {
                      // (int)((16.6 - 0.5) / 0.5) + 4 = 36, down to 32 beats: 16.5 s.
                      {{0.0, 40.0, 16.6, 30.0}, 0.5f, 120.0f, 16.5},
                      // The first cue is never the phrase, even when it is the earliest.
                      {{1.0, 40.0, 30.0, 16.6}, 0.5f, 120.0f, 16.5},
                      // Four beats on from 14.9 s (29 beats): 33, a phrase at 32.
                      {{0.0, 14.9, 20.0, 30.0}, 0.0f, 120.0f, 16.0},
                      // Just before a phrase (28.1 beats): 32, that phrase.
                      {{0.0, 14.05, 20.0, 30.0}, 0.0f, 120.0f, 16.0},
                      // Early in the track: about one beat, four on, down to the first beat.
                      {{0.0, 0.6, 20.0, 30.0}, 0.1f, 120.0f, 0.1},
                      // Without a tempo the raw position.
                      {{0.0, 40.0, 16.6, 30.0}, 0.5f, 0.0f, 16.6},
                      // Fewer than four cues: 0.
                      {{0.0, 40.0, 16.6}, 0.5f, 120.0f, 0.0},
                      {{}, 0.5f, 120.0f, 0.0},
                  });
}

TEST(PhraseCues, LastPhraseIsTheLatestCueRoundedToANearbyPhrase)
{
    expectPhrases(lastPhraseCueTime,
                  {
                      // (int)(200.4 + 0.5) + 4 = 204, down to 200 beats: 100.0 s.
                      {{10.0, 100.2, 50.0}, 0.0f, 120.0f, 100.0},
                      // Three cues are enough.
                      {{100.2, 10.0, 50.0}, 0.0f, 120.0f, 100.0},
                      // Two cues within the same whole second: the later one in the list wins, even when earlier.
                      {{10.0, 101.9, 101.1}, 0.0f, 120.0f, 100.0},
                      {{10.0, 101.1, 101.9}, 0.0f, 120.0f, 104.0},
                      // Four beats before a phrase, rounding counted, goes on to it: 203.5 + 0.5 + 4 = 208.
                      {{10.0, 101.75, 50.0}, 0.0f, 120.0f, 104.0},
                      // A first beat shifts the grid.
                      {{10.0, 100.7, 50.0}, 0.5f, 120.0f, 100.5},
                      // Without a tempo the raw position.
                      {{10.0, 100.2, 50.0}, 0.0f, -1.0f, 100.2},
                      // Fewer than three cues: -1.
                      {{10.0, 100.2}, 0.0f, 120.0f, -1.0},
                  });
}

} // namespace
} // namespace dj::audio

#include "audio/deck/phrase_cues.h"

namespace dj::audio {

namespace {

constexpr int kPhraseBeats = 8;

// The phrase start k beats from the first beat, with k counting from the beat
// `beats` lands in: four beats on, truncated towards zero to a whole phrase.
double phraseStart(double beats, float firstBeat, double beatSeconds)
{
    int k = int(beats) + 4;
    k -= k % kPhraseBeats;
    return k * beatSeconds + firstBeat;
}

} // namespace

std::vector<AudioCue> collectSpecialCues(const QMap<int, AudioCue> &cues)
{
    std::vector<AudioCue> special;
    for (auto it = cues.lowerBound(kFirstSpecialCue); it != cues.end(); ++it)
        special.push_back(it.value());
    return special;
}

double firstPhraseCueTime(const std::vector<AudioCue> &cues, float firstBeat, float bpm)
{
    if (cues.size() < 4)
        return 0.0;
    // The first cue marks the track's start, not a phrase.
    double position = cues[1].position;
    for (size_t i = 2; i < cues.size(); ++i) {
        if (cues[i].position < position)
            position = cues[i].position;
    }
    if (!(bpm > 0.0f))
        return position;
    const double beatSeconds = 60.0 / double(bpm);
    return phraseStart((position - firstBeat) / beatSeconds, firstBeat, beatSeconds);
}

double lastPhraseCueTime(const std::vector<AudioCue> &cues, float firstBeat, float bpm)
{
    if (cues.size() < 3)
        return -1.0;
    // Of two cues within the same second, the later in the list wins.
    double position = cues[0].position;
    for (size_t i = 1; i < cues.size(); ++i) {
        if (cues[i].position > double(qint64(position)))
            position = cues[i].position;
    }
    if (!(bpm > 0.0f))
        return position;
    const double beatSeconds = 60.0 / double(bpm);
    return phraseStart((position - firstBeat) / beatSeconds + 0.5, firstBeat, beatSeconds);
}

std::pair<double, double> phraseSpan(const QMap<int, AudioCue> &cues, float firstBeat, float bpm)
{
    const std::vector<AudioCue> special = collectSpecialCues(cues);
    return {firstPhraseCueTime(special, firstBeat, bpm), lastPhraseCueTime(special, firstBeat, bpm)};
}

} // namespace dj::audio

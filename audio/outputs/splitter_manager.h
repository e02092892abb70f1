#pragma once

#include "audio/outputs/level_meter.h"
#include "platform/audio/bass.h"

#include <vector>

namespace dj::audio {

class AudioMixer;

// One split stream and the output mixer it is plugged into (not owned).
struct SplitterEntry
{
    HSTREAM split = 0;
    AudioMixer *output = nullptr;
    int outputType = 0; // the output's element type when the split was made
};

// Carries one source channel into every output mixer that should hear it, as
// one decoding split stream per output, and meters the source. The deck and
// the microphone inputs derive from it. Not thread-safe: one object's list is
// changed by one thread at a time (the engine thread, or the GUI thread while
// the engine leaves the outputs alone).
class SplitterManager
{
public:
    SplitterManager();
    ~SplitterManager();
    SplitterManager(const SplitterManager &) = delete;
    SplitterManager &operator=(const SplitterManager &) = delete;

    // Rebuilds the splits: of `cueSource` for headphones outputs, of `source`
    // for master outputs and for the output of type `dedicatedType` (a deck's
    // number + 1; 0 for an input). New splits start paused.
    void CreateSplitters(HSTREAM source, HSTREAM cueSource, const std::vector<AudioMixer *> &outputs,
                         int dedicatedType);
    // Unpauses every split in the same mixing period of its mixer; waits up to
    // 500 ms per output for its mixer to start (never call it on the GUI
    // thread). False when a split could not be unpaused.
    bool PlaySplitters();
    void RemoveSplitters();
    // Sets the volume of the headphones splits (true) or of all others.
    bool SetVolumeSplitters(float volume, bool headphones);
    // Plugs `channel` (0: the prelisten stream) into every headphones output.
    void AddPrelistenToHeadphones(HSTREAM channel = 0);
    BOOL RemoveFromMixer(HSTREAM channel);
    // Volume of the prelisten stream, when there is one; always true.
    bool SetCueVolume(float volume);
    void getPeakLevels(float *left, float *right) const;
    // Empties every split's buffer (the outputs have come up).
    void resetSplitters();

    const std::vector<SplitterEntry> &splitters() const { return m_splitters; }
    HSTREAM source() const { return m_source; }
    HSTREAM prelistenStream() const { return m_prelistenStream; }
    void setPrelistenStream(HSTREAM stream) { m_prelistenStream = stream; }
    LevelMeter &levelMeter() { return m_levelMeter; }

    // Longest wait for one output's mixer to start playing.
    static constexpr int maxStartPolls = 50;
    static constexpr int startPollMs = 10;

private:
    void freeSplits();

    std::vector<SplitterEntry> m_splitters;
    HSTREAM m_source = 0;
    HSTREAM m_prelistenStream = 0;
    LevelMeter m_levelMeter;
};

} // namespace dj::audio

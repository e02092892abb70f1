#pragma once

// Split streams: independent readers of one source, each with its own buffer.
// Whichever reader runs dry first pulls the source (once per block, its DSPs
// included) with a try-lock and hands the block to every reader; a reader
// that finds the source busy on another thread takes what it has buffered.
// A reader that falls a buffer behind (paused, or not pulled) loses the old
// data and goes on with the newest.

#include "platform/audio/engine/channel.h"

#include <vector>

namespace dj::audiolayer {

class SplitStream;

class SplitGroup
{
public:
    explicit SplitGroup(Channel &source);

    OwnedMutex mutex;
    Channel *source; // null once the source is freed
    std::vector<SplitStream *> readers;
    std::vector<float> scratch; // one chunk of source frames
};

class SplitStream : public Channel
{
public:
    // `map` lists the source channel of each of this split's channels.
    SplitStream(std::shared_ptr<SplitGroup> group, std::vector<int> map, DWORD flags);
    DWORD ctype() const override { return BASS_CTYPE_STREAM_SPLIT; }

    // Control path: drops what is buffered. The group's mutex must be held.
    void resetLocked();
    // Frames buffered for this reader.
    uint64_t availableFrames() const;
    SplitGroup &group() { return *m_group; }

    // Group mutex held: appends a block of source frames.
    void push(const float *source, int frames, int sourceChans);

    void detachFromGraph() override;
    bool seekFrames(int64_t frame) override;

protected:
    int produce(float *out, int frames) override;

private:
    int readBuffered(float *out, int frames);

    std::shared_ptr<SplitGroup> m_group;
    std::vector<int> m_map;
    bool m_wholeSource; // every source channel in order
    std::vector<float> m_ring;
    size_t m_capacity; // frames, a power of two
    std::atomic<uint64_t> m_write{0};
    std::atomic<uint64_t> m_read{0};
    std::atomic<uint64_t> m_skipTo{0}; // the reader drops everything before this
};

// Control path, graph mutex held: a new split of `source`; null with *error
// set for a channel map that names a channel the source does not have.
std::unique_ptr<SplitStream> createSplit(Channel &source, DWORD flags, const int *chanmap, int *error);

// Control path: BASS_Split_StreamReset on a split (its buffer) or on a
// source (all its splits). False when the channel is neither.
bool resetSplits(Channel &channel);

// Control path, graph mutex held: the source is being freed; its readers
// finish what they have buffered and then end.
void orphanSplits(Channel &source);

} // namespace dj::audiolayer

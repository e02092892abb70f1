#pragma once

// Decoding mixers: pull their sources block by block, resample those of
// another rate, map channels through a matrix (rows: mixer channels, columns:
// source channels) and sum them with each source's volume.
//
// Without BASS_MIXER_NONSTOP a mixer returns only what its sources gave: it
// ends once every source has ended, and stalls (gives nothing, flags a stall)
// while its sources are paused, waiting for data or absent. With it, the
// mixer always gives the full block, silence where its sources have nothing.

#include "platform/audio/engine/channel.h"

#include <vector>

namespace dj::audiolayer {

class Mixer : public Channel
{
public:
    Mixer(DWORD freq, DWORD chans, DWORD flags);
    ~Mixer() override;
    DWORD ctype() const override { return BASS_CTYPE_STREAM_MIXER; }

    // Control path, graph mutex held. addSource returns an error code.
    int addSource(Channel &source, DWORD flags);
    void removeSource(Channel &source);
    // BASS_Mixer_ChannelFlags: the new flags, or DWORD(-1) for a stranger.
    DWORD changeSourceFlags(Channel &source, DWORD flags, DWORD mask);
    // A matrix of chans() rows and source.chans() columns.
    bool setSourceMatrix(Channel &source, const float *matrix);
    // Drops a source's resampling history after it has been seeked.
    void sourceSeeked(Channel &source);
    // Lock-free (the device callbacks ask): copies up to `count` source
    // handles and returns how many sources there are.
    int sourceHandles(DWORD *handles, int count) const;

    void detachFromGraph() override;

protected:
    int produce(float *out, int frames) override;

private:
    struct Matrix;
    struct Source;
    using SourceList = std::vector<Source *>;

    Source *find(const Channel &source) const;
    // Publishes the current source list; the old list goes into `garbage`.
    void publish(std::vector<std::shared_ptr<void>> &garbage);

    std::vector<std::shared_ptr<Source>> m_sources; // graph mutex
    std::shared_ptr<SourceList> m_listOwner;
    std::atomic<const SourceList *> m_list{nullptr};
    RetireList m_retired;
    // The source handles for sourceHandles(), under a sequence count.
    static constexpr int kListed = 64;
    std::atomic<uint32_t> m_listedSeq{0};
    std::atomic<int> m_listedCount{0};
    std::atomic<DWORD> m_listed[kListed] = {};
};

// Control path, graph mutex held: unlinks a channel that is about to be freed
// from its mixer, its own sources and its split readers or source.
void unlinkFromGraph(Channel &channel);

} // namespace dj::audiolayer

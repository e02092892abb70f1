/*
 * Mixes several channels into one. Control calls edit m_sources with the graph mutex held and
 * publish a plain pointer list, which produce() reads without a lock on the pull path; for each
 * source that is not paused it calls mixInto(), which pulls, resamples if needed, applies the
 * matrix and the gain, and adds to the block. Lists, matrices and sources that are replaced go to
 * m_retired together with gate() instead of being destroyed on the spot, because a running pull
 * may still be reading them.
 */
#include "platform/audio/engine/mixer.h"

#include "platform/audio/engine/resampler.h"
#include "platform/audio/engine/split.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <algorithm>
#include <thread>

namespace dj::audiolayer {

namespace {

constexpr int kChunkFrames = 1024;
constexpr DWORD kSourceFlags = BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_PAUSE | BASS_MIXER_CHAN_DOWNMIX
                               | BASS_MIXER_CHAN_NORAMPIN;

} // namespace

struct Mixer::Matrix
{
    Matrix(int rows, int cols) : rows(rows), cols(cols), m(size_t(rows) * cols, 0.0f) {}

    // Compares exactly with 1 and 0, since a true result lets add() skip the matrix altogether; a
    // matrix that is not square does not count as identity.
    void findIdentity()
    {
        identity = rows == cols;
        for (int r = 0; identity && r < rows; ++r) {
            for (int c = 0; c < cols; ++c)
                identity = identity && m[size_t(r) * cols + c] == (r == c ? 1.0f : 0.0f);
        }
    }

    // Without a matrix: mono goes to the first two channels, others go to the
    // same channel (the rest dropped), or with DOWNMIX are folded onto the
    // mixer's channels and averaged.
    static std::shared_ptr<Matrix> byDefault(int rows, int cols, bool downmix)
    {
        auto matrix = std::make_shared<Matrix>(rows, cols);
        if (cols == 1) {
            for (int r = 0; r < std::min(rows, 2); ++r)
                matrix->m[size_t(r) * cols] = 1.0f;
        } else if (downmix && cols > rows) {
            // The share is one over the rounded-up number of source channels per mixer channel.
            // With 5 source channels on 2, (5 + 1) / 2 = 3 gives 1/3: channels 0, 2 and 4 go to
            // the first at 1/3 each, channels 1 and 3 to the second, also at 1/3.
            const float share = 1.0f / float((cols + rows - 1) / rows);
            for (int c = 0; c < cols; ++c)
                matrix->m[size_t(c % rows) * cols + c] = share;
        } else {
            for (int c = 0; c < std::min(rows, cols); ++c)
                matrix->m[size_t(c) * cols + c] = 1.0f;
        }
        matrix->findIdentity();
        return matrix;
    }

    int rows;
    int cols;
    bool identity = false;
    std::vector<float> m;
};

struct Mixer::Source
{
    Source(Channel &channel, DWORD flags, const Mixer &mixer)
        : channel(&channel), flags(flags & kSourceFlags), scratch(size_t(kChunkFrames) * channel.chans())
    {
        // Without NORAMPIN a source fades in from silence.
        gain.startFrom((flags & BASS_MIXER_CHAN_NORAMPIN) ? channel.volume() : 0.0f);
        if (channel.freq() != mixer.freq())
            resampler = std::make_unique<Resampler>(int(channel.freq()), int(mixer.freq()), int(channel.chans()),
                                                    kChunkFrames);
        // The DOWNMIX choice is made once, here; changeSourceFlags() cannot alter it later.
        matrixOwner = Matrix::byDefault(int(mixer.chans()), int(channel.chans()), flags & BASS_MIXER_CHAN_DOWNMIX);
        matrix.store(matrixOwner.get(), std::memory_order_release);
    }

    // Real-time path: adds up to `frames` frames into `out`; returns how many
    // the source gave. A part that is silence is not added; `sounded` is set
    // when a part was. Until something sounded `out` is unwritten: the first
    // part that sounds clears the whole block first.
    int mixInto(float *out, int frames, int outChans, bool &sounded)
    {
        // Done here because the resampler belongs to the pull path: sourceSeeked() only raises the
        // flag, and the exchange clears it.
        if (resetPending.exchange(false, std::memory_order_acq_rel) && resampler)
            resampler->reset();
        const Matrix &mat = *matrix.load(std::memory_order_acquire);
        const float target = channel->volume();
        int done = 0;
        while (done < frames) {
            const int n = std::min(kChunkFrames, frames - done);
            bool silent = false;
            int got;
            if (resampler) {
                got = resampler->process(scratch.data(), n, *channel);
                silent = resampler->silent();
            } else {
                got = channel->pull(scratch.data(), n, silent);
            }
            if (got <= 0)
                break;
            // The gain advances for silent parts too, so a fade-in runs on time rather than
            // waiting for the first sound.
            const kernels::GainRamp ramp = gain.next(target, got);
            if (!silent && !kernels::allQuiet(scratch.data(), size_t(got) * channel->chans(), 0)) {
                if (!sounded)
                    std::fill_n(out, size_t(frames) * outChans, 0.0f);
                add(out + size_t(done) * outChans, got, mat, ramp);
                sounded = true;
            }
            done += got;
            if (got < n)
                break;
        }
        return done;
    }

    void add(float *out, int frames, const Matrix &mat, kernels::GainRamp g)
    {
        if (mat.identity)
            kernels::mixWithGain(out, scratch.data(), frames, mat.cols, g);
        else
            kernels::mixMatrix(out, mat.rows, scratch.data(), mat.cols, frames, mat.m.data(), g);
    }

    // The source has ended and nothing of it is left in the resampler.
    bool finished() const { return channel->ended() && (!resampler || resampler->drained()); }

    Channel *channel;
    std::atomic<DWORD> flags;
    std::atomic<const Matrix *> matrix{nullptr};
    // Keeps alive the matrix that the raw pointer above shows to the pull path.
    std::shared_ptr<Matrix> matrixOwner; // graph mutex
    std::atomic<bool> resetPending{false};
    std::unique_ptr<Resampler> resampler;
    std::vector<float> scratch;
    kernels::GainFollower gain; // pull path only
};

Mixer::Mixer(DWORD freq, DWORD chans, DWORD flags) : Channel(freq, chans, flags)
{
    setMeasuresCpu(true);
    std::vector<std::shared_ptr<void>> unused;
    // Publishes an empty list, so produce() can dereference m_list without a null check.
    publish(unused);
}

Mixer::~Mixer() = default;

void Mixer::publish(std::vector<std::shared_ptr<void>> &garbage)
{
    auto list = std::make_shared<SourceList>();
    for (const auto &source : m_sources)
        list->push_back(source.get());
    garbage.push_back(std::move(m_listOwner));
    m_list.store(list.get(), std::memory_order_seq_cst);
    m_listOwner = std::move(list);

    // The count is odd while the entries change, which tells sourceHandles() to retry. The graph
    // mutex keeps writers apart.
    m_listedSeq.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_listedCount.store(int(m_sources.size()), std::memory_order_relaxed);
    // Just the first kListed handles are listed, while m_listedCount holds the full number.
    for (int i = 0; i < std::min<int>(kListed, int(m_sources.size())); ++i)
        m_listed[i].store(m_sources[i]->channel->handle(), std::memory_order_relaxed);
    m_listedSeq.fetch_add(1, std::memory_order_release);
}

Mixer::Source *Mixer::find(const Channel &source) const
{
    for (const auto &s : m_sources) {
        if (s->channel == &source)
            return s.get();
    }
    return nullptr;
}

int Mixer::addSource(Channel &source, DWORD flags)
{
    if (&source == this)
        return BASS_ERROR_ILLPARAM;
    if (source.mixerChannel)
        return BASS_ERROR_ALREADY;
    m_sources.push_back(std::make_shared<Source>(source, flags, *this));
    std::vector<std::shared_ptr<void>> garbage;
    publish(garbage);
    source.mixer.store(handle());
    source.mixerChannel = this;
    m_retired.retire(gate(), std::move(garbage));
    return BASS_OK;
}

void Mixer::removeSource(Channel &source)
{
    auto it = std::find_if(m_sources.begin(), m_sources.end(),
                           [&](const std::shared_ptr<Source> &s) { return s->channel == &source; });
    if (it == m_sources.end())
        return;
    // The copy keeps the Source alive past the erase, for a pull still walking the old list.
    std::vector<std::shared_ptr<void>> garbage{*it};
    m_sources.erase(it);
    publish(garbage);
    source.mixer.store(0);
    source.mixerChannel = nullptr;
    m_retired.retire(gate(), std::move(garbage));
}

DWORD Mixer::changeSourceFlags(Channel &source, DWORD flags, DWORD mask)
{
    Source *s = find(source);
    if (!s)
        return DWORD(-1);
    // Other bits in the mask are dropped, and a mask of 0 just reads the current flags. With flags
    // = 0 and mask = PAUSE a paused source resumes.
    mask &= BASS_MIXER_CHAN_PAUSE | BASS_MIXER_CHAN_NORAMPIN;
    const DWORD old = s->flags.load(std::memory_order_relaxed);
    const DWORD now = (old & ~mask) | (flags & mask);
    s->flags.store(now, std::memory_order_release);
    return now;
}

bool Mixer::setSourceMatrix(Channel &source, const float *matrix)
{
    Source *s = find(source);
    if (!s || !matrix)
        return false;
    auto next = std::make_shared<Matrix>(int(chans()), int(source.chans()));
    // Reads chans() * source.chans() floats, row by row: for a stereo source in a stereo mixer,
    // left to left, right to left, left to right, right to right.
    std::copy_n(matrix, next->m.size(), next->m.begin());
    next->findIdentity();
    std::vector<std::shared_ptr<void>> garbage{std::move(s->matrixOwner)};
    s->matrix.store(next.get(), std::memory_order_release);
    s->matrixOwner = std::move(next);
    m_retired.retire(gate(), std::move(garbage));
    return true;
}

void Mixer::sourceSeeked(Channel &source)
{
    if (Source *s = find(source))
        s->resetPending.store(true, std::memory_order_release);
}

int Mixer::sourceHandles(DWORD *handles, int count) const
{
    for (;;) {
        const uint32_t seq = m_listedSeq.load(std::memory_order_acquire);
        if (seq & 1u) {
            std::this_thread::yield();
            continue;
        }
        const int total = m_listedCount.load(std::memory_order_relaxed);
        // With 100 sources and room for 80, 64 handles are copied and 100 is returned, so the
        // result can exceed what was written.
        const int n = std::min({count, total, kListed});
        for (int i = 0; i < n; ++i)
            handles[i] = m_listed[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // An unchanged count shows that no publish() ran during the copy; otherwise the copy is
        // taken again.
        if (m_listedSeq.load(std::memory_order_relaxed) == seq)
            return total;
    }
}

void Mixer::detachFromGraph()
{
    std::vector<std::shared_ptr<void>> garbage;
    for (auto &s : m_sources) {
        s->channel->mixer.store(0);
        s->channel->mixerChannel = nullptr;
        garbage.push_back(std::move(s));
    }
    // The moved-from entries are null; publish() would dereference them, so they have to go first.
    m_sources.clear();
    publish(garbage);
    m_retired.retire(gate(), std::move(garbage));
}

int Mixer::produce(float *out, int frames)
{
    const int outChans = int(chans());
    const SourceList &list = *m_list.load(std::memory_order_seq_cst);
    int produced = 0;
    bool waiting = false; // a source may still give data later
    bool sounded = false;
    for (Source *s : list) {
        const DWORD flags = s->flags.load(std::memory_order_acquire);
        if (flags & BASS_MIXER_CHAN_PAUSE) {
            // A paused source starts again from silence, so resuming fades in instead of jumping
            // to full volume.
            if (!(flags & BASS_MIXER_CHAN_NORAMPIN))
                s->gain.startFrom(0.0f);
            waiting = true;
            continue;
        }
        // The longest contribution sets the length: sources giving 1024 and 300 frames make 1024.
        produced = std::max(produced, s->mixInto(out, frames, outChans, sounded));
        waiting = waiting || !s->finished();
    }
    if (!sounded && mayLeaveSilence()) {
        markSilenceUnwritten();
    } else if (!sounded) {
        std::fill_n(out, size_t(frames) * outChans, 0.0f);
        markSilence();
    }
    if (flags() & BASS_MIXER_NONSTOP) {
        setStalled(false);
        return frames;
    }
    // An empty list does not count as over, so such a mixer stalls. If every source has finished
    // and 300 of 1024 frames came, those 300 are returned with the end flagged; if the block was
    // just filled, the end is left for a later call to flag.
    const bool over = !list.empty() && !waiting;
    setEnded(over && produced < frames);
    setStalled(produced == 0 && !over);
    return produced;
}

void unlinkFromGraph(Channel &channel)
{
    // Leaving the mixer comes first, so that new pulls no longer find the channel in the mixer's
    // list while it is being taken apart.
    if (channel.mixerChannel)
        static_cast<Mixer *>(channel.mixerChannel)->removeSource(channel);
    channel.detachFromGraph();
    orphanSplits(channel);
}

} // namespace dj::audiolayer

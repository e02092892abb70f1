/*
 * Runs the pull path shared by channels: a block is produced, passed through the DSP chain, handed
 * to the taps and counted into position and CPU load. A gate surrounds each pull, and seeking
 * takes the same gate, while tap changes and locking publish their new state first and then
 * synchronize on it. Silence travels as a flag beside the data, so zeros need writing only when
 * someone will read them. Per-thread depth counters tell other code whether it is running inside a
 * pull or on an audio thread.
 */
#include "platform/audio/engine/channel.h"

#include "platform/audio/engine/dsp_chain.h"
#include "platform/audio/engine/syncs.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace dj::audiolayer {

namespace {

// Counters, not flags, so that leaving an inner pull or scope does not clear the state of an outer
// one on the same thread.
thread_local int t_pullDepth = 0;
thread_local int t_audioThreadDepth = 0;

struct PullDepth
{
    PullDepth() { ++t_pullDepth; }
    ~PullDepth() { --t_pullDepth; }
};

} // namespace

bool insidePull()
{
    return t_pullDepth > 0;
}

bool onAudioThread()
{
    return t_pullDepth > 0 || t_audioThreadDepth > 0;
}

AudioThreadScope::AudioThreadScope()
{
    ++t_audioThreadDepth;
}

AudioThreadScope::~AudioThreadScope()
{
    --t_audioThreadDepth;
}

Channel::Channel(DWORD freq, DWORD chans, DWORD flags)
    : m_freq(freq), m_chans(chans), m_flags(flags), m_dsps(std::make_unique<DspChain>())
{
}

Channel::~Channel() = default;

int Channel::pull(float *out, int frames)
{
    bool silent = false;
    // The silence flag is dropped here, so the caller could not know of unwritten samples; false
    // demands that the zeros be written.
    return pull(out, frames, silent, false);
}

int Channel::pull(float *out, int frames, bool &silent)
{
    return pull(out, frames, silent, true);
}

int Channel::pull(float *out, int frames, bool &silent, bool mayLeaveSilence)
{
    silent = false;
    // A refused gate returns 0 frames with silent false and leaves the buffer untouched, the same
    // as a request for no frames.
    if (frames <= 0 || !m_gate.tryEnter())
        return 0;
    PullDepth depth;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = m_measuresCpu ? Clock::now() : Clock::time_point();
    int produced;
    m_producedSilence = m_leftUnwritten = false;
    m_mayLeaveSilence = mayLeaveSilence;
    // A locked channel does not call produce(), but its zeros still count as produced frames: they
    // pass through the DSPs and taps and advance the position.
    if (m_locked.load(std::memory_order_acquire)) {
        std::fill_n(out, size_t(frames) * m_chans, 0.0f);
        produced = frames;
        m_producedSilence = true;
    } else {
        produced = produce(out, frames);
    }
    if (produced > 0) {
        // Read once per pull, so the zero filling and the tap loop below see the same list even if
        // a tap is added meanwhile.
        const TapList *taps = m_tapView.load(std::memory_order_seq_cst);
        // DSPs and taps see every block: they get the zeros left out.
        if (m_leftUnwritten && (taps || !m_dsps->empty())) {
            std::fill_n(out, size_t(produced) * m_chans, 0.0f);
            m_leftUnwritten = false;
        }
        // With the samples still unwritten there are no DSPs or taps to serve, and the caller
        // learns from silent that the buffer holds no usable data.
        if (!m_leftUnwritten) {
            m_producedSilence = m_dsps->run(out, produced, int(m_chans), m_producedSilence);
            if (taps) {
                for (const auto &tap : *taps)
                    tap->take(out, produced);
            }
        }
        silent = m_producedSilence;
        m_position.store(m_position.load(std::memory_order_relaxed) + produced, std::memory_order_relaxed);
        if (m_measuresCpu)
            updateCpu(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count(), produced);
    }
    m_gate.leave();
    return produced;
}

void Channel::addTap(std::shared_ptr<ChannelTap> tap)
{
    // Declared outside the locked block so the replaced list, which a pull reaches through a raw
    // pointer, lives until synchronize() has returned.
    std::shared_ptr<const TapList> old;
    {
        std::lock_guard<std::mutex> lock(m_tapsMutex);
        auto taps = m_taps ? std::make_shared<TapList>(*m_taps) : std::make_shared<TapList>();
        taps->push_back(std::move(tap));
        old = std::exchange(m_taps, std::move(taps));
        m_tapView.store(m_taps.get(), std::memory_order_seq_cst);
    }
    // A pull may still walk the old list.
    m_gate.synchronize();
}

void Channel::removeTap(const ChannelTap *tap)
{
    std::shared_ptr<const TapList> old;
    {
        std::lock_guard<std::mutex> lock(m_tapsMutex);
        if (!m_taps)
            return;
        auto taps = std::make_shared<TapList>();
        for (const auto &t : *m_taps) {
            if (t.get() != tap)
                taps->push_back(t);
        }
        // Leaves m_taps null, and it stays null when no tap remains, so pulls then skip the tap
        // work and may leave silence unwritten again. The old list also holds the removed tap
        // until the end of this function.
        old = std::move(m_taps);
        if (!taps->empty())
            m_taps = std::move(taps);
        m_tapView.store(m_taps.get(), std::memory_order_seq_cst);
    }
    m_gate.synchronize();
}

void Channel::updateCpu(int64_t nanoseconds, int frames)
{
    // For example, 480 frames at 48000 Hz last 10 ms, so 2 ms of work is 20 percent. The weight is
    // 480 / 4800 = 0.1, which moves an old value of 10 to 11. Blocks of a tenth of a second or
    // longer replace the old value outright.
    const double realTime = double(frames) / m_freq * 1e9;
    const float percent = float(100.0 * nanoseconds / realTime);
    // Smoothed over about a tenth of a second of blocks.
    const float weight = std::min(1.0f, float(frames) / (0.1f * m_freq));
    const float old = m_cpu.load(std::memory_order_relaxed);
    m_cpu.store(old + weight * (percent - old), std::memory_order_relaxed);
}

void Channel::setStalled(bool stalled)
{
    // Only the change from running to stalled raises the signal; repeated calls with true do not.
    // The pending mark is set before signalling, so whoever reacts can find it.
    if (stalled && !m_stalled.load(std::memory_order_relaxed)) {
        m_stallPending.store(true, std::memory_order_release);
        signalStall();
    }
    m_stalled.store(stalled, std::memory_order_relaxed);
}

bool Channel::seekFrames(int64_t frame)
{
    // This version can only rewind to the start; another target is refused with position and ended
    // state unchanged.
    if (frame != 0)
        return false;
    m_position.store(0, std::memory_order_relaxed);
    setEnded(false);
    return true;
}

bool Channel::seek(int64_t frame)
{
    // Holding the gate keeps the position reset from interleaving with a pull, which loads and
    // stores the position in separate steps.
    GateLock lock(m_gate);
    return lock.locked() && seekFrames(frame);
}

void Channel::setLocked(bool locked)
{
    // Stored before synchronizing, so pulls that begin afterwards see the lock. Unlocking needs no
    // wait.
    m_locked.store(locked, std::memory_order_seq_cst);
    if (locked)
        m_gate.synchronize();
}

} // namespace dj::audiolayer

/*
 * Runs a channel's stages over each block on the pull thread while control calls edit the list.
 * Those calls change the entries under the chain's mutex, and publish() turns them into a new
 * snapshot of raw pointers, which run() reads without taking that mutex. What a change displaces
 * goes to the retire list along with the gate that run() enters, because a pull may still be using
 * it. A process-wide registry maps stage handles to channels; its mutex and a chain's are never
 * held together.
 */
#include "platform/audio/engine/dsp_chain.h"

#include "platform/audio/engine/pull_gate.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace dj::audiolayer {

namespace {

// Stage handle -> channel handle, for the calls that name a stage alone.
struct StageRegistry
{
    std::mutex mutex;
    std::unordered_map<DWORD, DWORD> channels;
    DWORD next = 0;
};

StageRegistry &registry()
{
    static StageRegistry instance;
    return instance;
}

// The bits of 1e-6f: below this magnitude a sample is silence (-120 dB).
constexpr uint32_t kSilenceBits = 0x358637bdu;

bool isSilence(const float *samples, size_t count)
{
    return kernels::allQuiet(samples, count, kSilenceBits);
}

} // namespace

void ProcDsp::process(float *buffer, int frames, int chans)
{
    // The length is in bytes: 64 stereo frames give 64 * 2 * 4 = 512.
    m_proc(m_stage, m_channel, buffer, DWORD(frames) * DWORD(chans) * sizeof(float), m_user);
}

void ProcDsp::rest(int frames, int chans)
{
    m_proc(m_stage, m_channel, nullptr, DWORD(frames) * DWORD(chans) * sizeof(float), m_user);
}

void ProcDsp::setHandles(DWORD stage, DWORD channel)
{
    m_stage = stage;
    m_channel = channel;
}

struct DspChain::State
{
    struct Entry
    {
        DWORD handle;
        int priority;
        uint64_t order;
        std::shared_ptr<DspProcessor> stage;
        FxProcessor *fx; // null for a user DSP
    };
    using Snapshot = std::vector<DspProcessor *>;

    std::mutex mutex; // control path: entries and publishing
    std::vector<Entry> entries; // running order
    uint64_t nextOrder = 0;
    // A bare pointer that run() can load without a lock; currentOwner keeps its target alive.
    std::atomic<const Snapshot *> current{nullptr};
    std::shared_ptr<Snapshot> currentOwner;
    PullGate gate;
    RetireList retired;

    Entry *find(DWORD handle)
    {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.handle == handle; });
        return it == entries.end() ? nullptr : &*it;
    }

    // Sorts, swaps in a new running order and returns the old one.
    std::shared_ptr<void> publish()
    {
        // Priorities 0, 5, 5 with orders 0, 1, 2 run as orders 1, 2, 0.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            return a.priority != b.priority ? a.priority > b.priority : a.order < b.order;
        });
        auto snapshot = std::make_shared<Snapshot>();
        snapshot->reserve(entries.size());
        for (const auto &entry : entries)
            snapshot->push_back(entry.stage.get());
        // The caller must hold the mutex and retire the result: a pull may have loaded the old
        // pointer just before the store, so the old snapshot has to outlive it.
        std::shared_ptr<void> old = std::move(currentOwner);
        current.store(snapshot.get(), std::memory_order_seq_cst);
        currentOwner = std::move(snapshot);
        return old;
    }
};

DspChain::DspChain() : d(std::make_unique<State>()) {}

DspChain::~DspChain()
{
    // Stages still installed would otherwise keep resolving to this channel in channelOfStage().
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (const auto &entry : d->entries)
        registry().channels.erase(entry.handle);
}

DWORD DspChain::add(std::unique_ptr<DspProcessor> stage, int priority, DWORD channelHandle)
{
    if (!stage)
        return 0;
    DWORD handle;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        // Zero is skipped because it means failure here and an unknown stage in channelOfStage();
        // a handle still registered is skipped in case the counter wraps.
        do {
            handle = ++registry().next;
        } while (handle == 0 || registry().channels.count(handle));
        registry().channels[handle] = channelHandle;
    }
    // Must come before publish(), after which a pull may call the stage at once.
    stage->setHandles(handle, channelHandle);
    auto *fx = dynamic_cast<FxProcessor *>(stage.get());
    std::vector<std::shared_ptr<void>> garbage;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->entries.push_back({handle, priority, d->nextOrder++, std::shared_ptr<DspProcessor>(std::move(stage)), fx});
        garbage.push_back(d->publish());
    }
    d->retired.retire(d->gate, std::move(garbage));
    return handle;
}

bool DspChain::remove(DWORD stageHandle, bool fx)
{
    std::vector<std::shared_ptr<void>> garbage;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        State::Entry *entry = d->find(stageHandle);
        // A handle of the wrong kind is refused before anything changes, so removing a DSP cannot
        // take out an effect.
        if (!entry || (entry->fx != nullptr) != fx)
            return false;
        // The snapshot holds raw pointers only, so this reference keeps the stage alive for a pull
        // that is still running it.
        garbage.push_back(entry->stage);
        d->entries.erase(d->entries.begin() + (entry - d->entries.data()));
        garbage.push_back(d->publish());
    }
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().channels.erase(stageHandle);
    }
    d->retired.retire(d->gate, std::move(garbage));
    return true;
}

bool DspChain::setPriority(DWORD stageHandle, int priority)
{
    std::vector<std::shared_ptr<void>> garbage;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        State::Entry *entry = d->find(stageHandle);
        if (!entry)
            return false;
        // A moved stage runs after the stages already at its new priority.
        entry->priority = priority;
        entry->order = d->nextOrder++;
        garbage.push_back(d->publish());
    }
    d->retired.retire(d->gate, std::move(garbage));
    return true;
}

bool DspChain::setFxParameters(DWORD fxHandle, const void *params)
{
    // The mutex keeps the entry from being removed during the call, but run() does not take it, so
    // an effect may get parameters while it processes a block.
    std::lock_guard<std::mutex> lock(d->mutex);
    State::Entry *entry = d->find(fxHandle);
    return entry && entry->fx && params && entry->fx->setParameters(params);
}

bool DspChain::getFxParameters(DWORD fxHandle, void *params)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    State::Entry *entry = d->find(fxHandle);
    return entry && entry->fx && params && entry->fx->getParameters(params);
}

bool DspChain::run(float *buffer, int frames, int chans, bool silentIn)
{
    // Without entry no stage runs, so the block and what is known of it stay as they were.
    if (!d->gate.tryEnter())
        return silentIn;
    // Known silence goes on through stages that rest or only read.
    bool known = silentIn;
    if (const State::Snapshot *stages = d->current.load(std::memory_order_seq_cst)) {
        const size_t samples = size_t(frames) * size_t(chans);
        // Whether the block as it stands now is silence; unknown after a
        // stage that may change it and does not rest.
        std::optional<bool> silent;
        if (silentIn)
            silent = true;
        for (DspProcessor *stage : *stages) {
            if (stage->readsOnly()) {
                stage->process(buffer, frames, chans);
                continue;
            }
            if (!stage->restsOnSilence()) {
                stage->process(buffer, frames, chans);
                silent.reset();
                known = false;
                continue;
            }
            // Scanned only when a stage needs the answer; it then carries over to later stages
            // until one may change the block.
            if (!silent)
                silent = isSilence(buffer, samples);
            // Silent input alone is not enough: an echo still ringing out has to run. The first
            // silent block that also comes out silent sets m_resting, and the next silent one is
            // skipped.
            if (*silent && stage->m_resting) {
                stage->rest(frames, chans);
                continue;
            }
            stage->process(buffer, frames, chans);
            // After sound came in, the output is not scanned but taken as sound, which also ends
            // the stage's rest.
            const bool silentOut = *silent && isSilence(buffer, samples);
            stage->m_resting = silentOut;
            silent = silentOut;
            // Cleared even when the output passed as silence, since that test lets through tiny
            // non-zero samples while the caller is promised zeros.
            known = false;
        }
    }
    d->gate.leave();
    return known;
}

bool DspChain::empty() const
{
    const State::Snapshot *stages = d->current.load(std::memory_order_seq_cst);
    // The pointer is null until the first publish(); once the last stage is removed, it points to
    // an empty snapshot instead.
    return !stages || stages->empty();
}

DWORD DspChain::channelOfStage(DWORD stageHandle)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().channels.find(stageHandle);
    return it == registry().channels.end() ? 0 : it->second;
}

namespace {
std::atomic<FxFactory> g_fxFactory{nullptr};
} // namespace

void setFxFactory(FxFactory factory)
{
    g_fxFactory.store(factory, std::memory_order_release);
}

std::unique_ptr<FxProcessor> createFx(DWORD type, DWORD freq, DWORD chans)
{
    // Loaded once, so a withdrawal between the test and the call cannot turn the call into one
    // through null.
    const FxFactory factory = g_fxFactory.load(std::memory_order_acquire);
    return factory ? factory(type, freq, chans) : nullptr;
}

} // namespace dj::audiolayer

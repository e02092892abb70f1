/*
 * Feeds the recordings of one capture device from a single input stream. startRecording() opens
 * the stream if needed and publishes the recording in a slot, captured() passes each block to the
 * occupied slots, and leave() empties the slot again. Control calls serialise on m_mutex, while
 * the device's callbacks take only m_gate and read atomics, so they do not wait for a control
 * call. After a failure the dead stream stays in m_stream until the next start replaces it or the
 * last recording leaves.
 */
#include "platform/audio/engine/record_capture.h"

#include "platform/audio/engine/device_registry.h"
#include "platform/audio/engine/record.h"

#include <algorithm>
#include <iterator>
#include <thread>

namespace dj::audiolayer {

RecordCapture::RecordCapture(DeviceDescription description) : m_description(std::move(description)) {}

RecordCapture::~RecordCapture()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stream.reset();
}

HSTREAM RecordCapture::startRecording(DWORD freq, DWORD chans, DWORD flags, int periodMs, RECORDPROC *proc,
                                      void *user, int *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) {
        *error = BASS_ERROR_INIT;
        return 0;
    }
    const auto unused = std::find(m_handles.begin(), m_handles.end(), 0u);
    if (unused == m_handles.end()) {
        *error = BASS_ERROR_NOTAVAIL;
        return 0;
    }
    // The device captures all its channels; a recording takes the first ones.
    const int deviceChans = m_stream && !m_failed.load() ? m_chans.load()
                            : m_description.channels > 0 ? m_description.channels
                                                         : int(chans);
    // An open stream's channel count is fixed, so it sets the limit: with the device running at 2
    // channels, a request for 4 is refused here.
    if (int(chans) > deviceChans) {
        *error = BASS_ERROR_FORMAT;
        return 0;
    }
    if (!ensureOpen(freq, deviceChans, error))
        return 0;
    auto channel = std::make_unique<RecordChannel>(freq, chans, flags, periodMs, m_rate, proc, user);
    RecordChannel *recording = channel.get();
    const HSTREAM handle = registerChannel(std::move(channel));
    if (!handle) {
        // ensureOpen() may have opened the device just for this recording, whose handle is not in
        // m_handles yet, so without other recordings the device closes again.
        closeIfIdle();
        *error = BASS_ERROR_MEM;
        return 0;
    }
    // From here the callback queues frames for the recording until its
    // delivery runs.
    const size_t slot = size_t(unused - m_handles.begin());
    m_handles[slot] = handle;
    // The slot is published before m_failed is read below, while deviceFailed() sets m_failed
    // before it reads the slots. With sequentially consistent order at least one side sees the
    // other, so a failure in between still reaches the recording.
    m_slots[slot].store(recording, std::memory_order_seq_cst);
    // shared_from_this() requires this object to be owned by a shared_ptr already.
    recording->start(shared_from_this());
    // The device failed before the callback could see the new recording.
    if (m_failed.load(std::memory_order_seq_cst))
        recording->finish();
    *error = BASS_OK;
    return handle;
}

bool RecordCapture::ensureOpen(DWORD freq, int chans, int *error)
{
    if (m_stream && !m_failed.load())
        return true;
    m_stream.reset();
    m_failed.store(false);
    const int index = DeviceRegistry::indexIn(deviceBackend().inputs(), m_description);
    if (index < 0) {
        *error = BASS_ERROR_DEVICE;
        return false;
    }
    // Stored before the stream exists, because captured() reads it to interpret the very first
    // block.
    m_chans.store(chans);
    int rate = int(freq);
    std::unique_ptr<DeviceStream> stream = openAtRateOrOwn(m_description, &rate, error, [&](int at) {
        return deviceBackend().openInput(index, at, chans, this, error);
    });
    if (!stream)
        return false;
    m_rate = rate;
    m_stream = std::move(stream);
    return true;
}

void RecordCapture::closeIfIdle()
{
    if (std::all_of(m_handles.begin(), m_handles.end(), [](HSTREAM h) { return h == 0; }))
        m_stream.reset();
}

void RecordCapture::leave(RecordChannel *recording)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t slot = 0; slot < m_slots.size(); ++slot) {
        // Relaxed is enough here: slots are written only under m_mutex.
        if (m_slots[slot].load(std::memory_order_relaxed) == recording) {
            m_slots[slot].store(nullptr, std::memory_order_seq_cst);
            m_handles[slot] = 0;
        }
    }
    // A callback inside the gate may have loaded the pointer before the slot was cleared, so the
    // wait must follow the store. Waiting with m_mutex held cannot deadlock, as the callbacks do
    // not take it.
    m_gate.synchronize();
    closeIfIdle();
}

// Slots and handles stay as they are; leave() clears them one by one. It locks m_mutex itself, so
// the recordings must be freed after this returns.
std::vector<HSTREAM> RecordCapture::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    std::vector<HSTREAM> handles;
    std::copy_if(m_handles.begin(), m_handles.end(), std::back_inserter(handles), [](HSTREAM h) { return h != 0; });
    return handles;
}

void RecordCapture::captured(const float *in, int frames)
{
    // When the gate is taken the block is dropped for all recordings rather than making the audio
    // thread wait.
    if (!m_gate.tryEnter())
        return;
    const int chans = m_chans.load(std::memory_order_relaxed);
    for (const std::atomic<RecordChannel *> &slot : m_slots) {
        if (RecordChannel *recording = slot.load(std::memory_order_seq_cst))
            recording->captured(in, frames, chans);
    }
    m_gate.leave();
}

void RecordCapture::deviceFailed()
{
    m_failed.store(true, std::memory_order_seq_cst);
    // Sink calls never overlap (one stream at a time, one thread each), so
    // the gate is free.
    while (!m_gate.tryEnter())
        std::this_thread::yield();
    for (const std::atomic<RecordChannel *> &slot : m_slots) {
        if (RecordChannel *recording = slot.load(std::memory_order_seq_cst))
            recording->finish();
    }
    m_gate.leave();
}

} // namespace dj::audiolayer

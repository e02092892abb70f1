#pragma once

// Recording devices: the backend's inputs, numbered from 0. A recording is a
// channel in the handle table; the backend's capture callback only queues
// frames in a ring, and the recording's own thread hands them to the
// RECORDPROC in blocks of the recording period. A recording started paused
// drops what the device captures until it is played.

#include "platform/audio/bass.h"
#include "platform/audio/engine/channel.h"
#include "platform/audio/engine/device_backend.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dj::audiolayer {

class RecordChannel : public Channel, public InputSink
{
public:
    RecordChannel(DWORD freq, DWORD chans, DWORD flags, int periodMs, RECORDPROC *proc, void *user);
    ~RecordChannel() override;

    // Control path, once: takes the running capture stream and starts the
    // delivery thread.
    void start(std::unique_ptr<DeviceStream> stream);
    void setPaused(bool paused) { m_paused.store(paused, std::memory_order_release); }
    // Ends the delivery without freeing (for a RECORDPROC that stops its own
    // recording).
    void finish() { m_finished.store(true, std::memory_order_release); }
    bool onDeliveryThread() const;
    // BASS_ACTIVE_*: stopped once the RECORDPROC returned FALSE or the device
    // failed.
    int activity() const;

    void captured(const float *in, int frames) override;
    void deviceFailed() override;

protected:
    // A recording is read by its RECORDPROC, not pulled.
    int produce(float *, int) override { return 0; }

private:
    void deliver();

    RECORDPROC *m_proc;
    void *m_user;
    const int m_periodFrames;
    std::vector<float> m_ring; // a power of two of frames
    size_t m_ringFrames;
    std::atomic<uint64_t> m_write{0};
    std::atomic<uint64_t> m_read{0};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_finished{false};
    std::vector<float> m_block;
    std::vector<int16_t> m_block16;
    std::unique_ptr<DeviceStream> m_stream;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_stop = false; // m_wakeMutex
    std::thread m_thread;
};

// True on a recording's delivery thread (inside a RECORDPROC), which may not
// free recording devices.
bool onRecordingThread();
// True when `channel` is the recording whose RECORDPROC the calling thread
// runs: it cannot be freed from there.
bool deliveringOn(const Channel *channel);

// The record device list and the per-thread current record device.
std::vector<DeviceDescription> recordDeviceList();
bool initRecordDevice(int device, int *error);
bool freeRecordDevice(int *error);
bool setCurrentRecordDevice(DWORD device, int *error);
// The calling thread's current record device, -1 when none is initialised.
int currentRecordDevice();
// True when the calling thread's current record device is initialised.
bool recordDeviceReady();
// Starts a recording on the current record device: its handle, or 0 with a
// BASS error code in *error.
HSTREAM startRecording(DWORD freq, DWORD chans, DWORD flags, RECORDPROC *proc, void *user, int *error);

} // namespace dj::audiolayer

#pragma once

// Recording devices: the backend's inputs, numbered from 0. An initialised
// record device has one capture stream (RecordCapture) that serves every
// recording started on it. A recording is a channel in the handle table with
// its own RECORDPROC, format and paused state: the capture callback only
// copies the recording's channels into the recording's ring, and the
// recording's own thread hands them to the RECORDPROC in blocks of the
// recording period, resampled when the device captures at another rate. A
// recording started paused drops what the device captures until it is played.

#include "platform/audio/engine/api_types.h"
#include "platform/audio/engine/channel.h"
#include "platform/audio/engine/device_backend.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dj::audiolayer {

class RecordCapture;
class Resampler;

// Frames from the capture callback to a recording's delivery thread: one
// writer, one reader, sized once.
class CaptureRing
{
public:
    CaptureRing(size_t minFrames, int chans);

    // Writer: the first chans() channels of `frames` frames of `inChans`
    // channels each. What does not fit is dropped.
    void write(const float *in, int frames, int inChans);
    // Reader: up to `frames` frames into `out`; returns how many.
    int read(float *out, int frames);
    int chans() const { return m_chans; }

private:
    const int m_chans;
    const size_t m_frames; // a power of two
    std::vector<int> m_firstChannels; // the channel map 0, 1 ... m_chans - 1
    std::vector<float> m_samples;
    std::atomic<uint64_t> m_write{0};
    std::atomic<uint64_t> m_read{0};
};

class RecordChannel : public Channel
{
public:
    // The device captures at `captureRate`; the recording keeps the first
    // `chans` channels of each captured frame.
    RecordChannel(DWORD freq, DWORD chans, DWORD flags, int periodMs, int captureRate, RECORDPROC *proc,
                  void *user);
    ~RecordChannel() override;

    // Control path, once the capture hands frames to this recording: starts
    // the delivery thread. The recording leaves `capture` when it is freed.
    void start(std::shared_ptr<RecordCapture> capture);
    void setPaused(bool paused) { m_paused.store(paused, std::memory_order_release); }
    // Ends the delivery without freeing (for a RECORDPROC that stops a
    // recording).
    void finish() { m_finished.store(true, std::memory_order_release); }
    // BASS_ACTIVE_*: stopped once the RECORDPROC returned FALSE or the device
    // failed.
    int activity() const;

    // Real-time path (the capture callback): `frames` frames of `inChans`
    // channels at the capture's rate.
    void captured(const float *in, int frames, int inChans);

protected:
    // A recording is read by its RECORDPROC, not pulled.
    int produce(float *, int) override { return 0; }

private:
    void deliver();
    // Tops the block up from the ring (through the resampler when the rates
    // differ); true once it holds a whole period.
    bool fillBlock();

    RECORDPROC *m_proc;
    void *m_user;
    const int m_periodFrames;
    CaptureRing m_ring;
    // Set when the capture's rate is not the recording's: the ring read as a
    // channel, and the resampler that pulls it.
    std::unique_ptr<Channel> m_ringSource;
    std::unique_ptr<Resampler> m_resampler;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_finished{false};
    std::vector<float> m_block;
    int m_blockFrames = 0; // delivery thread
    std::vector<int16_t> m_block16;
    std::shared_ptr<RecordCapture> m_capture;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_stop = false; // m_wakeMutex
    std::thread m_thread;
};

// True on a recording's delivery thread (inside a RECORDPROC), which may not
// free recording devices.
bool onRecordingThread();
// True when the calling thread delivers a recording and `channel` is a
// recording: it cannot be freed from there (its delivery may be the caller,
// or wait for the caller).
bool recordingHeldByCaller(const Channel *channel);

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

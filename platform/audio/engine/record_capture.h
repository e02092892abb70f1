#pragma once

// The capture stream of one record device, shared by every recording started
// on it. The device is opened with all its channels when the first recording
// starts (at that recording's rate, or at the device's own when it cannot run
// at that one) and closed when the last recording leaves. The capture
// callback hands each block to the recordings' rings through a fixed table of
// slots read lock-free; leaving waits until no callback can still see the
// recording.

#include "platform/audio/engine/api_types.h"
#include "platform/audio/engine/device_backend.h"
#include "platform/audio/engine/pull_gate.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace dj::audiolayer {

class RecordChannel;

class RecordCapture : public InputSink, public std::enable_shared_from_this<RecordCapture>
{
public:
    static constexpr int kMaxRecordings = 32;

    explicit RecordCapture(DeviceDescription description);
    ~RecordCapture() override;

    // Control path: a recording of `freq` Hz and `chans` channels on this
    // device, capturing as it starts: its handle, or 0 with a BASS error code
    // in *error.
    HSTREAM startRecording(DWORD freq, DWORD chans, DWORD flags, int periodMs, RECORDPROC *proc, void *user,
                           int *error);
    // Control path: the recording is being freed; no callback reaches it
    // once this returns. The last one to leave closes the device.
    void leave(RecordChannel *recording);
    // Control path (BASS_RecordFree): refuses further recordings and returns
    // the handles of those on the device, for the caller to free.
    std::vector<HSTREAM> close();

    void captured(const float *in, int frames) override;
    void deviceFailed() override;

private:
    // With m_mutex held: opens the device with `chans` channels unless it is
    // capturing already (a failed stream is opened afresh).
    bool ensureOpen(DWORD freq, int chans, int *error);
    // With m_mutex held: closes the device when no recording is left.
    void closeIfIdle();

    const DeviceDescription m_description;
    std::array<std::atomic<RecordChannel *>, kMaxRecordings> m_slots{};
    PullGate m_gate; // held by the callback while it walks the slots
    std::mutex m_mutex;
    std::unique_ptr<DeviceStream> m_stream; // m_mutex
    std::array<HSTREAM, kMaxRecordings> m_handles{}; // m_mutex
    int m_rate = 0;                          // m_mutex
    bool m_closed = false;                   // m_mutex
    std::atomic<int> m_chans{0};
    std::atomic<bool> m_failed{false};
};

} // namespace dj::audiolayer

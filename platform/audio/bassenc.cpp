// The encoder family of the audio layer: WAV files and encoder programs fed
// from a channel's pulls.

#include "platform/audio/bassenc.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/conversions.h"
#include "platform/audio/engine/encoder.h"
#include "platform/audio/engine/spawn.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

using namespace dj::audiolayer;

namespace {


// The live encoders. An encoder stopped with its queue still to write stays
// here until it has completed its output.
class EncoderTable
{
public:
    HENCODE add(std::shared_ptr<Encoder> encoder)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropCompleted();
        do {
            ++m_next;
        } while (m_next == 0 || m_encoders.count(m_next));
        m_encoders.emplace(m_next, std::move(encoder));
        return m_next;
    }

    std::shared_ptr<Encoder> find(HENCODE handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropCompleted();
        const auto it = m_encoders.find(handle);
        return it == m_encoders.end() ? nullptr : it->second;
    }

    std::shared_ptr<Encoder> take(HENCODE handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_encoders.find(handle);
        if (it == m_encoders.end())
            return nullptr;
        std::shared_ptr<Encoder> encoder = std::move(it->second);
        m_encoders.erase(it);
        return encoder;
    }

private:
    void dropCompleted()
    {
        for (auto it = m_encoders.begin(); it != m_encoders.end();) {
            if (it->second->completed())
                it = m_encoders.erase(it);
            else
                ++it;
        }
    }

    std::mutex m_mutex;
    std::unordered_map<HENCODE, std::shared_ptr<Encoder>> m_encoders;
    HENCODE m_next = 0;
};

EncoderTable &encoders()
{
    static EncoderTable table;
    return table;
}

// Stops the channel's feed; the channel may be gone already.
void detach(const Encoder &encoder)
{
    ChannelRef channel(encoder.channel());
    if (channel)
        channel->removeTap(&encoder);
}

} // namespace

QUAVEX_AUDIO_API HENCODE BASS_Encode_Start(DWORD handle, const void *file, DWORD flags, ENCODEPROC *proc,
                                           void *user)
{
    if (insidePull())
        return fail<HENCODE>(BASS_ERROR_NOTAVAIL, 0);
    if (proc)
        return fail<HENCODE>(BASS_ERROR_NOTAVAIL, 0);
    ChannelRef channel(handle);
    if (!channel)
        return fail<HENCODE>(BASS_ERROR_HANDLE, 0);
    if (!file)
        return fail<HENCODE>(BASS_ERROR_ILLPARAM, 0);
    const std::string text = (flags & BASS_UNICODE) ? utf16ToUtf8(static_cast<const char16_t *>(file))
                                                    : std::string(static_cast<const char *>(file));
    EncoderTarget target;
    if (flags & BASS_ENCODE_PCM) {
        if (text.empty())
            return fail<HENCODE>(BASS_ERROR_ILLPARAM, 0);
        target.path = text;
    } else if (!splitCommandLine(text, &target.args)) {
        return fail<HENCODE>(BASS_ERROR_ILLPARAM, 0);
    }
    int error = BASS_OK;
    std::shared_ptr<Encoder> encoder = Encoder::start(*channel, target, flags & BASS_ENCODE_QUEUE, &error);
    if (!encoder)
        return fail<HENCODE>(error, 0);
    const HENCODE encodeHandle = encoders().add(encoder);
    channel->addTap(std::move(encoder));
    return succeed(encodeHandle);
}

QUAVEX_AUDIO_API BOOL BASS_Encode_Stop(HENCODE handle)
{
    if (insidePull())
        return fail<BOOL>(BASS_ERROR_NOTAVAIL, FALSE);
    const std::shared_ptr<Encoder> encoder = encoders().take(handle);
    if (!encoder)
        return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
    detach(*encoder);
    if (!encoder->finish())
        return fail<BOOL>(BASS_ERROR_ENDED, FALSE);
    return encoder->overran() ? fail<BOOL>(BASS_ERROR_BUFLOST, FALSE) : succeed<BOOL>(TRUE);
}

QUAVEX_AUDIO_API BOOL BASS_Encode_StopEx(HENCODE handle, BOOL queue)
{
    if (!queue)
        return BASS_Encode_Stop(handle);
    if (insidePull())
        return fail<BOOL>(BASS_ERROR_NOTAVAIL, FALSE);
    const std::shared_ptr<Encoder> encoder = encoders().find(handle);
    if (!encoder)
        return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
    detach(*encoder);
    encoder->finishLater();
    return succeed<BOOL>(TRUE);
}

QUAVEX_AUDIO_API QWORD BASS_Encode_GetCount(HENCODE handle, DWORD count)
{
    const std::shared_ptr<Encoder> encoder = encoders().find(handle);
    if (!encoder)
        return fail(BASS_ERROR_HANDLE, kFailQword);
    if (encoder->failed())
        return fail(BASS_ERROR_ENDED, kFailQword);
    switch (count) {
    case BASS_ENCODE_COUNT_IN:
        return succeed<QWORD>(encoder->bytesIn());
    case BASS_ENCODE_COUNT_QUEUE:
        return succeed<QWORD>(encoder->bytesQueued());
    default:
        return fail(BASS_ERROR_ILLPARAM, kFailQword);
    }
}

QUAVEX_AUDIO_API DWORD BASS_Encode_IsActive(HENCODE handle)
{
    const std::shared_ptr<Encoder> encoder = encoders().find(handle);
    if (!encoder)
        return fail<DWORD>(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED);
    if (encoder->failed())
        return fail<DWORD>(BASS_ERROR_ENDED, BASS_ACTIVE_STOPPED);
    return succeed<DWORD>(BASS_ACTIVE_PLAYING);
}

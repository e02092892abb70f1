/*
 * Gives encoders numeric handles and keeps them in one mutex-guarded table, sharing their
 * ownership with the channel they tap. startEncoder() checks the call, makes the output, starts
 * the encoder, enters it in the table and then adds it to the channel. Encoders that have
 * completed by themselves are swept out on the next add or find.
 */
#include "platform/audio/engine/encoder_table.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/conversions.h"

#include <mutex>
#include <unordered_map>

namespace dj::audiolayer {

namespace {

class EncoderTable
{
public:
    DWORD add(std::shared_ptr<Encoder> encoder)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropCompleted();
        // The counter may wrap: after 0xFFFFFFFF comes 0, which means failure to callers and is
        // skipped, as are handles still in use.
        do {
            ++m_next;
        } while (m_next == 0 || m_encoders.count(m_next));
        m_encoders.emplace(m_next, std::move(encoder));
        return m_next;
    }

    std::shared_ptr<Encoder> find(DWORD handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropCompleted();
        const auto it = m_encoders.find(handle);
        return it == m_encoders.end() ? nullptr : it->second;
    }

    // Does not sweep first, so an encoder that has completed but is still in the table can be
    // taken and its result read.
    std::shared_ptr<Encoder> take(DWORD handle)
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
    std::unordered_map<DWORD, std::shared_ptr<Encoder>> m_encoders;
    DWORD m_next = 0;
};

EncoderTable &encoders()
{
    static EncoderTable table;
    return table;
}

} // namespace

DWORD startEncoder(DWORD handle, const void *text, bool unicode, bool queued, const EncoderOutputMaker &makeOutput)
{
    // Refused inside a pull, before the channel is looked up or an output made.
    if (insidePull())
        return fail<DWORD>(BASS_ERROR_NOTAVAIL, 0);
    ChannelRef channel(handle);
    if (!channel)
        return fail<DWORD>(BASS_ERROR_HANDLE, 0);
    if (!text)
        return fail<DWORD>(BASS_ERROR_ILLPARAM, 0);
    const std::string utf8 = unicode ? utf16ToUtf8(static_cast<const char16_t *>(text))
                                     : std::string(static_cast<const char *>(text));
    int error = BASS_OK;
    std::unique_ptr<EncoderOutput> output = makeOutput(encoderFormat(*channel), utf8, &error);
    if (!output)
        return fail<DWORD>(error, 0);
    std::shared_ptr<Encoder> encoder = Encoder::start(*channel, std::move(output), queued, &error);
    if (!encoder)
        return fail<DWORD>(error, 0);
    // The table gets a copy of the pointer, because the next line moves it into the channel.
    const DWORD encodeHandle = encoders().add(encoder);
    channel->addTap(std::move(encoder));
    return succeed(encodeHandle);
}

std::shared_ptr<Encoder> findEncoder(DWORD handle)
{
    return encoders().find(handle);
}

std::shared_ptr<Encoder> takeEncoder(DWORD handle)
{
    return encoders().take(handle);
}

} // namespace dj::audiolayer

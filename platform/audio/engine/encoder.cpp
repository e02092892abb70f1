#include "platform/audio/engine/encoder.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/conversions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dj::audiolayer {

namespace {

constexpr double kQueueSeconds = 10.0;
constexpr size_t kMinQueueBytes = size_t(1) << 16;
constexpr size_t kMaxQueueBytes = size_t(1) << 26;
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

void putTag(std::vector<unsigned char> &out, const char *tag)
{
    out.insert(out.end(), tag, tag + 4);
}

void putLe(std::vector<unsigned char> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back((value >> (8 * i)) & 0xFF);
}


} // namespace

std::vector<unsigned char> wavHeader(DWORD freq, DWORD chans, int sampleBytes, uint64_t dataBytes)
{
    const bool isFloat = sampleBytes == 4;
    const uint32_t data = uint32_t(std::min<uint64_t>(dataBytes, kUnknownSize));
    const uint32_t headerBytes = isFloat ? 58 : 44;
    const uint32_t riff = data == kUnknownSize ? kUnknownSize
                                               : uint32_t(std::min<uint64_t>(uint64_t(data) + headerBytes - 8,
                                                                             kUnknownSize));
    const uint32_t blockAlign = chans * uint32_t(sampleBytes);
    std::vector<unsigned char> out;
    putTag(out, "RIFF");
    putLe(out, riff, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putLe(out, isFloat ? 18 : 16, 4);
    putLe(out, isFloat ? 3 : 1, 2);
    putLe(out, chans, 2);
    putLe(out, freq, 4);
    putLe(out, freq * blockAlign, 4);
    putLe(out, blockAlign, 2);
    putLe(out, uint32_t(sampleBytes * 8), 2);
    if (isFloat) {
        putLe(out, 0, 2);
        putTag(out, "fact");
        putLe(out, 4, 4);
        putLe(out, data == kUnknownSize ? kUnknownSize : data / blockAlign, 4);
    }
    putTag(out, "data");
    putLe(out, data, 4);
    return out;
}

Encoder::Encoder(const Channel &channel, bool queued)
    : m_channel(channel.handle()),
      m_freq(channel.freq()),
      m_chans(channel.chans()),
      m_sampleBytes(bytesPerSample(channel.flags())),
      m_queued(queued)
{
    sem_init(&m_wake, 0, 0);
}

Encoder::~Encoder()
{
    if (m_writer.joinable()) {
        m_stopping.store(true, std::memory_order_release);
        sem_post(&m_wake);
        m_writer.join();
    } else {
        std::lock_guard<std::mutex> lock(m_directMutex);
        if (!m_closed)
            complete();
    }
    sem_destroy(&m_wake);
}

std::shared_ptr<Encoder> Encoder::start(const Channel &channel, const EncoderTarget &target, bool queued,
                                        int *error)
{
    std::shared_ptr<Encoder> encoder(new Encoder(channel, queued));
    if (!encoder->open(target, error))
        return nullptr;
    encoder->m_header = wavHeader(encoder->m_freq, encoder->m_chans, encoder->m_sampleBytes,
                                  encoder->m_program ? kUnknownSize : 0);
    if (queued) {
        const double perSecond = double(encoder->m_freq) * encoder->m_chans * encoder->m_sampleBytes;
        const size_t bytes = nextPowerOfTwo(
            std::clamp(size_t(perSecond * kQueueSeconds), kMinQueueBytes, kMaxQueueBytes));
        encoder->m_ring.reset(new unsigned char[bytes]);
        encoder->m_ringMask = bytes - 1;
        encoder->m_writer = std::thread(&Encoder::writerLoop, encoder.get());
    } else {
        std::lock_guard<std::mutex> lock(encoder->m_directMutex);
        if (!writeFully(encoder->m_fd, encoder->m_header.data(), encoder->m_header.size())) {
            // Closes the output (and reaps the program) on the way out.
            encoder->m_failed.store(true);
            encoder->complete();
            *error = BASS_ERROR_FILEOPEN;
            return nullptr;
        }
    }
    *error = BASS_OK;
    return encoder;
}

bool Encoder::open(const EncoderTarget &target, int *error)
{
    *error = BASS_ERROR_FILEOPEN;
    if (!target.args.empty()) {
        ChildProgram child;
        int spawnError = 0;
        if (!spawnWithInputPipe(target.args, &child, &spawnError))
            return false;
        m_program = true;
        m_pid = child.pid;
        m_fd = child.stdinFd;
        return true;
    }
    m_fd = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        m_closed = true; // nothing to complete
    return m_fd >= 0;
}

uint64_t Encoder::bytesQueued() const
{
    return m_head.load(std::memory_order_acquire) - m_tail.load(std::memory_order_acquire);
}

void Encoder::take(const float *samples, int frames)
{
    const size_t total = size_t(frames) * m_chans;
    const size_t bytes = total * size_t(m_sampleBytes);
    m_bytesIn.fetch_add(bytes, std::memory_order_relaxed);
    unsigned char block[16384];
    const size_t blockSamples = sizeof(block) / size_t(m_sampleBytes);
    if (m_queued) {
        if (m_failed.load(std::memory_order_relaxed))
            return;
        const uint64_t head = m_head.load(std::memory_order_relaxed);
        const uint64_t tail = m_tail.load(std::memory_order_acquire);
        // A block that does not fit is left out whole, keeping frames aligned.
        if (m_ringMask + 1 - (head - tail) < bytes) {
            m_overran.store(true, std::memory_order_release);
            return;
        }
        uint64_t at = head;
        for (size_t done = 0; done < total;) {
            const size_t n = std::min(blockSamples, total - done);
            fromFloat(samples + done, n, m_sampleBytes, block);
            push(block, n * size_t(m_sampleBytes), at);
            at += n * size_t(m_sampleBytes);
            done += n;
        }
        m_head.store(at, std::memory_order_release);
        sem_post(&m_wake);
        return;
    }
    std::lock_guard<std::mutex> lock(m_directMutex);
    for (size_t done = 0; done < total && !m_closed && !m_failed.load(std::memory_order_relaxed);) {
        const size_t n = std::min(blockSamples, total - done);
        fromFloat(samples + done, n, m_sampleBytes, block);
        write(block, n * size_t(m_sampleBytes));
        done += n;
    }
}

void Encoder::push(const unsigned char *bytes, size_t size, uint64_t head)
{
    const size_t offset = size_t(head) & m_ringMask;
    const size_t first = std::min(size, m_ringMask + 1 - offset);
    std::memcpy(m_ring.get() + offset, bytes, first);
    std::memcpy(m_ring.get(), bytes + first, size - first);
}

void Encoder::write(const void *data, size_t size)
{
    if (m_failed.load(std::memory_order_relaxed))
        return;
    if (writeFully(m_fd, data, size))
        m_dataWritten += size;
    else
        m_failed.store(true, std::memory_order_release);
}

void Encoder::writerLoop()
{
    if (!writeFully(m_fd, m_header.data(), m_header.size()))
        m_failed.store(true, std::memory_order_release);
    for (;;) {
        const uint64_t tail = m_tail.load(std::memory_order_relaxed);
        const uint64_t head = m_head.load(std::memory_order_acquire);
        if (head != tail) {
            const size_t offset = size_t(tail) & m_ringMask;
            const size_t n = std::min(size_t(head - tail), m_ringMask + 1 - offset);
            write(m_ring.get() + offset, n);
            m_tail.store(tail + n, std::memory_order_release);
            continue;
        }
        if (m_stopping.load(std::memory_order_acquire)) {
            if (m_head.load(std::memory_order_acquire) == tail)
                break;
            continue;
        }
        while (sem_wait(&m_wake) != 0 && errno == EINTR) {
        }
    }
    complete();
}

void Encoder::complete()
{
    m_closed = true;
    if (m_fd < 0)
        return;
    if (m_program) {
        if (close(m_fd) != 0)
            m_failed.store(true, std::memory_order_release);
        if (!waitForExit(m_pid))
            m_failed.store(true, std::memory_order_release);
    } else {
        if (!m_failed.load(std::memory_order_acquire)) {
            const std::vector<unsigned char> header = wavHeader(m_freq, m_chans, m_sampleBytes, m_dataWritten);
            if (pwrite(m_fd, header.data(), header.size(), 0) != ssize_t(header.size()))
                m_failed.store(true, std::memory_order_release);
        }
        if (close(m_fd) != 0)
            m_failed.store(true, std::memory_order_release);
    }
    m_fd = -1;
    m_completed.store(true, std::memory_order_release);
}

bool Encoder::finish()
{
    if (m_queued) {
        m_stopping.store(true, std::memory_order_release);
        sem_post(&m_wake);
        if (m_writer.joinable())
            m_writer.join();
    } else {
        std::lock_guard<std::mutex> lock(m_directMutex);
        if (!m_closed)
            complete();
    }
    return !failed();
}

void Encoder::finishLater()
{
    if (!m_queued) {
        finish();
        return;
    }
    m_stopping.store(true, std::memory_order_release);
    sem_post(&m_wake);
}

} // namespace dj::audiolayer

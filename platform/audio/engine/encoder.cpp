/*
 * Takes the float samples of a channel, converts them to the channel's own sample format and hands
 * them to an output, either in the pulling thread or through a byte ring that a writer thread
 * drains. When queued, take() fills the ring, publishes m_head and posts the semaphore;
 * writerLoop() writes up to m_head and publishes m_tail. Otherwise a mutex keeps take() and
 * finish() apart. In both modes begin() precedes the writes, and closeOutput() completes the
 * output once, on the first failure or at the end. The outputs are a WAV file whose header is
 * rewritten as it grows and a program's standard input.
 */
#include "platform/audio/engine/encoder.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/conversions.h"
#include "platform/audio/engine/spawn.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dj::audiolayer {

namespace {

constexpr double kQueueSeconds = 10.0;
constexpr size_t kMinQueueBytes = size_t(1) << 16;
constexpr size_t kMaxQueueBytes = size_t(1) << 26;
// Also the largest value a 32-bit size field holds, so sizes clamped to it read as unknown.
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

void putTag(std::vector<unsigned char> &out, const char *tag)
{
    out.insert(out.end(), tag, tag + 4);
}

void putLe(std::vector<unsigned char> &out, uint32_t value, int bytes)
{
    // Lowest byte first: 44100 (0xAC44) in two bytes goes out as 44 AC.
    for (int i = 0; i < bytes; ++i)
        out.push_back((value >> (8 * i)) & 0xFF);
}

// The sizes of a WAV file are brought up to date after every second of samples.
constexpr double kHeaderUpdateSeconds = 1.0;

class WavFileOutput final : public EncoderOutput
{
public:
    // The header length is measured by building one for no data. The update step is one second in
    // bytes: 44100 Hz in 16-bit stereo gives 44100 * 4 = 176400.
    WavFileOutput(const EncoderFormat &format, int fd)
        : m_format(format),
          m_fd(fd),
          m_headerBytes(wavHeader(format.freq, format.chans, format.sampleBytes, 0).size()),
          m_updateBytes(uint64_t(format.freq * kHeaderUpdateSeconds) * format.frameBytes())
    { }
    ~WavFileOutput() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }

    // The header goes out with pwrite, which leaves the file position alone; without the seek the
    // first samples would overwrite it.
    bool begin() override { return writeHeader(0) && lseek(m_fd, 0, SEEK_END) >= 0; }

    bool write(const unsigned char *samples, size_t bytes) override
    {
        if (!writeFully(m_fd, samples, bytes))
            return false;
        m_dataBytes += bytes;
        if (m_dataBytes - m_headerData < m_updateBytes)
            return true;
        return writeHeader(m_dataBytes);
    }

    bool complete(bool failed) override
    {
        // A failed write may have left part of a frame: the sizes count what
        // the file holds in whole frames.
        struct stat st = {};
        // If the file cannot be measured or is shorter than its header, the count of completed
        // writes stands.
        if (failed && fstat(m_fd, &st) == 0 && uint64_t(st.st_size) >= m_headerBytes) {
            const uint64_t held = uint64_t(st.st_size) - m_headerBytes;
            // With 4-byte frames, 1003 bytes held count as 1000.
            m_dataBytes = held - held % m_format.frameBytes();
        }
        const bool ok = writeHeader(m_dataBytes);
        // m_fd becomes -1 before the close, so the destructor does not close the descriptor again.
        // A failed header write still closes the file but makes the result false.
        return close(std::exchange(m_fd, -1)) == 0 && ok;
    }

private:
    bool writeHeader(uint64_t dataBytes)
    {
        const std::vector<unsigned char> header = wavHeader(m_format.freq, m_format.chans, m_format.sampleBytes,
                                                            dataBytes);
        m_headerData = dataBytes;
        // Writing at offset 0 without moving the file position lets the next samples continue at
        // the end. A short write counts as a failure.
        return pwrite(m_fd, header.data(), header.size(), 0) == ssize_t(header.size());
    }

    const EncoderFormat m_format;
    int m_fd;
    const size_t m_headerBytes;
    const uint64_t m_updateBytes;
    uint64_t m_dataBytes = 0;
    uint64_t m_headerData = 0; // the data size the header tells
};

class ProgramOutput final : public EncoderOutput
{
public:
    ProgramOutput(const EncoderFormat &format, int fd, pid_t pid) : m_format(format), m_fd(fd), m_pid(pid) { }
    ~ProgramOutput() override
    {
        // An output dropped without complete() still closes its descriptor and waits for the
        // program.
        if (m_fd >= 0)
            complete(true);
    }

    bool begin() override
    {
        // The header goes out once, ahead of the samples, and is not rewritten later, so it
        // carries the unknown size from the start.
        const std::vector<unsigned char> header = wavHeader(m_format.freq, m_format.chans, m_format.sampleBytes,
                                                            kUnknownSize);
        return writeFully(m_fd, header.data(), header.size());
    }

    bool write(const unsigned char *samples, size_t bytes) override { return writeFully(m_fd, samples, bytes); }

    bool complete(bool) override
    {
        // The close comes first because it gives the program its end of input; a program reading
        // to the end would otherwise not exit. The wait stands left of && so that it also runs
        // when the close failed.
        const bool closed = close(std::exchange(m_fd, -1)) == 0;
        return waitForExit(m_pid) && closed;
    }

private:
    const EncoderFormat m_format;
    int m_fd;
    const pid_t m_pid;
};

} // namespace

std::vector<unsigned char> wavHeader(DWORD freq, DWORD chans, int sampleBytes, uint64_t dataBytes)
{
    const bool isFloat = sampleBytes == 4;
    // Data beyond 32 bits is clamped: 5 GB is told as 0xFFFFFFFF.
    const uint32_t data = uint32_t(std::min<uint64_t>(dataBytes, kUnknownSize));
    // PCM: 12 bytes RIFF/WAVE, 8 + 16 for fmt and 8 before the data make 44. Float has a fmt body
    // of 18 and a 12-byte fact chunk, which makes 58. Both must match what is put out below.
    const uint32_t headerBytes = isFloat ? 58 : 44;
    // The RIFF size leaves out its own tag and size field: 1000 bytes of 16-bit data give 1000 +
    // 44 - 8 = 1036.
    const uint32_t riff = data == kUnknownSize
                              ? kUnknownSize
                              : uint32_t(std::min<uint64_t>(uint64_t(data) + headerBytes - 8, kUnknownSize));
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
        // The fact chunk counts frames, not bytes: 8000 bytes of stereo float are 8000 / 8 = 1000.
        putLe(out, data == kUnknownSize ? kUnknownSize : data / blockAlign, 4);
    }
    putTag(out, "data");
    putLe(out, data, 4);
    return out;
}

EncoderFormat encoderFormat(const Channel &channel)
{
    return EncoderFormat{channel.freq(), channel.chans(), bytesPerSample(channel.flags())};
}

int createOutputFile(const std::string &path)
{
    // O_CLOEXEC keeps the descriptor from staying open in programs the process starts.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

std::unique_ptr<EncoderOutput> wavFileOutput(const EncoderFormat &format, int fd)
{
    return std::make_unique<WavFileOutput>(format, fd);
}

std::unique_ptr<EncoderOutput> programOutput(const EncoderFormat &format, int fd, pid_t pid)
{
    return std::make_unique<ProgramOutput>(format, fd, pid);
}

Encoder::Encoder(const Channel &channel, std::unique_ptr<EncoderOutput> output, bool queued)
    : m_channel(channel.handle()),
      m_format(encoderFormat(channel)),
      m_queued(queued),
      m_output(std::move(output))
{
    sem_init(&m_wake, 0, 0);
}

Encoder::~Encoder()
{
    // The writer runs on a plain pointer to this object, so it must be joined before the members
    // go. It is no longer joinable after finish(); closeOutput() then finds the output closed and
    // does nothing.
    if (m_writer.joinable()) {
        m_stopping.store(true, std::memory_order_release);
        sem_post(&m_wake);
        m_writer.join();
    } else {
        std::lock_guard<std::mutex> lock(m_directMutex);
        closeOutput();
    }
    sem_destroy(&m_wake);
}

// Without a queue a failed begin() is reported here. With one it happens later in the writer
// thread, so the call succeeds and the failure shows in failed().
std::shared_ptr<Encoder> Encoder::start(const Channel &channel, std::unique_ptr<EncoderOutput> output, bool queued,
                                        int *error)
{
    std::shared_ptr<Encoder> encoder(new Encoder(channel, std::move(output), queued));
    if (queued) {
        const double perSecond = double(encoder->m_format.freq) * double(encoder->m_format.frameBytes());
        // 44100 Hz stereo float is 352800 bytes a second, so ten seconds are 3528000, rounded up
        // to 4194304. The power of two lets a mask replace the modulo in ring offsets.
        const size_t bytes = nextPowerOfTwo(
            std::clamp(size_t(perSecond * kQueueSeconds), kMinQueueBytes, kMaxQueueBytes));
        // Zeroed here: the pulls that fill it then meet no fresh page.
        encoder->m_ring.reset(new unsigned char[bytes]());
        encoder->m_ringMask = bytes - 1;
        // The thread starts last because writerLoop() uses the ring and its mask at once.
        encoder->m_writer = std::thread(&Encoder::writerLoop, encoder.get());
    } else {
        std::lock_guard<std::mutex> lock(encoder->m_directMutex);
        if (!encoder->m_output->begin()) {
            // Set before closeOutput(), which passes the flag on to complete().
            encoder->m_failed.store(true);
            encoder->closeOutput();
            *error = BASS_ERROR_FILEOPEN;
            return nullptr;
        }
    }
    *error = BASS_OK;
    return encoder;
}

uint64_t Encoder::bytesQueued() const
{
    return m_head.load(std::memory_order_acquire) - m_tail.load(std::memory_order_acquire);
}

void Encoder::take(const float *samples, int frames)
{
    const int sampleBytes = m_format.sampleBytes;
    const size_t total = size_t(frames) * m_format.chans;
    const size_t bytes = total * size_t(sampleBytes);
    // Counts what the channel gave, including blocks then left out because the queue is full or
    // the output has failed.
    m_bytesIn.fetch_add(bytes, std::memory_order_relaxed);
    unsigned char block[16384];
    // Whole frames only: six float channels make 24-byte frames, so 16384 / 24 = 682 frames, or
    // 4092 samples, fit in a block.
    const size_t blockSamples = sizeof(block) / m_format.frameBytes() * m_format.chans;
    if (m_queued) {
        if (m_failed.load(std::memory_order_relaxed))
            return;
        // Both positions only grow and are masked when used as offsets, so head - tail is the
        // number of bytes held. The acquire of m_tail pairs with the writer's release: space
        // counts as free only once its bytes were written out.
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
            fromFloat(samples + done, n, sampleBytes, block);
            push(block, n * size_t(sampleBytes), at);
            at += n * size_t(sampleBytes);
            done += n;
        }
        // Published once, after the last piece, so the writer sees a whole number of frames.
        m_head.store(at, std::memory_order_release);
        sem_post(&m_wake);
        return;
    }
    std::lock_guard<std::mutex> lock(m_directMutex);
    for (size_t done = 0; done < total && !m_closed;) {
        const size_t n = std::min(blockSamples, total - done);
        fromFloat(samples + done, n, sampleBytes, block);
        write(block, n * size_t(sampleBytes));
        done += n;
    }
}

// Copies in two parts where the ring ends: with 65536 bytes, offset 65500 and size 100, 36 go to
// the end and 64 to the start. The caller has already checked that there is room.
void Encoder::push(const unsigned char *bytes, size_t size, uint64_t head)
{
    const size_t offset = size_t(head) & m_ringMask;
    const size_t first = std::min(size, m_ringMask + 1 - offset);
    std::memcpy(m_ring.get() + offset, bytes, first);
    std::memcpy(m_ring.get(), bytes + first, size - first);
}

void Encoder::write(const unsigned char *data, size_t size)
{
    if (m_closed)
        return;
    if (!m_output->write(data, size)) {
        m_failed.store(true, std::memory_order_release);
        closeOutput();
    }
}

void Encoder::closeOutput()
{
    if (m_closed)
        return;
    // Marks the output closed for later calls, so complete() runs once and write() drops what
    // still comes.
    m_closed = true;
    const bool failed = m_failed.load(std::memory_order_acquire);
    if (!m_output->complete(failed))
        m_failed.store(true, std::memory_order_release);
    m_output.reset();
}

void Encoder::writerLoop()
{
    // After a failed begin() the loop goes on: write() discards the data, the ring empties and the
    // thread still waits to be stopped.
    if (!m_output->begin()) {
        m_failed.store(true, std::memory_order_release);
        closeOutput();
    }
    const size_t frameBytes = m_format.frameBytes();
    for (;;) {
        const uint64_t tail = m_tail.load(std::memory_order_relaxed);
        const uint64_t head = m_head.load(std::memory_order_acquire);
        if (head != tail) {
            const size_t offset = size_t(tail) & m_ringMask;
            // Takes the stretch up to the ring's end, cut to whole frames. With 24-byte frames and
            // 16 bytes left before the end, n becomes 0 and the frame is put together from 16 + 8
            // bytes.
            size_t n = std::min(size_t(head - tail), m_ringMask + 1 - offset);
            n -= n % frameBytes;
            if (n > 0) {
                write(m_ring.get() + offset, n);
            } else {
                // A frame across the ring's end goes out whole.
                unsigned char frame[kMaxChannels * sizeof(float)];
                const size_t first = m_ringMask + 1 - offset;
                std::memcpy(frame, m_ring.get() + offset, first);
                std::memcpy(frame + first, m_ring.get(), frameBytes - first);
                write(frame, frameBytes);
                n = frameBytes;
            }
            // Released only after the write, since take() may overwrite the space from then on.
            m_tail.store(tail + n, std::memory_order_release);
            continue;
        }
        // The head is read again after the stop is seen, so a block published just before the stop
        // is still written.
        if (m_stopping.load(std::memory_order_acquire)) {
            if (m_head.load(std::memory_order_acquire) == tail)
                break;
            continue;
        }
        // A signal only restarts the wait. Surplus posts are harmless, as each pass decides by the
        // positions and not by the semaphore's count.
        while (sem_wait(&m_wake) != 0 && errno == EINTR) {
        }
    }
    closeOutput();
    // Comes after closeOutput(), so whoever sees completed() finds the output finished.
    m_completed.store(true, std::memory_order_release);
}

// When queued, joining the writer is what waits for the ring to drain. The result is read
// afterwards and so includes a failure of complete().
bool Encoder::finish()
{
    if (m_queued) {
        m_stopping.store(true, std::memory_order_release);
        sem_post(&m_wake);
        if (m_writer.joinable())
            m_writer.join();
    } else {
        std::lock_guard<std::mutex> lock(m_directMutex);
        closeOutput();
        m_completed.store(true, std::memory_order_release);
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

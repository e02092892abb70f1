#pragma once

// What the waveform tests share: generated tracks written to a temporary
// folder, a recorder of a reader's updates and the texture bytes each update
// published, and the views' deck rig.

#include "tests/support/audio_fixtures.h"
#include "platform/audio/bass.h"
#include "tests/support/wait_for.h"
#include "view/waveform/waveform_reader_thread.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace dj::test {

// The zoom levels' seconds per column that the tests use.
constexpr double kScaleLevel0 = 0.000065645;
constexpr double kDefaultScale = view::WaveformReaderThread::kDefaultScale;

inline QString writeTrack(const QTemporaryDir &folder, const QString &name, const AudioBuffer &audio,
                          WavFormat format = WavFormat::Float32)
{
    const QString path = folder.filePath(name + QStringLiteral(".wav"));
    EXPECT_TRUE(writeWav(path, audio, format)) << path.toStdString();
    return path;
}

// The audio layer's no-sound device, which the program's engine opens at
// start and the readers' decoding streams belong to.
inline void initNoSoundDevice()
{
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        BASS_SetDevice(0);
}

// Silence of the given length.
inline AudioBuffer makeSilence(double seconds, int sampleRate = 44100)
{
    AudioBuffer audio;
    audio.sampleRate = sampleRate;
    audio.channels = 2;
    audio.samples = QVector<float>(int(seconds * sampleRate) * 2, 0.0f);
    return audio;
}

// Records a reader's updates in its own thread, each with a copy of the
// texture buffer as it was published with it; then nothing else may take
// from the reader's store meanwhile. Without copies, a renderer may. The
// record outlives the recorder for as long as the reader may still signal.
class ReaderRecorder
{
public:
    struct Update
    {
        double start;
        double end;
        std::vector<uint8_t> textures;
    };

    explicit ReaderRecorder(view::WaveformReaderThread &reader, bool copies = true)
        : m_record(std::make_shared<Record>())
    {
        initNoSoundDevice();
        QObject::connect(
            &reader, &view::WaveformReaderThread::textureUpdated, &reader,
            [record = m_record, store = &reader.textures(), copies](double start, double end) {
                Update update{start, end, {}};
                if (copies) {
                    update.textures.resize(size_t(view::waveform::kBufferBytes));
                    store->take([&](const view::WaveformTextureStore::Changes &changes) {
                        std::memcpy(update.textures.data(), changes.buffer, update.textures.size());
                    });
                }
                std::lock_guard<std::mutex> lock(record->mutex);
                record->updates.push_back(std::move(update));
            },
            Qt::DirectConnection);
    }

    std::vector<Update> updates() const
    {
        std::lock_guard<std::mutex> lock(m_record->mutex);
        return m_record->updates;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(m_record->mutex);
        return m_record->updates.size();
    }
    // Waits until an update after the first `after` ones satisfies the test; returns it.
    bool waitForUpdate(size_t after, const std::function<bool(const Update &)> &test, Update *found = nullptr) const
    {
        return waitFor([&] {
            std::lock_guard<std::mutex> lock(m_record->mutex);
            for (size_t i = after; i < m_record->updates.size(); ++i) {
                if (test(m_record->updates[i])) {
                    if (found)
                        *found = m_record->updates[i];
                    return true;
                }
            }
            return false;
        });
    }
    // Waits until no update came for a while after the first `after`, and one came.
    bool waitUntilSettled(size_t after) const
    {
        size_t seen = 0;
        int quiet = 0;
        // Latched: waitFor asks once more after the answer, and an update
        // arriving between the two asks must not turn it into a failure.
        bool settled = false;
        waitFor([&] {
            if (settled)
                return true;
            const size_t now = count();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
            QThread::msleep(20);
            settled = now > after && quiet >= 10;
            return settled;
        });
        return settled;
    }

private:
    struct Record
    {
        std::mutex mutex;
        std::vector<Update> updates;
    };
    std::shared_ptr<Record> m_record;
};

} // namespace dj::test

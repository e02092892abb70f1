/*
 * Builds decks on BASS's no-sound device and turns their signals and open callbacks into lists a
 * test can inspect. An open goes from startOpen through the deck to the loader, whose file factory
 * applies the hook and the gate before handing over a file; the result comes back as an entry in
 * the answers. Audio moves only when pull asks the deck's channel for it.
 */
#include "tests/audio/support/deck_open_support.h"

#include "platform/audio/bass.h"
#include "tests/support/wait_for.h"

#include <QFile>

namespace dj::audio::test {

DeckOpenHarness::DeckOpenHarness(int deckNumber, bool withLoader)
{
    // Initialising fails when an earlier test in the process already did it; selecting device 0 is
    // then enough.
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    if (withLoader) {
        m_loader = std::make_unique<TrackLoadManager>(nullptr, [this](const QString &path) {
            std::function<QString(const QString &)> hook;
            {
                // The hook is copied under the lock and called outside it, so a slow hook cannot
                // block setBeforeRead. A read held at the gate keeps the hook it copied before
                // waiting.
                std::lock_guard<std::mutex> lock(m_hookMutex);
                hook = m_beforeRead;
            }
            if (m_gated.load())
                m_readGate.acquire();
            // Counted after the gate, so a held read does not show in readCount until it is
            // released.
            ++m_reads;
            return std::make_unique<QFile>(hook ? hook(path) : path);
        });
    }
    m_deck = makeDeck(deckNumber);
}

DeckOpenHarness::~DeckOpenHarness()
{
    // Reads still held go on, so that the loader can end.
    m_gated.store(false);
    // The gate is opened first, so later reads skip the semaphore and these permits serve those
    // already heading for it.
    m_readGate.release(1000);
    // The deck holds a plain pointer to the loader and must go first.
    m_deck.reset();
    m_loader.reset();
}

std::unique_ptr<BassStream> DeckOpenHarness::makeDeck(int deckNumber)
{
    auto deck = std::make_unique<BassStream>(deckNumber, nullptr, nullptr, m_loader.get(), &m_owner);
    record(*deck);
    return deck;
}

void DeckOpenHarness::record(BassStream &deck)
{
    QObject::connect(&deck, &BassStream::stream_property_changed, &m_owner,
                     [this](AUDIOEnum code, int channel, QVariant value) {
                         m_reports.append({int(code), channel, value});
                     });
    QObject::connect(&deck, &BassStream::stream_error, &m_owner, [this](DJErrorEnum, int, QVariant value) {
        m_errors.append(value.value<UIDJError>());
    });
    QObject::connect(&deck, &IBeatProgressSource::BPMChanged, &m_owner, [this](int channel, double bpm) {
        m_reports.append({kBpmChanged, channel, bpm});
    });
}

void DeckOpenHarness::setBeforeRead(std::function<QString(const QString &)> hook)
{
    std::lock_guard<std::mutex> lock(m_hookMutex);
    m_beforeRead = std::move(hook);
}

int DeckOpenHarness::readCount() const
{
    return m_reads.load();
}

void DeckOpenHarness::startOpen(const QString &path, bool closeFirst, bool force, BassStream *deck)
{
    (deck ? deck : m_deck.get())
        ->OpenStream(path, [this](bool success) { m_answers.append(success); }, force, false, closeFirst);
}

std::optional<bool> DeckOpenHarness::open(const QString &path, bool closeFirst, bool force, BassStream *deck)
{
    const int before = m_answers.size();
    startOpen(path, closeFirst, force, deck);
    // Any new answer ends the wait, so no earlier startOpen may still be pending on any deck.
    if (!dj::test::waitFor([&] { return m_answers.size() > before; }))
        return std::nullopt;
    return m_answers.last();
}

QVector<int> DeckOpenHarness::codes(const QSet<int> &only) const
{
    QVector<int> result;
    for (const Report &report : m_reports) {
        if (only.isEmpty() || only.contains(report.code))
            result.append(report.code);
    }
    return result;
}

QVariant DeckOpenHarness::lastValue(int code) const
{
    for (auto it = m_reports.crbegin(); it != m_reports.crend(); ++it) {
        if (it->code == code)
            return it->value;
    }
    return {};
}

int DeckOpenHarness::count(int code) const
{
    return int(std::count_if(m_reports.cbegin(), m_reports.cend(), [code](const Report &r) { return r.code == code; }));
}

QVector<int> DeckOpenHarness::errorCodes() const
{
    QVector<int> result;
    for (const UIDJError &error : m_errors)
        result.append(error.code);
    return result;
}

void DeckOpenHarness::clear()
{
    // The read count is left alone and keeps growing over the harness's life.
    m_reports.clear();
    m_errors.clear();
    m_answers.clear();
}

QVector<float> DeckOpenHarness::pull(double seconds, int sampleRate)
{
    // Truncates: 512.5 frames' worth of seconds gives 512.
    const int frames = int(seconds * sampleRate);
    // Frames the channel does not deliver keep the value 1.0, which tells them from silence.
    QVector<float> samples(2 * frames, 1.0f);
    constexpr int kBlockFrames = 512;
    for (int done = 0; done < frames;) {
        const int block = std::min(kBlockFrames, frames - done);
        // A stereo float frame is 8 bytes: 1000 frames are asked for as 4096 bytes, then 3904.
        const DWORD got = BASS_ChannelGetData(m_deck->deckChannel(), samples.data() + 2 * done, DWORD(block) * 8);
        // Stops on an error or on no data, which would otherwise loop forever; a short read just
        // continues.
        if (got == DWORD(-1) || got == 0)
            break;
        done += int(got / 8);
    }
    return samples;
}

// Answers the full path, or an empty string when writing fails.
QString writeSineTrack(const QString &folder, const QString &name, double seconds, int rate)
{
    const QString path = folder + QLatin1Char('/') + name;
    return dj::test::writeWav(path, dj::test::makeSine(440.0, seconds, rate), dj::test::WavFormat::Float32)
               ? path
               : QString();
}

} // namespace dj::audio::test

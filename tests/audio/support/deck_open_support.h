#pragma once

// A deck on the no-sound device with a track loader of its own, recording
// what the deck reports: its properties, its errors and its tempo
// announcements, in the order they came.

#include "audio/deck/bass_stream.h"
#include "audio/tracks/track_load_manager.h"
#include "tests/support/audio_fixtures.h"

#include <QObject>
#include <QSemaphore>
#include <QSet>
#include <QVector>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace dj::audio::test {

class DeckOpenHarness
{
public:
    // Stands for BPMChanged among the property codes.
    static constexpr int kBpmChanged = -1;

    struct Report
    {
        int code = 0;
        int channel = 0;
        QVariant value;
    };

    // withLoader: the deck reads local tracks through a loader of the harness.
    explicit DeckOpenHarness(int deckNumber = 1, bool withLoader = true);
    ~DeckOpenHarness();

    BassStream &deck() { return *m_deck; }
    TrackLoadManager *loader() { return m_loader.get(); }
    // Another deck on the same loader, recording into the same lists.
    std::unique_ptr<BassStream> makeDeck(int deckNumber);

    // Runs on the loader's thread before each file is opened, with its path;
    // answers the file the loader reads in its place.
    void setBeforeRead(std::function<QString(const QString &path)> hook);
    // How many files the loader opened.
    int readCount() const;
    // While gated, each read waits for a releaseRead() before it opens its
    // file: the deck is surely waiting for the loader when the read ends.
    void gateReads() { m_gated.store(true); }
    void releaseRead() { m_readGate.release(); }

    // Opens path in `deck` (the harness's deck when null) and waits for the
    // callback; its answer, or nothing when it never came.
    std::optional<bool> open(const QString &path, bool closeFirst = true, bool force = false,
                             BassStream *deck = nullptr);
    // Starts an open without waiting; the answers land in answers().
    void startOpen(const QString &path, bool closeFirst = true, bool force = false, BassStream *deck = nullptr);
    const QVector<bool> &answers() const { return m_answers; }

    const QVector<Report> &reports() const { return m_reports; }
    // The codes reported, keeping only those in `only` (all when empty).
    QVector<int> codes(const QSet<int> &only = {}) const;
    // The last value reported with code, or an invalid variant.
    QVariant lastValue(int code) const;
    int count(int code) const;
    // The codes of the errors, in order.
    QVector<int> errorCodes() const;
    const QVector<UIDJError> &errors() const { return m_errors; }
    void clear();

    // Pulls seconds of audio out of the deck channel as the deck mixer would.
    QVector<float> pull(double seconds, int sampleRate);

private:
    void record(BassStream &deck);

    QObject m_owner;
    std::mutex m_hookMutex;
    std::function<QString(const QString &)> m_beforeRead;
    std::atomic<int> m_reads{0};
    std::atomic<bool> m_gated{false};
    QSemaphore m_readGate;
    std::unique_ptr<TrackLoadManager> m_loader;
    std::unique_ptr<BassStream> m_deck;
    QVector<Report> m_reports;
    QVector<UIDJError> m_errors;
    QVector<bool> m_answers;
};

// A stereo sine track at rate written into folder as a 32-bit float WAV.
QString writeSineTrack(const QString &folder, const QString &name, double seconds, int rate = 44100);

} // namespace dj::audio::test

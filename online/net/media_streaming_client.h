#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

// A streaming service client that fetches a track's media for a deck and
// reports the download by the track's id. The media downloaded for each deck
// is held in the deck's slot, where the threads that open tracks read it.
class MediaStreamingClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDeckSlots = 4;

    // While enabled (from the start), media fetched before may be reused
    // instead of fetched again.
    void enableMediaReuse() { m_mediaReuse = true; }
    void disableMediaReuse() { m_mediaReuse = false; }
    bool isMediaReuseEnabled() const { return m_mediaReuse; }

    // The deck's slot (0..3) now holds `media` downloaded for the track
    // `locator`, in place of what it held. Any thread.
    void setSlotMedia(int slot, const QString &locator, const QByteArray &media);
    // The download of `locator` ended without media: `reason` is kept for the
    // deck that waited (downloadFailureText) and downloadFailed follows. Any
    // thread; the signal comes from the calling thread.
    void reportDownloadFailure(const QString &locator, const QString &reason);
    // Why the last download of `locator` failed; empty when none did. Any thread.
    QString downloadFailureText(const QString &locator) const;

signals:
    void downloadFinished(QString id);
    void downloadProgress(QString id, float progress);
    void downloadFailed(QString id);

protected:
    // The media of the first slot (0..3) holding the track with media; empty
    // when none does. Any thread.
    QByteArray slotMedia(const QString &locator) const;
    // What the slot (0..3) holds now. Any thread.
    QByteArray mediaOfSlot(int slot) const;

private:
    struct Slot
    {
        QString locator;
        QByteArray media;
    };

    std::atomic<bool> m_mediaReuse{true};
    mutable std::mutex m_slotsMutex; // guards m_slots and m_failures
    std::array<Slot, kDeckSlots> m_slots;
    // The reason of the last failure of each track, for as many tracks as decks.
    std::array<std::pair<QString, QString>, kDeckSlots> m_failures;
    size_t m_nextFailure = 0;
};

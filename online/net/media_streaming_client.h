#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <mutex>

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
    mutable std::mutex m_slotsMutex; // guards m_slots
    std::array<Slot, kDeckSlots> m_slots;
};

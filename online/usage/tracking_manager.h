#pragma once

#include "online/usage/usage_server.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class QTimer;

namespace dj {

// Usage events, delivered to the maker's tracker in JSON batches of up to 20
// events: one batch on its way at a time, the others (and those that fail)
// kept one per line in the spool file "Logs/Events" of the data folder and
// sent in the next run. Any thread may log: the event crosses to the
// tracker's (the GUI) thread by a queued signal, so the batch, the spool and
// the network are touched there only. Nothing is sent while tracking is
// switched off or the tracker's address is its placeholder.
class TrackingManager : public QObject
{
    Q_OBJECT
public:
    // One event as the open batch holds it.
    struct Event
    {
        int code = 0;
        int deck = 0;
        int beat = 0;
        QString label;
        QString value;
    };

    // The tracker, made on first use and living in the application's thread.
    static TrackingManager *instance();
    static void destroyInstance();
    ~TrackingManager() override;

    void logEvent(quint32 event, quint8 deck = 0, quint32 beat = 0, const QString &label = QString(),
                  const QString &value = QString());
    void setEnabled(bool on);
    bool isEnabled() const { return enabled.load(std::memory_order_relaxed); }

    // The open batch's events, read back from its text, after what other
    // threads have logged so far has arrived.
    QList<Event> pendingEvents();

    // The root address setting of the tracker and its placeholder.
    static const char kServerKey[];
    static const char kServerPlaceholder[];
    // The spool file, the size above which its oldest 100 lines are dropped
    // at start, and the events of a full batch.
    static QString spoolPath();
    static constexpr qint64 kSpoolLimit = 307200;
    static constexpr int kBatchEvents = 20;

signals:
    void SendEvent(quint32 Event, quint8 Deck = 0, quint32 Beat = 0, QString Label = QString(),
                   QString Value = QString());

public slots:
    void RecieveEvent(quint32 Event, quint8 Deck = 0, quint32 Beat = 0, QString Label = QString(),
                      QString Value = QString());
    // Writes the stored and the open batch to the spool file (at exit).
    void Close();
    void SendVinylBreakEvent();
    void SendMidiEvent(QString midiName1, QString midiName2);
    void SendAudioEvent(QString audioName1, QString audioName2);
    void SendMidiSerial(QString serialNumber);
    void SetVinylBreakingStart(int pos);
    void SetVinylBreakingEnd(int pos);
    // Closes and uploads the open batch.
    void finishedPayload();
    // The resend timer: one stored batch per tick, else the open batch.
    void sendStoredRequest();

private:
    TrackingManager();
    // Starts the resend timer and sends the first stored batch, in the tracker's thread.
    void start();

    void writeHeader(const QString &user, const QString &id, const QString &version);
    void upload(const QString &batch);
    void finishedSlot(const net::ServiceAnswer &answer);
    void readSpool();
    // Appends one batch line; with the placeholder address the file never
    // grows beyond the spool limit.
    void spool(const QString &batch);

    QString batchText;
    QTimer *resendTimer;
    std::atomic<quint8> vinylBrakeStart{0};
    std::atomic<quint8> vinylBrakeEnd{0};
    QString lastSentBatch;
    int eventCount = 0;
    usage::UsageServer server;
    bool pendingReply = false;
    QString userAgent;
    QStringList storedBatches;
    QString partyUid;
    std::atomic<bool> enabled{false};
};

} // namespace dj

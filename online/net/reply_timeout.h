#pragma once

#include <QBasicTimer>
#include <QObject>

#include <functional>

class QByteArray;
class QNetworkReply;
class QTimerEvent;

// Watches a running reply and the buffer its bytes are collected in, and
// measures how long the buffer has not grown: each tick of a stall logs its
// length, and a transfer stalled for the limit is aborted (the reply ends
// with the operation-cancelled error). Deleted with the reply at the latest.
class ReplyTimeout : public QObject
{
    Q_OBJECT
public:
    // `watched` is not owned and must outlive the reply. A reply that is not
    // running gets an idle watchdog.
    ReplyTimeout(QNetworkReply *reply, int interval, int stallLimit, const QByteArray *watched);
    // The same, watching a count of the bytes received so far, for transfers
    // whose buffer is emptied as it fills.
    ReplyTimeout(QNetworkReply *reply, int interval, int stallLimit, std::function<qint64()> receivedBytes);
    ~ReplyTimeout() override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer timer;
    int stallLimit = 0;
    qint64 lastGrowth = 0;
    std::function<qint64()> watchedSize;
    qint64 largestSize = 0;
};

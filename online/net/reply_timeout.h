#pragma once

#include <QBasicTimer>
#include <QObject>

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
    ~ReplyTimeout() override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer timer;
    int stallLimit = 0;
    qint64 lastGrowth = 0;
    const QByteArray *watched = nullptr;
    int largestSize = 0;
};

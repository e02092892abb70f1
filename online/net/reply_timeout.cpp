/*
 * Polls a byte count at a fixed interval and aborts the reply once the count has stopped growing
 * for the stall limit. Both constructors reduce their source to one size function, and the watcher
 * is a child of the reply it watches.
 */
#include "online/net/reply_timeout.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QNetworkReply>
#include <QTimerEvent>

ReplyTimeout::ReplyTimeout(QNetworkReply *reply, int interval, int stallLimit, const QByteArray *watched)
    : ReplyTimeout(reply, interval, stallLimit, [watched]() -> qint64 { return watched ? watched->size() : 0; })
{
}

ReplyTimeout::ReplyTimeout(QNetworkReply *reply, int interval, int stallLimit, std::function<qint64()> receivedBytes)
    : QObject(reply), lastGrowth(QDateTime::currentMSecsSinceEpoch()), watchedSize(std::move(receivedBytes))
{
    if (!reply || !reply->isRunning())
        return;
    this->stallLimit = stallLimit;
    timer.start(interval, this);
    connect(reply, &QNetworkReply::finished, this, &QObject::deleteLater);
}

ReplyTimeout::~ReplyTimeout()
{
    timer.stop();
}

void ReplyTimeout::timerEvent(QTimerEvent *event)
{
    if (!timer.isActive() || event->timerId() != timer.timerId())
        return;
    auto *reply = qobject_cast<QNetworkReply *>(parent());
    if (!reply || !reply->isRunning()) {
        qDebug() << "Reply Stopped";
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 size = watchedSize();
    // Measured against the largest size so far, so a buffer that shrinks and refills counts as
    // growing only beyond its earlier peak.
    if (size > largestSize) {
        largestSize = size;
        lastGrowth = now;
        return;
    }
    const qint64 stall = now - lastGrowth;
    // Tested only on ticks: with an interval of 1000 and a limit of 2500, the abort comes at 3000
    // ms.
    if (stall >= stallLimit) {
        // Stalled for the limit: the transfer is given up.
        timer.stop();
        reply->abort();
        return;
    }
    qDebug().nospace().noquote() << "Difference before internet checks (ms) : " << stall << "\n";
}

#pragma once

#include "online/usage/usage_server.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

namespace dj {

// The analytics client: Measurement Protocol (version 1) screen view, event
// and exception hits, one at a time, the others queued while a reply is
// awaited. Created on first use in the GUI thread; other threads reach its
// slots through queued connections. No hit is made while analytics is
// switched off, the property id is empty or the collector's address is its
// placeholder.
class googleAnalytics : public QObject
{
    Q_OBJECT
public:
    static googleAnalytics *instance();

    // Switches the hits on or off and stores "analytics".
    void setEnabled(bool on);
    bool isEnabled() const { return analyticsEnabled.load(std::memory_order_relaxed); }

    // The root address setting of the collector and its placeholder.
    static const char kServerKey[];
    static const char kServerPlaceholder[];
    // Hits waiting for the pending reply; a hit beyond them is dropped.
    static constexpr int kQueueLimit = 100;
    int queuedHits() const { return queuedPaths.size(); }

public slots:
    void setScreen(QString screen);
    void setNotification(QString action);
    void setNotificationWithLabel(QString action, QString label);
    void setException(QString exception, bool fatal);

private:
    googleAnalytics();

    void sendEvent(const QString &category, const QString &action, const QString &label, int value);
    void send(const QString &path, const QString &payload);
    void finishedSlot(const net::ServiceAnswer &answer);
    // "v", "tid" and "cid" of every hit, then its type; empty when no hit may be made.
    QString hitStart(const char *type) const;

    usage::UsageServer network;
    QString currentScreen;
    QString userAgent;
    QStringList queuedPaths;
    bool pendingReply = false;
    QString clientId;
    QStringList queuedPayloads;
    static std::atomic<bool> analyticsEnabled;
};

} // namespace dj

/*
 * Builds Measurement Protocol hits as form text and posts them one after another to the collector.
 * The public slots put a hit together on top of hitStart(), which also decides whether one may be
 * made at all, and hand it to send(). That posts it or, while a reply is awaited, queues it;
 * finishedSlot() then sends the next. The queue and the pending flag have no lock, so the slots
 * must run in the object's own thread.
 */
#include "online/usage/google_analytics.h"

#include "common/app_folders.h"
#include "common/settings_manager.h"

#include <QDebug>
#include <QLocale>
#include <QVersionNumber>

namespace dj {

const char googleAnalytics::kServerKey[] = "analytics-server";
const char googleAnalytics::kServerPlaceholder[] = "https://analytics.example.invalid";
std::atomic<bool> googleAnalytics::analyticsEnabled{true};

namespace {

const char kCollectPath[] = "/collect";

QString pair(const char *name, const QString &value)
{
    return QLatin1Char('&') + QLatin1String(name) + QLatin1Char('=') + value;
}

} // namespace

// The client is never deleted, so the pointer stays valid until the process ends; the first call
// decides which thread it belongs to.
googleAnalytics *googleAnalytics::instance()
{
    static googleAnalytics *const client = new googleAnalytics();
    return client;
}

googleAnalytics::googleAnalytics()
    : network(QStringLiteral("Analytics"), QLatin1String(kServerKey), QLatin1String(kServerPlaceholder), this)
{
    clientId = usage::installationId();
    // Until this line has run, the static flag holds its initial true, not the stored choice.
    analyticsEnabled.store(usage::readOptIn(QStringLiteral("analytics")));
    userAgent = common::getSystemInfo();
}

void googleAnalytics::setEnabled(bool on)
{
    analyticsEnabled.store(on);
    usage::storeOptIn(QStringLiteral("analytics"), on);
    // Switched off, nothing more goes out, also of what waits.
    if (!on) {
        // The two lists are parallel, entry by entry, so they are emptied, filled and taken from
        // together.
        queuedPaths.clear();
        queuedPayloads.clear();
    }
}

// An event hit starts as "v=1&tid=...&cid=...&t=event"; callers append further pairs, each
// bringing its own "&", and must stop on an empty result.
QString googleAnalytics::hitStart(const char *type) const
{
    const QString tid = usage::propertyId();
    if (!isEnabled() || tid.isEmpty() || !network.canSend())
        return QString();
    return QLatin1String("v=1") + pair("tid", tid) + pair("cid", clientId) + pair("t", QLatin1String(type));
}

void googleAnalytics::setScreen(QString screen)
{
    if (!isEnabled())
        return;
    // Remembered before hitStart() can refuse, so later hits name the current screen even if this
    // one is not sent.
    currentScreen = screen;
    const QString start = hitStart("screenview");
    if (start.isEmpty())
        return;
    // A version text beginning with 4.2.1 gives major 4 and so the application id "dj.quavex.v4".
    const QString major = QString::number(QVersionNumber::fromString(common::programVersion()).majorVersion());
    QString language = settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"));
    if (language.isEmpty())
        language = QLocale::system().name();
    send(QLatin1String(kCollectPath), start + pair("an", QStringLiteral("QUAVEX")) + pair("av", common::programVersion())
                                          + pair("aid", QStringLiteral("dj.quavex.v") + major)
                                          + pair("aiid", QStringLiteral("dj.quavex")) + pair("cd", screen)
                                          + pair("sr", common::primaryScreenSize()) + pair("ds", QStringLiteral("app"))
                                          + pair("ul", language));
}

void googleAnalytics::setNotification(QString action)
{
    sendEvent(QStringLiteral("notification"), action, QString(), 0);
}

void googleAnalytics::setNotificationWithLabel(QString action, QString label)
{
    sendEvent(QStringLiteral("notification"), action, label, 0);
}

void googleAnalytics::setException(QString exception, bool fatal)
{
    const QString start = hitStart("exception");
    if (start.isEmpty())
        return;
    QString payload = start + pair("exd", exception) + pair("exf", QLatin1String(fatal ? "1" : "0"))
                      + pair("ds", QStringLiteral("app"));
    if (!currentScreen.isEmpty())
        payload += pair("cd", currentScreen);
    send(QLatin1String(kCollectPath), payload);
}

void googleAnalytics::sendEvent(const QString &category, const QString &action, const QString &label, int value)
{
    const QString start = hitStart("event");
    if (start.isEmpty())
        return;
    QString payload = start + pair("ec", category) + pair("ea", action);
    if (!label.isEmpty())
        payload += pair("el", label);
    payload += pair("ev", QString::number(value)) + pair("ds", QStringLiteral("app"));
    if (!currentScreen.isEmpty())
        payload += pair("cd", currentScreen);
    // The action "exit", in upper or lower case, asks the collector to end the session with this
    // hit.
    if (action.compare(QLatin1String("exit"), Qt::CaseInsensitive) == 0)
        payload += pair("sc", QStringLiteral("end"));
    send(QLatin1String(kCollectPath), payload);
}

void googleAnalytics::send(const QString &path, const QString &payload)
{
    if (pendingReply) {
        // With 100 hits waiting, the newest is dropped and the older ones keep their places.
        if (queuedPaths.size() >= kQueueLimit) {
            qDebug() << "googleAnalytics: queue full, hit dropped";
            return;
        }
        queuedPaths.append(path);
        queuedPayloads.append(payload);
        return;
    }
    pendingReply = true;
    network.post(path, userAgent, payload.toUtf8(), [this](const net::ServiceAnswer &answer) { finishedSlot(answer); });
}

void googleAnalytics::finishedSlot(const net::ServiceAnswer &answer)
{
    if (!answer.ok)
        qDebug() << "googleAnalytics reply: " << answer.error;
    // Cleared first, or send() would put the hit just taken back at the end of the queue. A failed
    // hit is not repeated.
    pendingReply = false;
    if (!queuedPaths.isEmpty())
        send(queuedPaths.takeFirst(), queuedPayloads.takeFirst());
}

} // namespace dj

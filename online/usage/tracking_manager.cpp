/*
 * Collects usage events as growing JSON text and uploads it batch by batch. logEvent() and the
 * sending slots emit SendEvent, RecieveEvent() appends the event to the open batch, and
 * finishedPayload() closes it when it is full or when a timer tick finds no stored batch. upload()
 * posts one batch at a time and diverts to the spool file what cannot go now. The spool is read
 * into memory once, at construction, and the timer sends those batches before the open one.
 * Close() has to run before destroyInstance(), as the destructor saves nothing.
 */
#include "online/usage/tracking_manager.h"

#include "common/app_folders.h"
#include "common/text_utils.h"
#include "online/usage/google_analytics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dj {

const char TrackingManager::kServerKey[] = "usage-tracker-server";
const char TrackingManager::kServerPlaceholder[] = "https://tracker.example.invalid";

namespace {

constexpr int kResendMs = 30000;
constexpr int kDroppedLines = 100;
constexpr int kSwitchOffIndex = 32;
const char kTrackerPath[] = "/trackers.php";

std::mutex s_instanceMutex;
TrackingManager *s_instance = nullptr;

// A JSON string: quotes, backslashes and control characters escaped.
QString jsonString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        // Escaping line breaks also keeps a batch on one line, as the spool file holds one batch
        // per line.
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// A value that reads as a JSON number stays bare; any other is a string.
QString jsonValue(const QString &value)
{
    // So 12 and -1.5e3 stay bare, while 007, +5 and an empty text become strings, as JSON has no
    // such numbers.
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    return number.match(value).hasMatch() ? value : jsonString(value);
}

QString member(const char *name, const QString &json)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1String("\":") + json;
}

// The user-only spool file, opened for appending; -1 when it cannot be.
int openSpoolForAppend(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    // The mode given to open() counts only for a new file and is cut by the umask; fchmod() also
    // narrows a file that already exists.
    if (fd >= 0)
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    return fd;
}

// A sizeLimit of 0 means no limit. Otherwise the first line that would pass it ends the work:
// lines before it stay in the file, it and the rest are not written, and the answer is false.
bool appendLines(const QString &path, const QStringList &lines, qint64 sizeLimit)
{
    const int fd = openSpoolForAppend(path);
    if (fd < 0)
        return false;
    QFile file;
    // QFile takes the descriptor over only when open() succeeds; otherwise it has to be closed
    // here.
    if (!file.open(fd, QIODevice::Append | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    for (const QString &line : lines) {
        const QByteArray bytes = line.toUtf8() + '\n';
        // The line break counts too: at 307000 bytes, a line of 199 bytes just fits a limit of
        // 307200 and one of 200 does not.
        if (sizeLimit > 0 && file.size() + bytes.size() > sizeLimit)
            return false;
        file.write(bytes);
    }
    return true;
}

} // namespace

TrackingManager *TrackingManager::instance()
{
    const std::lock_guard lock(s_instanceMutex);
    if (!s_instance) {
        s_instance = new TrackingManager;
        // Events and uploads are handled in the application's thread, also
        // when another thread happens to ask first.
        QThread *home = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : QThread::currentThread();
        if (QThread::currentThread() == home) {
            s_instance->start();
        } else {
            // A timer can be started only from its own thread, so start() is queued to the new
            // one; the timer is a child and moves along.
            s_instance->moveToThread(home);
            QMetaObject::invokeMethod(s_instance, &TrackingManager::start, Qt::QueuedConnection);
        }
    }
    return s_instance;
}

void TrackingManager::destroyInstance()
{
    const std::lock_guard lock(s_instanceMutex);
    delete s_instance;
    s_instance = nullptr;
}

TrackingManager::TrackingManager()
    : resendTimer(new QTimer(this)),
      server(QStringLiteral("Usage tracker"), QLatin1String(kServerKey), QLatin1String(kServerPlaceholder), this)
{
    QDir().mkpath(common::getAppDataPath() + QStringLiteral("/Logs"));
    userAgent = common::getSystemInfo();
    partyUid = usage::installationId();
    enabled.store(usage::readOptIn(QStringLiteral("quavex-tracker")));
    writeHeader(partyUid, usage::propertyId(), QCoreApplication::applicationVersion());
    readSpool();
    resendTimer->setInterval(kResendMs);
    connect(resendTimer, &QTimer::timeout, this, &TrackingManager::sendStoredRequest);
    // An automatic connection: an event emitted in the tracker's thread is handled at once, one
    // from another thread is queued.
    connect(this, &TrackingManager::SendEvent, this, &TrackingManager::RecieveEvent);
}

void TrackingManager::start()
{
    resendTimer->start();
    // Checked before taking the batch, since upload() would otherwise write it back to the spool
    // file, which is read again only in the next run.
    if (!storedBatches.isEmpty() && isEnabled() && server.canSend())
        upload(storedBatches.takeFirst());
}

TrackingManager::~TrackingManager() = default;

QString TrackingManager::spoolPath()
{
    return common::normalizePath(common::getAppDataPath() + QStringLiteral("/Logs/Events"));
}

void TrackingManager::readSpool()
{
    QFile file(spoolPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    if (file.size() > kSpoolLimit)
        for (int n = 0; n < kDroppedLines && !file.atEnd(); ++n)
            file.readLine();
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.isEmpty())
            storedBatches.append(line);
    }
    // From here on the batches exist only in storedBatches, until they are uploaded or written
    // back by spool() or Close().
    file.remove();
}

void TrackingManager::spool(const QString &batch)
{
    if (!appendLines(spoolPath(), {batch}, server.canSend() ? 0 : kSpoolLimit))
        qDebug() << "usage tracker: a batch could not be spooled and is lost";
}

void TrackingManager::logEvent(quint32 event, quint8 deck, quint32 beat, const QString &label, const QString &value)
{
    if (isEnabled())
        emit SendEvent(event, deck, beat, label, value);
}

// Switching off discards nothing: the open and the stored batches stay in memory and go out once
// tracking is on again, or into the spool at Close().
void TrackingManager::setEnabled(bool on)
{
    enabled.store(on);
    usage::storeOptIn(QStringLiteral("quavex-tracker"), on);
}

void TrackingManager::writeHeader(const QString &user, const QString &id, const QString &version)
{
    const QString os = common::operatingSystemName() + QLatin1String("; ") + common::operatingSystemVersion();
    // The outer object stays open behind the infos. The first event adds the events array, and the
    // closing "]}" comes last: {"infos":{...},"events":[{...},{...}]}.
    batchText = QLatin1String("{\"infos\":{") + member("Lang", jsonString(QLocale::system().name())) + QLatin1Char(',')
                + member("Ver", jsonString(version)) + QLatin1Char(',')
                + member("Resol", jsonString(common::primaryScreenSize())) + QLatin1Char(',')
                + member("OS", jsonString(os)) + QLatin1Char(',') + member("Id", jsonString(id)) + QLatin1Char(',')
                + member("User", jsonString(user)) + QLatin1Char('}');
}

void TrackingManager::RecieveEvent(quint32 Event, quint8 Deck, quint32 Beat, QString Label, QString Value)
{
    if (batchText.isEmpty())
        return;
    batchText += QLatin1Char(',');
    if (eventCount == 0)
        batchText += QLatin1String("\"events\":[");
    batchText += QLatin1Char('{') + member("Time", jsonString(QString::number(QDateTime::currentMSecsSinceEpoch())))
                 + QLatin1Char(',') + member("Event", QString::number(Event));
    // Deck and beat 0 and empty texts count as not given and are left out; pendingEvents() reads
    // them back as the same defaults.
    if (Beat != 0)
        batchText += QLatin1Char(',') + member("Beat", QString::number(Beat));
    if (Deck != 0)
        batchText += QLatin1Char(',') + member("Deck", QString::number(Deck));
    if (!Label.isEmpty())
        batchText += QLatin1Char(',') + member("Label", jsonString(Label));
    if (!Value.isEmpty())
        batchText += QLatin1Char(',') + member("Value", jsonValue(Value));
    batchText += QLatin1Char('}');
    if (++eventCount >= kBatchEvents)
        finishedPayload();
}

void TrackingManager::finishedPayload()
{
    // Without an event the array was never opened and "]}" would spoil the JSON, so an idle timer
    // tick sends nothing.
    if (eventCount <= 0)
        return;
    const QString batch = batchText + QLatin1String("]}");
    eventCount = 0;
    batchText.clear();
    writeHeader(partyUid, usage::propertyId(), QCoreApplication::applicationVersion());
    upload(batch);
}

void TrackingManager::upload(const QString &batch)
{
    // Switched off or not configured, the batch waits in the spool file.
    if (pendingReply || !isEnabled() || !server.canSend()) {
        spool(batch);
        return;
    }
    pendingReply = true;
    // Kept so that finishedSlot() can spool the batch when its delivery fails.
    lastSentBatch = batch;
    server.post(QLatin1String(kTrackerPath), userAgent, batch.toUtf8(),
                [this](const net::ServiceAnswer &answer) { finishedSlot(answer); });
}

void TrackingManager::finishedSlot(const net::ServiceAnswer &answer)
{
    pendingReply = false;
    if (!answer.ok) {
        qDebug().noquote() << "usage tracker: batch not delivered:" << answer.error << answer.errorText;
        spool(lastSentBatch);
        return;
    }
    const QString body = QString::fromUtf8(answer.body);
    qDebug().noquote() << "usage tracker reply:" << body;
    // A body of 32 characters or fewer, or one without a digit at that place, counts as level 0.
    // Levels 3 to 9 switch the analytics client off, and its setEnabled() stores that for later
    // runs too.
    const int level = body.size() > kSwitchOffIndex && body.at(kSwitchOffIndex).isDigit()
                          ? body.at(kSwitchOffIndex).digitValue()
                          : 0;
    if (level > 2)
        googleAnalytics::instance()->setEnabled(false);
}

void TrackingManager::sendStoredRequest()
{
    if (!isEnabled() || !server.canSend())
        return;
    if (storedBatches.isEmpty())
        finishedPayload();
    else
        upload(storedBatches.takeFirst());
}

void TrackingManager::Close()
{
    QStringList lines;
    // Swapping empties the member, so a second Close() does not write these batches again.
    lines.swap(storedBatches);
    if (eventCount > 0)
        lines.append(batchText + QLatin1String("]}"));
    // The open batch starts afresh, so that it is never written twice.
    eventCount = 0;
    writeHeader(partyUid, usage::propertyId(), QCoreApplication::applicationVersion());
    if (!lines.isEmpty() && !appendLines(spoolPath(), lines, server.canSend() ? 0 : kSpoolLimit))
        qDebug() << "usage tracker: batches could not be spooled at exit and are lost";
}

void TrackingManager::SendVinylBreakEvent()
{
    const int start = vinylBrakeStart.load();
    const int end = vinylBrakeEnd.load();
    // Both positions at 0 count as nothing to report; 25 and 75 give the label "Start time:25% End
    // time:75%".
    if (!isEnabled() || (start == 0 && end == 0))
        return;
    emit SendEvent(23, 0, 0, QStringLiteral("Start time:%1% End time:%2%").arg(start).arg(end), QString());
}

void TrackingManager::SendMidiEvent(QString, QString midiName2)
{
    if (isEnabled())
        emit SendEvent(35, 0, 0, midiName2, QString());
}

void TrackingManager::SendAudioEvent(QString, QString audioName2)
{
    if (isEnabled())
        emit SendEvent(36, 0, 0, audioName2, QString());
}

void TrackingManager::SendMidiSerial(QString serialNumber)
{
    if (isEnabled())
        emit SendEvent(37, 0, 0, serialNumber, QString());
}

void TrackingManager::SetVinylBreakingStart(int pos)
{
    // Only the low eight bits are kept, so pos has to lie between 0 and 255; 300 would be stored
    // as 44.
    vinylBrakeStart.store(quint8(pos));
}

void TrackingManager::SetVinylBreakingEnd(int pos)
{
    vinylBrakeEnd.store(quint8(pos));
}

QList<TrackingManager::Event> TrackingManager::pendingEvents()
{
    // Posted calls can be delivered only in the object's own thread. If one of them fills the
    // batch, that batch is closed here and the list holds just the events after it.
    if (QThread::currentThread() == thread())
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QList<Event> events;
    if (eventCount == 0)
        return events;
    const QJsonArray array =
        QJsonDocument::fromJson((batchText + QLatin1String("]}")).toUtf8()).object().value(QLatin1String("events")).toArray();
    for (const QJsonValue &item : array) {
        const QJsonObject object = item.toObject();
        // A value may stand bare or quoted in the JSON; going through QVariant gives text for
        // both, where toString() on a number would give an empty one.
        events.append({object.value(QLatin1String("Event")).toInt(), object.value(QLatin1String("Deck")).toInt(),
                       object.value(QLatin1String("Beat")).toInt(), object.value(QLatin1String("Label")).toString(),
                       object.value(QLatin1String("Value")).toVariant().toString()});
    }
    return events;
}

} // namespace dj

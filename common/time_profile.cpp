/*
 * Measures how much of an audio block's real-time budget the parts of the audio callbacks use, and
 * adds a battery reading and trace lines with an indent. A callback opens and closes a
 * ProfileSlot, which adds the elapsed seconds to a process-wide table. LoadMeter brackets an
 * output block with beginBlock and tick; tick turns the table into fractions of the block's
 * duration, stores them in its own entries and clears the sums. Counters and entries are relaxed
 * atomics, readable at any time but not consistent with one another, while the name list and the
 * indent object each have a mutex.
 */
#include "common/time_profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QtDebug>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

namespace dj::common {

namespace {

const std::chrono::steady_clock::time_point clockOrigin = std::chrono::steady_clock::now();

std::array<ProfileCounters, profileSlotCount> profileTable;

std::mutex profileNamesMutex;
QStringList profileNames; // index + firstNamedProfileId is the id; guarded by the mutex
// Mirrors the length of profileNames so that tick can learn it without taking the mutex on the
// audio thread.
std::atomic<int> namedCount{0};

bool isProfileId(int id)
{
    return id >= 0 && id < profileSlotCount;
}

void relaxedStore(std::atomic<double> &value, double v)
{
    value.store(v, std::memory_order_relaxed);
}

double relaxedLoad(const std::atomic<double> &value)
{
    return value.load(std::memory_order_relaxed);
}

} // namespace

double getTimeSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - clockOrigin).count();
}

namespace {
std::atomic<double> lastPress{0.0};
} // namespace

void setLastPressTime(double seconds)
{
    lastPress.store(seconds, std::memory_order_relaxed);
}

double lastPressTime()
{
    return lastPress.load(std::memory_order_relaxed);
}

ProfileCounters &profileCounters(int id)
{
    return profileTable[size_t(id)];
}

void resetProfiling()
{
    for (ProfileCounters &slot : profileTable) {
        relaxedStore(slot.accumulated, 0.0);
        // A high start value lets the first smaller measurement replace it. Figures that a
        // LoadMeter has already stored are not touched by this reset.
        relaxedStore(slot.minimum, 100.0);
        relaxedStore(slot.maximum, 0.0);
        relaxedStore(slot.smoothed, 0.0);
        slot.running.store(false, std::memory_order_relaxed);
        slot.entries.store(0, std::memory_order_relaxed);
    }
    std::lock_guard<std::mutex> lock(profileNamesMutex);
    profileNames.clear();
    namedCount.store(0, std::memory_order_release);
}

void ProfileSlot::start(int scopeId)
{
    // The times are set before the id check, so a slot with an id outside the table still measures
    // but leaves no trace there. Clearing endTime makes stop read the clock again on a reused
    // slot.
    id = scopeId;
    startTime = getTimeSeconds();
    endTime = 0.0;
    if (!isProfileId(id))
        return;
    ProfileCounters &slot = profileTable[size_t(id)];
    slot.running.store(true, std::memory_order_relaxed);
    slot.entries.fetch_add(1, std::memory_order_relaxed);
}

void ProfileSlot::stop()
{
    if (endTime == 0.0)
        endTime = getTimeSeconds();
    if (!isProfileId(id))
        return;
    ProfileCounters &slot = profileTable[size_t(id)];
    // Time adds up over the openings within a block: 1 ms and 2 ms give 3 ms, and the maximum is
    // compared with that running sum. Load and store are separate steps, so a scope must not be
    // closed by two callbacks at once.
    const double accumulated = relaxedLoad(slot.accumulated) + (endTime - startTime);
    relaxedStore(slot.accumulated, accumulated);
    if (accumulated > relaxedLoad(slot.maximum))
        relaxedStore(slot.maximum, accumulated);
    slot.running.store(false, std::memory_order_relaxed);
}

int registerProfileName(const QString &name)
{
    std::lock_guard<std::mutex> lock(profileNamesMutex);
    // Lookup and append happen under one lock, so a name cannot receive two ids. Named ids run
    // from 32 to 1024, which leaves room for 993 names.
    const int index = profileNames.indexOf(name);
    if (index >= 0)
        return index + firstNamedProfileId;
    const int id = profileNames.size() + firstNamedProfileId;
    if (!isProfileId(id))
        return -1;
    profileNames.append(name);
    namedCount.store(profileNames.size(), std::memory_order_release);
    return id;
}

QString profileName(int id)
{
    std::lock_guard<std::mutex> lock(profileNamesMutex);
    return profileNames.value(id - firstNamedProfileId);
}

int namedProfileCount()
{
    return namedCount.load(std::memory_order_acquire);
}

LoadEntry LoadMeter::Entry::snapshot() const
{
    LoadEntry e;
    e.minimum = minimum.load(std::memory_order_relaxed);
    e.maximum = maximum.load(std::memory_order_relaxed);
    e.current = current.load(std::memory_order_relaxed);
    e.smoothed = smoothed.load(std::memory_order_relaxed);
    e.entries = entries.load(std::memory_order_relaxed);
    return e;
}

LoadMeter::LoadMeter(Clock clock) : m_clock(clock)
{
}

LoadMeter &LoadMeter::instance()
{
    static LoadMeter meter;
    return meter;
}

void LoadMeter::beginBlock(double seconds)
{
    m_blockDuration = seconds;
    m_blockStart = m_clock();
    const float duration = float(seconds);
    // The exponential is computed only when the duration changes. A block of 0.01 s gives
    // exp(-0.01 / 0.9), about 0.989.
    if (duration != m_decayDuration) {
        m_decayDuration = duration;
        m_decay = std::exp(-duration / timeConstant);
    }
}

float LoadMeter::smoothTowards(float smoothed, float load) const
{
    // A rise is taken over at once and a fall fades: with a decay of 0.989, a figure of 0.8 and a
    // new load of 0.2 give 0.989 * 0.6 + 0.2 = 0.793.
    return load > smoothed ? load : m_decay * (smoothed - load) + load;
}

void LoadMeter::record(Entry &entry, float load, float smoothed, int entries)
{
    entry.current.store(load, std::memory_order_relaxed);
    if (load > entry.maximum.load(std::memory_order_relaxed))
        entry.maximum.store(load, std::memory_order_relaxed);
    if (load < entry.minimum.load(std::memory_order_relaxed))
        entry.minimum.store(load, std::memory_order_relaxed);
    entry.smoothed.store(smoothed, std::memory_order_relaxed);
    entry.entries.store(entries, std::memory_order_relaxed);
}

// Moves one scope's block sum into the meter: 2 ms of a 10 ms block count as 0.2. The sum is
// cleared at the end, so whatever else needs it must read it earlier. The division relies on tick
// having refused a duration of 0.
void LoadMeter::recordSlot(int id)
{
    ProfileCounters &slot = profileTable[size_t(id)];
    const double accumulated = relaxedLoad(slot.accumulated);
    const float load = float(accumulated / m_blockDuration);
    const float smoothed = smoothTowards(float(relaxedLoad(slot.smoothed)), load);
    relaxedStore(slot.smoothed, smoothed);
    record(m_entries[size_t(id)], load, smoothed, slot.entries.load(std::memory_order_relaxed));
    if (accumulated < relaxedLoad(slot.minimum))
        relaxedStore(slot.minimum, accumulated);
    relaxedStore(slot.accumulated, 0.0);
    slot.entries.store(0, std::memory_order_relaxed);
}

void LoadMeter::tick()
{
    if (m_blockDuration <= 0.0)
        return;
    // With neither a deck stream nor an effect chain entered, nothing is recorded and nothing
    // cleared; the sums of other scopes carry over to the next recorded tick.
    ProfileCounters &chain = profileTable[ProfileEffectChain];
    if (profileTable[ProfileDeckStream].entries.load(std::memory_order_relaxed) == 0
        && chain.entries.load(std::memory_order_relaxed) == 0)
        return;

    // The effect kinds are summed into ProfileEffectTotal and taken out of the chain, so that
    // their time does not count twice: a chain of 5 ms with 3 ms of effects becomes 2 + 3.
    double effectTime = 0.0;
    int effectEntries = 0;
    for (int id = ProfileFirstEffectKind; id <= ProfileLastEffectKind; ++id) {
        effectTime += relaxedLoad(profileTable[size_t(id)].accumulated);
        effectEntries += profileTable[size_t(id)].entries.load(std::memory_order_relaxed);
    }
    ProfileCounters &effects = profileTable[ProfileEffectTotal];
    relaxedStore(effects.accumulated, effectTime);
    effects.entries.store(effectEntries, std::memory_order_relaxed);
    relaxedStore(chain.accumulated, relaxedLoad(chain.accumulated) - effectTime);

    // Elapsed and accounted time are both taken before the first recordSlot, which zeroes the
    // sums. The single effect kinds stay out of the accounted time because ProfileEffectTotal
    // already holds them.
    const double elapsed = m_clock() - m_blockStart;
    double accounted = 0.0;
    for (int id = 0; id <= ProfileCueMonitor; ++id)
        accounted += relaxedLoad(profileTable[size_t(id)].accumulated);

    for (int id = 0; id <= ProfileCueMonitor; ++id)
        recordSlot(id);
    for (int id = ProfileFirstEffectKind; id <= ProfileLastEffectKind; ++id)
        recordSlot(id);
    const int lastNamed = firstNamedProfileId + namedProfileCount();
    for (int id = firstNamedProfileId; id < lastNamed; ++id)
        recordSlot(id);

    // With 6 ms elapsed, 4 ms accounted and a 10 ms block this is 0.2, and the overall load below
    // is 0.6.
    const float unaccounted = float((elapsed - accounted) / m_blockDuration);
    record(m_unaccounted, unaccounted,
           smoothTowards(m_unaccounted.smoothed.load(std::memory_order_relaxed), unaccounted), 0);
    const float overall = float(elapsed / m_blockDuration);
    record(m_overall, overall,
           smoothTowards(m_overall.smoothed.load(std::memory_order_relaxed), overall), 0);
}

LoadEntry LoadMeter::entry(int id) const
{
    return isProfileId(id) ? m_entries[size_t(id)].snapshot() : LoadEntry();
}

LoadEntry LoadMeter::unaccounted() const
{
    return m_unaccounted.snapshot();
}

LoadEntry LoadMeter::overall() const
{
    return m_overall.snapshot();
}

float LoadMeter::load() const
{
    return m_overall.smoothed.load(std::memory_order_relaxed);
}

namespace {

QString readSupplyValue(const QDir &supply, const QString &name)
{
    QFile file(supply.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The capacity of the first supply of type "Battery"; 255 (no battery
// information) when there is none.
int batteryCapacity(const QString &powerSupplyRoot)
{
    const QDir root(powerSupplyRoot);
    const QStringList supplies = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : supplies) {
        const QDir supply(root.filePath(name));
        if (readSupplyValue(supply, QStringLiteral("type")) != QLatin1String("Battery"))
            continue;
        bool ok = false;
        const int capacity = readSupplyValue(supply, QStringLiteral("capacity")).toInt(&ok);
        // A battery whose capacity cannot be read as a number is passed over and the search goes
        // on.
        if (ok)
            return capacity;
    }
    return 255;
}

} // namespace

double getBatteryPercent(const QString &powerSupplyRoot)
{
    // The bound also turns the 255 of a machine without battery information into 100.
    return qBound(0, batteryCapacity(powerSupplyRoot), 100);
}

namespace {

const char indentProperty[] = "text";
std::mutex indentMutex;
// Becomes null by itself when the object is deleted with the application, so a later read gives an
// empty indent.
QPointer<QObject> indentObject; // guarded by indentMutex

} // namespace

QString debugIndent()
{
    std::lock_guard<std::mutex> lock(indentMutex);
    return indentObject ? indentObject->property(indentProperty).toString() : QString();
}

void setDebugIndent(const QString &indent)
{
    std::lock_guard<std::mutex> lock(indentMutex);
    if (!indentObject) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        const QString name = QStringLiteral("DEBUG_indent");
        indentObject = app->findChild<QObject *>(name, Qt::FindDirectChildrenOnly);
        if (!indentObject) {
            indentObject = new QObject(app);
            indentObject->setObjectName(name);
        }
    }
    indentObject->setProperty(indentProperty, indent);
}

// The clock is read before the BEGIN line is written, so the reported time includes that writing.
ScopedTrace::ScopedTrace(const QString &functionName)
    : m_name(functionName), m_start(getTimeSeconds())
{
    qDebug().noquote() << beginLine(debugIndent(), m_name);
}

ScopedTrace::~ScopedTrace()
{
    qDebug().noquote() << endLine(debugIndent(), m_name, getTimeSeconds() - m_start);
}

QString ScopedTrace::beginLine(const QString &indent, const QString &name)
{
    return QStringLiteral("quavex: ") + indent + QStringLiteral("BEGIN: ") + name;
}

QString ScopedTrace::endLine(const QString &indent, const QString &name, double elapsedSeconds)
{
    const QString took = elapsedSeconds >= 5.0 ? QStringLiteral(" - DELAY Took (quite long) ")
                                               : QStringLiteral(" - Took ");
    // Two significant digits: 0.01234 shows as 0.012s.
    return QStringLiteral("quavex: ") + indent + QStringLiteral("END__: ") + name + took
        + QString::number(elapsedSeconds, 'g', 2) + QStringLiteral("s");
}

} // namespace dj::common

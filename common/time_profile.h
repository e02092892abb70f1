#pragma once

#include <QString>

#include <array>
#include <atomic>

namespace dj::common {

// Seconds since a monotonic origin taken before main runs. Safe from any thread.
double getTimeSeconds();

// The last press of a skin button on the getTimeSeconds() scale; the sampler
// measures the delay from it to the start of its sound. 0 before any press.
void setLastPressTime(double seconds);
double lastPressTime();

// Profiling scope ids of the audio callbacks; named components take ids from
// firstNamedProfileId upward (registerProfileName).
enum ProfileScopeId : int {
    ProfileDeckStream = 0,
    ProfileDeckReplayStream = 1,
    ProfileSamplerSlot = 2,
    ProfileEffectChain = 3,
    ProfileEffectTotal = 4,
    ProfileOutputMeter = 5,
    ProfileDeckEffects = 6,
    ProfileDeckFilter = 7,
    ProfileRecorder = 8,
    ProfileMaster = 9,
    ProfileSamplerBeatClock = 10,
    ProfileInputCapture = 11,
    ProfileCueMonitor = 12,
    ProfileFirstEffectKind = 14, // plus the effect filter's kind number
    ProfileLastEffectKind = 30,
};

inline constexpr int profileSlotCount = 1025;
inline constexpr int firstNamedProfileId = 32;

// One entry of the process-wide profiling table. Opened and closed by one
// audio callback at a time and reset by the load meter's tick, which may run
// on another device thread: hence relaxed atomics throughout.
struct ProfileCounters
{
    std::atomic<double> accumulated{0.0}; // seconds since the last meter tick
    std::atomic<double> minimum{100.0};   // smallest accumulated time seen at a tick
    std::atomic<double> maximum{0.0};     // largest accumulated time ever reached
    std::atomic<double> smoothed{0.0};
    std::atomic<bool> running{false};
    std::atomic<int> entries{0};          // scope entries since the last tick
};

// The table entry of a scope id; ids outside 0..profileSlotCount-1 are not allowed.
ProfileCounters &profileCounters(int id);
// Back to the initial table and no named ids (tests).
void resetProfiling();

// The record a callback keeps while one scope is open. start and stop allocate
// nothing and lock nothing; an id outside the table is ignored.
struct ProfileSlot
{
    int id = -1;
    double startTime = 0.0;
    double endTime = 0.0; // stop takes the clock when still 0

    void start(int scopeId);
    void stop();
};

// The id of a component name, allocating the next one from firstNamedProfileId
// on first sight; -1 when the table is full. Not for audio callbacks.
int registerProfileName(const QString &name);
// The name of a named id; empty for any other id.
QString profileName(int id);
// How many named ids have been allocated.
int namedProfileCount();

struct LoadEntry
{
    float minimum = 100.0f;
    float maximum = 0.0f;
    float current = 0.0f;
    float smoothed = 0.0f;
    int entries = 0;
};

// Turns the profiling table into load figures (fractions of the real-time
// budget of one output block). beginBlock and tick run on the owning sound
// device's callback thread; the read accessors are safe from any thread.
class LoadMeter
{
public:
    using Clock = double (*)();

    explicit LoadMeter(Clock clock = getTimeSeconds);
    LoadMeter(const LoadMeter &) = delete;
    LoadMeter &operator=(const LoadMeter &) = delete;

    static LoadMeter &instance();

    // At the start of an output callback, with the block's nominal duration.
    void beginBlock(double seconds);
    // At the end of an output callback.
    void tick();

    // The figures of one scope id (a default entry for an id outside the table).
    LoadEntry entry(int id) const;
    LoadEntry unaccounted() const;
    LoadEntry overall() const;
    // The smoothed overall load: the audio load the sound device reports.
    float load() const;

private:
    struct Entry
    {
        std::atomic<float> minimum{100.0f};
        std::atomic<float> maximum{0.0f};
        std::atomic<float> current{0.0f};
        std::atomic<float> smoothed{0.0f};
        std::atomic<int> entries{0};
        LoadEntry snapshot() const;
    };

    float smoothTowards(float smoothed, float load) const;
    void record(Entry &entry, float load, float smoothed, int entries);
    void recordSlot(int id);

    static constexpr float timeConstant = 0.9f;

    // Touched only by the owning device's callback thread.
    Clock m_clock;
    float m_decay = -1.0f;
    double m_blockDuration = 0.0;
    double m_blockStart = 0.0;
    float m_decayDuration = 0.0f;

    std::array<Entry, profileSlotCount> m_entries;
    Entry m_unaccounted;
    Entry m_overall;
};

// The system's battery charge in percent (0..100), read from the power supply
// folders under `powerSupplyRoot`; 100 without battery information.
double getBatteryPercent(const QString &powerSupplyRoot = QStringLiteral("/sys/class/power_supply"));

// The indent put in front of trace lines: the text of the application's child
// object named "DEBUG_indent"; empty until one is set.
QString debugIndent();
// Sets that text, creating the object on first use. GUI thread.
void setDebugIndent(const QString &indent);

// Writes a BEGIN debug line when created and an END line with the elapsed time
// when destroyed; placed at the top of long operations.
class ScopedTrace
{
public:
    explicit ScopedTrace(const QString &functionName);
    ~ScopedTrace();
    ScopedTrace(const ScopedTrace &) = delete;
    ScopedTrace &operator=(const ScopedTrace &) = delete;

    static QString beginLine(const QString &indent, const QString &name);
    static QString endLine(const QString &indent, const QString &name, double elapsedSeconds);

private:
    QString m_name;
    double m_start;
};

} // namespace dj::common

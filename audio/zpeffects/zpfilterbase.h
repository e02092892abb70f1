#pragma once

#include "platform/fxpack/fx_status.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVector>

#include <array>
#include <atomic>
#include <mutex>

class QWidget;

namespace dj {
class IBeatProgressSource;
}

namespace dj::audio {

// How a filter parameter's value is shown (formatValue).
enum ValueUnit : int {
    UnitNone = 0,
    UnitNumber = 1,
    UnitPercent = 2,
    UnitHertz = 3,
    UnitDecibel = 4,
    UnitSeconds = 5,
    UnitMilliseconds = 6,
    UnitBits = 7,
    UnitBeats = 8,
    UnitOnOff = 9,
};

// One parameter of a filter: the range effect positions 0..1000 map onto.
struct FilterParamRow
{
    int unitIndex = 0;
    float min = 0.0f;   // value at position 0; may exceed max (a falling range)
    float value = 0.0f; // as last read from a configuration file; informational
    float max = 0.0f;   // value at position 1000
    bool integer = false;
    bool beatDivision = false; // selects a beat division instead of setting the unit
};

// What a parameter is, for its value text.
struct FilterParamInfo
{
    int unitIndex = 0;
    ValueUnit unit = UnitNone;
    const char *identifier = "";
    const char *description = ""; // translated in the context "EffectsString"
};

// The text of a parameter at one effect position (GetParamText).
struct FilterParamText
{
    int valueUnit = UnitNone;
    QString valueText;
    QString identifier;
    QString description;
    float percent = 0.0f; // against the factory range
    float value = 0.0f;
};

// One stage of an effect's chain: a processing unit with its parameters, the
// curves and the mapping from the effect's parameters onto them, and the link
// to the next stage.
//
// Locking: every unit call is made under the filter's own lock. Control threads
// take it; the audio thread (Process, and the parameter applications of the
// effect's DSP) only tries it for a bounded while and passes the block on when
// a unit swap holds it. The mapping, the curves and the rows change under the
// lock too, and the audio thread reads them under it. Each change of the rows
// and curves publishes a copy under a lock of its own, which the control
// threads' reads (paramRow, curve, GetParamText) take instead: a knob's text
// never holds the audio thread back.
class ZPFilterBase : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxEffectParam = 7; // effect parameters are numbered 1..7

    ZPFilterBase();
    ~ZPFilterBase() override;

    // While one is open on a thread, the copies made there write each source
    // out once and read that back: the sources must not change or go while it
    // is open (the engine opens one while it makes every deck's copies).
    class SettingsReuse
    {
    public:
        SettingsReuse();
        ~SettingsReuse();
        SettingsReuse(const SettingsReuse &) = delete;
        SettingsReuse &operator=(const SettingsReuse &) = delete;

    private:
        friend class ZPFilterBase;
        SettingsReuse *m_outer;
        QHash<const ZPFilterBase *, QDomDocument> m_settings;
    };

    // Processes `frames` frames of planar samples in place through this unit,
    // then the rest of the chain. A non-zero status stops the chain.
    virtual int Process(float **in, float **out, int frames);
    virtual float GetParam(int index);
    // The unit's status: 0 accepted, 2 refused (the old value stays).
    virtual int SetParam(int index, float value);
    virtual FilterParamText GetParamText(int index, int position);
    // Into an element the effect made with tag "filter" and the "name" attribute.
    virtual void SaveXml(QDomElement &element);
    virtual void LoadXml(QDomElement &element);
    // true bypasses the unit ("enabled" is its negation).
    virtual int SetUnitEnabled(bool bypassed);
    virtual bool QueryUnit();
    virtual int ResetUnit();
    // The filter's settings pane, built on the first call; null for a filter without one.
    virtual QWidget *CreateSettingsPane(QWidget *parent);
    virtual QString GetName() const = 0;
    virtual int GetTypeId() const = 0;
    // Sets a parameter from an effect position 0..1000; 0 when nothing was set.
    // Called by applyEffectParamToChain with the unit lock held.
    virtual int ApplyEffectParam(int index, int position);
    virtual bool SampleRateChanged(int rate) = 0;
    // Called when the effect is switched on; a filter that caches the tempo re-reads it.
    virtual void TempoChanged();
    // Called when the effect is switched on, before its audio runs: a filter
    // with long buffers commits them to memory, so that the audio thread never
    // faults fresh pages. Not on the audio thread.
    virtual void PrepareToRun();
    // Clears the signal state of this filter and the rest of the chain; the
    // effect's DSP calls it when its off-ramp has ended. Audio thread only.
    virtual void ResetChain();

    // The factory: null for an unknown id (logged) or name (silent).
    static ZPFilterBase *CreateFilterInstance(int id, float rate, int channels);
    static ZPFilterBase *CreateFilterInstanceFromName(const QString &name, float rate, int channels);
    static ZPFilterBase *DuplicateFilterInstance(ZPFilterBase *filter);
    // The 17 filter names, in type id order (ids 0..16).
    static QStringList filterNames();

    static QString formatValue(int unit, float value);
    static float mapPosition(int position, float min, float max, bool integer, const QVector<QPointF> &curve);
    static float mapPositionLinear(int position, float min, float max, bool integer);
    static QVector<QPointF> pointsFromString(const QString &text);
    // One curve point from exactly two fields that both read as numbers.
    static bool parsePoint(const QStringList &fields, QPointF *point);
    static QString pointsToString(const QVector<QPointF> &points);
    static QVector<int> parseMappings(const QString &text);
    static QString mappingsToString(const QVector<int> &mappings);
    // An integer attribute (base 10); false when it is missing or not a number.
    static bool readIntAttribute(const QDomElement &element, const QString &name, int *value);

    // Moves filter parameter filterParam (1-based) to effect parameter
    // effectParam (1..7); 0 or less removes it from every effect parameter.
    void setParamMapping(int effectParam, int filterParam);
    // The filter parameters (1-based) effect parameter i + 1 drives.
    QVector<int> getMappedParams(int i) const;
    // The effect parameters (1..7, ascending) that drive filter parameter i + 1.
    QVector<int> getEffectParamsOf(int i) const;
    // Applies effect parameter i (0-based) to this filter and the rest of the
    // chain; the number of filter parameters it drives. Audio thread only.
    int applyEffectParamToChain(int i, float position);
    void setBeatSource(IBeatProgressSource *source);
    IBeatProgressSource *beatSource() const { return m_beatSource.load(std::memory_order_acquire); }

    ZPFilterBase *nextFilter() const { return m_next; }
    void setNextFilter(ZPFilterBase *next) { m_next = next; }
    int lastResult() const { return m_lastResult.load(std::memory_order_relaxed); }
    float sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    bool isCopy() const { return m_isCopy; }
    int paramCount() const { return m_rows.size(); }
    FilterParamRow paramRow(int index) const;
    QVector<QPointF> curve(int index) const;
    QVector<FilterParamRow> paramRows() const;
    QVector<QVector<QPointF>> curves() const;
    int beatDivisionIndex() const { return m_beatDivisionIndex.load(std::memory_order_relaxed); }
    // The number of beat divisions a beat-division row selects from, their
    // labels and their lengths in bars of four beats.
    virtual int beatDivisionCount() const;
    virtual QString beatDivisionLabel(int division) const;
    virtual float beatDivisionBars(int division) const;
    // The tempo a synced row follows: the beat source's current BPM as a float,
    // or 90 BPM without a beat source. Answers without locking.
    float currentBpm() const;
    // One division at `bpm`: 60 / bpm x 4 x bars seconds, in single precision.
    static float syncedPeriod(float bpm, float bars);

protected:
    // The concrete filter's unit, called with the lock held.
    virtual bool hasUnit() const = 0;
    virtual int unitProcess(float **in, float **out, int frames) = 0;
    virtual float unitGetParam(int index) const = 0;
    virtual int unitSetParam(int index, float value) = 0;
    virtual int unitSetBypass(bool bypassed) = 0;
    virtual bool unitGetBypass() const = 0;
    virtual int unitReset() = 0;
    // After a parameter was set (a pane's graph follows it); the lock is not held.
    virtual void paramChanged(int index) {}
    // What a chain reset clears of this filter (delay lines and the like), with
    // the lock held; most filters keep their state.
    virtual void clearChainState() {}

    // Rows from the factory defaults and the descriptors (both static, `count` long).
    void initParams(const FilterParamRow *defaults, const FilterParamInfo *info, int count);
    // The base part of a copy: rate, channels, rows and curves of the source.
    void copyFrom(const ZPFilterBase &source);
    void setFormat(float rate, int channels);
    void setLastResult(int status) { m_lastResult.store(status, std::memory_order_relaxed); }
    const FilterParamRow &defaultRow(int index) const { return m_defaults[index]; }

    // One parameter child element ("param1" ...): value, min, max, curve, mappings.
    void saveParamElement(QDomElement &filter, const QString &tag, int index);
    // Reads it back; a missing or unreadable "value" sets `missingValue`.
    void loadParamElement(const QDomElement &filter, const QString &tag, int index, float missingValue);
    // "enabled" written as 1 when the unit is not bypassed; read back as a bypass.
    void saveEnabled(QDomElement &filter);
    void loadEnabled(const QDomElement &filter);
    // A finite float attribute; false when it is missing, not a number or infinite.
    static bool readFloatAttribute(const QDomElement &element, const QString &name, float *value);
    // The copy constructors' last step: the source writes itself into a temporary
    // "filter" element and this filter reads it back.
    void loadSettingsOf(ZPFilterBase &source);
    static QDomDocument settingsDocument(ZPFilterBase &source);

    // The panes' common slot bodies.
    // receiveEnableFilter: switches the bypass only when it disagrees with `enabled`.
    void enableFromPane(bool enabled);
    // receiveParamNChanged: the value into the unit, the limits and curve into the
    // row; `storeValue` also records the value in the row's value column.
    void changeParamFromPane(int index, float value, float min, float max, const QVector<QPointF> &points,
                             bool storeValue);
    // Switches a row between a beat division and a free value (the "Use BPM" box).
    void setBeatDivisionMode(int index, bool on);

    // "use-bpm" 0 when the tempo row `index` was switched to a free value ("Use
    // BPM" off); read back as that row's mode. A file without the attribute
    // loads as before: the row follows the tempo.
    void saveUseBpm(QDomElement &filter, int index);
    void loadUseBpm(const QDomElement &filter, int index);
    // ApplyEffectParam's free-value path, with the lock held: the position mapped
    // through the row's range and curve, rounded when `integer`, into the unit.
    int applyPosition(int index, int position, bool integer);
    // A row and its curve while the caller holds the lock (Process, the parameter applications).
    const FilterParamRow &lockedRow(int index) const { return m_rows[index]; }
    const QVector<QPointF> &lockedCurve(int index) const { return m_curves[index]; }
    void setBeatDivisionIndex(int division) { m_beatDivisionIndex.store(division, std::memory_order_relaxed); }

    // The audio thread's bounded try of the unit lock.
    bool tryLockForAudio();

    mutable std::mutex m_lock;

private:
    // After every change of the rows or curves (with the lock held once others can see the filter).
    void publishRows();

    ZPFilterBase *m_next = nullptr;
    std::atomic<int> m_lastResult{0};
    float m_sampleRate = 0.0f;
    int m_channels = 0;
    bool m_isCopy = false;
    QVector<QVector<QPointF>> m_curves;
    // Index 1..7: the filter parameters each effect parameter drives; 0 unused.
    std::array<QVector<int>, kMaxEffectParam + 1> m_mapping;
    std::atomic<IBeatProgressSource *> m_beatSource{nullptr};
    std::atomic<int> m_beatDivisionIndex{0};
    QVector<FilterParamRow> m_rows;
    const FilterParamRow *m_defaults = nullptr;
    const FilterParamInfo *m_info = nullptr;
    // The rows and curves as the control threads read them.
    mutable std::mutex m_publishedLock;
    QVector<FilterParamRow> m_publishedRows;
    QVector<QVector<QPointF>> m_publishedCurves;
};

// A filter over one processing unit of the common interface (getParam,
// setParam, setBypass, getBypass, reset); the concrete filter creates,
// processes and destroys it. Every call here is made with the lock held.
template <typename Unit>
class ZPUnitFilter : public ZPFilterBase
{
protected:
    bool hasUnit() const override { return m_unit != nullptr; }
    float unitGetParam(int index) const override { return m_unit ? m_unit->getParam(index) : 0.0f; }
    int unitSetParam(int index, float value) override
    {
        return m_unit ? m_unit->setParam(index, value) : kFxInvalidArgument;
    }
    int unitSetBypass(bool bypassed) override { return m_unit ? m_unit->setBypass(bypassed) : kFxInvalidArgument; }
    bool unitGetBypass() const override { return m_unit && m_unit->getBypass(); }
    int unitReset() override { return m_unit ? m_unit->reset() : kFxInvalidArgument; }

    Unit *m_unit = nullptr;
};

} // namespace dj::audio

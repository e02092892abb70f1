#pragma once

#include "common/audio_enum.h"
#include "view/skin/property_router.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

namespace dj::view {

// The "%" placeholders a text zone replaces, in table order.
enum Placeholder : int {
    PH_ALERT,
    PH_TITLE,
    PH_AUTHOR,
    PH_ALBUM,
    PH_FULLHOUR,
    PH_HOUR,
    PH_COUNTER,
    PH_PITCHRANGE,
    PH_PITCH,
    PH_KEY,
    PH_PKEY,
    PH_TIMESIGNATURE,
    PH_TIME,
    PH_PTIME,
    PH_BTIME,
    PH_SPENT,
    PH_PSPENT,
    PH_BSPENT,
    PH_BLEFT,
    PH_LEFT,
    PH_PLEFT,
    PH_NAMECUE,
    PH_CUE,
    PH_PCUE,
    PH_BCUE,
    PH_TOCUE,
    PH_PTOCUE,
    PH_BTOCUE,
    PH_FROMCUE,
    PH_PFROMCUE,
    PH_BFROMCUE,
    PH_START,
    PH_PSTART,
    PH_END,
    PH_PEND,
    PH_TOSTART,
    PH_PTOSTART,
    PH_FROMSTART,
    PH_PFROMSTART,
    PH_FROMEND,
    PH_PFROMEND,
    PH_TOTALINFO,
    PH_BPM,
    PH_PBPM,
    PH_LEVEL,
    PH_COMMENT,
    PH_CURRENTEFFECT,
    PH_MAINEFFECT,
    PH_ARRANGER_SAMPLE,
    PH_MAINSAMPLE,
    PH_SAMPLE,
    PH_LOOP,
    PH_EFFECT,
    PH_PITCH_PERCENT,
    PH_CPU,
    PH_PEFFECT1_PARAM1,
    PH_PEFFECT2_PARAM1,
    PH_PEFFECT3_PARAM1,
    PH_SLIP_MODE,
    PH_QSAMPLER,
    PH_MACRO_AMOUNT,
    PH_WETNESS,
    PH_PUBPM,
    PH_PSBPM,
    PH_SAMPLERS_PER_PAGE,
    PH_RECORDING_TIME,
    PH_LINK,
    PH_CURRENT_DOUBLE_EFFECT,
    PH_COUNT
};

// The name of a placeholder, such as "%Pbpm".
QString placeholderName(Placeholder id);

enum class PlaceholderGroup { Sample, EffectName, Key, Pitch, Bpm, Tempo, Position };

// What the zone contributes to a substitution, read at each call.
struct ZoneState
{
    int channel = 0;
    bool editable = false;
    bool highlighted = false;
    bool upperCase = false;
    // The current alternative's counter-restart flag.
    bool counterRestart = true;
    // Width of the zone and its widget font, for eliding cue names.
    int width = 0;
    QFont widgetFont;
    QColor normalColor;
    QString shownText;         // "%alert"
    QString recordingTimeText; // "%recording_time"
    QString libraryTotals;     // "%totalinfo"
};

struct Substitution
{
    QString text;
    // The colour the current alternative takes (a key's colour, a sampler
    // cell's); invalid when it keeps its own.
    QColor colour;
    // The zone's 1000 ms update timer is to be (re)started.
    bool restartUpdateTimer = false;
};

// What a stored property asks of the zone beyond the values kept here.
struct PlaceholderUpdate
{
    enum class Editor {
        None,
        Substituted,    // editor text = the substitution of the current alternative
        BpmText,        // editor text = bpmText(bpm())
        BpmTwoDecimals, // editor text = bpm() with two decimals
        EditModeOn,     // transparent background, grey text
        EditModeOff,    // text = bpm() with two decimals, transparent background, white text
        TapTempo,       // text = editorValue with two decimals (when not 0), flash, grey text
    };
    bool dirty = false;
    // A tempo report reached a zone with a tempo-dependent placeholder.
    bool pitchFlash = false;
    Editor editor = Editor::None;
    double editorValue = 0;
};

// The placeholders of one text zone: which ones its current text holds, the
// engine values they show (cached from properties, never asked for) and the
// substitution itself. GUI thread only.
class TextPlaceholders
{
public:
    TextPlaceholders();
    TextPlaceholders(const TextPlaceholders &) = delete;
    TextPlaceholders &operator=(const TextPlaceholders &) = delete;
    ~TextPlaceholders();

    // Presence flags and groups of text (a case-insensitive search).
    void scan(const QString &text);
    bool has(Placeholder id) const;
    bool hasGroup(PlaceholderGroup group) const;

    // Stores an engine property the placeholders show; channel filtering included.
    PlaceholderUpdate takeProperty(AUDIOEnum code, int channel, const QVariant &value, const ZoneState &zone);
    // The engine's per-tick position snapshot; true when the zone must repaint.
    bool takePositions(int channel, const QVariant &value, int zoneChannel);
    // The engine's visual data (processor load); true when it changed.
    bool takeVisuals(const QVariant &value);
    // A finished analysis of path found bpm; true when it is the loaded track's.
    bool takeAnalysedBpm(const QString &path, float bpm);

    Substitution substitute(const QString &text, const ZoneState &zone);
    QString cachedText() const;

    // The "%counter" stopwatch.
    bool counterStarted() const;
    qint64 counterElapsedMs() const;
    void restartCounter();

    double bpm() const;
    // The loaded track's path, as the media information gives it.
    QString mediaPath() const;

    // The BPM in the precision of the "bpm-high-precision" setting.
    static QString bpmText(double bpm);
    // The property codes a zone on channel stores, for the hub's router.
    static QVector<PropertyInterest> interests(int channel);

private:
    struct Values;
    std::unique_ptr<Values> m;
};

// " 03:07.4": sign (blank or "-"), minutes of at least two digits, seconds,
// and with tenths the tenths digit; truncated.
QString timeText(qint64 ms, bool tenths);

// The 24 keys, 0-11 major A..G#, 12-23 minor a..g#.
QString keyName(int index, bool standardNotation);
QColor keyColour(int index);
// The colour a key's name is written in: the key's colour, lightened where
// it is too dark to read on the program's dark panels (the blues and violets);
// its hue stays.
QColor keyTextColour(int index);

} // namespace dj::view

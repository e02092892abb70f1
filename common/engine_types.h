#pragma once

// Value records that travel inside QVariant payloads of the engine's property
// and error messages. Headless: only Qt Core and QImage.

#include "common/audio_enum.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <type_traits>

namespace dj {

// Error codes carried by the error signals, with a UIDJError payload.
enum DJErrorEnum : qint32 {
    DJ_ERROR_OUTPUT_SETUP = 0,      // nothing configured, no master channel, device lost or back
    DJ_ERROR_BEAT_GRID = 1,
    DJ_ERROR_SAMPLE_LOAD = 5,       // sample cannot be loaded or is too long
    DJ_ERROR_SAMPLE_EXTRACT = 6,    // sample or loop extraction refused
    DJ_ERROR_RECORDING = 7,
    DJ_ERROR_TRACK_OPEN = 8,        // track cannot be opened, saved-loop action refused
    DJ_ERROR_OUTPUT_STATUS = 9,     // outputs opened, device reconnected, streaming download failed
    DJ_ERROR_AUTOMIX = 10,          // automix, playlist and recording messages
    DJ_ERROR_STREAMING = 12,        // streaming download or locker operation failed
};

// Play mode of a sampler cell.
// The kind of a deck loop. KeepLoopType is only an argument: the loop keeps its kind.
enum LoopTypeEnum : qint32 {
    LOOP_PLAIN = 0,
    LOOP_SLICER_REGION = 1,
    LOOP_SLICE_SELECTION = 2,
    LOOP_SAVED = 3,
    LOOP_KEEP_TYPE = 4,
    LOOP_QUANTISED_JUMP = 5,
    LOOP_SAVED_LOOP_JUMP = 6,
};

// A pad's colour index; the colours behind the indexes belong to the views.
enum PadColors : qint32 {
    PAD_COLOR_DEFAULT = 4,
};

enum class SampleType : qint32 {
    TriggerLoop = 0,
    Trigger = 1,
    GateLoop = 2,
    Gate = 3,
    ToggleLoop = 4,
    Toggle = 5,
};

// The engine's report of one engine parameter.
struct AudioProp
{
    double position = 0.0;     // on the controller scale 0..32766; the step index when stepped
    double value = 0.0;        // in the parameter's own unit
    double defaultValue = 0.0;
    bool flag = false;
    bool stepped = false;
};

// Per-tick snapshot of deck, sampler and master positions (code 2).
// Sampler arrays are deck-major: deck 1 slots 1-4, then deck 2 ...
struct AudioSongPos
{
    static constexpr int kDecks = 4;
    static constexpr int kSamplerSlots = 16;

    AudioSongPos();

    // The positions read as a flat table of doubles: entries 1-4 are the deck
    // play positions, 22-37 the sampler slot positions; every other entry is -1.
    double entry(int index) const;

    qint32 masterDeck = -1;                 // 0-based, -1 for none
    double deckPositions[kDecks];           // seconds, -1 without track
    double tempoRatios[kDecks];             // deck tempo / clock tempo, 0 without clock tempo
    double masterBarPhase = 0.0;            // beats within the 4-beat bar, -1 when the clock stops
    double deckBarPhases[kDecks];
    double deckOffsets[kDecks];             // beats to the master
    double samplerProgress[kSamplerSlots];  // position within the sample, -1 without sample
    qint32 samplerPositions[kSamplerSlots]; // -1 without sample
    double samplerBeatPhases[kSamplerSlots];
};

// Per-tick level report (code 38). Peaks are ordered master, deck 1..4.
struct VisualsSource
{
    qint32 reserved = {};
    float load = {};     // 0..1, -1 without output
    float battery = {};  // charge / 100
    float left[5] = {};
    float right[5] = {};
    float extra[4] = {};
};

// Pitch overview (code 24 on channel 0): block 0 is the master, 1-4 the decks.
struct FullPitchInfo
{
    struct Block
    {
        AudioProp pitch;
        double ratio = 0.0;
        double tempo = 0.0; // BPM
    };
    Block blocks[5];
};

struct AUDIOLength
{
    double length = 0.0; // seconds
    qint64 fromSampler = 0; // 1 for a sampler slot's sample, 0 for a deck's track
    QString name;           // track path or sample name
};

struct AudioCue
{
    QString path;
    qint32 number = -1; // 0 main cue, 1-8 hot cues, 1000 and above special and phrase cues
    double position = -1.0; // seconds
    qint64 frames = -1;
    QString name;
    float loopLength = 0.0f; // beats of a saved loop, 0 for a plain cue
    qint32 type = 4;         // colour index
    bool active = false;     // saved loop active
};

struct AUDIOLoop
{
    double start = -1.0;    // seconds, -1 without loop start
    double length = 0.0;    // seconds
    double beats = 1.0;
    bool cueLoop = false;   // set from a cue or saved loop, or a cue lies at the start
    bool loopInPressed = false;
    bool loopInMove = false;
    bool loopOutMove = false;
    bool loopRoll = false;
    qint32 armedSavedLoop = -1; // cue number, -1 for none
};

// One beat of a beat grid: two positions and a value.
struct BeatRecord
{
    double position = 0.0; // the beat's time, seconds from the track start
    double position2 = 0.0;
    float value = 0.0f;
};

struct AUDIOBPMResults
{
    double bpm = 90.0;
    qint32 timeSignature = -1;
    qint32 referenceIndex = -1;
    double firstBeat = 0.0; // seconds
    QString path;
    bool overwrite = false;
    QVector<BeatRecord> beats;
    QVector<AudioCue> bars;
};

struct AUDIOKeyResults
{
    qint32 key = -1; // 0..23, -1 unknown
    float keyValue = 0.0f; // the detector's strength of the key
    float tuning = 0.0f;   // Hz of the detected concert A, 0 when not measured
    QString path;
    qint32 overwrite = 0;
};

struct AudioMediaInfo
{
    qint32 owner = 0; // deck number while a deck holds the record
    QString path;
    QString fileName;
    QString artist;
    QString title;
    QString album;
    QString genre;
    QString year;
    QString comment;
    QString trackNumber;
    QString composer;
    QString albumArtist;
    float bpm = 0.0f;
    double duration = 0.0; // seconds
    double bitrate = 0.0;  // kbit/s
    qint32 sampleRate = 0;
    QImage cover;
    QString coverPath;
    AUDIOKeyResults keyResults;
    double firstBeat = 0.0; // seconds
    QByteArray waveform;
    QMap<int, AudioCue> cues;
    qint32 rating = 0;
    float loudness = -9999.0f; // the track's gain value; -9999 unknown
    float danceability = 0.0f; // 0 when not analysed
    bool audioRead = true;     // false when the media probe could not open the file's audio
};

// One sample of a sample pack.
struct PackSample
{
    QString title; // empty for an empty cell
    QString artist;
    QString album;
    QString genre;
    QString year;
    QString file;
    QString color;
    QString key;
    float bpm = 0.0f;
    float length = 0.0f; // seconds
    qint32 type = 0;     // a SampleType value
};

struct AUDIOPackInfo
{
    qint32 mode = -1;
    AudioMediaInfo media;
    qint32 defaultSampleType = 0;
    QVector<QVector<PackSample>> samples; // per sampler, per cell
    QString coverPath;
    float quantization = 1.0f;
    qint32 quantizationOn = 1;
};

// The payload of every error message.
struct UIDJError
{
    qint32 code = 0;
    QString text;         // translated, may be empty
    qint32 priority = 0;  // display priority in the alert zone
    qint32 channel = 0;   // deck, 0 for global
};

// An analysis message. The state and the error record are the two ints, the
// text and the two ints between the kinds and the path.
struct AudioAnalyzeData
{
    QSet<int> kinds;
    qint32 state = 0; // 1 progress, 2 done, 3 failed
    UIDJError error;
    QString path;
    float progress = 0.0f; // percent
    float bpm = 0.0f;
    qint32 key = 0;
    qint32 overwrite = 0;
    qint32 current = 0;
    qint32 total = 0;
    float loudness = 0.0f;
    qint32 sampleRate = 0;
    float danceability = 0.0f;
    QByteArray waveform;
};

struct SamplerSlotInfo
{
    qint32 slot = 0;          // 1-4
    QStringList samples;      // paths
    qint32 currentCell = -1;  // 0-based, -1 for none
    QStringList cellNames;
    QVector<int> cellValues;  // SampleType values
    QStringList cellTexts;
    AudioProp volume;
    bool playing = false;
    bool recording = false;
};

struct AUDIODeckSamplersInfo
{
    QVector<SamplerSlotInfo> samplerSlots; // one per existing slot, in slot order
    qint32 changedSlot = 0; // 1-4
    qint32 pageCount = 1;
    qint32 currentPage = 0;
};

struct SamplerPageInfo
{
    qint32 pageCount = 1;
    qint32 currentPage = 0;
};

struct SampleCellInfo
{
    qint32 cellIndex = 0;
    qint32 playMode = 0; // a SampleType value
    QString name;        // colour name
};

// One effect of a deck's effect unit as the views show it.
struct AUDIOEffectInfo
{
    qint32 id = 0; // the effect's index in its unit when it was added
    QString name;
    bool enabled = false;
    AudioProp params[6];
    QString texts[6]; // each parameter's display text
};

struct AUDIOEffects
{
    QVector<AUDIOEffectInfo> effects;
    QVector<int> slotEffects; // effect slot -> index into effects
    qint32 current = 0;
};

struct AUDIODoubleEffects
{
    QStringList names;
    qint32 current = 0; // from 1, 0 for none
};

// Index 0 and 1 are the two effect units; "all decks" is the channel 0 switch.
struct AUDIOEffectBankActivationStatus
{
    float wetness[2] = {};
    bool deckBank[2] = {};
    bool allDecksBank[2] = {};
};

struct AUDIOEffectLimitInfo
{
    qint32 bank = 0;  // 0 or 1
    qint32 lower = 0; // 1 lower limit, 0 upper limit
    qint32 limit = 0; // 0..32766
    qint32 slot = 0;
};

struct AUDIOSlicer
{
    QVector<int> slices;
};

struct AUDIOCircularBufferStatus
{
    double fill = 0.0;
};

struct AUDIOWaveformZoomLevel
{
    qint64 index = 0;
    double factor = 1.0;
    double controllerPosition = 0.0; // index / 11 * 32766
};

struct AudioRecord
{
    QString file;
    qint64 running = 0; // non-zero while the recorder thread runs
};

// An encoding report (code 120). The error fields are those of a UIDJError,
// its code widened to 64 bits.
struct AudioEncodeData
{
    qint32 state = 0; // 1 progress, 2 finished, 3 error
    qint64 errorCode = 0;
    QString errorText;
    qint32 errorPriority = 0;
    qint32 errorChannel = 0;
    QString file;
    double percent = 0.0;
};

struct AutomixData
{
    qint32 position = 0; // index of the current track in the queue + 1
    bool smartMix = false;
    qint32 queueSize = 0;
    qint32 playedCount = 0;
};

struct velocity_data
{
    bool valid = false;
    qint32 velocity = 0; // 0..32766
};

// Payload of AUDIO_RECORD_CONFIRM; the answer comes back by a signal with the id.
struct RecordConfirmRequest
{
    qint32 id = 0;
};

static_assert(sizeof(AudioProp) == 32, "AudioProp is a 32-byte block");
static_assert(sizeof(FullPitchInfo::Block) == 48, "pitch blocks are 48 bytes");
static_assert(sizeof(FullPitchInfo) == 5 * 48, "five pitch blocks");
static_assert(sizeof(VisualsSource) == 17 * 4, "seventeen 32-bit values");
static_assert(sizeof(AUDIOEffectBankActivationStatus) == 12, "two floats and four flags");
static_assert(sizeof(AutomixData) == 16, "four 32-bit slots");
static_assert(sizeof(velocity_data) == 8, "a 64-bit record");
static_assert(std::is_trivially_copyable<AudioProp>::value, "plain record");
static_assert(std::is_trivially_copyable<AudioSongPos>::value, "plain record");
static_assert(std::is_trivially_copyable<VisualsSource>::value, "plain record");
static_assert(std::is_trivially_copyable<FullPitchInfo>::value, "plain record");
static_assert(std::is_trivially_copyable<AUDIOLoop>::value, "plain record");
static_assert(std::is_trivially_copyable<SamplerPageInfo>::value, "plain record");
static_assert(std::is_trivially_copyable<AUDIOEffectBankActivationStatus>::value, "plain record");
static_assert(std::is_trivially_copyable<AUDIOEffectLimitInfo>::value, "plain record");
static_assert(std::is_trivially_copyable<AUDIOCircularBufferStatus>::value, "plain record");
static_assert(std::is_trivially_copyable<AUDIOWaveformZoomLevel>::value, "plain record");
static_assert(std::is_trivially_copyable<AutomixData>::value, "plain record");
static_assert(std::is_trivially_copyable<velocity_data>::value, "plain record");
static_assert(std::is_trivially_copyable<RecordConfirmRequest>::value, "plain record");

// Registers every engine value type under its "dj::" name, plus the short
// names "AUDIOEnum" and "DJErrorEnum" that namespaced signal signatures use,
// and the shared vocabulary of common/. Idempotent and thread-safe.
void registerEngineMetaTypes();

} // namespace dj

Q_DECLARE_METATYPE(dj::DJErrorEnum)
Q_DECLARE_METATYPE(dj::SampleType)
Q_DECLARE_METATYPE(dj::LoopTypeEnum)
Q_DECLARE_METATYPE(dj::PadColors)
Q_DECLARE_METATYPE(dj::AudioProp)
Q_DECLARE_METATYPE(dj::AudioSongPos)
Q_DECLARE_METATYPE(dj::VisualsSource)
Q_DECLARE_METATYPE(dj::FullPitchInfo)
Q_DECLARE_METATYPE(dj::AUDIOLength)
Q_DECLARE_METATYPE(dj::AudioCue)
Q_DECLARE_METATYPE(dj::AUDIOLoop)
Q_DECLARE_METATYPE(dj::BeatRecord)
Q_DECLARE_METATYPE(dj::AUDIOBPMResults)
Q_DECLARE_METATYPE(dj::AUDIOKeyResults)
Q_DECLARE_METATYPE(dj::AudioMediaInfo)
Q_DECLARE_METATYPE(dj::PackSample)
Q_DECLARE_METATYPE(dj::AUDIOPackInfo)
Q_DECLARE_METATYPE(dj::UIDJError)
Q_DECLARE_METATYPE(dj::AudioAnalyzeData)
Q_DECLARE_METATYPE(dj::SamplerSlotInfo)
Q_DECLARE_METATYPE(dj::AUDIODeckSamplersInfo)
Q_DECLARE_METATYPE(dj::SamplerPageInfo)
Q_DECLARE_METATYPE(dj::SampleCellInfo)
Q_DECLARE_METATYPE(dj::AUDIOEffectInfo)
Q_DECLARE_METATYPE(dj::AUDIOEffects)
Q_DECLARE_METATYPE(dj::AUDIODoubleEffects)
Q_DECLARE_METATYPE(dj::AUDIOEffectBankActivationStatus)
Q_DECLARE_METATYPE(dj::AUDIOEffectLimitInfo)
Q_DECLARE_METATYPE(dj::AUDIOSlicer)
Q_DECLARE_METATYPE(dj::AUDIOCircularBufferStatus)
Q_DECLARE_METATYPE(dj::AUDIOWaveformZoomLevel)
Q_DECLARE_METATYPE(dj::AudioRecord)
Q_DECLARE_METATYPE(dj::AudioEncodeData)
Q_DECLARE_METATYPE(dj::AutomixData)
Q_DECLARE_METATYPE(dj::velocity_data)
Q_DECLARE_METATYPE(dj::RecordConfirmRequest)

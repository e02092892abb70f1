/*
 * Checks the value records that the engine sends to its listeners inside QVariant: their
 * registered names and sizes, field layout, defaults, copying and delivery between threads. Every
 * test runs on a fixture that registers the meta types first, since lookups by name and queued
 * signals depend on that. Two tables drive the larger tests: payloadCases pairs filled records
 * with matchers for the cross-thread test, and recordFields lists fields in memory order for the
 * layout test. Adding or moving a field in a listed record therefore means changing its rows here
 * too. The copy tests split into records compared as raw bytes and records that own texts, lists
 * or images.
 */
#include "common/engine_types.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>
#include <tuple>

namespace dj {

// Emits every queued payload from the thread it lives in.
class EngineTypesEmitter : public QObject
{
    Q_OBJECT
public:
    // One emission to come; its index in the list is sent as the channel, which lets the
    // receiver's side check order as well as content.
    struct Message
    {
        AUDIOEnum code;
        QVariant value;
    };
    // Filled by the test before the emitter moves to its thread and starts emitting, so no lock
    // guards it.
    QVector<Message> messages;
    UIDJError error;

public slots:
    // Runs in the emitter's thread because it is invoked through a queued call. Property messages
    // go out in list order and the single error goes last.
    void emitAll()
    {
        for (int i = 0; i < messages.size(); ++i)
            emit send_audio_property_changed(messages[i].code, i, messages[i].value);
        // Here the channel is the record's own, not an index, so the same number travels both as
        // an argument and inside the payload.
        emit stream_error(DJ_ERROR_TRACK_OPEN, error.channel, QVariant::fromValue(error));
    }

signals:
    // The enum names are spelled without the namespace, and queued delivery looks argument types
    // up by that spelling. This is why "AUDIOEnum" and "DJErrorEnum" must be registered beside
    // their qualified forms.
    void send_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void stream_error(DJErrorEnum property, int channel, QVariant value);
};

// Collects what arrives so the test can inspect it afterwards. It stays in the test's thread, so
// queued slots run there and its lists are touched by one thread only.
class EngineTypesReceiver : public QObject
{
    Q_OBJECT
public:
    struct Message
    {
        AUDIOEnum code;
        int channel;
        QVariant value;
    };
    QVector<Message> properties;
    QVector<QPair<DJErrorEnum, QVariant>> errors;
    // Overwritten by each property message, so it ends up naming the thread that handled the last
    // one; errors do not update it.
    QThread *receivingThread = nullptr;

public slots:
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value)
    {
        receivingThread = QThread::currentThread();
        properties.append({property, channel, value});
    }
    void received_error(DJErrorEnum property, int channel, QVariant value)
    {
        // The test reads the channel from the UIDJError payload instead.
        Q_UNUSED(channel);
        errors.append({property, value});
    }
};

} // namespace dj

namespace {

using namespace dj;

// Base of all tests here, giving each one registered meta types whatever order or selection the
// tests run in.
class EngineTypes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Called twice on purpose of the check: registration has to tolerate repetition, and every
        // test then works with the result of a repeated call.
        registerEngineMetaTypes();
        registerEngineMetaTypes();
    }
};


// A payload, and whether a received variant holds the same record.
struct PayloadCase
{
    // Appears in failure messages only; it is not looked up as a type name.
    const char *name;
    AUDIOEnum code;
    QVariant value;
    // Holds its own copy of the sent record, so it can be called long after the local record in
    // payloadCases is gone.
    std::function<bool(const QVariant &)> matches;
};

// Wraps a record for sending and builds its matcher. The field function picks what to compare, so
// the record needs no equality operator of its own.
template <typename T, typename Field>
PayloadCase payload(const char *name, AUDIOEnum code, const T &value, Field field)
{
    // The type id is tested before the cast, because qvariant_cast turns a variant of an unrelated
    // type into a default record, which could otherwise be mistaken for a received one.
    return {name, code, QVariant::fromValue(value), [value, field](const QVariant &received) {
                return received.userType() == qMetaTypeId<T>()
                    && field(qvariant_cast<T>(received)) == field(value);
            }};
}

// Builds one filled record per payload type. The chosen fields are set away from their defaults,
// for example key 17 where the default is -1, so a record that lost its contents on the way fails
// its matcher.
QVector<PayloadCase> payloadCases()
{
    QVector<PayloadCase> cases;

    AudioProp prop;
    prop.value = 7.5;
    prop.stepped = true;
    cases << payload("AudioProp", AUDIO_GAIN, prop,
                     [](const AudioProp &p) { return std::make_tuple(p.value, p.stepped); });

    AudioSongPos songPos;
    // Deck index 2 is read back as entry 3 and sampler index 15 as entry 37, so the matcher
    // exercises both ranges of entry().
    songPos.deckPositions[2] = 12.25;
    songPos.samplerProgress[15] = 0.75;
    cases << payload("AudioSongPos", AUDIO_SONG_POSITIONS, songPos,
                     [](const AudioSongPos &p) { return std::make_tuple(p.entry(3), p.entry(37)); });

    // The empty braces give every field that is not set below a defined zero value.
    VisualsSource visuals = {};
    visuals.right[4] = 0.5f;
    cases << payload("VisualsSource", AUDIO_VISUALS, visuals,
                     [](const VisualsSource &v) { return v.right[4]; });

    FullPitchInfo pitch;
    pitch.blocks[4].pitch.position = 0.25;
    pitch.blocks[4].tempo = 128.0;
    cases << payload("FullPitchInfo", AUDIO_PITCH, pitch, [](const FullPitchInfo &p) {
        return std::make_tuple(p.blocks[4].pitch.position, p.blocks[4].tempo);
    });

    AUDIOLength length;
    length.name = QStringLiteral("/music/a.mp3");
    cases << payload("AUDIOLength", AUDIO_LENGTH, length, [](const AUDIOLength &l) { return l.name; });

    AudioCue cue;
    cue.name = QStringLiteral("Drop");
    cue.frames = 441000;
    cases << payload("AudioCue", AUDIO_CUE, cue,
                     [](const AudioCue &c) { return std::make_tuple(c.name, c.frames); });

    AUDIOLoop loop;
    loop.armedSavedLoop = 3;
    cases << payload("AUDIOLoop", AUDIO_LOOP, loop, [](const AUDIOLoop &l) { return l.armedSavedLoop; });

    AUDIOBPMResults bpm;
    // The three numbers are position, position2 and value. The matcher reads through value(0),
    // which yields a default beat with position 0.0 if the list arrived empty, so the comparison
    // with 1.5 fails without an out-of-range access.
    bpm.beats.append({1.5, 0.25, 0.5f});
    cases << payload("AUDIOBPMResults", AUDIO_BPM_RESULTS, bpm,
                     [](const AUDIOBPMResults &b) { return b.beats.value(0).position; });

    AUDIOKeyResults key;
    key.key = 17;
    cases << payload("AUDIOKeyResults", AUDIO_KEY_RESULTS, key, [](const AUDIOKeyResults &k) { return k.key; });

    AudioMediaInfo media;
    // Reuses the cue named "Drop" from above, which tests a record held in a map inside another
    // record.
    media.cues.insert(2, cue);
    media.cover = QImage(2, 2, QImage::Format_RGB32);
    media.cover.fill(Qt::red);
    cases << payload("AudioMediaInfo", AUDIO_MEDIA_INFO, media, [](const AudioMediaInfo &m) {
        return std::make_tuple(m.cues.value(2).name, m.cover.pixel(1, 1));
    });

    AUDIOPackInfo pack;
    // Two inner lists of one sample each, with only the second one named, so the matcher also
    // notices if the order of the lists is lost.
    pack.samples = {{PackSample()}, {PackSample()}};
    pack.samples[1][0].file = QStringLiteral("kick.wav");
    cases << payload("AUDIOPackInfo", AUDIO_PACK_INFO, pack,
                     [](const AUDIOPackInfo &p) { return p.samples.value(1).value(0).file; });

    AudioAnalyzeData analyze;
    // The whole set is compared, along with a text inside the nested error record.
    analyze.kinds = {1, 4};
    analyze.error.text = QStringLiteral("failed");
    cases << payload("AudioAnalyzeData", AUDIO_ANALYZE, analyze, [](const AudioAnalyzeData &a) {
        return std::make_tuple(a.kinds, a.error.text);
    });

    AUDIODeckSamplersInfo samplers;
    SamplerSlotInfo slot;
    slot.cellNames = QStringList{QStringLiteral("red")};
    samplers.samplerSlots.append(slot);
    cases << payload("AUDIODeckSamplersInfo", AUDIO_DECK_SAMPLERS, samplers,
                     [](const AUDIODeckSamplersInfo &s) { return s.samplerSlots.value(0).cellNames; });

    SamplerPageInfo pages;
    pages.pageCount = 3;
    cases << payload("SamplerPageInfo", AUDIO_SAMPLER_PAGES, pages,
                     [](const SamplerPageInfo &p) { return p.pageCount; });

    SampleCellInfo cell;
    cell.name = QStringLiteral("blue");
    cases << payload("SampleCellInfo", AUDIO_SAMPLER_DEFAULT_TYPE, cell,
                     [](const SampleCellInfo &c) { return c.name; });

    // A bare enum value travels like a record, so the matcher compares it whole. It shares its
    // property code with the SampleCellInfo above: the code alone does not tell a listener which
    // type the variant holds.
    cases << payload("SampleType", AUDIO_SAMPLER_DEFAULT_TYPE, SampleType::GateLoop,
                     [](SampleType t) { return t; });

    AUDIOEffects effects;
    AUDIOEffectInfo effect;
    effect.params[5].value = 0.125;
    effects.effects.append(effect);
    cases << payload("AUDIOEffects", AUDIO_EFFECTS, effects,
                     [](const AUDIOEffects &e) { return e.effects.value(0).params[5].value; });

    AUDIODoubleEffects filters;
    filters.names = QStringList{QStringLiteral("LP"), QStringLiteral("HP")};
    cases << payload("AUDIODoubleEffects", AUDIO_FILTER_EFFECTS, filters,
                     [](const AUDIODoubleEffects &f) { return f.names; });

    AUDIOEffectBankActivationStatus bank;
    bank.allDecksBank[1] = true;
    cases << payload("AUDIOEffectBankActivationStatus", AUDIO_EFFECT_BANK_ASSIGN, bank,
                     [](const AUDIOEffectBankActivationStatus &b) { return b.allDecksBank[1]; });

    AUDIOEffectLimitInfo limit;
    limit.limit = 16383;
    cases << payload("AUDIOEffectLimitInfo", AUDIO_EFFECT_LIMIT, limit,
                     [](const AUDIOEffectLimitInfo &l) { return l.limit; });

    AUDIOSlicer slicer;
    slicer.slices = {2, 5};
    cases << payload("AUDIOSlicer", AUDIO_SLICER, slicer, [](const AUDIOSlicer &s) { return s.slices; });

    AUDIOCircularBufferStatus buffer;
    buffer.fill = 0.5;
    cases << payload("AUDIOCircularBufferStatus", AUDIO_DECK_RECORD_BUFFER, buffer,
                     [](const AUDIOCircularBufferStatus &b) { return b.fill; });

    AUDIOWaveformZoomLevel zoom;
    zoom.index = 5;
    cases << payload("AUDIOWaveformZoomLevel", AUDIO_WAVEFORM_ZOOM, zoom,
                     [](const AUDIOWaveformZoomLevel &z) { return z.index; });

    AudioRecord record;
    record.file = QStringLiteral("rec.wav");
    cases << payload("AudioRecord", AUDIO_RECORD, record, [](const AudioRecord &r) { return r.file; });

    AudioEncodeData encode;
    encode.percent = 42.5;
    cases << payload("AudioEncodeData", AUDIO_ENCODE_PROGRESS, encode,
                     [](const AudioEncodeData &e) { return e.percent; });

    AutomixData automix;
    automix.queueSize = 9;
    cases << payload("AutomixData", AUDIO_AUTOMIX_DATA, automix,
                     [](const AutomixData &a) { return a.queueSize; });

    velocity_data velocity;
    velocity.velocity = 20000;
    cases << payload("velocity_data", AUDIO_ASSISTANT, velocity,
                     [](const velocity_data &v) { return v.velocity; });

    RecordConfirmRequest confirm;
    confirm.id = 77;
    cases << payload("RecordConfirmRequest", AUDIO_RECORD_CONFIRM, confirm,
                     [](const RecordConfirmRequest &r) { return r.id; });

    // Sent here as an ordinary property payload; the emitter separately sends another UIDJError
    // through stream_error.
    UIDJError error;
    error.priority = 92;
    cases << payload("UIDJError", AUDIO_ANALYZE, error, [](const UIDJError &e) { return e.priority; });

    return cases;
}

// One field of a default-constructed record: where it lies, how wide it is
// and what it holds. An invalid expected value: the record leaves it open.
struct FieldRow
{
    std::string name;
    // Distance in bytes from the start of the record, measured on a live object.
    std::ptrdiff_t offset;
    size_t width;
    // Limits the gap allowed before this field: padding is always shorter than the alignment of
    // what follows it.
    size_t alignment;
    // The width written in the table by hand, checked against the real one in width.
    size_t expectedWidth;
    QVariant value;
    QVariant expected;
};

// One record's fields, in order, and the record's own size and alignment.
struct RecordRows
{
    // Size and alignment are needed for the end of the record, where the padding after the last
    // field is checked.
    size_t size;
    size_t alignment;
    std::vector<FieldRow> fields;
};

// The widths of the field kinds; k32Bit and k64Bit for fields known only by their width.
constexpr size_t k32Bit = 4;
constexpr size_t k64Bit = 8;
constexpr size_t kInt = 4;
constexpr size_t kInt64 = 8;
constexpr size_t kDouble = 8;
constexpr size_t kFloat = 4;
constexpr size_t kByte = 1;
// Follows the platform, being 8 bytes on a 64-bit build and 4 on a 32-bit one.
constexpr size_t kPointer = sizeof(void *);
// A QString object has the same size whatever text it holds, because the characters lie outside
// it.
constexpr size_t kText = sizeof(QString);
// One constant serves lists of any element type, since the container object only refers to its
// elements and its size does not depend on them.
constexpr size_t kList = sizeof(QVector<int>);

// QImage has no isEmpty(), so this overload maps emptiness to a null image; being a plain
// function, it is preferred to the template below.
bool isEmpty(const QImage &image)
{
    return image.isNull();
}

template <typename T>
bool isEmpty(const T &container)
{
    return container.isEmpty();
}

// Adds the rows of one record's fields, in the order they are listed; the
// widths are those the value-type table gives, not the types' own sizes.
template <typename Record>
class Fields
{
public:
    // Appends an entry to records and keeps a reference to that entry's field list. The next
    // append may move the entries and end that reference, so a Fields object must be finished with
    // before another is made; recordFields does this by using each one as a temporary within a
    // single statement.
    Fields(const char *record, std::vector<RecordRows> &records)
        : m_record(record)
        , m_rows(records.emplace_back(RecordRows{sizeof(Record), alignof(Record), {}}).fields)
    {
    }

    // A number or flag that holds `expected`, compared as the field's own type.
    template <typename T, typename E>
    Fields &field(const char *name, T Record::*member, size_t width, const E &expected)
    {
        // Converting the expected value to T puts the same type in both variants. For
        // AudioCue::frames the literal -1 is an int and becomes a 64-bit -1 before it is compared.
        return add(name, member, width, QVariant::fromValue(m_defaults.*member), QVariant::fromValue(T(expected)));
    }
    // A text, list, map or image that is empty.
    template <typename T>
    Fields &empty(const char *name, T Record::*member, size_t width)
    {
        // Stores the answer to "is it empty" rather than the contents, so the variant needs no
        // support for the container type, and a failure reads "false instead of true".
        return add(name, member, width, isEmpty(m_defaults.*member), true);
    }
    // A field whose default the record leaves open.
    template <typename T>
    Fields &open(const char *name, T Record::*member, size_t width)
    {
        // The invalid variants make the test skip the value, while position and width are still
        // checked.
        return add(name, member, width, QVariant(), QVariant());
    }
    // A record inside the record, read through `part`.
    template <typename T, typename Part, typename E>
    Fields &nested(const char *name, T Record::*member, Part part, const E &expected)
    {
        using Value = decltype(part(m_defaults.*member));
        // Takes the type's own size as the expected width, so the table states none for an
        // embedded record. One value chosen by part stands for its defaults.
        return add(name, member, sizeof(T), QVariant::fromValue(part(m_defaults.*member)),
                   QVariant::fromValue(Value(expected)));
    }

private:
    // Every kind of row ends here. Returning *this lets the calls be chained in field order.
    template <typename T>
    Fields &add(const char *name, T Record::*member, size_t width, const QVariant &value, const QVariant &expected)
    {
        // The offset is the distance between two addresses in the default object. This works with
        // a pointer to member and does not need offsetof, which is only sure to work for
        // standard-layout types.
        const auto *base = reinterpret_cast<const char *>(&m_defaults);
        const auto *field = reinterpret_cast<const char *>(&(m_defaults.*member));
        m_rows.push_back(
            {std::string(m_record) + '.' + name, field - base, sizeof(T), alignof(T), width, value, expected});
        return *this;
    }

    const char *m_record;
    // Refers into the caller's vector, so the rows outlive this object.
    std::vector<FieldRow> &m_rows;
    // Source of both the default values and the addresses; const, so reading it cannot disturb the
    // defaults.
    const Record m_defaults{};
};

// Every record's fields in their order, with their widths and the values a
// default-constructed record holds.
std::vector<RecordRows> recordFields()
{
    // Each statement below creates a temporary Fields, fills its rows and destroys it before the
    // next record is appended. Rows must follow the order of the fields in memory, or the test
    // stops at the first one out of place.
    std::vector<RecordRows> records;
    // Worked through: the doubles lie at 0, 8 and 16 and the two flags at 24 and 25, so the fields
    // end at 26. The record is 32 bytes, and the 6 left over are fewer than its alignment of 8.
    Fields<AudioProp>("AudioProp", records)
        .field("position", &AudioProp::position, kDouble, 0.0)
        .field("value", &AudioProp::value, kDouble, 0.0)
        .field("defaultValue", &AudioProp::defaultValue, kDouble, 0.0)
        .field("flag", &AudioProp::flag, kByte, false)
        .field("stepped", &AudioProp::stepped, kByte, false);
    Fields<AUDIOLength>("AUDIOLength", records)
        .field("length", &AUDIOLength::length, kDouble, 0.0)
        .field("fromSampler", &AUDIOLength::fromSampler, k64Bit, 0)
        .empty("name", &AUDIOLength::name, kText);
    // With 8-byte texts, number ends at 12 and position starts at 16; the gap of 4 is below the
    // alignment of a double and passes as padding.
    Fields<AudioCue>("AudioCue", records)
        .empty("path", &AudioCue::path, kText)
        .field("number", &AudioCue::number, kInt, -1)
        .field("position", &AudioCue::position, kDouble, -1.0)
        .field("frames", &AudioCue::frames, kInt64, -1)
        .empty("name", &AudioCue::name, kText)
        .field("loopLength", &AudioCue::loopLength, k32Bit, 0)
        .field("type", &AudioCue::type, kInt, 4)
        .field("active", &AudioCue::active, kByte, false);
    // The five flags fill bytes 24 to 28, and armedSavedLoop starts at 32. That gap of 3 is
    // allowed because it is smaller than the alignment of 4.
    Fields<AUDIOLoop>("AUDIOLoop", records)
        .field("start", &AUDIOLoop::start, kDouble, -1.0)
        .field("length", &AUDIOLoop::length, kDouble, 0.0)
        .field("beats", &AUDIOLoop::beats, kDouble, 1.0)
        .field("cueLoop", &AUDIOLoop::cueLoop, kByte, false)
        .field("loopInPressed", &AUDIOLoop::loopInPressed, kByte, false)
        .field("loopInMove", &AUDIOLoop::loopInMove, kByte, false)
        .field("loopOutMove", &AUDIOLoop::loopOutMove, kByte, false)
        .field("loopRoll", &AUDIOLoop::loopRoll, kByte, false)
        .field("armedSavedLoop", &AUDIOLoop::armedSavedLoop, kInt, -1);
    Fields<AUDIOBPMResults>("AUDIOBPMResults", records)
        .field("bpm", &AUDIOBPMResults::bpm, kDouble, 90.0)
        .field("timeSignature", &AUDIOBPMResults::timeSignature, kInt, -1)
        .field("referenceIndex", &AUDIOBPMResults::referenceIndex, kInt, -1)
        .field("firstBeat", &AUDIOBPMResults::firstBeat, kDouble, 0.0)
        .empty("path", &AUDIOBPMResults::path, kText)
        .field("overwrite", &AUDIOBPMResults::overwrite, kByte, false)
        .empty("beats", &AUDIOBPMResults::beats, kList)
        .empty("bars", &AUDIOBPMResults::bars, kList);
    // Ends at 20 in a record of 24 bytes, leaving 4 bytes of tail padding from the alignment of 8.
    Fields<BeatRecord>("BeatRecord", records)
        .field("position", &BeatRecord::position, kDouble, 0.0)
        .field("position2", &BeatRecord::position2, kDouble, 0.0)
        .field("value", &BeatRecord::value, kFloat, 0.0f);
    // kInt states only a width of four bytes here. The values are compared in the field's own
    // type, which is why some rows pair it with a floating-point zero.
    Fields<AUDIOKeyResults>("AUDIOKeyResults", records)
        .field("key", &AUDIOKeyResults::key, kInt, -1)
        .field("keyValue", &AUDIOKeyResults::keyValue, kInt, 0.0f)
        .field("tuning", &AUDIOKeyResults::tuning, kInt, 0.0f)
        .empty("path", &AUDIOKeyResults::path, kText)
        .field("overwrite", &AUDIOKeyResults::overwrite, kInt, 0);
    // The embedded key results take a single row, since their own fields are listed just above.
    // Loudness starts at -9999, which keeps an unset value apart from a real 0.
    Fields<AudioMediaInfo>("AudioMediaInfo", records)
        .field("owner", &AudioMediaInfo::owner, kInt, 0)
        .empty("path", &AudioMediaInfo::path, kText)
        .empty("fileName", &AudioMediaInfo::fileName, kText)
        .empty("artist", &AudioMediaInfo::artist, kText)
        .empty("title", &AudioMediaInfo::title, kText)
        .empty("album", &AudioMediaInfo::album, kText)
        .empty("genre", &AudioMediaInfo::genre, kText)
        .empty("year", &AudioMediaInfo::year, kText)
        .empty("comment", &AudioMediaInfo::comment, kText)
        .empty("trackNumber", &AudioMediaInfo::trackNumber, kText)
        .empty("composer", &AudioMediaInfo::composer, kText)
        .empty("albumArtist", &AudioMediaInfo::albumArtist, kText)
        .field("bpm", &AudioMediaInfo::bpm, kFloat, 0.0f)
        .field("duration", &AudioMediaInfo::duration, k64Bit, 0.0)
        .field("bitrate", &AudioMediaInfo::bitrate, k64Bit, 0.0)
        .field("sampleRate", &AudioMediaInfo::sampleRate, kInt, 0)
        .empty("cover", &AudioMediaInfo::cover, sizeof(QImage))
        .empty("coverPath", &AudioMediaInfo::coverPath, kText)
        .nested("keyResults.key", &AudioMediaInfo::keyResults, [](const AUDIOKeyResults &k) { return k.key; }, -1)
        .field("firstBeat", &AudioMediaInfo::firstBeat, kPointer, 0.0)
        .empty("waveform", &AudioMediaInfo::waveform, sizeof(QByteArray))
        .empty("cues", &AudioMediaInfo::cues, sizeof(QMap<int, AudioCue>))
        .field("rating", &AudioMediaInfo::rating, kInt, 0)
        .field("loudness", &AudioMediaInfo::loudness, kFloat, -9999.0f)
        .field("danceability", &AudioMediaInfo::danceability, kInt, 0.0f);
    // The embedded media record is judged by its loudness: a default of -9999 tells a properly
    // initialised record from one that was merely zeroed.
    Fields<AUDIOPackInfo>("AUDIOPackInfo", records)
        .field("mode", &AUDIOPackInfo::mode, kInt, -1)
        .nested("media.loudness", &AUDIOPackInfo::media, [](const AudioMediaInfo &m) { return m.loudness; },
                -9999.0f)
        .field("defaultSampleType", &AUDIOPackInfo::defaultSampleType, kInt, 0)
        .empty("samples", &AUDIOPackInfo::samples, kList)
        .empty("coverPath", &AUDIOPackInfo::coverPath, kText)
        .field("quantization", &AUDIOPackInfo::quantization, kFloat, 1.0f)
        .field("quantizationOn", &AUDIOPackInfo::quantizationOn, kInt, 1);
    // The set of kinds is given the size of a QHash because QSet is a thin wrapper round one.
    Fields<AudioAnalyzeData>("AudioAnalyzeData", records)
        .empty("kinds", &AudioAnalyzeData::kinds, sizeof(QHash<int, int>))
        .field("state", &AudioAnalyzeData::state, kInt, 0)
        .nested("error.text", &AudioAnalyzeData::error, [](const UIDJError &e) { return e.text; }, QString())
        .empty("path", &AudioAnalyzeData::path, kText)
        // Nine 32-bit values where the value-type table counts seven: the
        // analysis messages carry the sample rate and the danceability too.
        .field("progress", &AudioAnalyzeData::progress, k32Bit, 0.0f)
        .field("bpm", &AudioAnalyzeData::bpm, k32Bit, 0.0f)
        .field("key", &AudioAnalyzeData::key, k32Bit, 0)
        .field("overwrite", &AudioAnalyzeData::overwrite, k32Bit, 0)
        .field("current", &AudioAnalyzeData::current, k32Bit, 0)
        .field("total", &AudioAnalyzeData::total, k32Bit, 0)
        .field("loudness", &AudioAnalyzeData::loudness, k32Bit, 0.0f)
        .field("sampleRate", &AudioAnalyzeData::sampleRate, k32Bit, 0)
        .field("danceability", &AudioAnalyzeData::danceability, k32Bit, 0.0f)
        .empty("waveform", &AudioAnalyzeData::waveform, sizeof(QByteArray));
    // An untouched record describes one page, with page 0 current, and not zero pages.
    Fields<AUDIODeckSamplersInfo>("AUDIODeckSamplersInfo", records)
        .empty("samplerSlots", &AUDIODeckSamplersInfo::samplerSlots, kList)
        .field("changedSlot", &AUDIODeckSamplersInfo::changedSlot, kInt, 0)
        .field("pageCount", &AUDIODeckSamplersInfo::pageCount, kInt, 1)
        .field("currentPage", &AUDIODeckSamplersInfo::currentPage, kInt, 0);
    Fields<SamplerPageInfo>("SamplerPageInfo", records)
        .field("pageCount", &SamplerPageInfo::pageCount, kInt, 1)
        .field("currentPage", &SamplerPageInfo::currentPage, kInt, 0);
    Fields<SampleCellInfo>("SampleCellInfo", records)
        .field("cellIndex", &SampleCellInfo::cellIndex, kInt, 0)
        .field("playMode", &SampleCellInfo::playMode, kInt, 0)
        .empty("name", &SampleCellInfo::name, kText);
    Fields<AUDIOEffects>("AUDIOEffects", records)
        .empty("effects", &AUDIOEffects::effects, kList)
        .empty("slotEffects", &AUDIOEffects::slotEffects, kList)
        .field("current", &AUDIOEffects::current, kInt, 0);
    Fields<AUDIODoubleEffects>("AUDIODoubleEffects", records)
        .empty("names", &AUDIODoubleEffects::names, kList)
        .field("current", &AUDIODoubleEffects::current, kInt, 0);
    Fields<AUDIOEffectLimitInfo>("AUDIOEffectLimitInfo", records)
        .field("bank", &AUDIOEffectLimitInfo::bank, kInt, 0)
        .field("lower", &AUDIOEffectLimitInfo::lower, kInt, 0)
        .field("limit", &AUDIOEffectLimitInfo::limit, kInt, 0)
        .field("slot", &AUDIOEffectLimitInfo::slot, kInt, 0);
    Fields<AUDIOSlicer>("AUDIOSlicer", records).empty("slices", &AUDIOSlicer::slices, kList);
    Fields<AUDIOCircularBufferStatus>("AUDIOCircularBufferStatus", records)
        .field("fill", &AUDIOCircularBufferStatus::fill, kDouble, 0.0);
    Fields<AUDIOWaveformZoomLevel>("AUDIOWaveformZoomLevel", records)
        .field("index", &AUDIOWaveformZoomLevel::index, kInt64, 0)
        .field("factor", &AUDIOWaveformZoomLevel::factor, kDouble, 1.0)
        .field("controllerPosition", &AUDIOWaveformZoomLevel::controllerPosition, kDouble, 0.0);
    Fields<AudioRecord>("AudioRecord", records)
        .empty("file", &AudioRecord::file, kText)
        .field("running", &AudioRecord::running, k64Bit, 0);
    // The numeric fields are listed as open, so a default record promises only that its two texts
    // are empty. Code that sends one has to set the rest.
    Fields<AudioEncodeData>("AudioEncodeData", records)
        .open("state", &AudioEncodeData::state, kInt)
        .open("errorCode", &AudioEncodeData::errorCode, k64Bit)
        .empty("errorText", &AudioEncodeData::errorText, kText)
        .open("errorPriority", &AudioEncodeData::errorPriority, kInt)
        .open("errorChannel", &AudioEncodeData::errorChannel, kInt)
        .empty("file", &AudioEncodeData::file, kText)
        .open("percent", &AudioEncodeData::percent, k64Bit);
    // All four values are open, but the layout is still fixed: smartMix occupies byte 4, queueSize
    // starts at 8 after 3 bytes of padding, and the record ends at 16 with no tail.
    Fields<AutomixData>("AutomixData", records)
        .open("position", &AutomixData::position, kInt)
        .open("smartMix", &AutomixData::smartMix, kByte)
        .open("queueSize", &AutomixData::queueSize, kInt)
        .open("playedCount", &AutomixData::playedCount, kInt);
    Fields<UIDJError>("UIDJError", records)
        .open("code", &UIDJError::code, kInt)
        .empty("text", &UIDJError::text, kText)
        .open("priority", &UIDJError::priority, kInt)
        .open("channel", &UIDJError::channel, kInt);
    return records;
}

// Walks each record's rows from front to back, with end marking the first byte not yet accounted
// for.
TEST_F(EngineTypes, RecordsHoldTheirFieldsInOrderWithTheirWidthsAndDefaults)
{
    for (const RecordRows &record : recordFields()) {
        // Each field follows the one before it, with no more than alignment
        // padding between them: no field of the record is left out.
        size_t end = 0;
        for (const FieldRow &row : record.fields) {
            SCOPED_TRACE(row.name);
            // Must come first and must stop the test: the next line subtracts unsigned numbers,
            // and an offset below end would wrap round to a huge gap.
            ASSERT_GE(size_t(row.offset), end);
            EXPECT_LT(size_t(row.offset) - end, row.alignment) << "a field before this one is not in the table";
            // Advances by the real width, not the one in the table, so one wrong table width is
            // reported once and does not upset the rows after it.
            end = size_t(row.offset) + row.width;
            EXPECT_EQ(row.width, row.expectedWidth);
            // False for rows added by open(), whose default is not promised.
            if (row.expected.isValid()) {
                EXPECT_TRUE(row.value == row.expected)
                    << row.value.toString().toStdString() << " instead of " << row.expected.toString().toStdString();
            }
        }
        // Whatever follows the last field may only be tail padding, which is shorter than the
        // record's alignment. Taking front() for the message relies on each record having at least
        // one row.
        EXPECT_LT(record.size - end, record.alignment)
            << record.fields.front().name << ": a field after the last one is not in the table";
    }
}

// An unused position is -1, so it differs from a deck or sampler standing at 0, while a tempo
// ratio starts at the neutral 1.0. The phases, offsets and samplerPositions start at 0.
TEST_F(EngineTypes, DefaultSongPositions)
{
    const AudioSongPos pos;
    EXPECT_EQ(pos.masterDeck, -1);
    EXPECT_EQ(pos.masterBarPhase, 0.0);
    for (int d = 0; d < AudioSongPos::kDecks; ++d) {
        EXPECT_EQ(pos.deckPositions[d], -1.0);
        EXPECT_EQ(pos.tempoRatios[d], 1.0);
        EXPECT_EQ(pos.deckBarPhases[d], 0.0);
        EXPECT_EQ(pos.deckOffsets[d], 0.0);
    }
    for (int s = 0; s < AudioSongPos::kSamplerSlots; ++s) {
        EXPECT_EQ(pos.samplerProgress[s], -1.0);
        EXPECT_EQ(pos.samplerPositions[s], 0);
        EXPECT_EQ(pos.samplerBeatPhases[s], 0.0);
    }
    // Covers indexes 0 to 61. They all give -1 here, the mapped ones from the default arrays and
    // the others because nothing lies behind them.
    for (int i = 0; i < 62; ++i)
        EXPECT_EQ(pos.entry(i), -1.0) << "entry " << i;
}

// Pins how entry() maps an index: 1 to 4 give the deck positions and 22 to 37 the sampler
// progress.
TEST_F(EngineTypes, SongPositionEntriesServeDeckAndSamplerPositions)
{
    AudioSongPos pos;
    pos.masterDeck = 2;
    pos.masterBarPhase = 3.5;
    for (int d = 0; d < AudioSongPos::kDecks; ++d) {
        pos.deckPositions[d] = 10.0 + d;
        // The values 55, 66, 77, 88 and 99 mark the arrays that entry() must not read; if one of
        // them came back, it would show which array was used by mistake.
        pos.tempoRatios[d] = 55.0;
        pos.deckBarPhases[d] = 66.0;
        pos.deckOffsets[d] = 77.0;
    }
    for (int s = 0; s < AudioSongPos::kSamplerSlots; ++s) {
        pos.samplerProgress[s] = 100.0 + s;
        pos.samplerPositions[s] = 88;
        pos.samplerBeatPhases[s] = 99.0;
    }

    // Index 4 gives 10 + 3 = 13 and index 25 gives 100 + 3 = 103. Both edges of each range are
    // tested together with the neighbours just outside, and indexes below 0 or past 61 must also
    // give -1.
    const struct { int index; double expected; } cases[] = {
        {-1, -1.0}, {0, -1.0}, {1, 10.0}, {2, 11.0}, {4, 13.0}, {5, -1.0}, {21, -1.0},
        {22, 100.0}, {25, 103.0}, {26, 104.0}, {37, 115.0}, {38, -1.0}, {61, -1.0}, {62, -1.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pos.entry(c.index), c.expected) << "entry " << c.index;
}

TEST_F(EngineTypes, DefaultPlainRecordsAreZero)
{
    const FullPitchInfo pitch;
    for (const auto &block : pitch.blocks) {
        EXPECT_EQ(block.pitch.position, 0.0);
        EXPECT_EQ(block.pitch.value, 0.0);
        EXPECT_FALSE(block.pitch.flag);
        EXPECT_EQ(block.ratio, 0.0);
        EXPECT_EQ(block.tempo, 0.0);
    }

    const VisualsSource visuals = {};
    // Comparing the whole object as bytes catches a non-zero value in any field without naming the
    // fields one by one.
    const QByteArray visualBytes(reinterpret_cast<const char *>(&visuals), sizeof visuals);
    EXPECT_EQ(visualBytes, QByteArray(int(sizeof visuals), '\0'));

    const AUDIOEffectBankActivationStatus bank;
    EXPECT_EQ(bank.wetness[0], 0.0f);
    EXPECT_EQ(bank.wetness[1], 0.0f);
    EXPECT_FALSE(bank.deckBank[0] || bank.deckBank[1] || bank.allDecksBank[0] || bank.allDecksBank[1]);

    // Not all zero: the zoom factor is a multiplier and starts at 1.0.
    const AUDIOWaveformZoomLevel zoom;
    EXPECT_EQ(zoom.index, 0);
    EXPECT_EQ(zoom.factor, 1.0);
    EXPECT_EQ(zoom.controllerPosition, 0.0);
}

// Asks for sizes by registered name, so a name that was never registered fails too, as the unknown
// type has size 0.
TEST_F(EngineTypes, RegisteredSizes)
{
    const struct { const char *name; int size; } cases[] = {
        {"dj::AUDIOEnum", 4},
        {"dj::DJErrorEnum", 4},
        {"dj::SampleType", 4},
        {"dj::AudioProp", 32},
        {"dj::FullPitchInfo", 240},
        {"dj::VisualsSource", 68},
        {"dj::AudioSongPos", 464},
        {"dj::AUDIOEffectBankActivationStatus", 12},
        {"dj::AutomixData", 16},
        {"dj::velocity_data", 8},
        {"dj::RecordConfirmRequest", 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QMetaType::sizeOf(QMetaType::type(c.name)), c.size) << c.name;
}

// Several names may lead to one type, and every spelling used in signals or lookups has to give
// the same id.
TEST_F(EngineTypes, EveryNameResolvesToItsType)
{
    // The first four rows cover both spellings of the enums used in signal signatures. The last
    // two compare a qualified name with its short form by lookup alone, without using the C++
    // type.
    const struct { const char *name; int id; } cases[] = {
        {"dj::AUDIOEnum", qMetaTypeId<AUDIOEnum>()},
        {"AUDIOEnum", qMetaTypeId<AUDIOEnum>()},
        {"dj::DJErrorEnum", qMetaTypeId<DJErrorEnum>()},
        {"DJErrorEnum", qMetaTypeId<DJErrorEnum>()},
        {"dj::SampleType", qMetaTypeId<SampleType>()},
        {"dj::AudioProp", qMetaTypeId<AudioProp>()},
        {"dj::AudioSongPos", qMetaTypeId<AudioSongPos>()},
        {"dj::VisualsSource", qMetaTypeId<VisualsSource>()},
        {"dj::FullPitchInfo", qMetaTypeId<FullPitchInfo>()},
        {"dj::AUDIOLength", qMetaTypeId<AUDIOLength>()},
        {"dj::AudioCue", qMetaTypeId<AudioCue>()},
        {"dj::AUDIOLoop", qMetaTypeId<AUDIOLoop>()},
        {"dj::BeatRecord", qMetaTypeId<BeatRecord>()},
        {"dj::AUDIOBPMResults", qMetaTypeId<AUDIOBPMResults>()},
        {"dj::AUDIOKeyResults", qMetaTypeId<AUDIOKeyResults>()},
        {"dj::AudioMediaInfo", qMetaTypeId<AudioMediaInfo>()},
        {"dj::PackSample", qMetaTypeId<PackSample>()},
        {"dj::AUDIOPackInfo", qMetaTypeId<AUDIOPackInfo>()},
        {"dj::UIDJError", qMetaTypeId<UIDJError>()},
        {"dj::AudioAnalyzeData", qMetaTypeId<AudioAnalyzeData>()},
        {"dj::SamplerSlotInfo", qMetaTypeId<SamplerSlotInfo>()},
        {"dj::AUDIODeckSamplersInfo", qMetaTypeId<AUDIODeckSamplersInfo>()},
        {"dj::SamplerPageInfo", qMetaTypeId<SamplerPageInfo>()},
        {"dj::SampleCellInfo", qMetaTypeId<SampleCellInfo>()},
        {"dj::AUDIOEffectInfo", qMetaTypeId<AUDIOEffectInfo>()},
        {"dj::AUDIOEffects", qMetaTypeId<AUDIOEffects>()},
        {"dj::AUDIODoubleEffects", qMetaTypeId<AUDIODoubleEffects>()},
        {"dj::AUDIOEffectBankActivationStatus", qMetaTypeId<AUDIOEffectBankActivationStatus>()},
        {"dj::AUDIOEffectLimitInfo", qMetaTypeId<AUDIOEffectLimitInfo>()},
        {"dj::AUDIOSlicer", qMetaTypeId<AUDIOSlicer>()},
        {"dj::AUDIOCircularBufferStatus", qMetaTypeId<AUDIOCircularBufferStatus>()},
        {"dj::AUDIOWaveformZoomLevel", qMetaTypeId<AUDIOWaveformZoomLevel>()},
        {"dj::AudioRecord", qMetaTypeId<AudioRecord>()},
        {"dj::AudioEncodeData", qMetaTypeId<AudioEncodeData>()},
        {"dj::AutomixData", qMetaTypeId<AutomixData>()},
        {"dj::velocity_data", qMetaTypeId<velocity_data>()},
        {"dj::RecordConfirmRequest", qMetaTypeId<RecordConfirmRequest>()},
        {"dj::control_value", QMetaType::type("control_value")},
        {"dj::UIActionEnum", QMetaType::type("UIActionEnum")},
    };
    for (const auto &c : cases) {
        const int id = QMetaType::type(c.name);
        // Needed beside the equality check: where both sides come from a lookup by name, two
        // unregistered names would both give UnknownType and count as equal.
        EXPECT_NE(id, int(QMetaType::UnknownType)) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
}

template <typename T>
struct ZeroedStorage
{
    // Zeroed so that padding starts out the same in each storage; a byte comparison would
    // otherwise depend on leftovers between the fields. The alignas is required for building a T
    // in a byte array.
    alignas(T) unsigned char bytes[sizeof(T)] = {};
    // Builds the record in place. Nothing calls its destructor, so this suits only types with
    // nothing to release.
    T *make() { return new (bytes) T(); }
};

// Takes a copy of the bytes, so the result is a snapshot that later changes to the record do not
// reach.
QByteArray bytesOf(const void *data, size_t size)
{
    return QByteArray(static_cast<const char *>(data), int(size));
}

// Plain records copy as bytes; changing the copy leaves the original alone.
template <typename T, typename Fill, typename Mutate>
void expectPlainCopy(const char *name, Fill fill, Mutate mutate)
{
    SCOPED_TRACE(name);
    ZeroedStorage<T> originalStorage, copyStorage, rawStorage;
    T *original = originalStorage.make();
    fill(*original);
    const QByteArray before = bytesOf(original, sizeof(T));

    // Assignment is tested on an already built record, whose default values must all be
    // overwritten.
    T *copy = copyStorage.make();
    *copy = *original;
    EXPECT_EQ(bytesOf(copy, sizeof(T)), before);

    T *raw = rawStorage.make();
    // The cast to void * marks the raw write as intended; compilers may warn about memcpy onto a
    // class whose members have default values.
    std::memcpy(static_cast<void *>(raw), original, sizeof(T));
    EXPECT_EQ(bytesOf(raw, sizeof(T)), before);

    // The mutation has to store something that differs from the filled state, or the next check
    // fails. It also shows that the byte comparison would notice a difference.
    mutate(*copy);
    EXPECT_NE(bytesOf(copy, sizeof(T)), before);
    EXPECT_EQ(bytesOf(original, sizeof(T)), before);
}

// Each call gives one function that fills the original and one that changes the copy. For
// VisualsSource both touch left[0], first with 0.9 and then 0.1, so the same bytes are seen to
// part.
TEST_F(EngineTypes, PlainRecordsCopyAsBytes)
{
    expectPlainCopy<AudioSongPos>(
        "AudioSongPos", [](AudioSongPos &p) { p.deckPositions[0] = 4.0; p.samplerPositions[3] = 2; },
        [](AudioSongPos &p) { p.samplerBeatPhases[15] = 0.5; });
    expectPlainCopy<VisualsSource>(
        "VisualsSource", [](VisualsSource &v) { v.load = 0.3f; v.left[0] = 0.9f; },
        [](VisualsSource &v) { v.left[0] = 0.1f; });
    expectPlainCopy<FullPitchInfo>(
        "FullPitchInfo", [](FullPitchInfo &p) { p.blocks[0].ratio = 1.0; p.blocks[0].tempo = 124.0; },
        [](FullPitchInfo &p) { p.blocks[3].pitch.flag = true; });
    expectPlainCopy<AudioProp>(
        "AudioProp", [](AudioProp &p) { p.position = 0.5; }, [](AudioProp &p) { p.defaultValue = 1.0; });
    expectPlainCopy<AUDIOLoop>(
        "AUDIOLoop", [](AUDIOLoop &l) { l.start = 2.0; l.length = 4.0; }, [](AUDIOLoop &l) { l.loopRoll = true; });
    expectPlainCopy<AUDIOEffectBankActivationStatus>(
        "AUDIOEffectBankActivationStatus", [](AUDIOEffectBankActivationStatus &b) { b.wetness[1] = 0.7f; },
        [](AUDIOEffectBankActivationStatus &b) { b.deckBank[0] = true; });
    expectPlainCopy<AutomixData>(
        "AutomixData", [](AutomixData &a) { a.position = 3; a.smartMix = true; },
        [](AutomixData &a) { a.playedCount = 8; });
    expectPlainCopy<velocity_data>(
        "velocity_data", [](velocity_data &v) { v.valid = true; }, [](velocity_data &v) { v.velocity = 1; });
}

// Records with texts, lists or images copy member by member; the copy is independent.
template <typename T, typename Observe, typename Mutate>
void expectIndependentCopy(const char *name, const T &original, Observe observe, Mutate mutate)
{
    SCOPED_TRACE(name);
    // The observer must return values, not references into the record, since this result is
    // compared again after the copies have changed.
    const auto before = observe(original);

    T copy(original);
    EXPECT_TRUE(observe(copy) == before);
    // Copy construction and assignment are separate operations, so both are tested; T therefore
    // needs a default constructor as well.
    T assigned;
    assigned = original;
    EXPECT_TRUE(observe(assigned) == before);

    // Qt's containers and images share their data between copies until one is written to. Writing
    // to both copies here forces that separation, and the last check shows that the original kept
    // its data.
    mutate(copy);
    mutate(assigned);
    // Proves that the mutation touches something the observer reads; without this, the check on
    // the original would pass for a mutation that had no visible effect.
    EXPECT_FALSE(observe(copy) == before);
    EXPECT_FALSE(observe(assigned) == before);
    EXPECT_TRUE(observe(original) == before);
}

TEST_F(EngineTypes, RecordsWithMembersCopyIndependently)
{
    AudioMediaInfo media;
    media.title = QStringLiteral("Title");
    // The entry under key 1 must exist in advance, because the mutation renames that cue and the
    // observer reads its name.
    media.cues.insert(1, AudioCue());
    media.cover = QImage(1, 1, QImage::Format_RGB32);
    media.cover.fill(Qt::green);
    media.waveform = QByteArray(8, 'w');
    expectIndependentCopy(
        "AudioMediaInfo", media,
        [](const AudioMediaInfo &m) {
            return std::make_tuple(m.title, m.cues.value(1).name, m.cover.pixel(0, 0), m.waveform,
                                   m.keyResults.path);
        },
        [](AudioMediaInfo &m) {
            // Non-const access to the map detaches it from the shared data before the cue is
            // renamed, so the original's cue keeps its empty name.
            m.cues[1].name = QStringLiteral("renamed");
            m.cover.setPixel(0, 0, qRgb(1, 2, 3));
            m.waveform[0] = 'x';
            m.keyResults.path = QStringLiteral("/other");
        });

    AUDIOBPMResults bpm;
    bpm.beats = {{0.5, 1.0, 2.0f}};
    expectIndependentCopy(
        "AUDIOBPMResults", bpm, [](const AUDIOBPMResults &b) { return b.beats.value(0).position; },
        [](AUDIOBPMResults &b) { b.beats[0].position = 9.0; });

    AUDIODeckSamplersInfo samplers;
    // The change is made two levels down, in a text list inside a slot inside a list, so
    // independence has to hold at each level.
    samplers.samplerSlots.append(SamplerSlotInfo());
    samplers.samplerSlots[0].samples = QStringList{QStringLiteral("a.wav")};
    expectIndependentCopy(
        "AUDIODeckSamplersInfo", samplers,
        [](const AUDIODeckSamplersInfo &s) { return s.samplerSlots.value(0).samples; },
        [](AUDIODeckSamplersInfo &s) { s.samplerSlots[0].samples.append(QStringLiteral("b.wav")); });

    AUDIOEffects effects;
    effects.effects.append(AUDIOEffectInfo());
    expectIndependentCopy(
        "AUDIOEffects", effects, [](const AUDIOEffects &e) { return e.effects.value(0).texts[5]; },
        [](AUDIOEffects &e) { e.effects[0].texts[5] = QStringLiteral("50%"); });

    AUDIOPackInfo pack;
    pack.samples = {{PackSample()}};
    expectIndependentCopy(
        "AUDIOPackInfo", pack, [](const AUDIOPackInfo &p) { return p.samples.value(0).value(0).title; },
        [](AUDIOPackInfo &p) { p.samples[0][0].title = QStringLiteral("snare"); });

    // Starts from the defaults: an empty set and an empty error text. The mutation turns them into
    // {2} and "x", while the original must stay empty.
    AudioAnalyzeData analyze;
    expectIndependentCopy(
        "AudioAnalyzeData", analyze,
        [](const AudioAnalyzeData &a) { return std::make_tuple(a.kinds, a.error.text); },
        [](AudioAnalyzeData &a) { a.kinds.insert(2); a.error.text = QStringLiteral("x"); });
}

// Listeners that cast without checking the type get a default record and no error. Its tell-tale
// values are -1 for a cue's number and 90 for the bpm.
TEST_F(EngineTypes, PayloadOfAnotherTypeReadsAsDefaultRecord)
{
    const QVariant number(42);
    const AudioCue cue = qvariant_cast<AudioCue>(number);
    EXPECT_EQ(cue.number, -1);
    EXPECT_EQ(cue.position, -1.0);
    EXPECT_EQ(cue.type, 4);

    // The same holds between two registered records: a cue is not reinterpreted as bpm results.
    const AUDIOBPMResults bpm = qvariant_cast<AUDIOBPMResults>(QVariant::fromValue(AudioCue()));
    EXPECT_EQ(bpm.bpm, 90.0);
    EXPECT_TRUE(bpm.path.isEmpty());
}

// Sends every payload from a worker thread and checks it in the test's thread. Queued signals
// store copies of their arguments, so this works only if the argument types are registered.
TEST_F(EngineTypes, EveryValueTypeCrossesThreadsInQueuedSignals)
{
    const QVector<PayloadCase> cases = payloadCases();

    // Created without a parent, since an object with a parent cannot be moved to another thread.
    // Once the thread finishes, deleteLater disposes of it.
    auto *emitter = new EngineTypesEmitter;
    for (const auto &c : cases)
        emitter->messages.append({c.code, c.value});
    emitter->error.channel = 3;
    emitter->error.text = QStringLiteral("Unsupported file format.");

    // Declared before the thread, so it is destroyed after it.
    EngineTypesReceiver receiver;
    // The string form of connect finds the types by name at run time and reports a mismatch only
    // through its result, so the result has to be checked.
    ASSERT_TRUE(QObject::connect(emitter, SIGNAL(send_audio_property_changed(AUDIOEnum, int, QVariant)),
                                 &receiver, SLOT(received_audio_property_changed(AUDIOEnum, int, QVariant)),
                                 Qt::QueuedConnection));
    ASSERT_TRUE(QObject::connect(emitter, SIGNAL(stream_error(DJErrorEnum, int, QVariant)), &receiver,
                                 SLOT(received_error(DJErrorEnum, int, QVariant)), Qt::QueuedConnection));

    QThread thread;
    // Done after the messages are filled and before the thread starts, so the two threads never
    // use the emitter at the same time.
    emitter->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, emitter, &QObject::deleteLater);
    thread.start();
    // Queued, so that the call runs in the emitter's thread once its event loop is up; a direct
    // call would emit from the test's thread.
    QMetaObject::invokeMethod(emitter, "emitAll", Qt::QueuedConnection);

    // Waits for both kinds of message, since counting the properties alone could end the wait
    // before the error had arrived.
    const bool arrived = dj::test::waitFor([&] {
        return receiver.properties.size() == cases.size() && receiver.errors.size() == 1;
    });
    // The thread is stopped before the result is asserted: a failed assertion leaves the function,
    // and destroying a QThread that is still running aborts the program.
    thread.quit();
    thread.wait();
    ASSERT_TRUE(arrived);

    // Shows that delivery really was queued, because a direct call would have run the slot in the
    // emitter's thread.
    EXPECT_EQ(receiver.receivingThread, QThread::currentThread());
    for (int i = 0; i < cases.size(); ++i) {
        const auto &message = receiver.properties[i];
        EXPECT_EQ(message.code, cases[i].code) << cases[i].name;
        // The emitter sent the list index as the channel, so a lost, doubled or reordered message
        // shows up here.
        EXPECT_EQ(message.channel, i) << cases[i].name;
        EXPECT_TRUE(cases[i].matches(message.value)) << cases[i].name;
    }

    EXPECT_EQ(receiver.errors[0].first, DJ_ERROR_TRACK_OPEN);
    // The error payload must keep both its number and its text, here channel 3 and the message set
    // before the thread started.
    const UIDJError error = qvariant_cast<UIDJError>(receiver.errors[0].second);
    EXPECT_EQ(error.channel, 3);
    EXPECT_EQ(error.text, QStringLiteral("Unsupported file format."));
}

} // namespace

#include "engine_types_test.moc"

/*
 * Decides whether a tag already holds what a pending write would store and, if not, puts the
 * program's private values into it. A plan of PlannedField entries is built for the container, and
 * the same plan drives both the comparison and the writing; tempo and rating frames that have a
 * standard place are handled beside it. The comparison has to run while the tag still holds its
 * old private values. Standard fields are compared here but not set. The changes are made to the
 * TagLib objects in memory, and the result tells the caller whether the write was carried out.
 */
#include "audio/tags/private_tag_writers.h"

#include "audio/tags/cue_blob.h"
#include "audio/tags/private_tag_fields.h"
#include "common/constant_tables.h"

#include <QList>
#include <QtEndian>

#include <taglib/asftag.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace dj::audio {

namespace {

using common::TRACK_FIELD_ALBUM;
using common::TRACK_FIELD_ARTIST;
using common::TRACK_FIELD_BPM;
using common::TRACK_FIELD_COMMENT;
using common::TRACK_FIELD_GENRE;
using common::TRACK_FIELD_RATING;
using common::TRACK_FIELD_TITLE;
using common::TRACK_FIELD_YEAR;
using NameOf = const char *PrivateFieldNames::*;

// Five stars give 5 * 51 = 255, the top of the POPM byte, and ratingFromPopmFrames reverses the
// step exactly: 3 stars are stored as 153, and ceil(153 / 51) is 3.
constexpr int kPopmStarStep = 51;
constexpr int kMaxStars = 5;
const char *const kTempoFrame = "TBPM";
const char *const kPopmFrame = "POPM";
const char *const kGeobFrame = "GEOB";
const char *const kXiphTempo = "BPM";
const char *const kMp4Tempo = "tmpo";
const char *const kAsfTempo = "WM/BeatsPerMinute";

// How a stored payload is compared with the one a write would store.
enum class ValueKind { Bytes, Integer, Number, Cues };
// What a write does to one private field.
enum class Action { Leave, Set, Remove };

// One private field as a write leaves it. The payload is raw binary in ID3v2 and
// decimal text or bytes elsewhere; Xiph keeps some decimal texts without Base64.
struct PlannedField
{
    // Not copied: it points at one of the constant names and serves as the lookup key in the tag.
    const char *name;
    ValueKind kind;
    Action action;
    // Kept before any Base64 step, so it can be compared directly with a decoded stored payload.
    QByteArray payload;
    // Read only for the text containers; in ID3v2 the tag version decides on Base64.
    bool base64;
};

PlannedField setField(const char *name, ValueKind kind, const QByteArray &payload, bool base64 = true)
{
    return {name, kind, Action::Set, payload, base64};
}

PlannedField setFieldIf(bool condition, const char *name, ValueKind kind, const QByteArray &payload,
                        bool base64 = true)
{
    // A false condition gives Leave, not Remove: a value already in the file stays when the write
    // has nothing to put in its place.
    return {name, kind, condition ? Action::Set : Action::Leave, payload, base64};
}

// The type fixes the stored width, which is why callers name it: 4 bytes for qint32 and float, 8
// for double.
template <typename T>
QByteArray littleEndianBytes(T value)
{
    QByteArray bytes(int(sizeof(T)), Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray numberText(double value)
{
    return tagNumberText(value).toLatin1();
}

// Cues are set when there are any; without any the field is removed where the container's writer does so.
PlannedField cueField(const char *name, const PendingTagWrite &write, bool removeWhenNone)
{
    QByteArray blob;
    // The result can be ignored: without cues the blob stays empty, and the action chosen below
    // does not use it.
    encodeCueBlob(write.cues, blob);
    const Action none = removeWhenNone ? Action::Remove : Action::Leave;
    return {name, ValueKind::Cues, write.cues.isEmpty() ? none : Action::Set, blob, true};
}

int ratingOf(const PendingTagWrite &write)
{
    // A text that is no integer counts as 0, while a negative one stays negative, which
    // textFieldPlan relies on to leave the stored rating alone.
    return parseTagInteger(write.field(TRACK_FIELD_RATING));
}

// The stars the writers store; a rating beyond the scale would not survive the POPM byte.
int starsOf(const PendingTagWrite &write)
{
    // For example 7 becomes 5 and -1 becomes 0.
    return qBound(0, ratingOf(write), kMaxStars);
}

bool sameNumber(double a, double b)
{
    // Without the NaN case a stored NaN would never equal itself, and each write would count as a
    // change.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Compares by meaning where the kind allows it, so that a different spelling does not cause a
// rewrite: as a Number, a stored "0.50" equals a planned "0.5".
bool samePayload(const PlannedField &field, const QByteArray &stored, const PendingTagWrite &write)
{
    switch (field.kind) {
    case ValueKind::Bytes:
        return stored == field.payload;
    case ValueKind::Integer:
        return parseTagInteger(QString::fromUtf8(stored)) == parseTagInteger(QString::fromUtf8(field.payload));
    case ValueKind::Number:
        return sameNumber(parseTagNumber(QString::fromUtf8(stored)), parseTagNumber(QString::fromUtf8(field.payload)));
    case ValueKind::Cues: {
        QMap<int, AudioCue> cues;
        // Compares the decoded cues, not the bytes, so a blob of an older version that decodes to
        // the same cues counts as stored. A damaged blob counts as different and gets replaced.
        return decodeCueBlob(stored, cues) && sameStoredCues(cues, write.cues);
    }
    }
    return false;
}

// Whether the write would leave the field as it is. storedPayloads reads a field's stored payloads.
template <typename StoredPayloads>
bool plannedFieldsStored(const QVector<PlannedField> &plan, StoredPayloads storedPayloads,
                         const PendingTagWrite &write)
{
    for (const PlannedField &field : plan) {
        if (field.action == Action::Leave)
            continue;
        const QList<QByteArray> stored = storedPayloads(field);
        if (field.action == Action::Remove) {
            // A removal is already done only when nothing is stored under the name.
            if (!stored.isEmpty())
                return false;
            continue;
        }
        // Containers drop an empty value; reading one or none gives the same.
        if (stored.isEmpty() && !field.payload.isEmpty())
            return false;
        // Every payload handed in has to match. In ID3v2 that covers all GEOB frames of one
        // description, so a stale duplicate forces a rewrite; the text containers hand in their
        // first value only.
        for (const QByteArray &payload : stored)
            if (!samePayload(field, payload, write))
                return false;
    }
    return true;
}

// Whether the stored tempo text (none when absent) is the write's: the standard fields step writes the tempo
// text last, so that text counts as stored, and so does any text that reads as the tempo.
bool tempoTextStored(const std::optional<QString> &stored, const PendingTagWrite &write)
{
    const QString text = write.field(TRACK_FIELD_BPM);
    // A missing tempo matches only a write whose tempo text is empty, whatever its bpm is.
    if (!stored)
        return text.isEmpty();
    // The parsed value is narrowed to float before the comparison: "128.1" read as a double
    // differs from 128.1f, but after the cast both are the same float.
    return *stored == text || float(parseTagNumber(*stored)) == write.bpm;
}

// The private fields of Xiph comments, MP4 items and ASF attributes.
QVector<PlannedField> textFieldPlan(const PendingTagWrite &write, NameOf container)
{
    using privatefields::cues;
    using privatefields::danceability;
    using privatefields::firstBeat;
    using privatefields::gain;
    using privatefields::key;
    using privatefields::rating;
    using privatefields::waveform;
    // Xiph keeps first beat, rating and gain as plain text, always writes them and removes cues that are gone.
    const bool xiph = container == &PrivateFieldNames::xiph;
    // The field's own text is stored; compared as an Integer, an empty text equals 0.
    const QByteArray ratingText = write.field(TRACK_FIELD_RATING).toUtf8();
    // What is left alone depends on the container. A key of -1 leaves the stored key everywhere,
    // but a first beat of -1 is left out in MP4 and ASF and written as "-1" in Xiph. The gain has
    // no condition, so its default goes out as "-9999" too. The last argument of the first beat,
    // rating and gain entries turns Base64 off for Xiph.
    return {
        setFieldIf(!write.waveform.isEmpty(), waveform.*container, ValueKind::Bytes, write.waveform),
        setFieldIf(write.key >= 0, key.*container, ValueKind::Integer, QByteArray::number(write.key)),
        setFieldIf(write.danceability >= 0.0f, danceability.*container, ValueKind::Number,
                   numberText(write.danceability)),
        setFieldIf(xiph || write.firstBeat >= 0.0, firstBeat.*container, ValueKind::Number,
                   numberText(write.firstBeat), !xiph),
        setFieldIf(xiph || ratingOf(write) >= 0, rating.*container, ValueKind::Integer, ratingText, !xiph),
        setField(gain.*container, ValueKind::Number, numberText(write.gain), !xiph),
        cueField(cues.*container, write, xiph),
    };
}

QVector<PlannedField> id3FieldPlan(const PendingTagWrite &write)
{
    using namespace privatefields;
    // Values have a fixed width and are compared byte for byte. Apart from the waveform and the
    // cues they are set without a condition, so a key of -1 is stored as four FF bytes. Rating and
    // tempo are missing from this plan because the POPM and TBPM frames carry them.
    return {
        setFieldIf(!write.waveform.isEmpty(), waveform.id3, ValueKind::Bytes, write.waveform),
        setField(key.id3, ValueKind::Bytes, littleEndianBytes<qint32>(write.key)),
        cueField(cues.id3, write, true),
        setField(firstBeat.id3, ValueKind::Bytes, littleEndianBytes<double>(write.firstBeat)),
        setField(gain.id3, ValueKind::Bytes, littleEndianBytes<float>(write.gain)),
        setField(danceability.id3, ValueKind::Bytes, littleEndianBytes<float>(write.danceability)),
    };
}

QVector<PlannedField> mp4ItemPlan(const PendingTagWrite &write)
{
    QVector<PlannedField> plan = textFieldPlan(write, &PrivateFieldNames::mp4);
    // Keeps the exact float beside the standard tempo item, which holds whole numbers only: 127.5
    // survives here, while that item gets 128.
    plan.append(setFieldIf(write.bpm >= 0.0f, privatefields::tempo.mp4, ValueKind::Bytes,
                           littleEndianBytes<float>(write.bpm)));
    return plan;
}

// ID3v2 --------------------------------------------------------------------------------------------------------

QList<QByteArray> geobPayloads(const TagLib::ID3v2::Tag *tag, const char *description)
{
    // Collects every frame with this description, since a tag may hold several, and decodes each
    // by the version in the tag's header. The cast gives null for a frame that TagLib holds as
    // another class, and such a frame is skipped.
    QList<QByteArray> payloads;
    for (const TagLib::ID3v2::Frame *frame : tag->frameList(kGeobFrame)) {
        const auto *geob = dynamic_cast<const TagLib::ID3v2::GeneralEncapsulatedObjectFrame *>(frame);
        if (geob && geob->description() == description)
            payloads.append(geobPayload(tag, geob->object()));
    }
    return payloads;
}

std::optional<QString> firstFrameText(const TagLib::ID3v2::Tag *tag, const char *frameId)
{
    const TagLib::ID3v2::FrameList &frames = tag->frameList(frameId);
    // A missing frame is kept apart from one with empty text, because tempoTextStored judges the
    // two differently.
    if (frames.isEmpty())
        return std::nullopt;
    return toQString(frames.front()->toString());
}

// The rating the POPM frames give must be the write's (none and no frame count alike); an old rating GEOB, which
// a reader lets override them, must hold the rating too.
bool id3RatingStored(const TagLib::ID3v2::Tag *tag, const PendingTagWrite &write)
{
    if (ratingFromPopmFrames(tag, 0) != starsOf(write))
        return false;
    const QByteArray rating = littleEndianBytes<qint32>(ratingOf(write));
    // Without an old rating GEOB the loop has nothing to check and the POPM result stands.
    for (const QByteArray &payload : geobPayloads(tag, privatefields::rating.id3))
        if (payload != rating)
            return false;
    return true;
}

// The version has to be the one the tag will be saved with, because it fixes the form of the
// object. addFrame() hands the frame over to the tag, which deletes it later.
void addGeobFrame(TagLib::ID3v2::Tag *tag, const char *description, int majorVersion, const QByteArray &payload)
{
    auto *frame = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame;
    frame->setTextEncoding(TagLib::String::Latin1);
    frame->setDescription(description);
    setGeobObject(frame, majorVersion, payload);
    tag->addFrame(frame);
}

// Replaces the program's own POPM frame and keeps other raters' frames; its frame goes last, where the reader's
// walk ends on it, and is written with 0 stars too when other frames would otherwise decide.
void writeOwnPopmFrame(TagLib::ID3v2::Tag *tag, int stars)
{
    // A copy of the list, because removeFrame() takes entries out of the tag's own list while the
    // loop runs.
    const TagLib::ID3v2::FrameList frames = tag->frameList(kPopmFrame);
    for (TagLib::ID3v2::Frame *frame : frames) {
        const auto *popm = dynamic_cast<const TagLib::ID3v2::PopularimeterFrame *>(frame);
        if (popm && popm->email() == kRaterEmail)
            tag->removeFrame(frame);
    }
    // With no frame left a reader arrives at 0 stars anyway. If another rater's 255 remains, the
    // program's own frame with 0 is needed, or that one would be read as 5 stars.
    if (stars == 0 && tag->frameList(kPopmFrame).isEmpty())
        return;
    auto *own = new TagLib::ID3v2::PopularimeterFrame;
    own->setEmail(kRaterEmail);
    own->setRating(stars * kPopmStarStep);
    tag->addFrame(own);
}

// Xiph, MP4, ASF --------------------------------------------------------------------------------------------------

QByteArray storedPayload(const PlannedField &field, const TagLib::String &text)
{
    // The reverse of storedText(): the two have to agree on the flag, or each comparison would see
    // a change.
    const QByteArray bytes = toQByteArray(text.data(TagLib::String::UTF8));
    return field.base64 ? decodeBase64Lenient(bytes) : bytes;
}

TagLib::String storedText(const PlannedField &field)
{
    // Base64 turns arbitrary bytes into ASCII, which passes through the UTF-8 conversion
    // unchanged. A payload without it has to be text already.
    return toTagString(QString::fromUtf8(field.base64 ? field.payload.toBase64() : field.payload));
}

// Gives null for a missing field and for an empty list, so callers may take front() without a
// check. The pointer leads into the comment's own map and holds only until the comment changes.
// TagLib keeps Xiph field names in upper case, so the name passed in has to be in upper case too.
const TagLib::StringList *xiphValues(const TagLib::Ogg::XiphComment *comment, const char *name)
{
    const TagLib::Ogg::FieldListMap &fields = comment->fieldListMap();
    const auto found = fields.find(name);
    return found == fields.end() || found->second.isEmpty() ? nullptr : &found->second;
}

QList<QByteArray> firstPayload(const PlannedField &field, const TagLib::StringList &values)
{
    // front() needs a non-empty list; an empty one counts as nothing stored.
    if (values.isEmpty())
        return {};
    return {storedPayload(field, values.front())};
}

QList<QByteArray> xiphPayloads(const TagLib::Ogg::XiphComment *comment, const PlannedField &field)
{
    const TagLib::StringList *values = xiphValues(comment, field.name);
    return values ? firstPayload(field, *values) : QList<QByteArray>();
}

QList<QByteArray> mp4Payloads(const TagLib::MP4::Tag *tag, const PlannedField &field)
{
    // An item that holds no text, such as a number, gives an empty list and counts as absent.
    return tag->contains(field.name) ? firstPayload(field, tag->item(field.name).toStringList()) : QList<QByteArray>();
}

QList<QByteArray> asfPayloads(const TagLib::ASF::Tag *tag, const PlannedField &field)
{
    const TagLib::ASF::AttributeList attributes = tag->attribute(field.name);
    if (attributes.isEmpty())
        return {};
    return {storedPayload(field, attributes.front().toString())};
}

std::optional<QString> firstText(const TagLib::StringList *values)
{
    if (!values)
        return std::nullopt;
    // Relies on xiphValues() giving null in place of an empty list.
    return toQString(values->front());
}

} // namespace

// Takes the TagLib base class, so one comparison serves every container. Texts must match exactly,
// and a short vector stands for empty texts, so a stored album then counts as a difference.
bool standardFieldsDiffer(const TagLib::Tag *tag, const QVector<QString> &fields)
{
    // The year is compared as the number the standard fields step stores (0, no year, for a text that is none).
    return toQString(tag->album()) != fields.value(TRACK_FIELD_ALBUM)
           || toQString(tag->artist()) != fields.value(TRACK_FIELD_ARTIST)
           || toQString(tag->title()) != fields.value(TRACK_FIELD_TITLE)
           || toQString(tag->genre()) != fields.value(TRACK_FIELD_GENRE)
           || tag->year() != fields.value(TRACK_FIELD_YEAR).toUInt()
           || toQString(tag->comment()) != fields.value(TRACK_FIELD_COMMENT);
}

bool id3PrivateFramesChanged(const TagLib::ID3v2::Tag *tag, const PendingTagWrite &write)
{
    // A difference in a standard field alone is enough to have the private frames rewritten too.
    if (standardFieldsDiffer(tag, write.fields) || !tempoTextStored(firstFrameText(tag, kTempoFrame), write)
        || !id3RatingStored(tag, write))
        return true;
    auto stored = [tag](const PlannedField &field) { return geobPayloads(tag, field.name); };
    return !plannedFieldsStored(id3FieldPlan(write), stored, write);
}

bool writeId3PrivateFrames(TagLib::ID3v2::Tag *tag, int savedMajorVersion, const PendingTagWrite &write)
{
    // Comes first, because the steps below remove the very frames it compares.
    if (!id3PrivateFramesChanged(tag, write))
        return false;
    for (const PlannedField &field : id3FieldPlan(write)) {
        if (field.action == Action::Leave)
            continue;
        // addFrame() appends and does not replace, so the old frames have to go first or the tag
        // would collect duplicates. For a Remove action this is the whole job.
        removeGeobFrames(tag, field.name);
        // The form follows the version to be saved, which may differ from the header's version
        // that the comparison used: a tag read as version 3 and saved as 4 gets raw bytes in place
        // of Base64 text.
        if (field.action == Action::Set)
            addGeobFrame(tag, field.name, savedMajorVersion, field.payload);
    }
    tag->removeFrames(kTempoFrame);
    // A tempo of 0 or below leaves the tag without a tempo frame, as the old one has just been
    // removed.
    if (write.bpm > 0.0f) {
        auto *tempo = new TagLib::ID3v2::TextIdentificationFrame(kTempoFrame, TagLib::String::Latin1);
        tempo->setText(toTagString(tagNumberText(write.bpm)));
        tag->addFrame(tempo);
    }
    writeOwnPopmFrame(tag, starsOf(write));
    // A reader would let an old rating GEOB override the POPM rating just written.
    removeGeobFrames(tag, privatefields::rating.id3);
    return true;
}

// Works on a copy of the list, as removeFrame() changes the tag's own, and takes out every frame
// with this description while other programs' GEOB frames stay.
void removeGeobFrames(TagLib::ID3v2::Tag *tag, const char *description)
{
    const TagLib::ID3v2::FrameList frames = tag->frameList(kGeobFrame);
    for (TagLib::ID3v2::Frame *frame : frames) {
        const auto *geob = dynamic_cast<const TagLib::ID3v2::GeneralEncapsulatedObjectFrame *>(frame);
        if (geob && geob->description() == description)
            tag->removeFrame(frame);
    }
}

bool xiphPrivateFieldsChanged(const TagLib::Ogg::XiphComment *comment, const PendingTagWrite &write)
{
    if (standardFieldsDiffer(comment, write.fields)
        || !tempoTextStored(firstText(xiphValues(comment, kXiphTempo)), write))
        return true;
    auto stored = [comment](const PlannedField &field) { return xiphPayloads(comment, field); };
    return !plannedFieldsStored(textFieldPlan(write, &PrivateFieldNames::xiph), stored, write);
}

// Writes without comparing first; the Ogg and FLAC functions below decide whether it runs.
// addField() replaces the values already stored under a name, so no removal is needed before it.
// It returns true in every case, which lets those functions chain it with &&.
bool writeXiphPrivateFields(TagLib::Ogg::XiphComment *comment, const PendingTagWrite &write)
{
    // Unlike the ID3v2 frame, the tempo is written whatever its value, so a bpm of 0 is stored as
    // "0".
    comment->addField(kXiphTempo, toTagString(tagNumberText(write.bpm)));
    for (const PlannedField &field : textFieldPlan(write, &PrivateFieldNames::xiph)) {
        if (field.action == Action::Remove)
            comment->removeFields(field.name);
        else if (field.action == Action::Set)
            comment->addField(field.name, storedText(field));
    }
    return true;
}

bool writeOggPrivateFields(TagLib::Ogg::XiphComment *comment, const PendingTagWrite &write)
{
    // The && keeps the comment untouched when nothing differs, and the result is false then.
    return xiphPrivateFieldsChanged(comment, write) && writeXiphPrivateFields(comment, write);
}

bool writeFlacPrivateFields(TagLib::Ogg::XiphComment *comment, bool commentWasMissing, const PendingTagWrite &write)
{
    // A comment that was missing is filled without the comparison; an existing one is treated as
    // in Ogg.
    return (commentWasMissing || xiphPrivateFieldsChanged(comment, write)) && writeXiphPrivateFields(comment, write);
}

bool mp4PrivateItemsChanged(const TagLib::MP4::Tag *tag, const PendingTagWrite &write)
{
    if (standardFieldsDiffer(tag, write.fields))
        return true;
    auto stored = [tag](const PlannedField &field) { return mp4Payloads(tag, field); };
    // The standard tempo item is not compared: the exact tempo in the plan stands for it, and both
    // are set under the same bpm condition when the items are written.
    return !plannedFieldsStored(mp4ItemPlan(write), stored, write);
}

bool writeMp4PrivateItems(TagLib::MP4::Tag *tag, const PendingTagWrite &write)
{
    if (!mp4PrivateItemsChanged(tag, write))
        return false;
    for (const PlannedField &field : mp4ItemPlan(write)) {
        // Testing for Set is enough, since the MP4 plan contains no Remove: cues that are gone
        // stay in the file. setItem() replaces the old item of that name.
        if (field.action == Action::Set)
            tag->setItem(field.name, TagLib::StringList(storedText(field)));
    }
    // For example 127.4 gives 127 and 127.5 gives 128. The limit is applied to the double before
    // the cast, so 40000 becomes 32767 and a huge value cannot overflow the int.
    if (write.bpm >= 0.0f) {
        // Rounded half up; the item holds 16 bits.
        tag->setItem(kMp4Tempo, TagLib::MP4::Item(int(std::min(double(write.bpm) + 0.5, 32767.0))));
    }
    return true;
}

bool asfPrivateAttributesChanged(const TagLib::ASF::Tag *tag, const PendingTagWrite &write)
{
    const TagLib::ASF::AttributeList tempo = tag->attribute(kAsfTempo);
    // Only the first attribute counts, and none at all is passed on as a missing tempo, not as an
    // empty text.
    const std::optional<QString> tempoText =
        tempo.isEmpty() ? std::nullopt : std::optional<QString>(toQString(tempo.front().toString()));
    if (standardFieldsDiffer(tag, write.fields) || !tempoTextStored(tempoText, write))
        return true;
    auto stored = [tag](const PlannedField &field) { return asfPayloads(tag, field); };
    return !plannedFieldsStored(textFieldPlan(write, &PrivateFieldNames::asf), stored, write);
}

bool writeAsfPrivateAttributes(TagLib::ASF::Tag *tag, const PendingTagWrite &write)
{
    if (!asfPrivateAttributesChanged(tag, write))
        return false;
    // As in MP4 the plan contains no Remove, and setAttribute() replaces what is stored under the
    // name. The tempo attribute takes part in the comparison above but is not set here.
    for (const PlannedField &field : textFieldPlan(write, &PrivateFieldNames::asf)) {
        if (field.action == Action::Set)
            tag->setAttribute(field.name, TagLib::ASF::Attribute(storedText(field)));
    }
    return true;
}

} // namespace dj::audio

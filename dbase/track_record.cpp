/*
 * Keeps a track's texts, dates, cues, beat grid and waveform in compact forms and hands out copies
 * of them under a lock. Methods ending in Locked, and replaceText, expect the caller to hold that
 * lock; the public ones take it themselves, so they must not be called while it is held. Texts go
 * in through storeLocked, which packs plain numbers, and come out through textLocked, which
 * rebuilds packed numbers and shared path parts. Edits move revision counts, per record and for
 * all records, by which tables of copied values find what to read again. A save takes a snapshot,
 * writes it without the lock and reports back through markSaved.
 */
#include "dbase/track_record.h"

#include "common/app_folders.h"
#include "common/errand_thread.h"
#include "common/text_utils.h"
#include "common/utilities.h"
#include "platform/runtime_assert.h"
#include "platform/volumes.h"


#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace dj::dbase {

namespace {

// Null until setWaveformLoader is called; waveform() then answers empty bytes for a waveform that
// lies in storage.
std::atomic<TrackRecord::WaveformLoader> s_waveformLoader{nullptr};
// One count for the whole process: while it stands still, a table can skip its walk over the
// records.
std::atomic<quint64> s_allRecordsRevision{0};
std::atomic<quint64> s_shapeAndPlayedChanges{0}; // those of allMatchRevision beyond allRecordsRevision

// More beats than a day-long track at 700 bpm: a tempo or length read from a
// damaged tag, for which no grid is laid out.
constexpr double MaxGridBeats = 1 << 20;

constexpr size_t at(TrackField field)
{
    return size_t(field);
}

// The fields that few tracks have a text for.
constexpr TrackField rareFields[] = {TrackField::filedate, TrackField::first_played, TrackField::last_played,
                                     TrackField::first_seen, TrackField::trackstatus, TrackField::preview,
                                     TrackField::number, TrackField::isnew, TrackField::rank, TrackField::youtube,
                                     TrackField::stores};

// Where each field's text is held: its slot among the common fields, or, as
// -1 - n, its slot n among the rare ones.
struct FieldSlots
{
    // The braces matter: before C++20 a constexpr constructor has to initialise every member, even
    // one it fills in its body.
    std::array<int, TrackFieldCount> slot{};
    constexpr FieldSlots()
    {
        int common = 0;
        for (int field = 0; field < TrackFieldCount; ++field) {
            int rare = -1;
            for (int n = 0; n < int(std::size(rareFields)); ++n)
                if (int(rareFields[n]) == field)
                    rare = n;
            // Common fields get consecutive slots, with no holes for the rare ones. The -1 keeps
            // rare slot 0 apart from common slot 0: last_played, at n = 2, gets -3, and slotLocked
            // turns it back by -1 - (-3) = 2.
            slot[size_t(field)] = rare >= 0 ? -1 - rare : common++;
        }
    }
};
constexpr FieldSlots fieldSlots;

// A record's lock is one of a set shared by all records: a lock of its own
// would cost each of a library's 100,000 records its size. No accessor holds
// one record's lock while it takes another's.
struct alignas(64) PaddedMutex
{
    // Aligned to 64 bytes, the usual cache line, so that threads taking neighbouring locks do not
    // slow each other down.
    std::mutex mutex;
};
// Two records can share a mutex, and std::mutex is not recursive: taking a second record's lock
// while holding a first one could block a thread on itself.
PaddedMutex recordLocks[256];

// slotLocked returns a reference, so its answer for a record without rare parts must outlive the
// call.
const QString emptyText;

// The fields whose plain decimal texts a record keeps as digits, by their slot in m_decimals.
int decimalSlot(TrackField field)
{
    // A field named here must be a common one: writableSlotLocked indexes m_fields with its slot
    // directly, and a rare field's slot is negative.
    return field == TrackField::length ? 0 : field == TrackField::filesize ? 1 : -1;
}

// A plain decimal text (an optional minus, up to 15 digits with no leading
// zero before the point, and an optional point with digits after it) packed
// in a number: its digits in the low bits, how many follow the point, its
// sign and a mark that it holds one. Up to 15 digits make an exact double.
constexpr quint64 decimalHeld = quint64(1) << 63;
// Bits 0 to 55 hold the digits, 56 to 60 the places after the point, 62 the sign and 63 the mark.
// Fifteen digits stay below 2^50, so they cannot run into the places.
constexpr quint64 decimalNegative = quint64(1) << 62;
constexpr int decimalPlacesShift = 56;
constexpr quint64 decimalDigitsMask = (quint64(1) << decimalPlacesShift) - 1;
// Indexed by the places after the point. At least one of the 15 digits stands before the point, so
// 14 is the highest index a packed text asks for.
constexpr double powersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Returns 0 for a text that would not come back letter for letter, which the record then keeps as
// it is: "+5", "1e3", ".5", "5." and "007" among them. "-215.40" packs as digits 21540, two places
// and the sign.
quint64 packDecimal(const QString &text)
{
    const QChar *at = text.constData();
    const QChar *const end = at + text.size();
    const bool negative = at != end && *at == QLatin1Char('-');
    at += negative ? 1 : 0;
    // QChar::isDigit would also take the digits of other scripts, which unpackDecimal would write
    // back as ASCII.
    const auto isDigit = [](QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; };
    quint64 digits = 0;
    int count = 0;
    int places = -1; // digits after the point; -1 before it
    const QChar *const whole = at;
    for (; at != end; ++at) {
        // A second point, or one with no digit before it, falls through to the digit test and
        // refuses the text.
        if (*at == QLatin1Char('.') && places < 0 && at != whole) {
            places = 0;
            continue;
        }
        if (!isDigit(*at) || ++count > 15)
            return 0;
        digits = digits * 10 + quint64(at->unicode() - '0');
        // Stays at -1 until the point is met, then counts each digit after it.
        places += places >= 0 ? 1 : 0;
    }
    // "0.5" has one whole digit and passes; "00.5" has two and is refused, as its first zero would
    // be lost. No digits at all ("" or "-") and a point at the end ("12.") are refused as well.
    const int wholeDigits = count - std::max(places, 0);
    if (count == 0 || places == 0 || (wholeDigits > 1 && *whole == QLatin1Char('0')))
        return 0;
    // The mark makes even "0" a nonzero number, so that 0 can stand for "not packed" wherever
    // m_decimals is tested.
    return decimalHeld | (negative ? decimalNegative : 0) | quint64(std::max(places, 0)) << decimalPlacesShift
           | digits;
}

int decimalPlaces(quint64 packed)
{
    // The shift binds before the mask, and five bits leave out the sign and the mark above them.
    return int(packed >> decimalPlacesShift & 0x1f);
}

QString unpackDecimal(quint64 packed)
{
    const int places = decimalPlaces(packed);
    // Leading zeros are put back before the point goes in: "0.05" is held as digit 5 with two
    // places, padded to "005" and split into "0.05".
    QString text = QString::number(packed & decimalDigitsMask).rightJustified(places + 1, QLatin1Char('0'));
    if (places > 0)
        text.insert(text.size() - places, QLatin1Char('.'));
    if (packed & decimalNegative)
        text.prepend(QLatin1Char('-'));
    return text;
}

double decimalValue(quint64 packed)
{
    // Both operands are exact doubles, so the one division rounds once, to the double nearest to
    // the written number.
    const double value = double(packed & decimalDigitsMask) / powersOfTen[decimalPlaces(packed)];
    return packed & decimalNegative ? -value : value;
}

// The slot is the index in m_dates and also the number of the field's bit in m_datesInUtc. The
// same fields have a text slot too, held apart: value() reads the text and date() the date, and
// setting one leaves the other.
int dateSlot(TrackField field)
{
    switch (field) {
    case TrackField::filedate:
        return 0;
    case TrackField::first_played:
        return 1;
    case TrackField::last_played:
        return 2;
    case TrackField::first_seen:
        return 3;
    default:
        return -1;
    }
}

// The tempo as written, or 0 when the text is not a positive number.
float writtenBpm(const QString &text)
{
    bool ok = false;
    const float bpm = text.toFloat(&ok);
    // toFloat accepts "inf", which is positive but would spoil any length or ratio reckoned with
    // it.
    return ok && std::isfinite(bpm) && bpm > 0.0f ? bpm : 0.0f;
}

// For callers that must divide or count by a tempo. Where a measured tempo has to be told from
// none, writtenBpm is the one to ask.
float bpmOf(const QString &text)
{
    const float bpm = writtenBpm(text);
    return bpm > 0.0f ? bpm : 90.0f;
}

int intOf(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // The whole text must be an integer: "8.0" gives the fallback, not 8.
    return ok ? value : fallback;
}

double numberOf(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

bool isPackType(const QString &fileType)
{
    return fileType.compare(QLatin1String("djs"), Qt::CaseInsensitive) == 0
        || fileType.compare(QLatin1String("djz"), Qt::CaseInsensitive) == 0;
}

QString driveOfFolder(const QString &folder)
{
    // Asks the system about the volume, so callers work it out before they take a record's lock.
    return common::normalizePath(platform::volumeOf(folder).root);
}

QString unitText(const QString &number, const char *unit)
{
    // A missing number stays an empty text rather than a unit standing alone.
    return number.isEmpty() ? QString() : number + QLatin1String(unit);
}

// The energy field's text of a level; the levels a danceability gives are
// static texts, which the records of a whole library share without a copy.
QString levelText(int level)
{
    static const QString texts[] = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                    QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")};
    return level >= 1 && level <= 6 ? texts[level - 1] : QString::number(level);
}

} // namespace

// Exact comparison works here because 90 has an exact float: "90" and "90.00" both meet it. With
// ninetyMadeUp set such a tempo reads as 0, that is as none; without it a 90 is kept.
float storedTempo(const QVariant &column, bool ninetyMadeUp)
{
    const float bpm = writtenBpm(column.toString());
    return bpm == 90.0f && ninetyMadeUp ? 0.0f : bpm;
}

// The slots are written without the lock, as no other thread can know the record yet, and without
// noteChange or the modified flag, so the placeholder texts do not count as an edit.
TrackRecord::TrackRecord(bool fromDatabase)
{
    writableSlotLocked(TrackField::title) = QStringLiteral("no title");
    writableSlotLocked(TrackField::artist) = QStringLiteral("unknown artist");
    writableSlotLocked(TrackField::album) = QStringLiteral("unknown album");
    writableSlotLocked(TrackField::genre) = QStringLiteral("unknown genre");
    writableSlotLocked(TrackField::comment) = QStringLiteral("unknown comment");
    writableSlotLocked(TrackField::trackicon) = QStringLiteral("1");
    m_storedInDatabase = fromDatabase;
    if (!fromDatabase) {
        // Made the local time on first read, as loaded dates are: the zone
        // lookup costs an import of many records more than the rest.
        const int slot = dateSlot(TrackField::first_seen);
        m_dates[size_t(slot)] = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
        // Tells date() that this moment still has to be turned into local time.
        m_datesInUtc |= quint8(1 << slot);
    }
}

TrackRecord::TrackRecord(const QFileInfo &file, bool sample, bool recording)
{
    // Set before setFileInfo, which replaces it with "7" for a sample pack; the other way round
    // the pack's icon would be lost.
    writableSlotLocked(TrackField::trackicon) = QStringLiteral("1");
    setFileInfo(file);
    isSample = sample;
    isRecording = recording;
    const QString folder = file.absolutePath();
    // Being in one of the two sample folders makes the file a sample even if the caller said
    // otherwise; it does not clear a flag the caller set. QFileInfo gives forward slashes, hence
    // the replacement in the path compared with.
    if (folder == common::getSamplePacksPath()
        || folder == common::getRecordedSamplesPath().replace(QLatin1Char('\\'), QLatin1Char('/')))
        isSample = true;
}

// Returns a copy made under the lock, which stays valid while other threads change the field.
QString TrackRecord::value(TrackField field) const
{
    if (!QUAVEX_ASSERT(int(field) >= 0 && int(field) < TrackFieldCount))
        return {};
    std::lock_guard<std::mutex> lock(recordLock());
    return textLocked(field);
}

// Two fields have rules of their own. A title is dropped unless titleOverwrite is on, and an
// energy goes through setEnergy, so that danceability follows it; an energy text that is no
// positive integer changes nothing.
void TrackRecord::setValue(TrackField field, const QString &text)
{
    if (!QUAVEX_ASSERT(int(field) >= 0 && int(field) < TrackFieldCount))
        return;
    if (field == TrackField::title && !m_titleOverwrite)
        return;
    if (field == TrackField::energy) {
        setEnergy(intOf(text, 0));
        return;
    }
    writeText(field, text);
}

// Stores several texts under one lock and with one step of the revision, so that readers see none
// of the batch or the whole of it, save for the energy, which is written first. Texts whose bit is
// not set in fields are ignored.
void TrackRecord::setValues(TrackTexts texts, quint64 fields)
{
    const quint64 energyBit = quint64(1) << int(TrackField::energy);
    // Done before the lock is taken, because setEnergy ends in writeText, which takes it.
    if (fields & energyBit)
        setEnergy(intOf(texts[at(TrackField::energy)], 0));
    fields &= ~energyBit;
    if (!m_titleOverwrite)
        fields &= ~(quint64(1) << int(TrackField::title));
    std::lock_guard<std::mutex> lock(recordLock());
    bool changed = false;
    // The store stands left of the ||: the other way round, the first change would stop the later
    // fields from being stored.
    for (int field = 0; field < TrackFieldCount; ++field)
        if (fields >> field & 1)
            changed = storeLocked(TrackField(field), std::move(texts[size_t(field)])) || changed;
    // Once for the batch, after its last text: between two path texts, folder, name and absolute
    // path need not fit together.
    sharePathPartsLocked();
    if (changed) {
        modified = true;
        noteChange();
    }
}

void TrackRecord::writeText(TrackField field, const QString &text)
{
    std::lock_guard<std::mutex> lock(recordLock());
    replaceText(field, text);
}

void TrackRecord::replaceText(TrackField field, const QString &text)
{
    // An equal text leaves the modified flag and the revisions alone, so that writing the same
    // value again causes no rereads.
    if (!storeLocked(field, text))
        return;
    sharePathPartsLocked();
    modified = true;
    noteChange();
}

namespace {

bool isPathPart(TrackField field)
{
    // The absolute path belongs here too: while the parts are shared, folder and name are cut from
    // it and would change along with it.
    return field == TrackField::filepath || field == TrackField::filename || field == TrackField::absolutepath;
}

} // namespace

// The slot as it lies in memory, which is empty for a packed number and for a shared folder or
// name. Fields that can be either must be read through textLocked; tempo, key, energy and the
// absolute path can be read here directly.
const QString &TrackRecord::slotLocked(TrackField field) const
{
    const int slot = fieldSlots.slot[at(field)];
    if (slot >= 0)
        return m_fields[size_t(slot)];
    return m_rare ? m_rare->fields[size_t(-1 - slot)] : emptyText;
}

// Brings the field back to a plain text first, so that the caller may read or assign the
// reference. A text assigned this way stays plain: packing happens in storeLocked and sharing in
// sharePathPartsLocked.
QString &TrackRecord::writableSlotLocked(TrackField field)
{
    if (isPathPart(field))
        unsharePathPartsLocked();
    const int decimal = decimalSlot(field);
    if (decimal >= 0 && m_decimals[size_t(decimal)] != 0) {
        m_fields[size_t(fieldSlots.slot[at(field)])] = unpackDecimal(m_decimals[size_t(decimal)]);
        // A packed number left here would hide the new text, as textLocked looks at it first.
        m_decimals[size_t(decimal)] = 0;
    }
    const int slot = fieldSlots.slot[at(field)];
    if (slot >= 0)
        return m_fields[size_t(slot)];
    // Writing a rare field makes the record's rare part, even if the text is empty; reading one
    // does not.
    return rarePartsLocked().fields[size_t(-1 - slot)];
}

TrackRecord::RareParts &TrackRecord::rarePartsLocked()
{
    if (!m_rare)
        m_rare = std::make_unique<RareParts>();
    return *m_rare;
}

QString TrackRecord::textLocked(TrackField field) const
{
    const int decimal = decimalSlot(field);
    if (decimal >= 0 && m_decimals[size_t(decimal)] != 0)
        return unpackDecimal(m_decimals[size_t(decimal)]);
    // A name start above 0 marks the parts as shared. With "/music/a.mp3" the folder length is 6
    // and the name starts at 7, which gives "/music" and "a.mp3".
    if (m_nameStart > 0 && field == TrackField::filepath)
        return slotLocked(TrackField::absolutepath).left(m_folderLength);
    if (m_nameStart > 0 && field == TrackField::filename)
        return slotLocked(TrackField::absolutepath).mid(m_nameStart);
    return slotLocked(field);
}

bool TrackRecord::storeLocked(TrackField field, QString text)
{
    // Compared before the slot is asked for, as asking would already undo the sharing or the
    // packing. A null and an empty text count as equal.
    if (textLocked(field) == text)
        return false;
    QString &slot = writableSlotLocked(field);
    const int decimal = decimalSlot(field);
    const quint64 packed = decimal >= 0 ? packDecimal(text) : 0;
    if (packed != 0) {
        m_decimals[size_t(decimal)] = packed;
        // The number now stands for the text, so the text's memory is let go.
        slot = QString();
    } else {
        slot = std::move(text);
    }
    return true;
}

double TrackRecord::lengthLocked() const
{
    const quint64 packed = m_decimals[size_t(decimalSlot(TrackField::length))];
    // Reads the packed number directly, without building its text and parsing it again.
    return packed != 0 ? decimalValue(packed) : numberOf(slotLocked(TrackField::length));
}

// Drops the folder and name texts when the absolute path already spells them, which saves two
// strings per record. If they do not fit together, as after moveTo, the three texts stay as they
// are, and a later call tries again.
void TrackRecord::sharePathPartsLocked()
{
    if (m_nameStart > 0)
        return;
    const QString &path = slotLocked(TrackField::absolutepath);
    const QString &folder = slotLocked(TrackField::filepath);
    const QString &name = slotLocked(TrackField::filename);
    const int nameStart = path.size() - name.size();
    // A start below 1 also covers a name as long as the path or longer, and the upper limit is
    // what the 16-bit positions can hold. These tests come before at(), whose index must lie
    // inside the path.
    if (folder.isEmpty() || name.isEmpty() || nameStart < 1 || nameStart > 0xffff
        || path.at(nameStart - 1) != QLatin1Char('/') || !path.endsWith(name))
        return;
    // A folder that ends in its slash (the root) keeps it.
    const int folderLength = folder.size() == nameStart ? nameStart : nameStart - 1;
    if (QStringView(path).left(folderLength) != folder)
        return;
    m_folderLength = quint16(folderLength);
    m_nameStart = quint16(nameStart);
    // Cleared last: folder and name above are references to these very slots.
    m_fields[size_t(fieldSlots.slot[at(TrackField::filepath)])] = QString();
    m_fields[size_t(fieldSlots.slot[at(TrackField::filename)])] = QString();
}

void TrackRecord::unsharePathPartsLocked()
{
    if (m_nameStart == 0)
        return;
    // The reference stays good while the two other slots are filled. The texts must be cut out
    // before the positions are set to 0.
    const QString &path = slotLocked(TrackField::absolutepath);
    m_fields[size_t(fieldSlots.slot[at(TrackField::filepath)])] = path.left(m_folderLength);
    m_fields[size_t(fieldSlots.slot[at(TrackField::filename)])] = path.mid(m_nameStart);
    m_folderLength = 0;
    m_nameStart = 0;
}

std::mutex &TrackRecord::recordLock() const
{
    // Records lie hundreds of bytes apart: the bits above the lowest pick the lock.
    const auto address = reinterpret_cast<std::uintptr_t>(this);
    // The second shift spreads records that lie at a regular distance. At 16384 bytes apart, the
    // first shift alone steps by 256 and would pick the same lock each time; the second steps by
    // 1.
    return recordLocks[(address >> 6 ^ address >> 14) % std::size(recordLocks)].mutex;
}

// Empties the texts alone: dates, cues, grid, waveform, properties and a pending new path stay.
void TrackRecord::clearFields()
{
    std::lock_guard<std::mutex> lock(recordLock());
    m_fields.fill(QString());
    m_decimals.fill(0);
    if (m_rare)
        m_rare->fields.fill(QString());
    m_folderLength = 0;
    m_nameStart = 0;
    noteChange();
}

quint32 TrackRecord::revision() const
{
    // A sum of counts, as the three flags keep their own. Users should compare it for being
    // different, not greater, since an unsigned sum may wrap.
    return m_revision.load(std::memory_order_acquire) + tagsRead.changes() + isSample.changes()
           + isRecording.changes();
}

quint32 TrackRecord::matchRevision() const
{
    // A grid or waveform decides whether the track counts as analysed, yet does not move
    // revision(), so those changes are added here.
    return revision() + m_shapeChanges.load(std::memory_order_acquire);
}

quint64 TrackRecord::allRecordsRevision()
{
    return s_allRecordsRevision.load(std::memory_order_acquire);
}

void TrackRecord::noteChange()
{
    // The record's own count moves before the common one. A table that sees the common count moved
    // is then sure to find the record changed; in the other order it could find nothing, remember
    // the new count and miss the change for good.
    m_revision.fetch_add(1, std::memory_order_release);
    noteAnyChange();
}

void TrackRecord::noteAnyChange()
{
    s_allRecordsRevision.fetch_add(1, std::memory_order_release);
}

void TrackRecord::noteShapeChange()
{
    // The same order as in noteChange, and for the same reason.
    m_shapeChanges.fetch_add(1, std::memory_order_release);
    s_shapeAndPlayedChanges.fetch_add(1, std::memory_order_release);
}

quint64 TrackRecord::allMatchRevision()
{
    // The second count also holds changes of played marks, which no record's matchRevision shows;
    // a table that finds this sum moved must read the marks of its rows again.
    return allRecordsRevision() + s_shapeAndPlayedChanges.load(std::memory_order_acquire);
}

QString TrackRecord::title() const
{
    return value(TrackField::title);
}

QString TrackRecord::artist() const
{
    return value(TrackField::artist);
}

QString TrackRecord::album() const
{
    return value(TrackField::album);
}

QString TrackRecord::genre() const
{
    return value(TrackField::genre);
}

QString TrackRecord::comment() const
{
    return value(TrackField::comment);
}

QString TrackRecord::year() const
{
    return value(TrackField::year);
}

// Gives 90 when no tempo is known; knownBpm gives 0 then.
float TrackRecord::bpm() const
{
    return bpmOf(value(TrackField::bpm));
}

float TrackRecord::knownBpm() const
{
    return writtenBpm(value(TrackField::bpm));
}

int TrackRecord::key() const
{
    // -1 stands for no key, since 0 is a number the text could hold.
    return intOf(value(TrackField::key), -1);
}

int TrackRecord::energy() const
{
    return intOf(value(TrackField::energy), 0);
}

int TrackRecord::trackNumber() const
{
    return intOf(value(TrackField::tracknumber), 0);
}

int TrackRecord::playCount() const
{
    return intOf(value(TrackField::playcount), 0);
}

int TrackRecord::trackIcon() const
{
    return intOf(value(TrackField::trackicon), 0);
}

QString TrackRecord::lengthText() const
{
    const double length = numberOf(value(TrackField::length));
    // Whole seconds; a negative or absurd length reads as 0.
    const qint64 seconds = length > 0.0 && length < 1e15 ? qint64(length) : 0;
    // Minutes are not split into hours: 215.4 seconds give "3:35" and 3725 give "62:05".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TrackRecord::bitrateText() const
{
    return unitText(value(TrackField::bitrate), " Kb/s");
}

QString TrackRecord::sampleRateText() const
{
    return unitText(value(TrackField::samplerate), " Hz");
}

QString TrackRecord::fileSizeText() const
{
    // 5242880 bytes give "5.0 MB"; a missing size gives "0.0 MB".
    return QString::asprintf("%.1f MB", numberOf(value(TrackField::filesize)) / 1048576.0);
}

QString TrackRecord::fileTypeUpper() const
{
    return value(TrackField::filetype).toUpper();
}

// Rounds up, so that a beat begun counts: 200.1 seconds at 120 bpm are 400.2 beats, hence 401.
// Without a known tempo it counts at 90 bpm.
int TrackRecord::lengthInBeats() const
{
    std::lock_guard<std::mutex> lock(recordLock());
    const double beats = std::ceil(lengthLocked() * bpmOf(slotLocked(TrackField::bpm)) / 60.0);
    // Casting a double that int cannot hold is undefined, so the range is tested first; written as
    // a negation, the test would also catch a NaN.
    if (!(beats >= std::numeric_limits<int>::min() && beats <= std::numeric_limits<int>::max()))
        return 0;
    return int(beats);
}

// Puts '#' in place of the drive at the head of the text: with the drive "E:", "E:/Music/a.mp3"
// becomes "#/Music/a.mp3". Text and drive are read under one lock, so they belong together. A text
// that does not begin with the drive comes back whole.
QString TrackRecord::hashed(TrackField field, bool hashDrive) const
{
    std::lock_guard<std::mutex> lock(recordLock());
    const QString text = textLocked(field);
    const QString &drive = slotLocked(TrackField::drive);
    if (!hashDrive || drive.isEmpty() || !text.startsWith(drive))
        return text;
    return QLatin1Char('#') + text.mid(drive.size());
}

QString TrackRecord::absolutePath(bool hashDrive) const
{
    return hashed(TrackField::absolutepath, hashDrive);
}

QString TrackRecord::filePath(bool hashDrive) const
{
    return hashed(TrackField::filepath, hashDrive);
}

QString TrackRecord::coverImage(bool hashDrive) const
{
    return hashed(TrackField::coverimage, hashDrive);
}

QString TrackRecord::drive(bool hashDrive) const
{
    return hashed(TrackField::drive, hashDrive);
}

bool TrackRecord::isSamplePackFile() const
{
    return isPackType(value(TrackField::filetype));
}

bool TrackRecord::isAnalysed() const
{
    const bool sample = isSample;
    std::lock_guard<std::mutex> lock(recordLock());
    return isAnalysedLocked(sample);
}

bool TrackRecord::isAnalysedLocked(bool sample) const
{
    // The tempo as written must be a positive number: the 90 that bpm() falls
    // back to would count a tempo text of "0" as measured.
    return analysedLocked(writtenBpm(slotLocked(TrackField::bpm)), !slotLocked(TrackField::key).isEmpty(),
                          intOf(slotLocked(TrackField::energy), 0), sample);
}

bool TrackRecord::analysedLocked(float writtenTempo, bool keyed, int level, bool sample) const
{
    // A sample with a key needs nothing more. Otherwise tempo, grid and an energy of 1 to 6 are
    // asked of both kinds, and a track must also have a key and a waveform. Any text in the key
    // field counts as a key, even one that is no number.
    if (sample && keyed)
        return true;
    return writtenTempo > 0.0f && (keyed || sample) && hasBeatGridLocked() && (hasWaveformLocked() || sample)
        && level >= 1 && level <= 6;
}

// Reads what the matcher needs under one lock and parses each text once. The analysed flag follows
// the same rule as isAnalysed(), and the tempo falls back to 90 as in bpm().
TrackRecord::MatchFacts TrackRecord::matchFacts() const
{
    const bool sample = isSample;
    MatchFacts facts;
    std::lock_guard<std::mutex> lock(recordLock());
    const float bpm = writtenBpm(slotLocked(TrackField::bpm));
    const QString &key = slotLocked(TrackField::key);
    facts.key = intOf(key, -1);
    facts.energy = intOf(slotLocked(TrackField::energy), 0);
    facts.analysed = analysedLocked(bpm, !key.isEmpty(), facts.energy, sample);
    facts.bpm = bpm > 0.0f ? bpm : 90.0f;
    facts.absolutePath = slotLocked(TrackField::absolutepath);
    return facts;
}

// A getter that writes: the first read of a date held in UTC turns it into local time and keeps
// the result, so the zone lookup is paid once. The moment stays the same, so no change is noted.
QDateTime TrackRecord::date(TrackField field) const
{
    const int slot = dateSlot(field);
    if (slot < 0)
        return {};
    std::lock_guard<std::mutex> lock(recordLock());
    QDateTime &held = m_dates[size_t(slot)];
    if (m_datesInUtc & (1 << slot)) {
        held = held.toLocalTime();
        m_datesInUtc &= quint8(~(1 << slot));
    }
    return held;
}

void TrackRecord::setDate(TrackField field, const QDateTime &when)
{
    const int slot = dateSlot(field);
    if (!QUAVEX_ASSERT(slot >= 0))
        return;
    std::lock_guard<std::mutex> lock(recordLock());
    m_dates[size_t(slot)] = when;
    // The given date is kept in its own zone: a bit left over from an earlier setLocalDate would
    // make date() convert it.
    m_datesInUtc &= quint8(~(1 << slot));
    noteChange();
}

// Stores the moment cheaply in UTC and leaves the conversion to the first date() call, which suits
// loading many records.
void TrackRecord::setLocalDate(TrackField field, qint64 msecsSinceEpoch)
{
    const int slot = dateSlot(field);
    if (!QUAVEX_ASSERT(slot >= 0))
        return;
    std::lock_guard<std::mutex> lock(recordLock());
    m_dates[size_t(slot)] = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC);
    m_datesInUtc |= quint8(1 << slot);
    noteChange();
}

std::optional<qint64> TrackRecord::moment(TrackField field) const
{
    const int slot = dateSlot(field);
    if (slot < 0)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(recordLock());
    return momentLocked(slot);
}

std::optional<qint64> TrackRecord::momentLocked(int slot) const
{
    const QDateTime &held = m_dates[size_t(slot)];
    if (!held.isValid())
        return std::nullopt;
    // The count since the epoch does not depend on the zone, so a date still held in UTC needs no
    // conversion here.
    return held.toMSecsSinceEpoch();
}

// What a table of the library's lists copies per track, gathered under one lock. The length is
// taken from the packed number where there is one.
TrackRecord::Facts TrackRecord::facts() const
{
    Facts facts;
    std::lock_guard<std::mutex> lock(recordLock());
    const quint64 length = m_decimals[size_t(decimalSlot(TrackField::length))];
    facts.length = length != 0 ? float(decimalValue(length)) : slotLocked(TrackField::length).toFloat();
    facts.packType = isPackType(slotLocked(TrackField::filetype));
    facts.absolutePath = slotLocked(TrackField::absolutepath);
    facts.lastPlayed = momentLocked(dateSlot(TrackField::last_played));
    facts.firstSeen = momentLocked(dateSlot(TrackField::first_seen));
    return facts;
}

QDateTime TrackRecord::firstSeen() const
{
    return date(TrackField::first_seen);
}

QDateTime TrackRecord::lastPlayed() const
{
    return date(TrackField::last_played);
}

void TrackRecord::setWaveformLoader(WaveformLoader loader)
{
    s_waveformLoader = loader;
}

// Loads a stored waveform on first use and keeps it. The path is copied under the lock, the loader
// runs without it, and the result is put in under the lock again. Two threads may both load; the
// later one finds the flag cleared and returns what is held.
QByteArray TrackRecord::waveform() const
{
    QString path;
    {
        std::lock_guard<std::mutex> lock(recordLock());
        if (!m_waveformStored)
            return m_waveform;
        path = slotLocked(TrackField::absolutepath);
    }
    // The loader runs SQL: never under the record's lock.
    const WaveformLoader loader = s_waveformLoader;
    const QByteArray bytes = loader ? loader(path) : QByteArray();
    std::lock_guard<std::mutex> lock(recordLock());
    // A failed read keeps the record waiting for the stored bytes, so that a
    // save cannot overwrite them with nothing.
    if (m_waveformStored && !bytes.isEmpty()) {
        // The flag was tested again because setWaveform may have run during the load, and its
        // newer bytes must win. The waveform revision stays, as these bytes are those in storage
        // and need no save.
        m_waveform = bytes;
        m_waveformStored = false;
    }
    return m_waveform;
}

void TrackRecord::setWaveform(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(recordLock());
    // Equal bytes are no change, but while the waveform is only in storage there is nothing here
    // to compare with, so the new bytes are taken.
    if (!m_waveformStored && m_waveform == bytes)
        return;
    m_waveform = bytes;
    m_waveformStored = false;
    ++m_revisions.waveform;
    noteShapeChange();
}

void TrackRecord::setWaveformStored(bool stored)
{
    std::lock_guard<std::mutex> lock(recordLock());
    m_waveformStored = stored;
    noteShapeChange();
    // The bytes can go, since waveform() loads them again when asked.
    if (stored)
        m_waveform.clear();
    // Both revisions now agree, so the next snapshot does not report the waveform as changed.
    m_storedRevisions.waveform = m_revisions.waveform;
}

bool TrackRecord::hasWaveformLocked() const
{
    // A stored waveform counts without being loaded, so that checking a whole library reads no
    // waveform.
    return m_waveformStored || !m_waveform.isEmpty();
}

bool TrackRecord::hasWaveform() const
{
    std::lock_guard<std::mutex> lock(recordLock());
    return hasWaveformLocked();
}

bool TrackRecord::isWaveformResident() const
{
    std::lock_guard<std::mutex> lock(recordLock());
    return !m_waveformStored;
}

QString TrackRecord::newAbsolutePath() const
{
    std::lock_guard<std::mutex> lock(recordLock());
    return m_rare ? m_rare->newAbsolutePath : emptyText;
}

void TrackRecord::setNewAbsolutePath(const QString &path)
{
    std::lock_guard<std::mutex> lock(recordLock());
    // Clearing a path that was never set would otherwise make a rare part just to hold an empty
    // text.
    if (m_rare || !path.isEmpty())
        rarePartsLocked().newAbsolutePath = path;
}

// Copies the record for a saver, which can then work without the lock. The flags and plain numbers
// are read before the lock is taken; texts, dates, cues, grid and waveform come from one moment
// under it.
TrackRecord::Snapshot TrackRecord::snapshot() const
{
    Snapshot state;
    state.timeSignature = timeSignature;
    state.maxValGain = maxValGain;
    state.danceability = m_danceability;
    state.tagsRead = tagsRead;
    state.modified = modified;
    state.removed = removed;
    state.storedInDatabase = m_storedInDatabase;
    const bool sample = isSample;
    std::lock_guard<std::mutex> lock(recordLock());
    for (int field = 0; field < TrackFieldCount; ++field)
        state.fields[size_t(field)] = textLocked(TrackField(field));
    // Some may still be in UTC, and Snapshot::date returns them that way; the moment is right, the
    // zone need not be local.
    state.dates = m_dates;
    if (m_rare) {
        state.newAbsolutePath = m_rare->newAbsolutePath;
        state.properties = m_rare->properties;
    }
    state.cues = cuesLocked();
    state.hasBeatGrid = hasBeatGridLocked();
    // A laid-out or one-beat grid has its first beat in m_gridFirstBeat, and a listed one at its
    // head; no grid gives 0.
    state.firstBeat = m_gridBpm != 0.0f ? m_gridFirstBeat : m_beatGrid.value(0);
    // A waveform that is only in storage stays empty here and is not loaded; changed.waveform
    // tells whether there are new bytes to write.
    if (!m_waveformStored)
        state.waveform = m_waveform;
    state.revisions = m_revisions;
    state.changed = {m_revisions.waveform != m_storedRevisions.waveform, m_revisions.grid != m_storedRevisions.grid,
                     m_revisions.cues != m_storedRevisions.cues};
    state.analysed = isAnalysedLocked(sample);
    return state;
}

// Call it with the snapshot that was written, once the save went through. A snapshot of a removed
// record does not mark it as stored.
void TrackRecord::markSaved(const Snapshot &saved)
{
    if (!saved.removed)
        m_storedInDatabase = true;
    std::lock_guard<std::mutex> lock(recordLock());
    // The snapshot's revisions, not the present ones: if a cue was set during the save, the count
    // stands at 5 against a saved 4, and the next snapshot still reports the cues as changed.
    m_storedRevisions = saved.revisions;
    const QString &moved = saved.newAbsolutePath;
    if (moved.isEmpty())
        return;
    replaceText(TrackField::absolutepath, moved);
    // Cleared only if it is still the path that was saved; a move made since then waits for its
    // own save.
    if (m_rare && m_rare->newAbsolutePath == moved)
        m_rare->newAbsolutePath.clear();
}

QDateTime TrackRecord::Snapshot::date(TrackField field) const
{
    const int slot = dateSlot(field);
    return slot < 0 ? QDateTime() : dates[size_t(slot)];
}

float TrackRecord::Snapshot::bpm() const
{
    return bpmOf(value(TrackField::bpm));
}

float TrackRecord::Snapshot::knownBpm() const
{
    return writtenBpm(value(TrackField::bpm));
}

int TrackRecord::Snapshot::key() const
{
    return intOf(value(TrackField::key), -1);
}

int TrackRecord::Snapshot::playCount() const
{
    return intOf(value(TrackField::playcount), 0);
}

// A grid is held in one of three forms: a single beat, a list of positions, or a first beat,
// length and tempo from which the positions are laid out here. A first beat at 0.5 with a length
// of 2 seconds at 120 bpm gives 0.5, 1.0 and 1.5; the end itself gets no beat.
QVector<double> TrackRecord::beatGrid() const
{
    double first = 0.0;
    double length = 0.0;
    double step = 0.0;
    {
        std::lock_guard<std::mutex> lock(recordLock());
        if (m_gridBpm == OneBeat)
            return {m_gridFirstBeat};
        if (m_gridBpm <= 0.0f)
            return m_beatGrid;
        // The three numbers are copied so that a long grid is laid out after the lock is released.
        first = m_gridFirstBeat;
        length = m_gridLength;
        step = 60.0 / double(m_gridBpm);
    }
    QVector<double> grid;
    grid.reserve(int(std::ceil((length - first) / step)));
    for (double position = first; position < length && grid.size() <= MaxGridBeats; position += step)
        grid.append(position);
    return grid;
}

void TrackRecord::setBeatGrid(const QVector<double> &grid)
{
    std::lock_guard<std::mutex> lock(recordLock());
    const bool oneBeat = grid.size() == 1;
    // A single beat is kept in the number beside the list, which saves an allocation. With any
    // other size m_gridBpm becomes 0, which sends beatGrid() to the list; an empty list there
    // means no grid.
    m_beatGrid = oneBeat ? QVector<double>() : grid;
    m_gridFirstBeat = oneBeat ? grid.first() : 0.0;
    m_gridBpm = oneBeat ? OneBeat : 0.0f;
    ++m_revisions.grid;
    noteShapeChange();
}

bool TrackRecord::hasBeatGridLocked() const
{
    return !m_beatGrid.isEmpty() || m_gridBpm != 0.0f;
}

void TrackRecord::setBeats(const AUDIOBPMResults &results)
{
    QVector<double> grid;
    grid.reserve(results.beats.size());
    for (const BeatRecord &beat : results.beats)
        grid.append(beat.position);
    setBeatGrid(grid);
    timeSignature = results.timeSignature;
}

// Lays a regular grid from the tempo and length texts as they are now; editing them later does not
// move it. An existing grid is kept, and nothing happens without a written tempo.
void TrackRecord::buildBeatGrid(double firstBeat)
{
    std::lock_guard<std::mutex> lock(recordLock());
    if (hasBeatGridLocked())
        return;
    const double length = lengthLocked();
    const float bpm = writtenBpm(slotLocked(TrackField::bpm));
    if (bpm <= 0.0f)
        return;
    if (firstBeat > length || firstBeat < -length) {
        // A first beat past the end, or more than a whole length before the start, clears the
        // tempo text, and knownBpm() gives 0 from then on.
        writableSlotLocked(TrackField::bpm).clear();
        noteChange();
        return;
    }
    // The negated test also stops a NaN, which passes both comparisons above, and a first beat
    // exactly at the end. The second test bounds the beats: 300 seconds at 120 bpm make 600.
    if (!(firstBeat < length) || (length - firstBeat) * double(bpm) / 60.0 > MaxGridBeats)
        return;
    m_gridFirstBeat = firstBeat;
    m_gridLength = length;
    m_gridBpm = bpm;
    ++m_revisions.grid;
    noteShapeChange();
}

namespace {

// The place of the cue of this number among cues held by ascending number.
auto cueAt(const QVector<QPair<int, AudioCue>> &cues, int number)
{
    // A binary search, right only while the cues stay in ascending order. It gives the place where
    // a missing number belongs, so setCue can insert there and keep the order.
    return std::lower_bound(cues.cbegin(), cues.cend(), number,
                            [](const QPair<int, AudioCue> &held, int wanted) { return held.first < wanted; });
}

} // namespace

QMap<int, AudioCue> TrackRecord::cues() const
{
    std::lock_guard<std::mutex> lock(recordLock());
    return cuesLocked();
}

QMap<int, AudioCue> TrackRecord::cuesLocked() const
{
    QMap<int, AudioCue> cues;
    // The cues come in ascending order, so each goes at the end, and the hint spares a search of
    // the tree.
    for (const QPair<int, AudioCue> &held : m_cues)
        cues.insert(cues.cend(), held.first, held.second);
    return cues;
}

void TrackRecord::setCue(int number, const AudioCue &cue)
{
    // Numbers 0 to 8 and those from 1000 up are taken; others, and positions that are infinite or
    // NaN, are dropped without a word.
    if (number < 0 || (number > 8 && number < 1000) || !std::isfinite(cue.position))
        return;
    std::lock_guard<std::mutex> lock(recordLock());
    const int place = int(cueAt(m_cues, number) - m_cues.cbegin());
    if (place < m_cues.size() && m_cues.at(place).first == number)
        m_cues[place].second = cue;
    else
        m_cues.insert(place, qMakePair(number, cue));
    // Moves the count a snapshot compares, but not revision() or matchRevision(): no table of
    // copied values rereads a record for its cues.
    ++m_revisions.cues;
}

void TrackRecord::reserveCues(int count)
{
    std::lock_guard<std::mutex> lock(recordLock());
    m_cues.reserve(m_cues.size() + count);
}

// Replaces the whole set. A QMap runs through its keys in ascending order, which gives the order
// cueAt relies on.
void TrackRecord::setCues(const QMap<int, AudioCue> &cues)
{
    QVector<QPair<int, AudioCue>> kept;
    kept.reserve(cues.size());
    for (auto it = cues.cbegin(); it != cues.cend(); ++it)
        if (!(it.key() > 8 && it.key() < 1000) && std::isfinite(it->position))
            kept.append(qMakePair(it.key(), it.value()));
    std::lock_guard<std::mutex> lock(recordLock());
    // The list is made before the lock and swapped in. The old cues leave in kept, which was
    // declared before the lock and so is freed after the lock is released.
    m_cues.swap(kept);
    ++m_revisions.cues;
}

void TrackRecord::removeCue(int number)
{
    std::lock_guard<std::mutex> lock(recordLock());
    const auto found = cueAt(m_cues, number);
    // The search may stop at the next higher number; a cue that is not there is no change.
    if (found == m_cues.cend() || found->first != number)
        return;
    m_cues.remove(int(found - m_cues.cbegin()));
    ++m_revisions.cues;
}

QMap<QString, QVariant> TrackRecord::properties() const
{
    std::lock_guard<std::mutex> lock(recordLock());
    return m_rare ? m_rare->properties : QMap<QString, QVariant>();
}

void TrackRecord::setProperties(const QMap<QString, QVariant> &properties)
{
    std::lock_guard<std::mutex> lock(recordLock());
    if (m_rare || !properties.isEmpty())
        rarePartsLocked().properties = properties;
}

float TrackRecord::danceability() const
{
    return m_danceability;
}

// Keeps the exact value and writes the level it gives as the energy text. A value that gives no
// level above 0 leaves the energy text as it was.
void TrackRecord::setDanceability(float value)
{
    m_danceability = value;
    const int level = common::levelFromValue(value);
    if (level > 0)
        writeText(TrackField::energy, levelText(level));
}

void TrackRecord::setEnergy(int level)
{
    // Goes by way of the danceability, so that the two agree; the energy text is then the level
    // worked out from that value. Levels of 0 and below are ignored.
    if (level > 0)
        setDanceability(common::valueFromLevel(level));
}

bool TrackRecord::isStoredInDatabase() const
{
    return m_storedInDatabase;
}

void TrackRecord::setStoredInDatabase(bool stored)
{
    m_storedInDatabase = stored;
}

void TrackRecord::setSample(bool sample)
{
    isSample = sample;
    if (!sample)
        return;
    std::lock_guard<std::mutex> lock(recordLock());
    // A pack keeps its own icon. replaceText is used because the lock is already held, and
    // writeText would wait for it forever. Clearing the sample flag leaves the icon as it is.
    if (!isPackType(slotLocked(TrackField::filetype)))
        replaceText(TrackField::trackicon, QStringLiteral("8"));
}

void TrackRecord::setRecording(bool recording)
{
    isRecording = recording;
}

bool TrackRecord::titleOverwrite() const
{
    return m_titleOverwrite;
}

void TrackRecord::setTitleOverwrite(bool overwrite)
{
    m_titleOverwrite = overwrite;
}

bool TrackRecord::playedMark() const
{
    return m_playedMark;
}

void TrackRecord::setPlayedMark(bool played)
{
    // The exchange tells in one step whether the mark flipped, so setting it twice counts once.
    // The record's own count stays: a table reads this mark again without it.
    if (m_playedMark.exchange(played) != played)
        s_shapeAndPlayedChanges.fetch_add(1, std::memory_order_release);
}

int TrackRecord::sessionPlayCount() const
{
    return m_sessionPlayCount;
}

void TrackRecord::setSessionPlayCount(int count)
{
    m_sessionPlayCount = count;
}

void TrackRecord::incrementSessionPlayCount()
{
    ++m_sessionPlayCount;
}

// Fills the record from a file. The slots are written directly, past the titleOverwrite rule and
// without setting modified. An empty file path leaves the record untouched.
void TrackRecord::setFileInfo(const QFileInfo &file)
{
    if (file.filePath().isEmpty())
        return;
    // Everything that asks the system is read before the lock is taken.
    const QString folder = file.absolutePath();
    const QString drive = driveOfFolder(folder);
    const QString suffix = file.suffix();
    const QString size = QString::number(file.size());
    const QDateTime changed = file.lastModified();
    const QDateTime now = QDateTime::currentDateTime();
    std::lock_guard<std::mutex> lock(recordLock());
    writableSlotLocked(TrackField::drive) = drive;
    writableSlotLocked(TrackField::filepath) = common::normalizePath(folder);
    writableSlotLocked(TrackField::filename) = file.fileName();
    writableSlotLocked(TrackField::absolutepath) = common::normalizePath(file.absoluteFilePath());
    // Cuts off the last suffix alone: "a.b.mp3" gives "a.b".
    writableSlotLocked(TrackField::title) = file.completeBaseName();
    writableSlotLocked(TrackField::filetype) = suffix;
    if (isPackType(suffix))
        writableSlotLocked(TrackField::trackicon) = QStringLiteral("7");
    writableSlotLocked(TrackField::filesize) = size;
    writableSlotLocked(TrackField::playcount) = QStringLiteral("0");
    m_dates[size_t(dateSlot(TrackField::filedate))] = changed;
    m_dates[size_t(dateSlot(TrackField::first_seen))] = now;
    // Both dates are local already; the bits of earlier UTC dates must go.
    m_datesInUtc &= quint8(~(1 << dateSlot(TrackField::filedate) | 1 << dateSlot(TrackField::first_seen)));
    // After the last path text: the first write above undid any sharing, and the parts fit
    // together again only now.
    sharePathPartsLocked();
    noteChange();
}

void TrackRecord::updatePathFields(const QFileInfo &file)
{
    const QString folder = file.absolutePath();
    const QString drive = driveOfFolder(folder);
    // A file that is not there (yet) has no canonical path; its absolute one
    // keeps the record's identity.
    QString path = file.canonicalFilePath();
    if (path.isEmpty())
        path = file.absoluteFilePath();
    std::lock_guard<std::mutex> lock(recordLock());
    writableSlotLocked(TrackField::drive) = drive;
    writableSlotLocked(TrackField::filepath) = common::normalizePath(folder);
    writableSlotLocked(TrackField::filename) = common::normalizePath(file.fileName());
    // A canonical path has its links resolved, so it need not begin with the folder above; folder
    // and name then keep texts of their own.
    writableSlotLocked(TrackField::absolutepath) = common::normalizePath(path);
    sharePathPartsLocked();
    noteChange();
}

// Drive, folder and name change at once, while the absolute path stays the old one until markSaved
// takes over the path noted here. In between, the old path is still what value() and
// absolutePath() give.
void TrackRecord::moveTo(const QFileInfo &file)
{
    const QString folder = file.absolutePath();
    const QString drive = driveOfFolder(folder);
    const QString path = common::normalizePath(file.absoluteFilePath());
    std::lock_guard<std::mutex> lock(recordLock());
    writableSlotLocked(TrackField::drive) = drive;
    writableSlotLocked(TrackField::filepath) = common::normalizePath(folder);
    writableSlotLocked(TrackField::filename) = file.fileName();
    rarePartsLocked().newAbsolutePath = path;
    sharePathPartsLocked();
    noteChange();
}

void TrackRecord::setOnline(const QString &fileWord, const QString &typeWord, const QString &icon,
                            const QString &locator)
{
    const QString online = QStringLiteral("ONLINE");
    std::lock_guard<std::mutex> lock(recordLock());
    // One lock around the whole row of writes, so that no reader sees an online drive with a local
    // file's path.
    replaceText(TrackField::drive, online);
    replaceText(TrackField::filepath, online);
    replaceText(TrackField::filename, fileWord);
    replaceText(TrackField::filetype, typeWord);
    replaceText(TrackField::absolutepath, locator);
    // An empty icon means that the present one stays.
    if (!icon.isEmpty())
        replaceText(TrackField::trackicon, icon);
}

void TrackRecord::setBeatport(const QString &locator)
{
    setOnline(QStringLiteral("BEATPORT_FILE"), QStringLiteral("BEATPORT"), QString(), locator);
}

void TrackRecord::setBeatsource(const QString &locator)
{
    setOnline(QStringLiteral("BEATSOURCE_FILE"), QStringLiteral("BEATSOURCE"), QString(), locator);
}

void TrackRecord::setQobuz(const QString &locator)
{
    setOnline(QStringLiteral("QOBUZ_FILE"), QStringLiteral("QOBUZ"), QStringLiteral("6"), locator);
}

void TrackRecord::setSoundCloud(const QString &locator)
{
    setOnline(QStringLiteral("SOUNDCLOUD_FILE"), QStringLiteral("SOUNDCLOUD"), QStringLiteral("9"), locator);
}

void TrackRecord::setTidal(const QString &locator)
{
    setOnline(QStringLiteral("TIDAL_FILE"), QStringLiteral("TIDAL"), QStringLiteral("10"), locator);
}

void registerTrackMetaTypes()
{
    // Queued connections look a type up by the name written in the signal, so each type is known
    // both with and without its namespace.
    qRegisterMetaType<TrackPtr>("TrackPtr");
    qRegisterMetaType<TrackPtr>("dj::dbase::TrackPtr");
    qRegisterMetaType<TrackList>("TrackList");
    qRegisterMetaType<TrackList>("dj::dbase::TrackList");
}

// Empties the caller's list and lets a long one go on another thread, since freeing thousands of
// nodes would hold up the calling one.
void releaseAside(TrackList &list)
{
    constexpr int longList = 4096;
    TrackList held;
    held.swap(list);
    // A short list is cheap to free here, and one that others still share loses just a reference,
    // so both end with held.
    if (held.size() < longList || !held.isDetached())
        return;
    // A standard thread, so that the thread checker sees the list handed
    // over; never destroyed, as lists are let go of during static destruction too.
    static common::ErrandThread *const releasing = new common::ErrandThread;
    auto aside = std::make_shared<TrackList>(std::move(held));
    releasing->order(nullptr, [aside]() mutable -> common::ErrandThread::Answer {
        aside.reset();
        return nullptr;
    });
}

} // namespace dj::dbase

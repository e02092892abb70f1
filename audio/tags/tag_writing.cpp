/*
 * Writes track tags into audio files through TagLib, and replaces a file only after a working copy
 * has been edited and saved. writeExtended holds the I/O mutex, maps the suffix to a container and
 * runs the private step read-only on the original to learn whether anything would change. If so,
 * it runs the private step on a copy, then the standard step on that same copy, and commits. Both
 * steps open the copy afresh, so the first must have closed it before the second reads it. One
 * list position ties together the suffix, the container and the standard step.
 */
#include "audio/tags/tags_management.h"

#include "audio/tags/private_tag_fields.h"
#include "audio/tags/guarded_tag_stream.h"
#include "audio/tags/private_tag_writers.h"
#include "audio/tags/tag_file_transaction.h"
#include "common/constant_tables.h"
#include "dbase/supported_suffixes.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/unknownframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace dj::audio {

namespace {

enum class Container { None, Mpeg, Vorbis, Wav, Aiff, Mp4, Asf, Flac };

// The container written for each place of the accepted-suffix list (aac and the sample packs have none).
const Container ContainerAtPosition[] = {Container::Mpeg, Container::Vorbis, Container::None, Container::Wav,
                                         Container::Aiff, Container::Aiff,   Container::Aiff, Container::Mp4,
                                         Container::Asf,  Container::None,   Container::None, Container::Flac};

// A suffix that is not in the list arrives as -1 from indexOf and gives None, as does a place past
// the table: 11 gives Flac, 12 gives None. The table has to follow the order of
// supportedSuffixes(), because a shifted entry would open files with the wrong TagLib class.
Container containerAt(int position)
{
    return position >= 0 && position < int(std::size(ContainerAtPosition)) ? ContainerAtPosition[position]
                                                                           : Container::None;
}

const char *unchangedLine(Container container)
{
    switch (container) {
    case Container::Mpeg:
        return "MP3 file not saved. No changes detected or a file save issue.";
    case Container::Wav:
        return "WAV file not saved. No changes detected or a file save issue.";
    case Container::Aiff:
        return "AIF/AIFF/AIFC file not saved. No changes detected or a file save issue.";
    case Container::Mp4:
        return "M4A file not saved. No changes detected or a file save issue.";
    case Container::Asf:
        return "WMA file not saved. No changes detected or a file save issue.";
    case Container::Vorbis:
    case Container::Flac:
    case Container::None:
        break;
    }
    return "OGG file not saved. No changes detected or a file save issue.";
}

// TagLib takes empty and garbage files for valid MP3s (and some other containers); only a file in which it found
// audio is written.
bool holdsAudio(const TagLib::File &file)
{
    // audioProperties() can be null, so it is tested before the sample rate is read; a rate of 0
    // counts as no audio found.
    return file.isValid() && file.audioProperties() && file.audioProperties()->sampleRate() > 0;
}

// TagLib keeps frames it cannot decode (encrypted, or compressed with broken data) as unknown frames, and its text
// setters then change the first frame of an id to no effect; such frames of the ids the standard step sets are dropped.
void dropUndecodedTextFrames(TagLib::ID3v2::Tag *tag)
{
    for (const char *id : {"TIT2", "TPE1", "TALB", "TCON", "COMM", "TDRC", "TYER", "TRCK"}) {
        // The list is held by value: removeFrame takes the frame out of the tag's own list and
        // deletes it, while the loop goes on over this separate list and does not touch the
        // deleted pointer again.
        const TagLib::ID3v2::FrameList frames = tag->frameList(id);
        for (TagLib::ID3v2::Frame *frame : frames) {
            if (dynamic_cast<TagLib::ID3v2::UnknownFrame *>(frame))
                tag->removeFrame(frame);
        }
    }
}

// Whether every atom lies inside its parent: TagLib's MP4 save trusts the sizes of the atoms around the item list
// and crashes on one that claims more bytes than the file holds.
bool atomsFit(const TagLib::MP4::AtomList &atoms, long begin, long end)
{
    for (const TagLib::MP4::Atom *atom : atoms) {
        // An atom header takes at least 8 bytes, a 4-byte size and a 4-byte name. The length is
        // compared with the room left instead of being added to the offset, which could overflow:
        // an atom at 100 with length 50 in a parent ending at 120 has 20 bytes of room and fails.
        // The sum handed down for the children is computed only once that test has passed.
        if (atom->length < 8 || atom->offset < begin || atom->length > end - atom->offset
            || !atomsFit(atom->children, atom->offset, atom->offset + atom->length))
            return false;
    }
    return true;
}

bool holdsSoundMp4(TagLib::MP4::File &file)
{
    if (!holdsAudio(file))
        return false;
    const TagLib::MP4::Atoms atoms(&file);
    // The top-level atoms have the whole file as their parent, hence the range from 0 to the file
    // length.
    return atomsFit(atoms.atoms, 0, file.length());
}

// Whether the ASF header lies inside the file and its objects, as many as it declares, fill it exactly: TagLib's ASF
// save replaces the header by its declared size, and one that claims a byte less cuts into the audio.
bool asfHeaderHolds(TagLib::ASF::File &file)
{
    constexpr long long headerSize = 30; // GUID, size, object count, two reserved bytes
    constexpr long long objectHeaderSize = 24; // GUID, size
    const long long length = file.length();
    file.seek(0);
    const TagLib::ByteVector header = file.readBlock(headerSize);
    bool holds = header.size() == headerSize;
    // Size and object count are little-endian, at bytes 16 and 24. A file shorter than 30 bytes
    // leaves both at 0, and the loop below is not entered.
    const long long size = holds ? header.toLongLong(16U, false) : 0;
    const unsigned int count = holds ? header.toUInt(24U, false) : 0;
    holds = holds && size >= headerSize && size <= length;
    long long at = headerSize;
    // An object starts with a 16-byte GUID and its 8-byte size, hence at + 16. With a declared
    // header size of 104 and two objects of 24 and 50 bytes, at goes 30, 54, 104 and the header
    // holds; a declared 105 fails the last comparison. The 24-byte minimum also bounds the loop,
    // since a huge count soon runs out of header room, and it rejects sizes that read as negative.
    for (unsigned int i = 0; holds && i < count; ++i) {
        file.seek(long(at + 16));
        const long long objectSize = file.readBlock(8).toLongLong(false);
        holds = objectSize >= objectHeaderSize && objectSize <= size - at;
        at += objectSize;
    }
    file.seek(0);
    return holds && at == size;
}

bool holdsSoundAsf(TagLib::ASF::File &file)
{
    return holdsAudio(file) && asfHeaderHolds(file);
}

// The values of the standard step, converted once.
struct StandardTexts
{
    // value() gives an empty string for an index past the end, so a short vector acts like one
    // with empty fields. Year and track become 0 when the text is not a plain number ("2004-05"
    // gives 0), and TagLib takes 0 as a request to clear the field.
    explicit StandardTexts(const QVector<QString> &fields)
        : title(toTagString(fields.value(common::TRACK_FIELD_TITLE)))
        , artist(toTagString(fields.value(common::TRACK_FIELD_ARTIST)))
        , album(toTagString(fields.value(common::TRACK_FIELD_ALBUM)))
        , genre(toTagString(fields.value(common::TRACK_FIELD_GENRE)))
        , comment(toTagString(fields.value(common::TRACK_FIELD_COMMENT)))
        , year(fields.value(common::TRACK_FIELD_YEAR).toUInt())
        , track(fields.value(common::TRACK_FIELD_TRACK_NUMBER).toUInt())
        , bpm(fields.value(common::TRACK_FIELD_BPM))
        , albumArtist(fields.value(common::TRACK_FIELD_ALBUM_ARTIST))
        , composer(fields.value(common::TRACK_FIELD_COMPOSER))
    {
    }

    // Goes through TagLib's general Tag interface, so the same calls serve ID3v1, ID3v2, Xiph, MP4
    // and ASF tags. An empty text is set like any other and overwrites what the tag held.
    void applyTo(TagLib::Tag *tag) const
    {
        tag->setTitle(title);
        tag->setArtist(artist);
        tag->setAlbum(album);
        tag->setGenre(genre);
        tag->setComment(comment);
        tag->setYear(year);
        tag->setTrack(track);
    }

    void applyToId3(TagLib::ID3v2::Tag *tag) const
    {
        dropUndecodedTextFrames(tag);
        applyTo(tag);
    }

    TagLib::String title, artist, album, genre, comment;
    unsigned int year, track;
    QString bpm, albumArtist, composer;
};

// An MP3 keeps the ID3v2 version its tag was read with (4 for a new tag); TagLib writes only 3 and 4.
int mpegSaveVersion(TagLib::MPEG::File &file)
{
    // A 2.3 tag gives 3; a 2.2 or 2.4 tag, or none, gives 4. Asking again after prepareId3Version
    // has changed the header gives the same answer, so the version the frames were prepared for
    // and the version saved agree.
    const TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
    return tag && tag->header()->majorVersion() == 3 ? 3 : 4;
}

bool saveMpeg(TagLib::MPEG::File &file)
{
    // Duplicate makes TagLib fill the empty fields of the ID3v1 tag from the ID3v2 tag and the
    // reverse, creating the one that is missing.
    return file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripOthers,
                     mpegSaveVersion(file) == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4, TagLib::File::Duplicate);
}

bool saveWav(TagLib::RIFF::WAV::File &file)
{
    // StripOthers removes the tag kinds that the mask does not name, so Info is listed to keep an
    // INFO chunk next to the ID3v2 tag.
    return file.save(TagLib::RIFF::WAV::File::TagTypes(TagLib::RIFF::WAV::File::ID3v2 | TagLib::RIFF::WAV::File::Info),
                     TagLib::File::StripOthers, TagLib::ID3v2::v4);
}

// prepareId3Version re-encodes just the objects with these descriptions. A new private object
// needs an entry here, or it keeps its old encoding when the tag changes version.
const char *const PrivateGeobDescriptions[] = {
    privatefields::waveform.id3,  privatefields::key.id3,  privatefields::cues.id3,
    privatefields::firstBeat.id3, privatefields::gain.id3, privatefields::danceability.id3,
    privatefields::rating.id3,
};

// A tag saved in another ID3v2 version than it was read with (WAV and AIFF files are always saved as 2.4, an
// MP3's 2.2 tag as 2.4) gets its private objects re-encoded, so that the ones the write keeps still read back.
void prepareId3Version(TagLib::ID3v2::Tag *tag, int savedVersion)
{
    // A second call for the same version ends here, so both steps can call this without encoding
    // an object twice.
    if (int(tag->header()->majorVersion()) == savedVersion)
        return;
    for (TagLib::ID3v2::Frame *frame : tag->frameList("GEOB")) {
        // A GEOB frame that TagLib could not decode is of another class, fails the cast and stays
        // as it is.
        auto *object = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame *>(frame);
        if (!object)
            continue;
        const TagLib::String description = object->description();
        for (const char *privateDescription : PrivateGeobDescriptions) {
            if (description == privateDescription) {
                setGeobObject(object, savedVersion, geobPayload(tag, object->object()));
                break;
            }
        }
    }
    // The header changes only after the loop, so that geobPayload is handed a tag that still
    // carries the version it was read with.
    tag->header()->setMajorVersion(savedVersion);
}

enum class PrivateStep {
    Unusable, // the write cannot go on
    Skipped, // no private step; the standard step still runs
    Unchanged, // the tag holds the values already
    Changed, // the test found a change (test only)
    Saved, // written and saved
    SaveFailed,
};

// The test of a private step, or with apply its writer and save.
template <typename Test, typename Write, typename Save>
PrivateStep runPrivateStep(bool apply, const Test &changed, const Write &write, const Save &save)
{
    // Without apply neither write nor save is called, which lets the test run on a read-only
    // stream.
    if (!apply)
        return changed() ? PrivateStep::Changed : PrivateStep::Unchanged;
    if (!write())
        return PrivateStep::Unchanged;
    return save() ? PrivateStep::Saved : PrivateStep::SaveFailed;
}

PrivateStep id3PrivateStep(TagLib::ID3v2::Tag *tag, int savedVersion, bool apply, const PendingTagWrite &write,
                           const std::function<bool()> &save)
{
    return runPrivateStep(
        apply, [&] { return id3PrivateFramesChanged(tag, write); },
        [&] {
            // The order matters: the objects already in the tag are re-encoded while the header
            // still names the version read, and the writer then works on a tag that is of
            // savedVersion throughout.
            prepareId3Version(tag, savedVersion);
            dropUndecodedTextFrames(tag); // TagLib would save them without their flags, as garbage texts
            return writeId3PrivateFrames(tag, savedVersion, write);
        },
        save);
}

PrivateStep mpegPrivateStep(TagLib::IOStream *stream, const PendingTagWrite &write, bool apply)
{
    TagLib::MPEG::File file(stream, TagLib::ID3v2::FrameFactory::instance());
    // An MP3 whose only tags are APE or ID3v1 is refused, while one with no tag at all goes on and
    // gets a new ID3v2 tag below. During the test that new tag exists in memory only, as nothing
    // is saved.
    if (!holdsAudio(file) || (!file.hasID3v2Tag() && (file.hasAPETag() || file.hasID3v1Tag())))
        return PrivateStep::Unusable;
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    return id3PrivateStep(tag, mpegSaveVersion(file), apply, write, [&] { return saveMpeg(file); });
}

PrivateStep wavPrivateStep(TagLib::IOStream *stream, const PendingTagWrite &write, bool apply)
{
    TagLib::RIFF::WAV::File file(stream);
    // TagLib hands out an ID3v2 tag object even for a WAV that has none, so hasID3v2Tag() tells
    // whether one was really read. A WAV with just an INFO tag is refused; one with no tag can get
    // its first ID3v2 tag.
    if (!holdsAudio(file) || !file.ID3v2Tag() || (!file.hasID3v2Tag() && file.hasInfoTag()))
        return PrivateStep::Unusable;
    return id3PrivateStep(file.ID3v2Tag(), 4, apply, write, [&] { return saveWav(file); });
}

PrivateStep aiffPrivateStep(TagLib::IOStream *stream, const PendingTagWrite &write, bool apply)
{
    TagLib::RIFF::AIFF::File file(stream);
    if (!holdsAudio(file) || !file.tag())
        return PrivateStep::Skipped;
    return id3PrivateStep(file.tag(), 4, apply, write, [&] { return file.save(TagLib::ID3v2::v4); });
}

PrivateStep vorbisPrivateStep(TagLib::IOStream *stream, const PendingTagWrite &write, bool apply)
{
    TagLib::Vorbis::File file(stream);
    TagLib::Ogg::XiphComment *comment = file.tag();
    if (!holdsAudio(file) || !comment)
        return PrivateStep::Skipped;
    // The standard fields are part of this test, so a changed title alone is enough to start a
    // write even when the private values agree.
    return runPrivateStep(
        apply, [&] { return standardFieldsDiffer(comment, write.fields) || xiphPrivateFieldsChanged(comment, write); },
        [&] { return writeOggPrivateFields(comment, write); }, [&] { return file.save(); });
}

PrivateStep flacPrivateStep(TagLib::IOStream *stream, const PendingTagWrite &write, bool apply)
{
    TagLib::FLAC::File file(stream, TagLib::ID3v2::FrameFactory::instance());
    if (!holdsAudio(file))
        return PrivateStep::Skipped;
    // Read before xiphComment(true), which adds a comment in memory if there is none. A FLAC
    // without a comment counts as changed whatever the values are, and the writer is told of it
    // too.
    const bool missing = !file.hasXiphComment();
    TagLib::Ogg::XiphComment *comment = file.xiphComment(true);
    return runPrivateStep(
        apply,
        [&] {
            return missing || standardFieldsDiffer(comment, write.fields) || xiphPrivateFieldsChanged(comment, write);
        },
        [&] { return writeFlacPrivateFields(comment, missing, write); }, [&] { return file.save(); });
}

PrivateStep mp4PrivateStep(TagLib::IOStream *stream, const PendingTagWrite &write, bool apply)
{
    TagLib::MP4::File file(stream);
    TagLib::MP4::Tag *tag = file.tag();
    // The atom check is made here as well as in the standard step, because each of the two saves
    // the file by itself.
    if (!holdsSoundMp4(file) || !tag)
        return PrivateStep::Skipped;
    return runPrivateStep(
        apply, [&] { return mp4PrivateItemsChanged(tag, write); }, [&] { return writeMp4PrivateItems(tag, write); },
        [&] { return file.save(); });
}

PrivateStep asfPrivateStep(TagLib::IOStream *stream, const PendingTagWrite &write, bool apply)
{
    TagLib::ASF::File file(stream);
    TagLib::ASF::Tag *tag = file.tag();
    if (!holdsSoundAsf(file) || !tag)
        return PrivateStep::Skipped;
    return runPrivateStep(
        apply, [&] { return asfPrivateAttributesChanged(tag, write); },
        [&] { return writeAsfPrivateAttributes(tag, write); }, [&] { return file.save(); });
}

// The function chosen opens its own TagLib file on the caller's stream and is done with it on
// return. The stream stays the caller's, who can then ask it about failures.
PrivateStep privateStep(Container container, TagLib::IOStream *stream, const PendingTagWrite &write, bool apply)
{
    switch (container) {
    case Container::Mpeg:
        return mpegPrivateStep(stream, write, apply);
    case Container::Vorbis:
        return vorbisPrivateStep(stream, write, apply);
    case Container::Wav:
        return wavPrivateStep(stream, write, apply);
    case Container::Aiff:
        return aiffPrivateStep(stream, write, apply);
    case Container::Mp4:
        return mp4PrivateStep(stream, write, apply);
    case Container::Asf:
        return asfPrivateStep(stream, write, apply);
    case Container::Flac:
        return flacPrivateStep(stream, write, apply);
    case Container::None:
        break;
    }
    return PrivateStep::Unusable;
}

// The change test runs on the file itself, read-only, so that a write with nothing to change leaves it untouched.
PrivateStep testPrivateFields(Container container, const QString &path, const PendingTagWrite &write)
{
    TagLib::FileStream original(QFile::encodeName(path).constData(), true);
    return privateStep(container, &original, write, false);
}

// The private step on the copy; its stream is closed (and its buffered writes are on the file) before the standard
// step opens the copy again.
bool savePrivateFields(Container container, const QString &workPath, const PendingTagWrite &write)
{
    GuardedTagStream copy(workPath);
    // Saved is the one good result. Unchanged, where the writer found nothing to write, counts as
    // a failure here, and the copy is then not committed.
    return privateStep(container, &copy, write, true) == PrivateStep::Saved && !copy.failed();
}

// Lets write edit and save a copy of the file, which then replaces the file; the file stays as it was when
// anything fails.
bool writeThroughCopy(const QString &path, const std::function<bool(const QString &workPath)> &write)
{
    TagFileTransaction transaction(path);
    if (!transaction.begin())
        return false;
    // The callback must have closed its streams on the copy by the time it returns, since the
    // commit follows directly and buffered bytes would otherwise be missing from the file.
    if (!write(transaction.workPath())) {
        qDebug() << "Tag write: the tags could not be saved into" << path;
        return false;
    }
    return transaction.commit();
}

} // namespace

bool TagsManagement::writeTagsEx(const QString &path, const QVector<QString> &fields, const QByteArray &waveform,
                                 float bpm, int key, const QMap<int, AudioCue> &cues, double firstBeat, float gain,
                                 float danceability)
{
    // The braces fill PendingTagWrite by position, so this list has to follow the order of its
    // members. The true between firstBeat and gain has no parameter here; a caller that needs
    // another value builds the struct and calls writeExtended.
    return writeExtended({path, fields, waveform, bpm, key, cues, firstBeat, true, gain, danceability});
}

bool TagsManagement::writeExtended(const PendingTagWrite &write)
{
    // The mutex has to be recursive: the Skipped branch below calls writeStandardFields, which
    // locks it again on the same thread.
    const std::lock_guard<std::recursive_mutex> io(m_ioMutex);
    if (!canWriteNow(write))
        return false;

    const QString &path = write.path;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xml"))
        return false;
    // The position is kept next to the container because the standard step takes the position and
    // looks the container up again.
    const int position = dbase::supportedSuffixes().indexOf(suffix);
    const Container container = containerAt(position);
    if (container == Container::None) {
        qDebug() << "File type" << suffix << "not supported"
                 << "QUAVEX PRIVATE FRAMES supported only for :"
                 << "\nMP3"
                 << "\nWAV"
                 << "\nAIF / AIFF / AIFC"
                 << "\nOGG"
                 << "\nM4A"
                 << "\nWMA"
                 << "";
        return false;
    }

    switch (testPrivateFields(container, path, write)) {
    case PrivateStep::Unusable:
        return false;
    // The false here means that nothing needed writing, so a caller cannot take false as proof of
    // an error.
    case PrivateStep::Unchanged:
        qDebug() << unchangedLine(container);
        return false;
    // The standard step makes its own copy in this case and repeats the audio checks on it.
    case PrivateStep::Skipped:
        return writeStandardFields(path, position, write.fields);
    // With apply false, Changed is the one result left for this branch.
    default:
        break;
    }
    // Both steps share one copy and one commit. If the standard step fails, the private values
    // saved just before are dropped with the copy, so the file does not end up with half of a
    // write.
    return writeThroughCopy(path, [&](const QString &workPath) {
        return savePrivateFields(container, workPath, write) && applyStandardFields(workPath, position, write.fields);
    });
}

bool TagsManagement::writeTrackTags(const QString &path, const QVector<QString> &fields, const QByteArray &waveform,
                                    float bpm, int key, const QMap<int, AudioCue> &cues, double firstBeat, float gain,
                                    float danceability)
{
    return instance()->writeTagsEx(path, fields, waveform, bpm, key, cues, firstBeat, gain, danceability);
}

bool TagsManagement::writeStandardFields(const QString &path, int position, const QVector<QString> &fields)
{
    const std::lock_guard<std::recursive_mutex> io(m_ioMutex);
    // Checked before a copy is made, so that a position without a container costs no file work.
    if (containerAt(position) == Container::None)
        return false;
    return writeThroughCopy(path,
                            [&](const QString &workPath) { return applyStandardFields(workPath, position, fields); });
}

// Edits workPath in place and has no way back, so callers pass a working copy and discard it when
// this returns false.
bool TagsManagement::applyStandardFields(const QString &workPath, int position, const QVector<QString> &fields)
{
    const StandardTexts texts(fields);
    GuardedTagStream copy(workPath);
    TagLib::IOStream *stream = &copy;
    // Returning from the lambda destroys the TagLib file before failed() is read, and it brings
    // the early exits of all containers to that one check.
    const bool saved = [&] {
        switch (containerAt(position)) {
        case Container::Mpeg: {
            TagLib::MPEG::File file(stream, TagLib::ID3v2::FrameFactory::instance());
            if (!holdsAudio(file))
                return false;
            // Called without true, so no tag is created: an MP3 with neither an ID3v2 nor an ID3v1
            // tag is refused.
            TagLib::ID3v2::Tag *id3v2 = file.ID3v2Tag();
            TagLib::ID3v1::Tag *id3v1 = file.ID3v1Tag();
            if (!id3v2 && !id3v1)
                return false;
            if (id3v2) {
                // After the private step the versions already agree and this does nothing; it has
                // work to do when the standard step runs alone, for example on a 2.2 tag, which is
                // saved as 2.4.
                prepareId3Version(id3v2, mpegSaveVersion(file));
                texts.applyToId3(id3v2);
                setId3ExtraTextFrames(id3v2, texts.bpm, texts.albumArtist, texts.composer);
            }
            // Both tags get the same values. If a title were cleared in the ID3v2 tag alone, the
            // Duplicate option in saveMpeg would fill it again from the ID3v1 tag.
            if (id3v1)
                texts.applyTo(id3v1);
            return saveMpeg(file);
        }
        case Container::Vorbis: {
            TagLib::Vorbis::File file(stream);
            TagLib::Ogg::XiphComment *comment = file.tag();
            if (!holdsAudio(file) || !comment)
                return false;
            texts.applyTo(comment);
            setXiphExtraFields(comment, texts.bpm, texts.albumArtist, texts.composer);
            return file.save();
        }
        case Container::Wav: {
            TagLib::RIFF::WAV::File file(stream);
            TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
            if (!holdsAudio(file) || !tag)
                return false;
            // saveWav writes 2.4, so the tag is brought to version 4 before its frames are
            // touched.
            prepareId3Version(tag, 4);
            texts.applyToId3(tag);
            setId3ExtraTextFrames(tag, texts.bpm, texts.albumArtist, texts.composer);
            return saveWav(file);
        }
        case Container::Aiff: {
            TagLib::RIFF::AIFF::File file(stream);
            TagLib::ID3v2::Tag *tag = file.tag();
            if (!holdsAudio(file) || !tag)
                return false;
            prepareId3Version(tag, 4);
            texts.applyToId3(tag);
            setId3ExtraTextFrames(tag, texts.bpm, texts.albumArtist, texts.composer);
            return file.save(TagLib::ID3v2::v4);
        }
        case Container::Mp4: {
            TagLib::MP4::File file(stream);
            TagLib::MP4::Tag *tag = file.tag();
            if (!holdsSoundMp4(file) || !tag)
                return false;
            texts.applyTo(tag);
            // setItem replaces the whole item, so an earlier list of several album artists becomes
            // this single text.
            tag->setItem("aART", TagLib::StringList(toTagString(texts.albumArtist)));
            // \251 is the octal escape for byte 0xA9, the first byte of this four-byte atom name.
            tag->setItem("\251wrt", TagLib::StringList(toTagString(texts.composer)));
            return file.save();
        }
        case Container::Asf: {
            TagLib::ASF::File file(stream);
            TagLib::ASF::Tag *tag = file.tag();
            if (!holdsSoundAsf(file) || !tag)
                return false;
            texts.applyTo(tag);
            // setAttribute replaces the values stored under the name, so repeated writes do not
            // pile up duplicates.
            tag->setAttribute("WM/BeatsPerMinute", TagLib::ASF::Attribute(toTagString(texts.bpm)));
            tag->setAttribute("WM/AlbumArtist", TagLib::ASF::Attribute(toTagString(texts.albumArtist)));
            tag->setAttribute("WM/Composer", TagLib::ASF::Attribute(toTagString(texts.composer)));
            return file.save();
        }
        case Container::Flac: {
            TagLib::FLAC::File file(stream, TagLib::ID3v2::FrameFactory::instance());
            if (!holdsAudio(file))
                return false;
            // Creates the comment if it is missing, so unlike an MP3 a FLAC without tags can be
            // written by this step alone.
            TagLib::Ogg::XiphComment *comment = file.xiphComment(true);
            texts.applyTo(comment);
            setXiphExtraFields(comment, texts.bpm, texts.albumArtist, texts.composer);
            return file.save();
        }
        case Container::None:
            break;
        }
        return false;
    }();
    return saved && !copy.failed();
}

void TagsManagement::setId3ExtraTextFrames(TagLib::ID3v2::Tag *tag, const QString &bpm, const QString &albumArtist,
                                           const QString &composer)
{
    // Each frame is replaced in turn; an empty text ends the cascade and leaves the later frames as they are.
    const std::pair<const char *, const QString *> frames[] = {
        {"TBPM", &bpm}, {"TPE2", &albumArtist}, {"TCOM", &composer}};
    // The order of the array decides what an empty text leaves alone. With bpm "128" and an empty
    // album artist, TBPM is written, TPE2 is removed and TCOM keeps its old value.
    for (const auto &[id, text] : frames) {
        tag->removeFrames(id);
        if (text->isEmpty())
            return;
        // Latin1 is only the starting encoding: TagLib switches to a Unicode one on rendering when
        // the text does not fit.
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::Latin1);
        frame->setText(toTagString(*text));
        // The tag takes ownership of the frame and deletes it later, so it must not be deleted
        // here.
        tag->addFrame(frame);
    }
}

void TagsManagement::setXiphExtraFields(TagLib::Ogg::XiphComment *comment, const QString &bpm,
                                        const QString &albumArtist, const QString &composer)
{
    // addField replaces by default: it removes the old values of the key first and adds nothing
    // for an empty value. An empty text therefore deletes its field, and unlike in the ID3 method
    // the fields after it are still written.
    comment->addField("BPM", toTagString(bpm));
    comment->addField("ALBUMARTIST", toTagString(albumArtist));
    comment->addField("COMPOSER", toTagString(composer));
}

} // namespace dj::audio

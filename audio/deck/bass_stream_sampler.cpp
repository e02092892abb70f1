// The deck's four sampler slots as the deck sees them: their creation, the
// slot operations of the sampler actions, pages and the samplers report.

#include "audio/deck/bass_stream.h"

#include "audio/engine/engine_helpers.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/sampler/bass_sample3.h"
#include "common/app_folders.h"
#include "common/text_utils.h"
#include "dbase/sample_pack_file.h"
#include "dbase/vplaylist_database.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace dj::audio {

void BassStream::createSamplers()
{
    // Slot numbers start at 1 and the array at 0, so slot 1 is stored at index 0. The stored pack
    // is loaded only after the loop, because sendDeckSamplersInfo reads every slot of the array.
    for (int number = 1; number <= kSamplerSlots; ++number) {
        // A child of the deck, so that it moves to the engine thread with it and
        // its decoded samples come back there; the deck deletes it first.
        auto slot = std::make_unique<BassSample3>(number, deckNumber(), this, &m_samplerStepClock, this);
        connect(slot.get(), &BassSample3::sample_property_changed, this, &BassStream::stream_property_changed);
        connect(slot.get(), &BassSample3::sample_error, this, &BassStream::stream_error);
        // A sample that came in, or ended, changes what the slot's report says;
        // a recording whose time is up is kept.
        connect(slot.get(), &BassSample3::sample_property_changed, this, [this, number](AUDIOEnum property) {
            // Both lambdas and signals pass the slot's number along, so the report can name the
            // slot that changed.
            if (property == AUDIO_TRACK_OPENED || property == AUDIO_SAMPLE_PLAY_STATE)
                sendDeckSamplersInfo(number);
            else if (property == AUDIO_SAMPLE_RECORD_TIMEOUT)
                stopSamplerRecord(number, false);
        });
        slot->setDeckSamplersEnabled(m_samplersEnabled.load());
        slot->setQuantization(m_samplerQuantization);
        slot->setQuantizationSize(m_samplerQuantizationSize);
        // The slot is handed over as a pointer because it is not in m_samplers yet, where
        // samplerSlot would find only null.
        setSamplerSlotTempo(number, slot.get());
        m_samplers[size_t(number - 1)] = std::move(slot);
    }
    // The slots the deck had when the program last closed.
    loadSamplePack(deckFile("samples", deckNumber()));
}

// Replaces the contents of the slots with those of a pack. Until the library has accepted the pack
// nothing on the deck changes, so a missing, unreadable or refused file leaves the samples as they
// were.
bool BassStream::loadSamplePack(const QString &path)
{
    QVector<QVector<PackSample>> samples;
    const QFileInfo pack(path);
    if (!pack.isFile() || !getSamplerFromXML(path, samples))
        return false;
    const QString folder = pack.absolutePath();
    // -1 marks a size the pack did not give; only a value above 0 replaces the deck's own below.
    // The other two start from the deck's present settings and keep them if the library leaves
    // them alone.
    float quantization = -1.0f;
    bool quantizationOn = m_samplerQuantization;
    int defaultType = m_samplerDefaultType;
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    if (!library->loadSamplePack(folder, samples, path, quantization, quantizationOn, defaultType)) {
        reportOpenError(DJ_ERROR_SAMPLE_LOAD,
                        tr("Sample pack %1 not loaded: it names files outside its own folder.").arg(pack.absoluteDir().dirName() + QLatin1Char('/') + pack.fileName()));
        return false;
    }
    m_samplerDefaultType = defaultType;
    if (quantization > 0.0f)
        setSamplerQuantizationSize(double(quantization));
    setSamplerQuantization(quantizationOn);
    // The shorter of the two counts wins. A pack with six lists fills the four slots, and one with
    // two lists leaves slots 3 and 4 untouched.
    for (int slot = 1; slot <= std::min(int(samples.size()), kSamplerSlots); ++slot) {
        BassSample3 *sampler = samplerSlot(slot);
        const QVector<PackSample> &cells = samples.at(slot - 1);
        QStringList paths;
        for (int cell = 0; cell < BassSample3::kCells; ++cell) {
            // value() returns an empty entry past the end of the list. A short list therefore
            // still gives every cell a path, and an empty path for those it does not name.
            const PackSample entry = cells.value(cell);
            paths.append(entry.file.isEmpty() ? QString() : packCellPath(folder, entry.file));
            sampler->setCellInfoValue(cell, entry.type);
            sampler->setCellInfoName(cell, entry.color);
        }
        // A recording running in the slot is thrown away before the new paths are opened.
        stopSamplerRecord(slot, true);
        sampler->openWithTrackInfo(paths);
        sendDeckSamplersInfo(slot);
    }
    const QString packPath = common::normalizePath(path);
    const AUDIOTrackInfo info = library->getTrackInfo(packPath, false, -1, 0, {0, 1, 2, 3, 4, 5});
    m_samplePackMedia = info.media;
    // The analysed tempo is preferred, and the one from the media tags fills in when it is 0. With
    // beats at 0 and a tag of 128 the pack runs at 128.
    m_samplerPackBpm.store(info.beats.bpm > 0.0 ? info.beats.bpm : double(info.media.bpm), std::memory_order_relaxed);
    retimeSamplerSlots();
    report(AUDIO_MEDIA_INFO, QVariant::fromValue(info.media));
    report(AUDIO_TRACK_OPENED, packPath);
    // The suffix is lowered first, so "XML" counts as well. For such a pack no beat results are
    // reported.
    if (pack.suffix().toLower() != QLatin1String("xml"))
        report(AUDIO_BPM_RESULTS, QVariant::fromValue(info.beats));
    return true;
}

// Gathers the present state of the slots into a pack, looking up each sample in the library. It
// changes nothing on the deck; saveSamplePack either reports the result or writes it to disk.
AUDIOPackInfo BassStream::samplePack() const
{
    AUDIOPackInfo pack;
    pack.media = m_samplePackMedia;
    pack.defaultSampleType = m_samplerDefaultType;
    pack.coverPath = m_samplePackMedia.coverPath;
    pack.quantization = float(m_samplerQuantizationSize);
    pack.quantizationOn = m_samplerQuantization ? 1 : 0;
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    bool holdsSamples = false;
    for (const std::unique_ptr<BassSample3> &slot : m_samplers) {
        // The list has its full length from the start, so a sample in the third cell stays at
        // index 2 even when the cells before it are empty.
        QVector<PackSample> cells(BassSample3::kCells);
        for (int cell = 0; cell < BassSample3::kCells; ++cell) {
            const QString path = slot->cellPaths().value(cell);
            if (path.isEmpty())
                continue;
            const AUDIOTrackInfo record = library->getTrackInfo(path, false, -1, 0, {0, 1, 2, 3, 4, 5});
            PackSample &sample = cells[cell];
            // A sample the library does not name still needs a title to be kept.
            sample.title = record.media.title.isEmpty() ? QFileInfo(path).completeBaseName() : record.media.title;
            sample.artist = record.media.artist;
            sample.album = record.media.album;
            sample.genre = record.media.genre;
            sample.year = record.media.year;
            sample.file = path;
            sample.color = slot->getCellInfoName(cell);
            // Key 0 is a real key and is written as "0". Only a negative one becomes "none".
            const int key = record.media.keyResults.key;
            sample.key = key >= 0 ? QString::number(key) : QStringLiteral("none");
            sample.bpm = record.beats.bpm > 0.0 ? float(record.beats.bpm) : record.media.bpm;
            sample.length = float(record.media.duration);
            sample.type = slot->getCellInfoValue(cell);
            holdsSamples = true;
        }
        pack.samples.append(cells);
    }
    // Slots filled one by one belong to no pack; the deck names them so they are kept.
    if (pack.media.title.isEmpty() && holdsSamples)
        pack.media.title = tr("Deck %1 samples").arg(deckNumber());
    return pack;
}

// A request of -1 writes the deck's own pack file, the one createSamplers loads. Any other value
// is put into the pack as its mode, and the pack is reported without touching the disk.
void BassStream::saveSamplePack(int request)
{
    AUDIOPackInfo pack = samplePack();
    if (request != -1) {
        pack.mode = request;
        report(AUDIO_PACK_INFO, QVariant::fromValue(pack));
        return;
    }
    QFile::remove(deckFile("song", deckNumber()));
    const QString file = deckFile("samples", deckNumber());
    // samplePack gives a title to any pack that holds samples, so an empty one means there is
    // nothing to keep. The old file is removed, or its samples would come back with the next
    // createSamplers.
    if (pack.media.title.isEmpty()) {
        QFile::remove(file);
        return;
    }
    // A result of 0 means that the file was not written.
    if (saveDJSToXML(file, pack.media, pack.samples, pack.coverPath, pack.quantization, pack.quantizationOn != 0,
                     pack.defaultSampleType)
        == 0)
        qWarning() << "Cannot keep the samples of deck" << deckNumber() << "in" << file;
}

bool BassStream::saveSamplerSlot(int slot, const QString &path)
{
    BassSample3 *sampler = samplerSlot(slot);
    if (!sampler)
        return false;
    // Read before saving, because saveSample may give the cell a new path and the old one is
    // needed to find the other slots that use it.
    const QString oldPath = sampler->cellPaths().value(sampler->currentCell());
    if (!sampler->saveSample(path))
        return false;
    // The other slots of the deck that named the file follow it.
    renameSampleInSlots(oldPath, sampler->cellPaths().value(sampler->currentCell()));
    sendDeckSamplersInfo(slot);
    return true;
}

// Gives every slot the current mixer and rate, then plugs it in. createDeckMixer calls this with
// the new mixer, so attaching has to come before plugging.
void BassStream::reattachSamplers()
{
    for (const std::unique_ptr<BassSample3> &slot : m_samplers) {
        slot->attachToDeckMixer(m_deckMixer, m_outputSampleRate);
        slot->plugToMixer();
    }
}

// Turns a slot number from 1 to 4 into an index from 0 to 3. Any other number gives null, which
// the slot operations check before they use the result.
BassSample3 *BassStream::samplerSlot(int slot) const
{
    return slot >= 1 && slot <= kSamplerSlots ? m_samplers[size_t(slot - 1)].get() : nullptr;
}

// A running recording is discarded first. The report goes out even when the cell could not be
// opened, so that listeners see the slot as it now is.
bool BassStream::loadSamplerSlot(int slot, int index, bool playWhenLoaded)
{
    BassSample3 *sampler = samplerSlot(slot);
    stopSamplerRecord(slot, true);
    const bool opened = sampler && sampler->openCell(index, playWhenLoaded);
    if (sampler)
        sendDeckSamplersInfo(slot);
    return opened;
}

bool BassStream::loadSampleFileIntoSlot(int slot, int cell, const QString &path, bool playWhenLoaded)
{
    BassSample3 *sampler = samplerSlot(slot);
    if (!sampler)
        return false;
    stopSamplerRecord(slot, true);
    return finishSlotLoad(slot, cell, sampler->open(path, cell, playWhenLoaded));
}

bool BassStream::extractLoopToSampler(int slot, int cell, const QString &path, double start, double end)
{
    // The comparison is written as a negation so that it refuses NaN as well as an empty or
    // reversed span: 4.0 to 4.0 is turned down, 4.0 to 6.0 is cut.
    BassSample3 *sampler = samplerSlot(slot);
    // Streamed tracks have no file to cut.
    if (!sampler || path.startsWith(QLatin1String("QOBUZ~")) || !(end > start))
        return false;
    stopSamplerRecord(slot, true);
    return finishSlotLoad(slot, cell, sampler->openSpan(path, cell, SampleSpan{start, end}));
}

// The common end of both file loads. The caller must have checked the slot, as it is used here
// without a test. A negative default type leaves the cell's own type alone, and the result of the
// load is passed through unchanged.
bool BassStream::finishSlotLoad(int slot, int cell, bool opened)
{
    if (m_samplerDefaultType >= 0)
        samplerSlot(slot)->setCellInfoValue(cell, m_samplerDefaultType);
    sendDeckSamplersInfo(slot);
    return opened;
}

void BassStream::prepareSamplerSlotLoad(int slot)
{
    if (BassSample3 *sampler = samplerSlot(slot))
        sampler->release();
}

void BassStream::toggleSamplerSlot(int slot)
{
    BassSample3 *sampler = samplerSlot(slot);
    if (!sampler)
        return;
    if (sampler->isPlaying())
        sampler->stop();
    else
        sampler->play();
    sendDeckSamplersInfo(slot);
}

void BassStream::playSamplerSlotNow(int slot)
{
    if (BassSample3 *sampler = samplerSlot(slot)) {
        sampler->playNow();
        sendDeckSamplersInfo(slot);
    }
}

// A slot that is not playing returns without a report, so stopAllSamplerSlots sends one only for
// each slot it really stops.
void BassStream::stopSamplerSlot(int slot)
{
    BassSample3 *sampler = samplerSlot(slot);
    if (!sampler || !sampler->isPlaying())
        return;
    sampler->stop();
    sendDeckSamplersInfo(slot);
}

void BassStream::stopAllSamplerSlots()
{
    for (int slot = 1; slot <= kSamplerSlots; ++slot)
        stopSamplerSlot(slot);
}

void BassStream::toggleSamplerRecord(int slot)
{
    BassSample3 *sampler = samplerSlot(slot);
    if (!sampler || !m_recorder)
        return;
    // Stopping by this toggle keeps the recording. Starting one takes the deck mixer as its
    // source.
    if (sampler->isRecording())
        m_recorder->recordSampleStop(sampler, false);
    else
        m_recorder->recordSampleStart(sampler, m_deckMixer);
    sendDeckSamplersInfo(slot);
}

// Does nothing unless the slot is recording, and accepts a bad slot number, so the loads can call
// it first without checking. They pass true to discard the take; the timeout in createSamplers
// passes false to keep it.
void BassStream::stopSamplerRecord(int slot, bool discard)
{
    BassSample3 *sampler = samplerSlot(slot);
    if (!sampler || !m_recorder || !sampler->isRecording())
        return;
    m_recorder->recordSampleStop(sampler, discard);
    sendDeckSamplersInfo(slot);
}

void BassStream::toggleSamplerSlotLoop(int slot, int cell)
{
    BassSample3 *sampler = samplerSlot(slot);
    // Cells are numbered from 1 here and from 0 in the sampler, so cell 1 becomes index 0 below.
    // configureSamplerCell counts the same way, while loadSampleFileIntoSlot passes its cell on as
    // it is.
    if (!sampler || cell < 1 || cell > BassSample3::kCells)
        return;
    sampler->setCellLoop(!sampler->isLoopCell(cell - 1), cell - 1);
    sendDeckSamplersInfo(slot);
}

void BassStream::setSamplerSlotVolume(int slot, float volume)
{
    if (BassSample3 *sampler = samplerSlot(slot)) {
        sampler->setVolume(volume);
        sendDeckSamplersInfo(slot);
    }
}

ControlParameter &BassStream::samplerVolumeParameter(int slot)
{
    BassSample3 *sampler = samplerSlot(slot);
    // The function returns a reference, so an unknown slot is answered with a member that stands
    // for no slot instead of null.
    return sampler ? sampler->volumeParameter() : m_noSamplerVolume;
}

void BassStream::configureSamplerCell(int slot, int cell, const SampleCellInfo &info)
{
    BassSample3 *sampler = samplerSlot(slot);
    if (!sampler || cell < 1 || cell > BassSample3::kCells)
        return;
    sampler->setCellInfoValue(cell - 1, info.playMode);
    sampler->setCellInfoName(cell - 1, info.name);
    sendDeckSamplersInfo(slot);
}

bool BassStream::isSamplerSlotPlaying(int slot) const
{
    const BassSample3 *sampler = samplerSlot(slot);
    return sampler && sampler->isPlaying();
}

void BassStream::renameSampleInSlots(const QString &oldPath, const QString &newPath)
{
    // Every slot is asked, since several may hold the same file, but only those that changed
    // something send a report. The slots must exist by now, as they are used without a check.
    for (int slot = 1; slot <= kSamplerSlots; ++slot) {
        if (samplerSlot(slot)->renamePath(oldPath, newPath))
            sendDeckSamplersInfo(slot);
    }
}

void BassStream::sendSamplerLengths()
{
    for (const std::unique_ptr<BassSample3> &slot : m_samplers)
        slot->sendLength();
}

void BassStream::setSamplerPageCount(int count)
{
    m_samplerPageCount = std::max(count, 1);
    // The current page moves to the last one left: on page 3 of 4, counted from 0, a new count of
    // 2 gives page 1. A count of 0 or less is kept as one page, with page 0 current.
    if (m_samplerPage >= m_samplerPageCount)
        m_samplerPage = count <= 0 ? 0 : count - 1;
    reportSamplerPages();
}

void BassStream::setCurrentSamplerPage(const control_value &value)
{
    int page = m_samplerPage;
    if (value.kind == CV_SET)
        page = int(value.value);
    else if (value.kind == CV_INCREMENT)
        ++page;
    else if (value.kind == CV_DECREMENT)
        --page;
    // Stepping stops at either end, so an increment on the last page stays there. nextSamplerPage
    // goes round to page 0 instead.
    m_samplerPage = std::clamp(page, 0, m_samplerPageCount - 1);
    reportSamplerPages();
}

void BassStream::nextSamplerPage()
{
    m_samplerPage = m_samplerPage + 1 >= m_samplerPageCount ? 0 : m_samplerPage + 1;
    reportSamplerPages();
}

void BassStream::reportSamplerPages()
{
    report(AUDIO_SAMPLER_PAGES, QVariant::fromValue(SamplerPageInfo{m_samplerPageCount, m_samplerPage}));
}

void BassStream::toggleDeckSamplers()
{
    const bool on = !m_samplersEnabled.load();
    // The flag is stored as well as passed to the slots, because createSamplers reads it for the
    // slots it makes.
    m_samplersEnabled.store(on);
    for (const std::unique_ptr<BassSample3> &slot : m_samplers)
        slot->setDeckSamplersEnabled(on);
    report(AUDIO_DECK_SAMPLERS_ON, on);
}

void BassStream::pollSamplerSlots()
{
    for (const std::unique_ptr<BassSample3> &slot : m_samplers)
        slot->poll();
}

bool BassStream::isAnySamplerSlotActive() const
{
    // The test for null lets this be asked before createSamplers has filled the array.
    return std::any_of(m_samplers.begin(), m_samplers.end(),
                       [](const std::unique_ptr<BassSample3> &slot) { return slot && slot->isActive(); });
}

qint64 BassStream::samplerHeldBytes() const
{
    qint64 bytes = 0;
    for (const std::unique_ptr<BassSample3> &slot : m_samplers)
        bytes += slot->heldBytes();
    return bytes;
}

void BassStream::sendDeckSamplersInfo(int slot)
{
    // Each report carries the state of all slots, not only of the changed one, so a listener can
    // rebuild its whole view from the latest. The changed slot's number keeps its count from 1.
    AUDIODeckSamplersInfo info;
    for (const std::unique_ptr<BassSample3> &sampler : m_samplers)
        info.samplerSlots.append(sampler->info());
    info.changedSlot = slot;
    info.pageCount = m_samplerPageCount;
    info.currentPage = m_samplerPage;
    report(AUDIO_DECK_SAMPLERS, QVariant::fromValue(info));
}

} // namespace dj::audio

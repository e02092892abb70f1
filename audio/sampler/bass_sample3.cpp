/*
 * Runs a sampler slot across three threads: control calls change its state, a shared decoder
 * thread reads files, and the mixer's thread pulls sound through streamProc. A load gets a serial
 * number, is decoded, and comes back to receiveDecoded, which drops it if a newer load exists and
 * otherwise offers the sample to m_playback. For each block streamProc reads the deck's grid,
 * renders the sample directly or through a stretch kit, then applies the volume. Settings reach
 * that thread as atomics, and the kit owned by m_kit is published to it through m_streamKit.
 * attachToDeckMixer has to come before plugToMixer, and the kit may be given back only once the
 * stream is freed.
 */
#include "audio/sampler/bass_sample3.h"

#include "audio/deck/stretcher_stock.h"
#include "audio/engine/engine_helpers.h"
#include "audio/sampler/sample_saving.h"
#include "common/errand_thread.h"
#include "common/time_profile.h"
#include "dbase/sample_pack_file.h"
#include "dbase/vplaylist_database.h"
#include "platform/audio/bassmix.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>

namespace dj::audio {

namespace {
const QString kSourceFile = QStringLiteral("audio/BassSample3");
constexpr DWORD kStreamFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
// The channel joins the mixer paused, so it isn't pulled until plugToMixer clears the flag.
constexpr DWORD kMixerChannelFlags = BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_PAUSE;
constexpr int kErrorPriority = 80;
// The sampler grid's origin: the step clock's reset stands one frame before it.
constexpr double kGridOriginSixteenths = 256.0;

bool isLoopMode(int mode)
{
    return mode == int(SampleType::TriggerLoop) || mode == int(SampleType::GateLoop)
           || mode == int(SampleType::ToggleLoop);
}

// The colour a file's title and artist pick for the cell that takes it; a
// stretch of a track is that track's loop.
QString cellColor(const AudioMediaInfo &media, const QString &path, SampleSpan span)
{
    // A file without a title tag is coloured by its file name without the extension.
    const QString title = media.title.isEmpty() ? QFileInfo(path).completeBaseName() : media.title;
    const QString artist = span.isWhole() ? media.artist : media.artist + QStringLiteral(" [Loop]");
    return dbase::sampleColorFromNames(title, artist);
}
} // namespace

// The path list starts with four empty entries because later code indexes it after checking only
// the cell number, not the list's size.
BassSample3::BassSample3(int slotNumber, int deckNumber, IBeatProgressSource *deck, const SamplerStepClock *clock,
                         QObject *parent)
    : QObject(parent),
      m_slotNumber(slotNumber),
      m_deckNumber(deckNumber),
      m_deck(deck),
      m_clock(clock),
      m_cellPaths({QString(), QString(), QString(), QString()})
{
    m_recordTimer.setSingleShot(true);
    connect(&m_recordTimer, &QTimer::timeout, this, &BassSample3::onRecordTimeout);
}

BassSample3::~BassSample3()
{
    // Both cancels come first: their pending answers capture this slot and must not run once it is
    // gone.
    decoder().cancel(this);
    StretcherStock::instance().cancel(this);
    // A recording the deck did not end goes with the slot.
    if (m_sampleEncoder)
        BASS_Encode_Stop(m_sampleEncoder);
    // The encoder is stopped before its file is removed, so nothing is still writing to it.
    if (!m_recordedFilePath.isEmpty())
        QFile::remove(m_recordedFilePath);
    releaseStream();
}

// One thread serves all slots, so errands are ordered and cancelled under the slot's own pointer.
common::ErrandThread &BassSample3::decoder()
{
    // Never destroyed: a slot deleted during static destruction still cancels its errands.
    static common::ErrandThread *const thread = new common::ErrandThread;
    return *thread;
}

bool BassSample3::open(const QString &path, int cell, bool playWhenLoaded)
{
    return load(path, cell, {}, playWhenLoaded, true);
}

bool BassSample3::openSpan(const QString &path, int cell, SampleSpan span)
{
    return load(path, cell, span, false, true);
}

bool BassSample3::openCell(int cell, bool playWhenLoaded)
{
    // The cell's stored stretch goes back in, so a cell that holds a loop of a track reloads the
    // same loop. The last argument marks it as no new sample, which keeps receiveDecoded from
    // adding it to the library or choosing a colour.
    return validCell(cell) && load(m_cellPaths[cell], cell, m_cellSpans[size_t(cell)], playWhenLoaded, false);
}

bool BassSample3::load(const QString &path, int cell, SampleSpan span, bool playWhenLoaded, bool newSample)
{
    if (!validCell(cell))
        return false;
    // An empty path empties the cell, tempo and stretch included, and counts as refused. The
    // sample already in m_playback isn't touched here.
    if (path.isEmpty()) {
        m_cellPaths[cell].clear();
        m_cellBpms[size_t(cell)] = 0.0;
        m_cellSpans[size_t(cell)] = {};
        return false;
    }
    const SampleSpan &loadedSpan = m_cellSpans[size_t(cell)];
    const bool sameSpan = loadedSpan.start == span.start && loadedSpan.end == span.end;
    // The loaded cell again.
    if (cell == m_currentCell && m_cellPaths[cell] == path && sameSpan && m_playback.hasSample() && !isLoading()) {
        // This branch restarts or stops from memory, without decoding. It is skipped while a load
        // is pending, so choosing the loaded cell then orders a fresh load whose higher serial
        // overrides the pending one. Stopping a toggle cell returns false although the call was
        // understood.
        const int mode = m_cellValues[size_t(cell)];
        if (isPlaying() && (mode == int(SampleType::ToggleLoop) || mode == int(SampleType::Toggle))) {
            stop();
            return false;
        }
        if (isPlaying())
            playNow();
        else
            play();
        return true;
    }
    // The serial is what makes a load current. With loads 4 and 5 ordered in turn, the answer to 4
    // finds m_loadSerial at 5 and is dropped, even if it arrives last.
    const quint64 serial = ++m_loadSerial;
    m_loadingCell = cell;
    const LoadOrder order{serial, path, cell, span, playWhenLoaded, newSample};
    // The order is captured by value because the caller's path may be gone when the decoder runs.
    // The decoding step doesn't touch the slot; only the returned answer does. The result sits
    // behind a shared pointer because a value captured by this non-mutable lambda would be const
    // and could not be moved on.
    decoder().order(this, [this, order]() -> common::ErrandThread::Answer {
        auto decoded = std::make_shared<DecodedSample>(decodeSampleFile(order.path, order.span));
        return [this, order, decoded] { receiveDecoded(order, std::move(*decoded)); };
    });
    return true;
}

void BassSample3::receiveDecoded(const LoadOrder &order, DecodedSample decoded)
{
    // A later load wins.
    if (order.serial != m_loadSerial)
        return;
    const QString &path = order.path;
    const int cell = order.cell;
    // Cleared before the outcome is checked, so a failed load doesn't leave the slot loading. On
    // failure the current cell, its path and the sample in m_playback stay as they were.
    m_loadingCell = -1;
    if (decoded.outcome == DecodedSample::Outcome::TooLong) {
        sendError(tr("Audio sample too long!"));
        return;
    }
    if (decoded.outcome != DecodedSample::Outcome::Loaded) {
        sendError(tr("Could not load sample: %1").arg(path));
        return;
    }
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    // A file of its own that the library does not know is a sample, not a song.
    if (order.newSample && order.span.isWhole())
        library->addSampleFile(path);
    const AUDIOTrackInfo track = library->getTrackInfo(path, false, -1, 0, {0, 1, 2, 3, 4, 5});
    // A colour the cell was given (a pack's, the editor's) stays.
    if (order.newSample && m_cellNames[size_t(cell)].isEmpty())
        m_cellNames[size_t(cell)] = cellColor(track.media, path, order.span);
    const double bpm = track.beats.bpm;
    SampleAudio &audio = *decoded.audio;
    const double seconds = audio.seconds();
    // With a known tempo the length in beats follows from the time: 8 seconds at 120 BPM are 8 *
    // 120 / 60 = 16 beats. Without one, the deck's current tempo is used to settle the beats.
    audio.beats = bpm > 0.0 ? seconds * bpm / 60.0 : beatsAtTempo(seconds, m_deck->currentBPM());
    m_cellBpms[size_t(cell)] = bpm;
    m_cellSpans[size_t(cell)] = order.span;
    m_currentCell = cell;
    m_cellPaths[cell] = path;
    m_name = QFileInfo(path).completeBaseName();
    // Looping depends on the current cell, so m_currentCell must be set before this call, and the
    // mode should be right before the new sample is offered.
    applyLooping();
    // Worked back from the beats, so a file of unknown tempo gets one too: 16 beats in 8 seconds
    // give 120 BPM. It is read through the audio reference, so it has to come before the sample is
    // moved away in the next step.
    m_sampleBpm = seconds > 0.0 ? audio.beats * 60.0 / seconds : 0.0;
    m_playback.offer(std::move(decoded.audio));
    if (order.playWhenLoaded && !isPlaying())
        play();
    emit sample_property_changed(AUDIO_TRACK_OPENED, channel(), path);
    emit sample_property_changed(AUDIO_LENGTH, channel(), QVariant::fromValue(AUDIOLength{seconds, 0, path}));
}

void BassSample3::sendError(const QString &text)
{
    const UIDJError error{DJ_ERROR_SAMPLE_LOAD, text, kErrorPriority, 0};
    emit sample_error(DJ_ERROR_SAMPLE_LOAD, channel(), QVariant::fromValue(error));
}

void BassSample3::openWithTrackInfo(const QStringList &paths)
{
    // A list shorter than four yields empty paths for the remaining cells. A cell whose path
    // changes loses its tempo and stretch, which described the old file; an unchanged one keeps
    // them.
    for (int cell = 0; cell < kCells; ++cell) {
        const QString path = paths.value(cell);
        if (path != m_cellPaths[cell]) {
            m_cellBpms[size_t(cell)] = 0.0;
            m_cellSpans[size_t(cell)] = {};
        }
        m_cellPaths[cell] = path;
    }
    if (m_currentCell >= 0) {
        stop();
        openCell(m_currentCell);
    }
}

void BassSample3::setCellInfoValue(int cell, int value)
{
    if (!validCell(cell))
        return;
    // The mode is stored for any valid cell, but playback hears of it at once only for the current
    // one; another cell's mode is applied when its sample comes in.
    m_cellValues[size_t(cell)] = value;
    if (cell == m_currentCell)
        applyLooping();
}

int BassSample3::getCellInfoValue(int cell) const
{
    return validCell(cell) ? m_cellValues[size_t(cell)] : 0;
}

void BassSample3::setCellInfoName(int cell, const QString &name)
{
    if (validCell(cell))
        m_cellNames[size_t(cell)] = name;
}

QString BassSample3::getCellInfoName(int cell) const
{
    return validCell(cell) ? m_cellNames[size_t(cell)] : QString();
}

void BassSample3::setCellLoop(bool loop, int cell)
{
    if (!validCell(cell))
        return;
    int &mode = m_cellValues[size_t(cell)];
    // Values outside the six play modes are left alone, because the bit change below only makes
    // sense for loop and one-shot pairs: 3 becomes 2 with looping on, and 2 becomes 3 with it off.
    if (mode < int(SampleType::TriggerLoop) || mode > int(SampleType::Toggle))
        return;
    // Even modes loop; each odd one is its even neighbour's one-shot.
    mode = loop ? mode & ~1 : mode | 1;
    if (cell == m_currentCell)
        applyLooping();
}

bool BassSample3::isLoopCell(int cell) const
{
    return validCell(cell) && isLoopMode(m_cellValues[size_t(cell)]);
}

bool BassSample3::renamePath(const QString &oldPath, const QString &newPath)
{
    bool renamed = false;
    // The search goes through all cells, since several may name the same file. Only the names
    // change; nothing is decoded again.
    for (QString &path : m_cellPaths) {
        if (path == oldPath) {
            path = newPath;
            renamed = true;
        }
    }
    return renamed;
}

bool BassSample3::saveSample(const QString &newPath)
{
    const int cell = m_currentCell;
    // An empty text means the move succeeded. The cell's path and the name change only after that,
    // so a refused save leaves both pointing at the old file.
    const QString error = moveSampleFile(validCell(cell) ? m_cellPaths.value(cell) : QString(), newPath);
    if (!error.isEmpty()) {
        sendError(error);
        return false;
    }
    m_cellPaths[cell] = newPath;
    m_name = QFileInfo(newPath).completeBaseName();
    return true;
}

void BassSample3::applyLooping()
{
    // Has to run whenever the current cell or its mode changes. Before a first load the current
    // cell is -1, which counts as not looping.
    m_playback.setLooping(isLoopCell(m_currentCell));
}

void BassSample3::attachToDeckMixer(HSTREAM deckMixer, int rate)
{
    // An earlier stream goes first, together with its kit, which was made for the old rate.
    releaseStream();
    m_deckMixer = deckMixer;
    m_rate.store(std::max(rate, 1), std::memory_order_relaxed);
    // Device 0 is BASS's "no sound" device, which suits a stream that is only decoded and never
    // played by itself.
    BASS_SetDevice(0);
    m_stream = BASS_StreamCreate(DWORD(rate), 2, kStreamFlags, &BassSample3::streamProc, this);
    if (!m_stream)
        logBassError(QStringLiteral("dj::audio::BassSample3::attachToDeckMixer"), kSourceFile, __LINE__);
    ensureStretcher();
}

bool BassSample3::plugToMixer()
{
    if (!m_stream || !m_deckMixer)
        return true;
    // Adding the stream paused and then clearing just the pause bit, with 0 as the new flags and
    // the pause flag as mask, leaves its matrix flag in place.
    if (!BASS_Mixer_StreamAddChannel(m_deckMixer, m_stream, kMixerChannelFlags)) {
        logBassError(QStringLiteral("dj::audio::BassSample3::plugToMixer"), kSourceFile, __LINE__);
        return false;
    }
    // The slot's stream always plays: it is silent while the slot is stopped.
    BASS_Mixer_ChannelFlags(m_stream, 0, BASS_MIXER_CHAN_PAUSE);
    if (isPlaying())
        m_playback.resume();
    return true;
}

bool BassSample3::unplugFromMixer()
{
    if (m_stream && !BASS_Mixer_ChannelRemove(m_stream))
        logBassError(QStringLiteral("dj::audio::BassSample3::unplugFromMixer"), kSourceFile, __LINE__);
    return true;
}

void BassSample3::releaseStream()
{
    if (!m_stream)
        return;
    BASS_SetDevice(0);
    // The stream leaves the mixer and is freed before the kit is released, because streamProc
    // renders through that kit.
    BASS_Mixer_ChannelRemove(m_stream);
    BASS_StreamFree(m_stream);
    m_stream = 0;
    m_deckMixer = 0;
    releaseStretcher();
}

void BassSample3::ensureStretcher()
{
    // Only a playing slot holds one: sixteen loaded slots stay small.
    if (m_kit || m_stretcherOrdered || !m_stream || !m_playback.hasSample() || !isPlaying())
        return;
    const double deckBpm = m_deck->currentBPM();
    // Key lock needs stretching only if both tempos are known and differ. A 120 BPM sample on a
    // 120 BPM deck with a key factor of 1 gets no kit; at 128 BPM, or with a shifted key, it does.
    const bool stretches = m_tempoFollow.load(std::memory_order_relaxed) && m_sampleBpm > 0.0 && deckBpm > 0.0
                           && std::fabs(deckBpm - m_sampleBpm) > 1e-9;
    if (!stretches && m_keyFactor.load(std::memory_order_relaxed) == 1.0)
        return;
    const int rate = m_rate.load(std::memory_order_relaxed);
    StretcherStock &stock = StretcherStock::instance();
    if (StretcherStock::Kit spare = stock.take(2, rate)) {
        installStretcher(std::move(spare));
        return;
    }
    // The flag keeps repeated calls from ordering more kits while one is being made. The answer
    // clears it even when no kit came, so a later call can try again.
    m_stretcherOrdered = true;
    stock.order(2, rate, this, [this, rate](StretcherStock::Kit kit) {
        m_stretcherOrdered = false;
        if (!kit)
            return;
        // Made for a stream that is gone meanwhile.
        if (!m_stream || rate != m_rate.load(std::memory_order_relaxed) || m_kit) {
            StretcherStock::instance().give(std::move(kit));
            ensureStretcher();
            return;
        }
        installStretcher(std::move(kit));
    });
}

void BassSample3::installStretcher(std::unique_ptr<StretchKit> kit)
{
    // A kit from the stock may still hold sound from its last use, so it is emptied before the
    // audio thread can see it. The release store pairs with the acquire load in streamProc, which
    // makes the emptied state visible along with the pointer.
    kit->fifo.clear();
    kit->stretcher->reset();
    m_kit = std::move(kit);
    m_streamKit.store(m_kit.get(), std::memory_order_release);
}

void BassSample3::releaseStretcher()
{
    // The stream is gone: nothing uses the kit any more.
    m_streamKit.store(nullptr, std::memory_order_release);
    // Cleared so that the next stream's first stretched block counts as a change, which empties
    // the kit and zeroes m_stretcherOwes.
    m_stretched = false;
    if (m_kit)
        StretcherStock::instance().give(std::move(m_kit));
}

bool BassSample3::play()
{
    m_playback.play();
    ensureStretcher();
    return true;
}

bool BassSample3::stop()
{
    m_playback.stop();
    emit sample_property_changed(AUDIO_SAMPLE_PLAY_STATE, channel(), 0);
    return true;
}

void BassSample3::playNow()
{
    m_playback.playNow();
    ensureStretcher();
}

void BassSample3::release()
{
    const int mode = validCell(m_currentCell) ? m_cellValues[size_t(m_currentCell)] : -1;
    if (mode == int(SampleType::GateLoop) || mode == int(SampleType::Gate))
        stop();
}

bool BassSample3::setVolume(float volume)
{
    // A volume that isn't finite becomes 0, so it can't reach the gain. The parameter holds
    // percent and the audio thread the plain factor: 0.5 is stored as 50 and 0.5.
    const float clamped = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    m_volume.current = double(clamped) * 100.0;
    m_volumeFactor.store(clamped, std::memory_order_relaxed);
    return true;
}

void BassSample3::setDeckSamplersEnabled(bool on)
{
    m_playback.setEnabled(on);
}

void BassSample3::setQuantization(bool on)
{
    m_playback.setQuantization(on);
}

void BassSample3::setQuantizationSize(double beats)
{
    m_playback.setQuantizationBeats(beats);
}

void BassSample3::setTempoFollow(bool stretch)
{
    m_tempoFollow.store(stretch, std::memory_order_relaxed);
    ensureStretcher();
}

void BassSample3::setPitchFactor(double)
{
    // The factor passed in isn't used: the audio thread reads the deck's tempo for each block. The
    // call only checks whether the new tempo now requires a stretcher.
    ensureStretcher();
}

void BassSample3::setKeyFactor(double factor)
{
    // A factor that isn't finite or is not above zero falls back to 1, meaning no key shift.
    m_keyFactor.store(std::isfinite(factor) && factor > 0.0 ? factor : 1.0, std::memory_order_relaxed);
    ensureStretcher();
}

void BassSample3::resyncToDeckTempo()
{
}

void BassSample3::retimeWithBeat(bool beatAligned)
{
    if (beatAligned)
        m_playback.resync();
}

int BassSample3::getPlayingCell() const
{
    if (!isPlaying() || isLoading() || isWaiting())
        return -1;
    return m_currentCell;
}

double BassSample3::getProgress() const
{
    const double position = getPosition();
    const double length = m_playback.lengthSeconds();
    // A negative position means there is no sample and is passed on as it is; otherwise a position
    // equal to the length wraps to 0.
    return position >= 0.0 && length > 0.0 ? std::fmod(position, length) : position;
}

SamplerSlotInfo BassSample3::info() const
{
    SamplerSlotInfo record;
    record.slot = m_slotNumber;
    record.samples = m_cellPaths;
    record.currentCell = m_playback.hasSample() ? m_currentCell.load() : -1;
    for (int cell = 0; cell < kCells; ++cell) {
        record.cellNames.append(m_cellNames[size_t(cell)]);
        record.cellValues.append(m_cellValues[size_t(cell)]);
        record.cellTexts.append(m_cellPaths[cell].isEmpty() ? QString()
                                                            : QFileInfo(m_cellPaths[cell]).completeBaseName());
    }
    record.volume = makeAudioPropVariant(m_volume, false, false).value<AudioProp>();
    record.playing = isPlaying();
    record.recording = isRecording();
    return record;
}

void BassSample3::sendLength()
{
    const double length = m_playback.lengthSeconds();
    if (length > 0.0 && validCell(m_currentCell))
        emit sample_property_changed(AUDIO_LENGTH, channel(),
                                     QVariant::fromValue(AUDIOLength{length, 1, m_cellPaths[m_currentCell]}));
}

bool BassSample3::poll()
{
    // Runs before the early return below, so released samples are freed on every poll, not just
    // when a one-shot ended.
    m_playback.reclaim();
    if (!m_playback.takeEnded())
        return false;
    emit sample_property_changed(AUDIO_SAMPLE_PLAY_STATE, channel(), 0);
    return true;
}

void BassSample3::onRecordTimeout()
{
    emit sample_property_changed(AUDIO_SAMPLE_RECORD_TIMEOUT, channel(), m_slotNumber);
}

void BassSample3::received_timer_start(int channel, int time)
{
    // Requests for other decks are ignored. The time is in milliseconds, as QTimer takes it, and a
    // second start replaces the time still running.
    if (channel == m_deckNumber)
        m_recordTimer.start(time);
}

void BassSample3::received_timer_stop(int channel)
{
    if (channel == m_deckNumber)
        m_recordTimer.stop();
}

SamplerGrid BassSample3::readGrid() const
{
    SamplerGrid grid;
    grid.deckBpm = m_deck->currentBPM();
    const qint64 sixteenth = SamplerStepClock::sixteenthBytes(m_rate.load(std::memory_order_relaxed), grid.deckBpm);
    // Without a usable step length the grid goes back without a position, which also avoids
    // dividing by zero below.
    if (sixteenth <= 0)
        return grid;
    grid.framesPerSixteenth = double(sixteenth) / double(kBytesPerStereoFrame);
    // Whole steps plus the part of the current one, counted from the origin. With a sixteenth of
    // 44096 bytes, step 260 and an offset of 22048 bytes give 260 + 0.5 - 256 = 4.5 sixteenths.
    grid.sixteenths = double(m_clock->step()) + double(m_clock->byteOffset()) / double(sixteenth)
                      - kGridOriginSixteenths;
    return grid;
}

double BassSample3::stretchFor(const SamplerGrid &grid) const
{
    // Takes the tempo from m_playback, not m_sampleBpm, which belongs to the control side and
    // describes the last sample loaded. The negated comparisons also catch NaN, so any unusable
    // tempo means no stretching.
    const double sampleBpm = m_playback.sampleBpm();
    if (!(grid.framesPerSixteenth > 0.0) || !(grid.deckBpm > 0.0) || !(sampleBpm > 0.0))
        return 1.0;
    // Read at the key's speed (the tempo's too without key lock), then
    // stretched to the deck's tempo.
    const double key = m_keyFactor.load(std::memory_order_relaxed);
    // The result is output length over input length. With key lock and a key factor of 1, a 120
    // BPM sample on a 128 BPM deck gets 120 / 128 = 0.9375 and comes out shorter; without key lock
    // it gets 1 and simply plays faster.
    const double stretch = m_tempoFollow.load(std::memory_order_relaxed) ? key * sampleBpm / grid.deckBpm : key;
    return std::clamp(stretch, platform::TimeStretcher::kMinStretch, platform::TimeStretcher::kMaxStretch);
}

void BassSample3::renderStretched(StretchKit &kit, float *out, int frames, int rate, const SamplerGrid &grid,
                                  double stretch)
{
    platform::TimeStretcher &stretcher = *kit.stretcher;
    stretcher.setFactors(stretch, 1.0);
    // The factor is read back from the stretcher, so the sums below use the one really in force.
    const double s = stretcher.stretch();
    const float *inPlanes[2] = {kit.planarIn.data(), kit.planarIn.data() + kit.maxFrames};
    float *outPlanes[2] = {kit.planarOut.data(), kit.planarOut.data() + kit.outCapacity};
    const auto want = uint32_t(frames) * kBytesPerStereoFrame;
    // Input goes in until the queue covers the block. Surplus output stays queued for the next
    // block, which is why the queue's content counts in the look-ahead below.
    while (kit.fifo.bytesAvailable() < want) {
        const int need = std::min(stretcher.framesNeeded(), kit.maxFrames);
        if (need <= 0)
            break;
        // Where on the deck's grid this input will leave the stretcher, and
        // the grid as the sample's time before the stretch runs.
        const double ahead = double(kit.fifo.bytesAvailable() / kBytesPerStereoFrame) + m_stretcherOwes;
        // Dividing the step length by s and multiplying the tempo by it undoes the stretch in
        // advance. At 0.9375 a 128 BPM deck looks like 128 * 0.9375 = 120 BPM, so a 120 BPM sample
        // is read at its own speed and reaches 128 only in the stretcher.
        const SamplerGrid early{grid.sixteenths + ahead / grid.framesPerSixteenth, grid.framesPerSixteenth / s,
                                grid.deckBpm * s};
        m_playback.render(kit.interleaved.data(), need, rate, early);
        // Playback renders interleaved frames while the stretcher works on separate channels; the
        // right channel starts maxFrames into the same buffer.
        for (int i = 0; i < need; ++i) {
            kit.planarIn[size_t(i)] = kit.interleaved[size_t(2 * i)];
            kit.planarIn[size_t(kit.maxFrames + i)] = kit.interleaved[size_t(2 * i + 1)];
        }
        const int made = stretcher.processSingle(inPlanes, need, outPlanes, kit.outCapacity);
        // Tracks output still inside the stretcher. 1024 frames in at 0.9375 should give 960; if
        // 900 came out, 60 are owed and the next input is rendered 60 frames further ahead. The
        // floor at 0 keeps the look-ahead from going backwards.
        m_stretcherOwes = std::max(m_stretcherOwes + need * s - made, 0.0);
        for (int i = 0; i < made; ++i) {
            kit.outFrames[size_t(2 * i)] = outPlanes[0][i];
            kit.outFrames[size_t(2 * i + 1)] = outPlanes[1][i];
        }
        kit.fifo.write(kit.outFrames.data(), uint32_t(made) * kBytesPerStereoFrame);
    }
    const uint32_t got = kit.fifo.read(out, want);
    // If the loop ended early, the rest of the block is filled with silence so that no old buffer
    // content is heard.
    std::fill(reinterpret_cast<unsigned char *>(out) + got, reinterpret_cast<unsigned char *>(out) + want, 0);
}

DWORD BassSample3::streamProc(HSTREAM, void *buffer, DWORD length, void *user)
{
    auto *slot = static_cast<BassSample3 *>(user);
    common::ProfileSlot profile;
    profile.start(common::ProfileSamplerSlot);
    const int frames = int(length / kBytesPerStereoFrame);
    auto *out = static_cast<float *>(buffer);
    const int rate = slot->m_rate.load(std::memory_order_relaxed);
    const SamplerGrid grid = slot->readGrid();
    // Loaded once and used for the whole block, so the choice of path and the rendering agree on
    // the same kit.
    StretchKit *kit = slot->m_streamKit.load(std::memory_order_acquire);
    // A silent slot leaves its stretcher: each start finds it empty, its delay known.
    const double stretch = kit && slot->m_playback.isActive() ? slot->stretchFor(grid) : 1.0;
    const bool stretched = std::fabs(stretch - 1.0) > 1e-9;
    if (stretched != slot->m_stretched) {
        // In or out of the stretcher the sample's time jumps by what the
        // stretcher holds: it is put back on the deck's beat.
        if (kit) {
            kit->fifo.clear();
            kit->stretcher->reset();
        }
        slot->m_stretcherOwes = 0.0;
        slot->m_playback.resync();
        slot->m_stretched = stretched;
    }
    bool sounded = true;
    if (stretched)
        slot->renderStretched(*kit, out, frames, rate, grid, stretch);
    else
        sounded = slot->m_playback.renderSound(out, frames, rate, grid);
    // The gain runs from the last block's volume to the new one across the block, which avoids a
    // click. The applied volume is also updated on silent blocks, so a later start doesn't ramp
    // from an outdated value.
    const float volume = slot->m_volumeFactor.load(std::memory_order_relaxed);
    if (sounded)
        kernels::applyGain(out, frames, 2, kernels::GainRamp::change(slot->m_appliedVolume, volume, frames));
    slot->m_appliedVolume = volume;
    profile.stop();
    // A stopped slot writes nothing: the mixer knows its block is silence.
    return DWORD(frames) * kBytesPerStereoFrame | (sounded ? 0 : BASS_STREAMPROC_SILENCE);
}

} // namespace dj::audio

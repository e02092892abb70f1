/*
 * Feeds one source into several output mixers through split streams and meters that source.
 * CreateSplitters() builds one paused split per matching output and PlaySplitters() later releases
 * them together, so the first must come before the second. The other methods walk the same list of
 * entries and pick outputs by the type stored there. The entries point to mixers owned elsewhere,
 * which must outlive them while these methods are in use.
 */
#include "audio/outputs/splitter_manager.h"

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/engine/engine_helpers.h"
#include "platform/audio/bassmix.h"

#include <QDebug>

#include <thread>

namespace dj::audio {

namespace {
const QString kSource = QStringLiteral(__FILE__);
// Splits enter their mixers paused, so that none is heard before PlaySplitters().
constexpr DWORD kSplitMixerFlags = BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_PAUSE | BASS_SAMPLE_SOFTWARE;
constexpr DWORD kPrelistenMixerFlags = BASS_MIXER_CHAN_MATRIX | BASS_SAMPLE_SOFTWARE;

// The output's matrix when it fits a stereo channel (its two columns), else null.
const float *matrixFor(const AudioMixer *output, HSTREAM channel)
{
    const float *matrix = output->channelMatrix();
    if (!matrix)
        return nullptr;
    // BASS reads one matrix column per source channel, so a two-column matrix would be misread for
    // a mono or multichannel source.
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(channel, &info) || info.chans != 2)
        return nullptr;
    return matrix;
}
} // namespace

SplitterManager::SplitterManager() = default;

SplitterManager::~SplitterManager()
{
    RemoveSplitters();
}

void SplitterManager::freeSplits()
{
    for (const SplitterEntry &entry : m_splitters) {
        // The split is unplugged from its mixer before its handle is freed. The output pointer is
        // not touched here, and the source stays open.
        BASS_Mixer_ChannelRemove(entry.split);
        BASS_StreamFree(entry.split);
    }
    m_splitters.clear();
}

void SplitterManager::CreateSplitters(HSTREAM source, HSTREAM cueSource, const std::vector<AudioMixer *> &outputs,
                                      int dedicatedType)
{
    m_levelMeter.detach();
    freeSplits();
    m_source = source;
    for (AudioMixer *output : outputs) {
        if (!output)
            continue;
        const int type = output->element().type;
        if (type != ElementMaster && type != ElementHeadphones && type != dedicatedType)
            continue;
        // BASS ties a new stream to the calling thread's current device. Device 0 is the one
        // without sound, enough for a split that only decodes; the thread keeps this setting
        // afterwards.
        BASS_SetDevice(0);
        const HSTREAM split =
            BASS_Split_StreamCreate(type == ElementHeadphones ? cueSource : source, BASS_STREAM_DECODE, nullptr);
        if (!split) {
            logBassError(QStringLiteral("dj::audio::SplitterManager::CreateSplitters"), kSource, __LINE__);
            continue;
        }
        BASS_Mixer_StreamAddChannel(output->stream(), split, kSplitMixerFlags);
        if (const float *matrix = matrixFor(output, split))
            BASS_Mixer_ChannelSetMatrix(split, matrix);
        else
            qDebug() << "???";
        m_splitters.push_back(SplitterEntry{split, output, type});
    }
    // The meter sits on the source, not on a split, so it reads the level before the split volumes
    // and works even when no output matched.
    m_levelMeter.attach(source, 0, 400);
}

bool SplitterManager::PlaySplitters()
{
    for (const SplitterEntry &entry : m_splitters) {
        const HSTREAM mixer = entry.output->stream();
        const AudioDevice *device = entry.output->element().device.data();
        const double latencySeconds = device ? device->getLatency() / 1000.0 : 0.0;
        // The mixer counts as started once it has played past the device latency. For 20 ms at
        // 44100 Hz in stereo float that is 7056 bytes; without a device the target is 0. When the
        // polls run out, playback goes on regardless.
        const auto target = int32_t(BASS_ChannelSeconds2Bytes(mixer, latencySeconds));
        for (int poll = 0; poll < maxStartPolls; ++poll) {
            if (int32_t(BASS_ChannelGetPosition(mixer, BASS_POS_BYTE)) >= target)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(startPollMs));
        }
    }
    // All mixers are locked before the first split is unpaused, so none can mix a block while only
    // some splits run.
    for (const SplitterEntry &entry : m_splitters)
        BASS_ChannelLock(entry.output->stream(), TRUE);
    bool result = true;
    for (const SplitterEntry &entry : m_splitters) {
        // A failure is only noted and the loop goes on: returning here would leave the mixers
        // locked.
        if (BASS_Mixer_ChannelFlags(entry.split, 0, BASS_MIXER_CHAN_PAUSE) == DWORD(-1)) {
            logBassError(QStringLiteral("dj::audio::SplitterManager::PlaySplitters"), kSource, __LINE__);
            result = false;
        }
    }
    for (const SplitterEntry &entry : m_splitters)
        BASS_ChannelLock(entry.output->stream(), FALSE);
    return result;
}

// Only the splits and the meter go; source() still returns the last source, and a prelisten
// channel stays plugged in until RemoveFromMixer().
void SplitterManager::RemoveSplitters()
{
    m_levelMeter.detach();
    freeSplits();
}

bool SplitterManager::SetVolumeSplitters(float volume, bool headphones)
{
    bool result = true;
    for (const SplitterEntry &entry : m_splitters) {
        // Skips entries from the other group. If no entry matches, nothing is set and the result
        // is still true.
        if ((entry.outputType == ElementHeadphones) != headphones)
            continue;
        if (!BASS_ChannelSetAttribute(entry.split, BASS_ATTRIB_VOL, std::clamp(volume, 0.0f, 1.0f))) {
            logBassError(QStringLiteral("dj::audio::SplitterManager::SetVolumeSplitters"), kSource, __LINE__);
            result = false;
        }
    }
    return result;
}

void SplitterManager::AddPrelistenToHeadphones(HSTREAM channel)
{
    const HSTREAM prelisten = channel ? channel : m_prelistenStream;
    for (const SplitterEntry &entry : m_splitters) {
        if (entry.outputType != ElementHeadphones)
            continue;
        // Added without the pause flag, so it can be heard at once, and not entered in the list:
        // PlaySplitters() and the split volumes do not reach it.
        BASS_Mixer_StreamAddChannel(entry.output->stream(), prelisten, kPrelistenMixerFlags);
        if (const float *matrix = matrixFor(entry.output, prelisten))
            BASS_Mixer_ChannelSetMatrix(prelisten, matrix);
    }
}

BOOL SplitterManager::RemoveFromMixer(HSTREAM channel)
{
    return BASS_Mixer_ChannelRemove(channel);
}

// Unlike the split volumes, this value is passed on without being clamped to 0..1.
bool SplitterManager::SetCueVolume(float volume)
{
    if (m_prelistenStream)
        BASS_ChannelSetAttribute(m_prelistenStream, BASS_ATTRIB_VOL, volume);
    return true;
}

void SplitterManager::getPeakLevels(float *left, float *right) const
{
    m_levelMeter.getPeakLevels(left, right);
}

void SplitterManager::resetSplitters()
{
    for (const SplitterEntry &entry : m_splitters)
        BASS_Split_StreamReset(entry.split);
}

} // namespace dj::audio

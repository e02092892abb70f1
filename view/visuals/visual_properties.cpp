/*
 * Turns the property messages of the decks into what a visual shows. interests() names the
 * properties and channels wanted for the present kind, source and channel;
 * received_audio_property_changed handles the three that may come from any channel, then drops
 * other channels' messages and sorts the rest. The handlers write the level, progress, track path
 * and loop, and either raise the change flag for the next tick or call update() at once. Covers go
 * round through the provider: m_track_path is set before the request, and updateCoverForTrack
 * drops an answer for another track. A new property needs an entry both in interests() and in the
 * dispatch.
 */
#include "view/visuals/visual_view.h"

#include "view/visuals/cover_provider.h"

#include <QFileInfo>

#include <algorithm>

namespace dj::view {

namespace {

bool isDeck(int channel)
{
    return channel >= 1 && channel <= 4;
}

} // namespace

// fills_background leaves these sources out, so whatever lies beneath a lamp shows through around
// its picture.
bool visual_view::is_lamp() const
{
    switch (m_source) {
    case EqualizerOnoff:
    case LoopOnoff:
    case CueOnoff:
    case CueLoopOnoff:
    case SamplerOnoff:
    case SequencerOnoff:
    case FxOnoff:
        return true;
    default:
        return false;
    }
}

// Both tests are needed: only the custom kind has a frame list to put the cover in and a link to
// the provider's answer.
bool visual_view::follows_cover() const
{
    return m_kind == Custom && m_source == AlbumArt;
}

// Built afresh from the channel, source and kind, so whoever changes one of them has to hand the
// new list to the feed, as set_deck and set_source do.
QVector<PropertyInterest> visual_view::interests() const
{
    const int any = PropertyInterest::AnyChannel;
    // Every view follows its deck's track and any analysis.
    QVector<PropertyInterest> list = {{AUDIO_LENGTH, m_channel},
                                      {AUDIO_TRACK_OPENED, m_channel},
                                      {AUDIO_TRACK_OPENING, m_channel},
                                      {AUDIO_DECK_CLOSED, m_channel},
                                      {AUDIO_ANALYZE, any}};
    const auto own = [&](std::initializer_list<AUDIOEnum> codes) {
        for (AUDIOEnum code : codes)
            list.append({code, m_channel});
    };
    switch (m_source) {
    case CueOnoff:
    case CueLoopOnoff:
        own({AUDIO_CUE, AUDIO_REMOVED_CUE, AUDIO_CUES_CLEARED});
        break;
    case AlbumArt:
        own({AUDIO_MEDIA_INFO});
        break;
    case EqualizerOnoff:
        own({AUDIO_GAIN, AUDIO_EQ_BASS, AUDIO_EQ_MID, AUDIO_EQ_TREBLE});
        break;
    case FxOnoff:
        own({AUDIO_EFFECTS});
        break;
    case SamplePosition:
    case SamplerOnoff:
    case SampleMode1:
    case SampleMode2:
    case SampleMode3:
    case SampleMode4:
        // Any channel, because a sample mode lamp's own channel, such as 2003, is not its deck's
        // number; show_samplers does the matching.
        list.append({AUDIO_DECK_SAMPLERS, any});
        break;
    case LoopOnoff:
        own({AUDIO_LOOP});
        break;
    case CrossfaderToggleSourceLeft:
        own({AUDIO_XFADER_LEFT});
        break;
    case CrossfaderToggleSourceRight:
        own({AUDIO_XFADER_RIGHT});
        break;
    case RecordingBuffer:
        own({AUDIO_DECK_RECORD_BUFFER});
        break;
    case Progress:
        list.append({AUDIO_ENCODE_PROGRESS, any});
        break;
    default:
        break;
    }
    // The length kinds take the loop as well. LoopOnoff has already asked for it above, so it is
    // left out to avoid a second entry.
    if ((m_kind == LengthInCircles || m_kind == LengthInSegments) && m_source != LoopOnoff)
        own({AUDIO_LOOP});
    return list;
}

void visual_view::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value)
{
    const bool lengthKind = m_kind == LengthInCircles || m_kind == LengthInSegments;
    // Analyses, sampler slots and encodings count on any channel; the rest on the view's own.
    if (property == AUDIO_ANALYZE) {
        // A message from any of the decks 1 to 4 passes here; show_analysis still compares the
        // path, so one deck's analysis can serve another deck with the same track.
        show_analysis(value.value<AudioAnalyzeData>(), channel == m_channel || isDeck(channel));
        return;
    }
    if (property == AUDIO_DECK_SAMPLERS) {
        show_samplers(channel, value.value<AUDIODeckSamplersInfo>());
        return;
    }
    if (property == AUDIO_ENCODE_PROGRESS) {
        if (m_source == Progress)
            show_encoding(value.value<AudioEncodeData>());
        return;
    }
    // Everything below can rely on the message being for this view's channel.
    if (channel != m_channel)
        return;

    switch (property) {
    case AUDIO_LENGTH: {
        const AUDIOLength length = value.value<AUDIOLength>();
        m_track_length = length.length;
        if (lengthKind)
            update();
        // For a length that comes from a sampler, the name is taken as the track path and the
        // cover asked for here.
        if (follows_cover() && length.fromSampler != 0) {
            clear_cover();
            m_track_path = length.name;
            ask_for_cover(m_track_path);
        }
        break;
    }
    case AUDIO_CUE:
        show_cue(value.value<AudioCue>());
        break;
    case AUDIO_REMOVED_CUE:
        hide_cue(value.value<AudioCue>(), false);
        break;
    case AUDIO_CUES_CLEARED:
        // The empty cue is a filler: with true as the second argument its number is not looked at.
        hide_cue(AudioCue(), true);
        break;
    case AUDIO_TRACK_OPENED:
        open_track(value.toString());
        break;
    case AUDIO_TRACK_OPENING:
        m_track_path = value.toString();
        // Opens the window in which received_download_progress is listened to; open_track and
        // close_track end it.
        m_download_pending = true;
        m_progress = 0.0;
        m_changed.set();
        break;
    case AUDIO_MEDIA_INFO: {
        const QString path = value.value<AudioMediaInfo>().path;
        // Media information for a track the provider does not hold leaves the present cover alone.
        if (follows_cover() && coverProvider()->holdsTrack(path)) {
            clear_cover();
            m_track_path = path;
            ask_for_cover(path);
        }
        break;
    }
    case AUDIO_GAIN:
    case AUDIO_EQ_BASS:
    case AUDIO_EQ_MID:
    case AUDIO_EQ_TREBLE:
        if (m_source == EqualizerOnoff)
            show_equalizer(property, value.value<AudioProp>());
        break;
    case AUDIO_EFFECTS:
        if (m_source == FxOnoff) {
            const QVector<AUDIOEffectInfo> effects = value.value<AUDIOEffects>().effects;
            const bool on = std::any_of(effects.begin(), effects.end(),
                                        [](const AUDIOEffectInfo &effect) { return effect.enabled; });
            set_level(on ? 1.0 : 0.0);
            update();
        }
        break;
    case AUDIO_LOOP:
        if (lengthKind) {
            m_loop_info = value.value<AUDIOLoop>();
            update();
        } else if (m_source == LoopOnoff) {
            // A start of -1 stands for no loop.
            set_level(value.value<AUDIOLoop>().start == -1.0 ? 0.0 : 1.0);
            update();
        }
        break;
    case AUDIO_DECK_CLOSED:
        close_track();
        break;
    case AUDIO_XFADER_LEFT:
    case AUDIO_XFADER_RIGHT:
        if ((property == AUDIO_XFADER_LEFT && m_source == CrossfaderToggleSourceLeft)
            || (property == AUDIO_XFADER_RIGHT && m_source == CrossfaderToggleSourceRight)) {
            // paint_linear tests for exactly 1.0f, so only these two values are written.
            m_number = value.toBool() ? 1.0f : 0.0f;
            update();
        }
        break;
    case AUDIO_DECK_RECORD_BUFFER:
        if (m_source == RecordingBuffer)
            set_level(value.value<AUDIOCircularBufferStatus>().fill);
        break;
    default:
        break;
    }
}

// Resets what belonged to the previous track before it looks for the new cover. The cache is tried
// first and the provider asked only on a miss.
void visual_view::open_track(const QString &path)
{
    // Differs from m_progress on purpose of the comparison in repaint_if_new_level: the next tick
    // repaints a turntable even if its hand has not moved.
    m_last_progress = 0.0;
    m_progress = 1.0;
    m_track_path = path;
    m_download_pending = false;
    // With no length, position messages are ignored until AUDIO_LENGTH brings the new one.
    m_track_length = 0.0;
    set_level(0.0);
    // set_level raises nothing when the level was already 0, so the flag is set here.
    m_changed.set();
    if (m_kind == LengthInCircles || m_kind == LengthInSegments)
        m_loop_info = AUDIOLoop();
    if (!follows_cover())
        return;
    // Comes before the test below, so a track the provider does not hold falls back to the
    // placeholder and not to the last cover.
    clear_cover();
    if (!coverProvider()->holdsTrack(path))
        return;
    if (!take_cached_cover(path, size()))
        coverProvider()->requestCover(path, size(), QVariant());
}

void visual_view::close_track()
{
    m_last_progress = 1.0;
    m_progress = 1.0;
    // An empty path also makes updateCoverForTrack drop a cover that arrives after the deck has
    // closed.
    m_track_path.clear();
    m_download_pending = false;
    m_track_length = 0.0;
    set_level(0.0);
    if (m_kind == LengthInCircles)
        m_loop_info = AUDIOLoop();
    if (follows_cover())
        clear_cover();
    update();
}

void visual_view::show_analysis(const AudioAnalyzeData &analysis, bool ownTrack)
{
    if (ownTrack && analysis.path == m_track_path) {
        // State 2 counts as complete whatever the percentage; otherwise 40 percent gives 0.4.
        m_progress = analysis.state == 2 ? 1.0 : double(analysis.progress) / 100.0;
        m_changed.set();
    }
    // The end of any analysis empties a progress bar.
    if (m_source == Progress && (analysis.state == 2 || analysis.state == 3)) {
        // Level and noted extent go back together. If the old extent stayed, the next run's
        // smaller ones would be taken for a shrinking bar.
        m_level = 0.0;
        m_last_painted = 0.0;
        update();
    }
}

// Answers only to the cue with the view's own number.
void visual_view::show_cue(const AudioCue &cue)
{
    if (cue.number != cue_number)
        return;
    if (m_source == CueOnoff) {
        set_level(1.0);
    } else if (m_source == CueLoopOnoff) {
        setVisible(true);
        // Frames: plain cues in their colour, then saved loops, then active saved loops.
        const int frame = cue.type + (cue.loopLength != 0.0f ? (cue.active ? 18 : 9) : 0);
        // The picture needs 27 frames, 0 to 26. Type 3 with an inactive loop is frame 12: 12 / 26
        // + 0.01 is about 0.4715, and times 26 that is 12.26, cut to 12. The 0.01 keeps a rounding
        // error from landing one frame low.
        set_level(frame / 26.0 + 0.01);
    }
}

// anyCue stands for the clearing of all cues and skips the number test.
void visual_view::hide_cue(const AudioCue &cue, bool anyCue)
{
    if (m_source != CueOnoff && m_source != CueLoopOnoff)
        return;
    if (!anyCue && cue.number != cue_number)
        return;
    set_level(0.0);
    setVisible(false);
}

void visual_view::show_equalizer(AUDIOEnum property, const AudioProp &band)
{
    // Gain, bass, mid and treble, in property order.
    m_eq_at_default[property - AUDIO_GAIN] = band.value == band.defaultValue;
    // One band off its default is enough to light the lamp, so all four states are remembered
    // between messages.
    const bool moved = std::any_of(std::begin(m_eq_at_default), std::end(m_eq_at_default),
                                   [](bool atDefault) { return !atDefault; });
    set_level(moved ? 1.0 : 0.0);
    update();
}

void visual_view::show_samplers(int channel, const AUDIODeckSamplersInfo &samplers)
{
    switch (m_source) {
    case SamplePosition:
        m_samplers_info = samplers;
        break;
    case SamplerOnoff: {
        m_samplers_info = samplers;
        const bool playing = std::any_of(samplers.samplerSlots.begin(), samplers.samplerSlots.end(),
                                         [](const SamplerSlotInfo &slot) { return slot.playing; });
        set_level(playing ? 1.0 : 0.0);
        update();
        break;
    }
    case SampleMode1:
    case SampleMode2:
    case SampleMode3:
    case SampleMode4:
        // Channel 2003 belongs to deck 2, as 2003 / 1000 is 2.
        if (channel == m_channel / 1000) {
            m_samplers_info = samplers;
            show_sample_mode(samplers);
        }
        break;
    default:
        break;
    }
}

// The lamp serves channel 1000 x deck + slot and shows the mode of cell k of
// that slot's entry (the layout descriptions name the slot a "cell" here).
void visual_view::show_sample_mode(const AUDIODeckSamplersInfo &samplers)
{
    // The lamp goes dark first, so each way out below that finds no mode leaves it at 0 and
    // hidden.
    set_level(0.0);
    const int slot = m_channel % 1000;
    const int k = m_source - SampleMode1;
    // Slots count from 1 and the list from 0: channel 2003 is slot 3, entry 2.
    if (slot >= 1 && slot <= samplers.samplerSlots.size()) {
        const SamplerSlotInfo &entry = samplers.samplerSlots.at(slot - 1);
        if (k < entry.cellNames.size() && !entry.cellNames.at(k).isEmpty() && k < entry.cellValues.size()) {
            // Values 0 to 5 spread over levels 0 to 1, so 2 gives 0.4.
            set_level(entry.cellValues.at(k) / 5.0);
            setVisible(true);
            return;
        }
    }
    setVisible(false);
}

// State 1 carries a percentage, 40 giving 0.4; states 2 and 3 empty the bar, and other states
// change nothing.
void visual_view::show_encoding(const AudioEncodeData &encoding)
{
    if (encoding.state == 1) {
        set_level(encoding.percent / 100.0);
    } else if (encoding.state == 2 || encoding.state == 3) {
        m_level = 0.0;
        m_last_painted = 0.0;
        update();
    }
}

void visual_view::clear_cover()
{
    m_cover_source = QImage();
    m_cover_cache = QImage();
    // The first frame is the placeholder and stays. With one frame left, frame_index gives 0 at
    // any level from 0 to 1.
    while (m_visual_frames.size() > 1)
        m_visual_frames.removeLast();
    // The frame list changed under an unchanged level.
    update();
}

// Goes straight to the provider without trying the cache as open_track does.
void visual_view::ask_for_cover(const QString &path)
{
    if (coverProvider()->holdsTrack(path))
        coverProvider()->requestCover(path, size(), QVariant());
}

// Appends, so the old cover has to be cleared first. With placeholder and cover, level 1 gives
// index (2 - 1) * 1 = 1, the cover. If the level was 1 already, set_level asks for nothing and the
// redraw comes from clear_cover.
bool visual_view::take_cached_cover(const QString &path, QSize size)
{
    const QImage cover = coverProvider()->cachedCover(path, size);
    if (cover.isNull())
        return false;
    m_visual_frames.append(cover);
    set_level(1.0);
    return true;
}

void visual_view::updateCoverForTrack(QString track, QSize size, QVariant)
{
    // A streamed track plays from a cache file named after it.
    if (QFileInfo(track).fileName().startsWith(QLatin1String("QOBUZ~")))
        track = m_track_path;
    // The provider's signal reaches every album view connected to it, so each keeps only answers
    // for its own current track.
    if (track.isEmpty() || track != m_track_path)
        return;
    // A size of 0 x 0 takes the cover away. Any other size must equal the view's own, since the
    // cache is then asked for exactly that size.
    if (size == QSize(0, 0)) {
        clear_cover();
    } else if (size == this->size()) {
        clear_cover();
        take_cached_cover(track, size);
    }
}

} // namespace dj::view

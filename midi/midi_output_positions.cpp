// The light rules of a controller output device for the position and level
// snapshots that come every display tick.
#include "midi/midi_output_lights.h"

#include "common/ui_actions.h"
#include "midi/midi_utils.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dj::midi {

using namespace lights;

namespace {

// One platter turn at 33 turns a minute, which is about 1.818 seconds of track.
constexpr double kJogTurnSeconds = 60.0 / 33.0;

// Deck 1 and 2 seconds last sent to a display; shared by every device, GUI thread only.
std::array<qint64, 2> g_displayedSeconds = {{-1, -1}};

} // namespace

// Friend of the device: the position and level rules reach its bindings and deck state.
struct PositionLights
{
    using Device = MidiOutputDevice;

    // Level meters: one binding per LED, each lit within its own range.
    static void applyLevels(Device &device, const VisualsSource &levels)
    {
        // Channel 0 is accepted here besides the decks, so the level arrays are indexed from 0 up
        // to and including kDecks.
        for (ControlMapping &mapping : device.m_levelBindings) {
            if (mapping.control.outputs.isEmpty() || mapping.channel < 0 || mapping.channel > kDecks)
                continue;
            const double left = levels.left[mapping.channel];
            const double right = levels.right[mapping.channel];
            double level = mapping.action == UI_LEVEL_LEFT ? left
                           : mapping.action == UI_LEVEL_RIGHT ? right
                                                              : std::max(left, right);
            // The cap must come before inRange, whose high bound is inclusive: a level of 1.3
            // becomes 1.0 and still lights an LED with the range 0.9 to 1, which would go dark at
            // the peak without it.
            level = std::min(level, 1.0);
            if (mapping.value.kind == CV_AUTO)
                writeInterval(device, mapping, clamp01(level));
            else
                write(device, mapping, lightIf(inRange(mapping.value, level)));
        }
    }

    static void applyPositions(Device &device, const AudioSongPos &positions)
    {
        // The last sent seconds are shared by all devices, so a second sender would find the pair
        // already marked as shown and send nothing.
        if (device.m_master)
            sendDeckSeconds(device, positions);
        for (ControlMapping &mapping : device.m_jogBindings)
            applyJog(device, positions, mapping);
        for (ControlMapping &mapping : device.m_beatBindings)
            applyBeat(device, positions, mapping);
        for (ControlMapping &mapping : device.m_speedBindings)
            applySpeed(device, positions, mapping);
        for (ControlMapping &mapping : device.m_phaseBindings)
            applyPhase(device, positions, mapping);
        for (ControlMapping &mapping : device.m_playBindings)
            applyPlay(device, positions, mapping);
        // The clock is read once for the whole pass, so all blinking cue LEDs of the device share
        // one phase.
        const double now = MidiClock::now();
        for (ControlMapping &mapping : device.m_cueBindings)
            applyCue(device, positions, mapping, now);
        for (ControlMapping &mapping : device.m_positionBindings)
            applyTrackPosition(device, positions, mapping);
        for (ControlMapping &mapping : device.m_samplerBindings)
            applySamplerPad(device, positions, mapping);
        for (ControlMapping &mapping : device.m_slicerBindings)
            applySlice(device, positions, mapping);
    }

    static void sendDeckSeconds(Device &device, const AudioSongPos &positions)
    {
        // The casts cut to whole seconds, 61.9 becoming 61, so the display gets a message only
        // when the whole second of deck 1 or deck 2 changes, not on every tick.
        const std::array<qint64, 2> seconds = {{qint64(positions.deckPositions[0]), qint64(positions.deckPositions[1])}};
        if (seconds == g_displayedSeconds)
            return;
        g_displayedSeconds = seconds;
        sendDisplayObject(device, {{QStringLiteral("ID"), 2},
                                   {QStringLiteral("A"), seconds[0]},
                                   {QStringLiteral("B"), seconds[1]}});
    }

    static void applyJog(Device &device, const AudioSongPos &positions, ControlMapping &mapping)
    {
        // A channel that is no deck, or a position before the track start, counts as second 0,
        // which puts the platter at angle 0.
        const double p = isDeck(mapping.channel) ? std::max(positions.deckPositions[mapping.channel - 1], 0.0) : 0.0;
        // Share of the current turn, from 0 up to but not including 1. At 4 seconds the platter
        // has made 2.2 turns, so f is 0.2.
        const double f = p / kJogTurnSeconds - std::floor(p / kJogTurnSeconds);
        const control_value &value = mapping.value;
        if (value.kind == CV_AUTO) {
            writeInterval(device, mapping, clamp01(f));
        } else if (value.kind == CV_RANGE) {
            // A high bound above 1 means the lit arc crosses the turn's zero point. With the range
            // 0.9 to 1.1 the LED is on for f above 0.9 and again for f below 0.1; one plain
            // comparison would miss the second part.
            const bool wraps = value.rangeMax > 1;
            const bool on = wraps ? (f >= 0 && f < value.rangeMax - 1) || (value.rangeMin < f && f < 1)
                                  : value.rangeMin <= f && f < value.rangeMax;
            write(device, mapping, lightIf(on));
        }
    }

    static void applyBeat(Device &device, const AudioSongPos &positions, ControlMapping &mapping)
    {
        // Channels other than 1 and 2, decks 3 and 4 included, follow the master's bar phase.
        const double beat = mapping.channel == 1 || mapping.channel == 2 ? positions.deckBarPhases[mapping.channel - 1]
                                                                         : positions.masterBarPhase;
        // A phase of 2.7 lights the binding with number 2. Truncation goes toward zero, so a phase
        // of -0.5 lights number 0 as well.
        write(device, mapping, lightIf(std::trunc(beat) == number(mapping)));
    }

    static void applySpeed(Device &device, const AudioSongPos &positions, ControlMapping &mapping)
    {
        if (!isDeck(mapping.channel))
            return;
        double r = positions.tempoRatios[mapping.channel - 1];
        // Snapping to exactly 1 lets the equality tests below work: 1.0004 counts as original
        // speed and lights neither direction.
        if (std::abs(r - 1.0) < 0.001)
            r = 1.0;
        const int kind = mapping.value.kind;
        const bool numbered = kind == CV_SET && number(mapping) == 0;
        // At ratio 1.05 the increment LED is on and the decrement LED off. At exactly 1 the
        // binding numbered 0 stays on and the others flash once. A ratio of 0 is below 1 but
        // lights nothing, hence the first test.
        if (r != 0 && ((kind == CV_INCREMENT && r > 1) || (kind == CV_DECREMENT && r < 1) || (numbered && r == 1))) {
            // The flash timer has to go before the write, or its next run would switch this LED
            // off again. Dropping it also allows a new flash the next time the ratio returns to 1.
            device.dropBindingTimer(mapping);
            write(device, mapping, Light::On);
        } else if (r == 1 && !numbered) {
            flashOnce(device, mapping);
        } else {
            device.dropBindingTimer(mapping);
            write(device, mapping, Light::Off);
        }
    }

    // One flash of a second; its timer stays (switching off again each second)
    // until the speed leaves 1, so no new flash starts before that.
    static void flashOnce(Device &device, ControlMapping &mapping)
    {
        constexpr int kFlashMs = 1000;
        // applySpeed comes here on every tick while the ratio is 1, so the existing timer is what
        // marks the flash as already given.
        if (device.hasBindingTimer(mapping))
            return;
        write(device, mapping, Light::On);
        // The callback holds the device by reference, so the timer must not outlive the device.
        device.armBindingTimer(mapping, kFlashMs, true, [&device](ControlMapping &flashed) {
            write(device, flashed, Light::Off);
        });
    }

    static void applyPhase(Device &device, const AudioSongPos &positions, ControlMapping &mapping)
    {
        if (!isDeck(mapping.channel))
            return;
        double phase = positions.deckOffsets[mapping.channel - 1];
        // Offsets smaller than 0.05 count as in phase: -0.03 lights neither direction, while -0.2
        // lights the increment LED. The binding numbered 0 needs this exact zero and a playing
        // deck as well.
        if (std::abs(phase) < 0.05)
            phase = 0;
        const int kind = mapping.value.kind;
        const bool playing = device.m_decks[size_t(mapping.channel - 1)].playState == kPlaying;
        const bool on = (kind == CV_INCREMENT && phase < 0) || (kind == CV_DECREMENT && phase > 0)
                        || (kind == CV_SET && number(mapping) == 0 && playing && phase == 0);
        write(device, mapping, lightIf(on));
    }

    // A playing deck's play LED is on; a waiting deck's flashes on the master beat
    // once the hold after its stop has passed.
    static void applyPlay(Device &device, const AudioSongPos &positions, ControlMapping &mapping)
    {
        if (!isDeck(mapping.channel))
            return;
        // Block 0 supplies the master tempo for all decks' play LEDs, whichever deck the binding
        // is for.
        const FullPitchInfo::Block &master = device.m_pitch.blocks[0];
        const double tempo = master.ratio * master.tempo;
        // Without a positive master tempo the LED keeps its state, even for a playing deck. The
        // negated comparison also catches NaN, and it keeps the division below away from zero.
        if (master.tempo == 0 || !(tempo > 0))
            return;
        // This comes before the timer test, so a deck that starts again lights at once without
        // waiting for the hold to end.
        if (device.m_decks[size_t(mapping.channel - 1)].playState == kPlaying) {
            write(device, mapping, Light::On);
            return;
        }
        if (device.hasBindingTimer(mapping))
            return;
        const double beatSeconds = 60.0 / tempo;
        // The flash lasts half a beat but at most 200 ms. At 120 beats a minute half a beat is 250
        // ms, so it is cut to 200; at 180 it is about 167 ms.
        const int flashMs = int(std::min(beatSeconds * 1000.0 * 0.5, 200.0));
        const double beat = positions.masterBarPhase;
        const double intoBeat = (beat - std::floor(beat)) * beatSeconds;
        // At 120 beats a minute, phase 2.25 is 0.125 s into the beat and lit, while 2.5 is 0.25 s
        // in and dark. A negative phase is dark.
        write(device, mapping, lightIf(beat >= 0 && intoBeat < flashMs / 1000.0));
    }

    static void applyCue(Device &device, const AudioSongPos &positions, ControlMapping &mapping, double now)
    {
        constexpr qint64 kBlinkPeriodMs = 500;
        if (!isDeck(mapping.channel))
            return;
        const OutputDeckState &deck = device.m_decks[size_t(mapping.channel - 1)];
        // NaN stands for a deck without a main cue. The timer is dropped first so that a pending
        // one can't write to the LED after it has gone dark.
        if (std::isnan(deck.mainCue)) {
            device.dropBindingTimer(mapping);
            write(device, mapping, Light::Off);
            return;
        }
        // The comparison is exact, so a stopped deck even slightly away from its cue blinks rather
        // than staying lit.
        const bool steady = deck.playState == kPlaying || positions.deckPositions[mapping.channel - 1] == deck.mainCue;
        const auto ms = qint64(std::floor(now * 1000.0));
        // On for the first 250 ms of each half second: at clock time 12.3 the remainder is 300, so
        // the LED is dark.
        write(device, mapping, lightIf(steady || ms % kBlinkPeriodMs < kBlinkPeriodMs / 2));
    }

    static void applyTrackPosition(Device &device, const AudioSongPos &positions, ControlMapping &mapping)
    {
        if (mapping.channel != 1 && mapping.channel != 2)
            return;
        const double p = positions.deckPositions[mapping.channel - 1];
        const double length = device.m_decks[size_t(mapping.channel - 1)].trackLength;
        // Without a known length, or at or before the track start, the output keeps its last
        // state. This also rules out a division by zero.
        if (!(p > 0 && length > 0))
            return;
        const double share = p / length;
        // The low bound is included and the high one is not, unlike in inRange, so neighbouring
        // ranges don't overlap: at a share of 0.5 the range 0.5 to 0.75 is lit and 0.25 to 0.5 is
        // dark.
        if (mapping.value.kind == CV_RANGE)
            write(device, mapping, lightIf(mapping.value.rangeMin <= share && share < mapping.value.rangeMax));
        else if (mapping.value.kind == CV_AUTO)
            writeInterval(device, mapping, clamp01(share));
    }

    static void applySamplerPad(Device &device, const AudioSongPos &positions, ControlMapping &mapping)
    {
        // The channel packs deck and slot into one number: 2003 is deck 2, slot 3.
        const int deckNumber = mapping.channel / kSamplerChannelBase;
        const int slotNumber = mapping.channel % kSamplerChannelBase;
        if (!isDeck(deckNumber))
            return;
        const AUDIODeckSamplersInfo &samplers = device.m_decks[size_t(deckNumber - 1)].samplers;
        const SamplerSlotInfo *slot = samplerSlot(samplers, slotNumber);
        const int pad = int(number(mapping));
        // Four pads are split over the pages, with at least one pad per page. With 2 pages each
        // has 2 pads, so pad 2 on page index 1 is cell 1 + 2 * 1 = 3. A pad beyond the page gets
        // cell -1.
        const int padsPerPage = samplers.pageCount > 0 ? std::max(4 / samplers.pageCount, 1) : 4;
        const int cell = pad >= 1 && pad <= padsPerPage ? pad - 1 + padsPerPage * samplers.currentPage : -1;
        const bool valid = slot && cellHoldsSample(*slot, cell);
        const bool playing = valid && slot->playing;
        // The positions lie flat, four slots per deck: deck 2, slot 3 reads index 4 + 2 = 6. Slots
        // outside 1 to 4 have no entry and must not index the array.
        const int sounding = slotNumber >= 1 && slotNumber <= 4
                                 ? positions.samplerPositions[4 * (deckNumber - 1) + slotNumber - 1]
                                 : -1;
        // Here playing implies valid, and valid implies that slot is not null, so slot may be
        // dereferenced in this branch and in the next test.
        if (playing && cell == sounding) {
            write(device, mapping, Light::On);
            if (!writeColor(device, device.m_colors, mapping, cellColorName(*slot, cell), ColorOn))
                device.setColorOutput(mapping, MappingColor(), ColorMaximum);
            return;
        }
        // The slot's current cell that is not the sounding one keeps the light it already has;
        // writing Off here would wipe it.
        if (playing && cell == slot->currentCell)
            return;
        write(device, mapping, Light::Off);
        if (!valid)
            return;
        // A loaded but silent cell gets its colour switched off for UI_SAMPLE_PLAY_NOW and dimmed
        // for other actions. If the table lacks the colour, the output falls back to its minimum.
        const int mode = mapping.action == UI_SAMPLE_PLAY_NOW ? ColorOff : ColorMinimumCached;
        if (!writeColor(device, device.m_colors, mapping, cellColorName(*slot, cell), mode))
            clearColor(device, mapping);
    }

    static QString cellColorName(const SamplerSlotInfo &slot, int cell)
    {
        return cell >= 0 && cell < slot.cellNames.size() ? slot.cellNames.at(cell) : QString();
    }

    static void applySlice(Device &device, const AudioSongPos &positions, ControlMapping &mapping)
    {
        if (!isDeck(mapping.channel))
            return;
        const OutputDeckState &deck = device.m_decks[size_t(mapping.channel - 1)];
        const double start = deck.slicerLoop.start;
        const double slice = deck.slicerLoop.length;
        const int n = int(number(mapping));
        // A slice length of 0 would make the window 0 and the division below meaningless.
        if (slice == 0 || n < 1)
            return;
        const double p = positions.deckPositions[mapping.channel - 1];
        const double window = kSlicesPerWindow * slice;
        // Finds the start of the eight-slice window holding p. With start 10, slice 0.5 and p 15.2
        // the window is 4 long, 5.2 / 4 truncates to 1 and the window starts at 14; slice 3 spans
        // 15.0 to 15.5, so it is the one inside. At p = 9 the window stays at 10 and no slice
        // matches.
        const double windowStart = start + window * std::trunc((p - start) / window);
        const bool inside = windowStart + (n - 1) * slice <= p && p < windowStart + n * slice;
        if (mapping.action == UI_SLICE_POSITION)
            write(device, mapping, lightIf(inside));
        else if (!inside)
            write(device, mapping, lightIf(n >= deck.sliceLow && n <= deck.sliceHigh));
    }
};

void MidiOutputDevice::receive_audio_visuals_changed(AUDIOEnum, int, QVariant value)
{
    // The payload's type decides, not the other two arguments; values of another type are ignored.
    if (value.userType() == qMetaTypeId<VisualsSource>())
        PositionLights::applyLevels(*this, value.value<VisualsSource>());
}

void MidiOutputDevice::received_audio_position_changed(AUDIOEnum, int, QVariant value)
{
    // Here too a payload of another type is dropped before it could be read as an empty snapshot.
    if (value.userType() == qMetaTypeId<AudioSongPos>())
        PositionLights::applyPositions(*this, value.value<AudioSongPos>());
}

} // namespace dj::midi

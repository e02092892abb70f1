/*
 * Stores what the engine reports for one zone and decides whether the zone has to repaint. scan
 * marks the placeholders of a template; takeProperty and the other take functions then store
 * incoming values and answer largely from those marks, so a new template needs a scan before the
 * next value. interests names the codes to listen for, and takesFrom makes the same choice on
 * arrival, so the two change together. The values live in one PlaceholderValues, which substitute
 * reads and which survives a change of template. The formatters for times, tempos and keys are
 * here as well.
 */
#include "view/textzones/text_placeholders.h"

#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "common/text_utils.h"
#include "common/utilities.h"
#include "view/textzones/placeholder_values.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace dj::view {

namespace {

// Indexed by Placeholder, so the order must follow the enumeration; a missing entry leaves a null
// pointer and still compiles. Some names begin with another one, as %timesignature does with
// %time, and the substitution then has to replace the longer first. Case-sensitive searches use
// the spelling given here.
const char *const kNames[PH_COUNT] = {
    "%alert",           "%title",           "%author",          "%album",          "%fullhour",
    "%hour",            "%counter",         "%pitchrange",      "%pitch",          "%key",
    "%pkey",            "%timesignature",   "%time",            "%Ptime",          "%Btime",
    "%spent",           "%Pspent",          "%Bspent",          "%Bleft",          "%left",
    "%Pleft",           "%namecue",         "%cue",             "%Pcue",           "%Bcue",
    "%tocue",           "%Ptocue",          "%Btocue",          "%fromcue",        "%Pfromcue",
    "%Bfromcue",        "%start",           "%Pstart",          "%end",            "%Pend",
    "%tostart",         "%Ptostart",        "%fromstart",       "%Pfromstart",     "%fromend",
    "%Pfromend",        "%totalinfo",       "%bpm",             "%Pbpm",           "%level",
    "%comment",         "%currenteffect",   "%maineffect",      "%arranger_sample", "%mainsample",
    "%sample",          "%loop",            "%effect",          "%pitch_percent",  "%cpu",
    "%peffect1_param1", "%peffect2_param1", "%peffect3_param1", "%slip_mode",      "%qsampler",
    "%macro_amount",    "%wetness",         "%Pubpm",           "%Psbpm",          "%samplers_per_page",
    "%recording_time",  "%link",            "%current_double_effect",
};

// The dark panels a key name is written on, the lightest of them, and the
// contrast against it that text needs to be read at a glance.
const QColor kKeyPanel(0x1f, 0x1f, 0x1f);
constexpr double kReadableContrast = 4.5;

// Undoes the sRGB curve of each channel and weighs the results by how bright the eye sees them;
// the weights add up to 1, so black gives 0 and white 1.
double relativeLuminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter; equal colours
    // give 1, white on black 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// share 0 gives the colour, 1 white; the hue stays.
QColor towardsWhite(const QColor &colour, double share)
{
    const auto channel = [share](int value) { return qRound(value + (255 - value) * share); };
    return QColor(channel(colour.red()), channel(colour.green()), channel(colour.blue()));
}

// The key's colour, lightened only as far as a name in it needs to be read on the panels.
QColor readableOnPanels(const QColor &colour)
{
    // A colour darker than the panel reaches a contrast of about 1.3 at best, so passing here
    // means being lighter than it.
    if (contrast(colour, kKeyPanel) >= kReadableContrast)
        return colour;
    double dark = 0.0;
    double light = 1.0;
    // light is a share that passes and dark one that fails. White reaches about 16.5 against the
    // panel, so the first light holds, and each halving keeps both true. Sixteen halvings leave a
    // gap of 1/65536, finer than a step of an 8-bit channel.
    for (int step = 0; step < 16; ++step) {
        const double middle = (dark + light) / 2;
        if (contrast(towardsWhite(colour, middle), kKeyPanel) >= kReadableContrast)
            light = middle;
        else
            dark = middle;
    }
    return towardsWhite(colour, light);
}

// Engine codes the enumeration does not name.
constexpr auto kPitchBend = AUDIOEnum(87);

// Codes a zone stores from its own channel.
const AUDIOEnum kOwnChannelCodes[] = {
    AUDIO_LENGTH,       AUDIO_CUE,           AUDIO_CUE_REMOVED,           AUDIO_TRACK_OPENED, AUDIO_TRACK_OPENING,
    AUDIO_DECK_CLOSED,  AUDIO_MEDIA_INFO,    AUDIO_KEY,                   AUDIO_GAIN,         AUDIO_EFFECTS,
    AUDIO_FILTER_EFFECTS, AUDIO_DECK_SAMPLERS, AUDIO_LOOP,                kPitchBend,         AUDIO_EFFECT_BANK_WETNESS,
    AUDIO_MACRO_AMOUNT, AUDIO_DECK_MODE,     AUDIO_TAP_LISTEN,            AUDIO_TAP_BPM,      AUDIO_SLIP,
    AUDIO_MASTER_BPM,   AUDIO_SAMPLER_QUANTIZE_SIZE, AUDIO_SAMPLER_PAGES, AUDIO_LOOP_TEMPO,
};

// Codes a zone stores whatever their channel.
const AUDIOEnum kEveryChannelCodes[] = {
    AUDIO_PITCH, AUDIO_PITCH_RANGE, AUDIO_KEY_RESULTS, AUDIO_BPM_RESULTS, AUDIO_LINK_PEERS,
};

bool takesFrom(AUDIOEnum code, int channel, int zoneChannel)
{
    // Analysis results carry their track's path, and a pitch value has a block for each deck, so
    // the channel they arrive on does not matter; the handlers pick out what concerns the zone.
    for (const AUDIOEnum every : kEveryChannelCodes) {
        if (code == every)
            return true;
    }
    // A zone may have a channel such as 2001, which also takes the samplers sent on 2001 / 1000 =
    // 2.
    if (code == AUDIO_DECK_SAMPLERS)
        return channel == zoneChannel || channel == zoneChannel / 1000;
    return channel == zoneChannel;
}

bool isDeck(int channel)
{
    return channel >= 1 && channel <= 4;
}

} // namespace

PlaceholderValues::PlaceholderValues()
{
    // elapsed() is undefined on a QElapsedTimer that was not started, and both clocks may be read
    // before their first restart.
    counterClock.start();
    throttleClock.start();
}

double PlaceholderValues::position(int channel) const
{
    return isDeck(channel) ? positions[channel - 1] : 0.0;
}

QLatin1String placeholderText(Placeholder id)
{
    return QLatin1String(kNames[id]);
}

QString placeholderName(Placeholder id)
{
    if (id < 0 || id >= PH_COUNT)
        return {};
    return QString::fromLatin1(kNames[id]);
}

QString slashPath(const QString &path)
{
    QString slashed = path;
    return slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

qint64 integerPart(double x)
{
    if (!std::isfinite(x))
        return 0;
    // The largest double below 2^63.
    constexpr double limit = 9223372036854774784.0;
    // The largest qint64 has no exact double and rounds up to 2^63, which would overflow the
    // conversion, so the clamp stops one double below it.
    return qint64(std::trunc(std::clamp(x, -limit, limit)));
}

QString zoneText(const char *text)
{
    return QCoreApplication::translate("dj::view::textzone_view", text);
}

TextPlaceholders::TextPlaceholders()
    : m(std::make_unique<Values>())
{
}

// Defined here, where Values is complete, since destroying the object behind m needs its full
// type.
TextPlaceholders::~TextPlaceholders() = default;

void TextPlaceholders::scan(const QString &text)
{
    // A plain substring test: "%samplers_per_page" marks PH_SAMPLE too, and "%timesignature" marks
    // PH_TIME. Each flag is overwritten, so nothing remains of the previous template's flags,
    // while the stored values stay.
    for (int id = 0; id < PH_COUNT; ++id)
        m->present[id] = text.contains(placeholderText(Placeholder(id)), Qt::CaseInsensitive);
    const auto any = [this](std::initializer_list<Placeholder> ids) {
        for (const Placeholder id : ids) {
            if (m->present[id])
                return true;
        }
        return false;
    };
    m->groups[int(PlaceholderGroup::Sample)] = any({PH_SAMPLE, PH_MAINSAMPLE});
    m->groups[int(PlaceholderGroup::EffectName)] = any({PH_CURRENTEFFECT, PH_MAINEFFECT});
    m->groups[int(PlaceholderGroup::Key)] = any({PH_KEY, PH_PKEY});
    m->groups[int(PlaceholderGroup::Pitch)] = any({PH_PITCH, PH_PITCHRANGE});
    m->groups[int(PlaceholderGroup::Bpm)] = any({PH_BPM, PH_PBPM, PH_PUBPM, PH_PSBPM});
    m->groups[int(PlaceholderGroup::Tempo)] = any({PH_PBPM, PH_PTIME, PH_PLEFT, PH_PCUE, PH_PTOCUE, PH_PFROMCUE});
    m->groups[int(PlaceholderGroup::Position)] = any({PH_PSPENT, PH_PLEFT});
}

bool TextPlaceholders::has(Placeholder id) const
{
    return id >= 0 && id < PH_COUNT && m->has(id);
}

bool TextPlaceholders::hasGroup(PlaceholderGroup group) const
{
    return m->hasGroup(group);
}

namespace {

using Editor = PlaceholderUpdate::Editor;

bool anyPresent(const PlaceholderValues &v)
{
    for (const bool present : v.present) {
        if (present)
            return true;
    }
    return false;
}

// Codes 9 (loading), 8 (opened) and 50 (closed): the deck's track changes.
PlaceholderUpdate takeTrackChange(PlaceholderValues &v, AUDIOEnum code, const QVariant &value, const ZoneState &zone)
{
    // Resets what belongs to the old track. The tempo is left alone: bpmResultPath still names its
    // track, and substituteBpm compares that with loadedPath, so loading the same track again
    // finds it known.
    v.loopLength = 4.0;
    v.positions.fill(0.0);
    v.cues.clear();
    v.tempoRatio = 1.0;
    v.pitch = 0.0f;
    v.timeSignature = QStringLiteral("-");
    if (v.key > 24)
        v.key = -1;
    if (code == AUDIO_TRACK_OPENING) {
        v.loaded = true;
        v.media = AudioMediaInfo();
        v.key = v.media.keyResults.key; // the next track's key is not known yet
        // Being non-empty, this title also keeps substituteMedia from falling back to a file name
        // while the track loads.
        v.media.title = zoneText("Loading...");
        v.loadedPath = slashPath(value.toString());
    } else if (code == AUDIO_TRACK_OPENED) {
        // The media stay as they are, so "Loading..." remains until the media info arrives.
        v.loaded = true;
        v.loadedPath = slashPath(value.toString());
    } else {
        v.loaded = false;
        v.media = AudioMediaInfo();
        v.key = v.media.keyResults.key; // a closed deck has no key
        v.loadedPath.clear();
    }
    PlaceholderUpdate update;
    // Almost everything a zone shows belongs to the track, so any zone with a placeholder repaints.
    update.dirty = anyPresent(v);
    if (zone.editable && v.hasGroup(PlaceholderGroup::Bpm))
        update.editor = Editor::Substituted;
    return update;
}

PlaceholderUpdate takeMediaInfo(PlaceholderValues &v, const QVariant &value)
{
    v.media = value.value<AudioMediaInfo>();
    // A tempo of 0 or less leaves the stored one in place. A positive one also counts as a result
    // for this path, which is what substituteBpm asks for.
    if (v.media.bpm > 0) {
        v.bpm = v.media.bpm;
        v.bpmResultPath = slashPath(v.media.path);
    }
    v.key = v.media.keyResults.key;
    // Media info may come without an opening event before it; its path then marks the deck as
    // loaded, so that analysis results for the track are accepted.
    if (!v.loaded && !v.media.path.isEmpty()) {
        v.loaded = true;
        v.loadedPath = slashPath(v.media.path);
    }
    PlaceholderUpdate update;
    update.dirty = true;
    return update;
}

// An analysis result names its track; only the loaded one's counts.
bool isLoadedTrack(const PlaceholderValues &v, const QString &path)
{
    // The empty check matters: without it a result with no path would match a deck with no track.
    return !v.loadedPath.isEmpty() && slashPath(path) == v.loadedPath;
}

PlaceholderUpdate takeBpmResults(PlaceholderValues &v, const QVariant &value, const ZoneState &zone)
{
    PlaceholderUpdate update;
    const auto results = value.value<AUDIOBPMResults>();
    if (!isLoadedTrack(v, results.path))
        return update;
    v.bpm = results.bpm;
    v.bpmResultPath = slashPath(results.path);
    v.timeSignature = results.timeSignature == -1 ? QStringLiteral("-")
                                                  : QString::number(results.timeSignature) + QStringLiteral("/8");
    const bool bpmShown = v.hasGroup(PlaceholderGroup::Bpm);
    update.dirty = bpmShown || v.has(PH_TIMESIGNATURE);
    if (bpmShown && zone.editable)
        update.editor = Editor::BpmText;
    return update;
}

PlaceholderUpdate takePitch(PlaceholderValues &v, const QVariant &value, const ZoneState &zone)
{
    PlaceholderUpdate update;
    if (!isDeck(zone.channel))
        return update;
    const FullPitchInfo::Block block = value.value<FullPitchInfo>().blocks[zone.channel];
    // A ratio of 0 would turn the shown tempo into 0, so it is stored as 1.
    v.tempoRatio = block.ratio == 0.0 ? 1.0 : block.ratio;
    v.bpm = block.tempo;
    v.pitch = float(block.pitch.value);
    // %Pspent alone makes a zone repaint without a flash, as its group is Position and not Tempo;
    // %Pleft is in both.
    const bool tempoShown = v.hasGroup(PlaceholderGroup::Tempo) || v.hasGroup(PlaceholderGroup::Pitch)
        || v.hasGroup(PlaceholderGroup::Bpm);
    update.dirty = tempoShown || v.hasGroup(PlaceholderGroup::Position);
    update.pitchFlash = tempoShown;
    return update;
}

PlaceholderUpdate takeEffects(PlaceholderValues &v, const QVariant &value)
{
    v.effects = value.value<AUDIOEffects>();
    const QVector<AUDIOEffectInfo> &list = v.effects.effects;
    // An empty list keeps the previous effect name and parameters; a current index outside the
    // list keeps the previous name.
    if (!list.isEmpty()) {
        if (v.effects.current >= 0 && v.effects.current < list.size())
            v.currentEffectName = list.at(v.effects.current).name;
        for (int slot = 0; slot < 3; ++slot) {
            if (!v.has(Placeholder(PH_PEFFECT1_PARAM1 + slot)))
                continue;
            // The slot leads to an index and the index to an effect, with -1 for a missing slot.
            // Such a slot gets 0 and no text, which substituteUnits shows as 0%.
            const int index = v.effects.slotEffects.value(slot, -1);
            const bool inSlot = index >= 0 && index < list.size();
            v.effectParamValues[slot] = inSlot ? list.at(index).params[0].value : 0.0;
            v.effectParamTexts[slot] = inSlot ? list.at(index).texts[0] : QString();
        }
    }
    PlaceholderUpdate update;
    update.dirty = v.has(PH_EFFECT) || v.hasGroup(PlaceholderGroup::EffectName) || v.has(PH_PEFFECT1_PARAM1)
        || v.has(PH_PEFFECT2_PARAM1) || v.has(PH_PEFFECT3_PARAM1);
    return update;
}

PlaceholderUpdate takeDoubleEffects(PlaceholderValues &v, const QVariant &value)
{
    const auto effects = value.value<AUDIODoubleEffects>();
    // Rebuilt in the order received, because substituteStatus takes index n for entry n - 1.
    // Shortening the names here spares doing it on each pass.
    v.doubleEffectNames.clear();
    for (const QString &name : effects.names)
        v.doubleEffectNames.append(common::dropVowels(name, 4));
    v.doubleEffectIndex = effects.current;
    PlaceholderUpdate update;
    update.dirty = v.has(PH_CURRENT_DOUBLE_EFFECT);
    return update;
}

PlaceholderUpdate takeTapTempo(PlaceholderValues &v, const QVariant &value, const ZoneState &zone)
{
    PlaceholderUpdate update;
    // The tapped tempo goes to the editor through editorValue and is not stored in v.bpm.
    // takeBpmEditMode has to switch the mode on first, or the tap is ignored.
    if (!v.hasGroup(PlaceholderGroup::Bpm) || !v.bpmEditMode || !zone.editable)
        return update;
    update.editor = Editor::TapTempo;
    update.editorValue = value.toDouble();
    update.dirty = true;
    return update;
}

PlaceholderUpdate takeBpmEditMode(PlaceholderValues &v, const QVariant &value, const ZoneState &zone)
{
    PlaceholderUpdate update;
    if (!v.hasGroup(PlaceholderGroup::Bpm))
        return update;
    v.bpmEditMode = value.toBool();
    if (zone.editable)
        update.editor = v.bpmEditMode ? Editor::EditModeOn : Editor::EditModeOff;
    return update;
}

PlaceholderUpdate dirtyIf(bool dirty)
{
    PlaceholderUpdate update;
    update.dirty = dirty;
    return update;
}

void storeCue(PlaceholderValues &v, const AudioCue &cue)
{
    // Keeps one cue per number, which lets findCue stop at the first match; a changed cue takes
    // the old one's place.
    for (AudioCue &stored : v.cues) {
        if (stored.number == cue.number) {
            stored = cue;
            return;
        }
    }
    v.cues.append(cue);
}

void removeCue(PlaceholderValues &v, int number)
{
    v.cues.erase(std::remove_if(v.cues.begin(), v.cues.end(),
                                [number](const AudioCue &cue) { return cue.number == number; }),
                 v.cues.end());
}

} // namespace

// Stores a value under its code and says what the zone has to do. Most values are stored even when
// no placeholder shows them, so that a later template finds them, and the flags then decide about
// the repaint. A new code needs a case here and an entry in one of the code lists, or interests
// leaves it out.
PlaceholderUpdate TextPlaceholders::takeProperty(AUDIOEnum code, int channel, const QVariant &value,
                                                 const ZoneState &zone)
{
    if (!takesFrom(code, channel, zone.channel))
        return {};
    PlaceholderValues &v = *m;
    const bool bpmShown = v.hasGroup(PlaceholderGroup::Bpm);
    // Switched as an int, because kPitchBend is a code without an enumerator.
    switch (int(code)) {
    case AUDIO_LENGTH:
        v.media.duration = value.value<AUDIOLength>().length;
        // %Pspent is in the list since it stays empty until a length is known.
        return dirtyIf(v.has(PH_PTIME) || v.has(PH_TIME) || v.has(PH_PLEFT) || v.has(PH_LEFT) || v.has(PH_PSPENT)
                       || v.has(PH_BLEFT));
    case AUDIO_CUE:
        storeCue(v, value.value<AudioCue>());
        return dirtyIf(true);
    case AUDIO_CUE_REMOVED:
        removeCue(v, value.toInt());
        return dirtyIf(true);
    case AUDIO_TRACK_OPENED:
    case AUDIO_TRACK_OPENING:
    case AUDIO_DECK_CLOSED:
        return takeTrackChange(v, code, value, zone);
    case AUDIO_MEDIA_INFO:
        return takeMediaInfo(v, value);
    case AUDIO_KEY:
        v.keyShift = float(value.value<AudioProp>().value);
        return dirtyIf(v.hasGroup(PlaceholderGroup::Key));
    case AUDIO_KEY_RESULTS: {
        const auto results = value.value<AUDIOKeyResults>();
        if (!isLoadedTrack(v, results.path))
            return {};
        v.key = results.key;
        return dirtyIf(v.hasGroup(PlaceholderGroup::Key));
    }
    case AUDIO_PITCH:
        return takePitch(v, value, zone);
    case AUDIO_GAIN:
        v.level = float(value.value<AudioProp>().value);
        return dirtyIf(v.has(PH_LEVEL));
    case AUDIO_BPM_RESULTS:
        return takeBpmResults(v, value, zone);
    case AUDIO_EFFECTS:
        return takeEffects(v, value);
    case AUDIO_FILTER_EFFECTS:
        return takeDoubleEffects(v, value);
    case AUDIO_DECK_SAMPLERS:
        v.samplers = value.value<AUDIODeckSamplersInfo>();
        return dirtyIf(v.hasGroup(PlaceholderGroup::Sample));
    case AUDIO_LOOP: {
        // A value of another type counts as one beat. An unchanged length asks for no repaint.
        const double beats = value.userType() == qMetaTypeId<AUDIOLoop>() ? value.value<AUDIOLoop>().beats : 1.0;
        if (beats == v.loopLength)
            return {};
        v.loopLength = beats;
        return dirtyIf(v.has(PH_LOOP));
    }
    case AUDIO_PITCH_RANGE:
        // Stored unchecked; substitutePitchAndKey clamps it to its table.
        v.pitchRangeIndex = value.toInt();
        return dirtyIf(v.hasGroup(PlaceholderGroup::Pitch));
    case kPitchBend:
        v.pitchBend = value.toDouble();
        return dirtyIf(v.hasGroup(PlaceholderGroup::Pitch) || bpmShown);
    case AUDIO_EFFECT_BANK_WETNESS:
        // wetness is read at channel - 1 for channels 1 and 2, so others are turned away before
        // the index is formed.
        if (channel != 1 && channel != 2)
            return {};
        v.wetness = value.value<AUDIOEffectBankActivationStatus>().wetness[channel - 1];
        return dirtyIf(v.has(PH_WETNESS));
    case AUDIO_MACRO_AMOUNT:
        // Scaled so that 32766 becomes 1: 16383 gives 0.5 and shows 50%.
        v.macroAmount = float(value.toInt() / 32766.0);
        return dirtyIf(v.has(PH_MACRO_AMOUNT));
    case AUDIO_DECK_MODE:
        v.deckMode = value.toInt();
        return dirtyIf(bpmShown);
    case AUDIO_TAP_LISTEN:
        return takeBpmEditMode(v, value, zone);
    case AUDIO_TAP_BPM:
        return takeTapTempo(v, value, zone);
    case AUDIO_SLIP:
        v.slipMode = value.toBool();
        return dirtyIf(v.has(PH_SLIP_MODE));
    case AUDIO_MASTER_BPM: {
        v.bpm = value.toDouble();
        PlaceholderUpdate update = dirtyIf(bpmShown);
        if (bpmShown && zone.editable)
            update.editor = Editor::BpmTwoDecimals;
        return update;
    }
    case AUDIO_SAMPLER_QUANTIZE_SIZE:
        v.quantizeSize = value.toDouble();
        return dirtyIf(v.has(PH_QSAMPLER));
    case AUDIO_SAMPLER_PAGES:
        v.samplerPageCount = value.value<SamplerPageInfo>().pageCount;
        return dirtyIf(v.has(PH_SAMPLERS_PER_PAGE));
    case AUDIO_LINK_PEERS:
        v.linkPeers = value.toInt();
        return dirtyIf(v.has(PH_LINK));
    case AUDIO_LOOP_TEMPO:
        v.loopTempo = value.toDouble();
        return dirtyIf(bpmShown);
    default:
        return {};
    }
}

bool TextPlaceholders::takePositions(int channel, const QVariant &value, int zoneChannel)
{
    if (!m->hasGroup(PlaceholderGroup::Position) || !isDeck(channel) || !isDeck(zoneChannel))
        return false;
    const double seconds = value.value<AudioSongPos>().entry(zoneChannel);
    if (!(seconds >= 0.0))
        return false;
    // Whole seconds limit repaints to one per second of track: 61.9 is stored as 61 and changes
    // nothing after 61.2, while a jump back from 62 to 40 counts as a change.
    const double whole = std::floor(seconds);
    double &stored = m->positions[zoneChannel - 1];
    if (std::abs(whole - stored) < 1.0)
        return false;
    stored = whole;
    return true;
}

bool TextPlaceholders::takeVisuals(const QVariant &value)
{
    const float load = value.value<VisualsSource>().load;
    // Shown as a whole percentage: a change below it leaves the text as it is.
    const bool shownChanged = integerPart(load * 100.0) != integerPart(m->processorLoad * 100.0);
    m->processorLoad = load;
    return shownChanged;
}

bool TextPlaceholders::takeAnalysedBpm(const QString &path, float bpm)
{
    if (!(bpm > 0) || path.isEmpty() || slashPath(path) != slashPath(m->media.path))
        return false;
    m->media.bpm = bpm;
    m->bpm = bpm;
    return true;
}

QString TextPlaceholders::cachedText() const
{
    return m->cachedText;
}

bool TextPlaceholders::counterStarted() const
{
    return m->counterStarted;
}

qint64 TextPlaceholders::counterElapsedMs() const
{
    return m->counterClock.elapsed();
}

void TextPlaceholders::restartCounter()
{
    m->counterClock.restart();
}

double TextPlaceholders::bpm() const
{
    return m->bpm;
}

QString TextPlaceholders::mediaPath() const
{
    return m->media.path;
}

QString TextPlaceholders::bpmText(double bpm)
{
    const bool highPrecision = app_settings::instance().bpm_high_precision.load();
    // substituteBpm cuts the fraction for %Psbpm from the end of this text by the same count of
    // decimals, so a change here must be made in bpmDecimals too.
    const int decimals = highPrecision ? 2 : 1;
    return common::formatNumber(bpm, decimals, !highPrecision, decimals + 2);
}

QVector<PropertyInterest> TextPlaceholders::interests(int channel)
{
    QVector<PropertyInterest> interests;
    for (const AUDIOEnum code : kOwnChannelCodes)
        interests.append(PropertyInterest{code, channel});
    for (const AUDIOEnum code : kEveryChannelCodes)
        interests.append(PropertyInterest{code, PropertyInterest::AnyChannel});
    // Mirrors takesFrom: channel 2001 also listens to the samplers of channel 2. Channel 0 is
    // excluded, as 0 / 1000 would ask for the same one twice.
    if (channel / 1000 != channel)
        interests.append(PropertyInterest{AUDIO_DECK_SAMPLERS, channel / 1000});
    return interests;
}

QString timeText(qint64 ms, bool tenths)
{
    // The most negative value has no positive counterpart.
    const qint64 magnitude = ms < 0 ? -qMax(ms, -std::numeric_limits<qint64>::max()) : ms;
    // The space gives positive times the same length as negative ones.
    QString text = ms < 0 ? QStringLiteral("-") : QStringLiteral(" ");
    // Minutes are not turned into hours: 3725000 ms gives 62:05, and 100 minutes take three
    // digits.
    text += QStringLiteral("%1:%2")
                .arg(magnitude / 60000, 2, 10, QLatin1Char('0'))
                .arg((magnitude / 1000) % 60, 2, 10, QLatin1Char('0'));
    if (tenths)
        text += QLatin1Char('.') + QString::number((magnitude % 1000) / 100);
    return text;
}

QString keyName(int index, bool standardNotation)
{
    if (index < 0 || index >= 24)
        return {};
    return QString::fromLatin1(standardNotation ? common::keyNames[size_t(index)] : common::openKeyNames[size_t(index)]);
}

QColor keyColour(int index)
{
    if (index < 0 || index >= 24)
        return {};
    return QColor(QLatin1String(common::keyColorNames[size_t(index)]));
}

QColor keyTextColour(int index)
{
    // Worked out once, on the first call, since a key may take sixteen contrast tests; C++ guards
    // this initialisation between threads.
    static const std::array<QColor, 24> readable = [] {
        std::array<QColor, 24> colours;
        for (int key = 0; key < 24; ++key)
            colours[size_t(key)] = readableOnPanels(keyColour(key));
        return colours;
    }();
    if (index < 0 || index >= 24)
        return {};
    return readable[size_t(index)];
}

} // namespace dj::view

/*
 * Turns a zone's template into the text it shows by replacing the placeholders in it with
 * formatted values. TextPlaceholders::substitute builds a Pass around the stored values and the
 * caller's zone, and the substitute steps rewrite Pass::text one after another, so what one step
 * inserts or leaves behind is the input of the next. The steps rely on the presence flags that
 * TextPlaceholders::scan set for the same template, so a scan has to come first. A pass also
 * writes back to the stored values: the fallback title, the counter state and the finished text,
 * from which slow zones are answered for up to 100 ms.
 */
#include "view/textzones/text_placeholders.h"

#include "common/app_settings.h"
#include "common/utilities.h"
#include "view/textzones/placeholder_values.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dj::view {

namespace {

const int kPitchRanges[] = {6, 8, 10, 12, 16, 20, 25, 33, 50, 100};

QString notImplemented()
{
    return QStringLiteral("not implemented");
}

// Milliseconds of a time in seconds, truncated; 0 for a value that is not a number.
qint64 toMs(double seconds)
{
    return integerPart(seconds * 1000.0);
}

QString secondsText(double seconds, bool tenths = false)
{
    return timeText(toMs(seconds), tenths);
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The end of the run of digits that starts at from.
int digitsEnd(const QString &text, int from)
{
    int end = from;
    while (end < text.size() && isAsciiDigit(text.at(end)))
        ++end;
    return end;
}

int bpmDecimals()
{
    return app_settings::instance().bpm_high_precision.load() ? 2 : 1;
}

// One substitution: the text being rewritten and what the zone gets besides.
struct Pass
{
    // Pass holds references, so it must not outlive the substitute call, and a write through v
    // stays in the zone's values after the pass.
    PlaceholderValues &v;
    const ZoneState &zone;
    QString text;
    // Stays an invalid QColor unless a key name or a sampler cell sets it; samples are substituted
    // after keys, so their colour wins.
    QColor colour;
    bool restartUpdateTimer = false;

    bool has(Placeholder id) const { return v.has(id); }
    bool hasGroup(PlaceholderGroup group) const { return v.hasGroup(group); }
    void put(Placeholder id, const QString &with, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
    {
        text.replace(placeholderText(id), with, cs);
    }
    void putIfPresent(Placeholder id, const QString &with, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
    {
        if (has(id))
            put(id, with, cs);
    }
    // The tempo-adjusted value of a time, the time itself without a tempo.
    double perTempo(double seconds) const { return v.tempoRatio == 0.0 ? seconds : seconds / v.tempoRatio; }
};

QString percentText(double fraction)
{
    return QString::number(integerPart(fraction * 100.0)) + QLatin1Char('%');
}

void substituteStatus(Pass &p)
{
    if (p.has(PH_LINK)) {
        const int peers = p.v.linkPeers;
        p.put(PH_LINK, peers < 1    ? QStringLiteral("LINK")
                       : peers == 1 ? QStringLiteral("1 LINK")
                                    : QStringLiteral("%1 Links").arg(peers));
    }
    p.putIfPresent(PH_RECORDING_TIME, p.zone.recordingTimeText);
    p.putIfPresent(PH_MACRO_AMOUNT, percentText(p.v.macroAmount));
    p.putIfPresent(PH_WETNESS, percentText(p.v.wetness));
    if (p.has(PH_CURRENT_DOUBLE_EFFECT)) {
        const int index = p.v.doubleEffectIndex;
        p.put(PH_CURRENT_DOUBLE_EFFECT,
              index < 1 ? QStringLiteral("FLTR") : p.v.doubleEffectNames.value(index - 1));
    }
    p.putIfPresent(PH_SLIP_MODE, p.v.slipMode ? QStringLiteral("SLIP") : QStringLiteral("NO SLIP"));
    p.putIfPresent(PH_ALERT, p.zone.shownText);
}

void substituteMedia(Pass &p)
{
    // A reference, so the title derived from the file name is stored, and later passes find it
    // filled until v.media is replaced.
    AudioMediaInfo &media = p.v.media;
    // The whole name before the suffix: "Mr. Brightside.mp3" is titled "Mr. Brightside".
    if (media.title.isEmpty())
        media.title = QFileInfo(media.fileName).completeBaseName();
    p.putIfPresent(PH_TITLE, media.title);
    p.putIfPresent(PH_AUTHOR, media.artist);
    p.putIfPresent(PH_ALBUM, media.album);
}

void substituteClocks(Pass &p)
{
    if (p.has(PH_FULLHOUR) || p.has(PH_HOUR)) {
        p.restartUpdateTimer = true;
        const QTime now = QTime::currentTime();
        p.putIfPresent(PH_FULLHOUR, now.toString(QStringLiteral("hh:mm:ss")));
        p.putIfPresent(PH_HOUR, now.toString(QStringLiteral("h:mmAP")));
    }
    if (!p.has(PH_COUNTER)) {
        p.v.counterStarted = false;
        return;
    }
    if (!p.v.counterStarted && p.zone.counterRestart)
        p.v.counterClock.restart();
    p.v.counterStarted = true;
    // The remainder of a day is at most 86399999 ms, which fits an int, so the count starts over
    // after 24 hours instead of overflowing the conversion.
    const QString elapsed = QTime(0, 0).addMSecs(int(p.v.counterClock.elapsed() % (24 * 3600 * 1000)))
                                .toString(QStringLiteral("hh:mm:ss:zzz"));
    // Ten characters keep the tenths and drop the rest: 65370 ms gives 00:01:05:370 and shows
    // 00:01:05:3.
    p.put(PH_COUNTER, elapsed.left(10));
}

void substitutePitchAndKey(Pass &p)
{
    if (p.hasGroup(PlaceholderGroup::Pitch) && p.has(PH_PITCHRANGE)) {
        const int index = std::clamp(p.v.pitchRangeIndex, 0, int(std::size(kPitchRanges)) - 1);
        // %pitchrange goes before %pitch, since the shorter name is the start of the longer one
        // and would eat into it.
        p.put(PH_PITCHRANGE, QString::number(kPitchRanges[index]));
        p.put(PH_PITCH, QString::number(p.v.pitch, 'f', 2));
    }
    if (!p.hasGroup(PlaceholderGroup::Key))
        return;
    const int key = p.v.key;
    if (key < 0 || key > 23) {
        p.putIfPresent(PH_KEY, QStringLiteral(" - "));
        p.putIfPresent(PH_PKEY, QStringLiteral(" - "));
        return;
    }
    // Shifting keeps the mode: major stays major, minor stays minor.
    const int semitones = int(integerPart(p.v.keyShift) % 12);
    // Keys 0 to 11 and 12 to 23 are two halves of twelve; the sum is wrapped within twelve and put
    // back in its half. Key 13 lowered by 3 gives 10 + 12 = 22, while key 1 gives -2, wrapped to
    // 10. Adding 12 before the second remainder is needed because % keeps the minus sign.
    const int shifted = ((key + semitones) % 12 + 12) % 12 + (key > 11 ? 12 : 0);
    if (p.has(PH_KEY)) {
        p.put(PH_KEY, keyName(shifted, app_settings::instance().tonality_standard_notation.load()));
        p.colour = keyTextColour(shifted);
    }
    if (p.has(PH_PKEY)) {
        const qint64 shift = integerPart(p.v.keyShift);
        p.put(PH_PKEY, (p.v.keyShift > 0 ? QStringLiteral("+") : QString()) + QString::number(shift));
    }
}

void substituteTrackTimes(Pass &p)
{
    // %timesignature goes before %time, which would otherwise match its beginning and leave
    // "signature" behind.
    p.putIfPresent(PH_TIMESIGNATURE, p.v.timeSignature);
    const double length = p.v.media.duration;
    // A negative duration counts as unknown, and so does one that is not a number.
    const bool hasLength = length >= 0.0;
    if (p.has(PH_PTIME)) {
        if (hasLength)
            p.put(PH_PTIME, secondsText(p.perTempo(length)));
        else
            p.put(PH_PTIME, QString(), Qt::CaseSensitive);
    }
    p.putIfPresent(PH_BTIME, notImplemented());
    p.putIfPresent(PH_TIME, secondsText(length));
    if (!p.hasGroup(PlaceholderGroup::Position) || p.zone.channel < 1 || p.zone.channel > 4)
        return;
    const double played = std::max(p.v.position(p.zone.channel), 0.0);
    const bool tenths = p.zone.highlighted;
    if (p.has(PH_PSPENT))
        p.put(PH_PSPENT, hasLength ? secondsText(p.perTempo(played), tenths) : QString());
    p.putIfPresent(PH_BSPENT, notImplemented());
    p.putIfPresent(PH_SPENT, secondsText(played, tenths));
    if (p.has(PH_PLEFT)) {
        // With 240 s of track, 60 s played and a ratio of 1.25, this shows 180 / 1.25 = 144 s as
        // 02:24, while %left shows 03:00.
        p.put(PH_PLEFT, hasLength ? secondsText(p.perTempo(length - played)) : QString());
        // A template such as "-%Pleft" would leave its lone minus when there is no length.
        if (!hasLength && p.text == QLatin1String("-"))
            p.text.clear();
    }
    if (p.has(PH_BLEFT))
        p.put(PH_BLEFT, hasLength ? notImplemented() : QString(), hasLength ? Qt::CaseInsensitive : Qt::CaseSensitive);
    if (p.has(PH_LEFT))
        p.put(PH_LEFT, hasLength ? secondsText(length - played) : QString(),
              hasLength ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

const AudioCue *findCue(const PlaceholderValues &v, int number)
{
    for (const AudioCue &cue : v.cues) {
        if (cue.number == number)
            return &cue;
    }
    return nullptr;
}

QString cueText(const Pass &p, Placeholder id, const AudioCue &cue, int number)
{
    const double at = cue.position;
    const double played = p.v.position(p.zone.channel);
    switch (id) {
    case PH_NAMECUE:
        // An empty name or the generic one, such as "Cue 3" on cue 3, says nothing beyond the
        // number, so the cue's time is shown instead.
        if (cue.name.isEmpty()
            || cue.name.compare(QStringLiteral("Cue ") + QString::number(number), Qt::CaseInsensitive) == 0)
            return secondsText(at);
        // The name is cut to fit the zone less 20 pixels, which makes the text depend on the
        // width; this is why the cache in substitute compares widths. A zone narrower than 20
        // gives 0, not a negative width.
        return QFontMetrics(p.zone.widgetFont).elidedText(cue.name, Qt::ElideRight, std::max(p.zone.width - 20, 0));
    case PH_CUE:
        return secondsText(at);
    case PH_PCUE:
        return secondsText(p.perTempo(at));
    case PH_TOCUE:
        // Negative once the cue has been passed: with the cue at 90 s and 100 s played, %tocue
        // reads -00:10 and %fromcue 00:10.
        return secondsText(at - played);
    case PH_PTOCUE:
        return secondsText(p.perTempo(at - played));
    case PH_FROMCUE:
        return secondsText(played - at);
    case PH_PFROMCUE:
        return secondsText(p.perTempo(played - at));
    default:
        return notImplemented();
    }
}

// Replaces each occurrence of a placeholder and the digits written after it by
// what makeText gives for those digits. The search goes on after the inserted
// text, so an inserted name that holds a placeholder cannot make it loop.
template<typename MakeText>
void replaceNumbered(Pass &p, Placeholder id, MakeText makeText)
{
    const QLatin1String name = placeholderText(id);
    int from = 0;
    for (;;) {
        const int at = p.text.indexOf(name, from, Qt::CaseInsensitive);
        if (at < 0)
            return;
        const int digitsAt = at + name.size();
        const int end = digitsEnd(p.text, digitsAt);
        const QString with = makeText(p.text.mid(digitsAt, end - digitsAt));
        p.text.replace(at, end - at, with);
        from = at + with.size();
    }
}

void replaceCuePlaceholders(Pass &p, Placeholder id)
{
    replaceNumbered(p, id, [&p, id](const QString &digits) {
        bool ok = false;
        const int number = digits.toInt(&ok);
        const AudioCue *cue = ok && number != 0 ? findCue(p.v, number) : nullptr;
        return cue ? cueText(p, id, *cue, number) : QString();
    });
}

void substituteCues(Pass &p)
{
    static const Placeholder cueIds[] = {PH_NAMECUE, PH_CUE,     PH_PCUE,     PH_BCUE,    PH_TOCUE,
                                         PH_PTOCUE,  PH_BTOCUE,  PH_FROMCUE,  PH_PFROMCUE, PH_BFROMCUE};
    for (const Placeholder id : cueIds) {
        if (p.has(id))
            replaceCuePlaceholders(p, id);
    }
    static const Placeholder unimplemented[] = {PH_START,     PH_PSTART,  PH_END,        PH_PEND,    PH_TOSTART,
                                                PH_PTOSTART,  PH_FROMSTART, PH_PFROMSTART, PH_FROMEND, PH_PFROMEND};
    for (const Placeholder id : unimplemented)
        p.putIfPresent(id, notImplemented());
    p.putIfPresent(PH_TOTALINFO, p.zone.libraryTotals);
}

// v·(1 + bend), kept between 0 and 2v.
double bentTempo(const PlaceholderValues &v, double tempo)
{
    // At 120 a bend of 0.05 gives 126, 1.5 is held at 240 and -1.5 at 0. The min and max keep the
    // bounds in order for a negative tempo, as std::clamp requires. A result that is not a number
    // passes through, and substituteBpm tests for it.
    return std::clamp(tempo * (1.0 + v.pitchBend), std::min(0.0, 2.0 * tempo), std::max(0.0, 2.0 * tempo));
}

void substituteBpm(Pass &p)
{
    if (!p.hasGroup(PlaceholderGroup::Bpm))
        return;
    static const Placeholder tempoIds[] = {PH_PBPM, PH_PUBPM, PH_PSBPM};
    static const char *const unknown[] = {"--.--", "--", ".--"};
    // One tempo placeholder is filled per pass, the first present in the order of tempoIds. The
    // index stays 3 when there is none; otherwise it also picks the dashes of the matching shape
    // from unknown.
    int first = 0;
    while (first < 3 && !p.has(tempoIds[first]))
        ++first;
    const auto putUnknown = [&p, first] {
        if (first < 3)
            p.put(tempoIds[first], QLatin1String(unknown[first]));
    };
    const double bpm = p.v.bpm;
    if (!(bpm > 0.0) || !std::isfinite(bpm)) {
        p.putIfPresent(PH_BPM, QStringLiteral("--.--"));
        putUnknown();
        return;
    }
    p.putIfPresent(PH_BPM, TextPlaceholders::bpmText(bpm));
    if (first == 3)
        return;
    const PlaceholderValues &v = p.v;
    // v.bpm outlives a track change, so the tempo counts as known when the stored result names the
    // loaded track. Both paths went through slashPath, so their separators do not matter. An
    // editable zone, channel 0 and deck mode 1 do without the comparison.
    const bool known = (v.loaded && !v.loadedPath.isEmpty() && v.loadedPath == v.bpmResultPath) || p.zone.editable
        || p.zone.channel == 0 || v.deckMode == 1;
    if (!known) {
        putUnknown();
        return;
    }
    const double tempo = v.tempoRatio * bpm;
    // A stored loop tempo above zero replaces the track's for %Pubpm and %Psbpm. %Pbpm keeps bpm
    // times ratio: 120 at a ratio of 1.05 is 126, and a bend of 0.02 makes it 128.52.
    const double loopTempo = v.loopTempo > 0.0 ? v.loopTempo * v.tempoRatio : tempo;
    const double shown = bentTempo(v, tempoIds[first] == PH_PBPM ? tempo : loopTempo);
    // A bend or ratio that is not a number gives no tempo to show.
    if (!std::isfinite(shown)) {
        putUnknown();
        return;
    }
    const int decimals = bpmDecimals();
    switch (tempoIds[first]) {
    case PH_PBPM:
        p.put(PH_PBPM, TextPlaceholders::bpmText(shown));
        break;
    case PH_PUBPM:
        p.put(PH_PUBPM, common::formatNumber(shown, 0, true, decimals + 2));
        break;
    default:
        p.put(PH_PSBPM, TextPlaceholders::bpmText(shown).right(decimals + 1));
        break;
    }
}

void substituteLevelsAndNames(Pass &p)
{
    if (p.has(PH_PITCH_PERCENT)) {
        // Rounded before the sign is chosen, so that a ratio a hair off 1 reads "0.0%".
        const double percent = std::round((p.v.tempoRatio - 1.0) * 1000.0) / 10.0;
        // A ratio of 0.9996 rounds to negative zero, which would print as -0.0, so zero is written
        // afresh; 1.054 gives +5.4%.
        const QString number = QString::number(percent == 0.0 ? 0.0 : percent, 'f', 1);
        p.put(PH_PITCH_PERCENT, (percent > 0.0 ? QStringLiteral("+") : QString()) + number + QLatin1Char('%'),
              Qt::CaseSensitive);
    }
    p.putIfPresent(PH_LEVEL, QString::number(p.v.level, 'f', 1));
    p.putIfPresent(PH_COMMENT, p.v.media.comment);
    if (p.hasGroup(PlaceholderGroup::EffectName)) {
        p.putIfPresent(PH_CURRENTEFFECT, p.v.currentEffectName);
        p.putIfPresent(PH_MAINEFFECT, p.v.currentEffectName);
    }
    p.putIfPresent(PH_ARRANGER_SAMPLE, QStringLiteral("not loaded"));
}

QString mainSampleText(const Pass &p)
{
    if (p.zone.channel != 1 && p.zone.channel != 2)
        return {};
    const AUDIODeckSamplersInfo &info = p.v.samplers;
    // changedSlot counts from 1 and the cells from 0. value() answers an index out of range with
    // an empty slot or name, so an unset slot shows nothing.
    const SamplerSlotInfo slot = info.samplerSlots.value(info.changedSlot - 1);
    return slot.cellNames.value(slot.currentCell);
}

// "%sample" with a slot digit and, after "_", a cell digit; continues after
// each inserted name.
void replaceSampleCells(Pass &p)
{
    const QLatin1String name = placeholderText(PH_SAMPLE);
    const QVector<SamplerSlotInfo> &slotList = p.v.samplers.samplerSlots;
    int from = 0;
    for (;;) {
        const int at = p.text.indexOf(name, from, Qt::CaseSensitive);
        if (at < 0)
            return;
        const int slotAt = at + name.size();
        // Moved past the name before the checks, so that each continue below makes progress.
        // "%samplers_per_page" also begins with this name; its r is no digit, and it is left whole
        // for substituteUnits.
        from = slotAt;
        if (slotAt >= p.text.size() || !isAsciiDigit(p.text.at(slotAt)))
            continue;
        const int slotNumber = p.text.at(slotAt).digitValue();
        if (slotNumber < 1 || slotNumber > 4 || slotNumber > slotList.size())
            continue;
        const SamplerSlotInfo &slot = slotList.at(slotNumber - 1);
        const bool hasCell = slotAt + 2 < p.text.size() && p.text.at(slotAt + 1) == QLatin1Char('_')
            && isAsciiDigit(p.text.at(slotAt + 2));
        const int cell = hasCell ? p.text.at(slotAt + 2).digitValue() : 0;
        QString with;
        int length = name.size() + 1;
        if (cell < 1) {
            with = slot.cellTexts.value(slot.currentCell);
        } else {
            length += 2;
            if (cell > 4 || cell > slot.cellNames.size()) {
                with = zoneText("<no sample>");
            } else {
                with = slot.cellNames.at(cell - 1);
                // currentCell counts from 0, hence the + 1. With several cells in one template the
                // last one decides the zone's colour.
                p.colour = slot.playing && cell == slot.currentCell + 1 ? QColor(Qt::white) : p.zone.normalColor;
            }
        }
        p.text.replace(at, length, with);
        from = at + with.size();
    }
}

void substituteSamples(Pass &p)
{
    if (!p.hasGroup(PlaceholderGroup::Sample))
        return;
    if (p.v.samplers.samplerSlots.isEmpty()) {
        p.putIfPresent(PH_MAINSAMPLE, QString());
        return;
    }
    p.putIfPresent(PH_MAINSAMPLE, mainSampleText(p));
    if (p.has(PH_SAMPLE))
        replaceSampleCells(p);
}

void substituteLoop(Pass &p)
{
    if (!p.has(PH_LOOP))
        return;
    const double length = p.v.loopLength;
    QString name = QStringLiteral("<->");
    if (length >= 1.0 / 32.0) {
        for (const common::BeatSize &size : common::beatSizes) {
            // The tolerance allows for rounding in the length: 0.12503 would match a size of
            // 0.125, while 0.1251 would not. A length that matches no size keeps <->.
            if (std::abs(length - size.beats) <= 5e-5)
                name = QLatin1String(size.label);
        }
    }
    p.put(PH_LOOP, name);
}

QString effectInSlot(const PlaceholderValues &v, const QString &digits)
{
    bool ok = false;
    const int slot = digits.toInt(&ok);
    // The slot number, counted from 1, gives an index in slotEffects, and that index picks the
    // effect. With slots {4, 0, 7}, slot 2 leads to effect 0. A missing slot or an unreadable
    // number ends as -1 and shows a single space.
    const int index = ok && slot >= 1 ? v.effects.slotEffects.value(slot - 1, -1) : -1;
    if (index < 0 || index >= v.effects.effects.size())
        return QStringLiteral(" ");
    return v.effects.effects.at(index).name;
}

// "%effect" and the slot number after it.
void substituteEffectSlots(Pass &p)
{
    if (!p.has(PH_EFFECT))
        return;
    replaceNumbered(p, PH_EFFECT, [&p](const QString &digits) {
        return digits.isEmpty() ? QStringLiteral("No effect") : effectInSlot(p.v, digits);
    });
}

void substituteUnits(Pass &p)
{
    p.putIfPresent(PH_CPU, percentText(p.v.processorLoad), Qt::CaseSensitive);
    for (int slot = 0; slot < 3; ++slot) {
        // Adding the slot works as long as the three parameter placeholders stay consecutive in
        // the enumeration.
        const auto id = Placeholder(PH_PEFFECT1_PARAM1 + slot);
        if (!p.has(id))
            continue;
        const QString &text = p.v.effectParamTexts[slot];
        // A text supplied by the effect wins; otherwise the value is read on a scale to 1000, so
        // 500 shows 50%.
        p.put(id,
              !text.isEmpty() ? text
                              : QString::number(integerPart(p.v.effectParamValues[slot] * 100.0 / 1000.0))
                      + QLatin1Char('%'),
              Qt::CaseSensitive);
    }
    if (p.has(PH_QSAMPLER)) {
        const double size = p.v.quantizeSize;
        p.put(PH_QSAMPLER,
              size == 0.25  ? QStringLiteral("1/4")
              : size == 0.5 ? QStringLiteral("1/2")
                            : QString::number(integerPart(size)),
              Qt::CaseSensitive);
    }
    // A page count below one would divide by zero.
    p.putIfPresent(PH_SAMPLERS_PER_PAGE, QString::number(16 / std::max(p.v.samplerPageCount, 1)), Qt::CaseSensitive);
}

// Zones whose placeholders change slowly recompute at most every 100 ms.
bool isSlowZone(const PlaceholderValues &v, const ZoneState &zone)
{
    static const Placeholder fast[] = {PH_PEFFECT1_PARAM1, PH_PEFFECT2_PARAM1, PH_PEFFECT3_PARAM1, PH_TITLE,
                                       PH_AUTHOR,          PH_PTIME,           PH_SLIP_MODE,       PH_SAMPLE,
                                       PH_ALERT,           PH_MACRO_AMOUNT,    PH_WETNESS,         PH_LOOP};
    static const PlaceholderGroup fastGroups[] = {PlaceholderGroup::Position, PlaceholderGroup::Bpm,
                                                  PlaceholderGroup::Pitch, PlaceholderGroup::Key};
    if (zone.editable)
        return false;
    for (const Placeholder id : fast) {
        if (v.has(id))
            return false;
    }
    for (const PlaceholderGroup group : fastGroups) {
        if (v.hasGroup(group))
            return false;
    }
    return true;
}

} // namespace

Substitution TextPlaceholders::substitute(const QString &text, const ZoneState &zone)
{
    PlaceholderValues &v = *m;
    // The cached answer carries no colour and needs none: colours come from %key and %sample,
    // which both make a zone fast. Its true asks for the update timer, so that a change skipped
    // now is picked up later.
    if (isSlowZone(v, zone)) {
        // Only the same template's text at the same width is served again: a
        // switched alternative is never shown stale, nor a name cut for another width.
        if (v.cacheValid && text == v.cachedTemplate && zone.width == v.cachedWidth && v.throttleClock.elapsed() < 100)
            return Substitution{v.cachedText, {}, true};
        // Restarted on recomputing and not on serving, so a cached text cannot stay in use by
        // being asked for often.
        v.throttleClock.restart();
    }
    Pass p{v, zone, text, {}, false};
    substituteStatus(p);
    substituteMedia(p);
    substituteClocks(p);
    substitutePitchAndKey(p);
    substituteTrackTimes(p);
    substituteCues(p);
    substituteBpm(p);
    substituteLevelsAndNames(p);
    substituteSamples(p);
    substituteLoop(p);
    substituteEffectSlots(p);
    substituteUnits(p);
    // Upper case comes last, because some names, such as %cpu and %sample, are searched for with
    // their case.
    if (zone.upperCase)
        p.text = p.text.toUpper();
    v.cachedText = p.text;
    v.cachedTemplate = text;
    v.cachedWidth = zone.width;
    v.cacheValid = true;
    return Substitution{p.text, p.colour, p.restartUpdateTimer};
}

} // namespace dj::view

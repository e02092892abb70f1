/*
 * Checks the class that turns a zone's template, such as `%Pleft|%key`, into the text on screen. A
 * template is scanned for placeholder names, engine reports fill the stored values through
 * `takeProperty`, `takePositions`, `takeVisuals` or `takeAnalysedBpm`, and `substitute` writes the
 * text. The local `Zone` keeps template, state and placeholders together and has shorthands for
 * common reports. One table pairs templates with their expected texts; the tests after it cover
 * channel filtering, caching, loading and odd input. Order matters: a track is opened before its
 * tempo results are fed, and a length is set before a position.
 */
#include "common/app_settings.h"
#include "common/engine_types.h"
#include "tests/support/test_seed.h"
#include "tests/view/effect_unit.h"
#include "view/skin/property_router.h"
#include "view/textzones/text_placeholders.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>

namespace {

// Contrast (as the web's accessibility rules count it) of a text colour on the panels' #1f1f1f.
double contrastOnPanel(const QColor &colour)
{
    // Each channel is made linear before it is weighted, as the weights hold for light and not for
    // the stored values. White on the panel comes to about 16.5, pure blue only to about 1.9, far
    // below the 4.5 asked for in the key tests.
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    // The panel is always the divisor, so a text colour darker than the panel gives less than 1
    // and fails a lower bound.
    return (luminance(colour) + 0.05) / (luminance(QColor(0x1f, 0x1f, 0x1f)) + 0.05);
}

using dj::test::effectUnit;
using dj::view::Placeholder;
using dj::view::PlaceholderGroup;
using dj::view::PlaceholderUpdate;
using dj::view::TextPlaceholders;
using dj::view::ZoneState;
using Editor = PlaceholderUpdate::Editor;

// One text zone's placeholders with the state the zone hands in.
struct Zone
{
    // The template is scanned once here. A test that changes `text` later has to scan again
    // itself, as the counter test does.
    explicit Zone(const QString &templateText, int channel = 1)
        : text(templateText)
    {
        state.channel = channel;
        state.normalColor = QColor(QStringLiteral("#808080"));
        state.width = 400;
        placeholders.scan(text);
    }

    // A channel of -2 stands for the zone's own. It cannot be 0, because tests pass 0 on purpose
    // for reports that belong to no deck.
    template<typename T>
    PlaceholderUpdate feed(dj::AUDIOEnum code, const T &value, int channel = -2)
    {
        return placeholders.takeProperty(code, channel == -2 ? state.channel : channel, QVariant::fromValue(value),
                                         state);
    }
    // Templates with slow placeholders, such as cues or the album, return their cached text when
    // asked again within 100 ms. Feed everything before the first call, or wait between two calls.
    QString shown() { return placeholders.substitute(text, state).text; }

    // A track on the zone's deck whose analysis gave bpm.
    void loadTrack(double bpm, const QString &path = QStringLiteral("/music/track.mp3"))
    {
        // The opening has to come first: a plain deck zone shows a tempo only when the result's
        // path is that of the loaded track.
        feed(dj::AUDIO_TRACK_OPENED, path);
        dj::AUDIOBPMResults results;
        results.bpm = bpm;
        results.path = path;
        feed(dj::AUDIO_BPM_RESULTS, results);
    }
    void setTempoRatio(double ratio)
    {
        dj::FullPitchInfo pitch;
        pitch.blocks[state.channel].ratio = ratio;
        // The report's tempo replaces the stored one, so the stored one is sent back to leave it
        // unchanged. For the same reason this helper comes after `loadTrack`.
        pitch.blocks[state.channel].tempo = placeholders.bpm();
        feed(dj::AUDIO_PITCH, pitch, 0);
    }
    // Does nothing unless a length has been set before, because a position without a known length
    // is not taken.
    void setPosition(double seconds)
    {
        // There is one entry for each of the decks 1 to 4. Channel 0, which the random test uses,
        // would index before the first.
        if (state.channel < 1 || state.channel > 4)
            return;
        dj::AudioSongPos positions;
        positions.deckPositions[state.channel - 1] = seconds;
        placeholders.takePositions(1, QVariant::fromValue(positions), state.channel);
    }
    // A length of -1 stands for an unknown one: the time placeholders then give no text, and the
    // minus written before `%Pleft` goes too.
    void setLength(double seconds)
    {
        dj::AUDIOLength length;
        length.length = seconds;
        feed(dj::AUDIO_LENGTH, length);
    }
    // Adding a number that is already there moves the cue instead of making a second one.
    void addCue(int number, double seconds, const QString &name = QString())
    {
        dj::AudioCue cue;
        cue.number = number;
        cue.position = seconds;
        cue.name = name;
        feed(dj::AUDIO_CUE, cue);
    }

    QString text;
    ZoneState state;
    TextPlaceholders placeholders;
};

dj::AudioProp prop(double value)
{
    dj::AudioProp p;
    p.value = value;
    return p;
}

// Cell texts differ by slot, cell and list, so a wrong index shows in the output: `%sample2_3`
// reads `cellNames[2]`, "Hat 2", while `%sample2` reads `cellTexts` at the current cell, "Perc 2".
// `currentCell` counts from 0, so 1 is the second cell; `selected` counts from 1, as the slots do.
dj::AUDIODeckSamplersInfo samplerSlots(int count, int selected = 1)
{
    dj::AUDIODeckSamplersInfo info;
    for (int slot = 1; slot <= count; ++slot) {
        dj::SamplerSlotInfo entry;
        entry.slot = slot;
        entry.cellNames = QStringList{QStringLiteral("Kick %1").arg(slot), QStringLiteral("Snare %1").arg(slot),
                                      QStringLiteral("Hat %1").arg(slot), QStringLiteral("Vox %1").arg(slot)};
        entry.cellTexts = QStringList{QStringLiteral("Drums %1").arg(slot), QStringLiteral("Perc %1").arg(slot),
                                      QStringLiteral("Tops %1").arg(slot), QStringLiteral("Voice %1").arg(slot)};
        entry.currentCell = 1;
        info.samplerSlots.append(entry);
    }
    info.changedSlot = selected;
    return info;
}

class TextPlaceholdersTest : public ::testing::Test
{
protected:
    // The settings object is shared by the whole process, so both options are put back before and
    // after each test. Without that, a test that turns one on would change the texts of the next.
    void SetUp() override
    {
        dj::registerEngineMetaTypes();
        setPrecision(false);
        setStandardNotation(false);
    }
    void TearDown() override { SetUp(); }
    static void setPrecision(bool high) { dj::app_settings::instance().bpm_high_precision = high; }
    static void setStandardNotation(bool on) { dj::app_settings::instance().tonality_standard_notation = on; }
};

// `setup` is a plain function pointer, so the lambdas in the table cannot capture anything and
// have to work through the zone they are given.
struct Row
{
    const char *text;
    void (*setup)(Zone &);
    const char *expected;
};

void nothing(Zone &) {}

// Every placeholder with the values that feed it, as a zone on deck 1 shows them.
const Row kRows[] = {
    {"%alert", [](Zone &z) { z.state.shownText = QStringLiteral("Ready..."); }, "Ready..."},
    {"%title by %author on %album",
     [](Zone &z) {
         dj::AudioMediaInfo media;
         media.title = QStringLiteral("Song");
         media.artist = QStringLiteral("Band");
         media.album = QStringLiteral("Record");
         z.feed(dj::AUDIO_MEDIA_INFO, media);
     },
     "Song by Band on Record"},
    {"%Title",
     [](Zone &z) {
         // Without a title the file name is shown, less its last suffix only: the dot after "Mr"
         // stays. The placeholder's own letters may be in either case.
         dj::AudioMediaInfo media;
         media.fileName = QStringLiteral("Mr. Brightside.mp3");
         z.feed(dj::AUDIO_MEDIA_INFO, media);
     },
     "Mr. Brightside"},
    {"%pitchrange %pitch",
     [](Zone &z) {
         // The range report is not shown as it stands: 3 reads as 12. Both reports come on channel
         // 0, and the pitch is taken from the deck's block.
         z.feed(dj::AUDIO_PITCH_RANGE, 3, 0);
         dj::FullPitchInfo pitch;
         pitch.blocks[1].pitch.value = 1.5;
         z.feed(dj::AUDIO_PITCH, pitch, 0);
     },
     "12 1.50"},
    {"%pitch_percent", [](Zone &z) { z.setTempoRatio(1.025); }, "+2.5%"},
    {"%pitch_percent", [](Zone &z) { z.setTempoRatio(0.9); }, "-10.0%"},
    {"%pitch_percent", nothing, "0.0%"},
    {"%pitch", nothing, "%pitch"},
    {"%key %pkey",
     [](Zone &z) {
         // The shift is cut toward zero, 2.7 to +2, and moves the key from index 3 to 5, which
         // reads 3D.
         dj::AudioMediaInfo media;
         media.keyResults.key = 3;
         z.feed(dj::AUDIO_MEDIA_INFO, media);
         z.feed(dj::AUDIO_KEY, prop(2.7));
     },
     "3D +2"},
    {"%key", [](Zone &z) {
         // -3.2 is cut to -3. A minor key stays among the indices 12 to 23, so 12 - 3 wraps round
         // to 21, which reads 4m.
         dj::AudioMediaInfo media;
         media.keyResults.key = 12;
         z.feed(dj::AUDIO_MEDIA_INFO, media);
         z.feed(dj::AUDIO_KEY, prop(-3.2));
     }, "4m"},
    {"%key|%pkey", nothing, " - | - "},
    {"%timesignature",
     [](Zone &z) {
         // The result counts although it comes on channel 3 and writes the path with other
         // slashes: the path decides, after the separators are made alike.
         z.feed(dj::AUDIO_TRACK_OPENED, QStringLiteral("C:\\music\\a.mp3"));
         dj::AUDIOBPMResults results;
         results.path = QStringLiteral("C:/music/a.mp3");
         results.timeSignature = 4;
         z.feed(dj::AUDIO_BPM_RESULTS, results, 3);
     },
     "4/8"},
    {"%timesignature", nothing, "-"},
    {"%time %Ptime %Btime",
     [](Zone &z) {
         // 120.9 seconds read 02:00. At 1.2 times the tempo they last 100.75 seconds, which read
         // 01:40.
         z.setLength(120.9);
         z.setTempoRatio(1.2);
     },
     " 02:00  01:40 not implemented"},
    {"%Pspent %spent %Bspent",
     [](Zone &z) {
         // The P forms divide by the tempo ratio: 65 seconds at 1.25 are 52.
         z.setLength(300);
         z.setTempoRatio(1.25);
         z.setPosition(65.8);
     },
     " 00:52  01:05 not implemented"},
    {"%Pleft %left %Bleft",
     [](Zone &z) {
         // The position is stored as 20, so 180 seconds are left, not 179.5, and 90 of them at
         // twice the tempo.
         z.setLength(200);
         z.setTempoRatio(2.0);
         z.setPosition(20.5);
     },
     " 01:30  03:00 not implemented"},
    {"-%Pleft", [](Zone &z) { z.setLength(-1); }, ""},
    {"[%Ptime][%Pspent][%left][%Bleft]", [](Zone &z) { z.setLength(-1); }, "[][][][]"},
    {"%namecue3", [](Zone &z) { z.addCue(3, 12.5, QStringLiteral("cue 3")); }, " 00:12"},
    {"%namecue3", [](Zone &z) { z.addCue(3, 12.5); }, " 00:12"},
    {"%namecue3", [](Zone &z) { z.addCue(3, 12.5, QStringLiteral("Drop")); }, "Drop"},
    {"[%cue7]", [](Zone &z) { z.addCue(2, 75.9); }, "[]"},
    {"[%cue]", [](Zone &z) { z.addCue(2, 75.9); }, "[]"},
    {"%cue2 %cue07", [](Zone &z) {
         // A cue number may have a leading zero: `%cue07` finds cue 7.
         z.addCue(2, 75.9);
         z.addCue(7, 3.0);
     }, " 01:15  00:03"},
    {"%Pcue2 %Bcue2",
     [](Zone &z) {
         z.addCue(2, 75);
         z.setTempoRatio(1.5);
     },
     " 00:50 not implemented"},
    {"%tocue2 %Ptocue2 %Btocue2|%Pspent",
     [](Zone &z) {
         // The cue is 75 - 15 = 60 seconds ahead and 30 at twice the tempo. The 7.5 seconds spent
         // are cut to 00:07.
         z.addCue(2, 75);
         z.setLength(300);
         z.setPosition(15);
         z.setTempoRatio(2.0);
     },
     " 01:00  00:30 not implemented| 00:07"},
    {"%fromcue2 %Pfromcue2 %Bfromcue2|%Pspent",
     [](Zone &z) {
         // The same distance counted from the cue is negative until the cue is passed, hence the
         // minus signs.
         z.addCue(2, 75);
         z.setLength(300);
         z.setPosition(15);
         z.setTempoRatio(2.0);
     },
     "-01:00 -00:30 not implemented| 00:07"},
    {"%start|%Pstart|%end|%Pend|%tostart|%Ptostart|%fromstart|%Pfromstart|%fromend|%Pfromend", nothing,
     "not implemented|not implemented|not implemented|not implemented|not implemented|not implemented|"
     "not implemented|not implemented|not implemented|not implemented"},
    {"%totalinfo", [](Zone &z) { z.state.libraryTotals = QStringLiteral("12 tracks"); }, "12 tracks"},
    {"%bpm", [](Zone &z) { z.feed(dj::AUDIO_MASTER_BPM, 127.0); }, "127.0"},
    {"%bpm", [](Zone &z) { z.feed(dj::AUDIO_MASTER_BPM, 0.0); }, "--.--"},
    {"%Pbpm", [](Zone &z) { z.loadTrack(127.99996); }, "128.0"},
    {"%Pbpm", nothing, "--.--"},
    {"%Pbpm", [](Zone &z) { z.loadTrack(0.0); }, "--.--"},
    {"%bpm", [](Zone &z) { z.feed(dj::AUDIO_MASTER_BPM, INFINITY); }, "--.--"},
    {"%Pbpm", [](Zone &z) { z.loadTrack(INFINITY); }, "--.--"},
    {"%Pbpm",
     [](Zone &z) {
         // A value that is no number must blank a tempo that was good before, and must not reach
         // the text.
         z.loadTrack(128.0);
         z.feed(dj::AUDIOEnum(87), std::nan(""));
     },
     "--.--"},
    {"%Pubpm", [](Zone &z) { z.loadTrack(127.55); }, "127"},
    {"%Psbpm", [](Zone &z) { z.loadTrack(127.55); }, ".5"},
    {"%Psbpm", [](Zone &z) { z.loadTrack(-1.0); }, ".--"},
    {"%level %comment",
     [](Zone &z) {
         z.feed(dj::AUDIO_GAIN, prop(3.14));
         dj::AudioMediaInfo media;
         media.comment = QStringLiteral("warm up");
         z.feed(dj::AUDIO_MEDIA_INFO, media);
     },
     "3.1 warm up"},
    {"%currenteffect/%maineffect",
     [](Zone &z) {
         // The last argument counts from 0, so 1 makes the second effect the current one.
         z.feed(dj::AUDIO_EFFECTS, effectUnit({QStringLiteral("Echo"), QStringLiteral("Flanger")}, {0, 1}, 1));
     },
     "Flanger/Flanger"},
    {"%arranger_sample", nothing, "not loaded"},
    {"%mainsample", [](Zone &z) { z.feed(dj::AUDIO_DECK_SAMPLERS, samplerSlots(4, 2)); }, "Snare 2"},
    {"[%mainsample]", nothing, "[]"},
    {"%sample2 %sample2_3 %sample2_5",
     [](Zone &z) { z.feed(dj::AUDIO_DECK_SAMPLERS, samplerSlots(4)); },
     "Perc 2 Hat 2 <no sample>"},
    {"%sample5 %sample3_1", [](Zone &z) { z.feed(dj::AUDIO_DECK_SAMPLERS, samplerSlots(2)); }, "%sample5 %sample3_1"},
    {"%loop", [](Zone &z) {
         // A length of 0.75 beats has no text of its own and gets the arrow, unlike 0.25 in the
         // next row, which reads 1/4.
         dj::AUDIOLoop loop;
         loop.beats = 0.75;
         z.feed(dj::AUDIO_LOOP, loop);
     }, "<->"},
    {"%loop", [](Zone &z) {
         dj::AUDIOLoop loop;
         loop.beats = 0.25;
         z.feed(dj::AUDIO_LOOP, loop);
     }, "1/4"},
    {"%loop", [](Zone &z) { z.feed(dj::AUDIO_TRACK_OPENED, QStringLiteral("a.mp3")); }, "4"},
    {"[%effect2]", nothing, "[ ]"},
    {"%effect", nothing, "No effect"},
    {"%effect1|%effect2|%effect0|%effect3",
     [](Zone &z) {
         // The slots hold indices into the names, so `{1, 0}` puts Flanger in slot 1 and Echo in
         // slot 2. Slots count from 1; 0 and 3 lie outside and give a single blank.
         z.feed(dj::AUDIO_EFFECTS, effectUnit({QStringLiteral("Echo"), QStringLiteral("Flanger")}, {1, 0}));
     },
     "Flanger|Echo| | "},
    {"%cpu",
     [](Zone &z) {
         dj::VisualsSource visuals;
         visuals.load = 0.237f;
         z.placeholders.takeVisuals(QVariant::fromValue(visuals));
     },
     "23%"},
    {"%peffect1_param1 %peffect2_param1 %peffect3_param1",
     [](Zone &z) {
         dj::AUDIOEffects effects =
             effectUnit({QStringLiteral("Filter"), QStringLiteral("Echo")}, {0, 1});
         // A text supplied with the parameter wins over its number. Without one the value is read
         // in thousandths, so 500 gives 50%, and an effect that is not there gives 0%.
         effects.effects[0].texts[0] = QStringLiteral("50 Hz");
         effects.effects[1].params[0].value = 500;
         z.feed(dj::AUDIO_EFFECTS, effects);
     },
     "50 Hz 50% 0%"},
    {"%slip_mode", [](Zone &z) { z.feed(dj::AUDIO_SLIP, true); }, "SLIP"},
    {"%slip_mode", nothing, "NO SLIP"},
    {"%qsampler", [](Zone &z) { z.feed(dj::AUDIO_SAMPLER_QUANTIZE_SIZE, 0.25); }, "1/4"},
    {"%qsampler", [](Zone &z) { z.feed(dj::AUDIO_SAMPLER_QUANTIZE_SIZE, 2.0); }, "2"},
    {"%macro_amount %wetness",
     [](Zone &z) {
         // The macro's scale ends at 32766, so 16383 is half. Wetness has one entry per deck from
         // index 0, and the 0.25 of deck 2 must not appear.
         z.feed(dj::AUDIO_MACRO_AMOUNT, 16383);
         dj::AUDIOEffectBankActivationStatus status;
         status.wetness[0] = 0.5f;
         status.wetness[1] = 0.25f;
         z.feed(dj::AUDIO_EFFECT_BANK_WETNESS, status);
     },
     "50% 50%"},
    {"%samplers_per_page", [](Zone &z) {
         dj::SamplerPageInfo pages;
         pages.pageCount = 4;
         z.feed(dj::AUDIO_SAMPLER_PAGES, pages);
     }, "4"},
    {"%samplers_per_page", [](Zone &z) {
         // A count of 0 is replaced by 16.
         dj::SamplerPageInfo pages;
         pages.pageCount = 0;
         z.feed(dj::AUDIO_SAMPLER_PAGES, pages);
     }, "16"},
    {"%recording_time", [](Zone &z) { z.state.recordingTimeText = QStringLiteral("00:01:02"); }, "00:01:02"},
    {"%link", nothing, "LINK"},
    {"%link", [](Zone &z) { z.feed(dj::AUDIO_LINK_PEERS, 1, 0); }, "1 LINK"},
    {"%link", [](Zone &z) { z.feed(dj::AUDIO_LINK_PEERS, 3, 0); }, "3 Links"},
    {"%current_double_effect", nothing, "FLTR"},
    {"%current_double_effect",
     [](Zone &z) {
         // `current` counts from 1 here, so 2 is Reverb, shown under its short name.
         dj::AUDIODoubleEffects effects;
         effects.names = QStringList{QStringLiteral("Filter"), QStringLiteral("Reverb")};
         effects.current = 2;
         z.feed(dj::AUDIO_FILTER_EFFECTS, effects);
     },
     "Rvrb"},
};

// Each row gets its own zone, so no value or cached text carries over from one row to the next.
TEST_F(TextPlaceholdersTest, EveryPlaceholderShowsItsValue)
{
    for (const Row &row : kRows) {
        Zone zone(QString::fromUtf8(row.text));
        row.setup(zone);
        EXPECT_EQ(zone.shown(), QString::fromUtf8(row.expected)) << row.text;
    }
}

// A new placeholder needs a row in the table and a higher count below. The names are gathered in a
// set, so two ids with the same name would lower the count. The search takes parts of longer names
// too: `%pitch` would also be found within `%pitch_percent`.
TEST_F(TextPlaceholdersTest, TableNamesEveryPlaceholderInIdOrder)
{
    QSet<QString> covered;
    for (const Row &row : kRows)
        covered.insert(QString::fromUtf8(row.text));
    const QString all = covered.values().join(QLatin1Char(' '));
    QSet<QString> names;
    for (int id = 0; id < dj::view::PH_COUNT; ++id) {
        const QString name = dj::view::placeholderName(Placeholder(id));
        names.insert(name);
        // The clocks and the counter depend on the time; their own tests cover them.
        if (id != dj::view::PH_FULLHOUR && id != dj::view::PH_HOUR && id != dj::view::PH_COUNTER) {
            EXPECT_TRUE(all.contains(name, Qt::CaseInsensitive)) << name.toStdString() << " has no row";
        }
    }
    EXPECT_EQ(names.size(), 68);
    EXPECT_EQ(dj::view::placeholderName(dj::view::PH_ALERT), QStringLiteral("%alert"));
    EXPECT_EQ(dj::view::placeholderName(dj::view::PH_PBPM), QStringLiteral("%Pbpm"));
    EXPECT_EQ(dj::view::placeholderName(dj::view::PH_CURRENT_DOUBLE_EFFECT), QStringLiteral("%current_double_effect"));
    EXPECT_EQ(dj::view::placeholderName(dj::view::PH_COUNT), QString());
}

// With one decimal the second is cut and not rounded, so 99.96 shows 99.9, yet 127.99996 shows
// 128.0. With two decimals 127.555 is rounded to 127.56. `%Pubpm` and `%Psbpm` show the parts
// before and after the point, and only the latter follows the setting.
TEST_F(TextPlaceholdersTest, BpmPrecisionFollowsTheSetting)
{
    const struct
    {
        const char *text;
        double bpm;
        bool high;
        const char *expected;
    } cases[] = {
        {"%Pbpm", 127.99996, false, "128.0"}, {"%Pbpm", 127.99996, true, "128.00"},
        {"%Pbpm", 127.55, false, "127.5"},    {"%Pbpm", 127.555, true, "127.56"},
        {"%Pubpm", 127.55, true, "127"},      {"%Psbpm", 127.55, true, ".55"},
        {"%bpm", 99.96, false, "99.9"},       {"%bpm", 99.96, true, "99.96"},
    };
    for (const auto &c : cases) {
        // The setting goes in before the text is first asked for, so no row depends on a change of
        // setting being noticed.
        setPrecision(c.high);
        Zone zone(QString::fromLatin1(c.text));
        zone.loadTrack(c.bpm);
        EXPECT_EQ(zone.shown(), QLatin1String(c.expected)) << c.text << " " << c.bpm << " high " << c.high;
    }
    EXPECT_EQ(TextPlaceholders::bpmText(128.0), QStringLiteral("128.00"));
}

TEST_F(TextPlaceholdersTest, TempoBpmFollowsRatioBendAndLoopTempo)
{
    Zone zone(QStringLiteral("%Pbpm"));
    zone.loadTrack(120.0);
    zone.setTempoRatio(1.1);
    EXPECT_EQ(zone.shown(), QStringLiteral("132.0"));
    // The loaded 120 at a ratio of 1.1 gives 132. The bend then multiplies by 1 + bend, held
    // between 0 and 2: 0.5 gives 198, 3.0 gives 264 and -2.0 gives 0.
    EXPECT_TRUE(zone.feed(dj::AUDIOEnum(87), 0.5).dirty);
    EXPECT_EQ(zone.shown(), QStringLiteral("198.0"));
    zone.feed(dj::AUDIOEnum(87), 3.0);
    EXPECT_EQ(zone.shown(), QStringLiteral("264.0")) << "the bend is held at twice the tempo";
    zone.feed(dj::AUDIOEnum(87), -2.0);
    EXPECT_EQ(zone.shown(), QStringLiteral("0.0"));

    Zone whole(QStringLiteral("%Pubpm"));
    whole.loadTrack(120.0);
    // The loop's tempo takes the place of the track's, so the ratio gives 100 x 1.5 = 150 and not
    // 120 x 1.5 = 180.
    whole.feed(dj::AUDIO_LOOP_TEMPO, 100.0);
    whole.setTempoRatio(1.5);
    EXPECT_EQ(whole.shown(), QStringLiteral("150"));
}

// A plain zone on a deck in mode 0 shows a tempo only after a result for the track it has open;
// the second row gets 124 reported and still shows dashes. An editable zone, a zone on channel 0
// and a deck in mode 1 show the reported tempo without such a result.
TEST_F(TextPlaceholdersTest, TempoBpmNeedsTheLoadedTracksResult)
{
    const struct
    {
        int channel;
        bool editable;
        int deckMode;
        bool sameTrack;
        const char *expected;
    } cases[] = {
        {1, false, 0, true, "124.0"}, {1, false, 0, false, "--.--"}, {1, true, 0, false, "124.0"},
        {0, false, 0, false, "124.0"}, {1, false, 1, false, "124.0"},
    };
    for (const auto &c : cases) {
        Zone zone(QStringLiteral("%Pbpm"), c.channel);
        zone.state.editable = c.editable;
        zone.feed(dj::AUDIO_DECK_MODE, c.deckMode);
        zone.feed(dj::AUDIO_TRACK_OPENED, QStringLiteral("/music/a.mp3"));
        if (c.sameTrack) {
            dj::AUDIOBPMResults results;
            results.bpm = 124.0;
            results.path = QStringLiteral("/music/a.mp3");
            zone.feed(dj::AUDIO_BPM_RESULTS, results);
        }
        zone.feed(dj::AUDIO_MASTER_BPM, 124.0);
        EXPECT_EQ(zone.shown(), QLatin1String(c.expected))
            << "channel " << c.channel << " editable " << c.editable << " mode " << c.deckMode;
    }
}

// Key 3 moved by 2.7 becomes key 5 in both notations. The colour follows the shifted key and not
// the stored one, and does not depend on the notation.
TEST_F(TextPlaceholdersTest, KeyTakesTheShiftedKeysNameAndColour)
{
    for (const bool standard : {false, true}) {
        setStandardNotation(standard);
        Zone zone(QStringLiteral("%key"));
        dj::AudioMediaInfo media;
        media.keyResults.key = 3;
        zone.feed(dj::AUDIO_MEDIA_INFO, media);
        zone.feed(dj::AUDIO_KEY, prop(2.7));
        const dj::view::Substitution s = zone.placeholders.substitute(zone.text, zone.state);
        EXPECT_EQ(s.text, standard ? QStringLiteral("D  Maj") : QStringLiteral("3D"));
        // D major's blue, light enough to be read on the deck.
        EXPECT_EQ(s.colour, dj::view::keyTextColour(5));
        EXPECT_EQ(s.colour.hue(), QColor(QStringLiteral("#0000ff")).hue());
        EXPECT_GE(contrastOnPanel(s.colour), 4.5);
    }
    Zone none(QStringLiteral("%key"));
    // Without a key there is no colour either; an invalid one has to be told apart from a real
    // colour by the caller.
    EXPECT_FALSE(none.placeholders.substitute(none.text, none.state).colour.isValid());
}

// Every key's name reads on the dark panels in its key's hue; colours light
// enough already stay as the table has them.
TEST_F(TextPlaceholdersTest, KeyNamesAreWrittenReadablyInTheirKeysHue)
{
    for (int key = 0; key < 24; ++key) {
        SCOPED_TRACE(key);
        const QColor table = dj::view::keyColour(key);
        const QColor written = dj::view::keyTextColour(key);
        EXPECT_GE(contrastOnPanel(written), 4.5);
        // `hueF` runs from 0 to 1, so the allowed difference is two degrees of the colour circle.
        EXPECT_NEAR(written.hueF(), table.hueF(), 2.0 / 360);
        if (contrastOnPanel(table) >= 4.5) {
            EXPECT_EQ(written, table);
        }
    }
    // The loop alone would also pass if no colour had to be lightened; key 5 shows that one is.
    EXPECT_NE(dj::view::keyTextColour(5), dj::view::keyColour(5));
    EXPECT_FALSE(dj::view::keyTextColour(24).isValid());
}

// Indices 0 to 11 are the major keys from A upward in semitones and 12 to 23 the minor keys from
// a. The key shift relies on this order, as a step of one index is a semitone. Indices on either
// side give an empty name and an invalid colour.
TEST_F(TextPlaceholdersTest, KeyTableHoldsBothNotationsAndColours)
{
    const struct
    {
        int index;
        const char *openKey;
        const char *standard;
        const char *colour;
    } cases[] = {
        {0, "4D", "A  Maj", "#0081ff"},  {1, "11D", "A# Maj", "#ff0000"}, {11, "9D", "G# Maj", "#fcfa00"},
        {12, "1m", "a  min", "#fc40fa"}, {23, "6m", "g# min", "#40ff81"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dj::view::keyName(c.index, false), QLatin1String(c.openKey));
        EXPECT_EQ(dj::view::keyName(c.index, true), QLatin1String(c.standard));
        EXPECT_EQ(dj::view::keyColour(c.index), QColor(QLatin1String(c.colour)));
    }
    for (const int outside : {-1, 24}) {
        EXPECT_EQ(dj::view::keyName(outside, true), QString());
        EXPECT_FALSE(dj::view::keyColour(outside).isValid());
    }
}

// The first character is kept for the sign, a blank or a minus, so the digits stay in place when a
// time turns negative. Minutes run on past 59: -4503000 ms are 75 minutes and 3 seconds, and
// 6000000 ms are 100 minutes.
TEST_F(TextPlaceholdersTest, TimeTextIsTruncatedWithUnlimitedMinutes)
{
    const struct
    {
        qint64 ms;
        bool tenths;
        const char *text;
    } cases[] = {
        {187400, true, " 03:07.4"},  {187499, true, " 03:07.4"}, {187999, false, " 03:07"},
        {-4503000, false, "-75:03"}, {0, true, " 00:00.0"},      {-500, true, "-00:00.5"},
        {6000000, false, " 100:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dj::view::timeText(c.ms, c.tenths), QLatin1String(c.text)) << c.ms;
    // The smallest 64-bit number has no positive counterpart, so simply negating it would
    // overflow. The sign must come out right all the same.
    EXPECT_TRUE(dj::view::timeText(std::numeric_limits<qint64>::min(), true).startsWith(QLatin1Char('-')));
}

// Positions are stored in whole seconds, so 61.7 is kept as 61 and the tenths read 0 at a ratio of
// 1.
TEST_F(TextPlaceholdersTest, HighlightedZonesShowTenthsOfSpentTime)
{
    Zone zone(QStringLiteral("%Pspent|%spent"));
    zone.setLength(300);
    zone.setPosition(61.7);
    zone.state.highlighted = true;
    EXPECT_EQ(zone.shown(), QStringLiteral(" 01:01.0| 01:01.0"));
}

// The limit of 60 is the zone's width of 80 less 20 pixels. The name is cut with an ellipsis,
// character 0x2026, and measured in the zone's own font.
TEST_F(TextPlaceholdersTest, CueNameIsElidedToTheZoneWidth)
{
    Zone zone(QStringLiteral("%namecue3"));
    const QString name = QStringLiteral("A very long hot cue name for the drop");
    zone.addCue(3, 12.5, name);
    zone.state.width = 80;
    const QString shown = zone.shown();
    EXPECT_NE(shown, name);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(QFontMetrics(zone.state.widgetFont).horizontalAdvance(shown), 60);

    // With a width of 0 nothing is left for the name. It must then not fall back to being written
    // in full.
    zone.state.width = 0;
    EXPECT_FALSE(zone.shown().contains(QStringLiteral("drop")));
}

// The current cell is index 1, which the template calls `_2`. White needs both conditions: the
// cell is current and its slot plays. Otherwise the zone's normal colour, #808080, stays.
TEST_F(TextPlaceholdersTest, SamplerCellTakesWhiteWhenCurrentAndPlaying)
{
    const struct
    {
        const char *text;
        bool playing;
        const char *colour;
    } cases[] = {
        {"%sample2_2", true, "#ffffff"},
        {"%sample2_2", false, "#808080"},
        {"%sample2_3", true, "#808080"},
    };
    for (const auto &c : cases) {
        Zone zone(QString::fromLatin1(c.text));
        dj::AUDIODeckSamplersInfo info = samplerSlots(4);
        info.samplerSlots[1].playing = c.playing;
        zone.feed(dj::AUDIO_DECK_SAMPLERS, info);
        const dj::view::Substitution s = zone.placeholders.substitute(zone.text, zone.state);
        EXPECT_EQ(s.colour, QColor(QLatin1String(c.colour))) << c.text << " playing " << c.playing;
    }
}

// A zone on channel 2003 belongs to deck 2. It has to take that deck's report, sent on channel 2,
// and refuse the one of deck 3.
TEST_F(TextPlaceholdersTest, SamplerCellZoneTakesItsDecksReportFromTheCellChannel)
{
    Zone zone(QStringLiteral("%sample1_1"), 2003);
    EXPECT_TRUE(zone.feed(dj::AUDIO_DECK_SAMPLERS, samplerSlots(1), 2).dirty);
    EXPECT_EQ(zone.shown(), QStringLiteral("Kick 1"));
    EXPECT_FALSE(zone.feed(dj::AUDIO_DECK_SAMPLERS, samplerSlots(0), 3).dirty);
}

// Inserted names that hold placeholders themselves are shown as they are.
TEST_F(TextPlaceholdersTest, InsertedNamesAreNotSearchedAgain)
{
    // Cue 3 is named after placeholders, one in capitals, as names are found in either case. A
    // second pass over the finished text would replace them again, here without end.
    Zone cues(QStringLiteral("%namecue3 %cue4"));
    cues.addCue(3, 1.0, QStringLiteral("%namecue3 and %NAMECUE3"));
    cues.addCue(4, 2.0);
    EXPECT_EQ(cues.shown(), QStringLiteral("%namecue3 and %NAMECUE3  00:02"));

    Zone effects(QStringLiteral("%effect1|%effect"));
    // The inserted name holds both placeholders of the template. `%effect` still gives "No
    // effect", as the unit has no current effect.
    effects.feed(dj::AUDIO_EFFECTS, effectUnit({QStringLiteral("%effect1%effect")}, {0}));
    EXPECT_EQ(effects.shown(), QStringLiteral("%effect1%effect|No effect"));

    Zone samples(QStringLiteral("%sample1_1 %sample1"));
    dj::AUDIODeckSamplersInfo info = samplerSlots(1);
    info.samplerSlots[0].cellNames[0] = QStringLiteral("%sample1_1");
    info.samplerSlots[0].cellTexts[1] = QStringLiteral("%sample1");
    samples.feed(dj::AUDIO_DECK_SAMPLERS, info);
    EXPECT_EQ(samples.shown(), QStringLiteral("%sample1_1 %sample1"));
}

// The second report for cue 1 replaces its 10 seconds by 15. A removal carries only the number and
// leaves the other cue alone.
TEST_F(TextPlaceholdersTest, CueListFollowsTheEngine)
{
    Zone zone(QStringLiteral("[%cue1][%cue2]"));
    zone.addCue(1, 10.0);
    zone.addCue(2, 20.0);
    zone.addCue(1, 15.0);
    EXPECT_EQ(zone.shown(), QStringLiteral("[ 00:15][ 00:20]"));
    EXPECT_TRUE(zone.feed(dj::AUDIO_CUE_REMOVED, 1).dirty);
    // Cue zones recompute at most every 100 ms.
    QThread::msleep(110);
    EXPECT_EQ(zone.shown(), QStringLiteral("[][ 00:20]"));
}

// A zone takes media and gain reports from its own channel only, but global ones such as the Link
// peers from channel 0. A refused report returns `dirty` false, which spares the zone a repaint.
TEST_F(TextPlaceholdersTest, PropertiesOfOtherChannelsAreFiltered)
{
    Zone zone(QStringLiteral("%title %Pbpm %link %level"));
    dj::AudioMediaInfo media;
    media.title = QStringLiteral("Other deck");
    EXPECT_FALSE(zone.feed(dj::AUDIO_MEDIA_INFO, media, 2).dirty);
    EXPECT_FALSE(zone.feed(dj::AUDIO_GAIN, prop(5), 0).dirty);
    EXPECT_TRUE(zone.feed(dj::AUDIO_LINK_PEERS, 2, 0).dirty);

    dj::FullPitchInfo pitch;
    pitch.blocks[1].ratio = 0.0;
    pitch.blocks[1].tempo = 140.0;
    pitch.blocks[2].tempo = 90.0;
    // The report comes on channel 0 and counts for each deck through its block: the zone on deck 1
    // takes 140 from block 1 and not 90 from block 2.
    const PlaceholderUpdate update = zone.feed(dj::AUDIO_PITCH, pitch, 0);
    EXPECT_TRUE(update.dirty);
    EXPECT_TRUE(update.pitchFlash);
    EXPECT_EQ(zone.placeholders.bpm(), 140.0);

    dj::AUDIOEffectBankActivationStatus status;
    status.wetness[0] = 0.3f;
    // Wetness is stored per deck. A zone on channel 0 has no entry of its own and must not take
    // that of deck 1.
    Zone global(QStringLiteral("%wetness"), 0);
    EXPECT_FALSE(global.feed(dj::AUDIO_EFFECT_BANK_WETNESS, status, 0).dirty);
    EXPECT_EQ(global.shown(), QStringLiteral("0%"));
}

// The router delivers a report only to zones that asked for its code and channel, so the interests
// have to agree with what `takeProperty` stores. A count of 2 means both zones listen, as for
// pitch on any deck. The sampler report on channel 2 reaches only the cell zone 2003, and the play
// state reaches neither.
TEST_F(TextPlaceholdersTest, InterestsListWhatTheZoneStores)
{
    dj::view::PropertyRouter router;
    QObject deckZone;
    QObject cellZone;
    router.setInterests(&deckZone, TextPlaceholders::interests(1), [](dj::AUDIOEnum, int, const QVariant &) {});
    router.setInterests(&cellZone, TextPlaceholders::interests(2003), [](dj::AUDIOEnum, int, const QVariant &) {});
    const struct
    {
        dj::AUDIOEnum code;
        int channel;
        int listeners;
    } cases[] = {
        {dj::AUDIO_TRACK_OPENING, 1, 1}, {dj::AUDIO_TRACK_OPENED, 1, 1}, {dj::AUDIO_MEDIA_INFO, 1, 1},
        {dj::AUDIO_DECK_CLOSED, 1, 1},   {dj::AUDIO_MEDIA_INFO, 2, 0},   {dj::AUDIO_PITCH, 3, 2},
        {dj::AUDIO_PITCH_RANGE, 0, 2},   {dj::AUDIO_KEY_RESULTS, 4, 2},  {dj::AUDIO_BPM_RESULTS, 0, 2},
        {dj::AUDIO_LINK_PEERS, 0, 2},    {dj::AUDIO_DECK_SAMPLERS, 2, 1}, {dj::AUDIO_DECK_SAMPLERS, 2003, 1},
        {dj::AUDIO_DECK_SAMPLERS, 0, 1}, {dj::AUDIOEnum(87), 1, 1},      {dj::AUDIO_LOOP_TEMPO, 1, 1},
        {dj::AUDIO_PLAY_STATE, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(router.listenerCount(c.code, c.channel), c.listeners) << c.code << " on " << c.channel;
}

// Within 100 ms a slow template gets its earlier text again, and `restartUpdateTimer` asks the
// zone to come back for the new one. Without that request "Second" would be stored and not shown
// until something else caused a repaint.
TEST_F(TextPlaceholdersTest, SlowZonesServeTheirCachedTextWithin100Ms)
{
    Zone slow(QStringLiteral("%album"));
    dj::AudioMediaInfo media;
    media.album = QStringLiteral("First");
    slow.feed(dj::AUDIO_MEDIA_INFO, media);
    EXPECT_EQ(slow.shown(), QStringLiteral("First"));
    media.album = QStringLiteral("Second");
    slow.feed(dj::AUDIO_MEDIA_INFO, media);
    const dj::view::Substitution throttled = slow.placeholders.substitute(slow.text, slow.state);
    EXPECT_EQ(throttled.text, QStringLiteral("First"));
    EXPECT_TRUE(throttled.restartUpdateTimer);
    EXPECT_EQ(slow.placeholders.cachedText(), QStringLiteral("First"));
    QThread::msleep(110);
    const dj::view::Substitution fresh = slow.placeholders.substitute(slow.text, slow.state);
    EXPECT_EQ(fresh.text, QStringLiteral("Second"));
    EXPECT_FALSE(fresh.restartUpdateTimer);
    media.album = QStringLiteral("Third");
    slow.feed(dj::AUDIO_MEDIA_INFO, media);
    // This call comes at once after the one before, so a cache that looked only at the time would
    // return "Second".
    EXPECT_EQ(slow.placeholders.substitute(QStringLiteral("<%album>"), slow.state).text, QStringLiteral("<Third>"))
        << "another template is never served a stale text";

    Zone fast(QStringLiteral("%title"));
    // The first call starts the time for a template that is throttled; `%title` must show the
    // change at once all the same.
    fast.shown();
    media.title = QStringLiteral("Now");
    fast.feed(dj::AUDIO_MEDIA_INFO, media);
    EXPECT_EQ(fast.shown(), QStringLiteral("Now"));
}

TEST_F(TextPlaceholdersTest, PositionsAreStoredInWholeSeconds)
{
    Zone zone(QStringLiteral("%spent %Pleft"));
    zone.setLength(100);
    const auto take = [&zone](double seconds, int reportChannel = 1) {
        dj::AudioSongPos positions;
        positions.deckPositions[0] = seconds;
        positions.deckPositions[1] = 50.0;
        return zone.placeholders.takePositions(reportChannel, QVariant::fromValue(positions), 1);
    };
    EXPECT_TRUE(take(10.2));
    EXPECT_FALSE(take(10.9));
    EXPECT_FALSE(take(10.0));
    EXPECT_TRUE(take(11.0));
    EXPECT_EQ(zone.shown(), QStringLiteral(" 00:11  01:29"));
    EXPECT_FALSE(take(-1.0));
    EXPECT_FALSE(take(std::nan("")));
    EXPECT_FALSE(take(30.0, 0)) << "report channel 0";
    EXPECT_TRUE(take(9.0));

    Zone noPosition(QStringLiteral("%spent"));
    // No length has been set, so the position is refused although it is valid.
    dj::AudioSongPos positions;
    positions.deckPositions[0] = 20.0;
    EXPECT_FALSE(noPosition.placeholders.takePositions(1, QVariant::fromValue(positions), 1));
    Zone global(QStringLiteral("%Pspent"), 0);
    EXPECT_FALSE(global.placeholders.takePositions(1, QVariant::fromValue(positions), 0));
}

// Follows a load through its stages: opening clears the old track's values and shows "Loading...",
// the media record brings title, tempo and key, and closing clears them again. The cue is added
// first, so that the opening has something to remove.
TEST_F(TextPlaceholdersTest, LoadingCycleResetsTheTracksValues)
{
    Zone title(QStringLiteral("%title"));
    Zone bpm(QStringLiteral("%Pbpm"));
    Zone cue(QStringLiteral("[%cue1]"));
    Zone loop(QStringLiteral("%loop"));
    const QString path = QStringLiteral("C:\\music\\next.mp3");
    for (Zone *zone : {&title, &bpm, &cue, &loop}) {
        zone->addCue(1, 30.0);
        EXPECT_TRUE(zone->feed(dj::AUDIO_TRACK_OPENING, path).dirty);
    }
    EXPECT_EQ(title.shown(), QStringLiteral("Loading..."));
    EXPECT_EQ(bpm.shown(), QStringLiteral("--.--"));
    EXPECT_EQ(cue.shown(), QStringLiteral("[]"));
    EXPECT_EQ(loop.shown(), QStringLiteral("4"));

    Zone key(QStringLiteral("%key"));
    for (Zone *zone : {&title, &bpm, &key}) {
        zone->feed(dj::AUDIO_TRACK_OPENED, path);
        // The media record carries the tempo along with its path, so 122.0 appears without a
        // separate analysis result.
        dj::AudioMediaInfo media;
        media.path = path;
        media.title = QStringLiteral("Next");
        media.bpm = 122.0f;
        media.keyResults.key = 5;
        EXPECT_TRUE(zone->feed(dj::AUDIO_MEDIA_INFO, media).dirty);
    }
    EXPECT_EQ(title.shown(), QStringLiteral("Next"));
    EXPECT_EQ(bpm.shown(), QStringLiteral("122.0"));
    EXPECT_EQ(bpm.placeholders.mediaPath(), path);
    EXPECT_NE(key.shown(), QStringLiteral(" - "));

    for (Zone *zone : {&title, &bpm, &key})
        EXPECT_TRUE(zone->feed(dj::AUDIO_DECK_CLOSED, QVariant()).dirty);
    EXPECT_EQ(title.shown(), QString());
    EXPECT_EQ(bpm.shown(), QStringLiteral("--.--"));
    EXPECT_EQ(bpm.placeholders.mediaPath(), QString());
    EXPECT_EQ(key.shown(), QStringLiteral(" - ")) << "a closed deck shows no key";
}

TEST_F(TextPlaceholdersTest, ATrackThatFailsToLoadLeavesNoKeyOfTheOneBefore)
{
    // The deck held a track with a key; the next load closes it, reports its opening and fails.
    Zone key(QStringLiteral("%key"));
    dj::AudioMediaInfo media;
    media.path = QStringLiteral("/music/held.mp3");
    media.keyResults.key = 7;
    key.feed(dj::AUDIO_TRACK_OPENED, media.path);
    key.feed(dj::AUDIO_MEDIA_INFO, media);
    ASSERT_NE(key.shown(), QStringLiteral(" - "));

    key.feed(dj::AUDIO_TRACK_OPENING, QStringLiteral("/music/not audio.mp3"));
    EXPECT_EQ(key.shown(), QStringLiteral(" - ")) << "loading";
    // The value that comes with this report differs from the one used above and does not matter:
    // the zone shows no key either way.
    key.feed(dj::AUDIO_DECK_CLOSED, 1);
    EXPECT_EQ(key.shown(), QStringLiteral(" - ")) << "closed";
}

// All rows act on the same zone, so their order is part of the test. A tapped tempo opens nothing
// until listening has been switched on; the same report then asks for the tap editor and hands
// over 127. The result at the end sets the stored tempo to 125.
TEST_F(TextPlaceholdersTest, EditableBpmZoneAsksForItsEditor)
{
    Zone zone(QStringLiteral("%Pbpm"));
    zone.state.editable = true;
    zone.feed(dj::AUDIO_TRACK_OPENED, QStringLiteral("/a.mp3"));
    const struct
    {
        dj::AUDIOEnum code;
        QVariant value;
        Editor editor;
    } cases[] = {
        {dj::AUDIO_MASTER_BPM, 126.0, Editor::BpmTwoDecimals},
        {dj::AUDIO_TAP_BPM, 127.0, Editor::None},
        {dj::AUDIO_TAP_LISTEN, true, Editor::EditModeOn},
        {dj::AUDIO_TAP_BPM, 127.0, Editor::TapTempo},
        {dj::AUDIO_TAP_LISTEN, false, Editor::EditModeOff},
        {dj::AUDIO_TRACK_OPENED, QStringLiteral("/a.mp3"), Editor::Substituted},
        {dj::AUDIO_BPM_RESULTS, QVariant::fromValue(dj::AUDIOBPMResults{125.0, -1, -1, 0.0, QStringLiteral("/a.mp3"),
                                                                        false, {}, {}}),
         Editor::BpmText},
    };
    for (const auto &c : cases) {
        const PlaceholderUpdate update = zone.placeholders.takeProperty(c.code, 1, c.value, zone.state);
        EXPECT_EQ(update.editor, c.editor) << c.code;
        if (c.editor == Editor::TapTempo) {
            EXPECT_EQ(update.editorValue, 127.0);
        }
    }
    EXPECT_EQ(zone.placeholders.bpm(), 125.0);

    // The same report to a zone that is not editable stores the tempo but asks for no editor.
    Zone plain(QStringLiteral("%Pbpm"));
    EXPECT_EQ(plain.feed(dj::AUDIO_MASTER_BPM, 126.0).editor, Editor::None);
}

// An analysis may finish after another track has been loaded, so its path is compared with that of
// the media record. A tempo of 0 means no result and is refused too.
TEST_F(TextPlaceholdersTest, AnalysedBpmCountsForTheLoadedTrackOnly)
{
    Zone zone(QStringLiteral("%Pbpm"));
    dj::AudioMediaInfo media;
    media.path = QStringLiteral("/music/a.mp3");
    zone.feed(dj::AUDIO_MEDIA_INFO, media);
    EXPECT_FALSE(zone.placeholders.takeAnalysedBpm(QStringLiteral("/music/b.mp3"), 130.0f));
    EXPECT_FALSE(zone.placeholders.takeAnalysedBpm(QStringLiteral("/music/a.mp3"), 0.0f));
    EXPECT_TRUE(zone.placeholders.takeAnalysedBpm(QStringLiteral("/music/a.mp3"), 131.0f));
    EXPECT_EQ(zone.placeholders.bpm(), 131.0);
}

// The scan looks for names as parts of the text, so `%pitch_percent` also marks `%pitch` as
// present. `has` can therefore say yes to a name the template does not use on its own. Upper and
// lower case count as the same.
TEST_F(TextPlaceholdersTest, ScanFindsNamesInsideLongerOnes)
{
    const struct
    {
        const char *text;
        Placeholder id;
    } cases[] = {
        {"%pitch_percent", dj::view::PH_PITCH},
        {"%samplers_per_page", dj::view::PH_SAMPLE},
        {"%timesignature", dj::view::PH_TIME},
        {"%TITLE", dj::view::PH_TITLE},
    };
    for (const auto &c : cases) {
        TextPlaceholders p;
        p.scan(QString::fromLatin1(c.text));
        EXPECT_TRUE(p.has(c.id)) << c.text;
    }
    TextPlaceholders p;
    // `%Pleft` falls into two groups, as it depends on the position and on the tempo ratio.
    p.scan(QStringLiteral("%Pleft %key %mainsample"));
    EXPECT_TRUE(p.hasGroup(PlaceholderGroup::Position));
    EXPECT_TRUE(p.hasGroup(PlaceholderGroup::Tempo));
    EXPECT_TRUE(p.hasGroup(PlaceholderGroup::Key));
    EXPECT_TRUE(p.hasGroup(PlaceholderGroup::Sample));
    EXPECT_FALSE(p.hasGroup(PlaceholderGroup::Bpm));
    // A new scan has to clear the marks of the template before it, not add to them.
    p.scan(QStringLiteral("plain"));
    EXPECT_FALSE(p.hasGroup(PlaceholderGroup::Position));
    EXPECT_FALSE(p.has(dj::view::PH_KEY));
}

// The clock gives no fixed text, so only the form is compared. The counter starts with the first
// text that shows it, and stops once a template without it has been scanned and shown.
TEST_F(TextPlaceholdersTest, ClocksAndCounterShowTheTime)
{
    Zone clock(QStringLiteral("%fullhour|%hour"));
    const dj::view::Substitution s = clock.placeholders.substitute(clock.text, clock.state);
    const QRegularExpression clockTexts(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\|\\d{1,2}:\\d\\d\\S+$"));
    EXPECT_TRUE(clockTexts.match(s.text).hasMatch()) << s.text.toStdString();
    // A clock changes without a report, so the zone has to be told to ask again.
    EXPECT_TRUE(s.restartUpdateTimer);

    Zone counter(QStringLiteral("%counter"));
    EXPECT_FALSE(counter.placeholders.counterStarted());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^00:00:0\\d:\\d$")).match(counter.shown()).hasMatch());
    EXPECT_TRUE(counter.placeholders.counterStarted());
    QThread::msleep(250);
    const qint64 counted = counter.placeholders.counterElapsedMs();
    EXPECT_GE(counted, 250);
    // Counting again from 0: only a stall of this thread as long as the whole
    // count before could hide it.
    counter.placeholders.restartCounter();
    EXPECT_LT(counter.placeholders.counterElapsedMs(), counted);
    counter.text = QStringLiteral("no counter");
    counter.placeholders.scan(counter.text);
    counter.shown();
    EXPECT_FALSE(counter.placeholders.counterStarted());
}

// The conversion comes after the values are put in; converting the template alone would leave
// "Night Drive" as it is.
TEST_F(TextPlaceholdersTest, UpperCaseZoneConvertsTheFinishedText)
{
    Zone zone(QStringLiteral("%title"));
    zone.state.upperCase = true;
    dj::AudioMediaInfo media;
    media.title = QStringLiteral("Night Drive");
    zone.feed(dj::AUDIO_MEDIA_INFO, media);
    EXPECT_EQ(zone.shown(), QStringLiteral("NIGHT DRIVE"));
}

// The percentage is cut to a whole number, so 0.301 and 0.309 both show 30 and only the first asks
// for a repaint. 0.31 shows 31 and asks again.
TEST_F(TextPlaceholdersTest, LoadRepaintsOnlyWhenTheShownPercentChanges)
{
    TextPlaceholders p;
    p.scan(QStringLiteral("%cpu"));
    dj::VisualsSource visuals;
    visuals.load = 0.301f;
    EXPECT_TRUE(p.takeVisuals(QVariant::fromValue(visuals)));
    visuals.load = 0.309f;
    EXPECT_FALSE(p.takeVisuals(QVariant::fromValue(visuals)));
    visuals.load = 0.31f;
    EXPECT_TRUE(p.takeVisuals(QVariant::fromValue(visuals)));
}

// Random templates and values out of range: every substitution ends with a
// text of bounded length that shows no "nan", "inf" or wrapped integer.
TEST_F(TextPlaceholdersTest, FuzzedTemplatesAndValuesShowOnlySoundTexts)
{
    // 2147483648 is the size of the smallest 32-bit integer, which a cast from a number out of
    // range commonly leaves behind.
    const QRegularExpression unsound(QStringLiteral("\\b(nan|inf|infinity)\\b|2147483648"),
                                     QRegularExpression::CaseInsensitiveOption);
    std::mt19937 random(dj::test::testSeed(20261215));
    // The generator's numbers are the same with every standard library, while the library's
    // distributions are not, so a seed gives the same case everywhere. `n` must be above 0, or the
    // division fails.
    const auto pick = [&random](int n) { return int(random() % quint32(n)); };
    const double odd[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -1e300, -1.0, 0.0, 0.25, 127.5, 32766.0};
    const QStringList junk = {QStringLiteral("0"),  QStringLiteral("07"), QStringLiteral("_"),
                              QStringLiteral("9"),  QStringLiteral("99999999999"), QStringLiteral("%"),
                              QStringLiteral("_3"), QStringLiteral(" "),  QStringLiteral("\\")};
    for (int round = 0; round < 300; ++round) {
        QString text;
        for (int piece = 1 + pick(5); piece > 0; --piece) {
            text += dj::view::placeholderName(Placeholder(pick(dj::view::PH_COUNT)));
            text += junk.at(pick(junk.size()));
        }
        // A new zone for each round keeps the 100 ms cache from returning the text of the round
        // before. A third of the zones are on channel 0, the rest on decks 1 to 4.
        Zone zone(text, pick(3) == 0 ? 0 : 1 + pick(4));
        zone.state.editable = pick(2) == 0;
        zone.state.highlighted = pick(2) == 0;
        zone.state.width = pick(100) - 20;
        const double x = odd[pick(int(std::size(odd)))];
        zone.feed(dj::AUDIO_TRACK_OPENED, QStringLiteral("/a.mp3"));
        zone.setLength(x);
        zone.setPosition(odd[pick(int(std::size(odd)))]);
        // The cue's name contains the whole template, so replacing inside inserted text would let
        // the result grow until it broke the bound on its length.
        zone.addCue(pick(10), x, junk.at(pick(junk.size())) + text);
        zone.feed(dj::AUDIO_PITCH_RANGE, pick(40) - 20, 0);
        zone.feed(dj::AUDIO_KEY, prop(x));
        zone.feed(dj::AUDIO_MASTER_BPM, x);
        zone.feed(dj::AUDIOEnum(87), odd[pick(int(std::size(odd)))]);
        zone.feed(dj::AUDIO_LOOP_TEMPO, x);
        zone.feed(dj::AUDIO_MACRO_AMOUNT, pick(70000) - 35000);
        zone.feed(dj::AUDIO_SAMPLER_QUANTIZE_SIZE, x);
        dj::SamplerPageInfo pages;
        pages.pageCount = pick(5) - 2;
        zone.feed(dj::AUDIO_SAMPLER_PAGES, pages);
        // Up to four slots are made, while the selected one runs from -1 to 5, so it often points
        // at no slot.
        dj::AUDIODeckSamplersInfo samplers = samplerSlots(pick(5), pick(7) - 1);
        // Slots have four cells, and the index runs from -2 to 5 to reach past both ends.
        for (dj::SamplerSlotInfo &slot : samplers.samplerSlots)
            slot.currentCell = pick(8) - 2;
        zone.feed(dj::AUDIO_DECK_SAMPLERS, samplers);
        // Slot 5 names an effect that does not exist, and both the other slot and the current
        // effect may be -1.
        zone.feed(dj::AUDIO_EFFECTS, effectUnit({text}, {pick(4) - 1, 5}, pick(4) - 1));
        dj::AUDIODoubleEffects doubles;
        doubles.names = QStringList{text};
        doubles.current = pick(4) - 1;
        zone.feed(dj::AUDIO_FILTER_EFFECTS, doubles);
        // The report holds a string where a media record belongs, and the conversion must not
        // spoil the text.
        zone.feed(dj::AUDIO_MEDIA_INFO, QStringLiteral("not a media record"));
        dj::VisualsSource visuals;
        visuals.load = float(x);
        zone.placeholders.takeVisuals(QVariant::fromValue(visuals));
        const QString shown = zone.shown();
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(unsound.match(shown).hasMatch()) << shown.toStdString();
        // The bound grows with the template, as inserted names repeat it, and the constant leaves
        // room for long numbers and fixed texts.
        EXPECT_LT(shown.size(), 4 * text.size() + 2000);
    }
}

} // namespace

// Every control of the mixer page, changed and applied with OK: the stored
// key, what the engine and its decks then do on the no-sound device, and the
// record published again after config.xml is written and read back. Cancel
// writes, publishes and announces nothing.

#include "audio/deck/bass_stream.h"
#include "audio/engine/crossfader_curves.h"
#include "audio/zpeffects/effect_config.h"
#include "settings/general/settings_mixer_ui.h"
#include "tests/audio/support/engine_actions_support.h"
#include "view/buttons/svg_check_box.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QSlider>

#include <array>
#include <functional>
#include <tuple>

namespace dj {
namespace {

using audio::BassStream;
using audio::test::onEngine;

// Applies the mixer page one control at a time and measures the result on real decks, for instance
// as the gain of decks 1 and 2 at three crossfader positions. Each table row changes a fresh page,
// presses OK, waits for the engine's thread, compares store, sound path and published record, then
// reloads all of it from the written file. A row ends by applying the defaults, so the next starts
// from a known state. The Cancel test makes several changes at once and expects the same published
// object afterwards.
auto fieldsOf(const cfg_mixer &r)
{
    return std::make_tuple(r.crossfader_enabled, r.crossfader_curve, r.hamster_enabled, r.eq_type,
                           r.automix_fader_duration, r.effects_routing, r.gain_lower_limit, r.gain_upper_limit,
                           r.crossfader_slope, r.filter_fx_slots, r.magic_fade_pitch_reset);
}

// Decks 1 and 2 at crossfader positions 0, 50 and 100: deck 1 is on the
// left side, deck 2 on the right.
using Gains = std::array<std::array<float, 2>, 3>;

// Belongs to the default slope of 0.5. At 0.25 the same position gives 0.99455, so another default
// slope would need another number here.
constexpr float kMixCentre = 0.9586f;
// The outer index is the crossfader position, the inner one the deck: {1, 0} at position 0 is deck
// 1 at full gain and deck 2 silent.
const Gains kMixGains{{{1, 0}, {kMixCentre, kMixCentre}, {0, 1}}};

// Public: the table's rows drive the fixture.
class MixerPageApply : public audio::test::EngineWithTracks
{
public:
    using EngineWithTracks::ask;

    void SetUp() override
    {
        // A store an earlier test left open belongs to another home.
        settings_manager::save_and_close();
        EngineWithTracks::SetUp();
        config = engine->effectConfig();
        ASSERT_NE(config, nullptr);
        makePage();
        names = config->getDoubleEffectNames();
        // The Filter FX row reads names[1] to names[3], so fewer than four effects would put it
        // out of range.
        ASSERT_GE(names.size(), 4);
        // The filter knob of deck 1 drives slot 1's effect.
        onEngine(engine, [&] { knobDeck()->selectFilterEffect(audio::test::buttonValue(true, 1), false); });
    }

    // The page goes first because it was given the engine's effect configuration. The slope is
    // published by a free function and not through this engine, so it is set back for tests that
    // follow.
    void TearDown() override
    {
        page.reset();
        audio::publishCrossfaderSlope(0.5f);
        EngineWithTracks::TearDown();
    }

    // The effect configuration is handed over before load_settings(), so it is at hand when the
    // stored slots are loaded. Loading also publishes the record, which is what the restart check
    // in the main test relies on.
    void makePage()
    {
        page = std::make_unique<settings_mixer_ui>();
        page->setEffectConfig(config);
        page->load_settings();
    }

    // A control of the page's form, which is built first.
    template <typename T>
    T *control(const char *name)
    {
        page->ensureForm();
        T *found = page->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Sets a state where a click would flip it, so the result does not depend on what was ticked
    // before.
    void tick(const char *name, bool on = true) { control<view::SvgCheckBox>(name)->setChecked(on); }

    // Selects by the data behind an entry, not by its position: 8 picks the fade of 8 beats
    // wherever it stands. An unknown value gives -1 from findData and leaves the box without a
    // selection.
    void choose(const char *box, int value)
    {
        QComboBox *combo = control<QComboBox>(box);
        combo->setCurrentIndex(combo->findData(value));
    }

    // What the engine's thread has queued is done when this returns.
    void settle()
    {
        // The order matters: events waiting on this thread may hand work to the engine, and the
        // empty job behind them returns only after that work.
        QCoreApplication::processEvents();
        onEngine(engine, [] {});
    }

    void ok()
    {
        // Checking takes over the page's values and saving writes them; the readers may ask the
        // engine only after settle().
        ASSERT_TRUE(page->check_settings());
        page->save_settings();
        settle();
    }

    // Automix with deck 1 holding a 20 s track at 120 BPM.
    void startAutomix()
    {
        ASSERT_TRUE(load(1, track(QStringLiteral("fade.wav"), 20.0)));
        onEngine(engine, [&] { engine->setAutomixRunning(true); });
    }

    // Where deck 1, played from 15 s, reports its song-end alert; automix ends.
    double automixAlertAt()
    {
        // Starting at 15 s keeps the wait short: 8 beats at 120 BPM last 4 s, so the alert is due
        // at 16 s.
        const double alertedAt = songEndAlertAt(1, 15.0);
        onEngine(engine, [&] {
            engine->setAutomixRunning(false);
            engine->getDeck(1)->stop();
        });
        return alertedAt;
    }

    void moveCrossfader(float position)
    {
        onEngine(engine, [&] { engine->setCrossfader(position); });
    }

    // Leaves the crossfader at 100, so a reader that needs another position has to move it first,
    // as the pitch-reset row does.
    Gains gains()
    {
        Gains measured{};
        const float positions[] = {0.0f, 50.0f, 100.0f};
        for (size_t i = 0; i < 3; ++i) {
            moveCrossfader(positions[i]);
            measured[i] = {ask(1, [](BassStream &d) { return d.getFade(); }),
                           ask(2, [](BassStream &d) { return d.getFade(); })};
        }
        return measured;
    }

    // The tolerance of 0.001 leaves room for expected gains written with four or five digits.
    void expectGains(const Gains &expected)
    {
        const Gains measured = gains();
        for (size_t i = 0; i < 3; ++i) {
            for (size_t side = 0; side < 2; ++side)
                EXPECT_NEAR(measured[i][side], expected[i][side], 1e-3) << "position " << i * 50 << " side " << side;
        }
    }

    BassStream *knobDeck() { return engine->getDeck(1); }

    // The filter-knob entry that is on for deck 1, -1 for none.
    int filterEntryOn()
    {
        // Searches on the engine's thread and stops at the first enabled entry. The row that puts
        // names[2] in slot 1 expects 3 here, so the entry numbers run one ahead of the name list.
        return ask(1, [](BassStream &d) {
            for (int i = 0; i < d.filterEffectCount(); ++i) {
                if (d.filterEffect(i)->isEnabled())
                    return i;
            }
            return -1;
        });
    }

    QString stored(SettingsCategory_enum category, const char *key)
    {
        return settings_manager::instance()->get_value(category, QString::fromLatin1(key));
    }

    // Borrowed from the engine and valid only as long as it is.
    audio::EffectConfig *config = nullptr;
    QStringList names;
    std::unique_ptr<settings_mixer_ui> page;
};

struct ApplyRow
{
    const char *what;
    std::function<void(MixerPageApply &)> change;
    // Given for each row because the pitch-reset switch is stored with the general settings
    // although it is on the mixer page.
    SettingsCategory_enum category;
    const char *key;
    // A function and not a plain text, because the effect names are known only once the fixture
    // has its engine.
    std::function<QString(const MixerPageApply &)> storedText;
    std::function<void(MixerPageApply &)> reader;
};

QString text(const char *value)
{
    return QString::fromLatin1(value);
}

TEST_F(MixerPageApply, EveryControlIsStoredReachesTheEngineAndSurvivesARestart)
{
    // The page starts from a fresh configuration: the mix curve at slope 0.5.
    expectGains(kMixGains);
    const ApplyRow rows[] = {
        {"scratch curve", [](MixerPageApply &t) { t.tick("radioScratch"); }, SETTINGS_MIXER, "crossfader_curve",
         [](auto &) { return text("1"); }, [](MixerPageApply &t) { t.expectGains({{{1, 0}, {1, 1}, {0, 1}}}); }},
        {"crossfader off", [](MixerPageApply &t) { t.tick("radioOff"); }, SETTINGS_MIXER, "crossfader_enabled",
         [](auto &) { return text("0"); }, [](MixerPageApply &t) { t.expectGains({{{1, 1}, {1, 1}, {1, 1}}}); }},
        {"hamster", [](MixerPageApply &t) { t.tick("hamsterCheckbox"); }, SETTINGS_MIXER, "hamster_enabled",
         [](auto &) { return text("1"); },
         [](MixerPageApply &t) { t.expectGains({{{0, 1}, {kMixCentre, kMixCentre}, {1, 0}}}); }},
        {"slope 25", [](MixerPageApply &t) { t.control<QSlider>("crossSlope")->setValue(25); }, SETTINGS_MIXER,
         "crossfader_slope", [](auto &) { return text("0.25"); },
         [](MixerPageApply &t) { t.expectGains({{{1, 0}, {0.99455f, 0.99455f}, {0, 1}}}); }},
        {"isolator EQ", [](MixerPageApply &t) { t.choose("_eqTypeComboBox", 1); }, SETTINGS_MIXER, "eq_type",
         [](auto &) { return text("1"); },
         [](MixerPageApply &t) { EXPECT_TRUE(t.ask(1, [](BassStream &d) { return d.isEqIsolator(); })); }},
        {"pre-fader effects", [](MixerPageApply &t) { t.tick("_routePreFaderRadioButton"); }, SETTINGS_MIXER,
         "effects_routing", [](auto &) { return text("0"); },
         [](MixerPageApply &t) { EXPECT_FALSE(t.ask(1, [](BassStream &d) { return d.effectsRoutingApplied(); })); }},
        {"Filter FX slot 1", [](MixerPageApply &t) { t.control<QComboBox>("_comboEffectSlot1")->setCurrentIndex(2); },
         SETTINGS_MIXER, "effects_slots",
         [](const MixerPageApply &t) {
             // Slot 1 now holds names[2] and the other three keep names 1 to 3, so one effect may
             // stand in two slots. Each name is followed by a semicolon, the last one too.
             return t.names[2] + QLatin1Char(';') + t.names[1] + QLatin1Char(';') + t.names[2] + QLatin1Char(';')
                    + t.names[3] + QLatin1Char(';');
         },
         [](MixerPageApply &t) { EXPECT_EQ(t.filterEntryOn(), 3); }},
        {"no pitch reset", [](MixerPageApply &t) { t.tick("_magicFadeEnabledRadioButton", false); }, SETTINGS_GENERAL,
         "magic_fade_pitch_reset", [](auto &) { return text("0"); },
         [](MixerPageApply &t) {
             // The magic fade switched on with the other side silent resets no tempo.
             t.moveCrossfader(0.0f);
             // Both toggles and the reading happen within one call on the engine's thread, so
             // nothing comes between them, and the magic fade is off again for the rows that
             // follow.
             EXPECT_FALSE(t.ask(1, [](BassStream &d) {
                 d.toggleMagicFade();
                 const bool running = d.isPitchResetRunning();
                 d.toggleMagicFade();
                 return running;
             }));
         }},
        {"fade of 2 bars",
         [](MixerPageApply &t) {
             // Automix already runs when the duration changes, so the row shows that the new value
             // reaches a fade that was set up with the old one.
             t.startAutomix();
             t.choose("_comboFadeDuration", 8);
         },
         SETTINGS_MIXER, "automix_fader_duration", [](auto &) { return text("8"); },
         // 8 beats at 120 BPM before the end of 20 s.
         [](MixerPageApply &t) { EXPECT_NEAR(t.automixAlertAt(), 16.0, 0.5); }},
    };
    for (const ApplyRow &row : rows) {
        SCOPED_TRACE(row.what);
        makePage();
        row.change(*this);
        ok();
        EXPECT_EQ(stored(row.category, row.key), row.storedText(*this));
        row.reader(*this);

        // A copy, because loading the page again below publishes a new record in its place.
        const cfg_mixer published = *app_settings::instance().current_cfg_mixer.get();
        EXPECT_EQ(fieldsOf(published), fieldsOf(page->values()));
        page.reset();
        settings_manager::save_and_close();
        // Without the file the reload could not prove that the values come from disk.
        ASSERT_TRUE(QFile::exists(home.dataFolder() + QStringLiteral("/config.xml")));
        makePage();
        EXPECT_EQ(fieldsOf(*app_settings::instance().current_cfg_mixer.get()), fieldsOf(published));

        // Back to the defaults for the next row.
        page->default_settings();
        control<QComboBox>("_comboEffectSlot1")->setCurrentIndex(0);
        ok();
    }
}

TEST_F(MixerPageApply, CancelWritesPublishesAndAnnouncesNothing)
{
    // Holding the pointer keeps the record alive, so the comparison at the end is by identity:
    // even an equal record published again would fail it.
    const std::shared_ptr<const cfg_mixer> before = app_settings::instance().current_cfg_mixer.get();
    const char *const keys[] = {"crossfader_curve", "crossfader_slope", "eq_type", "effects_routing",
                                "automix_fader_duration", "effects_slots"};
    QStringList storedBefore;
    for (const char *key : keys)
        storedBefore << stored(SETTINGS_MIXER, key);
    // Set up after the page has loaded, so only what the changes and the revert send is counted.
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    QSignalSpy sent(page.get(), &settings_mixer_ui::MixerValuesChanged);

    tick("radioScratch");
    control<QSlider>("crossSlope")->setValue(25);
    choose("_eqTypeComboBox", 1);
    tick("_routePreFaderRadioButton");
    choose("_comboFadeDuration", 64);
    control<QComboBox>("_comboEffectSlot2")->setCurrentIndex(0);
    page->revert_settings();
    // Saving after the revert must find nothing left to write, just as on the general page.
    page->save_settings();
    settle();

    QStringList storedAfter;
    for (const char *key : keys)
        storedAfter << stored(SETTINGS_MIXER, key);
    EXPECT_EQ(storedAfter, storedBefore);
    EXPECT_EQ(app_settings::instance().current_cfg_mixer.get(), before);
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(sent.count(), 0);
    // The page shows the stored values again and the engine mixes as before.
    EXPECT_EQ(fieldsOf(page->values()), fieldsOf(*before));
    EXPECT_TRUE(control<view::SvgCheckBox>("radioMix")->isChecked());
    expectGains(kMixGains);
}

} // namespace
} // namespace dj

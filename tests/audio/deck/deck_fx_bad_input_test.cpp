// Bad input to the deck's sound controls, end to end through the engine's
// action dispatcher: knob values far outside the control scale, unknown
// effect numbers, indexes and banks, and a stored effect bank naming effects
// that do not exist or holding garbage. Each is clamped into its range or
// refused with a log line; none crashes, clicks, or leaves a kill or an
// effect stuck on.

#include "tests/audio/support/master_capture_support.h"

#include "common/control_parameter.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::onEngine;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kUnit = 0;

control_value number(ControlValueKind kind, double value, QVariant extra = {})
{
    control_value v;
    v.kind = kind;
    v.value = value;
    v.hasValue = true;
    v.pressed = true;
    v.extra = std::move(extra);
    return v;
}

QString describe(const control_value &v)
{
    return QStringLiteral("kind %1, number %2, extra %3").arg(int(v.kind)).arg(v.value).arg(v.extra.toString());
}

// A value within the closed range of a parameter, whichever way round it runs.
bool within(double value, double a, double b)
{
    return std::isfinite(value) && value >= std::min(a, b) && value <= std::max(a, b);
}

// Whether the deck's units hold a sane state: every order entry and the
// current index address an effect, and every parameter is finite and in range.
::testing::AssertionResult unitsAreSane(BassStream &deck)
{
    for (int unit = 0; unit < BassStream::kEffectBanks; ++unit) {
        const int count = deck.effectCount(unit);
        for (const int index : deck.effectOrder(unit)) {
            if (index < 0 || index >= count)
                return ::testing::AssertionFailure() << "unit " << unit << " orders effect " << index << " of " << count;
        }
        for (int index = 0; index < count; ++index) {
            for (int param = 0; param < 6; ++param) {
                const ControlParameter *p = deck.effectParameter(unit, index, param);
                if (p && !(p->minimum == p->maximum || within(p->current, p->minimum, p->maximum)))
                    return ::testing::AssertionFailure() << "unit " << unit << " effect " << index << " parameter "
                                                         << param << " holds " << p->current << " outside "
                                                         << p->minimum << " .. " << p->maximum;
            }
        }
        const float wetness = deck.effectBankWetness(unit);
        if (!within(wetness, 0.0, 1.0))
            return ::testing::AssertionFailure() << "unit " << unit << " wetness " << wetness;
    }
    if (deck.effectCount(kUnit) > 0 && (deck.currentEffectIndex() < 0 || deck.currentEffectIndex() >= deck.effectCount(kUnit)))
        return ::testing::AssertionFailure() << "current effect index " << deck.currentEffectIndex();
    return ::testing::AssertionSuccess();
}

int enabledEffects(BassStream &deck, int unit)
{
    int on = 0;
    for (int index = 0; index < deck.effectCount(unit); ++index)
        on += deck.effectSlot(unit, index)->info.enabled ? 1 : 0;
    return on;
}

class DeckFxBadInput : public test::MasterCaptureEngine
{
protected:
    // Dispatches the action on deck 1 (or the channel) and returns the log
    // lines it wrote.
    QStringList dispatchLogged(UIActionEnum action, int channel, const control_value &value)
    {
        dj::test::LogCapture log;
        dispatch(engine, action, channel, value);
        return log.lines();
    }

    // unitsAreSane for the deck, asked in the engine thread.
    ::testing::AssertionResult sane(int deck)
    {
        ::testing::AssertionResult result = ::testing::AssertionSuccess();
        onEngine(engine, [&] { result = unitsAreSane(*engine->getDeck(deck)); });
        return result;
    }
};

// Knob values far outside the control scale are clamped to an end of the
// knob's range or refused with a log line; NaN and huge steps end inside the
// range too.
TEST_F(DeckFxBadInput, OutOfRangeKnobValuesAreClampedOrRefused)
{
    using Read = std::function<double(BassStream &)>;
    const auto deckParameter = [](DeckParameter which) {
        return Read([which](BassStream &d) { return d.parameter(which).current; });
    };
    const struct
    {
        const char *name;
        UIActionEnum action;
        int channel;
        Read read;
        double minimum, maximum;
    } knobs[] = {
        {"bass", UI_BASS, 1, deckParameter(DeckParameter::BassEq), -1.0, 1.0},
        {"medium", UI_MEDIUM, 1, deckParameter(DeckParameter::MidEq), -1.0, 1.0},
        {"high", UI_HIGH, 1, deckParameter(DeckParameter::TrebleEq), -1.0, 1.0},
        {"gain", UI_GAIN, 1, deckParameter(DeckParameter::Gain), -24.0, 6.0},
        {"filter knob", UI_SET_PASS_FILTER_AMOUNT, 1, deckParameter(DeckParameter::FilterAmount), -1.0, 1.0},
        {"bank wetness", UI_BANK_WETNESS, kUnit + 1, [](BassStream &d) { return double(d.effectBankWetness(kUnit)); },
         0.0, 1.0},
    };
    const struct
    {
        control_value value;
        bool outsideTheScale;
    } values[] = {
        {number(CV_SET, 1e12), true},       {number(CV_SET, -1e12), true},
        {number(CV_SET, 40000.0), true},    {number(CV_SET, -1.0), true},
        {number(CV_SET, kNaN), false},      {number(CV_INCREMENT, 1e12), false},
        {number(CV_DECREMENT, 1e12), false}, {number(CV_INCREMENT, kNaN), false},
    };
    for (const auto &knob : knobs) {
        for (const auto &v : values) {
            SCOPED_TRACE(std::string(knob.name) + ", " + describe(v.value).toStdString());
            const double before = ask(1, knob.read);
            const QStringList lines = dispatchLogged(knob.action, knob.channel, v.value);
            const double now = ask(1, knob.read);
            EXPECT_TRUE(within(now, knob.minimum, knob.maximum)) << now;
            // A value off the scale is clamped to an end of the knob's range,
            // or refused, and then the log says so.
            if (v.outsideTheScale && now != knob.minimum && now != knob.maximum) {
                EXPECT_EQ(now, before);
                EXPECT_FALSE(lines.isEmpty()) << "refused without a log line";
            }
        }
    }
    ASSERT_TRUE(sane(1));

    // An effect parameter: the huge values leave every parameter in range.
    for (const auto &v : values) {
        SCOPED_TRACE(describe(v.value).toStdString());
        dispatch(engine, UI_SET_EFFECT_PARAM1, kUnit + 1, v.value);
        EXPECT_TRUE(sane(1));
    }
}

// Effect numbers, indexes and banks that address nothing change nothing (an
// effect number outside the order list addresses the current effect, as the
// deck's units define); an index outside a unit is refused with a log line.
TEST_F(DeckFxBadInput, UnknownEffectNumbersIndexesAndBanksChangeNothing)
{
    const int count = ask(1, [](BassStream &d) { return d.effectCount(kUnit); });
    ASSERT_GT(count, 3);
    const struct
    {
        const char *name;
        UIActionEnum action;
        int channel;
        control_value value;
        bool refusedWithALog;
    } cases[] = {
        {"select an index past the unit", UI_EFFECT_SELECT, 1, number(CV_SET, 1.0, count + 5), true},
        {"select a negative index", UI_EFFECT_SELECT, 1, number(CV_SET, 2.0, -3), true},
        {"select into slot 99", UI_EFFECT_SELECT, 1, number(CV_SET, 99.0, 1), false},
        {"select on bank 3", UI_EFFECT_SELECT, 3, number(CV_SET, 1.0, 1), false},
        {"enable on bank 3", UI_ENABLE_EFFECT, 3, number(CV_SET, 1.0), false},
        {"enable on channel -1", UI_ENABLE_EFFECT, -1, number(CV_SET, 1.0), false},
        {"toggle on bank 0", UI_TOGGLE_EFFECT, 0, number(CV_SET, 1.0), false},
        {"toggle bank 7", UI_TOGGLE_EFFECT_BANK, 1, number(CV_SET, 7.0), false},
        {"toggle bank -1 on all decks", UI_TOGGLE_EFFECT_BANK, 0, number(CV_SET, -1.0), false},
        {"set bank \"x\"", UI_SET_EFFECT_BANK, 1, [] {
             control_value v = number(CV_SET, 1.0);
             v.text = QStringLiteral("x");
             return v;
         }(), false},
        {"parameter of slot 99", UI_SET_EFFECT_PARAM1, 1, number(CV_SET, 16000.0, 99), false},
        {"limits of slot 7", UI_SET_LIMITS_PARAM1, 1, number(CV_SET, 100.0, 7), false},
        {"browse to a missing name", UI_BROWSE_EFFECT, 1, [] {
             control_value v = number(CV_STRING, 0.0);
             v.text = QStringLiteral("No such effect");
             return v;
         }(), false},
        {"reset effects of bank 5", UI_RESET_ALL_EFFECTS, 5, number(CV_SET, 1.0), false},
        {"macro amount of bank 9", UI_SET_MACRO_FX_AMOUNT, 9, number(CV_SET, 1e12), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QVector<int> orderBefore = ask(1, [](BassStream &d) { return d.effectOrder(kUnit); });
        const bool bankBefore = ask(1, [](BassStream &d) { return d.isEffectBankActive(kUnit, false); });
        const QStringList lines = dispatchLogged(c.action, c.channel, c.value);
        EXPECT_TRUE(sane(1));
        EXPECT_EQ(ask(1, [](BassStream &d) { return enabledEffects(d, kUnit) + enabledEffects(d, 1); }), 0);
        EXPECT_EQ(ask(1, [](BassStream &d) { return d.isEffectBankActive(kUnit, false); }), bankBefore);
        if (c.refusedWithALog) {
            EXPECT_EQ(ask(1, [](BassStream &d) { return d.effectOrder(kUnit); }), orderBefore);
            EXPECT_FALSE(lines.isEmpty()) << "no log line";
        }
    }

    // Numbers outside the order list address the current effect; one disable
    // of the same number undoes the enable: no effect stays on.
    for (const double n : {99.0, -3.0, 0.0, kNaN, 1e12}) {
        SCOPED_TRACE(n);
        dispatch(engine, UI_ENABLE_EFFECT, kUnit + 1, number(CV_SET, n));
        dispatch(engine, UI_DISABLE_EFFECT, kUnit + 1, number(CV_SET, n));
        EXPECT_EQ(ask(1, [](BassStream &d) { return enabledEffects(d, kUnit); }), 0);
        EXPECT_TRUE(sane(1));
    }
}

// A stored bank whose entries name effects the configuration does not hold,
// or hold garbage, restores an order of existing effects and parameters in
// range, with a log line; its slots then work.
class DeckFxBadStoredBank : public DeckFxBadInput
{
protected:
    void SetUp() override
    {
        QMap<QString, QString> bank;
        bank.insert(QStringLiteral("effect0"), QStringLiteral("9999 0 32766 0.5 0.5 0.5 0.5 0.5 0.5"));
        bank.insert(QStringLiteral("effect1"), QStringLiteral("-7 nan inf 1e30 -1e30 nan inf -inf 0"));
        bank.insert(QStringLiteral("effect2"), QStringLiteral("garbage words here"));
        bank.insert(QStringLiteral("effect3"), QString());
        settings_manager::instance()->set_value_map(SETTINGS_AUDIO, QStringLiteral("FX-effect-1"), bank);
        settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("fx-deck-assigments-bank-1"),
                                                QStringLiteral("1,x,,-3,7,9"));
        m_log = std::make_unique<dj::test::LogCapture>();
        MasterCaptureEngine::SetUp();
        m_startLines = m_log->lines();
        m_log.reset();
    }

    QStringList m_startLines;

private:
    std::unique_ptr<dj::test::LogCapture> m_log;
};

TEST_F(DeckFxBadStoredBank, RestoresExistingEffectsInRangeWithALogLine)
{
    for (int deck = 1; deck <= 4; ++deck) {
        SCOPED_TRACE(deck);
        EXPECT_TRUE(sane(deck));
        EXPECT_EQ(ask(deck, [](BassStream &d) { return enabledEffects(d, kUnit); }), 0);
    }
    EXPECT_TRUE(std::any_of(m_startLines.begin(), m_startLines.end(),
                            [](const QString &line) { return line.contains(QStringLiteral("Stored effect bank entry")); }))
        << m_startLines.join(QLatin1Char('\n')).toStdString();

    // The three slots switch on and off.
    for (int slot = 1; slot <= 3; ++slot) {
        SCOPED_TRACE(slot);
        dispatch(engine, UI_ENABLE_EFFECT, kUnit + 1, number(CV_SET, slot));
        EXPECT_EQ(ask(1, [](BassStream &d) { return enabledEffects(d, kUnit); }), 1);
        dispatch(engine, UI_DISABLE_EFFECT, kUnit + 1, number(CV_SET, slot));
        EXPECT_EQ(ask(1, [](BassStream &d) { return enabledEffects(d, kUnit); }), 0);
    }
}

// The sound through the bad input: a playing 100 Hz sine stays free of clicks
// while the refused input arrives, and comes back to its level once the
// toggled kills, effects and filter have been toggled back.
TEST_F(DeckFxBadInput, TheSoundNeitherClicksNorStaysKilledOrFiltered)
{
    constexpr double kFrequency = 100.0;
    // Long enough for the 1.6 s the test pulls; the deck decodes on while it plays.
    const QString sine = writeTrack(QStringLiteral("sine.wav"), dj::test::makeSine(kFrequency, 4.0, kRate));
    ASSERT_FALSE(sine.isEmpty());
    setLevels(1, 80.0f, 1.0f);
    ASSERT_TRUE(load(1, sine, qint64(2.0 * kRate)));
    holdClock();
    dispatch(engine, UI_PLAY, 1, buttonValue(true));
    const int settle = 4096;
    pullMaster(settle);
    // 0.5 at 0.8, one step of the sine at most 2 pi f 0.4 / rate (0.006).
    const std::vector<float> clean = pullMaster(4096);
    const auto level = [](const std::vector<float> &stereo) {
        float p = 0.0f;
        for (size_t i = 0; i < stereo.size(); i += 2)
            p = std::max(p, std::fabs(stereo[i]));
        return p;
    };
    const auto largestStep = [](const std::vector<float> &stereo) {
        float step = 0.0f;
        for (size_t i = 2; i < stereo.size(); i += 2)
            step = std::max(step, std::fabs(stereo[i] - stereo[i - 2]));
        return step;
    };
    ASSERT_NEAR(level(clean), 0.4f, 0.01f);

    // Refused input between the blocks: the sound goes on untouched.
    const struct
    {
        UIActionEnum action;
        int channel;
        control_value value;
    } refused[] = {
        {UI_EFFECT_SELECT, 1, number(CV_SET, 1.0, 9999)},
        {UI_TOGGLE_EFFECT_BANK, 1, number(CV_SET, 7.0)},
        {UI_ENABLE_EFFECT, 3, number(CV_SET, 1.0)},
        {UI_SET_EFFECT_PARAM1, 1, number(CV_SET, 1e12, 99)},
        {UI_BANK_WETNESS, 4, number(CV_SET, kNaN)},
    };
    std::vector<float> during;
    for (const auto &r : refused) {
        dispatch(engine, r.action, r.channel, r.value);
        const std::vector<float> block = pullMaster(1024);
        during.insert(during.end(), block.begin(), block.end());
    }
    EXPECT_NEAR(level(during), level(clean), 0.01f);
    EXPECT_LT(largestStep(during), 0.01f) << "a click";

    // Toggles with odd values, each undone by its twin: kills, an effect, the
    // filter knob's filter and the magic fade; EQ values beyond the scale and
    // an EQ reset.
    const struct
    {
        UIActionEnum action;
        int channel;
        control_value value;
    } toggled[] = {
        {UI_KILL_BASS, 1, number(CV_SET, kNaN)},       {UI_KILL_BASS, 1, number(CV_SET, -1e12)},
        {UI_KILL_MEDIUM, 1, buttonValue(false)},       {UI_KILL_MEDIUM, 1, number(CV_INCREMENT, 1e12)},
        {UI_ENABLE_EFFECT, 1, number(CV_SET, 1e12)},   {UI_DISABLE_EFFECT, 1, number(CV_SET, 1e12)},
        {UI_SET_PASS_FILTER_AMOUNT, 1, number(CV_SET, 1e12)},
        {UI_TOGGLE_PASS_FILTER, 1, number(CV_SET, kNaN)}, {UI_TOGGLE_PASS_FILTER, 1, number(CV_SET, kNaN)},
        {UI_SET_PASS_FILTER_AMOUNT, 1, number(CV_RESET, 0.0)},
        {UI_MAGIC_FADE, 1, number(CV_SET, kNaN)},      {UI_MAGIC_FADE, 1, number(CV_SET, kNaN)},
        {UI_BASS, 1, number(CV_SET, 1e12)},            {UI_HIGH, 1, number(CV_SET, -1e12)},
        {UI_EQ_RESET, 1, number(CV_SET, kNaN)},
    };
    for (const auto &t : toggled) {
        dispatch(engine, t.action, t.channel, t.value);
        pullMaster(512);
    }
    EXPECT_TRUE(sane(1));
    EXPECT_EQ(ask(1, [](BassStream &d) { return enabledEffects(d, kUnit) + enabledEffects(d, 1); }), 0);
    EXPECT_FALSE(ask(1, [](BassStream &d) { return d.isFilterEffectOn(); }));
    EXPECT_FALSE(ask(1, [](BassStream &d) { return d.isMagicFadeOn(); }));
    // The effects' and the filter's off ramps (up to 0.5 s) run out.
    pullMaster(kRate);
    const std::vector<float> after = pullMaster(4096);
    EXPECT_NEAR(level(after), level(clean), 0.01f) << "a kill, effect or filter stayed on";
    EXPECT_LT(largestStep(after), 0.01f);
}

} // namespace
} // namespace dj::audio

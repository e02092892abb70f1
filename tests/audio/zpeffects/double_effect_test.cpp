// The double effect: its halves behind one bipolar knob, its deck bindings and
// its XML.

#include "audio/zpeffects/caudio_double_effect.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/ui_actions.h"
#include "tests/audio/zpeffects/effect_xml_support.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>

namespace dj::audio {
namespace {

// What both halves should look like after a knob move. The targets are the values of parameter 0
// on each half, on a scale of 0 to 1000 in these tests.
struct Halves
{
    bool leftOn;
    bool rightOn;
    float leftTarget;
    float rightTarget;
};

// Reads the halves back through the effect's own accessors. The checks are non-fatal, so one wrong
// half still lets the other be reported.
void expectHalves(const CAudioDoubleEffect &effect, const Halves &halves)
{
    EXPECT_EQ(effect.leftEffect()->isEnabled(), halves.leftOn);
    EXPECT_EQ(effect.rightEffect()->isEnabled(), halves.rightOn);
    EXPECT_FLOAT_EQ(effect.leftEffect()->getParamValue(0), halves.leftTarget);
    EXPECT_FLOAT_EQ(effect.rightEffect()->getParamValue(0), halves.rightTarget);
}

// Builds the expected binding with the same keyword parser that the code under test relies on, so
// an unknown keyword gives equal actions on both sides of a comparison.
DeckEffectConfig binding(const char *keyword, int option, QVector<QPointF> curve)
{
    DeckEffectConfig config;
    config.action = common::parseUIAction(QString::fromLatin1(keyword));
    config.option = option;
    config.curve = std::move(curve);
    return config;
}

// Compares field by field, so a failure shows which part of the binding differs. The order of the
// curve points counts.
void expectBinding(const DeckEffectConfig &actual, const DeckEffectConfig &expected)
{
    EXPECT_EQ(actual.action, expected.action);
    EXPECT_EQ(actual.option, expected.option);
    EXPECT_EQ(actual.curve, expected.curve);
}

// The caller supplies the document, which keeps it in scope for as long as the test uses the
// returned element.
QDomElement parse(QDomDocument &document, const char *text)
{
    return test::parsedElement(document, QString::fromLatin1(text));
}

TEST(DoubleEffect, ANewDoubleEffectHasBipolarKnobs)
{
    CAudioDoubleEffect effect(12000, 100);
    EXPECT_FALSE(effect.isCopy());
    EXPECT_FALSE(effect.isEnabled());
    EXPECT_EQ(effect.GetParamCount(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(effect.GetParamMin(i), -1.0f);
        EXPECT_EQ(effect.GetParamMax(i), 1.0f);
        EXPECT_EQ(effect.GetParamDefault(i), 0.0f);
        EXPECT_EQ(effect.getParamValue(i), 0.0f);
    }
    // Index 6 is one past the last knob: both bounds answer 100000 and the default answers 0
    // instead of failing.
    EXPECT_EQ(effect.GetParamMin(6), 100000.0f);
    EXPECT_EQ(effect.GetParamMax(6), 100000.0f);
    EXPECT_EQ(effect.GetParamDefault(6), 0.0f);
    // The first argument picks the bound and the second the knob. All three values of knob 1 are
    // moved off their defaults so that the reset has something to undo.
    effect.SetParamRange(0, 1, -0.5f);
    effect.SetParamRange(1, 1, 0.5f);
    effect.SetParamRange(2, 1, 0.25f);
    effect.ResetParamRanges();
    EXPECT_EQ(effect.GetParamMin(1), -1.0f);
    EXPECT_EQ(effect.GetParamMax(1), 1.0f);
    EXPECT_EQ(effect.GetParamDefault(1), 0.0f);

    EXPECT_EQ(effect.leftEffect()->getName(), QStringLiteral("Left effect"));
    EXPECT_EQ(effect.rightEffect()->getName(), QStringLiteral("Right effect"));
    // The two constructor arguments reach the halves as priority values: 12000 at level 0 and 100
    // at level 1.
    EXPECT_EQ(effect.leftEffect()->priorityValue(0), 12000);
    EXPECT_EQ(effect.rightEffect()->priorityValue(1), 100);
}

// One effect goes through all the steps, so each expected row also holds what the earlier steps
// left in the half that is not being driven.
TEST(DoubleEffect, TheKnobCrossesFromTheLeftHalfToTheRight)
{
    struct Step
    {
        float value;
        Halves halves;
    };
    // Below zero the left target is 1000 x (1 + knob), so -0.5 gives 500 and -1 gives 0. Above
    // zero the right target is 1000 x knob, so 0.25 gives 250. Zero switches both halves off and
    // writes neither target, which is why 500 and 250 survive the third step.
    const Step enabled[] = {
        {-0.5f, {true, false, 500.0f, 0.0f}},
        {0.25f, {false, true, 500.0f, 250.0f}},
        {0.0f, {false, false, 500.0f, 250.0f}},
        {-1.0f, {true, false, 0.0f, 250.0f}},
        {1.0f, {false, true, 0.0f, 1000.0f}},
    };
    CAudioDoubleEffect effect(12000, 100);
    // The call returns false although it does switch the effect on, so its result must not be read
    // as the new state.
    EXPECT_FALSE(effect.SetEnabled(true));
    for (const Step &step : enabled) {
        SCOPED_TRACE(step.value);
        effect.SetParam(0, step.value);
        EXPECT_EQ(effect.getParamValue(0), step.value);
        expectHalves(effect, step.halves);
    }
}

// The targets follow the same mapping as in an enabled effect, but neither half may switch on
// until the effect itself does.
TEST(DoubleEffect, WhileDisabledTheKnobMovesTheHalvesWithoutSwitching)
{
    CAudioDoubleEffect effect(12000, 100);
    effect.SetParam(0, -0.5f);
    expectHalves(effect, {false, false, 500.0f, 0.0f});
    effect.SetParam(0, 0.25f);
    expectHalves(effect, {false, false, 500.0f, 250.0f});
    effect.SetParam(0, 0.0f);
    expectHalves(effect, {false, false, 500.0f, 250.0f});
}

// The knob is set first, while the effect is off, so SetEnabled has to choose the half from the
// stored value rather than from a knob movement.
TEST(DoubleEffect, SwitchingOnPicksTheHalfOfTheFirstKnob)
{
    struct Case
    {
        float knob;
        bool leftOn;
        bool rightOn;
    };
    // At exactly zero the effect counts as enabled while both of its halves stay off.
    const Case cases[] = {{0.0f, false, false}, {-0.3f, true, false}, {0.7f, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.knob);
        CAudioDoubleEffect effect(12000, 100);
        effect.SetParam(0, c.knob);
        EXPECT_FALSE(effect.SetEnabled(true));
        EXPECT_TRUE(effect.isEnabled());
        EXPECT_EQ(effect.leftEffect()->isEnabled(), c.leftOn);
        EXPECT_EQ(effect.rightEffect()->isEnabled(), c.rightOn);
        // Switching off clears both halves whatever the knob says. The knob keeps its value.
        EXPECT_FALSE(effect.SetEnabled(false));
        EXPECT_FALSE(effect.leftEffect()->isEnabled());
        EXPECT_FALSE(effect.rightEffect()->isEnabled());
    }
}

TEST(DoubleEffect, TheValueTextNamesTheKnob)
{
    CAudioDoubleEffect effect(12000, 100);
    // The text is built from the index and not from the value: every knob is still at 0 here, yet
    // the texts differ.
    EXPECT_EQ(effect.GetParamText(3), QStringLiteral("Filter param 3"));
    EXPECT_EQ(effect.GetParamText(0), QStringLiteral("Filter param 0"));
    EXPECT_EQ(effect.GetParamText(6), QString());
    EXPECT_TRUE(effect.GetParamName(0).startsWith(QStringLiteral("Param ")));
}

// Covers both directions of the text form: an action, an optional option after a bar, then curve
// points written as XxY and separated by semicolons.
TEST(DoubleEffect, BindingTexts)
{
    struct Case
    {
        const char *text;
        DeckEffectConfig binding;
    };
    // A missing or non-numeric option reads as 0, and the last semicolon may be absent. A point
    // needs exactly two numbers: of "0.5x0.25;junk;1x;x1;1x2x3;;" only (0.5, 0.25) is kept, and
    // the bad entries are skipped without ending the list. An unknown action still keeps its
    // option and curve.
    const Case cases[] = {
        {"key|0;0x0;1x1;", binding("key", 0, {{0, 0}, {1, 1}})},
        {"key;0x0;1x1", binding("key", 0, {{0, 0}, {1, 1}})},
        {"key|2;0.5x0.25;junk;1x;x1;1x2x3;;", binding("key", 2, {{0.5, 0.25}})},
        {"key|many;", binding("key", 0, {})},
        {"no such action|1;0x1", binding("no such action", 1, {{0, 1}})},
        {"|", binding("", 0, {})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        expectBinding(CAudioDoubleEffect::parseDeckEffect(QString::fromLatin1(c.text)), c.binding);
    }
    // Guards the table above: if "key" were unknown, its action comparisons would pass without
    // proving anything.
    EXPECT_NE(common::parseUIAction(QStringLiteral("key")), UI_NOTHING);
    // Writing puts out the option even when it is 0 and ends each point with a semicolon, so
    // "key;0x0;1x1" would come back in the longer form.
    EXPECT_EQ(CAudioDoubleEffect::deckEffectToString(binding("key", 0, {{0, 0}, {1, 1}})),
              QStringLiteral("key|0;0x0;1x1;"));
    // Numbers are written with six significant digits, so 0.1234567 becomes 0.123457 and a finer
    // curve does not survive saving exactly.
    EXPECT_EQ(CAudioDoubleEffect::deckEffectToString(binding("key", 3, {{0.1234567, 1e-7}})),
              QStringLiteral("key|3;0.123457x1e-07;"));
}

// The attributes are numbered from 1 and reading stops at the first missing number, so
// deck-effect3 is ignored here because there is no deck-effect2.
TEST(DoubleEffect, LoadXmlReadsBindingsUntilTheFirstGap)
{
    QDomDocument document;
    QDomElement element = parse(document, "<double-effect name=\"KEY\" deck-effect1=\"key|0;0x0;1x1;\" "
                                          "deck-effect3=\"key|1;0x1;\"/>");
    CAudioDoubleEffect effect(12000, 100);
    // Loading must replace this earlier binding, not append to it; otherwise the list would hold
    // two entries below.
    effect.setDeckEffectConfigs({binding("key", 5, {})});
    effect.LoadXml(element, false);
    EXPECT_EQ(effect.getName(), QStringLiteral("KEY"));
    const DeckEffectConfigList configs = effect.getDeckEffectConfigs();
    // Fatal, because the next check indexes the list.
    ASSERT_EQ(configs.size(), 1);
    expectBinding(configs[0], binding("key", 0, {{0, 0}, {1, 1}}));
}

// Only effect elements count, in document order: the comment and the unknown element between them
// are passed over, and a third effect changes neither half.
TEST(DoubleEffect, LoadXmlGivesTheFirstTwoEffectsToTheHalves)
{
    QDomDocument document;
    QDomElement element = parse(document, "<double-effect name=\"FILTER\"><!-- halves -->"
                                          "<effect name=\"Left Filter\" on-transition-time=\"20\"/>"
                                          "<other/>"
                                          "<effect name=\"Right Filter\" priority=\"1\" hidden=\"1\"/>"
                                          "<effect name=\"Third\"/></double-effect>");
    CAudioDoubleEffect effect(12000, 100);
    EXPECT_FALSE(effect.isHidden());
    effect.LoadXml(element, false);
    EXPECT_EQ(effect.leftEffect()->getName(), QStringLiteral("Left Filter"));
    EXPECT_EQ(effect.leftEffect()->getOnTransitionTime(), 20);
    EXPECT_EQ(effect.rightEffect()->getName(), QStringLiteral("Right Filter"));
    EXPECT_EQ(effect.rightEffect()->priorityLevel(), 1);
    // The double-effect element has no hidden attribute of its own; the one on the right half is
    // enough to hide the whole effect.
    EXPECT_TRUE(effect.isHidden());
}

// The order of the children matters, since loading gives the first effect to the left half and the
// second to the right.
TEST(DoubleEffect, SaveXmlWritesBindingsAndBothHalves)
{
    CAudioDoubleEffect effect(12000, 100);
    effect.setName(QStringLiteral("KEYDELAY"));
    effect.setDeckEffectConfigs({binding("key", 0, {{0, 0}, {1, 1}}), binding("key", 1, {{0.5, 0.75}})});
    effect.leftEffect()->setName(QStringLiteral("L"));
    effect.rightEffect()->setName(QStringLiteral("R"));
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("effects"));
    QDomElement saved = effect.SaveXml(root);
    EXPECT_EQ(saved.tagName(), QStringLiteral("double-effect"));
    EXPECT_EQ(saved.attribute(QStringLiteral("name")), QStringLiteral("KEYDELAY"));
    EXPECT_EQ(saved.attribute(QStringLiteral("deck-effect1")), QStringLiteral("key|0;0x0;1x1;"));
    EXPECT_EQ(saved.attribute(QStringLiteral("deck-effect2")), QStringLiteral("key|1;0.5x0.75;"));
    EXPECT_FALSE(saved.hasAttribute(QStringLiteral("deck-effect3")));
    const QDomElement left = saved.firstChildElement();
    const QDomElement right = left.nextSiblingElement();
    EXPECT_EQ(left.tagName(), QStringLiteral("effect"));
    EXPECT_EQ(left.attribute(QStringLiteral("name")), QStringLiteral("L"));
    EXPECT_EQ(right.attribute(QStringLiteral("name")), QStringLiteral("R"));
    EXPECT_TRUE(right.nextSibling().isNull());

    // And back.
    const QString text = test::savedText(effect);
    QDomDocument reread;
    // The saved text has an enclosing element, so the double effect is its first child.
    QDomElement element = test::parsedElement(reread, text).firstChildElement();
    CAudioDoubleEffect loaded(12000, 100);
    loaded.LoadXml(element, false);
    // Comparing the texts covers all that is saved, halves included. The curve values used here
    // are short enough to lose nothing in writing.
    EXPECT_EQ(test::savedText(loaded), text);
}

// A copy starts with the template's name, id, values, ranges and bindings, and later changes reach
// it by two routes: directly for the halves, by signal for the bindings.
TEST(DoubleEffect, ACopyFollowsItsTemplatesBindings)
{
    CAudioDoubleEffect effect(12000, 100);
    effect.setName(QStringLiteral("KEY"));
    effect.SetParam(2, 0.5f);
    effect.SetParamRange(1, 2, 0.75f);
    effect.setDeckEffectConfigs({binding("key", 0, {{0, 0}, {1, 1}})});
    effect.rightEffect()->setOnTransitionTime(10);

    // The template becomes the parent of the copy and so deletes it, which is why the test does
    // not.
    auto *copy = static_cast<CAudioDoubleEffect *>(effect.Clone());
    EXPECT_EQ(copy->parent(), &effect);
    EXPECT_TRUE(copy->isCopy());
    EXPECT_EQ(copy->getName(), QStringLiteral("KEY"));
    EXPECT_EQ(copy->getUniqueId(), effect.getUniqueId());
    EXPECT_EQ(copy->getParamValue(2), 0.5f);
    EXPECT_EQ(copy->GetParamMax(2), 0.75f);
    ASSERT_EQ(copy->getDeckEffectConfigs().size(), 1);
    EXPECT_TRUE(copy->rightEffect()->isCopy());
    EXPECT_EQ(copy->rightEffect()->getOnTransitionTime(), 10);

    // The halves follow the template's halves; the bindings follow configChanged.
    effect.leftEffect()->setOffTransitionTime(77);
    EXPECT_EQ(copy->leftEffect()->getOffTransitionTime(), 77);
    {
        // The lock covers only the replacement of the list. The inner scope releases it before
        // configChanged is emitted, so the slots do not run with it held here.
        QMutexLocker locker(&effect.configLock());
        effect.setDeckEffectConfigs({binding("key", 1, {{0, 1}}), binding("key", 0, {})});
    }
    // Until the signal arrives the copy still has its old single binding.
    EXPECT_EQ(copy->getDeckEffectConfigs().size(), 1);
    // The new list is expected right after this line with no event loop running, so the copy has
    // to update within the emit.
    emit effect.configChanged(&effect);
    const DeckEffectConfigList configs = copy->getDeckEffectConfigs();
    ASSERT_EQ(configs.size(), 2);
    expectBinding(configs[0], binding("key", 1, {{0, 1}}));
}

// Incomplete or misplaced elements must leave a usable effect with no bindings and no filters, and
// not hidden.
TEST(DoubleEffect, BadDoubleEffectXmlGivesTheDefaults)
{
    // In the second input the empty deck-effect1 counts as a gap, so the valid deck-effect2 is not
    // read. In the last one, a filter outside an effect and an effect nested in another add no
    // filters to either half.
    const char *const inputs[] = {
        "<double-effect/>",
        "<double-effect deck-effect1=\"\" deck-effect2=\"key|0;0x0;\"/>",
        "<double-effect><effect/></double-effect>",
        "<double-effect><filter name=\"ParamEQ\"/><effect><effect/></effect></double-effect>",
    };
    for (const char *input : inputs) {
        SCOPED_TRACE(input);
        QDomDocument document;
        QDomElement element = parse(document, input);
        CAudioDoubleEffect effect(12000, 100);
        effect.LoadXml(element, false);
        EXPECT_TRUE(effect.getDeckEffectConfigs().isEmpty());
        EXPECT_TRUE(effect.leftEffect()->getFilters().isEmpty());
        EXPECT_TRUE(effect.rightEffect()->getFilters().isEmpty());
        EXPECT_FALSE(effect.isHidden());
    }
}

} // namespace
} // namespace dj::audio

// The effect configuration: the built-in effect list and the other built-in
// effect files, the user's fx.xml in configuration-from-file mode, the error
// box, the write-back in developer mode and the list operations.
#include "audio/zpeffects/caudio_double_effect.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "audio/zpeffects/effect_config.h"
#include "audio/zpeffects/zpfilterbase.h"
#include "common/app_settings.h"
#include "tests/audio/zpeffects/effect_files_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/nested_xml.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace dj::audio {
namespace {

using test::EffectFiles;

// One half of a table row: priority level, on and off times, and the chain as
// "filter name:mapped filter parameters" (the parameters effect knob 1 drives).
struct Half
{
    // A level, 0 or 1, not the engine's priority number; expectHalf turns it into kPriorityLevel0
    // or kPriorityLevel1 when it checks priority().
    int priority;
    // Milliseconds, in the order on, off, so {0, 10, 2000, ...} means 10 ms to fade in and 2000 ms
    // to fade out.
    int onMs, offMs;
    // Filters in processing-list order. Nothing after the colon, as in "ParamEQ:", means the
    // filter is there but knob 1 moves none of its parameters. An empty list means an effect with
    // no filters, as in "No Effect".
    QStringList chain;
};

// Rows are filled by position, so the order of these fields is part of the table's format. A row
// that sets keyBinding must also spell out halfNames, even when it only repeats the default, as
// KEYDELAY does.
struct BuiltIn
{
    // Case matters: "Flanger" and "FLANGER" are two different entries, one single and one double.
    const char *name;
    bool isDouble;
    // Both numbers count from 0, so "2;1" in the Flanger row is the third filter and its second
    // parameter. The numbers in Half::chain count from 1 instead.
    const char *textSource; // "filter;parameter" of knob 1, or empty
    // For a single effect this describes the whole effect and right stays empty.
    Half left;
    Half right; // double effects only
    // The names of the left and right half, split at the bar; the bar therefore cannot occur
    // inside a name.
    const char *halfNames = "Left Filter|Right Filter";
    bool keyBinding = false;
};

const QString P = QStringLiteral("ParamEQ");

// A row's position is the index the effect must have in the configuration, so rows must not be
// sorted or regrouped. There are 18 single effects followed by 17 double ones, 35 in all, and the
// count for fx.xml in BuiltInEffectsWriteTheirOwnElements has to change along with this table.
const std::vector<BuiltIn> &builtInTable()
{
    // Built on the first call and kept until the program ends, so callers can hold the reference.
    static const std::vector<BuiltIn> table = {
        {"Gate", false, "0;2", {0, 10, 10, {"Gater:2,3"}}, {}},
        {"TransDelay", false, "", {1, 2, 10000, {"Delay:4,5,7", "ParamEQ:1"}}, {}},
        {"FadeToGrey", false, "", {1, 10, 20, {"ParamEQ:1,2", "ParamEQ:1,2", "Delay:4,5,6"}}, {}},
        {"BeatDelay", false, "0;2", {1, 10, 2000, {"Delay:3"}}, {}},
        {"Flanger", false, "2;1", {0, 10, 10, {"ParamEQ:", "ParamEQ:", "ChorusFlanger:2"}}, {}},
        {"Phaser", false, "1;1", {0, 10, 10, {"ParamEQ:", "Phaser:2"}}, {}},
        {"PeakFilter", false, "0;0", {0, 10, 10, {"ParamEQ:1,3"}}, {}},
        {"Reverb Plate", false, "", {1, 250, 500, {"Reverb Fast:1"}}, {}},
        {"Reverb Hall", false, "", {1, 50, 1000, {"Reverb Fast:1"}}, {}},
        {"Bitcrusher", false, "", {0, 1, 1, {"BitCrush:1", "ParamEQ:1"}}, {}},
        {"Chorus", false, "0;1", {0, 2, 2, {"ChorusFlanger:2"}}, {}},
        {"LPFilter", false, "0;0", {0, 10, 10, {"ParamEQ:1,2"}}, {}},
        {"HPFilter", false, "0;0", {1, 10, 10, {"ParamEQ:1,2"}}, {}},
        {"Echo", false, "0;2", {1, 2, 500, {"Delay:3"}}, {}},
        {"PhoneVOX", false, "", {0, 10, 10, {"ParamEQ:", "ParamEQ:1", "ParamEQ:1"}}, {}},
        {"DubDelay", false, "", {1, 10, 3500, {"Delay:4,6"}}, {}},
        {"WashOut", false, "0;2", {1, 1, 10, {"LoopRoll:2,3", "Resonance High Pass:3,4", "BitCrush:1"}}, {}},
        {"No Effect", false, "", {0, 2, 2, {}}, {}},
        {"FILTER", true, "", {0, 20, 20, {"ParamEQ:1"}}, {0, 20, 20, {"ParamEQ:1,2"}}},
        {"FADETOGREY", true, "", {1, 20, 20, {"ParamEQ:1", "ParamEQ:1", "Delay:4,5,6"}},
         {1, 10, 20, {"ParamEQ:1,2", "ParamEQ:1,2", "Delay:4,5,6"}}},
        {"FLANGER", true, "", {0, 250, 50, {"ParamEQ:3", "ParamEQ:1", "ChorusFlanger:"}},
         {0, 250, 50, {"ParamEQ:1", "ChorusFlanger:"}}},
        {"TIMEDGATE", true, "", {0, 20, 20, {"Gater:1,2", "ParamEQ:1"}}, {0, 10, 20, {"Gater:1,2,3", "ParamEQ:1"}}},
        {"REVERB", true, "", {1, 20, 3000, {"ParamEQ:1", "Reverb Quality:1"}},
         {1, 15, 3000, {"ParamEQ:1", "Reverb Quality:1"}}},
        {"KEY", true, "", {1, 10, 10, {}}, {0, 10, 10, {}}, "Left effect|Right effect", true},
        {"KEYDELAY", true, "", {1, 20, 2000, {"ParamEQ:1", "Delay:4,5,7", "ParamEQ:1"}},
         {1, 10, 2000, {"ParamEQ:1", "Delay:4,5,7", "ParamEQ:1"}}, "Left Filter|Right Filter", true},
        {"PITCHFADE", true, "", {1, 20, 20, {"ParamEQ:1,2", "ParamEQ:1", "Delay:4,5,6"}},
         {1, 10, 20, {"ParamEQ:1,2", "ParamEQ:1,2", "Delay:4,5,6"}}, "Left Filter|Right Filter", true},
        {"SHORTREVERB", true, "", {1, 20, 3000, {"ParamEQ:1", "Reverb Quality:1"}},
         {1, 15, 3000, {"ParamEQ:1", "Reverb Quality:1"}}},
        {"NOISEJET", true, "", {0, 10, 800, {"Noise:2,3", "Reverb Fast:1", "ParamEQ:1,2"}},
         {0, 15, 800, {"Noise:2,3", "Reverb Fast:", "ParamEQ:1"}}},
        {"DUBDELAY", true, "", {1, 20, 2000, {"ParamEQ:1", "Delay:4,5,6"}}, {1, 10, 2000, {"ParamEQ:1", "Delay:4,5,6"}}},
        {"DELAY", true, "", {1, 20, 2000, {"ParamEQ:1", "Delay:4,5,7", "ParamEQ:1"}},
         {1, 10, 2000, {"ParamEQ:1", "Delay:4,5,7", "ParamEQ:1"}}},
        {"ECHO", true, "", {1, 20, 20, {"ParamEQ:1", "Delay:4"}}, {1, 10, 20, {"ParamEQ:1", "Delay:4"}}},
        {"BEATREPEAT", true, "", {0, 20, 20, {"LoopRoll:3", "ParamEQ:1"}},
         {0, 10, 20, {"LoopRoll:3", "Delay:6", "ParamEQ:1"}}},
        {"DUCKER", true, "", {0, 20, 20, {"Gater:1,2", "Reverb Quality:1", "ParamEQ:1"}},
         {0, 10, 20, {"Gater:1", "Reverb Quality:1", "ParamEQ:1"}}},
        {"PHASER", true, "", {0, 20, 20, {"Phaser:3,4,5,8"}}, {0, 20, 20, {"Phaser:3,4,5,8"}}},
        {"GATE-COMP", true, "", {0, 10, 20, {"Gater:1"}}, {0, 10, 20, {"Dynamics:1,5"}}, "Gate|Compressor"},
    };
    return table;
}

// "name:mapped parameters" of every filter of a chain.
QStringList chainOf(const CAudioEffectZPEffect *effect)
{
    QStringList chain;
    for (ZPFilterBase *filter : effect->getFilters()) {
        QStringList mapped;
        // Argument 0 is effect knob 1. The numbers that come back count from 1 while GetParam and
        // paramRow count from 0: a mapped paramGain is reported as 3 but read with GetParam(2).
        for (int parameter : filter->getMappedParams(0))
            mapped.append(QString::number(parameter));
        // Appended even when nothing is mapped, so a chain with a missing or extra filter differs
        // from the table. A Gater with parameters 2 and 3 mapped gives "Gater:2,3".
        chain.append(filter->GetName() + QLatin1Char(':') + mapped.join(QLatin1Char(',')));
    }
    return chain;
}

// Compares one chain with its table half. It serves single effects and both sides of double ones;
// the context ends up in each failure message, since the lines below are shared by all rows.
void expectHalf(const CAudioEffectZPEffect *effect, const Half &half, const QString &context)
{
    SCOPED_TRACE(context.toStdString());
    EXPECT_EQ(effect->priorityLevel(), half.priority);
    // priorityLevel() is the number from the file, priority() the value picked from the two given
    // to the effect's constructor. Checking both shows that the configuration passes its two
    // constants in the right order.
    EXPECT_EQ(effect->priority(), half.priority ? EffectConfig::kPriorityLevel1 : EffectConfig::kPriorityLevel0);
    EXPECT_EQ(effect->getOnTransitionTime(), half.onMs);
    EXPECT_EQ(effect->getOffTransitionTime(), half.offMs);
    EXPECT_EQ(chainOf(effect), half.chain);
    EXPECT_FALSE(effect->isHidden());
    EXPECT_FALSE(effect->isAllwayEnabled());
}

// Gives each test its own home folder and message box record. The two mode switches live outside
// the fixture and would carry over from one test to the next.
class EffectConfigTest : public ::testing::Test
{
protected:
    // Runs even when a failed ASSERT leaves the test body early, so a test that breaks off with
    // the modes on does not change the starting point of the next one.
    void TearDown() override { EffectFiles::setModes(false, false); }

    test::TempHome m_home;
    test::MessageBoxAnswerer m_answerer;
};

TEST_F(EffectConfigTest, BuiltInListHoldsTheTableInOrder)
{
    EffectConfig config;
    EXPECT_EQ(config.path(), QStringLiteral(":/config/fx.xml"));
    const std::vector<BuiltIn> &table = builtInTable();
    // Must stop the test on a mismatch: the loop below uses the configuration's indexes on the
    // table and would read past its end if the list were longer.
    ASSERT_EQ(config.count(), int(table.size()));
    for (int index = 0; index < config.count(); ++index) {
        const BuiltIn &row = table[size_t(index)];
        IAudioEffect *effect = config.getEffect(index);
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->getName(), QString::fromLatin1(row.name));
        // Looks the name up again to show that names are unique in the list; a duplicate would not
        // give back its own index for both entries.
        EXPECT_EQ(config.indexOfEffect(QString::fromLatin1(row.name)), index);
        if (!row.isDouble) {
            auto *chain = qobject_cast<CAudioEffectZPEffect *>(effect);
            ASSERT_TRUE(chain) << row.name;
            expectHalf(chain, row.left, QString::fromLatin1(row.name));
            // Skipping empty parts turns "" into an empty list instead of a list with one empty
            // string, so rows without a text source fall through to a default EffectText. "0;2"
            // gives two parts and so EffectText{0, 2}.
            const QStringList text = QString::fromLatin1(row.textSource).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            const EffectText expected = text.size() == 2 ? EffectText{text[0].toInt(), text[1].toInt()} : EffectText{};
            EXPECT_EQ(chain->effectText(0), expected) << row.name;
            // Knob 1 is index 0 and was compared above; indexes 1 to 5 must have no text source in
            // a single built-in effect.
            for (int knob = 1; knob < 6; ++knob)
                EXPECT_FALSE(chain->effectText(knob).isSet()) << row.name << " knob " << knob;
            continue;
        }
        // The cast doubles as the type check: it gives null if a row marked as double was loaded
        // as a single effect.
        auto *twin = qobject_cast<CAudioDoubleEffect *>(effect);
        ASSERT_TRUE(twin) << row.name;
        const QStringList names = QString::fromLatin1(row.halfNames).split(QLatin1Char('|'));
        EXPECT_EQ(twin->leftEffect()->getName(), names[0]) << row.name;
        EXPECT_EQ(twin->rightEffect()->getName(), names[1]) << row.name;
        expectHalf(twin->leftEffect(), row.left, QString::fromLatin1(row.name) + QStringLiteral(" left"));
        expectHalf(twin->rightEffect(), row.right, QString::fromLatin1(row.name) + QStringLiteral(" right"));
        // Only KEY, KEYDELAY and PITCHFADE carry a deck binding, and it is the same one in all
        // three.
        const DeckEffectConfigList bindings = twin->getDeckEffectConfigs();
        if (!row.keyBinding) {
            EXPECT_TRUE(bindings.isEmpty()) << row.name;
            continue;
        }
        // Stops here on an empty list, because the next line reads the first element.
        ASSERT_EQ(bindings.size(), 1) << row.name;
        EXPECT_EQ(CAudioDoubleEffect::deckEffectToString(bindings[0]), QStringLiteral("key|0;0x0;1x1;"));
    }
}

TEST_F(EffectConfigTest, TheTwoEntriesGivenInFullLoadAsWritten)
{
    EffectConfig config;
    // A missing name needs no check of its own: indexOfEffect gives -1, getEffect(-1) gives null,
    // the cast keeps null, and the ASSERT ends the test before anything is used.
    auto *filter = qobject_cast<CAudioDoubleEffect *>(config.getEffect(config.indexOfEffect(QStringLiteral("FILTER"))));
    ASSERT_TRUE(filter);
    const QVector<ZPFilterBase *> left = filter->leftEffect()->getFilters();
    const QVector<ZPFilterBase *> right = filter->rightEffect()->getFilters();
    ASSERT_EQ(left.size(), 1);
    ASSERT_EQ(right.size(), 1);
    // Reads values and curves that the table does not cover. GetParam counts from 0, so these are
    // the first two parameters of the single ParamEQ on each side.
    EXPECT_FLOAT_EQ(left[0]->GetParam(0), 80.0f);
    EXPECT_FLOAT_EQ(left[0]->GetParam(1), 0.8f);
    EXPECT_FLOAT_EQ(right[0]->GetParam(0), 20.0f);
    EXPECT_FLOAT_EQ(right[0]->GetParam(1), 1.0f);
    // Knob 1 at the far end opens the low pass to 15 kHz and the high pass to 8 kHz.
    EXPECT_FLOAT_EQ(ZPFilterBase::mapPosition(1000, 80, 15000, false, left[0]->curve(0)), 15000.0f);
    EXPECT_EQ(left[0]->curve(0).size(), 5);
    EXPECT_EQ(right[0]->curve(1).size(), 4);

    auto *beatDelay = qobject_cast<CAudioEffectZPEffect *>(config.getEffect(config.indexOfEffect(QStringLiteral("BeatDelay"))));
    ASSERT_TRUE(beatDelay);
    ASSERT_EQ(beatDelay->getFilters().size(), 1);
    ZPFilterBase *delay = beatDelay->getFilters()[0];
    EXPECT_FLOAT_EQ(delay->GetParam(1), 0.100167f);
    EXPECT_FLOAT_EQ(delay->GetParam(3), 0.7f);
    EXPECT_FLOAT_EQ(delay->GetParam(6), 0.200167f);
    EXPECT_FLOAT_EQ(delay->GetParam(7), 0.3f);
}

// Single effects are not in the result, and neither is the first double effect. It is left out by
// its place and not by its name: in UserFileNeedsBothOptions the only double effect is called
// "Knob" and the result is empty. Here 17 double effects give 16 names, in list order.
TEST_F(EffectConfigTest, DoubleEffectNamesLeaveOutTheDefaultFilterKnobEffect)
{
    EffectConfig config;
    const QStringList expected = {"FADETOGREY", "FLANGER", "TIMEDGATE", "REVERB", "KEY", "KEYDELAY",
                                  "PITCHFADE", "SHORTREVERB", "NOISEJET", "DUBDELAY", "DELAY", "ECHO",
                                  "BEATREPEAT", "DUCKER", "PHASER", "GATE-COMP"};
    EXPECT_EQ(config.getDoubleEffectNames(), expected);
}

// Callers may pass a failed lookup straight on, since both ends of the range are checked: -1 and
// count() give null, count() - 1 is the last valid index.
TEST_F(EffectConfigTest, EffectIndexesOutsideTheListGiveNull)
{
    EffectConfig config;
    EXPECT_EQ(config.getEffect(-1), nullptr);
    EXPECT_EQ(config.getEffect(config.count()), nullptr);
    EXPECT_NE(config.getEffect(config.count() - 1), nullptr);
    EXPECT_EQ(config.indexOfEffect(QStringLiteral("gate")), -1); // names match exactly
    EXPECT_EQ(config.indexOfEffect(QString()), -1);
}

TEST_F(EffectConfigTest, AddedEffectsAreAnnouncedAndOwned)
{
    EffectConfig config;
    // The spy has to be connected before addCustomEffect, or the signal would be gone before
    // anything records it.
    QSignalSpy added(&config, &EffectConfig::customEffectListElementAdded);
    // Not deleted in this test, because the configuration takes the effect over in
    // addCustomEffect. An effect created on the stack must therefore not be added.
    auto *effect = new CAudioEffectZPEffect(EffectConfig::kPriorityLevel0, EffectConfig::kPriorityLevel1);
    effect->setName(QStringLiteral("Mine"));
    config.addCustomEffect(effect);
    ASSERT_EQ(added.size(), 1);
    // Compares pointers, so the signal must carry the very object that was added. It is appended
    // at the end, and the indexes of earlier effects stay as they were.
    EXPECT_EQ(added[0][0].value<IAudioEffect *>(), effect);
    EXPECT_EQ(config.getEffect(config.count() - 1), effect);
    EXPECT_EQ(config.indexOfEffect(QStringLiteral("Mine")), config.count() - 1);
}

// Listeners are told while the effect is still in the list, so they can still look up its index.
// After a successful removal the caller owns the effect.
TEST_F(EffectConfigTest, RemovingAnnouncesFirstAndHandsTheEffectBack)
{
    EffectConfig config;
    const int before = config.count();
    IAudioEffect *gate = config.getEffect(0);
    // A value no count can have, so the check below also fails if the signal never comes.
    int countWhenAnnounced = -1;
    QObject::connect(&config, &EffectConfig::customEffectListElementAboutToBeRemoved, [&](IAudioEffect *effect) {
        EXPECT_EQ(effect, gate);
        countWhenAnnounced = config.count();
    });
    // The handler runs inside this call and sees the count still at its old value; the list is one
    // shorter only when the call returns.
    EXPECT_TRUE(config.removeCustomEffect(gate));
    EXPECT_EQ(countWhenAnnounced, before);
    EXPECT_EQ(config.count(), before - 1);
    EXPECT_EQ(config.indexOfEffect(QStringLiteral("Gate")), -1);
    // The pointer is still valid here, as removal does not delete the effect. It is just no longer
    // in the list, so the answer is false.
    EXPECT_FALSE(config.removeCustomEffect(gate));
    // Lives on the stack: false must also mean that the configuration left the effect alone and
    // did not take ownership.
    CAudioEffectZPEffect outsider(EffectConfig::kPriorityLevel0, EffectConfig::kPriorityLevel1);
    EXPECT_FALSE(config.removeCustomEffect(&outsider));
    delete gate; // ours now
}

TEST_F(EffectConfigTest, UserFileNeedsBothOptions)
{
    // Written once, ahead of the loop, so the last case only finds it if none of the earlier ones
    // overwrote it.
    EffectFiles::writeUserFile(m_home, QStringLiteral("fx.xml"),
                               "<effects><effect name=\"Mine\"/><double-effect name=\"Knob\">"
                               "<effect name=\"L\"/><effect name=\"R\"/></double-effect></effects>");
    struct Case
    {
        // The third value is the expected outcome: the user's list, or the built-in one if false.
        bool developer, fromFile, userList;
    };
    // Developer mode alone and reading from file alone both keep the built-in list; only the two
    // together select the user's file.
    for (const Case c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false},
                         Case{true, true, true}}) {
        // Must come before the configuration is created, because the constructor chooses the path
        // and loads the list.
        EffectFiles::setModes(c.developer, c.fromFile);
        EffectConfig config;
        SCOPED_TRACE(testing::Message() << "debug " << c.developer << " from file " << c.fromFile);
        if (c.userList) {
            EXPECT_EQ(config.path(), QDir(m_home.dataFolder()).filePath(QStringLiteral("fx.xml")));
            ASSERT_EQ(config.count(), 2);
            EXPECT_EQ(config.getEffect(0)->getName(), QStringLiteral("Mine"));
            EXPECT_EQ(config.getEffect(1)->getName(), QStringLiteral("Knob"));
            // The file holds one double effect, and the first one is never named in this list.
            EXPECT_TRUE(config.getDoubleEffectNames().isEmpty());
        } else {
            EXPECT_EQ(config.path(), QStringLiteral(":/config/fx.xml"));
            EXPECT_EQ(config.count(), int(builtInTable().size()));
        }
        EffectFiles::setModes(false, false); // no write-back over the user's file
    }
}

TEST_F(EffectConfigTest, SyntaxErrorShowsTheBoxAndLeavesTheListEmpty)
{
    // The value without quotes stands on the third line of the text, which is where the expected
    // "Line: 3" comes from.
    EffectFiles::writeUserFile(m_home, QStringLiteral("fx.xml"),
                               "<effects>\n  <effect name=\"A\"/>\n  <effect name=B/>\n</effects>\n");
    EffectFiles::setModes(true, true);
    // Created before the configuration, since the error is logged while the constructor runs.
    test::LogCapture log;
    EffectConfig config;
    // The list is loaded by now, so switching the modes off only affects the destructor. Left on,
    // it would write the empty list back into the fx.xml with the error.
    EffectFiles::setModes(false, false);
    EXPECT_EQ(config.count(), 0);
    ASSERT_EQ(m_answerer.seen().size(), 1);
    const QString text = m_answerer.seen()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("The effects xml contains errors. \nError: "))) << text.toStdString();
    // The line is fixed by the text above, but the column is left open, as it depends on where the
    // parser gives up.
    EXPECT_TRUE(text.contains(QStringLiteral("\nLine: 3\nColumn: "))) << text.toStdString();
    EXPECT_FALSE(log.linesStartingWith(QStringLiteral("the effects xml")).isEmpty());
}

TEST_F(EffectConfigTest, ADeeplyNestedFileShowsTheBoxAndLeavesTheListEmpty)
{
    // 65 lies just past the 64 levels named in the message; 100000 shows that very deep nesting
    // ends in the same message instead of exhausting the stack.
    for (const int depth : {65, 100000}) {
        SCOPED_TRACE(depth);
        // The recorded boxes add up over both rounds, so each round checks for exactly one more
        // than before.
        const int shown = m_answerer.seen().size();
        EffectFiles::writeUserFile(m_home, QStringLiteral("fx.xml"), test::nestedXml("effects", depth));
        EffectFiles::setModes(true, true);
        EffectConfig config;
        EffectFiles::setModes(false, false);
        EXPECT_EQ(config.count(), 0);
        ASSERT_EQ(m_answerer.seen().size(), shown + 1);
        const QString text = m_answerer.seen().last().text;
        EXPECT_TRUE(text.startsWith(QStringLiteral(
            "The effects xml contains errors. \nError: the elements are nested deeper than 64 levels\nLine: 1")))
            << text.toStdString();
    }
}

TEST_F(EffectConfigTest, UnreadableFileShowsTheBoxWithoutAMessage)
{
    // A folder in the file's place exists but cannot be read as a file.
    ASSERT_TRUE(QDir(m_home.dataFolder()).mkdir(QStringLiteral("fx.xml")));
    EffectFiles::setModes(true, true);
    EffectConfig config;
    EffectFiles::setModes(false, false);
    EXPECT_EQ(config.count(), 0);
    ASSERT_EQ(m_answerer.seen().size(), 1);
    // Nothing was parsed, so there is no parser message and no position: the error text is empty
    // and line and column stay 0.
    EXPECT_EQ(m_answerer.seen()[0].text,
              QStringLiteral("The effects xml contains errors. \nError: \nLine: 0\nColumn: 0"));
}

// Well-formed XML with another root element is no error. The effect inside eqtypes is not picked
// up, the list is empty and no box appears, unlike after a syntax error.
TEST_F(EffectConfigTest, DocumentWithoutEffectsRootGivesAnEmptyList)
{
    for (const char *text : {"<eqtypes><effect name=\"A\"/></eqtypes>", "<?xml version=\"1.0\"?><!-- none --><x/>"}) {
        EffectFiles::writeUserFile(m_home, QStringLiteral("fx.xml"), text);
        EffectFiles::setModes(true, true);
        EffectConfig config;
        EffectFiles::setModes(false, false);
        EXPECT_EQ(config.count(), 0) << text;
        EXPECT_TRUE(m_answerer.seen().isEmpty()) << text;
    }
}

// A double effect counts as hidden as soon as either half is hidden. Of the five entries only
// "Shown" and "Both" remain. A hidden value of 2 hides as well as 1, while -1 does not, as
// BadValuesFallBackToTheEffectsDefaults shows.
TEST_F(EffectConfigTest, HiddenEffectsAreNeitherListedNorWrittenBack)
{
    EffectFiles::writeUserFile(
        m_home, QStringLiteral("fx.xml"),
        "<effects>"
        "<effect name=\"Shown\" hidden=\"0\"/>"
        "<effect name=\"Hidden\" hidden=\"1\"/>"
        "<double-effect name=\"HalfHidden\"><effect name=\"L\"/><effect name=\"R\" hidden=\"1\"/></double-effect>"
        "<double-effect name=\"LeftHidden\"><effect name=\"L\" hidden=\"2\"/><effect name=\"R\"/></double-effect>"
        "<double-effect name=\"Both\"><effect name=\"L\"/><effect name=\"R\"/></double-effect>"
        "</effects>");
    // Stays on for the whole block below, because this test needs the write-back in the
    // destructor.
    EffectFiles::setModes(true, true);
    {
        EffectConfig config;
        ASSERT_EQ(config.count(), 2);
        EXPECT_EQ(config.getEffect(0)->getName(), QStringLiteral("Shown"));
        EXPECT_EQ(config.getEffect(1)->getName(), QStringLiteral("Both"));
    }
    // Read only after the block has closed: the file is written when the configuration is
    // destroyed, and before that it still holds the five original entries.
    const QDomElement root = EffectFiles::readUserFile(m_home, QStringLiteral("fx.xml")).documentElement();
    QStringList written;
    // Collects tag and name together, so a double effect written back as a single one would be
    // noticed.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        written.append(e.tagName() + QLatin1Char(':') + e.attribute(QStringLiteral("name")));
    EXPECT_EQ(written, (QStringList{"effect:Shown", "double-effect:Both"}));
}

// Covers the whole way out and back: no file without developer mode, then the built-in list plus
// one added effect written to the user's folder, then the same names in the same order from that
// file.
TEST_F(EffectConfigTest, DeveloperModeWritesTheListBack)
{
    const QString path = QDir(m_home.dataFolder()).filePath(QStringLiteral("fx.xml"));
    {
        EffectConfig config; // no write-back outside developer mode
    }
    EXPECT_FALSE(QFile::exists(path));

    // Developer mode without reading from file loads the built-in list but still writes to fx.xml
    // in the data folder.
    EffectFiles::setModes(true, false);
    QStringList names;
    {
        EffectConfig config;
        auto *mine = new CAudioEffectZPEffect(EffectConfig::kPriorityLevel0, EffectConfig::kPriorityLevel1);
        mine->setName(QStringLiteral("Mine"));
        config.addCustomEffect(mine);
        // Taken while the configuration is alive, after "Mine" was added, so the expected list has
        // 36 names with "Mine" at the end.
        for (int index = 0; index < config.count(); ++index)
            names.append(config.getEffect(index)->getName());
    }
    ASSERT_TRUE(QFile::exists(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Fixes the declaration, the root element and the indent of two spaces; only the first 80
    // bytes are printed on failure.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<effects>\n  <")) << bytes.left(80).data();

    // Read back in configuration-from-file mode, the written list is the same list.
    EffectFiles::setModes(true, true);
    EffectConfig reread;
    // reread lives until the end of the test, so the modes go off now to keep its destructor from
    // writing the file again.
    EffectFiles::setModes(false, false);
    QStringList reread_names;
    for (int index = 0; index < reread.count(); ++index)
        reread_names.append(reread.getEffect(index)->getName());
    EXPECT_EQ(reread_names, names);
    EXPECT_EQ(reread_names.last(), QStringLiteral("Mine"));
}

TEST_F(EffectConfigTest, WriteBackIntoAnUnwritableFileWritesNothing)
{
    // A folder under the file's name makes opening it for writing fail.
    ASSERT_TRUE(QDir(m_home.dataFolder()).mkdir(QStringLiteral("fx.xml")));
    EffectFiles::setModes(true, false);
    {
        EffectConfig config;
        EXPECT_GT(config.count(), 0);
    }
    // Only after the block, since the failing write happens when the configuration is destroyed
    // with developer mode still on.
    EffectFiles::setModes(false, false);
    // The folder must neither be replaced nor removed, and a failed write stays silent towards the
    // user, unlike a failed read.
    EXPECT_TRUE(QFileInfo(QDir(m_home.dataFolder()).filePath(QStringLiteral("fx.xml"))).isDir());
    EXPECT_TRUE(m_answerer.seen().isEmpty());
}

// A new effect of the same kind, loaded from `element` as an output or a deck
// loads its own effects (no settings panes).
std::unique_ptr<IAudioEffect> loadFresh(const IAudioEffect *kind, QDomElement &element, int priority = 0)
{
    std::unique_ptr<IAudioEffect> effect;
    // The given effect only decides which class to create; its name and settings are not copied.
    // All content has to come from the element, otherwise the round trip would prove nothing.
    if (qobject_cast<const CAudioDoubleEffect *>(kind))
        effect = std::make_unique<CAudioDoubleEffect>(priority, priority);
    else
        effect = std::make_unique<CAudioEffectZPEffect>(priority, priority);
    effect->LoadXml(element, false);
    return effect;
}

// A document the effects write their elements into.
struct Saver
{
    // Runs after both members below are initialised, so the root already exists when it is
    // appended.
    Saver() { document.appendChild(root); }
    QDomElement save(IAudioEffect *effect) { return effect->SaveXml(root); }

    // Must stay declared before root: members are initialised in the order of declaration, and
    // root is created by this document.
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("effects"));
};

// Save, load into a new effect, save again: the same element.
void expectRoundTrip(IAudioEffect *effect)
{
    // Finds values that SaveXml writes but LoadXml does not read back. What is already lost before
    // the first save goes unnoticed here; BuiltInEffectsWriteTheirOwnElements covers that by
    // comparing with the file itself.
    SCOPED_TRACE(effect->getName().toStdString());
    Saver out;
    QDomElement first = out.save(effect);
    const std::unique_ptr<IAudioEffect> fresh = loadFresh(effect, first);
    // Both elements are brought to canonical form first, so the comparison is not made on the raw
    // elements.
    EXPECT_EQ(EffectFiles::canonical(out.save(fresh.get())), EffectFiles::canonical(first));
}

TEST_F(EffectConfigTest, EveryBuiltInEffectSurvivesASaveAndLoad)
{
    EffectConfig config;
    // Without this an empty list would skip the loop and pass.
    ASSERT_GT(config.count(), 0);
    for (int index = 0; index < config.count(); ++index)
        expectRoundTrip(config.getEffect(index));
}

// The built-in files hold what their effects write: every value is one the
// filters take, and nothing is lost on loading.
TEST_F(EffectConfigTest, BuiltInEffectsWriteTheirOwnElements)
{
    struct File
    {
        QString name;
        // The element whose children are the effects. In eq.xml these are the eq elements below
        // the root, so parents has two entries there and one for each of the other files.
        QString tag;
    };
    for (const File &file : {File{"fx.xml", "effects"}, File{"eq.xml", "eq"}, File{"magicFader.xml", "effects"}}) {
        const QDomDocument document = EffectFiles::builtIn(file.name);
        const QDomNodeList parents = document.elementsByTagName(file.tag);
        ASSERT_GT(parents.size(), 0) << file.name.toStdString();
        int effects = 0;
        for (int p = 0; p < parents.size(); ++p) {
            for (QDomElement element = parents.at(p).firstChildElement(); !element.isNull();
                 element = element.nextSiblingElement()) {
                SCOPED_TRACE((file.name + QLatin1Char(' ') + element.attribute(QStringLiteral("name"))).toStdString());
                // Any child not called "effect" is treated as a double effect, so a stray element
                // in a built-in file would show up as a difference after saving.
                std::unique_ptr<IAudioEffect> effect =
                    element.tagName() == QLatin1String("effect")
                        ? std::unique_ptr<IAudioEffect>(std::make_unique<CAudioEffectZPEffect>(0, 0))
                        : std::unique_ptr<IAudioEffect>(std::make_unique<CAudioDoubleEffect>(0, 0));
                effect->LoadXml(element, false);
                Saver out;
                // Compares with the element from the file and not with an earlier save, so an
                // attribute that loading drops or corrects fails here.
                EXPECT_EQ(EffectFiles::canonical(out.save(effect.get())), EffectFiles::canonical(element));
                expectRoundTrip(effect.get());
                ++effects;
            }
        }
        // Guards against a loop that silently found too little: 35 is the size of the built-in
        // table, 6 is two equaliser types with three bands each, and magicFader.xml has one
        // effect.
        EXPECT_EQ(effects, file.name == QLatin1String("fx.xml") ? 35 : file.name == QLatin1String("eq.xml") ? 6 : 1);
    }
}

TEST_F(EffectConfigTest, EqualiserTypesHoldTheirBands)
{
    const QDomDocument document = EffectFiles::builtIn(QStringLiteral("eq.xml"));
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("eqtypes"));
    struct Type
    {
        QString name, id, iso;
    };
    // Kept as strings because they are compared with the raw attributes; no class loads the eq
    // element itself here, only the bands inside it.
    const QVector<Type> expected = {{"NORMAL (-24dB/+12dB)", "0", "false"}, {"ISOLATOR (-96dB/+12dB)", "1", "true"}};
    QVector<Type> types;
    for (QDomElement eq = root.firstChildElement(QStringLiteral("eq")); !eq.isNull();
         eq = eq.nextSiblingElement(QStringLiteral("eq"))) {
        types.append({eq.attribute("name"), eq.attribute("id"), eq.attribute("iso")});
        QStringList bands;
        // Each band is a double effect. The order in the file matters, as the names are compared
        // as a list: low, mid, high.
        for (QDomElement band = eq.firstChildElement(); !band.isNull(); band = band.nextSiblingElement()) {
            CAudioDoubleEffect effect(1000, 1000);
            effect.LoadXml(band, false);
            bands.append(effect.getName());
            // Each side is one ParamEQ whose gain alone follows the knob.
            for (CAudioEffectZPEffect *side : {effect.leftEffect(), effect.rightEffect()}) {
                ASSERT_EQ(side->getFilters().size(), 1);
                EXPECT_EQ(side->getFilters()[0]->GetName(), QStringLiteral("ParamEQ"));
                // Mapped numbers count from 1, so 3 is the gain; frequency and Q stay fixed when
                // the knob moves.
                EXPECT_EQ(side->getFilters()[0]->getMappedParams(0), QVector<int>{3});
                EXPECT_EQ(side->getOnTransitionTime(), 5);
                EXPECT_EQ(side->getOffTransitionTime(), 5);
            }
        }
        EXPECT_EQ(bands, (QStringList{"LowEQ", "MidEQ", "HighEQ"}));
    }
    // Stops on a missing or extra type before the loop uses the same index on both lists.
    ASSERT_EQ(types.size(), expected.size());
    for (int i = 0; i < types.size(); ++i) {
        EXPECT_EQ(types[i].name, expected[i].name);
        EXPECT_EQ(types[i].id, expected[i].id);
        EXPECT_EQ(types[i].iso, expected[i].iso);
    }
}

TEST_F(EffectConfigTest, MasterLimiterLoadsAsTheOutputsReadIt)
{
    const QDomDocument document = EffectFiles::builtIn(QStringLiteral("master-limiter.xml"));
    QDomElement element = document.documentElement().firstChildElement(QStringLiteral("effect"));
    // Both priorities are the same, so whichever level the file leads to, priority() has to stay
    // at -10002.
    CAudioEffectZPEffect limiter(-10002, -10002);
    limiter.LoadXml(element, false);
    EXPECT_EQ(limiter.getName(), QStringLiteral("PostFiltering"));
    EXPECT_TRUE(limiter.isAllwayEnabled());
    EXPECT_FALSE(limiter.isHidden());
    EXPECT_EQ(limiter.priorityLevel(), 0); // "-5" is no level
    EXPECT_EQ(limiter.priority(), -10002);
    EXPECT_EQ(limiter.getOnTransitionTime(), 1000); // "transition-time" is no attribute
    EXPECT_EQ(limiter.getOffTransitionTime(), 1000);
    ASSERT_EQ(limiter.getFilters().size(), 1);
    ZPFilterBase *dynamics = limiter.getFilters()[0];
    EXPECT_EQ(dynamics->GetName(), QStringLiteral("Dynamics"));
    EXPECT_FALSE(dynamics->QueryUnit());
    EXPECT_FLOAT_EQ(dynamics->GetParam(0), 0.0f);   // threshold, dB
    EXPECT_FLOAT_EQ(dynamics->GetParam(2), 0.001f); // attack, s
    EXPECT_FLOAT_EQ(dynamics->GetParam(3), 0.1f);   // release, s
    EXPECT_FLOAT_EQ(dynamics->GetParam(4), 0.0f);   // gain, dB
    EXPECT_FLOAT_EQ(dynamics->GetParam(5), 0.0f);   // look-ahead, s
    Saver out;
    const QDomElement saved = out.save(&limiter);
    EXPECT_EQ(saved.firstChildElement(QStringLiteral("filter")).attribute(QStringLiteral("mode")), QStringLiteral("1"));
    // The copy is created with priority 0 instead of -10002 and still saves the same element, so
    // the constructor's priorities do not end up in the XML.
    expectRoundTrip(&limiter);

    // post-filtering.xml, read by nothing, holds the same effect.
    EXPECT_EQ(EffectFiles::canonical(EffectFiles::builtIn(QStringLiteral("post-filtering.xml")).documentElement()),
              EffectFiles::canonical(document.documentElement()));
}

TEST_F(EffectConfigTest, MagicFaderIsAHighPassOnKnobOne)
{
    const QDomDocument document = EffectFiles::builtIn(QStringLiteral("magicFader.xml"));
    QDomElement element = document.documentElement().firstChildElement(QStringLiteral("effect"));
    CAudioEffectZPEffect fader(1000, 1000);
    fader.LoadXml(element, false);
    EXPECT_EQ(fader.getName(), QStringLiteral("MagicFader"));
    EXPECT_FALSE(fader.isAllwayEnabled());
    EXPECT_EQ(fader.priorityLevel(), 1);
    EXPECT_EQ(fader.getOnTransitionTime(), 1000);
    ASSERT_EQ(fader.getFilters().size(), 1);
    ZPFilterBase *highPass = fader.getFilters()[0];
    EXPECT_FLOAT_EQ(highPass->GetParam(0), 100.0f);
    EXPECT_FLOAT_EQ(highPass->GetParam(1), 1.8f);
    // Parameter 1 in this list is the one read as GetParam(0) and paramRow(0) around it: the
    // frequency starts at 100 and the knob moves it between 20 and 300.
    EXPECT_EQ(highPass->getMappedParams(0), QVector<int>{1});
    EXPECT_FLOAT_EQ(highPass->paramRow(0).min, 20.0f);
    EXPECT_FLOAT_EQ(highPass->paramRow(0).max, 300.0f);
}

TEST_F(EffectConfigTest, EffectsFileIsAShortListOfTheSameVocabulary)
{
    const QDomElement root = EffectFiles::builtIn(QStringLiteral("effects.xml")).documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("effects"));
    int count = 0;
    for (QDomElement element = root.firstChildElement(); !element.isNull(); element = element.nextSiblingElement()) {
        // Every child is loaded as a single effect. A double effect in this file would not save
        // back to the same element and would fail below.
        CAudioEffectZPEffect effect(0, 0);
        effect.LoadXml(element, false);
        EXPECT_FALSE(effect.getName().isEmpty());
        Saver out;
        EXPECT_EQ(EffectFiles::canonical(out.save(&effect)), EffectFiles::canonical(element));
        ++count;
    }
    EXPECT_GT(count, 0);
}

// Bad effect files: the defaults, a log line, no crash.
TEST_F(EffectConfigTest, BadEffectXmlKeepsDefaultsAndSaysSo)
{
    struct Case
    {
        const char *what;
        QByteArray xml;
        // The number of effects that must remain. A bad filter or attribute costs only itself and
        // the effect stays; only the truncated file leaves none.
        int effects;
        // Compared with the start of the log lines, so an entry may give just the part that is
        // certain, as the truncated case does.
        const char *logged;
    };
    // Filter names match exactly, which is why "bitcrush" is refused although "BitCrush" exists.
    // With "Nope" that makes two of three left out, and only ParamEQ stays. The truncated case
    // cuts the built-in file after 5000 bytes, so its root element is never closed and parsing
    // fails.
    const QVector<Case> cases = {
        {"unknown element", "<effects><effect-group name=\"X\"/><effect name=\"A\"/></effects>", 1,
         "the effects xml: skipped the unknown element effect-group"},
        {"unknown filter", "<effects><effect name=\"A\"><filter name=\"Nope\"/><filter name=\"bitcrush\"/>"
                           "<filter name=\"ParamEQ\" eq-type=\"1\"/></effect></effects>", 1,
         "the effects xml: effect A left out 2 of its 3 filters"},
        {"unknown filter in a half", "<effects><double-effect name=\"D\"><effect name=\"L\"/>"
                                     "<effect name=\"R\"><filter/></effect></double-effect></effects>", 1,
         "the effects xml: effect R left out 1 of its 1 filters"},
        {"missing name", "<effects><effect/></effects>", 1, "the effects xml: a nameless effect"},
        {"level out of range", "<effects><effect name=\"A\" priority=\"7\"/></effects>", 1,
         "the effects xml: effect A ignores priority = 7"},
        {"negative time", "<effects><effect name=\"A\" on-transition-time=\"-5\"/></effects>", 1,
         "the effects xml: effect A ignores on-transition-time = -5"},
        {"flag not a number", "<effects><effect name=\"A\" always=\"yes\"/></effects>", 1,
         "the effects xml: effect A ignores always = yes"},
        {"truncated", EffectFiles::readBytes(QStringLiteral(":/config/fx.xml")).left(5000), 0,
         "the effects xml"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EffectFiles::writeUserFile(m_home, QStringLiteral("fx.xml"), c.xml);
        EffectFiles::setModes(true, true);
        // A new capture for each case, made before the configuration that does the logging, so
        // lines from an earlier case cannot satisfy this one.
        test::LogCapture log;
        EffectConfig config;
        EffectFiles::setModes(false, false);
        EXPECT_EQ(config.count(), c.effects);
        EXPECT_FALSE(log.linesStartingWith(QString::fromLatin1(c.logged)).isEmpty()) << log.lines().join('\n').toStdString();
    }
}

// One effect with nearly every value wrong. Each bad value is dropped on its own: the effect and
// its filter still load, and what remains are the defaults checked below.
TEST_F(EffectConfigTest, BadValuesFallBackToTheEffectsDefaults)
{
    EffectFiles::writeUserFile(m_home, QStringLiteral("fx.xml"),
                               "<effects><effect name=\"A\" priority=\"2\" always=\"x\" hidden=\"-1\""
                               " on-transition-time=\"soon\" off-transition-time=\"-1\">"
                               "<filter name=\"ParamEQ\" eq-type=\"9\" enabled=\"yes\">"
                               "<paramFC value=\"99999\" min=\"a\" max=\"b\"/><paramQ value=\"-3\"/>"
                               "<paramGain value=\"500\" mappings=\"x,1\"/></filter></effect></effects>");
    EffectFiles::setModes(true, true);
    EffectConfig config;
    EffectFiles::setModes(false, false);
    ASSERT_EQ(config.count(), 1);
    auto *effect = qobject_cast<CAudioEffectZPEffect *>(config.getEffect(0));
    ASSERT_TRUE(effect);
    // 2 is outside the levels 0 and 1, so the level falls back to 0.
    EXPECT_EQ(effect->priorityLevel(), 0);
    // The two flags have different defaults: an unreadable always counts as on, a refused hidden
    // as off.
    EXPECT_TRUE(effect->isAllwayEnabled());
    EXPECT_FALSE(effect->isHidden());
    // Text and a negative number end the same way, at the default of 1000 ms.
    EXPECT_EQ(effect->getOnTransitionTime(), 1000);
    EXPECT_EQ(effect->getOffTransitionTime(), 1000);
    ASSERT_EQ(effect->getFilters().size(), 1);
    ZPFilterBase *peak = effect->getFilters()[0];
    // The unit refuses what is outside its ranges and keeps its own start values.
    EXPECT_FLOAT_EQ(peak->GetParam(0), 1000.0f);
    // The Q of -3 and the gain of 500 were refused too, leaving 1 and 0.
    EXPECT_FLOAT_EQ(peak->GetParam(1), 1.0f);
    EXPECT_FLOAT_EQ(peak->GetParam(2), 0.0f);
    // min "a" and max "b" are not numbers, so the knob's range stays at 20 to 20000 instead of
    // collapsing to zero.
    EXPECT_FLOAT_EQ(peak->paramRow(0).min, 20.0f);
    EXPECT_FLOAT_EQ(peak->paramRow(0).max, 20000.0f);
    // In "x,1" only the unreadable part is dropped; the 1 still ties the gain, parameter 3, to
    // knob 1.
    EXPECT_EQ(peak->getMappedParams(0), QVector<int>{3});
}

} // namespace
} // namespace dj::audio

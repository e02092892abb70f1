// The action catalogue: the built-in file's entries, value lists and kinds,
// and the numeric expressions of value items.

#include "midi/mapping_actions.h"

#include "common/learn_targets.h"
#include "common/ui_actions.h"
#include "tests/support/file_bytes.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace dj;
using namespace dj::midi;

namespace {

QStringList textsOf(const MappingAction &entry)
{
    QStringList texts;
    for (const MappingActionValue &value : entry.valueList)
        texts.append(value.text);
    return texts;
}

const MappingAction *entryWith(const QList<MappingAction> &entries, qint32 action, qint32 type)
{
    for (const MappingAction &entry : entries) {
        if (entry.action == action && entry.controlType == type)
            return &entry;
    }
    return nullptr;
}

TEST(MappingActionCatalogue, BuiltInFileLoads170Of177Entries)
{
    const QByteArray bytes = test::readFile(QStringLiteral(":/midi/mapping/mappingActions.xml"));
    ASSERT_EQ(bytes.count("<action "), 177);
    mappingActions.clear();
    loadMappingActions();
    ASSERT_EQ(mappingActions.size(), 170);

    QMap<qint32, int> types;
    int withValues = 0;
    int multiplied = 0;
    for (const MappingAction &entry : mappingActions) {
        ++types[entry.controlType];
        withValues += entry.valueList.isEmpty() ? 0 : 1;
        multiplied += entry.channelMultiplier == 1000 ? 1 : 0;
    }
    EXPECT_EQ(types.value(MAPPING_BUTTON), 125);
    EXPECT_EQ(types.value(MAPPING_KNOB), 19);
    EXPECT_EQ(types.value(MAPPING_ENCODER), 21);
    EXPECT_EQ(types.value(MAPPING_OUTPUT), 5);
    EXPECT_EQ(withValues, 19); // "1..8" gives none
    EXPECT_EQ(multiplied, 5);
    for (const char *dropped : {"database", "save_sample_pack", "send_energy", "set_autogain",
                                "set_crossfader_enabled", "set_crossfader_mode", "set_crossfader_slope"}) {
        const qint32 action = common::parseUIAction(QLatin1String(dropped));
        ASSERT_NE(action, UI_NOTHING) << dropped;
        EXPECT_EQ(std::count_if(mappingActions.cbegin(), mappingActions.cend(),
                                [action](const MappingAction &e) { return e.action == action; }),
                  0)
            << dropped;
    }
    // The six keywords this program lacks load as "nothing"; the skin learns the rest.
    EXPECT_EQ(std::count_if(mappingActions.cbegin(), mappingActions.cend(),
                            [](const MappingAction &e) { return e.action == UI_NOTHING; }),
              6);
    EXPECT_TRUE(common::isInMappingCatalogue(UI_PLAY));
    EXPECT_FALSE(common::isInMappingCatalogue(UI_DATABASE));
}

TEST(MappingActionCatalogue, TellingEntriesReadAsWritten)
{
    mappingActions.clear();
    loadMappingActions();
    const MappingAction *bass = entryWith(mappingActions, common::parseUIAction(QStringLiteral("bass")), MAPPING_KNOB);
    ASSERT_NE(bass, nullptr);
    EXPECT_EQ(bass->shortText, QStringLiteral("Bass EQ"));
    EXPECT_EQ(bass->actionValue.kind, CV_AUTO);

    const qint32 browse = common::parseUIAction(QStringLiteral("browse_effect"));
    QStringList browseTexts;
    for (const MappingAction &entry : mappingActions) {
        if (entry.action == browse)
            browseTexts.append(entry.shortText + QLatin1Char('=') + entry.actionValue.toString());
    }
    EXPECT_EQ(browseTexts,
              (QStringList{"Browser Effects Up=+0", "Browser Effects Down=-0", "Browser Effects=auto"}));

    const MappingAction *loop = entryWith(mappingActions, UI_LOOP, MAPPING_BUTTON);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->parameter1Text, QStringLiteral("length"));
    EXPECT_EQ(textsOf(*loop), QStringLiteral("1/32;1/16;1/8;1/4;1/2;1;2;4;8;16;32;64").split(QLatin1Char(';')));
    EXPECT_DOUBLE_EQ(loop->valueList.first().value, 0.03125);
    EXPECT_DOUBLE_EQ(loop->valueList.last().value, 64.0);
    EXPECT_EQ(loop->actionValue.kind, CV_SET);

    const MappingAction *sample = entryWith(mappingActions, UI_SAMPLE_PLAY, MAPPING_BUTTON);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->channelMultiplier, 1000);
    EXPECT_EQ(textsOf(*sample), (QStringList{"1", "2", "3", "4"}));

    // A value list makes the value a plain number, whatever its text said.
    for (const char *keyword : {"sample_volume", "set_effect_param1", "sampler_default_type"}) {
        const qint32 action = common::parseUIAction(QLatin1String(keyword));
        for (const MappingAction &entry : mappingActions) {
            if (entry.action == action)
                EXPECT_EQ(entry.actionValue.kind, CV_SET) << keyword;
        }
    }
    const MappingAction *slice =
        entryWith(mappingActions, common::parseUIAction(QStringLiteral("loop_slice")), MAPPING_BUTTON);
    ASSERT_NE(slice, nullptr);
    EXPECT_TRUE(slice->valueList.isEmpty());
    EXPECT_EQ(slice->actionValue.kind, CV_STRING);

    const MappingAction *live =
        entryWith(mappingActions, common::parseUIAction(QStringLiteral("play_live")), MAPPING_OUTPUT);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->shortText, QStringLiteral("Desk is playing"));
}

TEST(MappingActionCatalogue, EntriesReadByTheirRules)
{
    const QList<MappingAction> entries = readMappingActions(
        R"(<actions>
 <action action="Play" controlType="button" shortText="case"/>
 <action action="play" controlType="Button" shortText="type case"/>
 <action action="play" controlType="knob" valueList="0...4;5...3;1...x;1/0;2*(3+1);(1;;" channelMultiplier="x"/>
 text between
 <action action="play" controlType="encoder" channelMultiplier="1000" valueList="-2...-1"/>
</actions>)");
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].action, UI_NOTHING);
    EXPECT_EQ(textsOf(entries[1]), (QStringList{"0", "1", "2", "3", "4", "2*(3+1)"}));
    EXPECT_DOUBLE_EQ(entries[1].valueList.last().value, 8.0);
    EXPECT_EQ(entries[1].channelMultiplier, 0);
    EXPECT_EQ(entries[2].channelMultiplier, 1000);
    EXPECT_EQ(textsOf(entries[2]), (QStringList{"-2", "-1"}));
}

TEST(MappingActionCatalogue, NumericExpressions)
{
    const struct
    {
        const char *text;
        bool valid;
        double value;
    } cases[] = {
        {"1/32", true, 0.03125}, {"64", true, 64},  {" 1 / 4 ", true, 0.25}, {"-(2+3)*2", true, -10},
        {"1.5", true, 1.5},      {"1..8", false, 0}, {"1/0", false, 0},       {"", false, 0},
        {"2+", false, 0},        {"(1", false, 0},    {"abc", false, 0},
        {"((((((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))))))", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> value = evaluateNumber(QLatin1String(c.text));
        ASSERT_EQ(value.has_value(), c.valid);
        if (c.valid)
            EXPECT_DOUBLE_EQ(*value, c.value);
    }
}

TEST(MappingActionCatalogue, NotXmlLoadsNothing)
{
    EXPECT_TRUE(readMappingActions("<actions><action").isEmpty());
}

} // namespace

// The filter factory: type ids, names and classes, refused ids and names, and
// copies that follow their source.

#include "audio/zpeffects/zpfilter_dynamics.h"
#include "audio/zpeffects/zpfilter_parameq.h"
#include "audio/zpeffects/zpfilter_reverb.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dj::audio {
namespace {

// Holds the filter factory to one table of ids, names and classes, by creating from an id,
// creating from a name and duplicating an existing filter. The factory hands out raw pointers that
// the caller owns, so the tests put them straight into a unique_ptr. Copies are judged by
// comparing saved elements, which means something only if the source has left its start values;
// editFilter sees to that before the copy is made. Refusals show as a null pointer, with or
// without a line in the captured log.
struct TypeCase
{
    int id;
    const char *name;
    const char *className;
};

// Id 17 has no row because the factory refuses it. Ids 6 and 7 share a class, as do 8 to 11, so
// the class alone does not identify a filter and the tests check the id as well. The class names
// carry their namespaces because they are compared with what the meta object reports.
const TypeCase kTypes[] = {
    {0, "BitCrush", "dj::audio::ZPFilterBitCrush"},
    {1, "ChorusFlanger", "dj::audio::ZPFilterChorusFlanger"},
    {2, "Delay", "dj::audio::ZPFilterDelay"},
    {3, "Dynamics", "dj::audio::ZPFilterDynamics"},
    {4, "ParamEQ", "dj::audio::ZPFilterPramEQ"},
    {5, "Phaser", "dj::audio::ZPFilterPhaser"},
    {6, "Resonance Low Pass", "dj::audio::ZPFilterResonance"},
    {7, "Resonance High Pass", "dj::audio::ZPFilterResonance"},
    {8, "Reverb High Quality", "dj::audio::ZPFilterReverb"},
    {9, "Reverb Quality", "dj::audio::ZPFilterReverb"},
    {10, "Reverb Fast", "dj::audio::ZPFilterReverb"},
    {11, "Reverb Fastest", "dj::audio::ZPFilterReverb"},
    {12, "AGC", "dj::audio::ZPFilterAGC"},
    {13, "WahWah", "dj::audio::ZPFilterWahWah"},
    {14, "LoopRoll", "dj::audio::ZPFilterLoopRoll"},
    {15, "Gater", "dj::audio::MFilterGater"},
    {16, "Noise", "dj::audio::MFilterNoise"},
    {18, "Compressor/Limiter (by Morvellan)", "dj::audio::MFilterDynamics"},
};

TEST(FilterFactory, EveryIdGivesItsClassNameAndId)
{
    for (const TypeCase &type : kTypes) {
        SCOPED_TRACE(type.id);
        std::unique_ptr<ZPFilterBase> filter(ZPFilterBase::CreateFilterInstance(type.id, 44100.0f, 2));
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->GetTypeId(), type.id);
        EXPECT_EQ(filter->GetName(), QString::fromLatin1(type.name));
        // The meta object belongs to the most derived class that has Q_OBJECT; a filter class
        // without the macro would report its base's name here.
        EXPECT_STREQ(filter->metaObject()->className(), type.className);
        EXPECT_FALSE(filter->isCopy());
        EXPECT_EQ(filter->lastResult(), 0);
    }
}

TEST(FilterFactory, EveryNameCreatesItsId)
{
    for (const TypeCase &type : kTypes) {
        // Creation by name is tried for ids 0 to 16, which are 17 rows and match the 17 entries
        // that filterNames must have.
        if (type.id > 16)
            continue;
        std::unique_ptr<ZPFilterBase> filter(
            ZPFilterBase::CreateFilterInstanceFromName(QString::fromLatin1(type.name), 48000.0f, 2));
        ASSERT_NE(filter, nullptr) << type.name;
        EXPECT_EQ(filter->GetTypeId(), type.id);
    }
    EXPECT_EQ(ZPFilterBase::filterNames().size(), 17);
}

TEST(FilterFactory, RefusedIdsGiveNullAndALogLine)
{
    // These are the gap in the table and the first number beyond either end. The log capture is
    // made anew for each id, so exactly one line per refusal is required.
    for (int id : {17, -1, 19}) {
        test::LogCapture log;
        EXPECT_EQ(ZPFilterBase::CreateFilterInstance(id, 44100.0f, 2), nullptr) << id;
        ASSERT_EQ(log.lines().size(), 1);
        // The two spaces before "error" are part of the expected text; whatever follows the prefix
        // is left open.
        EXPECT_TRUE(log.lines().first().startsWith(
            QStringLiteral("dj::audio::ZPFilterBase::CreateFilterInstance  error invalid id")))
            << log.lines().first().toStdString();
    }
}

TEST(FilterFactory, UnknownNamesGiveNullSilently)
{
    // A name has to match in full and in case: "Reverb" is just the beginning of four names, and
    // "Dynamics " has a space too many.
    for (const char *name : {"bitcrush", "PARAMEQ", "", "Reverb", "Dynamics "}) {
        test::LogCapture log;
        EXPECT_EQ(ZPFilterBase::CreateFilterInstanceFromName(QString::fromLatin1(name), 44100.0f, 2), nullptr)
            << name;
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

TEST(FilterFactory, ReverbFastIsTheReverbOfVariantTwo)
{
    std::unique_ptr<ZPFilterBase> filter(
        ZPFilterBase::CreateFilterInstanceFromName(QStringLiteral("Reverb Fast"), 44100.0f, 2));
    ASSERT_NE(qobject_cast<ZPFilterReverb *>(filter.get()), nullptr);
    // The class is the same for four ids, so the id is what shows the variant: 10 is two on from
    // 8, the first reverb.
    EXPECT_EQ(filter->GetTypeId(), 10);
}

TEST(FilterFactory, NoChannelsGivesAFilterWithoutUnitThatStopsTheChain)
{
    for (int id : {3, 4, 0}) {
        std::unique_ptr<ZPFilterBase> filter(ZPFilterBase::CreateFilterInstance(id, 44100.0f, 0));
        ASSERT_NE(filter, nullptr);
        // With no channels the factory still returns an object, and status 2 is its only sign of
        // trouble. Process hands back that status and does not reach the next filter.
        EXPECT_EQ(filter->lastResult(), 2) << id;
        test::ScriptedFilter next;
        filter->setNextFilter(&next);
        test::PlanarBlock block(64);
        EXPECT_EQ(filter->Process(block.channels, block.channels, 64), 2);
        EXPECT_EQ(next.processCalls, 0);
    }
}

// Moves a filter away from its factory state: bypass, a mapping, a curve and a
// changed value on its first parameter.
void editFilter(ZPFilterBase &filter)
{
    const FilterParamRow row = filter.paramRow(0);
    // This also works for a row whose max lies below its min: from 0 to -120 it gives -30.
    const float value = row.min + (row.max - row.min) * 0.25f;
    // True switches the bypass on. The element loaded below has no enabled attribute, and the
    // copies must still report the bypass.
    filter.SetUnitEnabled(true);
    // The effect parameter comes first and the filter's own parameter second, both counted from
    // one, so parameter 1 now follows effect parameter 2. The element names the same mapping.
    filter.setParamMapping(2, 1);
    // The equaliser names its first parameter "paramFC"; the others "param1".
    const QString param = QStringLiteral("value=\"%1\" min=\"%2\" max=\"%3\" mappings=\"2\" "
                                         "intermediate-points=\"0=0:0.5=0.2:1=1\"")
                              .arg(value)
                              .arg(row.min)
                              .arg(row.max);
    QDomDocument document;
    // One arg call fills both places, since QString replaces each occurrence of the marker.
    QDomElement element = test::filterElement(
        document, QStringLiteral("<filter eq-type=\"9\"><param1 %1/><paramFC %1/></filter>").arg(param));
    filter.LoadXml(element);
}

TEST(FilterFactory, CopiesFollowTheSourcesState)
{
    for (const TypeCase &type : kTypes) {
        SCOPED_TRACE(type.id);
        std::unique_ptr<ZPFilterBase> source(ZPFilterBase::CreateFilterInstance(type.id, 48000.0f, 2));
        editFilter(*source);
        std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(source.get()));
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->isCopy());
        EXPECT_EQ(copy->GetTypeId(), type.id);
        EXPECT_STREQ(copy->metaObject()->className(), type.className);
        EXPECT_EQ(copy->sampleRate(), 48000.0f);
        EXPECT_TRUE(copy->QueryUnit());
        // The index counts from zero and the result from one: the filter's first parameter answers
        // to effect parameter 2.
        EXPECT_EQ(copy->getEffectParamsOf(0), QVector<int>{2});
        EXPECT_EQ(copy->curve(0).size(), 3);
        // The saved elements are compared whole, which also covers settings that have no check of
        // their own above.
        EXPECT_EQ(test::savedXml(*copy), test::savedXml(*source));
    }
}

// Copies made while a settings reuse is open read what their own source wrote;
// once it is closed, a copy reads its source's settings as they are then.
TEST(FilterFactory, CopiesUnderASettingsReuseFollowTheirOwnSource)
{
    std::vector<std::unique_ptr<ZPFilterBase>> sources;
    for (const TypeCase &type : kTypes) {
        sources.emplace_back(ZPFilterBase::CreateFilterInstance(type.id, 48000.0f, 2));
        // Editing the even ids alone makes neighbours of one class differ, such as 6 and 7 or 8
        // and 9, so a copy that took its neighbour's settings is noticed.
        if (type.id % 2 == 0)
            editFilter(*sources.back());
    }
    {
        // The reuse stays open until the end of this block, so the copies further down are made
        // after it has closed.
        const ZPFilterBase::SettingsReuse reuse;
        // In the second round each source is copied again after the others have had their turn,
        // which would reveal settings left over from another source.
        for (int round = 0; round < 2; ++round) {
            for (const std::unique_ptr<ZPFilterBase> &source : sources) {
                SCOPED_TRACE(source->GetTypeId());
                std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(source.get()));
                ASSERT_NE(copy, nullptr);
                EXPECT_EQ(test::savedXml(*copy), test::savedXml(*source));
            }
        }
    }
    for (const std::unique_ptr<ZPFilterBase> &source : sources) {
        SCOPED_TRACE(source->GetTypeId());
        const QString before = test::savedXml(*source);
        source->SetUnitEnabled(!source->QueryUnit());
        // The change has to show in the saved text; otherwise a copy built from the old settings
        // would look the same as a correct one.
        ASSERT_NE(test::savedXml(*source), before);
        std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(source.get()));
        EXPECT_EQ(test::savedXml(*copy), test::savedXml(*source));
    }
}

TEST(FilterFactory, DuplicatingNothingOrAnUnknownKindGivesNullAndALogLine)
{
    test::ScriptedFilter stranger; // claims id 0 but is no BitCrush
    // The casts give both entries one type, without which the braced list has none to deduce. The
    // second filter lives on the stack and is not owned by the loop.
    for (ZPFilterBase *filter : {static_cast<ZPFilterBase *>(nullptr), static_cast<ZPFilterBase *>(&stranger)}) {
        test::LogCapture log;
        EXPECT_EQ(ZPFilterBase::DuplicateFilterInstance(filter), nullptr);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().startsWith(
            QStringLiteral("dj::audio::ZPFilterBase::DuplicateFilterInstance  error invalid id")));
    }
}

} // namespace
} // namespace dj::audio

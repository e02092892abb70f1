// Mapping files come from anywhere: a file that is too large, declares
// entities, is not a mapping or holds numbers out of range is refused with a
// clear log line, and what is loaded stays as it was, as do all other files.

#include "midi/mapping_files.h"
#include "common/ui_actions.h"

#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace dj;
using namespace dj::midi;

namespace {

console_id named(const QString &name)
{
    console_id id;
    id.names = QStringList{name};
    return id;
}

QByteArray mappingFile(const QString &name, const QString &input, const QString &action)
{
    return QStringLiteral(R"(<!DOCTYPE MidiML>
<midi name="%1" map-name="Map of %1">
 <midi-device>
  <control name="play">%2</control>
 </midi-device>
 <midi-map>
  <map name="play" action="%3"/>
 </midi-map>
</midi>
)")
        .arg(name, input, action)
        .toUtf8();
}

QByteArray goodFile(const QString &name)
{
    return mappingFile(name, QStringLiteral(R"(<input message="903C{value}"/>)"),
                       QStringLiteral("chann=1  action=play value=&quot;auto&quot;"));
}

QByteArray entityBomb()
{
    QByteArray bytes = "<?xml version=\"1.0\"?>\n<!DOCTYPE midi [\n <!ENTITY a0 \"lol\">\n";
    for (int i = 1; i < 10; ++i)
        bytes += QStringLiteral(" <!ENTITY a%1 \"&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;\">\n")
                     .arg(i)
                     .arg(i - 1)
                     .toUtf8();
    return bytes + "]>\n<midi name=\"Ctl\"><midi-device/><midi-map>&a9;</midi-map></midi>\n";
}

struct BadFile
{
    const char *name;
    std::function<QByteArray()> bytes;
    const char *log;
};

class MappingFileSafety : public ::testing::TestWithParam<BadFile>
{
protected:
    QString put(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_home.dataFolder() + QStringLiteral("/midi/") + name;
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(test::writeFile(path, bytes));
        return path;
    }

    void TearDown() override
    {
        deviceMappings.clear();
        deviceHeaders.clear();
    }

    test::TempHome m_home;
};

TEST_P(MappingFileSafety, RefusedFileKeepsTheLoadedMappingAndEveryOtherFile)
{
    const QString ctlFile = put(QStringLiteral("ctl.djm"), goodFile(QStringLiteral("Ctl")));
    const QString otherFile = put(QStringLiteral("other.djm"), goodFile(QStringLiteral("Other")));
    const QString masterFile = put(QStringLiteral("master.djm"), goodFile(QStringLiteral("Master")));
    MappingData ctl;
    ctl.device = named(QStringLiteral("Ctl"));
    ASSERT_TRUE(load_device_mapping(ctl, ctlFile, true));
    MappingData master;
    master.device = masterConsole();
    ASSERT_TRUE(load_device_mapping(master, masterFile, true));
    const QByteArray otherBytes = test::readFile(otherFile);
    const QByteArray masterBytes = test::readFile(masterFile);

    const QString bad = put(QStringLiteral("bad.djm"), GetParam().bytes());
    test::LogCapture log;
    MappingData attempt = ctl;
    EXPECT_FALSE(load_device_mapping(attempt, bad, true));

    EXPECT_EQ(attempt.header.file, ctlFile);
    EXPECT_EQ(attempt.controls.keys(), QStringList{QStringLiteral("play")});
    const QList<ControlMapping> loaded = mappingsForDevice(deviceMappings, ctl.device);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].action, UI_PLAY);
    EXPECT_EQ(headerForDevice(deviceHeaders, ctl.device).mapName, QStringLiteral("Map of Ctl"));
    EXPECT_EQ(mappingsForDevice(deviceMappings, masterConsole()).size(), 1);
    EXPECT_EQ(test::readFile(otherFile), otherBytes);
    EXPECT_EQ(test::readFile(masterFile), masterBytes);
    EXPECT_FALSE(log.linesStartingWith(QStringLiteral("Failed to load MIDI XML")).isEmpty())
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().join('\n').contains(QLatin1String(GetParam().log)))
        << log.lines().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, MappingFileSafety,
    ::testing::Values(
        BadFile{"NotXml", [] { return QByteArray("this is no mapping"); }, "not XML"},
        BadFile{"OtherRoot", [] { return QByteArray("<keyboard><midi-device/><midi-map/></keyboard>"); },
                "the root element is keyboard instead of midi"},
        BadFile{"HundredMegabytes",
                [] { return goodFile(QStringLiteral("Ctl")) + QByteArray(100 * 1024 * 1024, ' '); },
                "larger than 4 MiB"},
        BadFile{"EntityBomb", entityBomb, "declares XML entities"},
        BadFile{"BillionStepsPerTurn",
                [] {
                    return mappingFile(QStringLiteral("Ctl"),
                                       QStringLiteral(R"(<input message="B010{value}" incremental="yes" )"
                                                      R"(steps-per-turn="1000000000"/>)"),
                                       QStringLiteral("chann=1  action=play"));
                },
                "steps-per-turn=1000000000 is out of range"},
        BadFile{"BillionValue",
                [] {
                    return mappingFile(QStringLiteral("Ctl"), QStringLiteral(R"(<input message="903C{value}"/>)"),
                                       QStringLiteral("chann=1  action=play value=&quot;1e9&quot;"));
                },
                "action=chann=1  action=play value=\"1e9\" is out of range"},
        BadFile{"NegativeMinimum",
                [] {
                    return mappingFile(QStringLiteral("Ctl"),
                                       QStringLiteral(R"(<input message="903C{value}" min="-5"/>)"),
                                       QStringLiteral("chann=1  action=play"));
                },
                "min=-5 is out of range"},
        BadFile{"NegativeRepeatInterval",
                [] {
                    return mappingFile(QStringLiteral("Ctl"),
                                       QStringLiteral(R"(<input message="903C{value}" repeat-interval="-5"/>)"),
                                       QStringLiteral("chann=1  action=play"));
                },
                "repeat-interval=-5 is out of range"},
        // Numbers beyond 64 bits read as 0 unless refused like any other out of range.
        BadFile{"StepsPerTurnBeyond64Bits",
                [] {
                    return mappingFile(QStringLiteral("Ctl"),
                                       QStringLiteral(R"(<input message="B010{value}" incremental="yes" )"
                                                      R"(steps-per-turn="99999999999999999999999"/>)"),
                                       QStringLiteral("chann=1  action=play"));
                },
                "steps-per-turn=99999999999999999999999 is out of range"},
        BadFile{"MaximumBeyond64Bits",
                [] {
                    return mappingFile(QStringLiteral("Ctl"),
                                       QStringLiteral(R"(<input message="903C{value}" max="ffffffffffffffffffff"/>)"),
                                       QStringLiteral("chann=1  action=play"));
                },
                "max=ffffffffffffffffffff is out of range"},
        BadFile{"Truncated", [] { return goodFile(QStringLiteral("Ctl")).left(120); }, "not XML"}),
    [](const ::testing::TestParamInfo<BadFile> &info) { return std::string(info.param.name); });

TEST_P(MappingFileSafety, HeaderIsNotWrittenIntoARefusedFile)
{
    const QString bad = put(QStringLiteral("bad.djm"), GetParam().bytes());
    const QByteArray before = test::readFile(bad);
    test::LogCapture log;
    EXPECT_FALSE(write_mapping_header(bad, QStringLiteral("Name"), QStringLiteral("Text"), QString()));
    EXPECT_EQ(test::readFile(bad), before);
}

TEST(MappingFileSafetyActions, UnknownActionsLoadAsNothingWithALogLine)
{
    test::TempHome home;
    const QString path = home.dataFolder() + QStringLiteral("/unknown.djm");
    ASSERT_TRUE(test::writeFile(path, mappingFile(QStringLiteral("Ctl"),
                                                  QStringLiteral(R"(<input message="903C{value}"/>)"),
                                                  QStringLiteral("chann=1  action=fly_to_the_moon"))));
    test::LogCapture log;
    MappingData data;
    data.device = named(QStringLiteral("Ctl"));
    ASSERT_TRUE(load_device_mapping(data, path, true));
    ASSERT_EQ(data.mappings.size(), 1);
    EXPECT_EQ(data.mappings[0].action, UI_NOTHING);
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Unknown action in MIDI mapping, bound to nothing: chann=1  action=fly_to_the_moon")));
    deviceMappings.clear();
    deviceHeaders.clear();
}

} // namespace

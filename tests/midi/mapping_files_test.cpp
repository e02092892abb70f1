#include "midi/mapping_files.h"
#include "common/ui_actions.h"

#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/nested_xml.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_seed.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace dj;
using namespace dj::midi;

namespace {

bool readInto(MappingData &data, const QString &path, bool fillHeader = true)
{
    return read_mapping_file(data.helpUrl, data.picture, data.sysex, data.onStart, data.onExit, data.colors,
                             data.controls, data.mappings, data.header, data.master, data.device, path, fillHeader);
}

bool writeFrom(const MappingData &data, const QString &path, const ConsoleMapping *header = nullptr)
{
    return write_mapping_file(data.helpUrl, data.picture, data.sysex, data.onStart, data.onExit, data.colors,
                              data.controls, data.mappings, data.master, data.device, path, header);
}

QDomElement rootOf(const QByteArray &bytes)
{
    QDomDocument document;
    document.setContent(bytes);
    return document.documentElement();
}

QByteArray fixture(const char *name)
{
    return test::readFile(QStringLiteral(":/mapping_files/") + QLatin1String(name));
}

// Every field of a control, in one line, so that two controls compare as text.
QString describe(const MidiControl &control)
{
    QStringList parts{control.name};
    const auto message = [](const ControlMessage &m) {
        QStringList values;
        for (qint32 v : m.values)
            values.append(QString::number(v));
        return QStringLiteral("t%1 %2..%3 [%4] '%5' hid %6/%7/%8/%9")
            .arg(m.type)
            .arg(m.min)
            .arg(m.max)
            .arg(values.join(QLatin1Char(',')), m.midi.text())
            .arg(m.hidField.reportId())
            .arg(m.hidField.reportLength())
            .arg(m.hidField.bitOffset())
            .arg(m.hidField.messageLength());
    };
    for (const ControlInput &in : control.inputs) {
        parts.append(QStringLiteral("in ") + message(in) +
                     QStringLiteral(" inc%1 down %2-%3 up %4-%5 inv%6 vel%7 rep%8 steps%9")
                         .arg(in.incremental)
                         .arg(in.downFirst)
                         .arg(in.downLast)
                         .arg(in.upFirst)
                         .arg(in.upLast)
                         .arg(in.inverted)
                         .arg(in.velocity)
                         .arg(in.repeatInterval)
                         .arg(in.stepsPerTurn));
    }
    for (const ControlMessage &lsb : control.lsbInputs)
        parts.append(QStringLiteral("lsb ") + message(lsb));
    for (const ControlOutput &out : control.outputs)
        parts.append(QStringLiteral("out ") + message(out) +
                     QStringLiteral(" note%1 '%2'").arg(out.note).arg(out.name));
    return parts.join(QStringLiteral(" | "));
}

QString describe(const console_id &id)
{
    QStringList decks;
    for (const deck_slot &slot : id.decks.deck)
        decks.append(QStringLiteral("%1:%2").arg(slot.type).arg(slot.load));
    return QStringLiteral("names %1 ids %2/%3 sysex %4 mix %5/%6 hid %7 default %8 card %9/%10%11%12%13%14 "
                          "decks %15 %16 %17%18%19 %20 [%21]")
        .arg(id.names.join(QLatin1Char('|')))
        .arg(id.vendorId)
        .arg(id.productId)
        .arg(id.sysex, id.hwInMixOn, id.hwInMixOff)
        .arg(id.hid)
        .arg(id.isDefault)
        .arg(id.channels)
        .arg(id.volume)
        .arg(id.master)
        .arg(id.headphones)
        .arg(id.cue2mix)
        .arg(id.gain)
        .arg(id.decks.name)
        .arg(id.decks.mode)
        .arg(id.decks.fx)
        .arg(id.decks.mixer)
        .arg(id.decks.rec)
        .arg(id.decks.fromFile)
        .arg(decks.join(QLatin1Char(',')));
}

// The whole of what a read can change, as text.
QString describe(const MappingData &data)
{
    QStringList lines{data.helpUrl,
                      data.picture,
                      data.sysex,
                      data.onStart.join(QLatin1Char('|')),
                      data.onExit.join(QLatin1Char('|')),
                      QString::number(data.master),
                      describe(data.device),
                      data.header.file + QLatin1Char(' ') + data.header.mapName + QLatin1Char(' ') +
                          data.header.description + QLatin1Char(' ') + data.header.version + QLatin1Char(' ') +
                          describe(data.header.id)};
    QStringList colors;
    for (auto it = data.colors.cbegin(); it != data.colors.cend(); ++it)
        colors.append(it.key() + QLatin1Char('=') + it->name + QLatin1Char('/') + it->on + QLatin1Char('/') + it->off);
    colors.sort();
    QStringList controls;
    for (auto it = data.controls.cbegin(); it != data.controls.cend(); ++it)
        controls.append(it.key() + QStringLiteral(" => ") + describe(*it));
    controls.sort();
    lines << colors << controls;
    for (const ControlMapping &m : data.mappings) {
        lines.append(write_action_string(m) +
                     QStringLiteral(" out %1 last %2 on ").arg(m.outputEnabled).arg(m.lastValue) + describe(m.control));
    }
    return lines.join(QLatin1Char('\n'));
}

// What a caller holds before a read; a refused read leaves every part of it.
MappingData filledData()
{
    MappingData data;
    data.helpUrl = QStringLiteral("old url");
    data.picture = QStringLiteral("old picture");
    data.sysex = QStringLiteral("F0??F7");
    data.onStart = QStringList{QStringLiteral("old start")};
    data.onExit = QStringList{QStringLiteral("old exit")};
    data.colors.insert(QStringLiteral("old"),
                       MappingColor{QStringLiteral("old"), QStringLiteral("1"), QStringLiteral("2")});
    MidiControl control;
    control.name = QStringLiteral("old control");
    control.inputs.append(ControlInput());
    data.controls.insert(control.name, control);
    ControlMapping binding;
    binding.action = 10;
    binding.control = control;
    data.mappings.append(binding);
    data.master = true;
    data.header.mapName = QStringLiteral("old map");
    data.device.names = QStringList{QStringLiteral("Old")};
    data.device.hwInMixOn = QStringLiteral("B000");
    return data;
}

// A file with one control "c" made of body, and one binding of it.
QByteArray controlFile(const QString &body, const QString &rootAttributes = QString())
{
    return QStringLiteral("<!DOCTYPE MidiML>\n<midi %1>\n <midi-device>\n  <control name=\"c\">%2</control>\n"
                          " </midi-device>\n <midi-map>\n  <map name=\"c\" action=\"chann=1  action=play\"/>\n"
                          " </midi-map>\n</midi>\n")
        .arg(rootAttributes, body)
        .toUtf8();
}

class MappingFilesTest : public ::testing::Test
{
protected:
    void TearDown() override { deviceHeaders.clear(); }

    // Writes a file into a folder (created when missing) and returns its path.
    QString put(const QString &folder, const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(test::writeFile(path, bytes)) << path.toStdString();
        return path;
    }
    QString put(const QString &name, const QByteArray &bytes) { return put(m_files.path(), name, bytes); }

    // Reads a file into a fresh mapping for the identity its root names, as a caller that found it would.
    bool readFile(MappingData &data, const QString &path)
    {
        data.device = read_mapping_header(rootOf(test::readFile(path)));
        return readInto(data, path);
    }

    MappingFolders folders() const { return {m_user, m_builtIn.path()}; }

    test::TempHome m_home;
    const QString m_user = mappingFolders().user;
    QTemporaryDir m_builtIn;
    QTemporaryDir m_files;
};

// ---- round trip ----

TEST_F(MappingFilesTest, OurFixturesAreWrittenBackByteForByte)
{
    const struct
    {
        const char *name;
        bool withHeader;
    } cases[] = {{"midi_controller.djm", true}, {"hid_controller.djm", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = fixture(c.name);
        ASSERT_FALSE(original.isEmpty());
        MappingData data;
        ASSERT_TRUE(readFile(data, put(QLatin1String(c.name), original)));

        const QString copy = m_files.filePath(QStringLiteral("copy.djm"));
        ConsoleMapping header = data.header;
        header.file = copy;
        ASSERT_TRUE(writeFrom(data, copy, c.withHeader ? &header : nullptr));
        EXPECT_EQ(QString::fromUtf8(test::readFile(copy)), QString::fromUtf8(original));
    }
}

TEST_F(MappingFilesTest, TheMidiFixtureReadsIntoEveryPartOfTheModel)
{
    MappingData data;
    const QString path = put(QStringLiteral("m.djm"), fixture("midi_controller.djm"));
    ASSERT_TRUE(readFile(data, path));

    EXPECT_EQ(data.device.names,
              (QStringList{QStringLiteral("Test Console MIDI 1"), QStringLiteral("Test Console MIDI 2")}));
    EXPECT_EQ(data.device.vendorId, 0x1234);
    EXPECT_EQ(data.device.productId, 0x00A1);
    EXPECT_EQ(data.device.hwInMixOn, QStringLiteral("B07F7F"));
    EXPECT_EQ(data.device.channels, 4);
    EXPECT_TRUE(data.device.volume && data.device.master && data.device.headphones && data.device.gain);
    EXPECT_FALSE(data.device.cue2mix);
    EXPECT_TRUE(data.device.decks.fromFile);
    EXPECT_FALSE(data.device.decks.mixer);
    EXPECT_EQ(data.device.decks.deck[2].type, 2);
    EXPECT_EQ(data.device.decks.deck[3].load, QStringLiteral("line in"));
    EXPECT_EQ(data.sysex, QStringLiteral("F07E??06020012340001????????F7"));
    EXPECT_EQ(data.header.file, path);
    EXPECT_EQ(data.header.mapName, QStringLiteral("Test console"));
    EXPECT_EQ(data.header.description, QStringLiteral("Two decks & four pads"));
    EXPECT_EQ(data.header.version, QStringLiteral("1.2"));
    EXPECT_EQ(data.header.id.channels, 4);
    EXPECT_EQ(data.picture, QStringLiteral("test_console.png"));
    EXPECT_EQ(data.helpUrl, QStringLiteral("https://example.invalid/help"));
    EXPECT_EQ(data.onStart, (QStringList{QStringLiteral("F0 00 20 7F 01 F7"), QStringLiteral("B0 00 7F")}));
    EXPECT_EQ(data.onExit, QStringList{QStringLiteral("B0 00 00")});
    EXPECT_TRUE(data.master);
    EXPECT_EQ(data.colors.value(QStringLiteral("red")).on, QStringLiteral("7f"));
    EXPECT_EQ(data.colors.size(), 2);

    ASSERT_EQ(data.controls.size(), 3);
    const MidiControl jog = data.controls.value(QStringLiteral("jog"));
    ASSERT_EQ(jog.inputs.size(), 1);
    EXPECT_TRUE(jog.inputs[0].incremental);
    EXPECT_EQ(jog.inputs[0].stepsPerTurn, 512);
    EXPECT_TRUE(jog.inputs[0].midi.isValid());
    ASSERT_EQ(jog.lsbInputs.size(), 1);
    EXPECT_EQ(jog.lsbInputs[0].type, CT_INTERVAL);
    const MidiControl pad = data.controls.value(QStringLiteral("pad1"));
    EXPECT_EQ(pad.outputs.value(0).values, (QList<qint32>{0, 0x10, 0x7f}));
    EXPECT_EQ(pad.outputs.value(0).type, CT_COLOR);
    EXPECT_EQ(data.controls.value(QStringLiteral("Play")).outputs.size(), 2);

    ASSERT_EQ(data.mappings.size(), 4);
    EXPECT_EQ(data.mappings[0].channel, -1);
    EXPECT_EQ(data.mappings[0].control.name, QStringLiteral("jog"));
    EXPECT_EQ(data.mappings[1].conditions, (std::array<qint32, 4>{{1, -1, -1, -1}}));
    EXPECT_TRUE(data.mappings[2].takeover);
    EXPECT_EQ(data.mappings[2].takeoverBuddies, (QStringList{QStringLiteral("jog"), QStringLiteral("Play")}));
    EXPECT_TRUE(data.mappings[2].value.temporary);
    EXPECT_FALSE(data.mappings[3].outputEnabled);
    EXPECT_TRUE(data.mappings[0].outputEnabled);
    EXPECT_EQ(data.mappings[3].lastValue, -1.0f);
    EXPECT_EQ(describe(data.mappings[3].control), describe(data.controls.value(QStringLiteral("Play"))));
}

// Texts the XML has to escape, and numbers at the ends of their ranges, come back as they went.
TEST_F(MappingFilesTest, SavedMappingsReadBackWhole)
{
    MappingData data;
    data.device.names = QStringList{QStringLiteral("Deck <1> & \"2\""), QStringLiteral("Second")};
    data.device.vendorId = 0x000A;
    data.device.productId = 0xFFFF;
    data.device.channels = 6;
    data.device.cue2mix = true;
    data.device.decks.name = QStringLiteral("mine");
    data.device.decks.mode = 6;
    data.picture = QStringLiteral("a<b & 'c' \"d\" é ♫");
    data.helpUrl = QStringLiteral("https://example.invalid/?a=1&b=2");
    data.sysex = QStringLiteral("F07E7F0602????F7");
    data.onStart = QStringList{QStringLiteral("F0 01 F7"), QStringLiteral("B0 01 00")};
    data.onExit = QStringList{QStringLiteral("80 00 00")};
    data.colors.insert(QStringLiteral("green"),
                       MappingColor{QStringLiteral("green"), QStringLiteral("1&2"), QString()});
    data.master = true;

    MidiControl knob;
    knob.name = QStringLiteral("knob \"a\"");
    ControlInput input;
    input.type = CT_INTERVAL;
    input.min = 0;
    input.max = 0x7FFE;
    input.inverted = true;
    input.midi.parse(QStringLiteral("B{channel}01{value}"));
    knob.inputs.append(input);
    ControlMessage lsb;
    lsb.min = 0;
    lsb.max = 0x7F;
    lsb.midi.parse(QStringLiteral("B{channel}21{value}"));
    knob.lsbInputs.append(lsb);
    ControlOutput ring;
    ring.type = CT_SET;
    ring.values = QList<qint32>{0x7FFE, 0, 1};
    ring.name = QStringLiteral("ring");
    ring.midi.parse(QStringLiteral("B001{value}"));
    knob.outputs.append(ring);
    knob.outputs.append(ControlOutput());
    data.controls.insert(knob.name, knob);
    ControlMapping binding;
    binding.action = 30;
    binding.channel = 3;
    binding.control = knob;
    data.mappings.append(binding);

    const QString path = m_files.filePath(QStringLiteral("saved.djm"));
    ASSERT_TRUE(writeFrom(data, path));
    MappingData back;
    back.device = data.device;
    ASSERT_TRUE(readInto(back, path));
    data.header = back.header; // filled by the read only
    data.device.decks.fromFile = true;
    EXPECT_EQ(describe(back), describe(data));
    EXPECT_EQ(read_mapping_header(rootOf(test::readFile(path))).names, data.device.names);
}

// ---- the reader's rules ----

TEST_F(MappingFilesTest, InputAttributesReadAsTheirRulesSay)
{
    const struct
    {
        const char *attributes;
        bool hid;
        const char *expected; // the input's part of describe()
    } cases[] = {
        // Only buttons repeat; only type 1 and 2 are inverted, only type 2 has velocity.
        {R"(type="toggle" message="903C{value}" repeat-interval="250" inverted="yes" velocity="yes")", false,
         "t0 0..127 [] '903C{value}' hid -1/0/-1/0 inc0 down 127-64 up 1-63 inv0 vel0 rep250 steps128"},
        {R"(type=" interval " inverted=" yes" velocity="yes" repeat-interval="9")", false,
         "t1 0..127 [] '' hid -1/0/-1/0 inc0 down 127-64 up 1-63 inv1 vel0 rep0 steps128"},
        {R"(type="pad_interval" inverted="yes" velocity="yes ")", false,
         "t2 0..127 [] '' hid -1/0/-1/0 inc0 down 127-64 up 1-63 inv1 vel1 rep0 steps128"},
        {R"(type="Interval" repeat-interval="x")", false,
         "t0 0..127 [] '' hid -1/0/-1/0 inc0 down 127-64 up 1-63 inv0 vel0 rep0 steps128"},
        // Ranges are hexadecimal; a text that is no number gives 0.
        {R"(min=" 10 " max="20")", false,
         "t0 16..32 [] '' hid -1/0/-1/0 inc0 down 127-64 up 1-63 inv0 vel0 rep0 steps128"},
        {R"(min="zz" max="")", false, "t0 0..0 [] '' hid -1/0/-1/0 inc0 down 127-64 up 1-63 inv0 vel0 rep0 steps128"},
        // Relative MIDI controls carry their two ranges in min and max.
        {R"(incremental="yes" min="7e-41" max="2-3e" steps-per-turn=" 512 ")", false,
         "t0 0..127 [] '' hid -1/0/-1/0 inc1 down 126-65 up 2-62 inv0 vel0 rep0 steps512"},
        {R"(incremental="yes" min="70-41")", false,
         "t0 0..127 [] '' hid -1/0/-1/0 inc1 down 112-65 up 1-63 inv0 vel0 rep0 steps128"},
        {R"(incremental="yes" min="7f" max="1-2-3" steps-per-turn="x")", false,
         "t0 0..127 [] '' hid -1/0/-1/0 inc1 down 127-64 up 1-63 inv0 vel0 rep0 steps0"},
        {R"(incremental="yes" min="ff-zz")", false,
         "t0 0..127 [] '' hid -1/0/-1/0 inc1 down 255-0 up 1-63 inv0 vel0 rep0 steps128"},
        {R"(incremental="Yes" min="7f-40")", false,
         "t0 0..127 [] '' hid -1/0/-1/0 inc0 down 127-64 up 1-63 inv0 vel0 rep0 steps128"},
        // Relative HID controls split their field's range in two halves.
        {R"(incremental="yes" min="0" max="ff" rid="1" report-length="8" bit-offset="8" message-length="8")", true,
         "t0 0..255 [] '' hid 1/8/8/8 inc1 down 255-128 up 1-127 inv0 vel0 rep0 steps128"},
        {R"(incremental="yes" min="0" max="7ffe")", true,
         "t0 0..32766 [] '' hid -1/0/-1/0 inc1 down 254-0 up 1-255 inv0 vel0 rep0 steps128"},
        // HID fields on HID controllers only, templates on MIDI ones only; a part that is no number stays default.
        {R"(message="903C00" rid="3" report-length="12" bit-offset="x" message-length="4")", true,
         "t0 0..127 [] '' hid 3/12/-1/4 inc0 down 127-64 up 1-63 inv0 vel0 rep0 steps128"},
        {R"(message="903C00" rid="3" report-length="12")", false,
         "t0 0..127 [] '903C00' hid -1/0/-1/0 inc0 down 127-64 up 1-63 inv0 vel0 rep0 steps128"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attributes);
        MappingData data;
        data.device.hid = c.hid;
        const QString body = QStringLiteral("<input %1/><input type=\"interval\"/>").arg(QLatin1String(c.attributes));
        ASSERT_TRUE(readInto(data, put(QStringLiteral("in.djm"), controlFile(body))));
        EXPECT_EQ(describe(data.controls.value(QStringLiteral("c"))),
                  QStringLiteral("c | in ") + QLatin1String(c.expected));
    }
}

TEST_F(MappingFilesTest, OutputAndLowOrderAttributesReadAsTheirRulesSay)
{
    const struct
    {
        const char *body;
        bool hid;
        const char *expected; // describe() of the control without its name
    } cases[] = {
        {R"(<output type=" set " min="1" max="2" note="yes" name=" n " values=" 0;;10;zz;7F; "/>)", false,
         "out t4 1..2 [0,16,127] '' hid -1/0/-1/0 note1 ' n '"},
        {R"(<output type="color" note=" yes"/><output type="interval" min="q" max="q"/><output type="pad_interval"/>)",
         false,
         "out t3 0..127 [] '' hid -1/0/-1/0 note0 '' | "
         "out t1 0..0 [] '' hid -1/0/-1/0 note0 '' | "
         "out t0 0..127 [] '' hid -1/0/-1/0 note0 ''"},
        {R"(<output rid="2" report-length="20" bit-offset="17" message-length="1" message="B0 01 {value}"/>)", true,
         "out t0 0..127 [] '' hid 2/20/17/1 note0 ''"},
        // Outputs anywhere below the control count, in document order.
        {R"(<group><output min="5"/></group><output min="6"/>)", false,
         "out t0 5..127 [] '' hid -1/0/-1/0 note0 '' | "
         "out t0 6..127 [] '' hid -1/0/-1/0 note0 ''"},
        // The low-order message: no number gives 0 and 127, only "interval" is a type of its own.
        {R"(<lsbit-input type=" interval " min="zz" max="zz" message="B021{value}"/><lsbit-input min="3"/>)", false,
         "lsb t1 0..127 [] 'B021{value}' hid -1/0/-1/0"},
        {R"(<lsbit-input type="pad_interval" min="3" max="4"/>)", false, "lsb t0 3..4 [] '' hid -1/0/-1/0"},
        {R"(<lsbit-input type="interval"/>)", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        MappingData data;
        data.device.hid = c.hid;
        ASSERT_TRUE(readInto(data, put(QStringLiteral("out.djm"), controlFile(QLatin1String(c.body)))));
        const QString expected = QLatin1String(c.expected);
        EXPECT_EQ(describe(data.controls.value(QStringLiteral("c"))),
                  expected.isEmpty() ? QStringLiteral("c") : QStringLiteral("c | ") + expected);
    }
}

TEST_F(MappingFilesTest, RootAndSoundCardAttributesReadAsTheirRulesSay)
{
    const struct
    {
        const char *root;
        const char *soundcard;
        const char *expected; // the identity's part of describe() from "mix" to the sound card
    } cases[] = {
        {R"(hw-in-mix-on="b0 7f 7f" hw-in-mix-off=" b0 7f 00" default="1")",
         R"(<soundcard channels="2" volume="yes" master="true" headphones="true" cue2mix="true" gain="true"/>)",
         "mix B07F7F/B07F00 hid 0 default 1 card 2/11111"},
        {R"(default="01")", R"(<soundcard channels="x" volume="false" master="TRUE" gain=" true"/>)",
         "mix / hid 0 default 1 card 0/00000"},
        {R"(default="2" hid="1")", R"(<soundcard volume=""/>)", "mix / hid 0 default 0 card 0/00000"},
        {R"(default="x")", R"(<other><soundcard channels="3"/></other>)", "mix / hid 0 default 0 card 0/00000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.root);
        MappingData data;
        const QByteArray file = controlFile(QString(), QLatin1String(c.root))
                                    .replace("<midi-device>", QByteArray(c.soundcard) + "<midi-device>");
        ASSERT_TRUE(readInto(data, put(QStringLiteral("root.djm"), file)));
        const QString text = describe(data.device);
        EXPECT_EQ(text.mid(text.indexOf(QStringLiteral("mix")),
                           text.indexOf(QStringLiteral(" decks")) - text.indexOf(QStringLiteral("mix"))),
                  QLatin1String(c.expected));
    }
}

TEST_F(MappingFilesTest, TheReaderKeepsTheCallersIdentityAndPattern)
{
    MappingData data;
    data.device.names = QStringList{QStringLiteral("Mine")};
    data.device.sysex = QStringLiteral("F07E");
    data.sysex = QStringLiteral("F0??F7");
    const QByteArray file =
        controlFile(QString(), QStringLiteral(R"(name="Other" vid="1" pid="2" sysex="F1" hid="1")"));
    ASSERT_TRUE(readInto(data, put(QStringLiteral("id.djm"), file)));
    EXPECT_EQ(data.device.names, QStringList{QStringLiteral("Mine")});
    EXPECT_EQ(data.device.vendorId, 0);
    EXPECT_FALSE(data.device.hid);
    EXPECT_EQ(data.device.sysex, QStringLiteral("F07E"));
    EXPECT_EQ(data.sysex, QStringLiteral("F0??F7"));

    // Without a pattern of its own the mapping takes the file's, so that saving keeps the wildcards.
    MappingData fresh;
    const QByteArray withPattern = controlFile(QString(), QStringLiteral(R"(sysex="f0 7e ?? 06 f7")"));
    ASSERT_TRUE(readInto(fresh, put(QStringLiteral("id.djm"), withPattern)));
    EXPECT_EQ(fresh.sysex, QStringLiteral("F07E??06F7"));
}

TEST_F(MappingFilesTest, HeaderOfAFileRoot)
{
    const struct
    {
        const char *root;
        const char *expected; // describe() of the identity up to "mix"
    } cases[] = {
        {R"(<midi name="A||B|" vid="0a0B" pid="FFFF" sysex="f0 ?? f7" hid="2" default="1"/>)",
         "names A|B ids 2571/65535 sysex f0 ?? f7 "},
        {R"(<midi vid="zz" pid="10000" hid="0"/>)", "names  ids 0/0 sysex  "},
        {R"(<midi hid="x" name="|"/>)", "names  ids 0/0 sysex  "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.root);
        const console_id id = read_mapping_header(rootOf(c.root));
        const QString text = describe(id);
        EXPECT_EQ(text.left(text.indexOf(QStringLiteral("mix"))), QLatin1String(c.expected));
    }
    EXPECT_TRUE(read_mapping_header(rootOf(R"(<midi hid="2" default="1" hw-in-mix-on="b0 01"/>)")).hid);
    EXPECT_TRUE(read_mapping_header(rootOf(R"(<midi default="1"/>)")).isDefault);
    EXPECT_FALSE(read_mapping_header(rootOf(R"(<midi hid="0" default="0"/>)")).hid);
    EXPECT_EQ(read_mapping_header(rootOf(R"(<midi hw-in-mix-on="b0 01"/>)")).hwInMixOn, QStringLiteral("b0 01"));
}

TEST_F(MappingFilesTest, TextsListsAndMasterFlag)
{
    const struct
    {
        const char *body;
        bool masterBefore;
        bool masterAfter;
        const char *onStart;
    } cases[] = {
        {"", true, false, ""},
        {R"(<master value="true"/>)", false, true, ""},
        {R"(<master value="TRUE"/>)", true, true, ""},
        {R"(<master value="TRUE"/>)", false, false, ""},
        {R"(<master value="no"/><master value="true"/>)", false, false, ""},
        {R"(<x><onstart>b</onstart><master value="true"/></x><onstart>a</onstart>)", false, true, "b|a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        MappingData data;
        data.master = c.masterBefore;
        data.onStart = QStringList{QStringLiteral("old")};
        const QByteArray file = controlFile(QString()).replace("<midi-device>", QByteArray(c.body) + "<midi-device>");
        ASSERT_TRUE(readInto(data, put(QStringLiteral("t.djm"), file)));
        EXPECT_EQ(data.master, c.masterAfter);
        EXPECT_EQ(data.onStart.join(QLatin1Char('|')), QLatin1String(c.onStart));
    }
}

TEST_F(MappingFilesTest, TablesAreAddedToAndBindingsAppended)
{
    MappingData data = filledData();
    const char *colors = R"(<colors-list><group><color name="Old" on="9"/></group><color name="New" off="3"/>)"
                         "</colors-list><midi-device>";
    const QByteArray file = controlFile(QStringLiteral("<input/>")).replace("<midi-device>", colors);
    ASSERT_TRUE(readInto(data, put(QStringLiteral("add.djm"), file)));
    EXPECT_EQ(data.colors.keys().size(), 2);
    EXPECT_EQ(data.colors.value(QStringLiteral("old")).on, QStringLiteral("9"));
    EXPECT_EQ(data.colors.value(QStringLiteral("old")).name, QStringLiteral("old"));
    EXPECT_EQ(data.colors.value(QStringLiteral("new")).off, QStringLiteral("3"));
    EXPECT_TRUE(data.controls.contains(QStringLiteral("old control")));
    EXPECT_TRUE(data.controls.contains(QStringLiteral("c")));
    ASSERT_EQ(data.mappings.size(), 2);
    EXPECT_EQ(data.mappings[0].control.name, QStringLiteral("old control"));
    EXPECT_EQ(data.mappings[1].control.name, QStringLiteral("c"));
}

TEST_F(MappingFilesTest, MapEntriesWithoutTheirControlAreSkippedAndUnknownActionsBindNothing)
{
    const struct
    {
        const char *map;
        int bindings;
        bool outputEnabled;
        const char *log;
        int action = UI_PLAY;
    } cases[] = {
        {R"(<map name="c" action="chann=1  action=play" output-disabled="1"/>)", 1, false, nullptr},
        {R"(<map name="c" action="chann=1  action=play" output-disabled="2"/>)", 1, false, nullptr},
        {R"(<map name="c" action="chann=1  action=play" output-disabled="0"/>)", 1, true, nullptr},
        {R"(<map name="c" action="chann=1  action=play" output-disabled="-1"/>)", 1, true, nullptr},
        {R"(<map name="c" action="chann=1  action=play" output-disabled="yes"/>)", 1, true, nullptr},
        {R"(<map name="C" action="chann=1  action=play"/>)", 0, true, "No MIDI control named C"},
        {R"(<map name="missing" action="chann=1  action=play"/>)", 0, true, "No MIDI control named missing"},
        {R"(<map name="c" action="chann=1  action=no_such_action"/>)", 1, true,
         "Unknown action in MIDI mapping, bound to nothing: chann=1  action=no_such_action", UI_NOTHING},
        {R"(<!-- a note --><map name="c" action="chann=1  action=play"/>)", 1, true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.map);
        test::LogCapture log;
        MappingData data;
        const QByteArray file = controlFile(QStringLiteral(R"(<input message="903C{value}"/>)"))
                                    .replace(R"(<map name="c" action="chann=1  action=play"/>)", c.map);
        ASSERT_TRUE(readInto(data, put(QStringLiteral("map.djm"), file)));
        ASSERT_EQ(data.mappings.size(), c.bindings);
        if (c.bindings > 0) {
            EXPECT_EQ(data.mappings[0].outputEnabled, c.outputEnabled);
            EXPECT_EQ(data.mappings[0].action, c.action);
            EXPECT_EQ(data.mappings[0].channel, 1);
        }
        if (c.log)
            EXPECT_TRUE(log.lines().contains(QLatin1String(c.log))) << log.lines().join('\n').toStdString();
        else
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }
}

// A comment among the controls is no control, an element of any name is one.
TEST_F(MappingFilesTest, EveryElementBelowTheDeviceIsAControl)
{
    MappingData data;
    const QByteArray file = controlFile(QStringLiteral("<input/>"))
                                .replace("<midi-device>", "<midi-device><!-- pads --><knob name=\"k\"/>");
    ASSERT_TRUE(readInto(data, put(QStringLiteral("c.djm"), file)));
    EXPECT_EQ(data.controls.keys().size(), 2);
    EXPECT_TRUE(data.controls.contains(QStringLiteral("k")));
    EXPECT_FALSE(data.controls.contains(QString()));
}

TEST_F(MappingFilesTest, TheHeaderIsFilledOnlyWhenAsked)
{
    const QByteArray file = controlFile(QString(), QStringLiteral(R"(map-name="Name" version="3")"));
    const QString path = put(QStringLiteral("h.djm"), file);
    MappingData data = filledData();
    ASSERT_TRUE(readInto(data, path, false));
    EXPECT_EQ(data.header.mapName, QStringLiteral("old map"));
    EXPECT_EQ(data.header.file, QStringLiteral("error"));
    ASSERT_TRUE(readInto(data, path, true));
    EXPECT_EQ(data.header.file, path);
    EXPECT_EQ(data.header.mapName, QStringLiteral("Name"));
    EXPECT_EQ(data.header.description, QString());
    EXPECT_EQ(data.header.version, QStringLiteral("3"));
    EXPECT_EQ(data.header.id.names, QStringList{QStringLiteral("Old")});
    EXPECT_EQ(data.header.id.hwInMixOn, QString());
}

// ---- files that are refused ----

TEST_F(MappingFilesTest, MalformedFilesAreRefusedWholeWithALogLine)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *log;
    } cases[] = {
        {"empty", QByteArray(), "Failed to load MIDI XML"},
        {"not xml", QByteArray("just text"), "Failed to load MIDI XML"},
        {"unclosed", QByteArray("<midi><midi-device>"), "Failed to load MIDI XML"},
        {"truncated", fixture("midi_controller.djm").left(900), "Failed to load MIDI XML"},
        {"other root", controlFile(QString()).replace("<midi ", "<keyboard ").replace("</midi>", "</keyboard>"),
         "instead of midi"},
        {"no map", QByteArray("<midi><picture>p</picture><master value=\"true\"/><midi-device/></midi>"),
         "has no midi-device or no midi-map"},
        {"no device", QByteArray("<midi><onstart>x</onstart><midi-map/></midi>"), "has no midi-device or no midi-map"},
        {"entities",
         QByteArray("<!DOCTYPE midi [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                    "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">"
                    "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;\">"
                    "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
                    "<midi><picture>&h;</picture></midi>"),
         nullptr},
        {"nested a level too deep", test::nestedXml("midi", 65), "nested deeper than 64 levels"},
        {"nested 100,000 levels deep", test::nestedXml("midi", 100000), "nested deeper than 64 levels"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = put(QStringLiteral("bad.djm"), c.bytes);
        MappingData data = filledData();
        test::LogCapture log;
        EXPECT_FALSE(readInto(data, path));
        EXPECT_EQ(describe(data), describe(filledData()));
        if (c.log) {
            const QString lines = log.lines().join(QLatin1Char('\n'));
            EXPECT_TRUE(lines.contains(QLatin1String(c.log)) && lines.contains(path)) << lines.toStdString();
        }
    }
}

TEST_F(MappingFilesTest, AMissingFileClearsOnlyTheMasterFlag)
{
    MappingData data = filledData();
    EXPECT_FALSE(readInto(data, QString()));
    EXPECT_EQ(describe(data), describe(filledData()));

    test::LogCapture log;
    EXPECT_FALSE(readInto(data, m_files.filePath(QStringLiteral("none.djm"))));
    MappingData expected = filledData();
    expected.master = false;
    EXPECT_EQ(describe(data), describe(expected));
    EXPECT_FALSE(log.lines().isEmpty());
}

// A file changed in a few random places: bytes, cuts, copies, pieces of markup and attribute values.
QByteArray mutated(QByteArray bytes, QRandomGenerator &random)
{
    static const QList<QByteArray> pieces =
        QByteArray("<~>~/>~\"~'~&amp;~&#0;~&#x1F;~-~--~;~]]>~<!--~-->~<control name=\"c\">~</control>~<midi-map>~"
                   "</midi-map>~<map name=\"jog\"/>~<input incremental=\"yes\"/>~<!DOCTYPE x [<!ENTITY e \"&e;\">]>~"
                   "&e;~\xff\xfe~\xc3")
            .split('~');
    static const QList<QByteArray> values =
        QByteArray("~ ~0~-1~7f~ff~1ff~-80000000~7fffffff~80000000~999999999999~zz~yes~true~TRUE~interval~"
                   "pad_interval~set~color~7f-40~1-~-~;;~0;x;7f;~{channel}~{channel99999999999}~B{channel}{value}~"
                   "{value}{value}~chann=active  action=play value=&quot;~action=~takeover-buddy=&quot;~1 temporary")
            .split('~');
    const int mutations = 1 + random.bounded(4);
    for (int m = 0; m < mutations && !bytes.isEmpty(); ++m) {
        const int at = random.bounded(bytes.size());
        switch (random.bounded(9)) {
        case 0:
            bytes[at] = char(random.bounded(256));
            break;
        case 1:
            bytes.remove(at, 1 + random.bounded(40));
            break;
        case 2:
            bytes.insert(at, bytes.mid(random.bounded(bytes.size()), 1 + random.bounded(80)));
            break;
        case 3:
            bytes.truncate(at);
            break;
        case 4:
            bytes.insert(at, pieces.at(random.bounded(pieces.size())));
            break;
        default: {
            // Most often the value of the attribute at or after the spot; the file stays well-formed.
            const int open = bytes.indexOf("=\"", at);
            const int close = open < 0 ? -1 : bytes.indexOf('"', open + 2);
            if (close > 0)
                bytes.replace(open + 2, close - open - 2, values.at(random.bounded(values.size())));
        }
        }
    }
    return bytes;
}

// Mutated copies of our fixtures are either refused, leaving the caller's mapping as it was, or read whole:
// every binding holds a control of the table, and what was read saves and reads back the same.
TEST_F(MappingFilesTest, MutatedFilesAreRefusedOrReadWhole)
{
    QRandomGenerator random(test::testSeed(20261215));
    const QByteArray sources[] = {fixture("midi_controller.djm"), fixture("hid_controller.djm")};
    const QString path = m_files.filePath(QStringLiteral("fuzz.djm"));
    const QString copy = m_files.filePath(QStringLiteral("again.djm"));
    int loaded = 0;
    int refused = 0;
    const int rounds = test::fuzzCases(800);
    for (int round = 0; round < rounds; ++round) {
        const bool hid = round % 2 == 1;
        const QByteArray bytes = mutated(sources[hid], random);
        SCOPED_TRACE(round);
        ASSERT_TRUE(test::writeFile(path, bytes));
        test::LogCapture quiet;
        MappingData data = filledData();
        data.device.hid = hid;
        const MappingData before = data;
        if (!readInto(data, path)) {
            ++refused;
            ASSERT_EQ(describe(data), describe(before)) << bytes.toStdString();
            continue;
        }
        ++loaded;
        for (const ControlMapping &binding : data.mappings) {
            ASSERT_TRUE(data.controls.contains(binding.control.name)) << bytes.toStdString();
        }
        // What was read saves, and saving what that reads back changes nothing more.
        MappingData back;
        back.device = data.device;
        ASSERT_TRUE(writeFrom(data, copy));
        ASSERT_TRUE(readInto(back, copy)) << test::readFile(copy).toStdString();
        MappingData third;
        third.device = data.device;
        ASSERT_TRUE(writeFrom(back, copy));
        ASSERT_TRUE(readInto(third, copy));
        ASSERT_EQ(describe(third), describe(back)) << bytes.toStdString();
    }
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);

    // The lookup goes through a folder of such files without trouble.
    for (int i = 0; i < 40; ++i)
        put(m_user, QStringLiteral("f%1.djm").arg(i), mutated(sources[i % 2], random));
    test::LogCapture quiet;
    console_id nobody;
    nobody.names = QStringList{QStringLiteral("Nobody")};
    EXPECT_TRUE(find_mapping_file(nobody, false, folders()).isEmpty());
}

// ---- the writer ----

TEST_F(MappingFilesTest, OnlyUsedControlsAreWrittenAndEveryBindingIs)
{
    MappingData data;
    for (const char *name : {"b", "A", "unused", "c"}) {
        MidiControl control;
        control.name = QLatin1String(name);
        control.inputs.append(ControlInput());
        data.controls.insert(control.name, control);
    }
    const auto bind = [&data](const char *name, int action) {
        ControlMapping binding;
        binding.action = action;
        binding.control = data.controls.value(QLatin1String(name));
        binding.control.name = QLatin1String(name);
        data.mappings.append(binding);
    };
    bind("c", 10);
    bind("a", 30); // refers to "A" without regard to case
    bind("b", 10);
    bind("C", 65);
    bind("gone", 10);
    data.colors.insert(QStringLiteral("b"), MappingColor{QStringLiteral("b"), {}, {}});
    data.colors.insert(QStringLiteral("A"), MappingColor{QStringLiteral("A"), {}, {}});
    data.colors.insert(QStringLiteral("c"), MappingColor{QStringLiteral("c"), {}, {}});
    const QString path = m_files.filePath(QStringLiteral("w.djm"));
    ASSERT_TRUE(writeFrom(data, path));

    const QDomElement root = rootOf(test::readFile(path));
    const auto names = [&root](const char *tag) {
        QStringList list;
        const QDomNodeList nodes = root.elementsByTagName(QLatin1String(tag));
        for (int i = 0; i < nodes.count(); ++i)
            list.append(nodes.at(i).toElement().attribute(QStringLiteral("name")));
        return list.join(QLatin1Char(','));
    };
    EXPECT_EQ(names("control"), QStringLiteral("A,b,c"));
    EXPECT_EQ(names("map"), QStringLiteral("a,b,c,C,gone"));
    EXPECT_EQ(names("color"), QStringLiteral("A,b,c"));
    const QDomNodeList maps = root.elementsByTagName(QStringLiteral("map"));
    EXPECT_EQ(maps.at(2).toElement().attribute(QStringLiteral("action")), write_action_string(data.mappings[0]));
    EXPECT_EQ(maps.at(3).toElement().attribute(QStringLiteral("action")), write_action_string(data.mappings[3]));
}

TEST_F(MappingFilesTest, RootAttributesOfTheWriter)
{
    const struct
    {
        const char *name;
        quint16 vendorId;
        const char *deviceSysex;
        const char *mappingSysex;
        bool hid;
        bool isDefault;
        const char *expected;
    } cases[] = {
        {"", 0, "", "", false, false, "hw-in-mix-off= hw-in-mix-on="},
        {"A|B", 0xa, "F0", "", false, false, "hw-in-mix-off= hw-in-mix-on= name=A|B sysex=F0 vid=000A"},
        {"A", 0xabcd, "F0", "F1", true, true, "default=1 hid=1 hw-in-mix-off= hw-in-mix-on= name=A sysex=F1 vid=ABCD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        MappingData data;
        data.device.names = QString::fromLatin1(c.name).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        data.device.vendorId = c.vendorId;
        data.device.sysex = QLatin1String(c.deviceSysex);
        data.sysex = QLatin1String(c.mappingSysex);
        data.device.hid = c.hid;
        data.device.isDefault = c.isDefault;
        const QString path = m_files.filePath(QStringLiteral("r.djm"));
        ASSERT_TRUE(writeFrom(data, path));
        const QDomNamedNodeMap attributes = rootOf(test::readFile(path)).attributes();
        QStringList found;
        for (int i = 0; i < attributes.count(); ++i)
            found.append(attributes.item(i).nodeName() + QLatin1Char('=') + attributes.item(i).nodeValue());
        found.sort();
        EXPECT_EQ(found.join(QLatin1Char(' ')), QLatin1String(c.expected));
    }
}

TEST_F(MappingFilesTest, HeaderTextsComeFromTheGivenHeaderOrTheLoadedOne)
{
    MappingData data;
    data.device.names = QStringList{QStringLiteral("Deck")};
    const QString path = m_files.filePath(QStringLiteral("h.djm"));
    const auto mapName = [&path]() {
        const QDomElement root = rootOf(test::readFile(path));
        return root.hasAttribute(QStringLiteral("map-name")) ? root.attribute(QStringLiteral("map-name"))
                                                             : QStringLiteral("(none)");
    };
    ASSERT_TRUE(writeFrom(data, path));
    EXPECT_EQ(mapName(), QStringLiteral("(none)"));

    ConsoleMapping loaded;
    loaded.mapName = QStringLiteral("loaded");
    deviceHeaders.append(qMakePair(data.device, loaded));
    ASSERT_TRUE(writeFrom(data, path));
    EXPECT_EQ(mapName(), QStringLiteral("loaded"));

    ConsoleMapping given;
    given.file = path;
    given.mapName = QStringLiteral("given");
    ASSERT_TRUE(writeFrom(data, QString(), &given));
    EXPECT_EQ(mapName(), QStringLiteral("given"));
    EXPECT_EQ(deviceHeaders.size(), 1);

    console_id other;
    other.names = QStringList{QStringLiteral("Other")};
    ASSERT_TRUE(write_mapping_file({}, {}, {}, {}, {}, {}, {}, {}, false, other, path));
    EXPECT_EQ(mapName(), QStringLiteral("(none)"));
    EXPECT_EQ(deviceHeaders.size(), 1);
}

TEST_F(MappingFilesTest, HidControllersGetTheirFieldsAndNoLowOrderMessage)
{
    MappingData data;
    data.device.hid = true;
    MidiControl control;
    control.name = QStringLiteral("k");
    ControlInput input;
    input.hidField.setReportId(1);
    input.hidField.setBitOffset(3);
    input.midi.parse(QStringLiteral("B00100"));
    control.inputs.append(input);
    control.lsbInputs.append(ControlMessage());
    data.controls.insert(control.name, control);
    ControlMapping binding;
    binding.control = control;
    data.mappings.append(binding);
    const QString path = m_files.filePath(QStringLiteral("hid.djm"));
    ASSERT_TRUE(writeFrom(data, path));
    const QDomElement root = rootOf(test::readFile(path));
    EXPECT_TRUE(root.elementsByTagName(QStringLiteral("lsbit-input")).isEmpty());
    const QDomElement written = root.elementsByTagName(QStringLiteral("input")).at(0).toElement();
    EXPECT_EQ(written.attribute(QStringLiteral("rid")), QStringLiteral("1"));
    EXPECT_EQ(written.attribute(QStringLiteral("bit-offset")), QStringLiteral("3"));
    EXPECT_FALSE(written.hasAttribute(QStringLiteral("message")));
}

TEST_F(MappingFilesTest, TheTargetIsTheHeadersFileThenThePathThenTheControllersFile)
{
    MappingData data;
    data.device.names = QStringList{QStringLiteral("Deck")};
    ConsoleMapping header;
    header.file = m_files.filePath(QStringLiteral("header.djm"));
    ASSERT_TRUE(writeFrom(data, m_files.filePath(QStringLiteral("path.djm")), &header));
    EXPECT_TRUE(QFileInfo::exists(header.file));
    EXPECT_FALSE(QFileInfo::exists(m_files.filePath(QStringLiteral("path.djm"))));

    ASSERT_TRUE(writeFrom(data, m_files.filePath(QStringLiteral("path.djm"))));
    EXPECT_TRUE(QFileInfo::exists(m_files.filePath(QStringLiteral("path.djm"))));

    // No file yet: a new one in the user's folder; then that one is found and replaced.
    ASSERT_TRUE(writeFrom(data, QString()));
    const QString made = m_user + QStringLiteral("/Deck.djm");
    EXPECT_TRUE(QFileInfo::exists(made));
    data.picture = QStringLiteral("second");
    ASSERT_TRUE(writeFrom(data, QString()));
    EXPECT_EQ(QDir(m_user).entryList(QDir::Files), QStringList{QStringLiteral("Deck.djm")});
    MappingData back;
    back.device = data.device;
    ASSERT_TRUE(readInto(back, made));
    EXPECT_EQ(back.picture, QStringLiteral("second"));

    test::LogCapture log;
    EXPECT_FALSE(writeFrom(data, m_files.filePath(QStringLiteral("no/such/folder/x.djm"))));
    EXPECT_FALSE(log.lines().isEmpty());
}

// A write that fails half-way leaves the file it was to replace as it was, and no stray file beside it.
TEST_F(MappingFilesTest, AFailingWriteLeavesTheOldFile)
{
    const QString path = put(QStringLiteral("keep.djm"), fixture("midi_controller.djm"));
    MappingData data;
    ASSERT_TRUE(readFile(data, path));
    data.picture = QString(4000, QLatin1Char('x'));

    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = 512;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    test::LogCapture log;
    const bool written = writeFrom(data, path);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(test::readFile(path), fixture("midi_controller.djm"));
    EXPECT_EQ(QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.djm")});
    EXPECT_FALSE(log.lines().isEmpty());
}

// ---- finding a controller's file ----

QByteArray headerFile(const char *rootAttributes)
{
    return QStringLiteral("<!DOCTYPE MidiML>\n<midi %1><midi-device/><midi-map/></midi>\n")
        .arg(QLatin1String(rootAttributes))
        .toUtf8();
}

TEST_F(MappingFilesTest, TheLookupTakesTheUsersFolderFirstAndADefaultMapOverOthers)
{
    const struct
    {
        const char *name;
        std::vector<std::pair<const char *, const char *>> user; // file name, root attributes
        std::vector<std::pair<const char *, const char *>> builtIn; // file name, root attributes
        const char *expected; // "user/<name>", "built-in/<name>" or ""
    } cases[] = {
        {"latest name wins",
         {{"a.djm", R"(name="Deck")"}, {"B.xml", R"(name="Deck")"}, {"c.djm", R"(name="Other")"}},
         {},
         "user/B.xml"},
        {"default wins", {{"a.djm", R"(name="Deck" default="1")"}, {"z.xml", R"(name="Deck")"}}, {}, "user/a.djm"},
        {"user hides built-in", {{"a.djm", R"(name="Deck")"}}, {{"z.djm", R"(name="Deck" default="1")"}}, "user/a.djm"},
        {"built-in when the user has none",
         {{"a.djm", R"(name="Other")"}},
         {{"z.djm", R"(name="X|Deck")"}},
         "built-in/z.djm"},
        {"other extensions and broken files are passed over",
         {{"z.txt", R"(name="Deck")"}, {"y.djm", R"(name="Deck" <broken)"}, {"x.xml", R"(name="Deck")"}},
         {},
         "user/x.xml"},
        {"hidden files count", {{".hidden.djm", R"(name="Deck")"}}, {}, "user/.hidden.djm"},
        {"ids decide over names", {{"a.djm", R"(name="Deck" vid="1")"}}, {}, ""},
        {"nothing matches", {}, {{"z.djm", R"(name="Other")"}}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_user).removeRecursively();
        QTemporaryDir builtIn;
        for (const auto &file : c.user)
            put(m_user, QLatin1String(file.first), headerFile(file.second));
        for (const auto &file : c.builtIn)
            put(builtIn.path(), QLatin1String(file.first), headerFile(file.second));
        console_id deck;
        deck.names = QStringList{QStringLiteral("Deck")};
        test::LogCapture log;
        const QString found = find_mapping_file(deck, false, {m_user, builtIn.path()});
        QString expected = QLatin1String(c.expected);
        expected.replace(QStringLiteral("user"), QFileInfo(m_user).canonicalFilePath())
            .replace(QStringLiteral("built-in"), QFileInfo(builtIn.path()).canonicalFilePath());
        EXPECT_EQ(found, expected);
    }
}

TEST_F(MappingFilesTest, TheLookupLogsFilesItCannotParseAndSkipsLinks)
{
    put(m_user, QStringLiteral("broken.djm"), "<midi name=\"Deck\"");
    const QString target = put(QStringLiteral("elsewhere.djm"), headerFile(R"(name="Deck")"));
    ASSERT_TRUE(QFile::link(target, m_user + QStringLiteral("/link.djm")));
    console_id deck;
    deck.names = QStringList{QStringLiteral("Deck")};
    test::LogCapture log;
    EXPECT_EQ(dj::get_midi_device_file_path(deck, m_user), QString());
    const QString lines = log.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Failed to load MIDI XML")) &&
                lines.contains(QStringLiteral("dj::get_midi_device_file_path")) &&
                lines.contains(QStringLiteral("broken.djm")) && lines.contains(QStringLiteral("line")))
        << lines.toStdString();

    const QString missing = m_files.filePath(QStringLiteral("new/midi"));
    EXPECT_EQ(dj::get_midi_device_file_path(deck, missing), QString());
    EXPECT_TRUE(QFileInfo(missing).isDir());
}

TEST_F(MappingFilesTest, ANewFileIsNamedAfterTheControllerAndStaysInTheUsersFolder)
{
    const struct
    {
        QStringList names;
        bool hid;
        const char *expected;
    } cases[] = {
        {{QStringLiteral("Deck One"), QStringLiteral("Second")}, false, "Deck One.djm"},
        {{QStringLiteral("N")}, true, "N HID.djm"},
        {{}, false, "&0&0&&0.djm"},
        {{QStringLiteral("../../escape")}, false, ".._.._escape.djm"},
        {{QStringLiteral("a\\b/c\nd")}, true, "a_b_c_d HID.djm"},
        {{QStringLiteral("..")}, false, "...djm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        console_id device;
        device.names = c.names;
        device.hid = c.hid;
        const QString path = find_mapping_file(device, true, folders());
        EXPECT_EQ(path, m_user + QLatin1Char('/') + QLatin1String(c.expected));
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(m_user).absoluteFilePath());
        EXPECT_EQ(find_mapping_file(device, false, folders()), QString());
    }
}

TEST_F(MappingFilesTest, TheFoldersAreTheUsersAndTheProgramsMidiFolders)
{
    const MappingFolders f = mappingFolders();
    EXPECT_EQ(f.user, m_home.dataFolder() + QStringLiteral("/midi"));
    EXPECT_EQ(f.builtIn, QCoreApplication::applicationDirPath() + QStringLiteral("/midi"));
}

} // namespace

/*
 * Checks how controller identities compare, how lists keyed by them are searched, and how a
 * binding turns into an action string and back. Small builders make the identities, and a parse
 * helper gathers the outputs of parse_action_string into one record filled beforehand with marker
 * values, so a test can tell an output that was written from one that was left alone. Case tables
 * fix the exact texts and results. Two random tests then send generated bindings through writer
 * and parser and feed the parser arbitrary fragments.
 */
#include "midi/mapping_model.h"

#include "common/ui_actions.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_seed.h"

#include <QMetaType>

#include <gtest/gtest.h>

#include <random>

using dj::console_id;
using dj::control_value;
using namespace dj::midi;

namespace {

// Fields outside the five arguments, such as channels and decks, keep the defaults of console_id.
console_id identity(QStringList names, quint16 vendorId, quint16 productId, const char *sysex, bool hid)
{
    console_id id;
    id.names = std::move(names);
    id.vendorId = vendorId;
    id.productId = productId;
    id.sysex = QString::fromLatin1(sysex);
    id.hid = hid;
    return id;
}

// With zero ids, no pattern and no HID flag, two such identities are told apart by name alone.
console_id named(const char *name)
{
    return identity({QString::fromLatin1(name)}, 0, 0, "", false);
}

// The start values are markers that no case expects as a parsed result: a missing action or
// channel must read 0, a missing condition -1 and a missing takeover false. An output the parser
// forgot to reset therefore fails the test.
struct ParsedBinding
{
    bool ok = false;
    qint32 action = -5;
    qint32 channel = -5;
    control_value value;
    std::array<qint32, 4> conditions{{7, 7, 7, 7}};
    bool takeover = true;
    // Unlike the outputs above, this list is expected to survive when the text has no
    // takeover-buddy key.
    QStringList buddies{QStringLiteral("kept")};
};

// The value goes in as well as out, because the parser leaves it alone when the text has no value
// key. The record is returned even when parsing fails, since the other outputs are checked then
// too.
ParsedBinding parse(const QString &text, const control_value &value = control_value())
{
    ParsedBinding parsed;
    parsed.value = value;
    parsed.ok = parse_action_string(text, parsed.action, parsed.channel, parsed.value, parsed.conditions,
                                    parsed.takeover, parsed.buddies);
    return parsed;
}

MidiMessage compiled(const char *text)
{
    MidiMessage message;
    message.parse(QString::fromLatin1(text));
    return message;
}

// Expected values are built from text by control_value itself, so a case can name them much as
// they stand inside value="...".
control_value valueOf(const char *text)
{
    return control_value::fromString(QString::fromLatin1(text));
}

} // namespace

// The rule has three stages. Two patterns of equal length decide alone, even over differing ids
// and HID flags. Otherwise one non-zero id on either side makes the ids decide, and names count
// only when all ids are zero. The relation is not transitive: {A} matches {A, B} and {A, B}
// matches {B}, yet {A} does not match {B}, so it cannot serve as a hash key.
TEST(ConsoleId, MatchDecidesByPatternThenIdsThenNames)
{
    const struct
    {
        const char *what;
        console_id a, b;
        bool match;
    } cases[] = {
        {"equal patterns", identity({}, 0, 0, "F07E00", false), identity({}, 0, 0, "F07E00", false), true},
        {"wildcards on either side", identity({}, 0, 0, "F07E??06", false), identity({}, 0, 0, "F0?E1206", false),
         true},
        {"a difference outside the wildcards", identity({}, 0, 0, "F07E??06", false),
         identity({}, 0, 0, "F07F1206", false), false},
        {"patterns decide over ids and names", identity({"A"}, 1, 2, "F07E", false),
         identity({"B"}, 3, 4, "F0??", true), true},
        {"equal patterns, different case", identity({}, 0, 0, "f07e", false), identity({}, 0, 0, "F07E", false),
         false},
        {"patterns of different lengths fall to the ids", identity({}, 0x10, 0x20, "F07E", false),
         identity({}, 0x10, 0x20, "F07E00", false), true},
        {"a pattern on one side falls to the ids", identity({}, 0x10, 0x20, "F07E", false),
         identity({}, 0x10, 0x21, "", false), false},
        {"equal ids", identity({"A"}, 0x10, 0x20, "", false), identity({"B"}, 0x10, 0x20, "", false), true},
        {"ids never fall back to names", identity({"A"}, 0x10, 0, "", false), identity({"A"}, 0, 0, "", false),
         false},
        {"a HID and a MIDI controller with equal ids", identity({}, 0x10, 0x20, "", true),
         identity({}, 0x10, 0x20, "", false), false},
        {"one shared port name", identity({"A", "B"}, 0, 0, "", false), identity({"C", "B"}, 0, 0, "", false),
         true},
        {"names compared with case", identity({"A"}, 0, 0, "", false), identity({"a"}, 0, 0, "", false), false},
        {"no names on either side", identity({}, 0, 0, "", false), identity({}, 0, 0, "", false), true},
        {"names on one side only", identity({"A"}, 0, 0, "", false), identity({}, 0, 0, "", false), false},
        {"shared name, HID and MIDI", identity({"A"}, 0, 0, "", true), identity({"A"}, 0, 0, "", false), false},
    };
    // Both operand orders are tried because a wildcard or an extra name may stand on either side,
    // and != is held to the exact opposite of ==.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a == c.b, c.match);
        EXPECT_EQ(c.b == c.a, c.match);
        EXPECT_EQ(c.a != c.b, !c.match);
    }
}

// Names are joined with @, and the five parts with &. Ids are lower-case hexadecimal without
// prefix or padding, so 0xABCD gives abcd and 0x1 gives 1. Empty parts keep their separators,
// which is why a default identity still yields four of them.
TEST(ConsoleId, KeyTextJoinsNamesIdsPatternAndKind)
{
    EXPECT_EQ(identity({"N"}, 0x1234, 0xABCD, "", true).toString(), QStringLiteral("N&1234&abcd&&1"));
    EXPECT_EQ(console_id().toString(), QStringLiteral("&0&0&&0"));
    EXPECT_EQ(identity({"A", "B"}, 0x1, 0, "F0 7E ??", false).toString(), QStringLiteral("A@B&1&0&F0 7E ??&0"));
}

TEST(ConsoleId, CopiesCarryTheSoundCardAndTheDecksLayout)
{
    console_id id = named("Deck");
    id.channels = 4;
    // These flags start as false, so one that the copy leaves out shows up as false below.
    id.volume = id.master = id.headphones = id.cue2mix = id.gain = true;
    id.decks.mode = 5;
    // The change goes into entry 3 rather than entry 0, so copying just the first deck would be
    // noticed.
    id.decks.deck[3].type = 4;
    id.decks.deck[3].load = QStringLiteral("line in");
    // Declared first and assigned afterwards, so the assignment operator is exercised and not the
    // copy constructor.
    console_id copy;
    copy = id;
    EXPECT_EQ(copy.channels, 4);
    EXPECT_TRUE(copy.volume && copy.master && copy.headphones && copy.cue2mix && copy.gain);
    EXPECT_EQ(copy.decks.mode, 5);
    EXPECT_EQ(copy.decks.deck[3].type, 4);
    EXPECT_EQ(copy.decks.deck[3].load, QStringLiteral("line in"));

    // A default layout has mode 2, not 0, so code that clears an identity by zeroing its fields
    // would not give the default one.
    const console_id defaults;
    EXPECT_EQ(defaults.channels, 0);
    EXPECT_FALSE(defaults.volume || defaults.master || defaults.headphones || defaults.cue2mix || defaults.gain);
    EXPECT_EQ(defaults.decks.mode, 2);
}

TEST(ConsoleId, TravelsAsARegisteredType)
{
    // Must run before the lookups, because QMetaType::type returns 0 for a name that nobody
    // registered.
    registerMappingMetaTypes();
    // Qt finds the types of string-based connections by the spelling in the signature, so the
    // qualified and the short name must both lead to the same id.
    for (const char *name : {"dj::console_id", "console_id"})
        EXPECT_EQ(QMetaType::type(name), qMetaTypeId<console_id>()) << name;
    EXPECT_EQ(QMetaType::type("QList<ConsoleMapping>"), qMetaTypeId<QList<ConsoleMapping>>());
    const QVariant carried = QVariant::fromValue(named("Deck"));
    EXPECT_EQ(carried.value<console_id>().names, QStringList{QStringLiteral("Deck")});
}

TEST(KeyedLists, ALookupAppendsOneDefaultPairAndFindsItAgain)
{
    DeviceList<QStringList> texts;
    // The lookup returns a reference into the list and creates the pair on a miss. The reference
    // is used only before the next lookup, since an append may move what it points to.
    QStringList &first = listForDevice(texts, named("A"));
    EXPECT_TRUE(first.isEmpty());
    first << QStringLiteral("B07F7F");
    ASSERT_EQ(texts.size(), 1);
    // Another identity that matches the first stands for the same controller.
    const console_id alias = identity({"X", "A"}, 0, 0, "", false);
    EXPECT_EQ(listForDevice(texts, alias), QStringList{QStringLiteral("B07F7F")});
    EXPECT_EQ(texts.size(), 1);
    // The pair keeps the key it was created with. The alias found it through the shared name A,
    // but its extra name X is not merged in.
    EXPECT_EQ(texts.first().first.names, QStringList{QStringLiteral("A")});

    // Each kind of list gets its own default on a miss. For a header that is the file name
    // "error", so a controller without a stored header can be recognised; texts and lists start
    // empty and flags false.
    DeviceList<ConsoleMapping> headers;
    EXPECT_EQ(headerForDevice(headers, named("A")).file, QStringLiteral("error"));
    DeviceList<QString> urls;
    EXPECT_TRUE(textForDevice(urls, named("A")).isEmpty());
    DeviceList<bool> flags;
    EXPECT_FALSE(flagForDevice(flags, named("A")));
    // The call yields a writable reference, so assigning to it changes the stored flag that the
    // next lookup reads.
    flagForDevice(flags, named("A")) = true;
    EXPECT_TRUE(flagForDevice(flags, named("A")));
    DeviceList<QList<ControlMapping>> bindings;
    EXPECT_TRUE(mappingsForDevice(bindings, named("A")).isEmpty());
    DeviceList<QHash<QString, MappingColor>> colors;
    EXPECT_TRUE(entryForDevice(colors, named("A")).isEmpty());
    // The flags list was looked up three times and the others once, yet each holds one pair: a
    // repeated lookup finds the pair and appends nothing.
    for (int size : {headers.size(), urls.size(), flags.size(), bindings.size(), colors.size()})
        EXPECT_EQ(size, 1);
}

TEST(KeyedLists, ContainsAndRemoveGoByTheMatchRule)
{
    DeviceList<bool> flags;
    flagForDevice(flags, named("A")) = true;
    flagForDevice(flags, named("B")) = true;
    // Appended by hand because flagForDevice would find the existing A pair through the shared
    // name and add nothing. The list is now {A}, {B}, {C, A}.
    flags.append(qMakePair(identity({"C", "A"}, 0, 0, "", false), false));
    EXPECT_TRUE(containsDevice(flags, identity({"Z", "B"}, 0, 0, "", false)));
    EXPECT_FALSE(containsDevice(flags, named("Z")));
    // The name matches, but the HID flag differs, and that alone keeps the identities apart.
    EXPECT_FALSE(containsDevice(flags, identity({"A"}, 0, 0, "", true)));

    // Every matching pair goes, not just the first: {A} and {C, A} both match, so the result is 2
    // and only {B} stays. A second call finds nothing and returns 0.
    EXPECT_EQ(removeDevice(flags, named("A")), 2);
    ASSERT_EQ(flags.size(), 1);
    EXPECT_EQ(flags.first().first.names, QStringList{QStringLiteral("B")});
    EXPECT_EQ(removeDevice(flags, named("A")), 0);
}

// Having neither ids nor a pattern, this identity is found in a keyed list by its name.
TEST(KeyedLists, TheMasterPseudoControllerHasOnlyItsName)
{
    const console_id master = masterConsole();
    EXPECT_EQ(master.names, QStringList{QStringLiteral("Master")});
    EXPECT_EQ(master.vendorId, 0);
    EXPECT_EQ(master.productId, 0);
    EXPECT_TRUE(master.sysex.isEmpty());
    EXPECT_FALSE(master.hid);
}

// Free conditions, takeover off and an empty buddy list write no key at all, so the default text
// is just channel, action and value. The two blanks after the channel belong to the expected text.
TEST(ActionString, TheDefaultBindingWritesAndReadsBack)
{
    const QString text = write_action_string(ControlMapping());
    EXPECT_EQ(text, QStringLiteral("chann=default  action=nothing value=\"auto\""));
    // "cut" goes in as the old value, so CV_AUTO afterwards proves that the value was read from
    // the text.
    const ParsedBinding parsed = parse(text, valueOf("cut"));
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.action, 0);
    EXPECT_EQ(parsed.channel, 0);
    EXPECT_EQ(parsed.value.kind, dj::CV_AUTO);
    EXPECT_EQ(parsed.conditions, (std::array<qint32, 4>{{-1, -1, -1, -1}}));
    EXPECT_FALSE(parsed.takeover);
    EXPECT_EQ(parsed.buddies, QStringList{QStringLiteral("kept")});
}

// Channel 0 is written as default, -1 as active and other channels as plain numbers. A condition
// slot of -1 is left out: {0, -1, 2, -1} becomes condition1="0" condition3="2". Buddies are joined
// with semicolons, so an empty first name followed by b gives ";b".
TEST(ActionString, BindingsRoundTrip)
{
    const struct
    {
        qint32 action;
        qint32 channel;
        const char *value;
        std::array<qint32, 4> conditions;
        bool takeover;
        QStringList buddies;
        const char *text;
    } cases[] = {
        {10, 1, "auto", {{-1, -1, -1, -1}}, false, {}, "chann=1  action=play value=\"auto\""},
        {30, -1, "+0.125 temporary", {{0, -1, 2, -1}}, true, {"jog", "pitch"},
         "chann=active  action=pitch value=\"+0.125 temporary\" condition1=\"0\" condition3=\"2\" takeover=\"1\" "
         "takeover-buddy=\"jog;pitch\""},
        {91, 1002, "16383", {{-1, -1, -1, 5}}, false, {"a"},
         "chann=1002  action=sample_volume value=\"16383\" condition4=\"5\" takeover-buddy=\"a\""},
        {103, 4, "range:0.5-2", {{1, 1, 1, 1}}, true, {},
         "chann=4  action=hot_cue value=\"range:0.5-2\" condition1=\"1\" condition2=\"1\" condition3=\"1\" "
         "condition4=\"1\" takeover=\"1\""},
        {65, 2, "temporary", {{-1, -1, -1, -1}}, false, {"", "b"},
         "chann=2  action=scratch value=\"0 temporary\" takeover-buddy=\";b\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ControlMapping mapping;
        mapping.action = c.action;
        mapping.channel = c.channel;
        mapping.value = valueOf(c.value);
        mapping.conditions = c.conditions;
        mapping.takeover = c.takeover;
        mapping.takeoverBuddies = c.buddies;
        // The text is compared first and then parsed, so a mistake that writer and parser share
        // cannot cancel itself out.
        const QString text = write_action_string(mapping);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        const ParsedBinding parsed = parse(text);
        EXPECT_TRUE(parsed.ok);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.channel, c.channel);
        // Compared with the mapping's own text and not the case's, because the two may differ:
        // "temporary" is stored as "0 temporary".
        EXPECT_EQ(parsed.value.toString(), mapping.value.toString());
        EXPECT_EQ(parsed.value.temporary, mapping.value.temporary);
        EXPECT_EQ(parsed.conditions, c.conditions);
        EXPECT_EQ(parsed.takeover, c.takeover);
        // An empty list writes no key, so the parser keeps what the caller passed in.
        EXPECT_EQ(parsed.buddies, c.buddies.isEmpty() ? QStringList{QStringLiteral("kept")} : c.buddies);
    }
}

// Keys may come in any order, with or without quotes, and the words play and active are read
// without regard to case. A missing key resets its output to the default, except for the value and
// the buddies, which keep what the caller had.
TEST(ActionString, ParsingFindsEachKeyAndKeepsWhatIsMissing)
{
    const struct
    {
        const char *text;
        // False only when an action key is present and its word is not in the table, an empty word
        // included. The other keys are still read then, as the row with plya and channel 1 shows.
        bool ok;
        // A channel word that is neither a number nor a known name falls back to 0, as "left"
        // does, while a negative number such as -3 is passed through.
        qint32 action, channel;
        const char *value; // the value's text after parsing; the caller passed "cut"
        // The conditions key is a hexadecimal mask whose low four bits pick the slots, and its top
        // bit chooses 0 instead of 1 for them. So 3 sets slots one and two to 1, and 80000001 sets
        // slot one to 0. With 8000000F all four slots become 0 and condition2=5 beside it is
        // ignored.
        std::array<qint32, 4> conditions;
        // Read as a number where non-zero means on, so "2" turns it on while "0" and the word yes
        // leave it off.
        bool takeover;
        // A quoted list keeps its blanks and runs to the end of the text if the closing quote is
        // missing; an unquoted one ends at the first blank. Empty names between semicolons are
        // kept.
        QStringList buddies; // the caller passed {"kept"}
    } cases[] = {
        {"condition2=\"1\"", true, 0, 0, "cut", {{-1, 1, -1, -1}}, false, {"kept"}},
        {"conditions=3", true, 0, 0, "cut", {{1, 1, -1, -1}}, false, {"kept"}},
        {"conditions=\"80000001\"", true, 0, 0, "cut", {{0, -1, -1, -1}}, false, {"kept"}},
        {"conditions=8000000F condition2=5", true, 0, 0, "cut", {{0, 0, 0, 0}}, false, {"kept"}},
        // An unreadable mask leaves every slot free; the single slots are then not read.
        {"conditions=zz condition2=5", true, 0, 0, "cut", {{-1, -1, -1, -1}}, false, {"kept"}},
        {"condition1=x condition3=-2", true, 0, 0, "cut", {{-1, -1, -2, -1}}, false, {"kept"}},
        {"takeover=\"2\"", true, 0, 0, "cut", {{-1, -1, -1, -1}}, true, {"kept"}},
        {"takeover=\"0\"", true, 0, 0, "cut", {{-1, -1, -1, -1}}, false, {"kept"}},
        {"takeover=yes", true, 0, 0, "cut", {{-1, -1, -1, -1}}, false, {"kept"}},
        {"value=\"64 temporary\" action=seek", true, 71, 0, "64 temporary", {{-1, -1, -1, -1}}, false, {"kept"}},
        {"value=\"two words\" action=seek", true, 71, 0, "two", {{-1, -1, -1, -1}}, false, {"kept"}},
        {"value=5 temporary", true, 0, 0, "5 temporary", {{-1, -1, -1, -1}}, false, {"kept"}},
        // "temporary" in a later key does not stretch a quoted value.
        {"value=\"5\" takeover-buddy=\"temporary knob\"", true, 0, 0, "5", {{-1, -1, -1, -1}}, false,
         {"temporary knob"}},
        {"value=", true, 0, 0, "0", {{-1, -1, -1, -1}}, false, {"kept"}},
        {"action=\"PLAY\" chann=\"ACTIVE\"", true, 10, -1, "cut", {{-1, -1, -1, -1}}, false, {"kept"}},
        {"action=play chann=left", true, 10, 0, "cut", {{-1, -1, -1, -1}}, false, {"kept"}},
        {"chann=-3 action=Nothing", true, 0, -3, "cut", {{-1, -1, -1, -1}}, false, {"kept"}},
        {"takeover-buddy=\"a;;b\"", true, 0, 0, "cut", {{-1, -1, -1, -1}}, false, {"a", "", "b"}},
        {"takeover-buddy=\"a b;c", true, 0, 0, "cut", {{-1, -1, -1, -1}}, false, {"a b", "c"}},
        {"takeover-buddy=a;b chann=\"2\"", true, 0, 2, "cut", {{-1, -1, -1, -1}}, false, {"a", "b"}},
        {"takeover-buddy=\"\"", true, 0, 0, "cut", {{-1, -1, -1, -1}}, false, {""}},
        {"", true, 0, 0, "cut", {{-1, -1, -1, -1}}, false, {"kept"}},
        // A word outside the action table gives no binding.
        {"chann=1 action=plya value=auto", false, 0, 1, "auto", {{-1, -1, -1, -1}}, false, {"kept"}},
        {"action= value=auto", false, 0, 0, "auto", {{-1, -1, -1, -1}}, false, {"kept"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedBinding parsed = parse(QString::fromLatin1(c.text), valueOf("cut"));
        EXPECT_EQ(parsed.ok, c.ok);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.channel, c.channel);
        EXPECT_EQ(parsed.value.toString(), QString::fromLatin1(c.value));
        EXPECT_EQ(parsed.conditions, c.conditions);
        EXPECT_EQ(parsed.takeover, c.takeover);
        EXPECT_EQ(parsed.buddies, c.buddies);
    }
}

// Template text compares without regard to case, but blanks count: "B{channel1} 7F{value}" differs
// from the same template written without the blank.
TEST(MappingModel, MessageRecordsCompareEveryFieldButTheSharedHandle)
{
    ControlMessage base;
    base.type = CT_INTERVAL;
    // Two different values, so that swapping them makes a list with equal content in another
    // order.
    base.values = {1, 2};
    base.midi = compiled("B{channel1}7F{value}");
    base.hidField.setReportId(1);
    const struct
    {
        const char *what;
        // A plain function pointer is enough, as the lambdas capture nothing and work only on the
        // record handed to them.
        void (*change)(ControlMessage &);
        bool equal;
    } cases[] = {
        {"unchanged", [](ControlMessage &) {}, true},
        {"template text in another case", [](ControlMessage &m) { m.midi = compiled("b{CHANNEL1}7f{VALUE}"); }, true},
        {"type", [](ControlMessage &m) { m.type = CT_PAD_INTERVAL; }, false},
        {"min", [](ControlMessage &m) { m.min = 1; }, false},
        {"max", [](ControlMessage &m) { m.max = 126; }, false},
        {"values order", [](ControlMessage &m) { m.values = {2, 1}; }, false},
        {"template", [](ControlMessage &m) { m.midi = compiled("B{channel2}7F{value}"); }, false},
        {"template blanks", [](ControlMessage &m) { m.midi = compiled("B{channel1} 7F{value}"); }, false},
        {"HID field alone", [](ControlMessage &m) { m.hidField.setBitOffset(8); }, false},
        {"HID report length", [](ControlMessage &m) { m.hidField.setReportLength(9); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so a difference comes from that one change and not
        // from an earlier case.
        ControlMessage changed = base;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal);
        EXPECT_EQ(base != changed, !c.equal);
    }
}

// The base holds one entry in each list, which is what makes index 0 valid in the changes below.
// Each changed number differs from the record's default, for instance 0x70 against 0x7F for
// downFirst; with the default itself the case would compare two equal controls.
TEST(MappingModel, ControlsCompareTheirInputsAndOutputs)
{
    MidiControl base;
    base.name = QStringLiteral("jog");
    base.inputs.append(ControlInput());
    base.lsbInputs.append(ControlMessage());
    base.outputs.append(ControlOutput());
    base.outputs.last().name = QStringLiteral("ring");
    const struct
    {
        const char *what;
        void (*change)(MidiControl &);
        bool equal;
    } cases[] = {
        {"a repeat handle", [](MidiControl &c) { c.repeat.reset(); }, true},
        {"name case", [](MidiControl &c) { c.name = QStringLiteral("Jog"); }, false},
        {"an input's message part", [](MidiControl &c) { c.inputs[0].max = 1; }, false},
        {"incremental", [](MidiControl &c) { c.inputs[0].incremental = true; }, false},
        {"downFirst", [](MidiControl &c) { c.inputs[0].downFirst = 0x70; }, false},
        {"downLast", [](MidiControl &c) { c.inputs[0].downLast = 0x41; }, false},
        {"upFirst", [](MidiControl &c) { c.inputs[0].upFirst = 0x02; }, false},
        {"upLast", [](MidiControl &c) { c.inputs[0].upLast = 0x3E; }, false},
        {"inverted", [](MidiControl &c) { c.inputs[0].inverted = true; }, false},
        {"velocity", [](MidiControl &c) { c.inputs[0].velocity = true; }, false},
        {"repeatInterval", [](MidiControl &c) { c.inputs[0].repeatInterval = 50; }, false},
        {"stepsPerTurn", [](MidiControl &c) { c.inputs[0].stepsPerTurn = 64; }, false},
        {"one input more", [](MidiControl &c) { c.inputs.append(ControlInput()); }, false},
        {"low-order message", [](MidiControl &c) { c.lsbInputs[0].min = 3; }, false},
        {"no low-order message", [](MidiControl &c) { c.lsbInputs.clear(); }, false},
        {"output name case", [](MidiControl &c) { c.outputs[0].name = QStringLiteral("Ring"); }, false},
        {"output note", [](MidiControl &c) { c.outputs[0].note = true; }, false},
        {"output values", [](MidiControl &c) { c.outputs[0].values = {0}; }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MidiControl changed = base;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal);
        // Both tables use the base name as key even when the control's own name was changed, so
        // the difference can only be found by comparing the stored controls.
        QHash<QString, MidiControl> tableA{{base.name, base}};
        QHash<QString, MidiControl> tableB{{base.name, changed}};
        EXPECT_EQ(sameControls(tableA, tableB), c.equal);
    }
    // One table is a subset of the other here. A comparison that walks only the first table would
    // miss the extra control in one of the two directions, so both are checked.
    QHash<QString, MidiControl> one{{base.name, base}};
    QHash<QString, MidiControl> two = one;
    two.insert(QStringLiteral("other"), MidiControl());
    EXPECT_FALSE(sameControls(one, two));
    EXPECT_FALSE(sameControls(two, one));
    EXPECT_TRUE(sameControls({}, {}));
}

TEST(MappingModel, RecordsStartWithTheirDefaults)
{
    const ControlInput input;
    EXPECT_EQ(input.type, CT_TOGGLE);
    EXPECT_EQ(input.min, 0);
    EXPECT_EQ(input.max, 127);
    EXPECT_FALSE(input.midi.isValid());
    EXPECT_FALSE(input.hidField.isValid());
    // The two ranges do not overlap: down runs from 127 to 64 and up from 1 to 63, which leaves 0
    // in neither.
    EXPECT_EQ(input.downFirst, 0x7F);
    EXPECT_EQ(input.downLast, 0x40);
    EXPECT_EQ(input.upFirst, 0x01);
    EXPECT_EQ(input.upLast, 0x3F);
    EXPECT_EQ(input.stepsPerTurn, 128);
    const ControlMapping mapping;
    EXPECT_EQ(mapping.value.kind, dj::CV_AUTO);
    EXPECT_EQ(mapping.conditions, (std::array<qint32, 4>{{-1, -1, -1, -1}}));
    EXPECT_EQ(mapping.lastValue, -1.0f);
    EXPECT_TRUE(mapping.outputEnabled);
    const MappingData data;
    EXPECT_FALSE(data.master);
    // The same marker that a header lookup gives for an unknown controller.
    EXPECT_EQ(data.header.file, QStringLiteral("error"));
    EXPECT_TRUE(data.device.names.isEmpty());
}

TEST(ActionString, RandomBindingsRoundTrip)
{
    // The generator yields the same sequence for the same seed on every platform, and the draws
    // below use a remainder rather than the standard distributions, whose results differ between
    // libraries.
    std::mt19937 random(dj::test::testSeed(2718));
    const char *values[] = {"auto",  "reset", "cut",          "boost",          "+4",     "-0.5", "16383",
                            "0",     "-2",    "range:1-2.5",  "word",           "cut:3",  "12 temporary",
                            "+1 temporary", "reset temporary", "temporary"};
    // Names that look like keys, such as "chann=1", check that text inside the quoted buddy list
    // is not taken for a key of its own. None contains a semicolon, since that would split the
    // name in two on reading.
    const char *names[] = {"jog", "Jog Wheel", "", "temporary knob", "a=b", "chann=1", "value=x"};
    for (int round = 0; round < 2000; ++round) {
        ControlMapping mapping;
        // The action word is written without quotes and ends at the first blank, so a keyword that
        // contains a blank is drawn again.
        do {
            mapping.action = qint32(random() % dj::UI_ACTION_COUNT);
        } while (dj::common::uiActionKeyword(mapping.action).contains(QLatin1Char(' ')));
        // Gives -1 to 1998, so active and default channels are among the results.
        mapping.channel = qint32(random() % 2000) - 1;
        mapping.value = valueOf(values[random() % std::size(values)]);
        // Gives -2 to 3. The writer drops negative slots, so -2 comes back as -1, which the
        // maximum in the check below allows for.
        for (qint32 &slot : mapping.conditions)
            slot = qint32(random() % 6) - 2;
        mapping.takeover = random() % 2;
        for (std::size_t n = random() % 3; n > 0; --n)
            mapping.takeoverBuddies << QString::fromLatin1(names[random() % std::size(names)]);
        const QString text = write_action_string(mapping);
        SCOPED_TRACE(text.toStdString());
        const ParsedBinding parsed = parse(text);
        ASSERT_TRUE(parsed.ok);
        EXPECT_EQ(parsed.action, mapping.action);
        EXPECT_EQ(parsed.channel, mapping.channel);
        EXPECT_EQ(parsed.value.toString(), mapping.value.toString());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(parsed.conditions[i], std::max(mapping.conditions[i], -1));
        EXPECT_EQ(parsed.takeover, mapping.takeover);
        // Without buddies the text has no key and the parser keeps its input, so there is nothing
        // to compare. A list holding one empty name is not empty and does come back.
        if (!mapping.takeoverBuddies.isEmpty())
            EXPECT_EQ(parsed.buddies, mapping.takeoverBuddies);
    }
}

TEST(ActionString, RandomTextsNeverFailToGiveAResult)
{
    std::mt19937 random(dj::test::testSeed(31415));
    // Besides whole keys and words there are a lone quote, a mask with only its top bit set and a
    // number too large for 32 bits. Keys can also repeat or follow each other without a blank.
    const char *pieces[] = {"chann=", "action=", "value=", "conditions=", "condition1=", "condition4=",
                            "takeover=",  "takeover-buddy=", "\"", " ", ";", "temporary", "play", "nothing",
                            "1", "-1", "ff", "80000000", "active", "x", "=", "", "99999999999"};
    for (int round = 0; round < 5000; ++round) {
        QString text;
        for (std::size_t n = random() % 12; n > 0; --n)
            text += QString::fromLatin1(pieces[random() % std::size(pieces)]);
        SCOPED_TRACE(text.toStdString());
        const ParsedBinding parsed = parse(text);
        // The action starts at -5, so these two checks also prove that the parser sets it to a
        // valid index on each path, failure included.
        EXPECT_GE(parsed.action, 0);
        EXPECT_LT(parsed.action, dj::UI_ACTION_COUNT);
        // A text without an action key has no word that could be unknown, so it must be accepted.
        if (!parsed.ok)
            EXPECT_TRUE(text.contains(QLatin1String("action=")));
    }
}
